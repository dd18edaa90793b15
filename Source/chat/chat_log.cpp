#include "chat/chat_log.hpp"

#include <cstring>

#include <fmt/format.h>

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
}

} // namespace morvellian
