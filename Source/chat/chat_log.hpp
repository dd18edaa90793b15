#pragma once
// The chat history: every message shown in the message list (event texts and the players' chat lines),
// kept with the time it arrived, for the chat history panel to list.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "text/ui_flags.hpp"

namespace morvellian {

struct Player;

struct ChatLogLine {
	std::chrono::system_clock::time_point time;
	/// "NAME (lvl N): " for a player's line, empty for an event text.
	std::string prefix;
	std::string text;
	UiFlags colour = UiFlags::ColorWhite;
};

/// The translated "{:s} (lvl {:d}): " with the player's name and character level.
[[nodiscard]] std::string ChatLinePrefix(const Player &player);
/// The lines in arrival order.
[[nodiscard]] const std::vector<ChatLogLine> &ChatLogLines();
/// Appends a line stamped now; a player's line gets the translated "{:s} (lvl {:d}): " prefix.
void AddToChatLog(std::string_view text, const Player *player, UiFlags colour);
void ClearChatLog();

} // namespace morvellian
