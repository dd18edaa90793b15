// A headless peer of a lockstep TCP game for the end-to-end tests. It starts the game through the
// multiplayer start (`NetInit`) with the front end's choice: hosting (--host PORT) or joining (--join
// ADDRESS) on the loopback address, and then runs game ticks only as the turns of every player arrive.
// With --deltas the host first records scripted level changes (items taken and put, objects operated,
// monsters hurt and killed on --levels levels). Every line it prints is one event:
//   joined ID | join failed: TEXT | tick COUNTER | deltas HASH | left PLAYER REASON | exported PLAYER
//   | waiting for SLOTS | game ended
// where COUNTER is the game loop counter the turns give the tick and HASH a hash of the level deltas
// (printed by the host when it exports them, by a joiner once they arrived whole, each followed by "delta
// changes taken ITEMS killed MONSTERS", the floor items taken and the monsters killed it holds), and "game
// ended" when the wait for the others' turns passed the game's limit (the peer then leaves and exits).
// "waiting for SLOTS" names the players whose turns a tick waits for, when the wait starts and whenever
// that set changes during it. A joiner prints its
// ticks from the first one after its deltas at which the turns of all players came in. It exits after --ticks ticks (0: until "quit" on its
// standard input), bounded in time (--run-seconds, 300 by default).
// With --lobby (create, list or an invite link) the game is a lobby game through its relay room instead.
// With --zerotier INDEX/COUNT/PORT (core/network/loopback_zerotier_node.hpp) it is a ZeroTier game: without
// --join the peer hosts one under a default name and prints "game NAME"; --join NAME finds that game with
// the discovery datagram. --config-dir DIR is the configuration folder, under which the node keeps its
// storage folder.
// With --world SEED --players N every peer plays the shared scripted game (core/network/lockstep_world.hpp):
// once N players are in, the host names the game loop counter the game starts at in a chat command, and
// from then on each tick line carries the world's hash after the tick ("tick COUNTER HASH"; a tick waits
// for the scripted commands due on it from every player still in the game, and one whose commands do not
// come within 10 s is dropped; "late COUNTER" when a command due at the tick had not arrived, one of a
// player who left; "floor items COUNT", the items left on the
// floor, "swords once COUNT", how many of the floor's first swords exist exactly once, on the floor or with
// a hero, and then "world done" when the script has ended; later ticks print "tick COUNTER" alone). With
// --world-together 1 the heroes of the last level also play its closing steps (core/network/lockstep_world.hpp),
// and before "world done" each peer prints what they left: "golems of SLOTS" (whose golems live),
// "fallen SLOTS" (the heroes who fell), "cap holders SLOTS", "cap worn by SLOT", "cap
// copies COUNT", "quest state STATE", "portal open to level LEVEL" (or "portal closed": the first hero's
// town portal) and "in town SLOTS" (the heroes this peer knows in the town). With --world-levels 2 the heroes go down to
// the next level once the first level's commands are done: each peer lets the turn thread keep the turns
// flowing while it leaves the level and makes the next one, prints "entered level LEVEL" and "level
// deltas HASH" (a hash of its levels' deltas then; "level left LEVEL HASH" before it leaves, the level hash
// below of the level left) and tells the others it is ready; once every player is ready the
// host names the tick the script goes on from, as it named the first. Past the script's end each tick also
// prints "level hash COUNTER HASH", a hash of what a joiner gets of the level (its live monsters' places and
// life, its floor items). Every peer's packets carry monster syncs of its level once its world started, and
// syncs go into the deltas; the host prints "live monsters LEVEL HASH" (its level's live monsters) after an
// export, and a joiner "delta monsters LEVEL HASH" for every level its received deltas place live monsters
// on. --world-running LEVEL makes a joiner of the scripted game whose script has ended: it sends its hero,
// and once the deltas and the others' heroes are in it makes level LEVEL from them and prints its ticks
// with their level hashes. --world-joiner LEVEL makes a player of the scripted game expect a player who
// joins while they play (slot --players): once the players entered level LEVEL and that player is in, the
// host calls it there ("world join LEVEL") and names the level's first tick once its world entered it too
// ("world start COUNTER ROSTER", the roster counting the joiner). --world-join LEVEL makes that joiner: it
// sends its hero when called, makes the level once the others' heroes answered, prints "entered level
// LEVEL" and from the level's first tick plays its part of the script with them, its ticks carrying hashes.
// With --game-data FOLDER the shared game is the game's own world instead (core/network/game_world.hpp): the
// town and levels built from the data archives in FOLDER, each peer's saves and settings below
// --game-home HOME (in peerSLOT); at its end it prints "route LEVELS", "killed COUNTS", "doors opened
// COUNT", "floor items COUNT", "level type TYPE", "put item carried by SLOTS", "golem lived" and "town by
// portal SLOTS" before "world done"; with --world-running LEVEL a joiner of that game whose script has
// ended makes level LEVEL from the game's seed and the deltas and prints its level hashes. --world-rounds N
// plays that game's route N times (core/network/game_world.hpp). --tick-rate N sets the game's ticks per
// second (1000: the peers tick as fast as the turns come). --details N keeps the world's parts of the last N
// hashed ticks (PeerWorld::Details), which "details COUNTER" on the standard input prints.
// With --chat N the N players talk once all are in: the host sends "to two" to player 2 alone, types the
// chat command "/seedinfo" into its chat box and then sends "to all" to everybody; every peer prints each
// line its chat log receives ("chat SENDER: TEXT"), the reply of a command ("reply TEXT") and, once, its
// automap's game lines ("automap TEXT"). --password PW seals the game with PW.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <SDL.h>

#include "automap/automap_text.hpp"
#include "chat/chat_box.hpp"
#include "chat/chat_log.hpp"
#include "core/network/game_world.hpp"
#include "core/network/lockstep_world.hpp"
#include "game/remote_commands.hpp"
#include "game/slash_commands.hpp"
#include "menus/menu_services.hpp"
#include "messages/game_messages.hpp"
#include "players/player.hpp"
#include "core/network/loopback_zerotier_node.hpp"
#include "core/relay/lobby_peer_choice.hpp"
#include "engine/lifecycle.hpp"
#include "multiplayer/buffered_messages.hpp"
#include "multiplayer/connection_choice.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/level_delta.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_events.hpp"
#include "multiplayer/player_packets.hpp"
#include "network/base.hpp"
#include "network/network.hpp"
#include "options/options.hpp"
#include "utils/paths.hpp"

namespace {

using namespace morvellian;

void Say(const std::string &line)
{
	std::fputs((line + "\n").c_str(), stdout);
	std::fflush(stdout);
}

uint64_t HashBytes(uint64_t hash, std::span<const uint8_t> bytes)
{
	for (const uint8_t byte : bytes)
		hash = (hash ^ byte) * 1099511628211ULL;
	return hash;
}

/// The store's level payloads and, unless `levelsOnly`, its portals and quests, hashed.
uint64_t DeltaHash(const LevelDeltaStore &store, bool levelsOnly = false)
{
	uint64_t hash = 14695981039346656037ULL;
	for (const auto &[level, delta] : store.levels())
		hash = HashBytes(hash, LevelDeltaStore::LevelPayload(level, delta));
	return levelsOnly ? hash : HashBytes(hash, store.PortalAndQuestPayload());
}

NetItem ItemOf(uint32_t seed)
{
	NetItem item {};
	item[0] = static_cast<uint8_t>(seed % 90 + 1);
	for (int i = 0; i < 4; ++i)
		item[4 + i] = static_cast<uint8_t>(seed >> (8 * i));
	item[8] = 1;
	return item;
}

void RecordScriptedDeltas(int levels)
{
	struct Quiet final : LevelDeltaGame {
		void DropPlayer(uint8_t, uint32_t) override { }
	} game;
	LevelDeltaStore &store = NetLevelDeltas();
	for (int l = 1; l <= levels; ++l) {
		const auto level = static_cast<uint8_t>(l);
		for (uint32_t i = 0; i < 30; ++i)
			store.DeltaAddItem(level, static_cast<uint8_t>(10 + i), 20, ItemOf(l * 1000 + i));
		for (uint32_t i = 0; i < 12; ++i)
			(void)store.DeltaGetItem(level, 0, 0, ItemOf(l * 1000 + i));
		store.DeltaPutItem(level, 40, 41, ItemOf(l * 1000 + 900), 0, game);
		store.DeltaSetObjectState(level, 30, 31, 41);
		for (std::size_t m = 0; m < 60; ++m) {
			if (m % 2 == 0)
				store.DeltaKillMonster(level, m, static_cast<uint8_t>(m + 10), 50);
			else
				store.DeltaSyncMonster(level, m, static_cast<uint8_t>(m + 10), 51, 0, static_cast<int32_t>(64 * m), 1);
		}
	}
	store.portals[0] = DeltaPortal { 20, 21, 1, 1, 0 };
	store.quests[3] = DeltaQuest { 2, 1, 0, 0, 7 };
}

/// What the played game left in the store: the items taken from the floors and the monsters killed.
std::string DeltaChanges(const LevelDeltaStore &store)
{
	int taken = 0;
	int killed = 0;
	for (const auto &[level, delta] : store.levels()) {
		taken += static_cast<int>(std::count_if(delta.items.begin(), delta.items.end(), [](const DeltaItem &item) { return item.state() == DeltaItemTaken; }));
		killed += static_cast<int>(std::count_if(delta.monsters.begin(), delta.monsters.end(), [](const DeltaMonster &monster) { return !monster.empty() && monster.hitPoints == 0; }));
	}
	return "taken " + std::to_string(taken) + " killed " + std::to_string(killed);
}

/// The store's hash and what the played game left in it, as two event lines. After a level change
/// ("level " prefix) the hash takes the levels only: the host refreshed its quest deltas from its quests
/// when it sent them to a joiner, who took none while the host had no level yet.
void SayDeltas(const std::string &prefix)
{
	Say(prefix + "deltas " + std::to_string(DeltaHash(NetLevelDeltas(), prefix == "level ")));
	Say(prefix + "delta changes " + DeltaChanges(NetLevelDeltas()));
}

/// For every level of the store, the hash of the live monsters its delta places ("delta monsters LEVEL
/// HASH"): what a joiner entering that level would find.
void SayDeltaMonsters(const LevelDeltaStore &store)
{
	for (const auto &[level, delta] : store.levels()) {
		std::vector<test::MonsterPlace> places;
		for (std::size_t i = 0; i < delta.monsters.size(); ++i) {
			const DeltaMonster &entry = delta.monsters[i];
			if (entry.x < DeltaMapSize && entry.y < DeltaMapSize && entry.hitPoints > 0)
				places.push_back({ static_cast<uint32_t>(i), entry.x, entry.y, entry.hitPoints });
		}
		if (!places.empty())
			Say("delta monsters " + std::to_string(level) + " " + std::to_string(test::LiveMonstersHash(places)));
	}
}

/// The chat line that names the world's first tick, and the first tick on the next level.
constexpr std::string_view WorldStartLine = "world start ";
/// The chat line of a player whose world entered the level it names.
constexpr std::string_view WorldReadyLine = "world ready ";
/// The host's chat line to a player who joined while the others played: they entered the level it names
/// and wait there for its hero.
constexpr std::string_view WorldJoinLine = "world join ";
/// The chat line of a player whose world stopped the monster syncs of the level it is about to leave: no
/// sync of that level follows it from that player.
constexpr std::string_view WorldSyncsOffLine = "world syncs off";

/// The game's side of the packets for this peer: every slot counts as a valid player, the level data goes
/// to the delta store and, in the shared game, the other commands to the world.
struct DeltaPeerGame final : PlayerPacketGame {
	NetPacketHeader LocalHeader() override { return {}; }
	bool IsNetPlayerValid(uint8_t) override { return true; }
	void ApplyHeader(uint8_t, const NetPacketHeader &) override { }
	void ApplyCommand(uint8_t sender, std::span<const uint8_t> record) override
	{
		const uint8_t id = record[0];
		if (id == CmdLevelData || id == CmdPortalAndQuestData || id == CmdLevelDataEnd) {
			NetLevelDeltas().ReceiveLevelData(sender, record, NetLevelDataReceive(), NetLevelDeltaGame());
			return;
		}
		// Monster syncs go into the deltas whether or not this peer plays the world.
		if (id == CmdMonsterSync) {
			GetMultiplayerServices().ApplyMonsterSyncRecord(sender, record);
			return;
		}
		if (chat && id == ChatMessage) {
			(void)ApplyRemoteCommand(sender, record);
			return;
		}
		if (world == nullptr)
			return;
		const std::string_view text(reinterpret_cast<const char *>(record.data()) + 1, record.size() - 1);
		if (id == ChatMessage && text.starts_with(WorldStartLine)) {
			// "world start COUNTER ROSTER": the roster takes in the players who joined.
			int roster = 0;
			const std::string fields(text.substr(WorldStartLine.size()));
			const uint32_t counter = static_cast<uint32_t>(std::stoul(fields));
			if (const std::size_t space = fields.find(' '); space != std::string::npos)
				roster = std::stoi(fields.substr(space + 1));
			world->Start(counter, roster);
		} else if (id == ChatMessage && text.starts_with(WorldJoinLine))
			joinLevel = static_cast<uint8_t>(std::stoul(std::string(text.substr(WorldJoinLine.size()))));
		else if (id == ChatMessage && text.starts_with(WorldReadyLine) && sender < readyLevel.size())
			readyLevel[sender] = static_cast<uint8_t>(std::stoul(std::string(text.substr(WorldReadyLine.size()))));
		else if (id == ChatMessage && text.starts_with(WorldSyncsOffLine) && sender < syncsOff.size())
			++syncsOff[sender];
		else
			world->Receive(sender, record);
	}
	test::PeerWorld *world = nullptr;
	/// The level each player's world last entered.
	std::array<uint8_t, 4> readyLevel {};
	/// How many levels each player's world stopped the monster syncs of, and whether this one's has told the
	/// others for the level it is about to leave.
	std::array<uint32_t, 4> syncsOff {};
	bool syncsOffSent = false;
	/// The level the host called a player who joined while the others played to (0: none yet).
	uint8_t joinLevel = 0;
	bool chat = false;
	void DropPlayer(uint8_t sender, uint32_t reason) override { (void)SNetDropPlayer(sender, reason); }
};

/// Whether the turns of every other slot below `players` came from a connected player this tick.
bool AllPlayersIn(MultiplayerServices &services, int ownId, int players)
{
	for (int slot = 0; slot < players; ++slot) {
		if (slot != ownId && (services.turns.slotTurns[slot].status & net::TurnStatusConnected) == 0)
			return false;
	}
	return true;
}

/// A chat line of the shared game to every player.
void SendWorldLine(MultiplayerServices &services, std::string_view kind, const std::string &value)
{
	std::vector<uint8_t> line { ChatMessage };
	const std::string text = std::string(kind) + value;
	line.insert(line.end(), text.begin(), text.end());
	line.push_back(0);
	(void)services.highPriorityMessages.Append(line);
}

/// The level change as the game makes it: the game thread releases the turn thread while it leaves the
/// level and makes the next one, and holds it again once the turn thread has run a receive of every
/// player's turns (a receive comes every four synchronisation steps, one of them every net update rate
/// of pacing steps, and each pacing step moves the clock one tick delay on).
void EnterLevelWhileTurnsFlow(test::PeerWorld &world, MultiplayerServices &services)
{
	const uint32_t before = services.turns.lastTick;
	const uint32_t steps = 4 * services.turns.pacing.netUpdateRate;
	Say("level left " + std::to_string(world.Level()) + " " + std::to_string(world.LevelHash()));
	services.SetTurnThreadRunning(true);
	world.EnterNextLevel();
	for (;;) {
		services.SetTurnThreadRunning(false);
		if (services.turns.tickDelay > 0 && (services.turns.lastTick - before) / services.turns.tickDelay >= steps)
			break;
		services.SetTurnThreadRunning(true);
		SDL_Delay(1);
	}
	Say("entered level " + std::to_string(world.Level()));
	SayDeltas("level ");
}

/// With --details N the world's details of the last N hashed ticks, which "details COUNTER" on the standard
/// input prints as "detail COUNTER LINE" lines (then "detail COUNTER end"; "detail COUNTER gone" when the
/// tick is no longer kept).
std::size_t DetailTicks = 0;
std::deque<std::pair<uint32_t, std::vector<std::string>>> KeptDetails;

void KeepDetails(uint32_t counter, const test::PeerWorld &world)
{
	if (DetailTicks == 0)
		return;
	if (KeptDetails.size() == DetailTicks)
		KeptDetails.pop_front();
	KeptDetails.emplace_back(counter, world.Details());
}

void SayDetails(uint32_t counter)
{
	const std::string prefix = "detail " + std::to_string(counter) + " ";
	const auto kept = std::find_if(KeptDetails.begin(), KeptDetails.end(), [&](const auto &entry) { return entry.first == counter; });
	if (kept == KeptDetails.end()) {
		Say(prefix + "gone");
		return;
	}
	for (const std::string &line : kept->second)
		Say(prefix + line);
	Say(prefix + "end");
}

/// One tick of the shared game: the host names the first tick once everybody is in, and the first on the
/// next level once every player's world entered it; every started peer runs the world and prints its hash.
/// On the level `joinerLevel` the script takes in a player who joined while the others played (slot
/// `players`): once the others entered it and that player is in, the host calls it to the level, and
/// names the level's first tick once its world entered it too.
void RunWorldTick(test::PeerWorld &world, DeltaPeerGame &game, MultiplayerServices &services, int ownId, int players, int joinerLevel,
    bool &done, int &run)
{
	const uint32_t counter = services.turns.gameLoopCounter;
	const auto readyOn = [&](int count) {
		return std::all_of(game.readyLevel.begin(), game.readyLevel.begin() + count, [&](uint8_t level) { return level == world.Level(); });
	};
	const int roster = joinerLevel > 0 && world.Level() == joinerLevel ? players + 1 : players;
	if (ownId == 0 && !world.Started() && roster > players && game.joinLevel == 0 && readyOn(players) && AllPlayersIn(services, ownId, roster)) {
		SendWorldLine(services, WorldJoinLine, std::to_string(world.Level()));
		game.joinLevel = world.Level();
	}
	if (ownId == 0 && !world.Started() && AllPlayersIn(services, ownId, roster) && readyOn(roster)) {
		// Far enough ahead that the line reaches every peer before its turns let it run that tick.
		const uint32_t start = counter + 100;
		SendWorldLine(services, WorldStartLine, std::to_string(start) + (roster > players ? " " + std::to_string(roster) : std::string()));
		world.Start(start, roster > players ? roster : 0);
	}
	if (done || world.JoinedRunning()) {
		// The game goes on past the script's end, and its ticks with it; the level stands as it was left,
		// as a player joining now gets it.
		Say("tick " + std::to_string(counter));
		Say("level hash " + std::to_string(counter) + " " + std::to_string(world.LevelHash()));
		return;
	}
	if (!world.Started() || counter < world.StartCounter())
		return;
	if (!world.Tick(counter))
		Say("late " + std::to_string(counter));
	if (world.SyncsHeld() && !game.syncsOffSent) {
		SendWorldLine(services, WorldSyncsOffLine, "");
		++game.syncsOff[static_cast<std::size_t>(ownId)];
	}
	game.syncsOffSent = world.SyncsHeld();
	Say("tick " + std::to_string(counter) + " " + std::to_string(world.Hash()));
	KeepDetails(counter, world);
	++run;
	if (world.LevelChangeDue(counter)) {
		EnterLevelWhileTurnsFlow(world, services);
		game.readyLevel[static_cast<std::size_t>(ownId)] = world.Level();
		SendWorldLine(services, WorldReadyLine, std::to_string(world.Level()));
	}
	if (world.Done(counter)) {
		done = true;
		for (const std::string &line : world.Report())
			Say(line);
		Say("world done");
	}
}

/// Text 8 pixels a byte, so that a command's reply is queued without fonts.
struct FixedText final : MenuServices {
	int MeasureTextWidth(std::string_view text, int, int) override { return static_cast<int>(text.size()) * 8; }
	int GetTextLineHeight(std::string_view, int) override { return 14; }
};

/// The players of the chat game: named heroes in their slots, the local one this machine's.
void SetUpChatPlayers(int ownId, int players)
{
	if (PlayerTable.size() < 4)
		ResetPlayerTable(4);
	for (int slot = 0; slot < players; ++slot) {
		Player &player = PlayerTable[static_cast<std::size_t>(slot)];
		std::snprintf(player._pName, sizeof(player._pName), "Peer %d", slot);
		player._pActive = true;
		player._pLevel = 1;
	}
	MyPlayerId = static_cast<uint8_t>(ownId);
	SetLocalPlayer(&PlayerTable[static_cast<std::size_t>(ownId)]);
}

/// Prints the chat log's lines that arrived since the last call, and the first reply of a command.
void SayChat(std::size_t &printed, bool &replied)
{
	const auto &lines = ChatLogLines();
	for (; printed < lines.size(); ++printed)
		Say("chat " + lines[printed].prefix + lines[printed].text);
	const GameMessageLayout layout = CurrentGameMessageLayout();
	if (!replied && layout.entry != nullptr) {
		replied = true;
		std::string text = layout.entry->text;
		std::replace(text.begin(), text.end(), '\n', '|');
		Say("reply " + text);
	}
}

/// The host's lines of the chat game, once everybody is in.
void TalkOnce(MultiplayerServices &services, int ownId, int players, bool &talked)
{
	if (talked || ownId != 0 || !AllPlayersIn(services, ownId, players))
		return;
	talked = true;
	SendChatMessage(1U << 2, "to two");
	std::strcpy(ChatBox.input.data(), "/seedinfo");
	SendChatInput();
	SendChatMessage(ChatEveryone, "to all");
}

/// Set by the turn step when the wait for turns passed the game's limit (the game clears its running flag).
bool GameEnded = false;
/// The players who left the game (bit `1 << slot` each): a tick waits for no command of theirs.
uint32_t DepartedSlots = 0;

void OnPlayerLeft(net::NetEvent *event)
{
	HandleNetworkEvent(event);
	if (event->playerId < 32)
		DepartedSlots |= 1U << event->playerId;
	Say("left " + std::to_string(event->playerId) + " " + LeaveReasonText(LeaveReasonOf(*event)));
}

/// Whether the next tick waits for scripted commands due on it that have not come: a tick is run only with
/// every player's commands in, as it is only with their turns. The tick that leaves a level waits too until
/// every player has stopped the monster syncs of it (a sync that came after this peer recorded the level
/// would wake its monsters in this peer's delta alone). A player that left is waited for no more, and one
/// whose commands do not come within the turn wait's limit of 10 s is dropped as a silent player is.
/// The hold of a tick for its commands: since when it holds (a time point of none when it does not).
using CommandWait = std::chrono::steady_clock::time_point;

bool HoldForCommands(const test::PeerWorld &world, const DeltaPeerGame &game, MultiplayerServices &services, int ownId, CommandWait &since)
{
	const uint32_t next = services.turns.gameLoopCounter + 1;
	uint32_t due = world.MissingCommands(next);
	if (world.LevelChangeDue(next)) {
		for (std::size_t slot = 0; slot < game.syncsOff.size(); ++slot) {
			if (PlayerTable[slot]._pActive && game.syncsOff[slot] < game.syncsOff[static_cast<std::size_t>(ownId)])
				due |= 1U << slot;
		}
	}
	const uint32_t missing = due & ~DepartedSlots & ~(1U << ownId);
	if (missing == 0) {
		since = {};
		return false;
	}
	const auto now = std::chrono::steady_clock::now();
	if (since == CommandWait {})
		since = now;
	if (now - since < std::chrono::seconds(10))
		return true;
	for (uint8_t slot = 0; slot < NetSlots.size(); ++slot) {
		if ((missing & (1U << slot)) != 0) {
			(void)SNetDropPlayer(slot, LeaveReasonTimeout);
			DepartedSlots |= 1U << slot;
		}
	}
	since = {};
	return false;
}

} // namespace

int main(int argc, char **argv)
{
	std::string host;
	std::string join;
	int ticks = 0;
	int levels = 0;
	int worldSeed = -1;
	int worldLevels = 1;
	int players = 0;
	int runningLevel = 0;
	int joinerLevel = 0;
	int joinLevel = 0;
	bool together = false;
	std::string gameData;
	std::string gameHome;
	std::string lobbyMode;
	int chatPlayers = 0;
	int rounds = 1;
	int tickRate = 0;
	int runSeconds = 300;
	std::string password;
	std::string zeroTier;
	for (int i = 1; i + 1 < argc; i += 2) {
		const std::string_view name = argv[i];
		if (name == "--host")
			host = argv[i + 1];
		else if (name == "--join")
			join = argv[i + 1];
		else if (name == "--ticks")
			ticks = std::stoi(argv[i + 1]);
		else if (name == "--deltas")
			levels = std::stoi(argv[i + 1]);
		else if (name == "--world")
			worldSeed = std::stoi(argv[i + 1]);
		else if (name == "--world-levels")
			worldLevels = std::stoi(argv[i + 1]);
		else if (name == "--players")
			players = std::stoi(argv[i + 1]);
		else if (name == "--world-running")
			runningLevel = std::stoi(argv[i + 1]);
		else if (name == "--world-joiner")
			joinerLevel = std::stoi(argv[i + 1]);
		else if (name == "--world-join")
			joinLevel = std::stoi(argv[i + 1]);
		else if (name == "--world-together")
			together = std::stoi(argv[i + 1]) != 0;
		else if (name == "--game-data")
			gameData = argv[i + 1];
		else if (name == "--game-home")
			gameHome = argv[i + 1];
		else if (name == "--lobby")
			lobbyMode = argv[i + 1];
		else if (name == "--world-rounds")
			rounds = std::stoi(argv[i + 1]);
		else if (name == "--tick-rate")
			tickRate = std::stoi(argv[i + 1]);
		else if (name == "--details")
			DetailTicks = std::stoul(argv[i + 1]);
		else if (name == "--run-seconds")
			runSeconds = std::stoi(argv[i + 1]);
		else if (name == "--chat")
			chatPlayers = std::stoi(argv[i + 1]);
		else if (name == "--password")
			password = argv[i + 1];
		else if (name == "--zerotier")
			zeroTier = argv[i + 1];
		else if (name == "--config-dir")
			SetConfigPath(argv[i + 1]);
	}
	SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
	NetworkOptions &network = OptionsInstance().Network;
	std::strcpy(network.szBindAddress, "127.0.0.1");
	if (!host.empty())
		network.port.SetValue(static_cast<unsigned short>(std::stoul(host)));
	std::string error;
	ConnectionChoice choice { NetProvider::Tcp, host.empty() ? GameChoice::Join : GameChoice::Create, join, password, {} };
	// --lobby create|list|INVITE_LINK: a game of the lobby given by SKARVENDEL_LOBBY_ORIGIN instead.
	if (!lobbyMode.empty() && !test::ChooseLobbyGame(lobbyMode, choice, error)) {
		Say("join failed: " + error);
		return 1;
	}
	if (!zeroTier.empty()) {
		if (!test::InstallLoopbackZeroTierNode(zeroTier, error)) {
			Say("join failed: " + error);
			return 1;
		}
		choice.provider = NetProvider::ZeroTier;
		choice.game = join.empty() ? GameChoice::Create : GameChoice::Join;
	}
	if (!ChooseConnection(choice, error)) {
		Say("join failed: " + error);
		return 1;
	}
	MultiplayerServices &services = GetMultiplayerServices();
	if (!services.NetInit(false)) {
		Say("join failed: " + services.connectionError);
		return 1;
	}
	// The classic lockstep game: every tick waits for the turns of all players, and the host-authoritative
	// mode that a created multiplayer game starts in is off.
	net::SetAsyncModeQuery([] { return false; });
	AsyncMode.enabled = false;
	(void)SNetRegisterEventHandler(net::NetEventPlayerLeft, OnPlayerLeft);
	const int ownId = services.packetReceiver.ownSlot;
	const bool newcomer = NetSlots[ownId].joined;
	Say("joined " + std::to_string(ownId));
	if (!zeroTier.empty() && join.empty())
		Say("game " + NetworkGameName());
	if (!host.empty() && levels > 0)
		RecordScriptedDeltas(levels);
	DeltaPeerGame game;
	std::unique_ptr<test::PeerWorld> world;
	if (worldSeed >= 0 && !gameData.empty()) {
		world = std::make_unique<test::GameWorld>(static_cast<uint32_t>(worldSeed), players, ownId, gameData, gameHome + "/peer" + std::to_string(ownId), rounds);
		game.world = world.get();
		game.readyLevel.fill(world->Level());
	} else if (worldSeed >= 0) {
		world = std::make_unique<test::LockstepWorld>(static_cast<uint32_t>(worldSeed), players, ownId, worldLevels, together);
		game.world = world.get();
		if (joinerLevel > 0)
			world->TakeInJoinerOn(static_cast<uint8_t>(joinerLevel));
		game.readyLevel.fill(world->Level());
	}
	// Set once the world loaded its settings: a tick a millisecond lets the peers tick as fast as the turns
	// come.
	if (tickRate > 0)
		OptionsInstance().Gameplay.tickRate.SetValue(tickRate);
	// The game's own world installs the game's turn hooks; the end of the game is this peer's.
	NetTurnHooks hooks = GetNetTurnHooks();
	hooks.endGame = [] { GameEnded = true; };
	SetNetTurnHooks(hooks);
	(void)services.SetPlayerPacketGame(&game);
	// A joiner of the running scripted game sends its hero; every player answers with its own.
	if (world != nullptr && runningLevel > 0)
		SendLocalPlayerInfo(net::BroadcastPlayerId);
	FixedText text;
	bool talked = false;
	bool replied = false;
	std::size_t chatPrinted = 0;
	if (chatPlayers > 0) {
		game.chat = true;
		MultiplayerFlag = true;
		SetUpChatPlayers(ownId, chatPlayers);
		(void)SetMenuServices(&text);
		InstallSlashCommands();
		InstallAutomapNetworkGameInfo();
		for (const AutomapTextLine &line : AutomapTextLines()) {
			if (line.text.starts_with("Game: ") || line.text.starts_with("Password: ") || line.text.starts_with("Public Game"))
				Say("automap " + line.text);
		}
	}
	bool worldDone = false;
	bool joinInfoSent = false;
	bool joinEntered = false;
	bool deltasSeen = !newcomer;
	bool synced = !newcomer;

	int run = 0;
	CommandWait commandWait {};
	bool waiting = false;
	std::string waitingFor;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runSeconds);
	std::string input;
	while (!GameEnded && std::chrono::steady_clock::now() < deadline && (ticks == 0 || run < ticks)) {
		// The newcomers owed level data, as the turn step will send it.
		std::array<bool, 4> owed {};
		for (std::size_t slot = 0; slot < owed.size(); ++slot)
			owed[slot] = NetSlots[slot].sendLevelData || services.turns.slots.sendLevelDataTo[slot];
		bool drawFrame = false;
		if (services.IsGameTickDue(drawFrame)) {
			if (world != nullptr && !worldDone && HoldForCommands(*world, game, services, ownId, commandWait)) {
				// The commands travel in the players' packets: they are read (and this peer's sent) while it
				// holds.
				services.ProcessGameMessagePackets();
			} else if (services.ProcessNetworkTurn()) {
				waiting = false;
				waitingFor.clear();
				for (std::size_t slot = 0; slot < owed.size(); ++slot) {
					if (owed[slot] && !NetSlots[slot].sendLevelData) {
						Say("exported " + std::to_string(slot));
						SayDeltas("");
						if (world != nullptr)
							Say("live monsters " + std::to_string(world->Level()) + " " + std::to_string(world->LiveMonstersHash()));
					}
				}
				services.ProcessGameMessagePackets();
				if (!deltasSeen && NetLevelDataReceive().chunkCounter == LevelDataEndSeen) {
					deltasSeen = true;
					SayDeltas("");
					SayDeltaMonsters(NetLevelDeltas());
					synced = false;
				}
				// A joiner's counter is its own guess until the turns of all players came in once.
				if (deltasSeen && !synced && services.turns.syncCountdown == 4 && services.turns.packetCountdown == static_cast<int8_t>(services.turns.pacing.netUpdateRate))
					synced = true;
				if (deltasSeen && synced && world == nullptr) {
					Say("tick " + std::to_string(services.turns.gameLoopCounter));
					++run;
				}
				// A joiner of the running scripted game makes the level once the deltas and the script's
				// heroes are in.
				if (deltasSeen && synced && world != nullptr && runningLevel > 0 && !world->JoinedRunning() && world->HeroesArrived())
					world->EnterRunningLevel(static_cast<uint8_t>(runningLevel));
				// A player joining while the others play sends its hero once the host called it to the level
				// they entered, and makes that level once their heroes answered.
				if (deltasSeen && synced && world != nullptr && joinLevel > 0 && !joinEntered && game.joinLevel == joinLevel) {
					if (!joinInfoSent) {
						PlayerTable[static_cast<std::size_t>(ownId)].plrlevel = static_cast<uint8_t>(joinLevel);
						SendLocalPlayerInfo(net::BroadcastPlayerId);
						joinInfoSent = true;
					} else if (world->HeroesArrived()) {
						world->EnterJoinedLevel(static_cast<uint8_t>(joinLevel));
						joinEntered = true;
						// As the game does once a level is loaded: the others take its hero in where it stands.
						const Player &own = PlayerTable[static_cast<std::size_t>(ownId)];
						services.SendLocationParam2Command(true, CmdPlayerLocation, own.position.tile.x, own.position.tile.y, own.plrlevel, 0);
						game.readyLevel[static_cast<std::size_t>(ownId)] = world->Level();
						Say("entered level " + std::to_string(world->Level()));
						SendWorldLine(services, WorldReadyLine, std::to_string(world->Level()));
					}
				}
				if (deltasSeen && synced && world != nullptr && (runningLevel == 0 || world->JoinedRunning()) && (joinLevel == 0 || joinEntered))
					RunWorldTick(*world, game, services, ownId, players, joinerLevel, worldDone, run);
				if (chatPlayers > 0) {
					TalkOnce(services, ownId, chatPlayers, talked);
					SayChat(chatPrinted, replied);
				}
			} else {
				// As the game's wait display does: the wait starts with the first missing turn.
				if (!waiting)
					(void)services.turns.StartTurnWaitTimer();
				waiting = true;
				std::string missing;
				for (std::size_t slot = 0; slot < services.turns.slotTurns.size(); ++slot) {
					const uint32_t status = services.turns.slotTurns[slot].status;
					if ((status & net::TurnStatusConnected) != 0 && (status & net::TurnStatusActive) == 0)
						missing += " " + std::to_string(slot);
				}
				if (!missing.empty() && missing != waitingFor)
					Say("waiting for" + missing);
				waitingFor = missing;
				services.ProcessGameMessagePackets();
			}
		}
		pollfd in { STDIN_FILENO, POLLIN, 0 };
		if (poll(&in, 1, 1) <= 0)
			continue;
		char buffer[256];
		const ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
		if (got <= 0)
			continue;
		input.append(buffer, static_cast<std::size_t>(got));
		bool quit = false;
		for (std::size_t end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
			const std::string line = input.substr(0, end);
			input.erase(0, end + 1);
			quit = quit || line == "quit";
			if (line.starts_with("details "))
				SayDetails(static_cast<uint32_t>(std::stoul(line.substr(8))));
		}
		if (quit)
			break;
	}
	if (GameEnded)
		Say("game ended");
	services.NetClose();
	DestroyNetworkProvider();
	return 0;
}
