#pragma once
// The short game messages above the main panel: event texts raised anywhere in the core and the chat
// lines of other players. The last eight are kept (index 0 the newest); each shows for ten seconds, the
// newest lowest, on a darkened band. While the chat line is open every kept message shows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/surface.hpp"
#include "text/ui_flags.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct Player;

inline constexpr size_t PlayerMessageCount = 8;
inline constexpr uint32_t PlayerMessageShowMs = 10000;

struct PlayerMessageEntry {
	/// Milliseconds (`SDL_GetTicks`) when the message was added.
	uint32_t time = 0;
	UiFlags style = UiFlags::None;
	/// For a chat line the sender prefix followed by the message.
	std::string text;
	/// Bytes at the start of `text` that form the sender prefix (0 for event texts).
	uint64_t prefixLength = 0;
	/// The 12-pixel font's line height for the text, plus 3.
	int32_t lineHeight = 0;
};

/// The kept messages; an entry with an empty text ends the list.
extern std::array<PlayerMessageEntry, PlayerMessageCount> PlayerMessages;

/// Adds an event text in the colour. Both add the line to the chat history too; a text longer than its lines
/// (`ChatLogMaxLineBytes`) is cut there and here alike.
void AddPlayerMessageTimed(std::string_view text, UiFlags style);
/// Adds a chat line of the player, prefixed "{name} (lvl {level}): ".
void AddPlayerChatMessage(const Player &player, std::string_view text);
/// Empties all eight entries (a network game is created or joined).
void ClearPlayerMessages();
/// Adds the delta to every entry's time (a level load passes the time it took, so that messages do not
/// expire while it runs).
void ShiftPlayerMessageTimes(int32_t deltaMs);

/// One message as drawn: the darkened band, the wrapped text and where its sender prefix ends in it.
struct PlayerMessageBand {
	Rectangle band;
	std::string wrapped;
	size_t prefixBytes;
	size_t entry;
};
/// The messages that show at `now` on a canvas of the width, the newest first, with their bands; none
/// when the room left beside the open side panels is narrower than 300 pixels.
[[nodiscard]] std::vector<PlayerMessageBand> LayOutPlayerMessages(uint32_t now, int canvasWidth);
/// Draws the list (nothing while the chat history is open).
void DrawPlayerMessages(const Surface &out);

} // namespace morvellian
