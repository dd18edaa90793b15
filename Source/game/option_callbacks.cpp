#include "game/option_callbacks.hpp"

#include "engine/lifecycle.hpp"
#include "game/game_loop.hpp"
#include "hostinterface/core_services.hpp"
#include "hostinterface/host_interface.hpp"
#include "hud/experience_bar.hpp"
#include "hud/monster_health_bar.hpp"
#include "menus/menu_services.hpp"
#include "options/options.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "render/ui_canvas.hpp"
#include "sound/effects.hpp"
#include "sound/music.hpp"
#include "startup_services/startup_services.hpp"
#include "utils/log.hpp"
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

void ReloadEffectSamples()
{
	if (GameRunning)
		LoadPlayerClassEffects();
	else
		LoadUiEffects();
}

void OnImportVhorak2Sounds()
{
	GetMenuServices().RunSettingsSoundImport(0);
}

void OnImportVhorak2AscendantSounds()
{
	GetMenuServices().RunSettingsSoundImport(1);
}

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

void ApplyHdGraphics()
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
	options.Audio.importVhorak2Sounds.SetValueChangedCallback(OnImportVhorak2Sounds);
	options.Audio.importVhorak2AscendantSounds.SetValueChangedCallback(OnImportVhorak2AscendantSounds);
	options.Gameplay.smoothMovement.SetValueChangedCallback(ApplySmoothMovement);
	options.Gameplay.experienceBar.SetValueChangedCallback(OnExperienceBarOptionChanged);
	options.Gameplay.enemyHealthBar.SetValueChangedCallback(OnEnemyHealthBarOptionChanged);
	options.Gameplay.cathedralPortal.SetValueChangedCallback(ApplyCathedralPortal);
	options.Gameplay.grabInput.SetValueChangedCallback(ApplyGrabInput);
	options.Graphics.resolution.SetValueChangedCallback(ApplyDisplayResolution);
	for (OptionEntryBase *entry : std::initializer_list<OptionEntryBase *> { &options.Graphics.fullscreen, &options.Graphics.fitToScreen,
	         &options.Graphics.scaleQuality, &options.Graphics.integerScaling, &options.Graphics.frameRateControl })
		entry->SetValueChangedCallback(ApplyDisplayOption);
	options.Graphics.uiScale.SetValueChangedCallback(OnUiScaleChanged);
	options.Graphics.hdGraphics.SetValueChangedCallback(ApplyHdGraphics);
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
