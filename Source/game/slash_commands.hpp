#pragma once
// The chat commands: a chat line that begins with "/" runs one of the commands of `SlashCommandTable`
// (help, the arenas, arena potions, inspecting another player, the level's seeds, a player's latency)
// on this machine and never reaches the other players. A command's reply shows as a game message.
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

struct SlashCommand {
	/// As typed, with its leading "/".
	std::string command;
	std::string description;
	/// How the argument is written in the help; empty for a command that takes none.
	std::string parameters;
	/// The argument text in, the reply out (empty: no reply).
	std::string (*action)(std::string_view argument);
};

/// The six commands in the order that decides the first match and the help's listing.
extern const std::vector<SlashCommand> SlashCommandTable;

/// False for an empty line or one that does not begin with "/" (it is ordinary chat). Otherwise the first
/// command whose text begins the line and is followed by the line's end or a space runs on the rest after
/// that separator, and its reply, when not empty, is queued as a game message; a line that names no
/// command is answered with `Command "LINE" is unknown.`. True then.
bool CheckChatCommand(std::string_view line);

/// The command list, or the help of the command whose text equals the argument exactly.
[[nodiscard]] std::string HelpCommand(std::string_view argument);

/// Installs the dispatcher as the chat box's command hook and the network chat as its sender.
void InstallSlashCommands();

} // namespace morvellian
