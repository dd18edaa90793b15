#include "core/network/lockstep_world.hpp"
#include "core/network/lockstep_script.hpp"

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
#include "fixtures/missiles/game_missile_tables.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "game/level_delta_world.hpp"
#include "game/local_commands.hpp"
#include "game/remote_commands.hpp"
#include "inventory/inventory_grid.hpp"
#include "item_generation/item_generation.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile.hpp"
#include "missiles/missile_processing.hpp"
#include "missiles/missile_services.hpp"
#include "missiles/town_portals.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_services.hpp"
#include "options/options.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "player_actions/hero_creation.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player_experience.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "quests/quests.hpp"
#include "view/view_geometry.hpp"
#include "world/quest_data.hpp"
#include "world/spell_data.hpp"
#include "world/world_ids.hpp"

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

/// The cap of the closing steps: its seed on the level (counted from the first).
constexpr uint32_t CapSeed(int level)
{
	return 7000 + static_cast<uint32_t>(level);
}
/// The hero who opens the town portal of the closing steps.
constexpr int PortalOpener = 0;
/// The hero who summons the golem: the last one, whose peer is not the level's owner.
int GolemCaster(int players)
{
	return players - 1;
}

/// A magic spell's row of the game's spell table (a mana multiplier of 1), with its one missile.
void DefineSpell(SpellID id, const char *name, uint8_t manaCost, uint8_t minMana, uint8_t flags, MissileID missile)
{
	if (SpellDataTable.size() <= static_cast<std::size_t>(id))
		SpellDataTable.resize(static_cast<std::size_t>(id) + 1);
	SpellData &spell = SpellDataTable[static_cast<std::size_t>(id)];
	spell.name = name;
	spell.manaCost = manaCost;
	spell.flags = static_cast<uint8_t>(static_cast<uint8_t>(MagicType::Magic) | flags);
	spell.missiles[0] = static_cast<int8_t>(missile);
	spell.manaMultiplier = 1;
	spell.minMana = minMana;
}

/// The unique monster whose death ends the quest of the closing steps, and that quest.
constexpr uint8_t QuestMonsterUnique = 8;
constexpr QuestId QuestOfMonster = Q_WARLORD;

/// The game's quest check on a monster's death, which the sample world's monster services leave out.
struct QuestKillServices final : MonsterServices {
	void CheckQuestKill(Monster &monster, bool send) override { morvellian::CheckQuestKill(monster, send); }
};

/// The floor sword nearest to the player's tile (the cap is left for the closing steps).
std::optional<int> NearestFloorItem(const Player &player)
{
	std::optional<int> nearest;
	int best = 0;
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const int slot = FloorItems.ActiveFloorItems[i];
		const Item *item = &FloorItems.FloorItemSlots[slot];
		if (item->IDidx != HeroItem::Sword)
			continue;
		const int distance = std::max(std::abs(item->position.x - player.position.tile.x), std::abs(item->position.y - player.position.tile.y));
		if (!nearest || distance < best) {
			nearest = slot;
			best = distance;
		}
	}
	return nearest;
}

/// The sample rooms' missile services, by which a hero stepping into a portal goes through it as the game
/// sends it.
struct PortalWarps final : RecordingMissileServices {
	void EnterPortal(Player &player, int portal) override { StartWarpToPortal(player, portal); }
};

} // namespace

struct LockstepWorld::State {
	State(uint32_t seed, int players, int ownSlot, int levels, bool together)
	    : arena(0, FirstLevel, 4)
	    , players(players)
	    , ownSlot(ownSlot)
	    , levels(levels)
	    , together(together)
	    , seed(seed)
	    , random(seed * 131 + static_cast<uint32_t>(ownSlot))
	{
		SetMissileServices(&portalWarps);
	}
	~State() { SetMissileServices(nullptr); }
	State(const State &) = delete;
	State &operator=(const State &) = delete;
	/// The seed of the first sword of the level the heroes are on.
	[[nodiscard]] uint32_t SwordSeedBase() const { return FirstSwordSeed + static_cast<uint32_t>(FloorSwords * level); }
	/// Whether the heroes play the closing steps on the level they are on.
	[[nodiscard]] bool Closing() const { return together && level == levels - 1; }
	/// The level's monsters before the heroes and its swords in two rows beside the heroes' row; on the
	/// level of the closing steps also a cap three rows before the heroes, and the first monster is unique,
	/// the one of a quest under way.
	void FillLevel(Point first)
	{
		questMonster = -1;
		for (int i = 0; i < 6; ++i) {
			Monster *monster = arena.AddMonster({ first.x + 3 + i, first.y + 4 }, 1 + i % 2);
			if (i == 0 && monster != nullptr && Closing()) {
				// A weak one, so that a blow or two of the heroes' kill it.
				monster->uniqueId = QuestMonsterUnique;
				monster->maxLife = monster->life = 3 << 6;
				questMonster = static_cast<int>(MonsterIndexOf(*monster));
				Quests[QuestOfMonster].state = QuestActive;
			}
		}
		if (Closing()) {
			Item cap;
			SetItemBaseAttributes(cap, HeroItem::Cap);
			cap.statFlag = true;
			cap.createInfo |= CreatePregenerated;
			cap.seed = CapSeed(level);
			(void)PlaceItemOnGround(cap, { first.x + 3, first.y - 3 });
		}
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
	PortalWarps portalWarps;
	int players;
	int ownSlot;
	int levels;
	bool together;
	uint32_t seed;
	/// The quest monster of the level (-1: none).
	int questMonster = -1;
	/// The closing steps' commands each peer expects, by tick (from the level's start) and player, in order.
	std::deque<std::pair<uint32_t, int>> planned;
	/// The heroes who held the cap once both had asked for it.
	std::vector<int> capHolders;
	QuestKillServices questKills;
	MonsterServices *previousMonsterServices = nullptr;
	/// The levels the heroes left before the one they are on.
	int level = 0;
	/// Where the heroes of the level stand at its start: slot s two tiles east of the one before.
	Point entry;
	std::mt19937 random;
	std::array<std::deque<std::vector<uint8_t>>, 4> remote;
	LocalCommandHandler previousHandler = nullptr;
};

LockstepWorld::LockstepWorld(uint32_t seed, int players, int ownSlot, int levels, bool together)
    : state_(std::make_unique<State>(seed, players, ownSlot, levels, together))
{
	if (together) {
		// Every player of the game wears the helms it picks up; a quest monster's death ends its quest.
		OptionsInstance().Gameplay.autoEquipHelms.SetValue(true);
		state_->previousMonsterServices = SetMonsterServices(&state_->questKills);
	}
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
		// A point short of the next level: a hero's first kill raises it, with its life and mana.
		player._pExperience = GetNextExperienceThreshold(player) - 1;
		uint32_t next = static_cast<uint32_t>(slot) * 1000;
		for (Item &item : player._pEquipment)
			item.seed = ++next;
		for (Item &item : player._pInventory)
			item.seed = ++next;
		for (Item &item : player._pBelt)
			item.seed = ++next;
	}
	if (together) {
		// The missile kinds as the game gives them and the town portal's and the golem's spells as the
		// game's spell table has them; the first hero knows the portal, the last the golem, and both have
		// the mana for them.
		InstallGameMissileTables();
		if (SpellDataTable.size() <= static_cast<std::size_t>(SpellID::Golem))
			SpellDataTable.resize(static_cast<std::size_t>(SpellID::Golem) + 1);
		DefineSpell(SpellID::TownPortal, "Town Portal", 7, 3, SpellFlagAllowedInTown, MissileID::TownPortal);
		DefineSpell(SpellID::Golem, "Golem", 14, 7, SpellFlagTargeted, MissileID::Golem);
		Player &caster = PlayerTable[GolemCaster(players)];
		caster._pSpellLevels[static_cast<int>(SpellID::Golem)] = 1;
		Player &opener = PlayerTable[PortalOpener];
		opener._pSpellLevels[static_cast<int>(SpellID::TownPortal)] = 1;
		for (Player *hero : { &caster, &opener })
			hero->_pMaxMana = hero->_pMana = hero->_pMaxManaBase = hero->_pManaBase = 40 * 64;
		Missiles.clear();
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
	LocalScriptCommands.clear();
	state_->previousHandler = SetLocalCommandHandler(KeepLocalCommand);
}

LockstepWorld::~LockstepWorld()
{
	(void)SetLocalCommandHandler(state_->previousHandler);
	if (state_->together)
		(void)SetMonsterServices(state_->previousMonsterServices);
}

void LockstepWorld::Receive(uint8_t sender, std::span<const uint8_t> record)
{
	ReceivePeerRecord(state_->remote, sender, record);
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

/// The closing steps, counted from the level's start: two heroes ask for the cap on one tick; the one who
/// holds it puts it down, then the other picks it up (and wears it); then every hero attacks the quest
/// monster, in rounds, while it lives, and then the live monster nearest to it. Each step leaves the heroes
/// time to walk there.
constexpr uint32_t ContestTick = LevelScriptEnd + 10;
constexpr uint32_t PutTick = ContestTick + 90;
/// The cap lies on every floor when the pick-up is sent.
constexpr uint32_t TakeTick = PutTick + Lead + 5;
/// The last hero summons its golem beside it, which then fights with the heroes.
constexpr uint32_t GolemTick = TakeTick + 20;
constexpr uint32_t FirstAttackTick = TakeTick + 60;
constexpr uint32_t AttackRounds = 24;
constexpr uint32_t TicksBetweenAttacks = 10;
/// The first hero opens its town portal beside it, and once it is open on every floor the others take it.
constexpr uint32_t PortalTick = FirstAttackTick + AttackRounds * TicksBetweenAttacks + 10;
/// A monster's blow can break the cast off: while no portal stands the opener casts again, at most
/// three times. Each cast has stood or broken off before the next is planned.
constexpr uint32_t PortalTries = 3;
constexpr uint32_t TicksBetweenPortalTries = 50;
/// Planned once the last cast has stood and its announcement came.
constexpr uint32_t WarpTick = PortalTick + PortalTries * TicksBetweenPortalTries + Lead;
constexpr uint32_t ClosingEnd = WarpTick + 10;

/// The two heroes who ask for the cap: the second and third, or the first two of a game of two.
std::pair<int, int> CapContestants(int players)
{
	return players > 2 ? std::pair { 1, 2 } : std::pair { 0, 1 };
}

/// The floor slot of the level's cap (-1: not on the floor).
int CapFloorSlot(uint32_t seed)
{
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const int slot = FloorItems.ActiveFloorItems[i];
		const Item &item = FloorItems.FloorItemSlots[slot];
		if (item.IDidx == HeroItem::Cap && item.seed == seed)
			return slot;
	}
	return -1;
}

bool IsCap(const Item &item, uint32_t seed)
{
	return !item.isEmpty() && item.IDidx == HeroItem::Cap && item.seed == seed;
}

} // namespace

bool LockstepWorld::Done(uint32_t counter) const
{
	const uint32_t end = state_->Closing() ? ClosingEnd : LevelScriptEnd;
	return state_->level == state_->levels - 1 && Started() && counter >= start_ + end;
}

std::vector<std::string> LockstepWorld::TogetherReport() const
{
	const State &state = *state_;
	const uint32_t seed = CapSeed(state.level);
	std::string holders;
	for (const int slot : state.capHolders)
		holders += (holders.empty() ? "" : ",") + std::to_string(slot);
	int wearer = -1;
	int copies = CapFloorSlot(seed) >= 0 ? 1 : 0;
	for (int slot = 0; slot < state.players; ++slot) {
		const Player &player = PlayerTable[slot];
		for (int i = 0; i < player._pNumInv; ++i)
			copies += IsCap(player._pInventory[i], seed) ? 1 : 0;
		for (const Item &item : player._pBelt)
			copies += IsCap(item, seed) ? 1 : 0;
		for (const Item &item : player._pEquipment)
			copies += IsCap(item, seed) ? 1 : 0;
		copies += IsCap(player._pHeldItem, seed) ? 1 : 0;
		if (IsCap(player._pEquipment[static_cast<int>(BodySlot::Head)], seed))
			wearer = slot;
	}
	// The slots for which `holds` is true, comma-separated ("none" for none).
	const auto slots = [&](const auto &holds) {
		std::string list;
		for (int slot = 0; slot < state.players; ++slot) {
			if (holds(slot))
				list += (list.empty() ? "" : ",") + std::to_string(slot);
		}
		return list.empty() ? std::string("none") : list;
	};
	const std::string town = slots([](int slot) { return PlayerTable[slot]._pActive && PlayerTable[slot].plrlevel == 0; });
	const std::string fallen = slots([](int slot) { return PlayerTable[slot]._pActive && PlayerTable[slot]._pHitPoints <= 0; });
	const std::string risen = slots([](int slot) { return PlayerTable[slot]._pActive && PlayerTable[slot]._pLevel > 1; });
	const std::string golems = slots([](int slot) {
		const Monster &golem = Monsters[static_cast<std::size_t>(slot)];
		return IsPlayerGolem(golem) && golem.life > 0 && golem.position.tile != GolemHoldingTile;
	});
	const Portal &portal = Portals[PortalOpener];
	return { "golems of " + golems, "fallen " + fallen, "cap holders " + (holders.empty() ? std::string("none") : holders), "cap worn by " + std::to_string(wearer),
		"cap copies " + std::to_string(copies), "quest state " + std::to_string(Quests[QuestOfMonster].state),
		"portal " + (portal.open ? "open to level " + std::to_string(portal.level) : std::string("closed")),
		"in town " + town, "risen a level " + risen };
}

std::vector<std::string> LockstepWorld::Report() const
{
	std::vector<std::string> lines { "floor items " + std::to_string(FloorItemCount()), "swords once " + std::to_string(SwordsHeldOnce()) };
	if (state_->together) {
		for (std::string &line : TogetherReport())
			lines.push_back(std::move(line));
	}
	return lines;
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
	state.planned.clear();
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

std::vector<MonsterPlace> LiveMonsterPlaces()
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

uint64_t LockstepWorld::LiveMonstersHash() const
{
	return test::LiveMonstersHash(LiveMonsterPlaces());
}

uint64_t LockstepWorld::LevelHash() const
{
	uint64_t hash = HashFloorItemsByIdentity(HashValue(test::LiveMonstersHash(LiveMonsterPlaces()), CurrentLevel));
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

uint32_t LockstepWorld::MissingCommands(uint32_t counter) const
{
	if (!Started() || counter < start_ || LevelChangeDue(counter))
		return 0;
	const State &state = *state_;
	return MissingScriptedCommands(state.remote, state.planned, state.ownSlot, state.players, counter - start_, CommandsPerPlayer, ScriptTick);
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
		services.ResetLastSentCommand();
		const int x = own.position.tile.x + static_cast<int>(state.random() % 7) - 3;
		const int y = own.position.tile.y + static_cast<int>(state.random() % 7) - 3;
		switch (state.random() % 4) {
		case 3:
			// The floor item nearest to the hero now; it is taken if the hero reaches it before its next command.
			if (const std::optional<int> slot = NearestFloorItem(own); slot) {
				const Point tile = FloorItems.FloorItemSlots[*slot].position;
				services.SendLocationParam1Command(true, CmdPickUpToInventory, tile.x, tile.y, *slot);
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
	if (state.Closing())
		PlanClosingStep(now + Lead);
	// Every player's command due now: the local one as the senders handed it over, the others' as
	// their records came.
	bool whole = true;
	for (int player = 0; player < state.players; ++player) {
		for (uint32_t k = 0; k < CommandsPerPlayer; ++k) {
			if (ScriptTick(player, k) != now)
				continue;
			if (!ApplyDueCommand(player))
				whole = false;
		}
	}
	while (!state.planned.empty() && state.planned.front().first <= now) {
		const int player = state.planned.front().second;
		state.planned.pop_front();
		if (!ApplyDueCommand(player))
			whole = false;
	}
	if (state.Closing() && now == WarpTick)
		StepIntoOpenersPortal(PortalOpener, state.players, false);
	// A local hero that took the portal leaves this level's map, as the level it goes to replaces it (the
	// headless world makes no town); every peer then knows it as on its new level alone.
	if (Player &own = PlayerTable[state.ownSlot]; own.plrlevel != CurrentLevel && ModeOf(own) == PlayerMode::NewLevel)
		RemovePlayerFromMap(own);
	state.arena.Tick();
	// The missiles after the players and monsters, as the game's tick runs them.
	GameLogicPhase = 4;
	ProcessMissiles();
	GameLogicPhase = 0;
	return whole;
}

bool LockstepWorld::ApplyDueCommand(int player)
{
	return ApplyNextScriptedCommand(state_->remote, state_->ownSlot, player);
}

void LockstepWorld::PlanClosingStep(uint32_t due)
{
	State &state = *state_;
	MultiplayerServices &services = GetMultiplayerServices();
	const auto plan = [&](int player, const auto &send) { PlanScriptedStep(state.planned, state.ownSlot, due, player, send); };
	const auto [first, second] = CapContestants(state.players);
	const uint32_t seed = CapSeed(state.level);
	if (due == ContestTick) {
		const int slot = CapFloorSlot(seed);
		if (slot < 0)
			return;
		const Point tile = FloorItems.FloorItemSlots[slot].position;
		for (const int player : { first, second })
			plan(player, [&] { services.SendLocationParam1Command(true, CmdPickUpToHand, tile.x, tile.y, slot); });
		return;
	}
	if (due == PutTick) {
		state.capHolders.clear();
		for (int slot = 0; slot < state.players; ++slot) {
			if (IsCap(PlayerTable[slot]._pHeldItem, seed))
				state.capHolders.push_back(slot);
		}
		if (state.capHolders.size() != 1)
			return;
		// The holder puts it down before it, as a click beside the hero does.
		const Player &holder = PlayerTable[state.capHolders.front()];
		if (!FindItemDropPosition({ holder.position.future.x, holder.position.future.y }, static_cast<int>(holder._pDir)))
			return;
		plan(state.capHolders.front(), [] { (void)DropHeldItemNearPlayer(); });
		return;
	}
	if (due == TakeTick) {
		const int slot = CapFloorSlot(seed);
		if (state.capHolders.size() != 1 || slot < 0)
			return;
		const int taker = state.capHolders.front() == first ? second : first;
		const Point tile = FloorItems.FloorItemSlots[slot].position;
		plan(taker, [&] { services.SendLocationParam1Command(true, CmdPickUpToInventory, tile.x, tile.y, slot); });
		return;
	}
	if (due >= FirstAttackTick && due < FirstAttackTick + AttackRounds * TicksBetweenAttacks && (due - FirstAttackTick) % TicksBetweenAttacks == 0) {
		// The quest monster while it lives; then each hero fights the live monster nearest to it, so that
		// the heroes win the level's fight rather than stand among its monsters until the portal opens.
		const bool questAlive = state.questMonster >= 0 && Monsters[state.questMonster].life > 0;
		for (int player = 0; player < state.players; ++player) {
			const Player &hero = PlayerTable[player];
			if (hero._pHitPoints <= 0)
				continue;
			const std::optional<uint32_t> target = questAlive ? std::optional<uint32_t>(state.questMonster) : NearestLiveMonster(hero);
			if (target)
				plan(player, [&] { services.SendParam1Command(true, CmdAttackMonster, static_cast<int32_t>(*target)); });
		}
		return;
	}
	if (due == GolemTick) {
		const int caster = GolemCaster(state.players);
		const Player &hero = PlayerTable[caster];
		plan(caster, [&] {
			services.SendLocationParam2Command(true, CmdSpellAtTile, hero.position.tile.x + 2, hero.position.tile.y, static_cast<int32_t>(SpellID::Golem), SpellTypeSpell);
		});
		return;
	}
	// The opener's peer announces the portal its missile opened; the opener stays.
	PlanPortalCasts(plan, due, PortalTick, PortalTries, TicksBetweenPortalTries, PortalOpener);
}

uint64_t LockstepWorld::Hash() const
{
	uint64_t hash = 14695981039346656037ULL;
	hash = HashValue(hash, CurrentLevel);
	hash = HashBytes(hash, CorpseMap, sizeof(CorpseMap));
	hash = HashBytes(hash, MonsterMap, sizeof(MonsterMap));
	hash = HashPlayerMapOnLevel(hash);
	const auto onLevel = [](const Player &player) { return player.plrlevel == CurrentLevel; };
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
	for (int slot = 0; slot < state_->players; ++slot) {
		const Player &player = PlayerTable[slot];
		hash = HashValue(hash, player._pActive);
		hash = HashValue(hash, player.plrlevel);
		if (!onLevel(player))
			continue;
		hash = HashValue(hash, player.position.tile);
		hash = HashValue(hash, player.position.future);
		hash = HashValue(hash, player._pMode);
		hash = HashValue(hash, player._pMana);
		hash = HashValue(hash, player._pHitPoints);
		// Every peer on the level gives a kill's experience and its level-ups on the kill's tick.
		hash = HashValue(hash, player._pExperience);
		hash = HashValue(hash, player._pLevel);
		hash = HashValue(hash, player._pMaxHP);
		hash = HashCarried(hash, player);
		// What the hero wears (an empty slot's seed is whatever was left there).
		for (const Item &item : player._pEquipment) {
			const bool worn = !item.isEmpty();
			hash = HashValue(hash, worn);
			if (worn) {
				hash = HashValue(hash, item.IDidx);
				hash = HashValue(hash, item.seed);
			}
		}
	}
	hash = HashValue(hash, Missiles.size());
	for (const Missile &missile : Missiles) {
		hash = HashValue(hash, missile.missileId);
		hash = HashValue(hash, missile.position.tile);
		hash = HashValue(hash, missile.source);
	}
	// The quest state is left out: every peer ends the quest on the tick of its monster's death, but the
	// quest report of a peer running ahead comes to one running behind before that tick and is carried
	// out at once, as the game takes it. The report at the script's end compares it.
	return hash;
}

} // namespace morvellian::test
