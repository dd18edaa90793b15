#include "core/mvlnet/lockstep_world.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <vector>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "game/level_delta_world.hpp"
#include "game/local_commands.hpp"
#include "game/remote_commands.hpp"
#include "item_generation/item_generation.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "player_actions/hero_creation.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "view/view_geometry.hpp"

namespace morvellian::test {

namespace {

/// Ticks between a command's sending and its tick: more than the turns a peer can run ahead.
constexpr uint32_t Lead = 30;
constexpr uint32_t CommandsPerPlayer = 16;
/// The swords on the floor of each level at its start: two rows, one on each side of the heroes' row.
constexpr int FloorSwords = 24;
/// The seed of a level's first sword; the others follow it.
constexpr uint32_t FirstSwordSeed = 100;
/// The first level of the game.
constexpr uint8_t FirstLevel = 5;

/// The script tick of a player's command k, counted from the world's start.
constexpr uint32_t ScriptTick(int player, uint32_t k)
{
	return Lead + 8 * k + 2 * static_cast<uint32_t>(player);
}

bool IsScripted(uint8_t id)
{
	return id == CmdWalk || id == CmdAttackMonster || id == CmdAttackTile || id == CmdPickUpToInventory;
}

std::deque<NetCommand> localCommands;

/// The local senders hand over the scripted commands and the game's own reports; only the scripted ones
/// wait for their tick.
void KeepLocalCommand(const NetCommand &command)
{
	if (IsScripted(command.id))
		localCommands.push_back(command);
}

/// The floor item nearest to the player's tile.
std::optional<int> NearestFloorItem(const Player &player)
{
	std::optional<int> nearest;
	int best = 0;
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const int slot = FloorItems.ActiveFloorItems[i];
		const Item *item = &FloorItems.FloorItemSlots[slot];
		const int distance = std::max(std::abs(item->position.x - player.position.tile.x), std::abs(item->position.y - player.position.tile.y));
		if (!nearest || distance < best) {
			nearest = slot;
			best = distance;
		}
	}
	return nearest;
}

uint64_t HashBytes(uint64_t hash, const void *data, std::size_t size)
{
	const auto *bytes = static_cast<const uint8_t *>(data);
	for (std::size_t i = 0; i < size; ++i)
		hash = (hash ^ bytes[i]) * 1099511628211ULL;
	return hash;
}

template <typename T>
uint64_t HashValue(uint64_t hash, const T &value)
{
	return HashBytes(hash, &value, sizeof(value));
}

/// What a hero carries: its gold and its inventory's items by kind and seed.
uint64_t HashCarried(uint64_t hash, const Player &player)
{
	hash = HashValue(hash, player._pGold);
	hash = HashValue(hash, player._pNumInv);
	for (int i = 0; i < player._pNumInv; ++i) {
		hash = HashValue(hash, player._pInventory[i].IDidx);
		hash = HashValue(hash, player._pInventory[i].seed);
	}
	return hash;
}

} // namespace

struct LockstepWorld::State {
	State(uint32_t seed, int players, int ownSlot, int levels)
	    : arena(0, FirstLevel, 4)
	    , players(players)
	    , ownSlot(ownSlot)
	    , levels(levels)
	    , seed(seed)
	    , random(seed * 131 + static_cast<uint32_t>(ownSlot))
	{
	}
	/// The seed of the first sword of the level the heroes are on.
	[[nodiscard]] uint32_t SwordSeedBase() const { return FirstSwordSeed + static_cast<uint32_t>(FloorSwords * level); }
	/// The level's monsters before the heroes and its swords in two rows beside the heroes' row.
	void FillLevel(Point first)
	{
		for (int i = 0; i < 6; ++i)
			(void)arena.AddMonster({ first.x + 3 + i, first.y + 4 }, 1 + i % 2);
		for (int i = 0; i < FloorSwords; ++i) {
			Item sword;
			SetItemBaseAttributes(sword, HeroItem::Sword);
			sword.statFlag = true;
			// Lying there as the level made them, as its delta takes them.
			sword.createInfo |= CreatePregenerated;
			sword.seed = SwordSeedBase() + static_cast<uint32_t>(i);
			(void)PlaceItemOnGround(sword, { first.x - 3 + i / 2, first.y + (i % 2 == 0 ? -1 : 1) });
		}
	}
	Arena arena;
	int players;
	int ownSlot;
	int levels;
	uint32_t seed;
	/// The levels the heroes left before the one they are on.
	int level = 0;
	/// Where the heroes of the level stand at its start: slot s two tiles east of the one before.
	Point entry;
	std::mt19937 random;
	std::array<std::deque<std::vector<uint8_t>>, 4> remote;
	LocalCommandHandler previousHandler = nullptr;
};

LockstepWorld::LockstepWorld(uint32_t seed, int players, int ownSlot, int levels)
    : state_(std::make_unique<State>(seed, players, ownSlot, levels))
{
	// The sample level is built as a solo game's; this one is the multiplayer game the peer joined.
	MultiplayerFlag = true;
	Arena &arena = state_->arena;
	const Player &first = arena.Hero();
	for (int slot = 1; slot < 4; ++slot) {
		Player &player = PlayerTable[slot];
		if (slot >= players) {
			player = Player {};
			continue;
		}
		CreatePlayer(player, static_cast<uint8_t>(slot % 3));
		std::snprintf(player._pName, sizeof(player._pName), "Peer %d", slot);
		player._pActive = true;
		player.plrlevel = first.plrlevel;
		player.position.tile = player.position.future = player.position.old
		    = { static_cast<uint8_t>(first.position.tile.x + 2 * slot), first.position.tile.y };
		SetPlayerMapCell(player, { player.position.tile.x, player.position.tile.y }, false);
	}
	// Hero creation seeds the game generator and the starting items from the clock, so each peer's heroes
	// would differ; the heroes and the draws after them are made the ones every peer agrees on, as the
	// heroes the players sent would be.
	for (int slot = 0; slot < players; ++slot) {
		Player &player = PlayerTable[slot];
		uint32_t next = static_cast<uint32_t>(slot) * 1000;
		for (Item &item : player._pEquipment)
			item.seed = ++next;
		for (Item &item : player._pInventory)
			item.seed = ++next;
		for (Item &item : player._pBelt)
			item.seed = ++next;
	}
	SetGameRandomSeed(seed);
	MyPlayerId = static_cast<uint8_t>(ownSlot);
	SetLocalPlayer(&PlayerTable[ownSlot]);
	state_->FillLevel({ first.position.tile.x, first.position.tile.y });
	if (ownSlot >= players) {
		// A player joining the running game: its own hero is new, and the script's heroes come from their
		// players.
		Player &own = PlayerTable[ownSlot];
		CreatePlayer(own, static_cast<uint8_t>(ownSlot % 3));
		std::snprintf(own._pName, sizeof(own._pName), "Peer %d", ownSlot);
		own.plrlevel = first.plrlevel;
		for (int slot = 0; slot < players; ++slot) {
			RemovePlayerFromMap(PlayerTable[slot]);
			PlayerTable[slot] = Player {};
		}
	}
	// Until the world starts, the local hero's packets carry no monster sync.
	PlayerTable[ownSlot]._pChangingLevel = true;
	// A level change records the level left in its delta and applies the delta of the one entered.
	InstallLevelDeltaWorld();
	localCommands.clear();
	state_->previousHandler = SetLocalCommandHandler(KeepLocalCommand);
}

LockstepWorld::~LockstepWorld()
{
	(void)SetLocalCommandHandler(state_->previousHandler);
}

void LockstepWorld::Receive(uint8_t sender, std::span<const uint8_t> record)
{
	if (sender >= state_->remote.size() || record.empty())
		return;
	if (IsScripted(record[0]))
		state_->remote[sender].emplace_back(record.begin(), record.end());
	else
		(void)ApplyRemoteCommand(sender, record);
}

int LockstepWorld::FloorItemCount() const
{
	return FloorItems.ActiveFloorItemCount;
}

int LockstepWorld::SwordsHeldOnce() const
{
	std::array<int, FloorSwords> copies {};
	const uint32_t base = state_->SwordSeedBase();
	const auto count = [&](const Item &item) {
		if (!item.isEmpty() && item.IDidx == HeroItem::Sword && item.seed >= base && item.seed < base + FloorSwords)
			++copies[item.seed - base];
	};
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i)
		count(FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[i]]);
	for (int slot = 0; slot < state_->players; ++slot) {
		const Player &player = PlayerTable[slot];
		for (int i = 0; i < player._pNumInv; ++i)
			count(player._pInventory[i]);
		for (const Item &item : player._pBelt)
			count(item);
		for (const Item &item : player._pEquipment)
			count(item);
		count(player._pHeldItem);
	}
	return static_cast<int>(std::count(copies.begin(), copies.end(), 1));
}

namespace {

/// The tick after the last command of a level's script, counted from its start.
constexpr uint32_t LevelScriptEnd = ScriptTick(3, CommandsPerPlayer) + Lead;

} // namespace

bool LockstepWorld::Done(uint32_t counter) const
{
	return state_->level == state_->levels - 1 && Started() && counter >= start_ + LevelScriptEnd;
}

bool LockstepWorld::LevelChangeDue(uint32_t counter) const
{
	return state_->level < state_->levels - 1 && Started() && counter >= start_ + LevelScriptEnd;
}

uint8_t LockstepWorld::Level() const
{
	return static_cast<uint8_t>(FirstLevel + state_->level);
}

void LockstepWorld::EnterNextLevel()
{
	GetMultiplayerServices().DeltaLeaveSync();
	EnterLevel(state_->level + 1);
}

void LockstepWorld::EnterRunningLevel(uint8_t level)
{
	EnterLevel(level - FirstLevel);
	joinedRunning_ = true;
}

void LockstepWorld::EnterLevel(int level)
{
	State &state = *state_;
	MultiplayerServices &services = GetMultiplayerServices();
	state.level = level;
	// The level a player joins on is made from draws every peer agrees on, whatever it drew before (a
	// joiner played no level), and its monsters and swords again after the heroes' entries (a joiner
	// places one more).
	const bool joinedHere = Level() == joinerLevel_;
	if (joinedHere)
		SetGameRandomSeed(state.seed * 37 + static_cast<uint32_t>(level));
	state.arena.EnterLevel(Level());
	// The heroes enter in a row from the level's start, in slot order on every peer; a player joining the
	// running game finds them where their heroes say they stand.
	const Point start = ViewPosition;
	for (int slot = 0; slot < state.players && state.ownSlot >= state.players; ++slot) {
		Player &player = PlayerTable[slot];
		if (player._pActive && player.plrlevel == Level())
			PlacePlayerOnLevelEntry(player);
	}
	for (int slot = 0; slot < state.players && state.ownSlot < state.players; ++slot) {
		Player &player = PlayerTable[slot];
		InitPlayerOnLevelEntry(player, false);
		player.position.tile = player.position.future = player.position.old
		    = { static_cast<uint8_t>(start.x + 2 * slot), static_cast<uint8_t>(start.y) };
		PlacePlayerOnLevelEntry(player);
	}
	if (joinedHere)
		SetGameRandomSeed(state.seed * 31 + static_cast<uint32_t>(level));
	state.FillLevel(start);
	state.entry = start;
	// The commands of the level left were all carried out; a joiner drops those it got for a level it never played.
	for (auto &queue : state.remote)
		queue.clear();
	services.DeltaLoadLevel();
	start_ = 0;
	PlayerTable[state.ownSlot]._pChangingLevel = true;
}

void LockstepWorld::EnterJoinedLevel(uint8_t level)
{
	TakeInJoinerOn(level);
	PlayerTable[state_->ownSlot]._pActive = true;
	state_->players = state_->ownSlot + 1;
	EnterLevel(level - FirstLevel);
}

void LockstepWorld::Start(uint32_t counter, int roster)
{
	State &state = *state_;
	for (int slot = state.players; slot < std::min(roster, 4); ++slot) {
		Player &player = PlayerTable[slot];
		if (!player._pActive)
			continue;
		RemovePlayerFromMap(player);
		player.plrlevel = Level();
		InitPlayerOnLevelEntry(player, false);
		player.position.tile = player.position.future = player.position.old
		    = { static_cast<uint8_t>(state.entry.x + 2 * slot), static_cast<uint8_t>(state.entry.y) };
		PlacePlayerOnLevelEntry(player);
	}
	state.players = std::max(state.players, std::min(roster, 4));
	// The heroes' level entries drew from the game generator, a joiner's in another order than the
	// others': every peer of a game that took one in goes on from the same draws.
	if (roster > 0)
		SetGameRandomSeed(state.seed * 31 + counter);
	start_ = counter;
	PlayerTable[state_->ownSlot]._pChangingLevel = false;
}

uint64_t LiveMonstersHash(std::span<const MonsterPlace> monsters)
{
	uint64_t hash = 14695981039346656037ULL;
	for (const MonsterPlace &place : monsters)
		hash = HashValue(hash, place);
	return hash;
}

namespace {

/// The level's live monsters in index order.
std::vector<MonsterPlace> LivePlaces()
{
	std::vector<MonsterPlace> places;
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.life > 0)
			places.push_back({ ActiveMonsters[i], monster.position.tile.x, monster.position.tile.y, monster.life });
	}
	std::sort(places.begin(), places.end(), [](const MonsterPlace &a, const MonsterPlace &b) { return a.index < b.index; });
	return places;
}

} // namespace

uint64_t LockstepWorld::LiveMonstersHash() const
{
	return test::LiveMonstersHash(LivePlaces());
}

uint64_t LockstepWorld::LevelHash() const
{
	uint64_t hash = HashValue(test::LiveMonstersHash(LivePlaces()), CurrentLevel);
	// The floor items by identity and tile: a joiner's floor slots are its own.
	std::vector<std::array<uint32_t, 4>> items;
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const Item &item = FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[i]];
		items.push_back({ item.seed, static_cast<uint32_t>(item.IDidx), static_cast<uint32_t>(item.position.x), static_cast<uint32_t>(item.position.y) });
	}
	std::sort(items.begin(), items.end());
	for (const auto &item : items)
		hash = HashValue(hash, item);
	// The script's heroes: where they stand and what they carry, as their packed heroes tell a joiner.
	for (int slot = 0; slot < state_->players; ++slot) {
		const Player &player = PlayerTable[slot];
		hash = HashValue(hash, player._pActive);
		hash = HashValue(hash, player.plrlevel);
		hash = HashValue(hash, player.position.tile);
		hash = HashCarried(hash, player);
	}
	return hash;
}

bool LockstepWorld::HeroesArrived() const
{
	for (int slot = 0; slot < state_->players; ++slot) {
		if (!PlayerTable[slot]._pActive)
			return false;
	}
	return true;
}

bool LockstepWorld::Tick(uint32_t counter)
{
	if (!Started() || counter < start_ || LevelChangeDue(counter))
		return true;
	State &state = *state_;
	const uint32_t now = counter - start_;
	MultiplayerServices &services = GetMultiplayerServices();
	const Player &own = PlayerTable[state.ownSlot];
	// The local command due a lead ahead, chosen from the world as it is now (the same on every peer).
	for (uint32_t k = 0; k < CommandsPerPlayer; ++k) {
		if (ScriptTick(state.ownSlot, k) != now + Lead)
			continue;
		services.ResetTurnFlags();
		const int x = own.position.tile.x + static_cast<int>(state.random() % 7) - 3;
		const int y = own.position.tile.y + static_cast<int>(state.random() % 7) - 3;
		switch (state.random() % 4) {
		case 3:
			// The floor item nearest to the hero now; it is taken if the hero reaches it before its next command.
			if (const std::optional<int> slot = NearestFloorItem(own); slot) {
				const Point tile = FloorItems.FloorItemSlots[*slot].position;
				services.SendLocationCommand(true, CmdPickUpToInventory, tile.x, tile.y, *slot);
				break;
			}
			[[fallthrough]];
		case 0: services.SendLocationCommand(true, CmdWalk, x, y); break;
		case 1:
			if (ActiveMonsterCount > 0) {
				services.SendParam1Command(true, CmdAttackMonster, static_cast<int32_t>(ActiveMonsters[state.random() % ActiveMonsterCount]));
				break;
			}
			[[fallthrough]];
		default: services.SendLocationCommand(true, CmdAttackTile, x, y); break;
		}
	}
	// Every player's command due now: the local one as the senders handed it over, the others' as
	// their records came.
	bool whole = true;
	for (int player = 0; player < state.players; ++player) {
		for (uint32_t k = 0; k < CommandsPerPlayer; ++k) {
			if (ScriptTick(player, k) != now)
				continue;
			if (player == state.ownSlot) {
				if (localCommands.empty()) {
					whole = false;
					continue;
				}
				ApplyPlayerCommand(PlayerTable[player], localCommands.front());
				localCommands.pop_front();
				continue;
			}
			std::deque<std::vector<uint8_t>> &queue = state.remote[player];
			if (queue.empty()) {
				whole = false;
				continue;
			}
			(void)ApplyRemoteCommand(static_cast<uint8_t>(player), queue.front());
			queue.pop_front();
		}
	}
	state.arena.Tick();
	return whole;
}

uint64_t LockstepWorld::Hash() const
{
	uint64_t hash = 14695981039346656037ULL;
	hash = HashValue(hash, CurrentLevel);
	hash = HashBytes(hash, CorpseMap, sizeof(CorpseMap));
	hash = HashBytes(hash, MonsterMap, sizeof(MonsterMap));
	hash = HashBytes(hash, PlayerMap, sizeof(PlayerMap));
	hash = HashValue(hash, ActiveMonsterCount);
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		hash = HashValue(hash, ActiveMonsters[i]);
		hash = HashValue(hash, monster.position.tile);
		hash = HashValue(hash, monster.position.future);
		hash = HashValue(hash, monster.mode);
		hash = HashValue(hash, monster.facing);
		hash = HashValue(hash, monster.enemy);
		hash = HashValue(hash, monster.life);
	}
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const int slot = FloorItems.ActiveFloorItems[i];
		const Item *item = &FloorItems.FloorItemSlots[slot];
		hash = HashValue(hash, slot);
		hash = HashValue(hash, item->IDidx);
		hash = HashValue(hash, item->seed);
		hash = HashValue(hash, item->position);
	}
	// A kill's experience goes to the killer on its own machine alone (the others' copy of that hero keeps
	// what it had), so experience is left out.
	for (int slot = 0; slot < state_->players; ++slot) {
		const Player &player = PlayerTable[slot];
		hash = HashValue(hash, player._pActive);
		hash = HashValue(hash, player.plrlevel);
		hash = HashValue(hash, player.position.tile);
		hash = HashValue(hash, player.position.future);
		hash = HashValue(hash, player._pMode);
		hash = HashValue(hash, player._pMana);
		hash = HashValue(hash, player._pHitPoints);
		hash = HashCarried(hash, player);
	}
	return hash;
}

} // namespace morvellian::test
