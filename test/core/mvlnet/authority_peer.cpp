// A headless peer of a host-authoritative TCP game for the end-to-end tests. It starts the game through
// the multiplayer start (`NetInit`): hosting (--host PORT) makes it the authority, joining (--join
// ADDRESS) a client. Every peer holds the sample monster level with --players heroes; the authority runs
// the level's players and monsters every tick and broadcasts its world, a client only mirrors the worlds
// it receives. Every line it prints is one event:
//   joined ID | join failed: TEXT | world TICK HASH | applied TICK HASH | sent pickup SEED | held SEED |
//   left SLOT | lost TEXT | log TEXT | hirelings TEXT | done
// where HASH is a hash of the serialised world (level maps, players, monsters, items): the authority prints
// it for every world it encodes, a client for its own world right after applying one. The authority puts a
// copy of hero 1's weapon on the floor next to that hero; "pickup" on a client's standard input sends the
// authority its pickup of the first floor item it sees, and "held SEED" says when the authority's world
// puts that item into the client's hand. The authority exits
// after --ticks ticks; a client when its authority is lost (exit status 0) or after 90 s.
// With --town the heroes stand in the town, by the tavern keeper next to hero 1, in a player table of four
// records: "hire CLASS", "order X Y" (a move order to the own hireling) and "dismiss" on standard input send
// the hireling requests, and "hirelings TEXT" gives the hireling table (each record's id, owner, seat,
// class, order and tile, or "none") whenever it changes on the peer.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <SDL.h>

#include "companions/hireling_requests.hpp"
#include "companions/hireling_upkeep.hpp"
#include "engine/lifecycle.hpp"
#include "floor/floor_items.hpp"
#include "levels/level_grids.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "game/authority_commands.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/connection_choice.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "mvlnet/network.hpp"
#include "options/options.hpp"
#include "player_actions/hero_creation.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/hireling_table.hpp"
#include "players/player.hpp"
#include "towners/towners.hpp"
#include "utils/fnv1a.hpp"
#include "world_snapshot/world_apply.hpp"
#include "world_snapshot/world_capture.hpp"

namespace {

using namespace morvellian;

void Say(const std::string &line)
{
	std::fputs((line + "\n").c_str(), stdout);
	std::fflush(stdout);
}

constexpr uint32_t FloorItemSeed = 0xC0FFEE;

int players = 3;
bool heldSaid = false;
uint8_t ownSlot = 0;
std::array<bool, 4> connected {};
bool lost = false;
std::string lastTable = "-";

/// The hireling table as one line; said when it changed.
void SayHirelings()
{
	std::string text;
	for (const HirelingSlot &record : GetHirelingSlots()) {
		text += (text.empty() ? "" : "; ") + std::to_string(record.id) + " owner " + std::to_string(record.owner) + " seat "
		    + std::to_string(record.playerIndex) + " class " + std::to_string(record.hirelingClass) + " order " + std::to_string(record.order)
		    + " at " + std::to_string(record.orderX) + "," + std::to_string(record.orderY);
	}
	if (text.empty())
		text = "none";
	if (text != lastTable) {
		lastTable = text;
		Say("hirelings " + text);
	}
}

uint32_t WorldHash(const std::vector<uint8_t> &envelope)
{
	const std::optional<std::vector<uint8_t>> serialised = DecompressWorldSnapshot(envelope);
	return serialised ? Fnv1a32(*serialised) : 0;
}

void OnPlayerLeft(net::NetEvent *event)
{
	if (event->playerId < connected.size())
		connected[event->playerId] = false;
	Say("left " + std::to_string(event->playerId));
}

void InstallWorld()
{
	AsyncNetWorld world;
	world.playerActive = [](int slot) { return slot == ownSlot || connected[static_cast<std::size_t>(slot)]; };
	world.playerTile = [](int slot) { return AsyncTile { PlayerTable[slot].position.tile.x, PlayerTable[slot].position.tile.y }; };
	world.playerLife = [](int slot) { return PlayerTable[slot]._pHitPoints; };
	world.encodeWorld = [] {
		std::vector<uint8_t> envelope = EncodeWorldSnapshot();
		Say("world " + std::to_string(AsyncEngine().Tick()) + " " + std::to_string(WorldHash(envelope)));
		return envelope;
	};
	world.applyWorld = [](const async::State &state, std::span<const async::Command> pending) {
		if (!ApplyAuthoritativeWorld(state, pending))
			return false;
		SayHirelings();
		Say("applied " + std::to_string(state.sequence) + " " + std::to_string(WorldHash(EncodeWorldSnapshot())));
		if (!heldSaid && PlayerTable[ownSlot]._pHeldItem.seed == FloorItemSeed) {
			heldSaid = true;
			Say("held " + std::to_string(FloorItemSeed));
		}
		return true;
	};
	world.applyCommand = AuthorityApplyPlayerCommand;
	world.hirelingHeld = IsHirelingSlot;
	world.authorityLost = [](std::string_view text) {
		Say("lost " + std::string(text));
		lost = true;
	};
	SetAsyncNetWorld(world);
}

/// The authority's floor item: a copy of hero 1's weapon with its own seed, on the tile south of hero 1.
void PlaceFloorItem()
{
	const Player &hero = PlayerTable[1];
	Item item = hero._pEquipment[4];
	for (const Item &equipped : hero._pEquipment) {
		if (!equipped.isEmpty())
			item = equipped;
	}
	item.seed = FloorItemSeed;
	item.position = { hero.position.tile.x, hero.position.tile.y + 1 };
	FloorItems.FloorItemSlots[0] = item;
	FloorItems.ActiveFloorItems[0] = 0;
	FloorItems.ActiveFloorItemCount = 1;
	FloorItems.FloorItemMap[item.position.x][item.position.y] = 1;
}

/// A client's pickup of the first floor item of its mirrored world into the hand, sent to the authority.
void SendPickup()
{
	if (FloorItems.ActiveFloorItemCount == 0) {
		Say("no floor item");
		return;
	}
	const uint8_t slot = FloorItems.ActiveFloorItems[0];
	const Item &item = FloorItems.FloorItemSlots[slot];
	std::vector<uint8_t> record(37, 0);
	record[0] = CmdRequestGetItem;
	record[1] = static_cast<uint8_t>(item.position.x);
	record[2] = static_cast<uint8_t>(item.position.y);
	record[3] = static_cast<uint8_t>(item.IDidx);
	record[4] = static_cast<uint8_t>(static_cast<uint16_t>(item.IDidx) >> 8);
	record[5] = static_cast<uint8_t>(item.createInfo);
	record[6] = static_cast<uint8_t>(item.createInfo >> 8);
	for (int i = 0; i < 4; ++i)
		record[7 + i] = static_cast<uint8_t>(item.seed >> (8 * i));
	record[29] = ownSlot;
	record[30] = ownSlot;
	record[31] = slot;
	(void)RouteCommandToAuthority(record);
	Say("sent pickup " + std::to_string(item.seed));
}

/// The seat of the peer's own first hireling, 255 none.
uint8_t OwnHirelingSeat()
{
	for (const HirelingSlot &record : GetHirelingSlots()) {
		if (record.owner == ownSlot)
			return record.playerIndex;
	}
	return HirelingBenched;
}

void HandleLine(std::string_view line)
{
	if (line.starts_with("pickup")) {
		SendPickup();
	} else if (line.starts_with("hire ")) {
		Say("sent hire " + std::to_string(RequestHireling(static_cast<uint8_t>(std::atoi(line.data() + 5)))));
	} else if (line.starts_with("order ")) {
		int x = 0;
		int y = 0;
		(void)std::sscanf(line.data() + 6, "%d %d", &x, &y);
		Say("sent order " + std::to_string(RequestHirelingOrder(OwnHirelingSeat(), 5, -1, { x, y })));
	} else if (line.starts_with("dismiss")) {
		Say("sent dismiss " + std::to_string(RequestHirelingDismiss(OwnHirelingSeat())));
	}
}

} // namespace

int main(int argc, char **argv)
{
	std::string host;
	std::string join;
	int ticks = 0;
	bool town = false;
	for (int i = 1; i + 1 < argc; i += 2) {
		const std::string_view name = argv[i];
		if (name == "--host")
			host = argv[i + 1];
		else if (name == "--join")
			join = argv[i + 1];
		else if (name == "--ticks")
			ticks = std::stoi(argv[i + 1]);
		else if (name == "--players")
			players = std::stoi(argv[i + 1]);
		else if (name == "--town")
			town = argv[i + 1] == std::string_view("1");
	}
	// The log lines of the game are events too.
	SDL_LogSetAllPriority(SDL_LOG_PRIORITY_INFO);
	SDL_LogSetOutputFunction([](void *, int, SDL_LogPriority, const char *message) { Say(std::string("log ") + message); }, nullptr);
	test::Arena arena(0, 5, static_cast<std::size_t>(town ? 4 : players));
	for (int slot = 1; slot < players; ++slot) {
		Player &hero = PlayerTable[static_cast<std::size_t>(slot)];
		CreatePlayer(hero, 0);
		std::snprintf(hero._pName, sizeof(hero._pName), "Hero%d", slot);
		hero._pActive = true;
		hero.plrlevel = arena.Hero().plrlevel;
		hero.position.tile = hero.position.future = hero.position.old
		    = { static_cast<uint8_t>(arena.Hero().position.tile.x + slot), arena.Hero().position.tile.y };
		InitPlayerOnLevelEntry(hero, true);
		PlacePlayerOnLevelEntry(hero);
	}
	if (town) {
		CurrentLevel = 0;
		CurrentLevelType = DTYPE_TOWN;
		for (Player &hero : PlayerTable)
			hero.plrlevel = 0;
		Towner keeper;
		keeper.type = TownerType::Tavern;
		keeper.position = { PlayerTable[1].position.tile.x + 1, PlayerTable[1].position.tile.y + 1 };
		Towners.push_back(std::move(keeper));
		RegisterHirelingHooks();
		ResetHirelings();
	}
	NetworkOptions &network = OptionsInstance().Network;
	std::strcpy(network.szBindAddress, "127.0.0.1");
	if (!host.empty())
		network.port.SetValue(static_cast<unsigned short>(std::stoul(host)));
	std::string error;
	if (!ChooseConnection({ NetProvider::Tcp, host.empty() ? GameChoice::Join : GameChoice::Create, join, "" }, error)) {
		Say("join failed: " + error);
		return 1;
	}
	MultiplayerServices &services = GetMultiplayerServices();
	InstallWorld();
	(void)SetLocalSlotQuery([] { return ownSlot; });
	if (!services.NetInit(false)) {
		Say("join failed: " + services.connectionError);
		return 1;
	}
	ownSlot = services.packetReceiver.ownSlot;
	// A client joined the authority's game: the authority is there from the start.
	connected[0] = ownSlot != 0;
	MyPlayerId = ownSlot;
	SetLocalPlayer(&PlayerTable[ownSlot]);
	// The mode started while the slot read 0: start it again as the player the game gave this peer.
	AsyncNetStart();
	(void)SNetRegisterEventHandler(net::NetEventPlayerLeft, OnPlayerLeft);
	if (ownSlot == 0)
		PlaceFloorItem();
	Say("joined " + std::to_string(ownSlot));

	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
	auto next = std::chrono::steady_clock::now();
	int run = 0;
	while (std::chrono::steady_clock::now() < deadline && !lost && (ownSlot != 0 || run < ticks)) {
		uint8_t sender = 0;
		void *data = nullptr;
		std::size_t size = 0;
		while (ReceiveNetworkMessage(&sender, &data, &size)) {
			if (sender < connected.size() && sender != ownSlot)
				connected[sender] = true;
			(void)AsyncNetHandlePacket(sender, { static_cast<const uint8_t *>(data), size });
		}
		AsyncNetBeforeTick();
		if (ownSlot == 0) {
			UpdateHirelings();
			arena.Tick();
			AuthorityWorldStep();
			if (town)
				SayHirelings();
			++run;
		}
		pollfd in { STDIN_FILENO, POLLIN, 0 };
		if (poll(&in, 1, 0) > 0) {
			char line[64] = {};
			if (read(STDIN_FILENO, line, sizeof(line) - 1) > 0)
				HandleLine(line);
		}
		next += std::chrono::milliseconds(50);
		std::this_thread::sleep_until(next);
	}
	if (ownSlot == 0)
		Say("done");
	services.NetClose();
	return 0;
}
