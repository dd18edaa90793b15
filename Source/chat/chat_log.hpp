#pragma once
// The chat history: every message shown in the message list (event texts and the players' chat lines),
// kept with the time it arrived, for the chat history panel to list. It holds the newest
// `ChatLogMaxLines` lines (the oldest go), each cut to `ChatLogMaxLineBytes`, and wraps each line into the
// panel's rows once, when it arrives (again only after the fonts changed).
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "text/ui_flags.hpp"

namespace morvellian {

struct Player;

inline constexpr std::size_t ChatLogMaxLines = 1000;
inline constexpr std::size_t ChatLogMaxLineBytes = 1024;

struct ChatLogLine {
	std::chrono::system_clock::time_point time;
	/// "NAME (lvl N): " for a player's line, empty for an event text.
	std::string prefix;
	std::string text;
	UiFlags colour = UiFlags::ColorWhite;
	/// The line's rows in the chat history panel.
	std::vector<std::string> rows;
};

/// The translated "{:s} (lvl {:d}): " with the player's name and character level.
[[nodiscard]] std::string ChatLinePrefix(const Player &player);
/// The lines in arrival order.
[[nodiscard]] const std::deque<ChatLogLine> &ChatLogLines();
/// Appends a line stamped now (its text cut to `ChatLogMaxLineBytes` without splitting a character); a
/// player's line gets the translated "{:s} (lvl {:d}): " prefix. The oldest line goes when the log is full.
void AddToChatLog(std::string_view text, const Player *player, UiFlags colour);
void ClearChatLog();

/// The chat history panel: its rows (each line wrapped to the panel's width, "[HH:MM] " and the sender
/// before the text), the rows it shows at once and how far it is scrolled back from the newest row.
inline constexpr int ChatHistoryPageRows = 18;
inline constexpr int ChatHistoryRowWidth = 540;
struct ChatHistoryRow {
	std::string text;
	UiFlags colour = UiFlags::ColorWhite;
};
/// The rows of all lines.
[[nodiscard]] std::size_t ChatHistoryRowCount();
/// The rows shown now, top to bottom: the page that ends `ChatHistoryScroll` rows before the newest.
[[nodiscard]] std::vector<ChatHistoryRow> ChatHistoryShownRows();
extern int ChatHistoryScroll;
/// Scrolls back (positive) or forward by rows, kept within the history.
void ScrollChatHistory(int rows);

} // namespace morvellian
