#include "core/mvlnet/game_world.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <utility>

#include "core/mvlnet/lockstep_script.hpp"
#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "engine/random.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "floor/floor_items.hpp"
#include "game/command_line.hpp"
#include "game/core_hooks.hpp"
#include "game/core_main.hpp"
#include "game/game_ticks.hpp"
#include "game/level_transition.hpp"
#include "game/remote_commands.hpp"
#include "game/world_bridges.hpp"
#include "inventory/inventory_grid.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster_tick.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/level_delta.hpp"
#include "multiplayer/net_events.hpp"
#include "objects/object.hpp"
#include "options/settings_file.hpp"
#include "player_actions/hero_creation.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/player_action_services.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player_map.hpp"
#include "startup_services/startup_services.hpp"
#include "stores/item_game_services.hpp"
#include "utils/paths.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"

namespace morvellian::test {

namespace {

/// Ticks between a command's sending and its tick: more than the turns a peer can run ahead.
constexpr uint32_t Lead = 30;
constexpr uint32_t CommandsPerPlayer = 16;
/// The levels the heroes enter, in order: the town, the first two dungeon levels, back to the first and
/// to the town.
constexpr std::array<uint8_t, 5> Route { 0, 1, 2, 1, 0 };
/// The visit of the route whose level gets the closing steps.
constexpr std::size_t ClosingVisit = 1;
/// Where a new game puts its hero in the town.
constexpr WorldTilePosition TownStart { 75, 68 };
/// The heroes' life, so that they live through the fights of every level (1/64 points).
constexpr int32_t HeroLife = 3000 << 6;

constexpr uint32_t ScriptTick(int player, uint32_t k)
{
	return Lead + 8 * k + 2 * static_cast<uint32_t>(player);
}
constexpr uint32_t LevelScriptEnd = ScriptTick(3, CommandsPerPlayer) + Lead;
/// The closing step, from the level's start: the door, with time for the hero to walk there.
constexpr uint32_t DoorTick = LevelScriptEnd + 10;
constexpr uint32_t ClosingEnd = DoorTick + 200;

/// The tick of a visit's end, from the level's start.
constexpr uint32_t LevelEnd(std::size_t visit)
{
	return visit == ClosingVisit ? ClosingEnd : LevelScriptEnd;
}

/// The engine's services without frames: no graphics are loaded.
struct HeadlessEngine final : EngineServices {
	bool IsHeadless() override { return true; }
};

/// The core's services as its start-up brings them up, without the display, sound, menus and scripts:
/// the archives of `gameFolder` and the core's own, the data tables, the world's, items' and players'
/// services and the game's hooks. Once per process.
void SetUpCore(const std::string &gameFolder, const std::string &home)
{
	static HeadlessEngine engine;
	SetEngineServices(&engine);
	SetAssetsPath(ShippedAssetsFolder().string());
	std::vector<std::string> args { "sk_lockstep_peer", "--data-dir", gameFolder, "--save-dir", home + "/save", "--config-dir", home + "/config" };
	std::vector<char *> argv;
	for (std::string &arg : args)
		argv.push_back(arg.data());
	InstallCoreHooks();
	InstallGameplayBridge();
	ParseCommandLine(static_cast<int>(argv.size()), argv.data());
	GetEngineServices().LoadCoreArchives();
	LoadOptions();
	InstallDataFileAssetReader();
	GetEngineServices().InitMainDataArchives();
	InstallDataFatalErrorHandler();
	InstallWorldBridges();
	InstallGameItemServices();
	LoadDataTables();
	InstallPlayerActionServices();
}

/// The local senders hand over the scripted commands, kept for their tick, and the game's own reports,
/// carried out now as the game's handler does (they go into the level's delta as the others' do).
void KeepScriptedCommand(const NetCommand &command)
{
	if (IsScripted(command.id))
		LocalScriptCommands.push_back(command);
	else
		ApplyLocalPlayerCommand(command);
}

/// Stops the peer when the game's own level load fails: the script cannot go on.
void Load(ProgressMode mode)
{
	if (const std::expected<void, std::string> loaded = PerformTransitionLoad(mode); !loaded) {
		std::fprintf(stderr, "level load failed: %s\n", loaded.error().c_str());
		std::_Exit(3);
	}
}

/// The floor item nearest to the hero's tile (the lowest slot among the nearest).
std::optional<int> NearestFloorItem(const Player &hero)
{
	std::optional<int> nearest;
	int best = 0;
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const int slot = FloorItems.ActiveFloorItems[i];
		const Item &item = FloorItems.FloorItemSlots[slot];
		const int distance = std::max(std::abs(item.position.x - hero.position.tile.x), std::abs(item.position.y - hero.position.tile.y));
		if (!nearest || distance < best || (distance == best && slot < *nearest)) {
			nearest = slot;
			best = distance;
		}
	}
	return nearest;
}

/// The closed door nearest to a living hero, and that hero (the lowest slot among the nearest).
std::optional<std::pair<Point, int>> NearestClosedDoor(int players)
{
	std::optional<std::pair<Point, int>> nearest;
	int best = 0;
	for (int i = 0; i < ActiveObjectCount; ++i) {
		const DungeonObject &object = Objects[ActiveObjects[i]];
		if (!object.isDoor || object.param4 != 0)
			continue;
		for (int slot = 0; slot < players; ++slot) {
			const Player &hero = PlayerTable[slot];
			if (hero._pHitPoints <= 0)
				continue;
			const int distance = std::max(std::abs(object.position.x - hero.position.tile.x), std::abs(object.position.y - hero.position.tile.y));
			if (!nearest || distance < best || (distance == best && slot < nearest->second)) {
				nearest = { object.position, slot };
				best = distance;
			}
		}
	}
	return nearest;
}

int OpenDoors()
{
	int open = 0;
	for (int i = 0; i < ActiveObjectCount; ++i) {
		const DungeonObject &object = Objects[ActiveObjects[i]];
		open += object.isDoor && object.param4 != 0 ? 1 : 0;
	}
	return open;
}

int LiveMonsters()
{
	int live = 0;
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		live += monster.life > 0 && monster.mode != MonsterMode::Death && !IsPlayerGolem(monster) ? 1 : 0;
	}
	return live;
}

} // namespace

struct GameWorld::State {
	int players = 0;
	int ownSlot = 0;
	std::size_t visit = 0;
	std::mt19937 random;
	std::array<std::deque<std::vector<uint8_t>>, 4> remote;
	/// The closing steps' commands each peer expects, by tick (from the level's start) and player, in order.
	std::deque<std::pair<uint32_t, int>> planned;
	/// The monsters alive when each visit started, and those that died on it.
	int liveAtStart = 0;
	std::vector<int> killed;
	int doorsOpened = 0;
	LocalCommandHandler previousHandler = nullptr;
	/// The game's monster syncs while they are held back before a level change.
	std::vector<MonsterSyncEntry> (*monsterSync)() = nullptr;
};

GameWorld::GameWorld(uint32_t seed, int players, int ownSlot, const std::string &gameFolder, const std::string &home)
    : state_(std::make_unique<State>())
{
	State &state = *state_;
	state.players = players;
	state.ownSlot = ownSlot;
	state.random.seed(seed * 131 + static_cast<uint32_t>(ownSlot));
	SetUpCore(gameFolder, home);
	if (PlayerTable.size() < 4)
		ResetPlayerTable(4);
	for (int slot = 0; slot < 4; ++slot) {
		Player &player = PlayerTable[slot];
		player = Player {};
		if (slot >= players)
			continue;
		CreatePlayer(player, static_cast<uint8_t>(slot % 3));
		std::snprintf(player._pName, sizeof(player._pName), "Peer %d", slot);
		player._pActive = true;
		player.plrlevel = 0;
		player.position.tile = player.position.future = player.position.old = TownStart;
		// Hero creation seeds the starting items from the clock; the heroes are made the ones every peer
		// agrees on, as the heroes the players sent would be.
		uint32_t next = static_cast<uint32_t>(slot) * 1000;
		for (Item &item : player._pEquipment)
			item.seed = ++next;
		for (Item &item : player._pInventory)
			item.seed = ++next;
		for (Item &item : player._pBelt)
			item.seed = ++next;
		player._pMaxHPBase = player._pHPBase = player._pMaxHP = player._pHitPoints = HeroLife;
	}
	MyPlayerId = static_cast<uint8_t>(ownSlot);
	SetLocalPlayer(&PlayerTable[ownSlot]);
	// Every player makes the same levels from the game's seed; the town is each one's own, as the game's
	// start of a multiplayer game gives them.
	std::array<uint32_t, 25> seeds = LevelSeedsFromGameSeed(CurrentGameData.gameSeed);
	seeds[0] = NextLocalRandom();
	for (std::size_t level = 0; level < seeds.size(); ++level) {
		LevelSeeds.seeds[level] = seeds[level];
		LevelSeeds.generated[level] = false;
	}
	MultiplayerFlag = true;
	Load(WM_NEW_GAME);
	SeatHeroes();
	LocalScriptCommands.clear();
	state.previousHandler = SetLocalCommandHandler(KeepScriptedCommand);
	PlayerTable[ownSlot]._pChangingLevel = true;
}

GameWorld::~GameWorld()
{
	(void)SetLocalCommandHandler(state_->previousHandler);
}

void GameWorld::SeatHeroes()
{
	State &state = *state_;
	// The level's start as its building left it (the view follows the local hero).
	const Point start = LevelViewStart;
	// The load placed the local hero at the start and the others beside their old tiles: all leave the
	// map before any takes its seat, so that none finds another's seat taken.
	for (int slot = 0; slot < state.players; ++slot)
		RemovePlayerFromMap(PlayerTable[slot]);
	for (int slot = 0; slot < state.players; ++slot) {
		Player &player = PlayerTable[slot];
		player.plrlevel = CurrentLevel;
		InitPlayerOnLevelEntry(player, false);
		player.position.tile = player.position.future = player.position.old
		    = { static_cast<uint8_t>(start.x + 2 * slot), static_cast<uint8_t>(start.y) };
		PlacePlayerOnLevelEntry(player);
		const Point tile { player.position.tile.x, player.position.tile.y };
		ChangeVisionPosition(slot, tile);
		if (player._pLightId != NoLight)
			ChangeLightPosition(player._pLightId, tile);
	}
	// The monsters the load placed chose their enemies among the heroes where it placed them: they choose
	// again among the seated ones.
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i)
		FindMonsterEnemy(Monsters[ActiveMonsters[i]]);
	// The load cast the heroes' visions where it placed them (the local one at the start, the others
	// beside their tiles of the level left): they are cast again from the seats, as the load's last step
	// casts them, before any monster looks.
	if (CurrentLevelType != DTYPE_TOWN) {
		GetEngineServices().ProcessLightList();
		GetEngineServices().ProcessVisionList();
	}
	state.liveAtStart = LiveMonsters();
}

void GameWorld::Receive(uint8_t sender, std::span<const uint8_t> record)
{
	ReceivePeerRecord(state_->remote, sender, record);
}

void GameWorld::Start(uint32_t counter, int)
{
	start_ = counter;
	PlayerTable[state_->ownSlot]._pChangingLevel = false;
}

uint8_t GameWorld::Level() const
{
	return Route[state_->visit];
}

bool GameWorld::LevelChangeDue(uint32_t counter) const
{
	return state_->visit + 1 < Route.size() && Started() && counter >= start_ + LevelEnd(state_->visit);
}

bool GameWorld::Done(uint32_t counter) const
{
	return state_->visit + 1 == Route.size() && Started() && counter >= start_ + LevelScriptEnd;
}

void GameWorld::EnterNextLevel()
{
	State &state = *state_;
	state.killed.push_back(state.liveAtStart - LiveMonsters());
	if (state.visit == ClosingVisit)
		state.doorsOpened = OpenDoors();
	++state.visit;
	const uint8_t level = Route[state.visit];
	const ProgressMode mode = level > CurrentLevel ? WM_NEXT_LEVEL : WM_PREV_LEVEL;
	// Every hero goes with the local one, as each of their peers sends them.
	for (int slot = 0; slot < state.players; ++slot)
		PlayerTable[slot].plrlevel = level;
	Load(mode);
	if (state.monsterSync != nullptr) {
		LevelDeltaWorld world = GetLevelDeltaWorld();
		world.monsterSync = std::exchange(state.monsterSync, nullptr);
		SetLevelDeltaWorld(world);
	}
	SeatHeroes();
	for (auto &queue : state.remote)
		queue.clear();
	state.planned.clear();
	start_ = 0;
	PlayerTable[state.ownSlot]._pChangingLevel = true;
}

bool GameWorld::ApplyDueCommand(int player)
{
	return ApplyNextScriptedCommand(state_->remote, state_->ownSlot, player);
}

void GameWorld::PlanClosingStep(uint32_t due)
{
	State &state = *state_;
	MultiplayerServices &services = GetMultiplayerServices();
	const auto plan = [&](int player, const auto &send) { PlanScriptedStep(state.planned, state.ownSlot, due, player, send); };
	// The hero nearest to a closed door opens it.
	if (due == DoorTick) {
		if (const std::optional<std::pair<Point, int>> door = NearestClosedDoor(state.players); door)
			plan(door->second, [&] { services.SendLocationCommand(true, CmdOperateObjectAt, door->first.x, door->first.y); });
	}
}

bool GameWorld::Tick(uint32_t counter)
{
	if (!Started() || counter < start_ || LevelChangeDue(counter))
		return true;
	State &state = *state_;
	const uint32_t now = counter - start_;
	MultiplayerServices &services = GetMultiplayerServices();
	const Player &own = PlayerTable[state.ownSlot];
	const bool town = CurrentLevelType == DTYPE_TOWN;
	// The local command due a lead ahead, chosen from the world as it is now (the same on every peer).
	for (uint32_t k = 0; k < CommandsPerPlayer; ++k) {
		if (ScriptTick(state.ownSlot, k) != now + Lead)
			continue;
		services.ResetLastSentCommand();
		const int x = own.position.tile.x + static_cast<int>(state.random() % 7) - 3;
		const int y = own.position.tile.y + static_cast<int>(state.random() % 7) - 3;
		const uint32_t kind = town ? 0 : state.random() % 5;
		const std::optional<uint32_t> monster = NearestLiveMonster(own);
		if ((kind == 1 || kind == 4) && monster)
			services.SendParam1Command(true, CmdAttackMonster, static_cast<int32_t>(*monster));
		else if (kind == 2)
			services.SendLocationCommand(true, CmdAttackTile, x, y);
		else if (const std::optional<int> slot = kind == 3 ? NearestFloorItem(own) : std::nullopt; slot) {
			const Point tile = FloorItems.FloorItemSlots[*slot].position;
			services.SendLocationCommand(true, CmdPickUpToInventory, tile.x, tile.y, *slot);
		} else
			services.SendLocationCommand(true, CmdWalk, x, y);
	}
	if (state.visit == ClosingVisit)
		PlanClosingStep(now + Lead);
	// A lead before the heroes leave the level no peer's packets carry syncs of its monsters any more, so
	// that every sync has come in before any peer records the level it leaves (a sync that came after
	// would mark its monsters alert on that peer alone).
	if (state.visit + 1 < Route.size() && now + Lead == LevelEnd(state.visit)) {
		LevelDeltaWorld world = GetLevelDeltaWorld();
		state.monsterSync = std::exchange(world.monsterSync, nullptr);
		SetLevelDeltaWorld(world);
	}
	bool whole = true;
	for (int player = 0; player < state.players; ++player) {
		for (uint32_t k = 0; k < CommandsPerPlayer; ++k) {
			if (ScriptTick(player, k) == now && !ApplyDueCommand(player))
				whole = false;
		}
	}
	while (!state.planned.empty() && state.planned.front().first <= now) {
		const int player = state.planned.front().second;
		state.planned.pop_front();
		if (!ApplyDueCommand(player))
			whole = false;
	}
	UpdateWorld();
	return whole;
}

uint64_t GameWorld::Hash() const
{
	uint64_t hash = 14695981039346656037ULL;
	hash = HashValue(hash, CurrentLevel);
	// The town is built from each player's own town seed (the rubble of its closed entrances differs).
	if (CurrentLevelType != DTYPE_TOWN)
		hash = HashBytes(hash, PieceMap, sizeof(PieceMap));
	hash = HashBytes(hash, ObjectMap, sizeof(ObjectMap));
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
		hash = HashValue(hash, monster.enemy);
		hash = HashValue(hash, monster.life);
	}
	hash = HashValue(hash, ActiveObjectCount);
	for (int i = 0; i < ActiveObjectCount; ++i) {
		const DungeonObject &object = Objects[ActiveObjects[i]];
		hash = HashValue(hash, ActiveObjects[i]);
		hash = HashValue(hash, object.type);
		hash = HashValue(hash, object.position);
		hash = HashValue(hash, object.param4);
		hash = HashValue(hash, object.selectionRegion);
		hash = HashValue(hash, object.solid);
		hash = HashValue(hash, object.frame);
	}
	hash = HashValue(hash, FloorItems.ActiveFloorItemCount);
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const int slot = FloorItems.ActiveFloorItems[i];
		const Item &item = FloorItems.FloorItemSlots[slot];
		hash = HashValue(hash, slot);
		hash = HashValue(hash, item.IDidx);
		hash = HashValue(hash, item.seed);
		hash = HashValue(hash, item.position);
	}
	for (int slot = 0; slot < state_->players; ++slot) {
		const Player &player = PlayerTable[slot];
		hash = HashValue(hash, player._pActive);
		hash = HashValue(hash, player.plrlevel);
		if (player.plrlevel != CurrentLevel)
			continue;
		hash = HashValue(hash, player.position.tile);
		hash = HashValue(hash, player.position.future);
		hash = HashValue(hash, player._pMode);
		hash = HashValue(hash, player._pHitPoints);
		hash = HashValue(hash, player._pMana);
		hash = HashCarried(hash, player);
		hash = HashValue(hash, player._pHeldItem.isEmpty() ? 0U : player._pHeldItem.seed);
	}
	hash = HashValue(hash, Missiles.size());
	for (const Missile &missile : Missiles) {
		hash = HashValue(hash, missile.missileId);
		hash = HashValue(hash, missile.position.tile);
		hash = HashValue(hash, missile.source);
	}
	return hash;
}

std::vector<std::string> GameWorld::Report() const
{
	const State &state = *state_;
	std::string route;
	for (std::size_t i = 0; i <= state.visit; ++i)
		route += (i == 0 ? "" : ",") + std::to_string(Route[i]);
	std::string killed;
	for (std::size_t i = 0; i < state.killed.size(); ++i)
		killed += (i == 0 ? "" : ",") + std::to_string(state.killed[i]);
	return { "route " + route, "killed " + killed, "doors opened " + std::to_string(state.doorsOpened), "floor items " + std::to_string(FloorItems.ActiveFloorItemCount),
		"level type " + std::to_string(CurrentLevelType) };
}

} // namespace morvellian::test
