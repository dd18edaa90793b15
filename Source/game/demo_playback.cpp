#include "game/demo_playback.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "controls/input_mode.hpp"
#include "engine/fatal_error.hpp"
#include "engine/core_events.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "first_person/first_person.hpp"
#include "engine/gameplay_services.hpp"
#include "game/demo_save_services.hpp"
#include "game/game_events.hpp"
#include "game/game_loop.hpp"
#include "game/game_menu.hpp"
#include "game/game_ticks.hpp"
#include "game/level_transition.hpp"
#include "game/main_loop_services.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_input.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/interaction.hpp"
#include "levels/level_grids.hpp"
#include "loadsave/save_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "saves/demo_outcome.hpp"
#include "saves/save_archives.hpp"
#include "menus/engine_services.hpp"
#include "utils/display.hpp"
#include "utils/file_util.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

/// Game time per recorded game tick, whatever the speed.
constexpr uint32_t DemoTickMs = 50;
constexpr int MinGameSpeed = 1;
constexpr int MaxGameSpeed = 255;
/// The local generator's seed for a recorded or replayed game: the values it draws (the town's new level
/// seed when the hero leaves the town) are then the same in the recording and in every replay.
constexpr uint64_t DemoLocalRandomSeed = 0x5EEDDE30ULL;

uint32_t TurnClock()
{
	return static_cast<uint32_t>(MultiplayerServices::CurrentTimeMs());
}

struct DemoState {
	int32_t playbackNumber = -1;
	int32_t recordNumber = -1;
	bool timedemo = false;
	bool createReference = false;
	/// The replayed file's messages and the next one to read; `playbackOpen` until they run out.
	std::vector<DemoMessage> messages;
	size_t nextMessage = 0;
	bool playbackOpen = false;
	DemoSettings settings;
	/// What the replayed file's header says of the recorded game's start.
	bool newGame = false;
	std::optional<std::array<uint32_t, DemoLevelSeedCount>> levelSeeds;
	/// What a version 7 header says of the recorded game's view, camera mode and host-drawn panels.
	std::optional<uint8_t> renderMode;
	std::optional<uint8_t> cameraMode;
	std::optional<uint8_t> nativePanels;
	/// The look the recording wrote last (none since the recording started).
	std::optional<DemoLook> lastRecordedLook;
	std::optional<DemoMessage> current;
	/// The replay is inside a recorded level transition (after its mark, before its end's).
	bool inTransition = false;
	uint32_t messageTime = 0;
	uint32_t tickCounter = 0;
	uint32_t timedemoStart = 0;
	bool gameLoopRunning = false;
	uint8_t progress = 0;
};

DemoState State;
/// The recording's file, open from the start of the recorded game loop to its end.
DemoRecordingFile Recording;

/// The saving and loading screens lock the input; nothing is replayed or recorded meanwhile.
bool IsInputDisabled()
{
	return GetGameplayServices().CurrentEventHandler() == InputDisabledEventHandler;
}
DemoClock Clock = TurnClock;

void ClosePlayback()
{
	State.messages.clear();
	State.nextMessage = 0;
	State.playbackOpen = false;
	State.current.reset();
}

/// Takes the next message of the replayed file as the pending one.
void ReadNextMessage()
{
	if (State.nextMessage >= State.messages.size()) {
		ClosePlayback();
		return;
	}
	State.current = State.messages[State.nextMessage++];
	State.messageTime = Clock();
}

/// The gameplay options a demo's header holds: a recording stores each option's value, a replay sets it back.
constexpr std::pair<bool DemoSettings::*, OptionEntryBoolean GameplayOptions::*> DemoFlagOptions[] = {
	{ &DemoSettings::runInTown, &GameplayOptions::runInTown },
	{ &DemoSettings::theoQuest, &GameplayOptions::theoQuest },
	{ &DemoSettings::cowQuest, &GameplayOptions::cowQuest },
	{ &DemoSettings::autoGoldPickup, &GameplayOptions::autoGoldPickup },
	{ &DemoSettings::autoElixirPickup, &GameplayOptions::autoElixirPickup },
	{ &DemoSettings::autoOilPickup, &GameplayOptions::autoOilPickup },
	{ &DemoSettings::autoPickupInTown, &GameplayOptions::autoPickupInTown },
	{ &DemoSettings::autoEquipWeapons, &GameplayOptions::autoEquipWeapons },
	{ &DemoSettings::autoEquipArmor, &GameplayOptions::autoEquipArmor },
	{ &DemoSettings::autoEquipHelms, &GameplayOptions::autoEquipHelms },
	{ &DemoSettings::autoEquipShields, &GameplayOptions::autoEquipShields },
	{ &DemoSettings::autoEquipJewelry, &GameplayOptions::autoEquipJewelry },
	{ &DemoSettings::randomizeQuests, &GameplayOptions::randomizeQuests },
	{ &DemoSettings::showItemLabels, &GameplayOptions::showItemLabels },
	{ &DemoSettings::autoRefillBelt, &GameplayOptions::autoRefillBelt },
	{ &DemoSettings::disableCripplingShrines, &GameplayOptions::disableCripplingShrines },
	{ &DemoSettings::smoothMovement, &GameplayOptions::smoothMovement },
};
constexpr std::pair<uint8_t DemoSettings::*, OptionEntryInt<int> GameplayOptions::*> DemoCountOptions[] = {
	{ &DemoSettings::healPotionPickup, &GameplayOptions::numHealPotionPickup },
	{ &DemoSettings::fullHealPotionPickup, &GameplayOptions::numFullHealPotionPickup },
	{ &DemoSettings::manaPotionPickup, &GameplayOptions::numManaPotionPickup },
	{ &DemoSettings::fullManaPotionPickup, &GameplayOptions::numFullManaPotionPickup },
	{ &DemoSettings::rejuvenationPotionPickup, &GameplayOptions::numRejuPotionPickup },
	{ &DemoSettings::fullRejuvenationPotionPickup, &GameplayOptions::numFullRejuPotionPickup },
};

DemoSettings CurrentSettings()
{
	const GameplayOptions &gameplay = OptionsInstance().Gameplay;
	DemoSettings settings;
	settings.width = GetScreenWidth();
	settings.height = GetScreenHeight();
	for (const auto &[setting, option] : DemoFlagOptions)
		settings.*setting = *(gameplay.*option);
	for (const auto &[setting, option] : DemoCountOptions)
		settings.*setting = static_cast<uint8_t>(*(gameplay.*option));
	return settings;
}

void WriteMessage(const DemoMessage &message)
{
	std::vector<uint8_t> bytes;
	AppendDemoMessage(bytes, message);
	Recording.Write(bytes);
}

/// Writes the header of a message of `type` with the current progress toward the next tick.
void WriteDemoMessageHeader(DemoMessageType type)
{
	std::vector<uint8_t> bytes;
	AppendDemoMessageHeader(bytes, type, State.progress);
	Recording.Write(bytes);
}

/// Ends the file with its closing message and puts it in place of the demo.
void CloseRecording()
{
	if (!Recording.IsOpen())
		return;
	WriteDemoMessageHeader(DemoMessageType::RecordingEnd);
	Recording.Close();
}

/// Escape hands the game back to the player; "+" and "-" change the replay's speed.
void HandleReplayKey(const SDL_Event &event)
{
	const SDL_Keycode key = event.key.keysym.sym;
	if (key == SDLK_ESCAPE) {
		ClosePlayback();
		State.playbackNumber = -1;
		State.timedemo = false;
		SetHostCursorFromEventsOnly(IsDemoRecording());
		GetMultiplayerServices().ResetTurnTiming();
		return;
	}
	const int step = key == SDLK_PLUS || key == SDLK_KP_PLUS ? 1 : key == SDLK_MINUS || key == SDLK_KP_MINUS ? -1
	                                                                                                         : 0;
	if (step == 0)
		return;
	OptionEntryInt<int> &speed = OptionsInstance().Gameplay.tickRate;
	const int changed = std::clamp(*speed + step, MinGameSpeed, MaxGameSpeed);
	if (changed != *speed)
		speed.SetValue(changed);
}

DemoPointer ToDemoPointer(const HostPointerRecord &record)
{
	return { record.hoverTile.x, record.hoverTile.y, record.hoverTarget, record.pointer.x, record.pointer.y, record.flags };
}

HostPointerRecord FromDemoPointer(const DemoPointer &pointer)
{
	return { { pointer.tileX, pointer.tileY }, pointer.target, { pointer.x, pointer.y }, pointer.flags };
}

/// The render mode a recording writes: a core that is not embedded shows the classic view.
uint8_t RecordedRenderMode()
{
	return EmbeddedFlag ? static_cast<uint8_t>(CurrentRenderMode()) : uint8_t { 1 };
}

/// The 2D views (classic and HD 2D) take the recorded events alike. The 3D view hands the core its pointer's
/// picks and first-person look, which a 2D view lacks and with which a 2D view's clicks would hit other
/// targets: a replay shown in the other kind of view switches to the recorded kind, and says why.
void FollowRecordedRenderMode(uint8_t recorded)
{
	const bool recorded3D = recorded == 0;
	if (recorded3D == (RecordedRenderMode() == 0))
		return;
	if (!EmbeddedFlag) {
		LogWarn("Demo {} was recorded in the host's 3D view, whose pointer picks and first-person look only the host gives: replayed without the "
		        "host, it may not reach the recorded outcome",
		    State.playbackNumber);
		return;
	}
	if (recorded3D)
		LogWarn("Demo {} was recorded in the 3D view, whose pointer picks and first-person look a 2D view does not take: it is replayed in the 3D view",
		    State.playbackNumber);
	else
		LogWarn("Demo {} was recorded in a 2D view, whose clicks the 3D view would take as pointer picks: it is replayed in the classic view",
		    State.playbackNumber);
	ApplyRenderMode(recorded3D ? 0 : 1);
}

/// The recorded "Camera Mode" (modes above 2 are taken as 2, "Third person", as the host's setter takes them).
void SetRecordedCameraMode(uint8_t mode)
{
	OptionsInstance().Graphics.cameraMode.SetValue(static_cast<CameraMode>(std::min<uint8_t>(mode, 2)));
}

/// Carries out a recorded act of the host, as the host's call did when it was recorded.
void ReplayHostAct(const DemoMessage &act)
{
	switch (act.type) {
	case DemoMessageType::HostLookEvent: {
		const DemoLook &look = act.look;
		ApplyLookInput({ look.flags, look.yaw, look.pitch, look.moveYaw, look.forward, look.right });
		break;
	}
	case DemoMessageType::HostPanelEvent: {
		const DemoPanelCommand &command = act.panel;
		if (!ApplyHostPanelCommand(command.type, command.index, command.x, command.y, command.modifiers))
			LogWarn("Demo {}: the recorded panel command {} on {} was refused in the replay", State.playbackNumber, command.type, command.index);
		break;
	}
	case DemoMessageType::HostViewEvent:
		switch (act.view.change) {
		case DemoViewChange::RenderMode: FollowRecordedRenderMode(act.view.value); break;
		case DemoViewChange::CameraMode: SetRecordedCameraMode(act.view.value); break;
		case DemoViewChange::NativePanels: SetNativePanels(act.view.value); break;
		}
		break;
	default: return;
	}
	// A replay that records writes the act again.
	if (Recording.IsOpen() && State.gameLoopRunning)
		WriteMessage(act);
}

/// Carries out the host's acts that come next in the file; they stand between the events.
void ReplayPendingHostActs()
{
	if (!State.current && State.playbackOpen)
		ReadNextMessage();
	while (State.current && IsDemoHostAct(State.current->type)) {
		const DemoMessage act = *State.current;
		State.progress = act.progress;
		State.current.reset();
		ReplayHostAct(act);
		if (State.playbackOpen)
			ReadNextMessage();
	}
}

/// The event of a recorded message; false (and event type 0) for a type the replay cannot hand out.
bool TranslateDemoMessage(const DemoMessage &message, SDL_Event &event, uint16_t &modState)
{
	switch (message.type) {
	case DemoMessageType::QuitEvent:
		event.type = SDL_QUIT;
		return true;
	case DemoMessageType::MouseMotionEvent:
		event.type = SDL_MOUSEMOTION;
		event.motion.which = 0;
		event.motion.x = static_cast<int32_t>(message.x);
		event.motion.y = message.y;
		return true;
	case DemoMessageType::MouseButtonDownEvent:
	case DemoMessageType::MouseButtonUpEvent: {
		const bool down = message.type == DemoMessageType::MouseButtonDownEvent;
		event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
		event.button.which = 0;
		event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
		event.button.button = message.button;
		event.button.x = static_cast<int32_t>(message.x);
		event.button.y = message.y;
		modState = message.modifiers;
		return true;
	}
	case DemoMessageType::MouseWheelEvent:
		event.type = SDL_MOUSEWHEEL;
		event.wheel.which = 0;
		event.wheel.x = static_cast<int16_t>(message.x);
		event.wheel.y = static_cast<int16_t>(message.y);
		modState = message.modifiers;
		return true;
	case DemoMessageType::KeyDownEvent:
	case DemoMessageType::KeyUpEvent: {
		const bool down = message.type == DemoMessageType::KeyDownEvent;
		event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
		event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
		event.key.keysym.sym = static_cast<SDL_Keycode>(message.x);
		event.key.keysym.scancode = SDL_GetScancodeFromKey(event.key.keysym.sym);
		event.key.keysym.mod = message.modifiers;
		return true;
	}
	case DemoMessageType::HostPointerEvent:
		event = MakeHostPointerEvent(FromDemoPointer(message.pointer));
		return true;
	default: break;
	}
	if (static_cast<uint8_t>(message.type) >= static_cast<uint8_t>(DemoMessageType::MinCustomEvent)) {
		InitCustomSdlEvent(event, static_cast<ProgressMode>(static_cast<uint8_t>(message.type) - 64));
		return true;
	}
	LogWarn("Unsupported demo event (type={})", static_cast<int>(message.type));
	event.type = 0;
	return false;
}

} // namespace

DemoClock SetDemoClock(DemoClock clock)
{
	return std::exchange(Clock, clock != nullptr ? clock : TurnClock);
}

std::optional<std::string> InitPlayBack(int32_t number, bool timedemo)
{
	State.timedemo = timedemo;
	ActiveInputMode = InputDeviceKind::KeyboardAndMouse;
	ClosePlayback();
	std::expected<DemoFile, std::string> file = LoadDemoFile(number);
	if (!file)
		return file.error();
	State.playbackNumber = number;
	State.messages = std::move(file->messages);
	if (!file->closed) {
		// A recording that was killed: its whole messages are replayed, and the replay then ends as the
		// player's quit would end it.
		if (file->cutAt)
			LogWarn("Demo file {} ends inside the message at offset {}: the {} messages before it are replayed", number, *file->cutAt, State.messages.size());
		else
			LogWarn("Demo file {} was not closed by its recording: its {} messages are replayed", number, State.messages.size());
		DemoMessage quit;
		quit.type = DemoMessageType::QuitEvent;
		quit.progress = State.messages.empty() ? uint8_t { 0 } : State.messages.back().progress;
		State.messages.push_back(quit);
	}
	State.playbackOpen = true;
	State.settings = file->header.settings;
	State.newGame = file->header.newGame;
	State.levelSeeds = file->header.levelSeeds;
	State.renderMode = file->header.renderMode;
	State.cameraMode = file->header.cameraMode;
	State.nativePanels = file->header.nativePanels;
	SetHostCursorFromEventsOnly(true);
	// The replay plays the recorded hero: its saved game, unless the recording began a new one.
	CurrentSaveSlot.slot = static_cast<uint32_t>(file->header.saveNumber);
	CurrentSaveNumber = static_cast<uint32_t>(file->header.saveNumber);
	LogFormattedLine("{}", FormatDemoSettings(State.settings));
	return std::nullopt;
}

void InitRecording(int32_t number, bool createReference)
{
	State.recordNumber = number;
	State.createReference = createReference;
	SetHostCursorFromEventsOnly(true);
}

bool IsDemoActive()
{
	return State.playbackNumber != -1;
}

bool DemoPlaysNewGame()
{
	return IsDemoActive() && State.newGame;
}

std::optional<std::array<uint32_t, DemoLevelSeedCount>> ReplayedLevelSeeds()
{
	return IsDemoActive() ? State.levelSeeds : std::nullopt;
}

bool IsDemoRecording()
{
	return State.recordNumber != -1;
}

void OverrideOptions()
{
	Options &options = OptionsInstance();
	options.Graphics.fitToScreen.SetValue(false);
	options.Graphics.hardwareCursor.SetValue(false);
	if (State.timedemo)
		options.Graphics.frameRateControl.SetValue(FrameRateControl::None);
	const DemoSettings &demo = State.settings;
	GameplayOptions &gameplay = options.Gameplay;
	for (const auto &[setting, option] : DemoFlagOptions)
		(gameplay.*option).SetValue(demo.*setting);
	for (const auto &[setting, option] : DemoCountOptions)
		(gameplay.*option).SetValue(demo.*setting);
}

void NotifyGameLoopStart()
{
	State.tickCounter = 0;
	State.gameLoopRunning = true;
	if (IsDemoActive() || IsDemoRecording())
		LocalRandom = SeedXoshiro128(DemoLocalRandomSeed, {});
	if (IsDemoActive()) {
		State.timedemoStart = Clock();
		// The recorded game's level seeds: a new game is made from them; a saved game brings its own.
		if (State.levelSeeds) {
			for (size_t level = 0; level < DemoLevelSeedCount; ++level) {
				LevelSeeds.seeds[level] = (*State.levelSeeds)[level];
				LevelSeeds.generated[level] = false;
			}
		}
		// The view, camera mode and host-drawn panels the recorded game started with.
		if (State.renderMode)
			FollowRecordedRenderMode(*State.renderMode);
		if (State.cameraMode)
			SetRecordedCameraMode(*State.cameraMode);
		if (State.nativePanels)
			SetNativePanels(*State.nativePanels);
	}
	if (!IsDemoRecording() || Recording.IsOpen())
		return;
	AdoptLeftDemoRecordings(State.recordNumber);
	if (!Recording.Open(State.recordNumber)) {
		State.recordNumber = -1;
		return;
	}
	DemoHeader header;
	header.saveNumber = static_cast<int32_t>(CurrentSaveNumber);
	header.settings = CurrentSettings();
	const SaveServices &saves = GetSaveServices();
	header.newGame = !(saves.loadGameRequested && saves.SavedGameAvailable);
	static_assert(std::size(LevelSeedTable {}.seeds) == DemoLevelSeedCount);
	header.levelSeeds.emplace();
	std::copy_n(LevelSeeds.seeds, DemoLevelSeedCount, header.levelSeeds->begin());
	header.renderMode = RecordedRenderMode();
	header.cameraMode = static_cast<uint8_t>(*OptionsInstance().Graphics.cameraMode);
	header.nativePanels = NativePanelBits();
	State.lastRecordedLook.reset();
	std::vector<uint8_t> bytes;
	AppendDemoHeader(bytes, header);
	Recording.Write(bytes);
}

bool GetRunGameLoop(bool &drawGame, bool &processInput)
{
	if (!State.current && State.playbackOpen)
		ReadNextMessage();
	if (!State.current)
		FatalError("Demo queue empty");
	const DemoMessage message = *State.current;
	if (static_cast<uint8_t>(message.type) >= static_cast<uint8_t>(DemoMessageType::QuitEvent))
		FatalError("Unexpected event demo message in GetRunGameLoop");
	if (message.type != DemoMessageType::GameTick && message.type != DemoMessageType::Rendering)
		FatalError("Unexpected level transition demo message in GetRunGameLoop");
	if (State.timedemo) {
		drawGame = message.type == DemoMessageType::GameTick && !GetEngineServices().IsHeadless();
	} else {
		drawGame = false;
		const uint32_t now = Clock();
		const int32_t elapsed = static_cast<int32_t>(now - State.messageTime);
		const int32_t tickLength = GetMultiplayerServices().TickDelay();
		if (elapsed < tickLength) {
			const int progress = std::clamp(static_cast<int>(static_cast<int64_t>(elapsed) * DemoFullTickProgress / tickLength), 0, 128);
			if (message.type != DemoMessageType::Rendering || message.progress > progress) {
				// Not yet due: the pass draws the world in between and takes no input.
				if (GameRunning && PauseMode == 0 && (MultiplayerFlag || !IsGameMenuOpen()) && ProcessPlayers)
					State.progress = static_cast<uint8_t>(progress);
				processInput = false;
				drawGame = true;
				return false;
			}
		}
	}
	State.progress = message.progress;
	State.current.reset();
	if (message.type != DemoMessageType::GameTick)
		return false;
	++State.tickCounter;
	return true;
}

void RecordGameLoopResult(bool runTick)
{
	if (!Recording.IsOpen())
		return;
	WriteDemoMessageHeader(runTick ? DemoMessageType::GameTick : DemoMessageType::Rendering);
	if (runTick && !IsDemoActive())
		++State.tickCounter;
}

bool FetchDemoEvent(SDL_Event &event, uint16_t &modState, bool (*pollLive)(SDL_Event &event))
{
	if (IsInputDisabled())
		return false;
	SDL_Event live;
	if (pollLive != nullptr && pollLive(live)) {
		if (live.type == SDL_QUIT) {
			event = live;
			return true;
		}
		if (live.type == SDL_KEYDOWN)
			HandleReplayKey(live);
	}
	ReplayPendingHostActs();
	if (!State.current || static_cast<uint8_t>(State.current->type) < static_cast<uint8_t>(DemoMessageType::QuitEvent))
		return false;
	const DemoMessage message = *State.current;
	const bool result = TranslateDemoMessage(message, event, modState);
	State.progress = message.progress;
	State.current.reset();
	return result;
}

void RecordMessage(const SDL_Event &event, uint16_t modState)
{
	if (!State.gameLoopRunning || !Recording.IsOpen() || IsInputDisabled())
		return;
	DemoMessage message;
	message.progress = State.progress;
	switch (event.type) {
	case SDL_QUIT: message.type = DemoMessageType::QuitEvent; break;
	case SDL_KEYDOWN:
	case SDL_KEYUP:
		message.type = event.type == SDL_KEYDOWN ? DemoMessageType::KeyDownEvent : DemoMessageType::KeyUpEvent;
		message.x = static_cast<uint32_t>(event.key.keysym.sym);
		message.modifiers = event.key.keysym.mod;
		break;
	case SDL_MOUSEMOTION:
		message.type = DemoMessageType::MouseMotionEvent;
		message.x = static_cast<uint16_t>(event.motion.x);
		message.y = static_cast<uint16_t>(event.motion.y);
		break;
	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP:
		message.type = event.type == SDL_MOUSEBUTTONDOWN ? DemoMessageType::MouseButtonDownEvent : DemoMessageType::MouseButtonUpEvent;
		message.button = event.button.button;
		message.x = static_cast<uint16_t>(event.button.x);
		message.y = static_cast<uint16_t>(event.button.y);
		message.modifiers = modState;
		break;
	case SDL_MOUSEWHEEL:
		message.type = DemoMessageType::MouseWheelEvent;
		message.x = static_cast<uint16_t>(event.wheel.x);
		message.y = static_cast<uint16_t>(event.wheel.y);
		message.modifiers = modState;
		if (event.wheel.x < INT16_MIN || event.wheel.x > INT16_MAX || event.wheel.y < INT16_MIN || event.wheel.y > INT16_MAX) {
			WriteDemoMessageHeader(message.type);
			FatalError(fmt::format("Mouse wheel event x/y out of int16_t range. x={} y={}", event.wheel.x, event.wheel.y));
		}
		break;
	default:
		if (IsHostPointerEventType(event.type)) {
			message.type = DemoMessageType::HostPointerEvent;
			message.pointer = ToDemoPointer(ReadHostPointerEvent(event));
			break;
		}
		if (!IsCoreEventType(event.type))
			return; // window events and the rest are not recorded
		message.type = static_cast<DemoMessageType>(64 + static_cast<int>(GetCustomEventId(event)));
		break;
	}
	WriteMessage(message);
}

bool HostActsAllowed()
{
	if (!State.gameLoopRunning)
		return true;
	return !IsDemoActive() && !(Recording.IsOpen() && IsInputDisabled());
}

void RecordHostAct(const DemoMessage &act, bool changedState)
{
	if (!State.gameLoopRunning || !Recording.IsOpen() || !IsDemoHostAct(act.type))
		return;
	if (act.type == DemoMessageType::HostLookEvent) {
		// A look that changed nothing and repeats the last one written is left out: replayed, it changes nothing either.
		if (!changedState && State.lastRecordedLook == act.look)
			return;
		State.lastRecordedLook = act.look;
	}
	DemoMessage message = act;
	message.progress = State.progress;
	WriteMessage(message);
}

void NotifyGameLoopEnd()
{
	State.gameLoopRunning = false;
	if (IsDemoRecording()) {
		CloseRecording();
		if (State.createReference)
			SaveDemoReference(State.recordNumber);
		State.recordNumber = -1;
		State.createReference = false;
		SetHostCursorFromEventsOnly(IsDemoActive());
	}
	if (!IsDemoActive() || GetEngineServices().IsHeadless())
		return;
	const float seconds = static_cast<float>(Clock() - State.timedemoStart) / 1000.0F;
	LogInfo("{} frames, {:.2f} seconds: {:.1f} fps", State.tickCounter, seconds, seconds > 0 ? static_cast<float>(State.tickCounter) / seconds : 0.0F);
	// The replay ends the game, and the program ends after it.
	GameRunning = false;
	KeepRunningAfterGame = false;
	LogFormattedLine("{}", DemoOutcomeLogLine(CompareDemoReference(State.playbackNumber)));
}

bool BeginDemoLevelTransition()
{
	if (Recording.IsOpen() && State.gameLoopRunning)
		WriteDemoMessageHeader(DemoMessageType::LevelTransition);
	if (!IsDemoActive())
		return false;
	// The host may act while the transition's first frame shows, before its mark.
	ReplayPendingHostActs();
	if (!State.current || State.current->type != DemoMessageType::LevelTransition)
		return false; // a file that does not mark its transitions
	State.current.reset();
	State.inTransition = true;
	return true;
}

bool FetchDemoTransitionEvent(SDL_Event &event, uint16_t &modState)
{
	if (!State.inTransition)
		return false;
	ReplayPendingHostActs();
	// The transition's end, and a quit (which only the end of a cut file puts here), are left for after it.
	if (!State.current || static_cast<uint8_t>(State.current->type) <= static_cast<uint8_t>(DemoMessageType::QuitEvent))
		return false;
	const DemoMessage message = *State.current;
	modState = static_cast<uint16_t>(SDL_GetModState());
	const bool result = TranslateDemoMessage(message, event, modState);
	State.progress = message.progress;
	State.current.reset();
	return result;
}

void RecordDemoTransitionEvent(const SDL_Event &event, uint16_t modState)
{
	if (!IsCoreEventType(event.type) && event.type != SDL_QUIT)
		RecordMessage(event, modState);
}

void EndDemoLevelTransition()
{
	if (Recording.IsOpen() && State.gameLoopRunning)
		WriteDemoMessageHeader(DemoMessageType::LevelTransitionDone);
	if (!State.inTransition)
		return;
	State.inTransition = false;
	ReplayPendingHostActs();
	if (State.current && State.current->type == DemoMessageType::LevelTransitionDone)
		State.current.reset();
}

uint32_t GetDemoClock()
{
	return State.tickCounter * DemoTickMs;
}

uint8_t DemoTickProgress()
{
	return State.progress;
}

void ResetDemoState()
{
	CloseRecording();
	State = {};
	SetHostCursorFromEventsOnly(false);
}

} // namespace morvellian
