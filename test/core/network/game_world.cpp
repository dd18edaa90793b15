#include "core/network/game_world.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <utility>

#include "core/network/lockstep_script.hpp"
#include "core/network/lockstep_world.hpp"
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
#include "game/local_commands.hpp"
#include "game/remote_commands.hpp"
#include "game/world_bridges.hpp"
#include "inventory/inventory_grid.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster_movement.hpp"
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
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "menus/engine_services.hpp"
#include "stores/item_game_services.hpp"
#include "utils/paths.hpp"
#include "view/animation.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"
#include "world/spell_data.hpp"

namespace morvellian::test {

namespace {

/// Ticks between a command's sending and its tick: more than the turns a peer can run ahead.
constexpr uint32_t Lead = 30;
constexpr uint32_t CommandsPerPlayer = 16;
/// The levels the heroes enter, in order: the town, the first two dungeon levels, back to the first and
/// to the town. A game of more rounds goes the route's dungeon part again from the town each round.
constexpr std::array<uint8_t, 5> Route { 0, 1, 2, 1, 0 };
/// The route's stop of a visit of the game.
constexpr std::size_t RouteStop(std::size_t visit)
{
	return visit == 0 ? 0 : (visit - 1) % (Route.size() - 1) + 1;
}
/// The visits of the route with closing steps: on the first level a door is opened and an item put down by
/// one hero is taken by another, on the second a golem is summoned, and on the first level again a town
/// portal is opened that every hero takes to the town.
constexpr std::size_t DoorVisit = 1;
constexpr std::size_t GolemVisit = 2;
constexpr std::size_t PortalVisit = 3;
/// Where a new game puts its hero in the town.
constexpr WorldTilePosition TownStart { 75, 68 };
/// The heroes' base life, so that they live through the fights of every level (1/64 points): below the most
/// a hero may have (2,000 points) by more than the item bonuses and level-ups add, so that life and its base
/// stay apart by the item bonuses alone (at that bound a heal stops life and not its base, and a recount of
/// the bonuses on one peer would then set life anew there alone).
constexpr int32_t HeroLife = 1500 << 6;

constexpr uint32_t ScriptTick(int player, uint32_t k)
{
	return Lead + 8 * k + 2 * static_cast<uint32_t>(player);
}
constexpr uint32_t LevelScriptEnd = ScriptTick(3, CommandsPerPlayer) + Lead;
/// The closing steps, from the level's start, each with time for the heroes to walk there: the door; the
/// item a hero picks into its hand, puts down and another takes (the put lies on every floor when the
/// take is sent). Every tick seeds the monsters from the game loop counter, and the counter a level starts
/// on differs from run to run, so the fights do too: a hero a monster hits walks late, and the put is
/// tried again while the hand is still empty.
constexpr uint32_t DoorTick = LevelScriptEnd + 10;
constexpr uint32_t HandTick = DoorTick + 100;
constexpr uint32_t HandTries = 3;
constexpr uint32_t TicksBetweenHandTries = 40;
constexpr uint32_t PutTick = HandTick + HandTries * TicksBetweenHandTries + 20;
constexpr uint32_t PutTries = 3;
/// Ticks before the put's tick at which every peer lays a pile of gold onto the tile the put names, as a
/// hero's drop or a monster's loot can fill it after the put was sent.
constexpr uint32_t PutTileFilledBefore = 5;
/// The take's first try, from the put's tick (the put can come on a later try than the first).
constexpr uint32_t TakeAfterPut = Lead + 5;
constexpr uint32_t DoorVisitEnd = PutTick + (PutTries - 1) * TicksBetweenHandTries + TakeAfterPut + HandTries * TicksBetweenHandTries + 40;
/// The last hero summons its golem beside it, which then fights with the heroes.
constexpr uint32_t GolemTick = LevelScriptEnd + 10;
constexpr uint32_t GolemVisitEnd = GolemTick + 120;
/// On the first level again a shrine comes up beside each hero, every peer making it on the same tick, and
/// each hero uses its own: the first gains vitality, the second experience (and its level-ups), the third
/// gold in every empty cell, and the last gives every other hero its life and mana back. A monster's blow
/// can keep a hero from it: while its shrine stands unused it tries again, at most three times.
constexpr uint32_t ShrineTick = LevelScriptEnd + 10;
constexpr uint32_t ShrineTries = 3;
constexpr uint32_t TicksBetweenShrineTries = 12;
constexpr std::array<int, 4> ShrineKinds { 21, 29, 17, 18 };
/// The first hero opens its town portal beside it; a monster's blow can break the cast off, so while no
/// portal stands it casts again, at most three times. Once it stands every hero steps into it.
constexpr int PortalOpener = 0;
constexpr uint32_t PortalTick = ShrineTick + ShrineTries * TicksBetweenShrineTries + 10;
constexpr uint32_t PortalTries = 3;
constexpr uint32_t TicksBetweenPortalTries = 50;
constexpr uint32_t WarpTick = PortalTick + PortalTries * TicksBetweenPortalTries + Lead;
constexpr uint32_t PortalVisitEnd = WarpTick + 20;

/// The tick of a visit's end, from the level's start.
constexpr uint32_t LevelEnd(std::size_t visit)
{
	switch (visit) {
	case DoorVisit: return DoorVisitEnd;
	case GolemVisit: return GolemVisitEnd;
	case PortalVisit: return PortalVisitEnd;
	default: return LevelScriptEnd;
	}
}

/// The heroes of the closing steps: the last one summons the golem, the second picks the item up and puts
/// it down, the third takes it.
constexpr int GolemCaster = 3;
constexpr int Putter = 1;
constexpr int Taker = 2;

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

/// The floor slot of the item of this seed.
std::optional<int> FloorSlotOf(uint32_t seed)
{
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const int slot = FloorItems.ActiveFloorItems[i];
		if (FloorItems.FloorItemSlots[slot].seed == seed)
			return slot;
	}
	return std::nullopt;
}

/// Whether the hero has the item of this seed in its hand, inventory, belt or on its body.
bool Carries(const Player &hero, uint32_t seed)
{
	const auto is = [seed](const Item &item) { return !item.isEmpty() && item.seed == seed; };
	if (is(hero._pHeldItem) || std::any_of(hero._pInventory, hero._pInventory + hero._pNumInv, is))
		return true;
	return std::any_of(std::begin(hero._pBelt), std::end(hero._pBelt), is) || std::any_of(std::begin(hero._pEquipment), std::end(hero._pEquipment), is);
}

/// The level's objects: kind, tile, door state, selectability, solidity and, with `frames`, animation frame.
uint64_t HashObjects(uint64_t hash, bool frames)
{
	for (int i = 0; i < ActiveObjectCount; ++i) {
		const DungeonObject &object = Objects[ActiveObjects[i]];
		hash = HashValue(hash, ActiveObjects[i]);
		hash = HashValue(hash, object.type);
		hash = HashValue(hash, object.position);
		hash = HashValue(hash, object.param4);
		hash = HashValue(hash, object.selectionRegion);
		hash = HashValue(hash, object.solid);
		if (frames)
			hash = HashValue(hash, object.frame);
	}
	return hash;
}

/// A tile near the hero's (its next one while it walks) where a shrine can stand: the first free one
/// of the ring around it, else of the ring past that, in a fixed order.
std::optional<Point> ShrineTileBeside(const Player &hero)
{
	const Point at { hero.position.future.x, hero.position.future.y };
	for (int ring = 1; ring <= 2; ++ring) {
		for (int dy = -ring; dy <= ring; ++dy) {
			for (int dx = -ring; dx <= ring; ++dx) {
				const Point tile { at.x + dx, at.y + dy };
				if (std::max(std::abs(dx), std::abs(dy)) == ring && IsTileFreeForObject(tile))
					return tile;
			}
		}
	}
	return std::nullopt;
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

/// The players' golems that stand on the level (none is at its holding tile or dead).
std::vector<Monster *> BroughtBackGolems()
{
	std::vector<Monster *> golems;
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &golem = Monsters[ActiveMonsters[i]];
		if (IsPlayerGolem(golem) && golem.position.tile != GolemHoldingTile && golem.life > 0 && golem.mode != MonsterMode::Death)
			golems.push_back(&golem);
	}
	return golems;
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
	/// The visits of the whole game: the town and the route's dungeon part once a round.
	std::size_t visits = Route.size();
	[[nodiscard]] std::size_t Stop() const { return RouteStop(visit); }
	std::mt19937 random;
	std::array<std::deque<std::vector<uint8_t>>, 4> remote;
	/// The records of other peers carried out at their arrival since the last tick, as "SENDER:ID:BYTES".
	std::vector<std::string> arrived;
	/// Those that came before the last tick began.
	std::vector<std::string> arrivedBefore;
	/// The game generator's state as this tick began, once the records that came before it were carried out.
	uint32_t randomBefore = 0;
	/// The closing steps' commands each peer expects, by tick (from the level's start) and player, in order.
	std::deque<std::pair<uint32_t, int>> planned;
	/// The monsters alive when each visit started, and those that died on it.
	int liveAtStart = 0;
	std::vector<int> killed;
	int doorsOpened = 0;
	/// The item the putter held when its put was planned (0: none), and the heroes who carried it when the
	/// first level was left.
	uint32_t putSeed = 0;
	std::vector<int> putCarriers;
	/// The tile the put names and its tick (from the level's start), and whether the gold filled the tile.
	std::optional<Point> putTile;
	uint32_t putDue = 0;
	bool putTileFilled = false;
	/// Whether the caster's golem lived when the second level was left.
	bool golemLived = false;
	/// The heroes who stepped into the opener's portal.
	std::vector<int> byPortal;
	/// The shrines made beside the heroes, by hero, and the kinds of those used when the level was left.
	std::vector<std::pair<int, Point>> shrines;
	std::vector<int> shrinesUsed;
	/// The level and experience of the hero that used the shrine of experience, when the level was left.
	std::string shrineExperience = "none";
	/// The level changes of peers that left the level before this one, by sender, in the order they came.
	std::vector<std::pair<uint8_t, std::vector<uint8_t>>> levelChanges;
	LocalCommandHandler previousHandler = nullptr;
	/// The game's monster syncs while they are held back before a level change.
	std::vector<MonsterSyncEntry> (*monsterSync)() = nullptr;
};

GameWorld::GameWorld(uint32_t seed, int players, int ownSlot, const std::string &gameFolder, const std::string &home, int rounds)
    : state_(std::make_unique<State>())
{
	State &state = *state_;
	state.players = players;
	state.visits = 1 + static_cast<std::size_t>(std::max(rounds, 1)) * (Route.size() - 1);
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
		player._pMaxHPBase = player._pHPBase = HeroLife;
		RecalculatePlayerItems(player, false);
	}
	// The caster knows the golem and the opener the town portal, and both have the mana for them.
	for (const auto &[slot, spell] : { std::pair { GolemCaster, SpellID::Golem }, std::pair { PortalOpener, SpellID::TownPortal } }) {
		if (slot >= players)
			continue;
		Player &hero = PlayerTable[slot];
		hero._pSpellLevels[static_cast<int>(spell)] = 1;
		hero._pMaxManaBase = hero._pManaBase = 80 * 64;
		RecalculatePlayerItems(hero, false);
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
	// A golem the load brought back from the level's delta took its first step at once, toward an enemy
	// and after a hero's facing as the load placed them (and may have taken a seat's tile): it stands again
	// on its tile before the heroes take their seats, so that its first step comes on the level's first
	// tick alike on every peer.
	for (Monster *golem : BroughtBackGolems()) {
		RemoveMonsterFromMap(*golem);
		golem->position.future = golem->position.old = golem->position.tile;
		ActorPositionClearOffsets(golem->position);
		SetMonsterMapCell(*golem, golem->tile(), false);
		StartMonsterStand(*golem, golem->facing);
	}
	for (int slot = 0; slot < state.players; ++slot) {
		Player &player = PlayerTable[slot];
		player.plrlevel = CurrentLevel;
		// As the level join command that follows a level change does for a remote hero.
		if (slot != state.ownSlot)
			player._pChangingLevel = false;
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
	// The golems face their enemies among the seated heroes' world.
	for (Monster *golem : BroughtBackGolems()) {
		const bool hasEnemy = !golem->hasFlag(MFLAG_NO_ENEMY) && golem->enemy < MaxMonsters;
		StartMonsterStand(*golem, hasEnemy ? DirectionTo(golem->tile(), Monsters[golem->enemy].tile()) : 0);
	}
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
	// A peer that runs ahead may leave the level while this one still plays its last ticks: its hero
	// leaves here when this peer leaves too. Its records sent before it left came before, and count for
	// the level it was on.
	if (Started() && !record.empty() && record[0] == CmdNewLevel) {
		state_->levelChanges.emplace_back(sender, std::vector<uint8_t>(record.begin(), record.end()));
		return;
	}
	if (!record.empty() && !IsScripted(record[0])) {
		std::string text = std::to_string(sender) + ":" + std::to_string(record[0]) + ":";
		for (std::size_t i = 1; i < std::min<std::size_t>(record.size(), 9); ++i)
			text += (i == 1 ? "" : ".") + std::to_string(record[i]);
		state_->arrived.push_back(text);
	}
	ReceivePeerRecord(state_->remote, sender, record);
}

void GameWorld::Start(uint32_t counter, int)
{
	// The monster syncs come back once the host named the level's first tick, when every peer has made the
	// level: a sync of it that reached a peer still making it would mark its monsters in that peer's delta
	// alone, and they would wake there at once.
	if (state_->monsterSync != nullptr) {
		LevelDeltaWorld world = GetLevelDeltaWorld();
		world.monsterSync = std::exchange(state_->monsterSync, nullptr);
		SetLevelDeltaWorld(world);
	}
	// Every peer's level change came before the host named the start: the heroes take their seats on
	// every peer from the same place, none of them still changing level.
	PlayerTable[state_->ownSlot]._pChangingLevel = false;
	// The living heroes come to every level whole, on every peer alike: a hero that fell would go on by the
	// stairs where the others take the portal, and its peer alone would then start the town at the stairs.
	for (int slot = 0; slot < state_->players; ++slot) {
		Player &hero = PlayerTable[slot];
		if (hero._pHitPoints > 0 && ModeOf(hero) != PlayerMode::Death) {
			hero._pHitPoints = hero._pMaxHP;
			hero._pHPBase = hero._pMaxHPBase;
		}
	}
	SeatHeroes();
	// Back in the town after a round, the opener's portal closes on every peer as the game closes it when
	// its owner goes back through it (its missiles, its record, its delta): the next round's heroes would
	// otherwise find it standing by the first level's start, and a hero whose walk ended on it would step in
	// on its own peer alone; the next round's opener opens a new one.
	if (state_->visit > 0 && Level() == 0 && PortalOpener < state_->players)
		DeactivatePortalCommand(PlayerTable[PortalOpener]);
	start_ = counter;
}

uint8_t GameWorld::Level() const
{
	return Route[state_->Stop()];
}

bool GameWorld::LevelChangeDue(uint32_t counter) const
{
	return state_->visit + 1 < state_->visits && Started() && counter >= start_ + LevelEnd(state_->Stop());
}

bool GameWorld::Done(uint32_t counter) const
{
	return state_->visit + 1 == state_->visits && Started() && counter >= start_ + LevelScriptEnd;
}

bool GameWorld::SyncsHeld() const
{
	return state_->monsterSync != nullptr;
}

void GameWorld::EnterNextLevel()
{
	State &state = *state_;
	MultiplayerServices &services = GetMultiplayerServices();
	state.killed.push_back(state.liveAtStart - LiveMonsters());
	if (state.Stop() == DoorVisit) {
		state.doorsOpened = OpenDoors();
		state.putCarriers.clear();
		for (int slot = 0; slot < state.players && state.putSeed != 0; ++slot) {
			if (Carries(PlayerTable[slot], state.putSeed))
				state.putCarriers.push_back(slot);
		}
	}
	if (state.Stop() == GolemVisit) {
		const Monster &golem = Monsters[GolemCaster];
		state.golemLived = IsPlayerGolem(golem) && golem.life > 0 && golem.position.tile != GolemHoldingTile;
	}
	// The heroes who stepped into the portal are on their way to the town already: the local one goes
	// through the portal when it did, else by the stairs.
	const bool throughPortal = state.Stop() == PortalVisit && ModeOf(PlayerTable[state.ownSlot]) == PlayerMode::NewLevel && PlayerTable[state.ownSlot].plrlevel == 0;
	if (state.Stop() == PortalVisit) {
		state.byPortal.clear();
		state.shrinesUsed.clear();
		for (int slot = 0; slot < state.players; ++slot) {
			if (PlayerTable[slot].plrlevel == 0)
				state.byPortal.push_back(slot);
		}
		for (const auto &[slot, tile] : state.shrines) {
			const DungeonObject *shrine = FindObjectAtTile(tile, false);
			if (shrine != nullptr && shrine->selectionRegion == 0)
				state.shrinesUsed.push_back(ShrineKinds[slot]);
		}
		if (state.players > 1) {
			const Player &hero = PlayerTable[1];
			state.shrineExperience = "level " + std::to_string(hero._pLevel) + " experience " + std::to_string(hero._pExperience);
		}
	}
	++state.visit;
	const uint8_t level = Route[state.Stop()];
	// Each round's closing steps start afresh: its own put and its own shrines.
	if (state.Stop() == DoorVisit) {
		state.putSeed = 0;
		state.putTile.reset();
		state.putDue = 0;
		state.putTileFilled = false;
	}
	if (state.Stop() == PortalVisit)
		state.shrines.clear();
	const ProgressMode mode = throughPortal ? WM_PORTAL : level > CurrentLevel ? WM_NEXT_LEVEL
	                                                                           : WM_PREV_LEVEL;
	// The local hero goes and tells the others, as the game's level change does (a hero that stepped into
	// the portal is on its way already); each remote hero goes once its own peer's level change comes.
	if (!throughPortal) {
		PlayerTable[state.ownSlot].plrlevel = level;
		const LevelChangeEvent event = mode == WM_NEXT_LEVEL ? LevelChangeEvent::NextLevel : LevelChangeEvent::PreviousLevel;
		services.SendLocationParam2Command(true, CmdNewLevel, 0, 0, static_cast<int32_t>(event), level);
	}
	Load(mode);
	for (const auto &[sender, record] : std::exchange(state.levelChanges, {}))
		(void)ApplyRemoteCommand(sender, record);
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
	if (state.Stop() == DoorVisit) {
		// The hero nearest to a closed door opens it.
		if (due == DoorTick) {
			if (const std::optional<std::pair<Point, int>> door = NearestClosedDoor(state.players); door)
				plan(door->second, [&] { services.SendLocationCommand(true, CmdOperateObjectAt, door->first.x, door->first.y); });
		}
		// The putter picks the floor item nearest to it into its hand, puts it down beside it, and the taker
		// picks it up into its inventory; each tries again while another hero or a monster stood in its way.
		// Another hero or a monster may stand in the way: while the hand is empty the putter tries again
		// from where it stands.
		if (due >= HandTick && due < HandTick + HandTries * TicksBetweenHandTries && (due - HandTick) % TicksBetweenHandTries == 0 && PlayerTable[Putter]._pHeldItem.isEmpty()) {
			if (const std::optional<int> slot = NearestFloorItem(PlayerTable[Putter]); slot) {
				const Point tile = FloorItems.FloorItemSlots[*slot].position;
				plan(Putter, [&] { services.SendLocationParam1Command(true, CmdPickUpToHand, tile.x, tile.y, *slot); });
			}
		}
		if (due >= PutTick && due < PutTick + PutTries * TicksBetweenHandTries && (due - PutTick) % TicksBetweenHandTries == 0 && state.putSeed == 0) {
			const Player &putter = PlayerTable[Putter];
			if (putter._pHeldItem.isEmpty() || !FindItemDropPosition({ putter.position.future.x, putter.position.future.y }, static_cast<int>(putter._pDir)))
				return;
			state.putSeed = putter._pHeldItem.seed;
			// The tile the putter's command names, as every peer finds it from the same world.
			state.putTile = FindItemDropPosition({ putter.position.future.x, putter.position.future.y }, static_cast<int>(putter._pDir));
			state.putDue = due;
			plan(Putter, [] { (void)DropHeldItemNearPlayer(); });
		}
		const uint32_t takeTick = state.putDue + TakeAfterPut;
		if (state.putSeed != 0 && due >= takeTick && due < takeTick + HandTries * TicksBetweenHandTries && (due - takeTick) % TicksBetweenHandTries == 0) {
			if (const std::optional<int> slot = FloorSlotOf(state.putSeed); slot) {
				const Point tile = FloorItems.FloorItemSlots[*slot].position;
				plan(Taker, [&] { services.SendLocationParam1Command(true, CmdPickUpToInventory, tile.x, tile.y, *slot); });
			}
		}
		return;
	}
	if (state.Stop() == GolemVisit && due == GolemTick) {
		const Player &caster = PlayerTable[GolemCaster];
		plan(GolemCaster, [&] {
			services.SendLocationParam2Command(true, CmdSpellAtTile, caster.position.tile.x + 2, caster.position.tile.y, static_cast<int32_t>(SpellID::Golem), SpellTypeSpell);
		});
		return;
	}
	if (state.Stop() == PortalVisit && due == ShrineTick) {
		// Every peer makes the same shrines from the same world, a lead before their use.
		for (int slot = 0; slot < state.players; ++slot) {
			const std::optional<Point> tile = ShrineTileBeside(PlayerTable[slot]);
			DungeonObject *shrine = tile ? SpawnObject(OBJ_SHRINEL, *tile) : nullptr;
			if (shrine == nullptr)
				continue;
			shrine->param1 = ShrineKinds[slot];
			state.shrines.emplace_back(slot, *tile);
			plan(slot, [&] { services.SendLocationCommand(true, CmdOperateObjectAt, tile->x, tile->y); });
		}
		return;
	}
	if (state.Stop() == PortalVisit && due > ShrineTick && due < ShrineTick + ShrineTries * TicksBetweenShrineTries && (due - ShrineTick) % TicksBetweenShrineTries == 0) {
		for (const auto &[slot, tile] : state.shrines) {
			const DungeonObject *shrine = FindObjectAtTile(tile, false);
			if (shrine != nullptr && shrine->selectionRegion != 0 && PlayerTable[slot]._pHitPoints > 0)
				plan(slot, [&] { services.SendLocationCommand(true, CmdOperateObjectAt, tile.x, tile.y); });
		}
		return;
	}
	if (state.Stop() == PortalVisit)
		PlanPortalCasts(plan, due, PortalTick, PortalTries, TicksBetweenPortalTries, PortalOpener);
}

uint32_t GameWorld::MissingCommands(uint32_t counter) const
{
	if (!Started() || counter < start_ || LevelChangeDue(counter))
		return 0;
	const State &state = *state_;
	return MissingScriptedCommands(state.remote, state.planned, state.ownSlot, state.players, counter - start_, CommandsPerPlayer, ScriptTick);
}

bool GameWorld::Tick(uint32_t counter)
{
	if (!Started() || counter < start_ || LevelChangeDue(counter))
		return true;
	State &state = *state_;
	state.arrivedBefore = std::exchange(state.arrived, {});
	state.randomBefore = GetGameRandomState();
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
			services.SendLocationParam1Command(true, CmdPickUpToInventory, tile.x, tile.y, *slot);
		} else
			services.SendLocationCommand(true, CmdWalk, x, y);
	}
	PlanClosingStep(now + Lead);
	// A lead before the heroes leave the level no peer's packets carry syncs of its monsters any more, so
	// that every sync has come in before any peer records the level it leaves (a sync that came after
	// would mark its monsters alert on that peer alone).
	if (state.visit + 1 < state.visits && now + Lead == LevelEnd(state.Stop())) {
		LevelDeltaWorld world = GetLevelDeltaWorld();
		state.monsterSync = std::exchange(world.monsterSync, nullptr);
		SetLevelDeltaWorld(world);
	}
	// Every peer fills the tile the put names with the same pile before the put's tick: each lays the put
	// item by the same rule from the putter's hero, not on a tile near the one named.
	if (state.Stop() == DoorVisit && state.putTile && state.putDue == now + PutTileFilledBefore && IsTileFreeForItem(*state.putTile)) {
		Item gold;
		InitGoldItem(gold, 7);
		gold.seed = 0x90D;
		state.putTileFilled = PlaceItemOnGround(gold, *state.putTile) >= 0;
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
	if (state.Stop() == PortalVisit && now == WarpTick)
		StepIntoOpenersPortal(PortalOpener, state.players, true);
	// A local hero that took the portal leaves this level's map, as the game's level load that follows at
	// once replaces the level on its peer (the others took it off on the step): every peer then knows it as
	// on its new level alone while the others play on here.
	const auto leaveIfGone = [&] {
		if (Player &self = PlayerTable[state.ownSlot]; self.plrlevel != CurrentLevel && ModeOf(self) == PlayerMode::NewLevel)
			RemovePlayerFromMap(self);
	};
	leaveIfGone();
	UpdateWorld();
	leaveIfGone();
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
	hash = HashPlayerMapOnLevel(hash);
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
	hash = HashObjects(hash, true);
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
		// What shrines change: experience, level, life and mana maxima, base attributes and spells.
		hash = HashValue(hash, player._pExperience);
		hash = HashValue(hash, player._pLevel);
		hash = HashValue(hash, player._pMaxHP);
		hash = HashValue(hash, player._pMaxMana);
		for (const int32_t base : { player._pBaseStr, player._pBaseMag, player._pBaseDex, player._pBaseVit })
			hash = HashValue(hash, base);
		hash = HashBytes(hash, player._pSpellLevels, sizeof(player._pSpellLevels));
		hash = HashCarried(hash, player);
		// A put leaves the putter's hand as it is sent, a lead before its tick: until then its peer counts
		// the item sent as still in the hand, as the others do.
		const bool putPending = slot == state_->ownSlot && player._pHeldItem.isEmpty()
		    && std::any_of(LocalScriptCommands.begin(), LocalScriptCommands.end(), [](const NetCommand &command) { return command.id == CmdPutItem; });
		const Item &held = putPending ? LastSentItem() : player._pHeldItem;
		hash = HashValue(hash, held.isEmpty() ? 0U : held.seed);
	}
	hash = HashValue(hash, Missiles.size());
	for (const Missile &missile : Missiles) {
		hash = HashValue(hash, missile.missileId);
		hash = HashValue(hash, missile.position.tile);
		hash = HashValue(hash, missile.source);
	}
	return hash;
}

std::vector<std::string> GameWorld::Details() const
{
	const auto tile = [](const auto &position) { return std::to_string(position.x) + "," + std::to_string(position.y); };
	const auto field = [](const char *name, const auto &value) { return std::string(" ") + name + "=" + std::to_string(value); };
	std::vector<std::string> lines;
	std::string maps = "maps level=" + std::to_string(CurrentLevel) + field("pieces", HashBytes(0, PieceMap, sizeof(PieceMap)))
	    + field("objects", HashBytes(0, ObjectMap, sizeof(ObjectMap))) + field("corpses", HashBytes(0, CorpseMap, sizeof(CorpseMap)))
	    + field("monsters", HashBytes(0, MonsterMap, sizeof(MonsterMap)));
	// The heroes on the player map, by tile, those away on another level too.
	for (std::size_t x = 0; x < std::size(PlayerMap); ++x) {
		for (std::size_t y = 0; y < std::size(PlayerMap[x]); ++y) {
			if (PlayerMap[x][y] != 0)
				maps += " player@" + std::to_string(x) + "," + std::to_string(y) + "=" + std::to_string(PlayerMap[x][y]);
		}
	}
	lines.push_back(maps);
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		lines.push_back("monster" + std::to_string(ActiveMonsters[i]) + " tile=" + tile(monster.position.tile) + " future=" + tile(monster.position.future)
		    + field("mode", static_cast<int>(monster.mode)) + field("enemy", monster.enemy) + field("life", monster.life) + field("facing", static_cast<int>(monster.facing))
		    + " enemytile=" + tile(monster.enemyTile) + field("goal", static_cast<int>(monster.goal)) + field("goaldata", monster.goalData1) + field("flags", monster.flags)
		    + field("alert", monster.alertTicks) + field("think", monster.thinkSeed) + field("frame", monster.anim.frame));
	}
	for (int i = 0; i < ActiveObjectCount; ++i) {
		const DungeonObject &object = Objects[ActiveObjects[i]];
		lines.push_back("object" + std::to_string(ActiveObjects[i]) + field("type", static_cast<int>(object.type)) + " tile=" + tile(object.position)
		    + field("state", object.param4) + field("selectable", object.selectionRegion) + field("solid", object.solid) + field("frame", object.frame));
	}
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const int slot = FloorItems.ActiveFloorItems[i];
		const Item &item = FloorItems.FloorItemSlots[slot];
		lines.push_back("item" + std::to_string(slot) + field("kind", static_cast<int>(item.IDidx)) + field("seed", item.seed) + " tile=" + tile(item.position));
	}
	for (int slot = 0; slot < state_->players; ++slot) {
		const Player &hero = PlayerTable[slot];
		std::string line = "hero" + std::to_string(slot) + field("active", hero._pActive) + field("level", hero.plrlevel) + " tile=" + tile(hero.position.tile)
		    + " future=" + tile(hero.position.future) + field("mode", hero._pMode) + field("life", hero._pHitPoints) + field("maxlife", hero._pMaxHP)
		    + field("lifebase", hero._pHPBase) + field("maxlifebase", hero._pMaxHPBase) + field("mana", hero._pMana) + field("maxmana", hero._pMaxMana)
		    + field("manabase", hero._pManaBase) + field("maxmanabase", hero._pMaxManaBase) + field("experience", hero._pExperience)
		    + field("clevel", hero._pLevel) + field("str", hero._pBaseStr) + field("mag", hero._pBaseMag) + field("dex", hero._pBaseDex)
		    + field("vit", hero._pBaseVit) + field("vitality", hero._pVitality) + field("ac", hero._pIAC) + field("gethit", hero._pIGetHit)
		    + field("spells", HashBytes(0, hero._pSpellLevels, sizeof(hero._pSpellLevels))) + field("gold", hero._pGold) + field("items", hero._pNumInv)
		    + field("held", hero._pHeldItem.isEmpty() ? 0U : hero._pHeldItem.seed);
		for (int i = 0; i < hero._pNumInv; ++i)
			line += " inv" + std::to_string(i) + "=" + std::to_string(static_cast<int>(hero._pInventory[i].IDidx)) + ":" + std::to_string(hero._pInventory[i].seed);
		for (std::size_t i = 0; i < std::size(hero._pEquipment); ++i) {
			const Item &item = hero._pEquipment[i];
			line += " body" + std::to_string(i) + "=" + (item.isEmpty() ? std::string("none") : std::to_string(item.seed) + ":" + std::to_string(item.durability));
		}
		lines.push_back(line);
	}
	std::string arrived = "arrived";
	for (std::size_t i = 0; i < state_->arrivedBefore.size(); ++i)
		arrived += " " + std::to_string(i) + "=" + state_->arrivedBefore[i];
	lines.push_back(arrived);
	lines.push_back("random" + field("before", state_->randomBefore) + field("after", GetGameRandomState()));
	std::size_t index = 0;
	for (const Missile &missile : Missiles) {
		lines.push_back("missile#" + std::to_string(index++) + field("kind", static_cast<int>(missile.missileId)) + " tile=" + tile(missile.position.tile)
		    + field("source", missile.source));
	}
	return lines;
}

uint64_t GameWorld::LevelHash() const
{
	// The objects' animation frames are left out: a delta brings an object's state, not its animation.
	const uint64_t hash = HashObjects(HashValue(test::LiveMonstersHash(LiveMonsterPlaces()), CurrentLevel), false);
	return HashFloorItemsByIdentity(hash);
}

void GameWorld::EnterRunningLevel(uint8_t level)
{
	// The others stay where their heroes are; the local hero goes down from the town.
	PlayerTable[state_->ownSlot].plrlevel = level;
	Load(WM_NEXT_LEVEL);
	joinedRunning_ = true;
}

std::vector<std::string> GameWorld::Report() const
{
	const State &state = *state_;
	std::string route;
	for (std::size_t i = 0; i <= state.visit; ++i)
		route += (i == 0 ? "" : ",") + std::to_string(Route[RouteStop(i)]);
	std::string killed;
	for (std::size_t i = 0; i < state.killed.size(); ++i)
		killed += (i == 0 ? "" : ",") + std::to_string(state.killed[i]);
	const auto slots = [](const std::vector<int> &list) {
		std::string text;
		for (const int slot : list)
			text += (text.empty() ? "" : ",") + std::to_string(slot);
		return text.empty() ? std::string("none") : text;
	};
	return { "route " + route, "killed " + killed, "doors opened " + std::to_string(state.doorsOpened), "floor items " + std::to_string(FloorItems.ActiveFloorItemCount),
		"level type " + std::to_string(CurrentLevelType), "put item " + std::string(state.putSeed != 0 ? "carried by " + slots(state.putCarriers) : "none"),
		std::string("put tile filled ") + (state.putTileFilled ? "yes" : "no"),
		std::string("golem ") + (state.golemLived ? "lived" : "none"), "town by portal " + slots(state.byPortal), "shrines used " + slots(state.shrinesUsed),
		"shrine experience " + state.shrineExperience };
}

} // namespace morvellian::test
