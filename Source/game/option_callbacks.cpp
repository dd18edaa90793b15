#include "game/option_callbacks.hpp"

#include "engine/lifecycle.hpp"
#include "game/game_loop.hpp"
#include "game/gameplay_module_services.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_interface.hpp"
#include "menus/menu_services.hpp"
#include "menus/settings_action.hpp"
#include "options/options.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "render/ui_canvas.hpp"
#include "sound/effects.hpp"
#include "sound/music.hpp"
#include "soundpacks/sound_packs.hpp"
#include "menus/engine_services.hpp"
#include "utils/log.hpp"
#include "lua/lua_runtime.hpp"
#include "world/world_services.hpp"
#include "world_view/hd_view_services.hpp"

namespace morvellian {

namespace {

bool installed = false;
bool lastSmoothMovement = false;

/// The core owns no window of its own: embedded, the host's window takes the display options.
bool HasMainWindow()
{
	return !EmbeddedFlag && SDL_GetKeyboardFocus() != nullptr;
}

/// Reads the effect table again at once, in a game too: the host looks effects up between the game's
/// ticks without reading the file, and an effect it found no record for would stay silent.
void ReloadEffectSamples()
{
	LoadUiEffects();
	if (GameRunning)
		LoadPlayerClassEffects();
}

/// Set while the sound-pack code itself sets the "Sound Pack" option, so that its callback leaves it be.
bool settingSoundPack = false;

void SetSoundPackOption(SoundPack pack)
{
	settingSoundPack = true;
	OptionsInstance().Audio.soundPack.SetValue(pack);
	settingSoundPack = false;
}

/// The "Sound Pack" values are the pack kinds' values.
SoundPackKind PackKindOf(SoundPack pack)
{
	return static_cast<SoundPackKind>(pack);
}

constexpr SoundPackKind SequelPackKinds[] { SoundPackKind::Sequel, SoundPackKind::AscendantClassic, SoundPackKind::AscendantAdvanced };

ModOptions::ModEntry *FindModEntry(std::string_view id)
{
	for (ModOptions::ModEntry &entry : OptionsInstance().Mods.GetModEntries()) {
		if (entry.id == id)
			return &entry;
	}
	return nullptr;
}

/// After a pack is imported (or found installed): adds the pack's mod to the mod list when it is new.
void FinishSoundPackImport(SoundPackKind pack)
{
	const std::string folder(SoundPackFolderName(pack));
	if (!folder.empty() && FindModEntry(folder) == nullptr)
		OptionsInstance().Mods.AddModEntry(folder);
}

/// The pack whose mod switch is on; the classic sounds when none is.
SoundPack SoundPackInEffect()
{
	for (const SoundPackKind kind : SequelPackKinds) {
		const ModOptions::ModEntry *entry = FindModEntry(SoundPackFolderName(kind));
		if (entry != nullptr && *entry->enabled)
			return static_cast<SoundPack>(kind);
	}
	return SoundPack::Original;
}

void OnImportVhorak2Sounds()
{
	RunSettingsAction([] { GetMenuServices().RunSettingsSoundImport(0); });
}

void OnImportVhorak2AscendantSounds()
{
	RunSettingsAction([] { GetMenuServices().RunSettingsSoundImport(1); });
}

} // namespace

void SwitchSoundPack()
{
	SoundPackKind chosen = PackKindOf(*OptionsInstance().Audio.soundPack);
	if (!IsSoundPackInstalled(chosen)) {
		// A successful import sets the option itself; that is this switch's own doing.
		settingSoundPack = true;
		GetMenuServices().RunSettingsSoundImport(SoundPackVariant(chosen));
		settingSoundPack = false;
		chosen = PackKindOf(*OptionsInstance().Audio.soundPack);
		if (!IsSoundPackInstalled(chosen)) {
			SetSoundPackOption(SoundPackInEffect());
			return;
		}
	}
	FinishSoundPackImport(chosen);
	for (const SoundPackKind kind : SequelPackKinds) {
		ModOptions::ModEntry *entry = FindModEntry(SoundPackFolderName(kind));
		if (entry == nullptr || *entry->enabled == (kind == chosen) || entry->enabled.IsLocked())
			continue;
		// A mod switch's own change callback marks the mods for the reload below.
		entry->enabled.SetValue(kind == chosen);
	}
	LuaFlagModsReload();
	LuaApplyPendingModsReload();
}

void SelectDefaultSoundPack()
{
	if (!IsSoundPackInstalled(PackKindOf(*OptionsInstance().Audio.soundPack)))
		SetSoundPackOption(SoundPackInEffect());
}

void OnSoundPackChanged()
{
	if (settingSoundPack)
		return;
	RunSettingsAction(SwitchSoundPack);
}

namespace {

void ApplySmoothMovement()
{
	const bool enabled = *OptionsInstance().Gameplay.smoothMovement;
	if (MultiplayerFlag || enabled == lastSmoothMovement)
		return;
	lastSmoothMovement = enabled;
	ApplySmoothMovementOption(enabled);
}

void ApplyCathedralPortal()
{
	if (MultiplayerFlag || !GameRunning || LocalPlayer() == nullptr)
		return;
	GetWorldServices().ApplyCathedralPortal(true);
}

void ApplyGrabInput()
{
	if (!HasMainWindow())
		return;
	SDL_SetWindowGrab(SDL_GetKeyboardFocus(), *OptionsInstance().Gameplay.grabInput ? SDL_TRUE : SDL_FALSE);
}

void ApplyDisplayResolution()
{
	if (!HasMainWindow())
		return;
	GetMenuServices().RedrawEverything();
}

void ApplyDisplayOption()
{
	// Fullscreen, fit to screen, scaling quality, integer scaling and frame rate control change the core's
	// own window and renderer, which it has only when it runs alone.
	ApplyDisplayResolution();
}

void ResetHdViewCaches()
{
	HdViewServices &hd = GetHdViewServices();
	hd.ResetHdSpriteFrame();
	hd.ResetHdTileAtlas();
	hd.RefreshHdUi();
}

void OnHdGraphicsChanged()
{
	ResetHdViewCaches();
	GetMenuServices().RedrawEverything();
	LogInfo("HD graphics: {}", *OptionsInstance().Graphics.hdGraphics ? "on" : "off");
}

void OnLanguageChanged()
{
	GetMenuServices().UnloadFonts();
	GetMenuServices().InitTranslations();
	GetEngineServices().LoadLanguageArchive();
	UnloadEffectSamples(true);
	ReloadEffectSamples();
}

} // namespace

void InstallOptionCallbacks()
{
	if (installed)
		return;
	installed = true;
	Options &options = OptionsInstance();
	lastSmoothMovement = *options.Gameplay.smoothMovement;
	InstallAudioRestartCallbacks();
	options.Audio.soundPack.SetValueChangedCallback(OnSoundPackChanged);
	options.Audio.importVhorak2Sounds.SetValueChangedCallback(OnImportVhorak2Sounds);
	options.Audio.importVhorak2AscendantSounds.SetValueChangedCallback(OnImportVhorak2AscendantSounds);
	options.Gameplay.smoothMovement.SetValueChangedCallback(ApplySmoothMovement);
	options.Gameplay.experienceBar.SetValueChangedCallback(ApplyExperienceBar);
	options.Gameplay.enemyHealthBar.SetValueChangedCallback(ApplyEnemyHealthBar);
	options.Gameplay.cathedralPortal.SetValueChangedCallback(ApplyCathedralPortal);
	options.Gameplay.grabInput.SetValueChangedCallback(ApplyGrabInput);
	options.Graphics.resolution.SetValueChangedCallback(ApplyDisplayResolution);
	for (OptionEntryBase *entry : std::initializer_list<OptionEntryBase *> { &options.Graphics.fullscreen, &options.Graphics.fitToScreen,
	         &options.Graphics.scaleQuality, &options.Graphics.integerScaling, &options.Graphics.frameRateControl })
		entry->SetValueChangedCallback(ApplyDisplayOption);
	options.Graphics.uiScale.SetValueChangedCallback(OnUiScaleChanged);
	options.Graphics.hdGraphics.SetValueChangedCallback(OnHdGraphicsChanged);
	// The render-mode option's callback is the host interface's (`OnRenderModeChanged`); a change there
	// first drops the HD view's caches.
	SetRenderModeChangeHook(ResetHdViewCaches);
	options.Language.code.SetValueChangedCallback(OnLanguageChanged);
}

namespace {

/// The callbacks are in place before the core's entry runs.
const bool InstalledAtStart = (InstallOptionCallbacks(), true);

} // namespace

} // namespace morvellian
