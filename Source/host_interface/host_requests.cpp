/*
 * Turns the host's exported calls into changes of options, volumes, bindings and game state. A
 * setter checks its arguments and the current state, then stores the value in one shared pending
 * record. The game thread's poll takes that record, empties it and hands each value to its apply
 * step. Several conditions are tested again there, because the game can move on between posting
 * and polling. Getters skip the record and read the options directly, so a posted value shows up
 * in them only after it has been applied.
 */
#include "host_interface/host_requests.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/lifecycle.hpp"
#include "menus/engine_services.hpp"
#include "engine/ui_layout.hpp"
#include "host_interface/engine_services.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/frontend_state.hpp"
#include "host_interface/game_hooks.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/status_records.hpp"
#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "sound/music.hpp"
#include "host_interface/survivors_mode_services.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/display.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

// The option value for 0 percent, which the volume steps below treat as off rather than as very
// quiet.
constexpr int32_t LowestVolume = -1600;
constexpr uint32_t MaxPadButton = 17;
constexpr uint32_t IgnoredPadButton = 1;

struct SurvivorsChoice {
	int32_t token;
	uint32_t kind;
	uint32_t offer;
};

struct Rebind {
	uint32_t action;
	uint8_t button;
	uint8_t modifier;
};

/// The requests posted since the last poll.
struct PendingRequests {
	// An empty slot means nothing was posted, which differs from a posted false or 0: a music
	// percent of 0 is a request to silence the music.
	std::optional<uint32_t> menuAction;
	std::optional<int32_t> musicPercent;
	std::optional<int32_t> soundPercent;
	std::optional<bool> enableRun;
	std::optional<bool> cathedralPortal;
	std::optional<int32_t> uiScale;
	std::optional<std::pair<bool, int32_t>> hoverOutlines;
	std::optional<bool> showFps;
	std::optional<Rebind> rebind;
	std::optional<SurvivorsChoice> survivorsChoice;
};

PendingRequests pending;
// Both flags stay outside the pending record, so emptying it at a poll changes neither.
bool menuBusy = false;
bool hostMenu = false;

std::vector<OptionEntryBase *> PadActions()
{
	return OptionsInstance().Padmapper.GetEntries();
}

// The index is a position in the padmapper's entry list, the same one the host counts and reads
// by; past the end gives null. The cast relies on that list holding nothing but actions. The
// vector is a local copy, but the pointer leads to the entry itself and outlives it.
PadmapperOptions::Action *PadAction(uint32_t index)
{
	const std::vector<OptionEntryBase *> actions = PadActions();
	return index < actions.size() ? static_cast<PadmapperOptions::Action *>(actions[index]) : nullptr;
}

bool IsMenuOpenForRequests()
{
	return (GetHostGameStatus().flags & HostGameFlagMenuOpen) != 0;
}

bool IsLevelRunning()
{
	return IsGameRunningEmbedded() && LocalPlayer() != nullptr;
}

// Maps 0..100 linearly onto -1600..0: 50 gives (50 - 100) * 16 = -800. Callers clamp the percent
// first, so 0 hits the lowest volume exactly and the equality tests on it work.
int32_t PercentToVolume(int32_t percent)
{
	return (percent - 100) * 16;
}

void ApplyMusicVolume(int32_t percent)
{
	const int32_t value = PercentToVolume(percent);
	OptionsInstance().Audio.musicVolume.SetValue(value);
	EngineServices &engine = GetEngineServices();
	// Music stops or starts only on crossing the lowest volume. Going from 0 to 30 percent (-1120)
	// restarts the track of the current level type; going from 30 to 60 just changes the option.
	if (value == LowestVolume && MusicOn) {
		MusicOn = false;
		engine.StopMusic();
	} else if (value > LowestVolume && !MusicOn) {
		MusicOn = true;
		engine.StartMusicStream(engine.GetMusicTrackForLevelType(CurrentLevelType));
	}
}

void ApplySoundVolume(int32_t percent)
{
	const int32_t value = PercentToVolume(percent);
	OptionsInstance().Audio.soundVolume.SetValue(value);
	SoundEffectsEnabled() = value != LowestVolume;
	if (!SoundEffectsEnabled())
		GetEngineServices().StopAllEffects();
}

void ApplySurvivorsChoice(const SurvivorsChoice &choice)
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	SurvivorsRunServices *run = GetSurvivorsRunServices();
	// A draft can end, or the menu open, between posting and this poll, so the conditions are
	// tested anew and a choice that no longer fits is dropped silently.
	if (run == nullptr || !IsLevelRunning() || !SurvivorsDraftTextFor() || IsGameMenuOpenForHost() || survivors.AreLocalChoicesHeldBack())
		return;
	SurvivorsUiState state;
	GetSurvivorsUiState(state);
	// The token ties the choice to the offers the host saw; if they have been replaced since, the
	// same index could mean another offer.
	if (state.offerToken != static_cast<uint32_t>(choice.token))
		return;
	bool changed = false;
	switch (choice.kind) {
	case 1: changed = run->SurvivorsDraftPick(static_cast<int>(choice.offer)); break;
	case 2: changed = run->SurvivorsDraftAction1(); break;
	case 3: changed = run->SurvivorsDraftAction2(); break;
	case 4: changed = run->SurvivorsDraftBanish(static_cast<int>(choice.offer)); break;
	default: break;
	}
	if (changed)
		GetMenuServices().RedrawEverything();
}

void ApplyRebind(const Rebind &rebind)
{
	PadmapperOptions::Action *action = PadAction(rebind.action);
	if (action == nullptr || !action->IsEnabled())
		return;
	// The button goes in the high byte and the modifier in the low one: button 5 with modifier 3
	// becomes 0x0503.
	action->SetValue(static_cast<uint16_t>((rebind.button << 8) | rebind.modifier));
	SaveOptions();
}

void ApplyMenuAction(uint32_t kind)
{
	const HostGameStatus status = GetHostGameStatus();
	// While this is set, a poll made from inside the action returns at once from
	// ApplyHostRequests, and HostRequestMenuAction refuses new actions.
	menuBusy = true;
	switch (kind) {
	case 1: RunGameMenuActionForHost(GameMenuAction::Close); break;
	case 2:
		if ((status.flags & HostGameFlagCanSave) != 0)
			RunGameMenuActionForHost(GameMenuAction::Save);
		break;
	case 3:
		if ((status.flags & HostGameFlagCanLoad) != 0)
			RunGameMenuActionForHost(GameMenuAction::Load);
		break;
	case 4: RunGameMenuActionForHost(GameMenuAction::MainMenu); break;
	case 5: RunGameMenuActionForHost(GameMenuAction::Quit); break;
	default: break;
	}
	menuBusy = false;
	GetMenuServices().RedrawEverything();
}

/// Stores a posting that needs the in-game menu open.
template <typename T, typename V>
bool PostWithMenuOpen(std::optional<T> &slot, V value)
{
	// A later posting replaces an earlier one still waiting, so dragging a slider leaves just its
	// last value. Menu actions and rebinds refuse a second posting instead.
	if (!IsMenuOpenForRequests())
		return false;
	slot = value;
	return true;
}

} // namespace

bool IsMenuRequestBusy()
{
	return menuBusy;
}

bool IsSurvivorsChoicePending()
{
	return pending.survivorsChoice.has_value();
}

bool IsHostDrawingGameMenu()
{
	return EmbeddedFlag && hostMenu;
}

bool SetCathedralPortal(bool enabled)
{
	if (MultiplayerFlag)
		return false;
	Options &options = OptionsInstance();
	for (ModOptions::ModEntry &mod : options.Mods.GetModEntries()) {
		// Locked switches keep their value, yet the gameplay option is still set and the call
		// still succeeds.
		if (mod.id == "permanent_cathedral_portal" && !mod.enabled.IsLocked())
			mod.enabled.SetValue(enabled);
	}
	options.Gameplay.cathedralPortal.SetValue(enabled);
	return true;
}

void ApplyHostRequests()
{
	if (!IsGameThread() || menuBusy)
		return;

	// Handled ahead of the menu test below, since a draft is answered with the in-game menu
	// closed.
	if (pending.survivorsChoice) {
		const SurvivorsChoice choice = *pending.survivorsChoice;
		pending.survivorsChoice.reset();
		ApplySurvivorsChoice(choice);
	}

	// Copied and emptied before anything is applied, so nothing runs twice. Requests that find the
	// menu closed are discarded here, not kept for its next opening.
	const PendingRequests taken = pending;
	pending = {};
	if (!IsLevelRunning() || !IsGameMenuOpenForHost())
		return;

	Options &options = OptionsInstance();
	if (taken.musicPercent)
		ApplyMusicVolume(*taken.musicPercent);
	if (taken.soundPercent)
		ApplySoundVolume(*taken.soundPercent);
	bool gameplayChanged = false;
	if (taken.enableRun && !MultiplayerFlag) {
		options.Gameplay.enableRun.SetValue(*taken.enableRun);
		// Clearing the option alone would leave a hero who is already running marked as running.
		if (!*taken.enableRun && LocalPlayer() != nullptr)
			LocalPlayer()->_pRunning = false;
		gameplayChanged = true;
	}
	if (taken.cathedralPortal && SetCathedralPortal(*taken.cathedralPortal))
		gameplayChanged = true;
	if (taken.uiScale)
		options.Graphics.uiScale.SetValue(*taken.uiScale);
	if (taken.hoverOutlines) {
		options.Graphics.hoverOutlines.SetValue(taken.hoverOutlines->first);
		options.Graphics.outlineWidth.SetValue(taken.hoverOutlines->second);
	}
	if (taken.showFps)
		options.Graphics.hostFPS.SetValue(*taken.showFps);
	if (taken.rebind)
		ApplyRebind(*taken.rebind);
	// The menu action comes last, after the settings posted with it. It redraws by itself, so the
	// other branch covers gameplay changes without one.
	if (taken.menuAction)
		ApplyMenuAction(*taken.menuAction);
	else if (gameplayChanged)
		GetMenuServices().RedrawEverything();
}

void ClearHostRequests()
{
	pending = {};
	menuBusy = false;
	hostMenu = false;
}

} // namespace morvellian

using namespace morvellian;

extern "C" bool HostRequestMenuAction(uint32_t kind)
{
	if (menuBusy || pending.menuAction || kind < 1 || kind > 5)
		return false;
	const HostGameStatus status = GetHostGameStatus();
	if ((status.flags & HostGameFlagMenuOpen) == 0)
		return false;
	if ((kind == 2 && (status.flags & HostGameFlagCanSave) == 0) || (kind == 3 && (status.flags & HostGameFlagCanLoad) == 0))
		return false;
	pending.menuAction = kind;
	return true;
}

extern "C" bool HostSetVolumePercent(uint32_t channel, int32_t percent)
{
	if (channel > 1)
		return false;
	return PostWithMenuOpen(channel == 0 ? pending.musicPercent : pending.soundPercent, std::clamp(percent, 0, 100));
}

extern "C" void HostSetHostMenu(bool hostDrawsMenu)
{
	// Takes effect at once instead of waiting for a poll; repeating the current value costs no
	// redraw.
	if (hostDrawsMenu == hostMenu)
		return;
	hostMenu = hostDrawsMenu;
	if (IsGameRunningEmbedded())
		GetMenuServices().RedrawEverything();
}

extern "C" bool HostGetShowFps(uint8_t *value)
{
	if (value == nullptr || !EmbeddedFlag)
		return false;
	*value = *OptionsInstance().Graphics.hostFPS ? 1 : 0;
	return true;
}

extern "C" bool HostSetPendingGameplayOption(uint32_t slot, uint8_t value)
{
	constexpr uint32_t EnableRunSlot = 0;
	constexpr uint32_t CathedralPortalSlot = 2;
	if ((slot != EnableRunSlot && slot != CathedralPortalSlot) || MultiplayerFlag)
		return false;
	return PostWithMenuOpen(slot == EnableRunSlot ? pending.enableRun : pending.cathedralPortal, value != 0);
}

extern "C" bool HostGetHoverOutlines(uint8_t *on, int32_t *width)
{
	if (on == nullptr || width == nullptr || !EmbeddedFlag)
		return false;
	const GraphicsOptions &graphics = OptionsInstance().Graphics;
	*on = *graphics.hoverOutlines ? 1 : 0;
	*width = std::clamp(*graphics.outlineWidth, 2, 12);
	return true;
}

extern "C" bool HostSetPendingShowFps(uint8_t value)
{
	return PostWithMenuOpen(pending.showFps, value != 0);
}

extern "C" bool HostSetPendingHoverOutlines(uint8_t on, int32_t width)
{
	return PostWithMenuOpen(pending.hoverOutlines, std::pair { on != 0, std::clamp(width, 2, 12) });
}

extern "C" bool HostSetPendingUiScale(int32_t value)
{
	return PostWithMenuOpen(pending.uiScale, std::clamp(value, 4, 16));
}

extern "C" bool HostGetUiScale(int32_t *option, int32_t *fitted)
{
	// The host gets both the stored scale and the one that fits the current screen size.
	if (option == nullptr || fitted == nullptr || !EmbeddedFlag)
		return false;
	*option = *OptionsInstance().Graphics.uiScale;
	*fitted = FitUiScale(GetScreenWidth(), GetScreenHeight(), *option);
	return true;
}

extern "C" uint32_t HostKeyBindingCount()
{
	return EmbeddedFlag ? static_cast<uint32_t>(PadActions().size()) : 0;
}

extern "C" bool HostGetKeyBinding(uint32_t index, KeyBindingEntry *entry, uint32_t size)
{
	// The size must match exactly, so a host built with a different entry layout is refused before
	// anything is written.
	if (entry == nullptr || size != sizeof(KeyBindingEntry) || !EmbeddedFlag)
		return false;
	const PadmapperOptions::Action *action = PadAction(index);
	if (action == nullptr)
		return false;
	*entry = {};
	CopyUtf8Truncated(entry->name, action->GetName(), sizeof(entry->name));
	entry->button = action->GetButton();
	entry->modifier = action->GetModifier();
	entry->available = action->IsEnabled() ? 1 : 0;
	return true;
}

extern "C" bool HostRebindKey(uint32_t index, uint32_t button, uint32_t modifier)
{
	if (!EmbeddedFlag || !IsMenuOpenForRequests() || pending.rebind)
		return false;
	const PadmapperOptions::Action *action = PadAction(index);
	if (action == nullptr || !action->IsEnabled())
		return false;
	if (button == IgnoredPadButton || modifier == IgnoredPadButton || button > MaxPadButton || modifier > MaxPadButton)
		return false;
	// Button 0 is accepted only with modifier 0, and a button cannot be its own modifier: 5 with 0
	// passes, 0 with 3 and 5 with 5 do not.
	if (button == 0 ? modifier != 0 : modifier == button)
		return false;
	pending.rebind = Rebind { index, static_cast<uint8_t>(button), static_cast<uint8_t>(modifier) };
	return true;
}

extern "C" bool HostPostSurvivorsChoice(int32_t offerToken, uint32_t kind, uint32_t offerIndex)
{
	if (!EmbeddedFlag || !IsLevelRunning() || IsGameMenuOpenForHost())
		return false;
	SurvivorsUiState state;
	GetSurvivorsUiState(state);
	if ((state.flags & SurvivorsUiFlagDraft) == 0 || (state.flags & SurvivorsUiFlagChoicePending) != 0)
		return false;
	if (state.offerToken != static_cast<uint32_t>(offerToken) || kind < 1 || kind > 4)
		return false;
	// Only picking (1) and banishing (4) name an offer. The index is limited to 0..2 before it is
	// used on the offers; kinds 2 and 3 ignore it.
	if (kind == 1 || kind == 4) {
		if (offerIndex > 2 || state.offers[offerIndex].present == 0)
			return false;
	}
	// Reroll, skip and banish each need at least one use left; a pick is free.
	if ((kind == 2 && state.rerolls == 0) || (kind == 3 && state.skips == 0) || (kind == 4 && state.banishes == 0))
		return false;
	pending.survivorsChoice = SurvivorsChoice { offerToken, kind, offerIndex };
	return true;
}
