/*
 * Runs slash commands typed in chat. CheckChatCommand finds the row of SlashCommandTable that the
 * line names, cuts off the argument text and calls the row's action, whose returned string is the
 * reply. The actions share one signature and read or change global game state, such as the local
 * player, the current level and the quests. HelpCommand reads the same table, so a new row is
 * enough for both running a command and listing it. InstallSlashCommands has to run before the
 * chat box passes lines here.
 */
#include "game/slash_commands.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "automap/automap_text.hpp"
#include "chat/chat_box.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "game/remote_commands.hpp"
#include "hud/side_panels.hpp"
#include "item_generation/item_generation.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "menus/menu_services.hpp"
#include "messages/game_messages.hpp"
#include "multiplayer/game_data.hpp"
#include "network/network.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "player_actions/level_changes.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "text/translate.hpp"
#include "text/translate_format.hpp"
#include "utils/text_parse.hpp"
#include "world/quest_data.hpp"

namespace morvellian {

namespace {

constexpr int32_t MostNumber = 2147483647;
constexpr int16_t ArenaPotionBase = 167;

// A row ties a set level's number to the dungeon type that has to be in SetLevelType when that
// level is entered.
struct Arena {
	uint8_t setLevel;
	int8_t dungeonType;
};
/// Arena numbers 1, 2 and 3.
constexpr Arena Arenas[] = { { 6, DTYPE_CATHEDRAL }, { 7, DTYPE_HELL }, { 8, DTYPE_HELL } };

// Copies the translation into a string of its own, so that replies can be joined and extended
// without touching the translated text.
std::string Translated(std::string_view text)
{
	return std::string(TranslateText(text));
}

/// Appends a line per arena: its number and, in brackets, its level's name.
void AppendArenaList(std::string &text)
{
	// The bound 3 goes with the length of Arenas and with the range test in ArenaCommand, so a
	// further arena needs all three changed. Number 1 reads Arenas[0] and names set level 6.
	for (int number = 1; number <= 3; ++number)
		text += fmt::format("\n{} ({})", number, AutomapSetLevelName(Arenas[number - 1].setLevel));
}

// SetLevelId is compared only while OnSetLevel is true, so the id alone does not count as being on
// an arena.
bool IsOnArena()
{
	return OnSetLevel && std::any_of(std::begin(Arenas), std::end(Arenas), [](const Arena &arena) { return arena.setLevel == SetLevelId; });
}

// Checks the game mode, the argument, the local player and then the place, and changes nothing
// until all have passed. A successful start gives an empty reply, so no message is shown.
std::string ArenaCommand(std::string_view argument)
{
	if (!MultiplayerFlag)
		return Translated("Arenas are only supported in multiplayer.");
	if (argument.empty()) {
		std::string reply = Translated("What arena do you want to visit?");
		AppendArenaList(reply);
		return reply;
	}
	// Parsing admits any number from 0 up, and the next test narrows it to 1 to 3. "/arena 9"
	// parses and fails there, "/arena x" fails to parse, and both get the same list of valid
	// numbers.
	const std::expected<int32_t, ParseIntRangeError> number = ParseIntInRange(argument, 0, MostNumber);
	if (!number || *number < 1 || *number > 3) {
		std::string reply = Translated("Invalid arena-number. Valid numbers are:");
		AppendArenaList(reply);
		return reply;
	}
	Player *local = LocalPlayer();
	if (local == nullptr)
		return {};
	// Town is level 0 while not on a set level. A player on dungeon level 5 is refused, while one
	// on set level 7 may go straight to another arena.
	if (!(CurrentLevel == 0 && !OnSetLevel) && !IsOnArena())
		return Translated("To enter a arena, you need to be in town or another arena.");
	const Arena &arena = Arenas[*number - 1];
	// StartNewLvl is given only the set level's number, so the dungeon type travels in this global
	// and is set first.
	SetLevelType = arena.dungeonType;
	StartNewLvl(*local, LevelChangeEvent::SetLevel, arena.setLevel);
	return {};
}

// Makes the potions one by one on this machine's own player. The reply is empty whether all, some
// or none of them found room.
std::string ArenaPotionCommand(std::string_view argument)
{
	if (!MultiplayerFlag)
		return Translated("Arenas are only supported in multiplayer.");
	Player *local = LocalPlayer();
	if (local == nullptr)
		return {};
	// A missing, unreadable or out-of-range argument counts as 1: "/arenapot", "/arenapot 0" and
	// "/arenapot x" each ask for one potion. A huge count is harmless to the loop's end, since it
	// stops once nothing more fits.
	const int32_t count = ParseIntInRange(argument, 1, MostNumber).value_or(1);
	for (int32_t i = 0; i < count; ++i) {
		// Each potion is a fresh item that takes its base attributes first and then a seed of its
		// own.
		Item potion;
		SetItemBaseAttributes(potion, ArenaPotionBase);
		SetItemSeed(potion);
		if (potion.isEmpty())
			break;
		potion.updateRequiredStatsCacheForPlayer(*local);
		// The belt is tried first and the inventory only when the belt refuses. The first potion
		// that fits neither ends the loop, so the count is an upper limit.
		if (!TryPlaceItemInBelt(*local, potion, true, true) && !PlaceItemInInventory(*local, potion, true))
			break;
	}
	return {};
}

/// The first player whose name equals the argument without regard to ASCII case, or else the first whose
/// name contains it.
Player *FindPlayerByName(std::string_view argument)
{
	// Two passes over the table let an equal name win over an earlier partial one: with Annabel
	// before Anna, "anna" finds Anna, and "annab" finds Annabel in the second pass.
	const std::string wanted = AsciiLowerCopy(argument);
	for (Player &player : PlayerTable) {
		if (AsciiLowerCopy(player._pName) == wanted)
			return &player;
	}
	for (Player &player : PlayerTable) {
		if (AsciiLowerCopy(player._pName).find(wanted) != std::string::npos)
			return &player;
	}
	return nullptr;
}

// Without an argument the inspected player is set back to the local one, which ends the
// inspection. Otherwise the named player is set before the panels open.
std::string InspectCommand(std::string_view argument)
{
	if (!MultiplayerFlag)
		return Translated("Inspecting only supported in multiplayer.");
	if (argument.empty()) {
		SetInspectedPlayer(LocalPlayer());
		return Translated("Stopped inspecting players.");
	}
	Player *player = FindPlayerByName(argument);
	if (player == nullptr)
		return Translated("No players found with such a name");
	SetInspectedPlayer(player);
	OpenCharacterPanel();
	// An open spell book is left as it is, and the inventory is opened only when the book is
	// closed.
	if (!OpenPanels.SpellBookOpen)
		OpenPanels.InventoryOpen = true;
	GetMenuServices().RedrawEverything();
	return Translated("Inspecting player: ") + player->_pName;
}

/// Whether the quest is part of this game: the expansion's quests by the game's settings, the others by
/// their state.
bool IsQuestInGame(const Quest &quest)
{
	// Quests 16 to 23 are judged by the settings alone and their state is not read. Quests 17 and
	// 23 exclude each other through cowQuest. In a single-player expansion game with cowQuest on
	// and theoQuest off, 16, 20, 21, 22 and 23 count, while 17, 18 and 19 do not.
	const bool expansion = AshmournActive;
	const GameplayOptions &gameplay = OptionsInstance().Gameplay;
	switch (quest.id) {
	case 16:
	case 20:
	case 21: return expansion;
	case 17: return expansion && !*gameplay.cowQuest;
	case 18: return expansion && *gameplay.theoQuest;
	case 19: return false;
	case 22: return expansion && !MultiplayerFlag;
	case 23: return expansion && *gameplay.cowQuest;
	default: return quest.state != QuestNotAvailable;
	}
}

// Builds its report from the level's numbers, the game id and the quests without changing any of
// them. The text is not translated.
std::string SeedInfoCommand(std::string_view /*argument*/)
{
	const int level = OnSetLevel ? SetLevelId : CurrentLevel;
	std::string reply = fmt::format("Seedinfo for {} {}\n", OnSetLevel ? "set level" : "dungeon level", level);
	// The index is capped at MaxLevelNumber, so a higher level number reads the entry at the cap.
	reply += fmt::format("seed: {}\n\n", LevelSeeds.seeds[std::min<int>(CurrentLevel, MaxLevelNumber)]);
	const uint32_t id = CurrentGameData.gameId;
	// Writes the game id's four bytes as characters, highest byte first: 0x41424344 would print as
	// ABCD.
	for (int shift = 24; shift >= 0; shift -= 8)
		reply += static_cast<char>((id >> shift) & 0xFF);
	reply += MultiplayerFlag ? " MP\n" : " SP\n";
	uint32_t mask = 0;
	// Each quest shifts the mask left and fills bit 0, so the last quest of the list ends in the
	// lowest bit. Three quests that are in, out and in give binary 101, printed as 5. A changed
	// order of Quests changes the number.
	for (const Quest &quest : Quests)
		mask = (mask << 1) | (IsQuestInGame(quest) ? 1U : 0U);
	reply += fmt::format("{} quests: {}\n", GetLevelServices().LacksFullQuests() ? "MP" : "Full", mask);
	reply += fmt::format("Storybook: {}", LevelSeeds.seeds[16]);
	return reply;
}

std::string PingCommand(std::string_view argument)
{
	const Player *player = FindPlayerByName(argument);
	if (player == nullptr)
		return Translated("No players found with such a name");
	// The distance from the table's start is the player's slot, which is what the network layer is
	// asked for. The player must therefore be an entry of PlayerTable itself, not a copy.
	const net::NetLatencies latencies = GetNetworkLatencies(static_cast<uint8_t>(player - PlayerTable.data()));
	std::string reply = FormatTranslated("Latency statistics for {:s}:", player->_pName);
	reply += "\n" + FormatTranslated("Echo latency: {:d} ms", latencies.echoLatency);
	// The provider's latency may be absent, and its line is then left out. The relayed mark may be
	// absent too, so it is tested for presence before its value is read; absent and false both
	// give the plain line.
	if (latencies.providerLatency) {
		reply += "\n";
		if (latencies.relayed && *latencies.relayed)
			reply += FormatTranslated("Provider latency: {:d} ms (Relayed)", *latencies.providerLatency);
		else
			reply += FormatTranslated("Provider latency: {:d} ms", *latencies.providerLatency);
	}
	return reply;
}

// Gives the table's help row an action that leads to HelpCommand, which in turn reads the table.
std::string HelpAction(std::string_view argument)
{
	return HelpCommand(argument);
}

} // namespace

// The texts are stored untranslated and go through Translated when the help shows them. The
// command text itself is compared as it stands here when a line is matched.
const std::vector<SlashCommand> SlashCommandTable {
	{ "/help", "Prints help overview or help for a specific command.", "[command]", HelpAction },
	{ "/arena", "Enter a PvP Arena.", "<arena-number>", ArenaCommand },
	{ "/arenapot", "Gives Arena Potions.", "<number>", ArenaPotionCommand },
	{ "/inspect", "Inspects stats and equipment of another player.", "<player name>", InspectCommand },
	{ "/seedinfo", "Show seed infos for current level.", "", SeedInfoCommand },
	{ "/ping", "Show latency statistics for another player.", "<player name>", PingCommand },
};

std::string HelpCommand(std::string_view argument)
{
	if (argument.empty()) {
		std::string reply = Translated("Available Commands:");
		for (const SlashCommand &command : SlashCommandTable)
			reply += " " + Translated(command.command);
		return reply;
	}
	// The argument has to include the slash: "/help /arena" finds the row, "/help arena" is
	// answered as unknown.
	const auto found = std::find_if(SlashCommandTable.begin(), SlashCommandTable.end(), [&](const SlashCommand &command) { return command.command == argument; });
	if (found == SlashCommandTable.end())
		return Translated("Command ") + std::string(argument) + Translated(" is unknown.");
	std::string reply = Translated("Description: ") + Translated(found->description);
	if (found->parameters.empty())
		return reply + Translated("\nParameters: No additional parameter needed.");
	return reply + Translated("\nParameters: ") + Translated(found->parameters);
}

bool CheckChatCommand(std::string_view line)
{
	if (line.empty() || line[0] != '/')
		return false;
	const auto found = std::find_if(SlashCommandTable.begin(), SlashCommandTable.end(), [&](const SlashCommand &command) {
		// The character after the command is read only when the line is longer than the command,
		// so the index stays inside the line. Asking for a space there keeps "/arenapot 3" from
		// matching the "/arena" row.
		return line.starts_with(command.command) && (line.size() == command.command.size() || line[command.command.size()] == ' ');
	});
	if (found == SlashCommandTable.end()) {
		QueueGameMessageText(Translated("Command ") + "\"" + std::string(line) + "\"" + Translated(" is unknown."), GameMessageDuration);
		return true;
	}
	// Skips the command and one separator: for "/arena 2", the command's size is 6, so the
	// argument starts at index 7 and is "2". Further spaces stay in the argument.
	const std::string_view argument = line.size() > found->command.size() ? line.substr(found->command.size() + 1) : std::string_view();
	const std::string reply = found->action(argument);
	if (!reply.empty())
		QueueGameMessageText(reply, GameMessageDuration);
	return true;
}

void InstallSlashCommands()
{
	// The hooks handed back are changed in two members and installed again, which keeps the
	// remaining members as they were returned.
	ChatHooks hooks = SetChatHooks({});
	hooks.TryChatCommand = CheckChatCommand;
	hooks.send = SendChatMessage;
	SetChatHooks(hooks);
}

} // namespace morvellian
