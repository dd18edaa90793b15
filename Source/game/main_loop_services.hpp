#pragma once
// What the movie and demo playback take from the game's start-up and main loop (the engine services, the
// custom event codes, the controller buttons of an event, the one-argument log line and the input-locked
// handler), under the names the playback code uses for them.
#include <string_view>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

#include "game/controller_input.hpp"
#include "game/game_events.hpp"
#include "game/level_transition.hpp"
#include "menus/engine_services.hpp"
#include "utils/log.hpp"

namespace morvellian {

/// The core runs without drawing.
inline bool HeadlessMode()
{
	return GetEngineServices().IsHeadless();
}

/// The code a custom event carries.
inline ProgressMode GetCustomEventId(const SDL_Event &event)
{
	return GetCustomEventCode(event);
}

/// The controller buttons the event presses or releases; one event with button None when it is no pad event.
inline std::vector<PadButtonEvent> GetControllerButtonEvents(const SDL_Event &event)
{
	return TranslatePadEvent(event);
}

/// Writes one log line at info level: the format with its one text argument.
inline void LogFormattedLine(fmt::format_string<std::string_view> format, std::string_view text)
{
	LogInfo(format, std::string_view { text });
}

/// The handler installed while player input is locked; while it is installed no demo events are fetched
/// or recorded.
inline constexpr auto &InputDisabledEventHandler = InputLockedEventHandler;

} // namespace morvellian
