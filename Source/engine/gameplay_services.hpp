#pragma once
// Gameplay services that the start-up and the game loop call: the event handler and the event source,
// demo playback and recording, timed player messages, hero triggers, the bars' art and the save folder
// check.
//
// Callers reach them through `GetGameplayServices()`. The event plumbing, the demo file check, the player messages
// and the save folder check are real; the built-in demo hooks only check the file and mark playback active
// (every pass ticks); the game installs its demo player and recorder over them (game/demo_playback). Tests
// install a recording implementation with `SetGameplayServices`.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "engine/demo_file.hpp"

namespace morvellian {

/// Text flag of white-gold player messages.
inline constexpr uint32_t TextFlagColorWhitegold = 0x20000;

using EventHandler = void (*)(const SDL_Event &event, uint16_t modState);
/// Sees every event the poll takes before any handler (the controller layer, the device events); false
/// when the event has nothing for the handler.
using EventPollFilter = bool (*)(const SDL_Event &event);
/// Installs the filter (null: none); returns the previous one.
EventPollFilter SetEventPollFilter(EventPollFilter filter);
/// Writes "Unhandled SDL event: <name> <value>" when the log is at verbose level; true.
bool LogUnhandledEvent(std::string_view name, int32_t value);

struct PlayerMessage {
	std::string text;
	uint32_t flags;
};

class GameplayServices {
public:
	virtual ~GameplayServices() = default;

	// Events.
	/// Makes the handler the current one; returns the previous one.
	virtual EventHandler SetEventHandler(EventHandler handler);
	[[nodiscard]] EventHandler CurrentEventHandler() const { return handler_; }
	/// Takes the next event: the host's queued input when embedded, else SDL's queue once SDL's events run;
	/// false when none waits. An event with nothing for the handler (kept by the input layers, a key without
	/// a key code, an event the game does not use, logged at verbose level) comes out with type 0.
	virtual bool FetchMessage(SDL_Event *event, uint16_t *modState);
	/// Hands the event to the current handler (an empty event, type 0, to none).
	virtual void CallEventHandler(const SDL_Event &event, uint16_t modState);

	// Demos.
	/// Reads and checks "demo_<number>.dmo" in the save folder; the error text ("Demo file not found", "Demo
	/// file N is damaged: ...") when it cannot be played.
	virtual std::optional<std::string> InitDemoPlayback(int32_t number, bool timedemo);
	virtual void SetDemoRecording(int32_t number, bool createReference);
	virtual bool IsDemoActive() { return demoActive_; }
	virtual bool IsDemoRecording() { return false; }
	/// The game clock in milliseconds: the demo clock while a demo plays or records, else SDL's ticks.
	virtual uint32_t GetGameTicks() { return SDL_GetTicks(); }
	virtual void ApplyDemoSettings() { }
	virtual void NotifyGameLoopStart() { }
	virtual void NotifyGameLoopEnd() { }
	/// During playback: whether this pass ticks, draws and takes input. Least: every pass does all three.
	virtual bool GetRunGameLoop(bool &drawFrame, bool &processInput);
	virtual void RecordGameLoopResult(bool runGameLoop) { (void)runGameLoop; }
	/// Whether the host may act on the core from its own thread now (look, panel commands, view changes):
	/// not while a replayed game loop runs (the file's acts come instead), nor while a recording cannot take
	/// the act.
	virtual bool HostActsAllowed() { return true; }
	/// Writes the host's act into the recording while one runs (the game thread waits meanwhile); a look that
	/// changed no state (`changedState` false) may be left out.
	virtual void RecordHostAct(const DemoMessage &message, bool changedState)
	{
		(void)message;
		(void)changedState;
	}

	// Messages, triggers, art.
	virtual void AddPlayerMessageTimed(std::string_view text, uint32_t flags) { playerMessages.push_back({ std::string(text), flags }); }
	std::vector<PlayerMessage> playerMessages;
	virtual void ProcessHeroTriggers() { }
	/// Delays every on-screen player message by the milliseconds.
	virtual void DelayPlayerMessages(uint32_t milliseconds) { (void)milliseconds; }

	// Level building. Least: levels have no set pieces, triggers, markers, themes or set maps yet.
	virtual void LoadSetPieceData() { }
	/// The stairs and entrances of a level type 0..6.
	virtual void SetupLevelTriggers(int8_t levelType) { (void)levelType; }
	virtual void SetupLevelMarkers() { }
	virtual void InitThemes() { }
	/// A level restored from its saved state keeps its themes.
	virtual void HoldThemes() { }
	/// A generated level's themes and then its theme rooms.
	virtual void CreateThemes() { }
	virtual void CreateThemeRooms() { }
	/// Loads the set map of the current quest level.
	virtual std::expected<void, std::string> LoadSetMap() { return {}; }
	virtual void LoadBarArt() { }
	virtual void FreeBarArt() { }

	/// Writes and deletes "Vhorak1ReadOnlyTest.foo" in the save folder; a failure is fatal.
	virtual void CheckSaveFolderWritable();

	[[nodiscard]] int32_t DemoRecordNumber() const { return recordNumber_; }

private:
	EventHandler handler_ = nullptr;
	bool demoActive_ = false;
	int32_t recordNumber_ = -1;
	bool createReference_ = false;
};

GameplayServices &GetGameplayServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
GameplayServices *SetGameplayServices(GameplayServices *services);

} // namespace morvellian
