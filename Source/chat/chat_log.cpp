#include "chat/chat_log.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "fonts/fonts.hpp"
#include "players/player.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

std::vector<ChatLogLine> Lines;

} // namespace

std::string ChatLinePrefix(const Player &player)
{
	const std::string name(player._pName, strnlen(player._pName, sizeof(player._pName)));
	return fmt::format(fmt::runtime(TranslateText("{:s} (lvl {:d}): ")), name, player._pLevel);
}

const std::vector<ChatLogLine> &ChatLogLines()
{
	return Lines;
}

void AddToChatLog(std::string_view text, const Player *player, UiFlags colour)
{
	ChatLogLine line { std::chrono::system_clock::now(), {}, std::string(text), colour };
	if (player != nullptr)
		line.prefix = ChatLinePrefix(*player);
	Lines.push_back(std::move(line));
}

void ClearChatLog()
{
	Lines.clear();
	ChatHistoryScroll = 0;
}

int ChatHistoryScroll = 0;

std::vector<ChatHistoryRow> ChatHistoryRows()
{
	std::vector<ChatHistoryRow> rows;
	for (const ChatLogLine &line : Lines) {
		const std::time_t stamp = std::chrono::system_clock::to_time_t(line.time);
		std::tm local {};
		localtime_r(&stamp, &local);
		const std::string text = fmt::format("[{:02d}:{:02d}] {}{}", local.tm_hour, local.tm_min, line.prefix, line.text);
		const std::string wrapped = WordWrapText(text, ChatHistoryRowWidth, 0, 1);
		for (size_t start = 0; start <= wrapped.size();) {
			const size_t end = std::min(wrapped.find('\n', start), wrapped.size());
			rows.push_back({ wrapped.substr(start, end - start), line.colour });
			start = end + 1;
		}
	}
	return rows;
}

std::vector<ChatHistoryRow> ChatHistoryShownRows()
{
	std::vector<ChatHistoryRow> rows = ChatHistoryRows();
	const int count = static_cast<int>(rows.size());
	const int scroll = std::clamp(ChatHistoryScroll, 0, std::max(0, count - ChatHistoryPageRows));
	const int end = count - scroll;
	const int begin = std::max(0, end - ChatHistoryPageRows);
	return { rows.begin() + begin, rows.begin() + end };
}

void ScrollChatHistory(int rows)
{
	const int count = static_cast<int>(ChatHistoryRows().size());
	ChatHistoryScroll = std::clamp(ChatHistoryScroll + rows, 0, std::max(0, count - ChatHistoryPageRows));
}

} // namespace morvellian
