/*
 * Keeps chat lines together with their wrapped rows, so paging through the history normally needs
 * no wrapping. AddToChatLog appends at the back and drops from the front, and the shown page is
 * cut from the stored rows. RowCount has to match the rows held in Lines, so a change to one goes
 * with a change to the other. KeepWrapped runs before rows are counted or added, which brings them
 * up to date with the fonts.
 */
#include "chat/chat_log.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "fonts/fonts.hpp"
#include "players/player.hpp"
#include "text/translate.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

std::deque<ChatLogLine> Lines;
/// The rows of all lines, and the fonts they were wrapped with.
std::size_t RowCount = 0;
uint32_t WrappedWith = 0;

void WrapLine(ChatLogLine &line)
{
	const std::time_t stamp = std::chrono::system_clock::to_time_t(line.time);
	std::tm local {};
	localtime_r(&stamp, &local);
	const std::string text = fmt::format("[{:02d}:{:02d}] {}{}", local.tm_hour, local.tm_min, line.prefix, line.text);
	const std::string wrapped = WordWrapText(text, ChatHistoryRowWidth, 0, 1);
	line.rows.clear();
	// With <= a text that ends in a newline still gets its last, empty row. Five characters with a
	// newline at 2 give rows from 0 and 3; start is then 6 and the loop ends.
	for (size_t start = 0; start <= wrapped.size();) {
		const size_t end = std::min(wrapped.find('\n', start), wrapped.size());
		line.rows.push_back(wrapped.substr(start, end - start));
		start = end + 1;
	}
}

/// Wraps every line again when the fonts changed since they were wrapped.
void KeepWrapped()
{
	if (WrappedWith == FontGeneration())
		return;
	WrappedWith = FontGeneration();
	RowCount = 0;
	for (ChatLogLine &line : Lines) {
		WrapLine(line);
		RowCount += line.rows.size();
	}
}

} // namespace

std::string ChatLinePrefix(const Player &player)
{
	// The length is bounded by the array, so a name that fills it without a terminator isn't read
	// past its end.
	const std::string name(player._pName, strnlen(player._pName, sizeof(player._pName)));
	// The translated format is checked only at run time, so each translation has to keep
	// placeholders that fmt accepts for a text and a number.
	return fmt::format(fmt::runtime(TranslateText("{:s} (lvl {:d}): ")), name, player._pLevel);
}

const std::deque<ChatLogLine> &ChatLogLines()
{
	return Lines;
}

void AddToChatLog(std::string_view text, const Player *player, UiFlags colour)
{
	KeepWrapped();
	ChatLogLine line { std::chrono::system_clock::now(), {}, std::string(TruncateUtf8View(text, ChatLogMaxLineBytes)), colour, {} };
	if (player != nullptr)
		line.prefix = ChatLinePrefix(*player);
	WrapLine(line);
	RowCount += line.rows.size();
	Lines.push_back(std::move(line));
	while (Lines.size() > ChatLogMaxLines) {
		RowCount -= Lines.front().rows.size();
		Lines.pop_front();
	}
}

void ClearChatLog()
{
	Lines.clear();
	RowCount = 0;
	ChatHistoryScroll = 0;
}

int ChatHistoryScroll = 0;

std::size_t ChatHistoryRowCount()
{
	KeepWrapped();
	return RowCount;
}

std::vector<ChatHistoryRow> ChatHistoryShownRows()
{
	const int count = static_cast<int>(ChatHistoryRowCount());
	// Clamped again here because a new wrapping can leave fewer rows than there were when the
	// scroll was set.
	const int scroll = std::clamp(ChatHistoryScroll, 0, std::max(0, count - ChatHistoryPageRows));
	// With 50 rows and a scroll of 10, end is 40 and begin 22: rows 22 to 39 are shown.
	const int end = count - scroll;
	const int begin = std::max(0, end - ChatHistoryPageRows);
	// From the newest line back to the first row shown.
	std::vector<ChatHistoryRow> shown;
	int lineEnd = count;
	for (auto line = Lines.rbegin(); line != Lines.rend() && lineEnd > begin; ++line) {
		const int lineStart = lineEnd - static_cast<int>(line->rows.size());
		// A line newer than the page adds nothing here, and one cut by the page's edge adds only
		// its part.
		for (int row = std::min(lineEnd, end) - 1; row >= std::max(lineStart, begin); --row)
			shown.push_back({ line->rows[static_cast<size_t>(row - lineStart)], line->colour });
		lineEnd = lineStart;
	}
	std::reverse(shown.begin(), shown.end());
	return shown;
}

void ScrollChatHistory(int rows)
{
	const int count = static_cast<int>(ChatHistoryRowCount());
	ChatHistoryScroll = std::clamp(ChatHistoryScroll + rows, 0, std::max(0, count - ChatHistoryPageRows));
}

} // namespace morvellian
