#pragma once
// The game message queue: short notices ("Loading...", "Game saved", shrine texts, chat command replies)
// shown one at a time in a bordered box in the middle of the game view.
//
// Callers queue a text with a display time; the box shows the oldest queued entry until its time is up or
// it is dismissed, then the next one, whose time starts then. A text that is already queued is not queued
// again. `DrawGameMessage` is called by the frame renderer every frame while `HasGameMessages`, with the
// game view's surface shortened by the main panel. Game thread only.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/surface.hpp"

namespace morvellian {

struct GameMessageEntry {
	std::string text;
	uint32_t duration; ///< milliseconds, counted from when the entry is first shown
};

/// The predefined messages by id (0-54), untranslated; `QueueGameMessage` translates them.
extern const std::array<const char *, 55> GameMessageTexts;

enum GameMessageId : int {
	GameMessageGameSaved = 1,
	GameMessageNoPauseInTown = 6,
	GameMessageNoPauseInMultiplayer = 9,
	GameMessageLoading = 10,
	GameMessageSaving = 11,
};

/// Milliseconds every caller but the in-game menu's "Game saved" passes.
inline constexpr uint32_t GameMessageDuration = 3500;

void QueueGameMessageText(std::string_view text, uint32_t duration);
/// Queues the translated predefined message; an id outside 0-54 queues nothing.
void QueueGameMessage(int id, uint32_t duration);
[[nodiscard]] bool HasGameMessages();
/// Drops the shown entry; the next one (if any) is shown from now.
void DismissGameMessage();
/// Drops every entry.
void ClearGameMessages();
/// Draws the shown entry; removes it when its time is up.
void DrawGameMessage(const Surface &out);

/// The shown entry's layout, for the frame renderer and tests.
struct GameMessageLayout {
	const GameMessageEntry *entry = nullptr;
	int lineCount = 0;
	int contentWidth = 0;
	int boxHeight = 0;
	int lineHeight = 0;
};
[[nodiscard]] GameMessageLayout CurrentGameMessageLayout();

/// The tick source of the display times (SDL_GetTicks unless a test installs another); returns the
/// previous one.
using GameMessageClock = uint32_t (*)();
GameMessageClock SetGameMessageClock(GameMessageClock clock);

} // namespace morvellian
