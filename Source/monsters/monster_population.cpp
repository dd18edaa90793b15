/*
 * Fills a level with monsters in a fixed order: level-piece and quest monsters first, then
 * uniques, then scattered groups up to a budget, and the graphics last. PopulateLevelMonsters
 * drives this; PlaceMonster writes a record and its MonsterMap cell, and its callers then raise
 * ActiveMonsterCount, which doubles as the index of the next record. Uniques pass through
 * PlaceUniqueMonster and PrepareUniqueMonster, which may add a pack through PlaceMonsterGroup.
 * Failures travel up as error strings. The remaining functions keep packCount and leaderBond in
 * step and raise skeletons at or next to a tile.
 */
#include "monsters/monster_population.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "engine/random.hpp"
#include "monsters/level_layout_services.hpp"
#include "view/lighting.hpp"
#include "engine/lifecycle.hpp"
#include "levels/dun_piece.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "levels/level_services.hpp"
#include "levels/themes.hpp"
#include "levels/triggers.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_services.hpp"
#include "monsters/monster_tick.hpp"
#include "monsters/tile_tests.hpp"
#include "players/player_map.hpp"
#include "utils/log.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

// Index into Monsters, or -1 when no record is known. GetUniqueMonsterPosition may set it just
// before the record is filled in.
int32_t DaRazoMonsterIndex = -1;

namespace {

constexpr size_t MaxPopulation = 190;
/// Random start tiles tried before a search gives up: only a level with (almost) no free floor gets there.
constexpr int MaxRandomTileTries = 1 << 20;

// Code 33 falls in 33..37 with shift 1 and gives type 34; code 84 gives 78. DunMonsterType
// searches these ranges before CodeTypes, and a code in neither, such as 70, is MT_INVALID.
struct CodeRange {
	uint8_t first;
	uint8_t last;
	int16_t shift; ///< type = code + shift
};
/// Ranges of monster codes with the shift to their type id; single codes name a type directly.
// clang-format off
constexpr CodeRange CodeShifts[] {
	{ 1, 28, -1 }, { 29, 32, 0 }, { 33, 37, 1 }, { 40, 49, 1 }, { 50, 55, 2 }, { 58, 69, 2 }, { 74, 77, -2 }, { 84, 85, -6 },
	{ 86, 95, -5 }, { 98, 113, -5 }, { 128, 149, -17 }, { 151, 154, -17 },
};
constexpr std::pair<uint8_t, int16_t> CodeTypes[] {
	{ 38, 40 }, { 39, 39 }, { 56, 59 }, { 57, 58 }, { 82, 77 }, { 83, 76 }, { 96, 92 }, { 97, 91 }, { 115, MT_VHORAK }, { 117, MT_GOLEM },
	{ 127, 80 }, { 150, 129 }, { 155, 51 }, { 156, 28 }, { 157, 33 },
};
// clang-format on

Point Add(Point a, Point b)
{
	return { a.x + b.x, a.y + b.y };
}

int ChebyshevDistance(Point a, Point b)
{
	return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

/// The dungeon-tile origin of the level's set piece.
Point SetPieceOrigin()
{
	return { 2 * SetPieceRect.x + WorldMargin, 2 * SetPieceRect.y + WorldMargin };
}

/// No monster, player, sight mark or reservation, and nothing else occupies the tile.
bool IsFreeForPopulation(Point tile)
{
	// TileVisible matters here because PopulateLevelMonsters marks the surroundings of the stairs
	// as in sight while it places monsters, which keeps random groups off them.
	return InMonsterMap(tile) && MonsterMap[tile.x][tile.y] == 0 && PlayerMap[tile.x][tile.y] == 0
	    && (DungeonFlagMap[tile.x][tile.y] & (TileVisible | TileReserved)) == 0 && !IsTileOccupied(tile);
}

std::optional<Point> RandomFreeTile()
{
	for (int i = 0; i < MaxRandomTileTries; ++i) {
		const int x = GameRandomBelow(80) + 16;
		const int y = GameRandomBelow(80) + 16;
		if (IsFreeForPopulation({ x, y }))
			return Point { x, y };
	}
	return std::nullopt;
}

/// A group's walk: draws 0, 6 and 7 step +1, 2, 3 and 4 step -1, 1 and 5 stay.
int GroupStep()
{
	switch (GameRandomBelow(8)) {
	case 0:
	case 6:
	case 7: return 1;
	case 2:
	case 3:
	case 4: return -1;
	default: return 0;
	}
}

uint8_t RegionAt(Point tile)
{
	return InWorldGrid(tile.x, tile.y) ? RegionMap[tile.x][tile.y] : 0;
}

/// Stand frames of the facing at a random frame, unfrozen, standing.
void ShowStanding(Monster &monster)
{
	SetMonsterAnimFrames(monster, MonsterGraphic::Stand, monster.facing);
	// The bound is frameCount - 1, so the last frame is not drawn: with 10 frames the start is 0
	// to 8.
	monster.anim.frame = static_cast<int8_t>(GameRandomBelow(monster.anim.frameCount - 1));
	monster.flags &= ~uint32_t { MFLAG_ALLOW_SPECIAL };
	monster.mode = MonsterMode::Stand;
}

std::expected<void, std::string> AddUnique(size_t uniqueIndex, uint8_t placement)
{
	if (auto slot = AddMonsterTypeForUnique(uniqueIndex, placement); !slot)
		return std::unexpected(std::move(slot.error()));
	return {};
}

std::expected<void, std::string> PlaceLevelFileMonsters(std::string_view path, Point origin)
{
	auto piece = DunPiece::Load(path);
	if (!piece)
		return std::unexpected(std::move(piece.error()));
	return PlaceSetPieceMonsters(*piece, origin);
}

void MakeGolemRecordsLive()
{
	// The golem records need the golem's slot, which the level's type choice adds first.
	if (LevelMonsterTypeCount == 0)
		return;
	// The records are taken from ActiveMonsters and use type slot 0, so the golem type has to be
	// the first one added. No MonsterMap cell is written for them here.
	for (int i = 0; i < 4 && ActiveMonsterCount < MaxMonsters; ++i) {
		const uint32_t index = ActiveMonsters[ActiveMonsterCount];
		ActiveMonsterCount++;
		InitMonster(Monsters[index], 0, 0, ToPoint(GolemHoldingTile));
	}
}

/// The tiles around the stairs that level population keeps free, marked and unmarked as in sight.
template <typename Fn>
void ForEachStairsTile(Fn &&fn)
{
	const int triggers = CurrentLevel == 15 ? std::min(TriggerCount, 1) : TriggerCount;
	for (int t = 0; t < triggers; ++t) {
		for (int a = -2; a <= 1; ++a) {
			for (int b = -2; b <= 1; ++b)
				fn(Point { TriggerList[t].x + a, TriggerList[t].y + b });
		}
	}
}

std::expected<void, std::string> PlaceScatteredMonsters()
{
	if (auto uniques = PlaceLevelUniques(); !uniques)
		return uniques;
	int openTiles = 0;
	for (int x = 16; x < 96; ++x) {
		for (int y = 16; y < 96; ++y)
			openTiles += IsTileSolid({ x, y }) ? 0 : 1;
	}
	// 3000 open tiles give a budget of 100 monsters, or 150 in multiplayer; with 20 records live,
	// MonsterLimit becomes 120 or 170. The sum is capped at MaxPopulation.
	const size_t budget = static_cast<size_t>(openTiles / 30 + (MultiplayerFlag ? openTiles / 60 : 0));
	MonsterLimit = std::min(ActiveMonsterCount + budget, MaxPopulation);
	std::vector<size_t> scatter;
	for (size_t i = 0; i < LevelMonsterTypeCount; ++i) {
		if ((LevelMonsterTypes[i].placement & PlacementScatter) != 0)
			scatter.push_back(i);
	}
	while (!scatter.empty() && ActiveMonsterCount < MonsterLimit) {
		const size_t slot = scatter[GameRandomBelow(static_cast<int32_t>(scatter.size()))];
		// Level 1 gets single monsters. Elsewhere half the draws give one; the rest give 2 or 3 on
		// level 2 and in crypts, 3 to 5 on other levels. PlaceMonsterGroup may still cut the
		// number.
		size_t size = 1;
		if (CurrentLevel != 1 && !GameRandomOneIn(2))
			size = CurrentLevel == 2 || CurrentLevelType == DTYPE_CRYPT ? GameRandomBelow(2) + 2 : GameRandomBelow(3) + 3;
		// A group that finds no start tile means the level has no free floor left.
		if (PlaceMonsterGroup(slot, size, nullptr, false) == 0)
			break;
	}
	return {};
}

} // namespace

int16_t DunMonsterType(uint16_t code)
{
	for (const CodeRange &range : CodeShifts) {
		if (code >= range.first && code <= range.last)
			return static_cast<int16_t>(code + range.shift);
	}
	for (const auto &[single, type] : CodeTypes) {
		if (code == single)
			return type;
	}
	return MT_INVALID;
}

void ReserveGolemRecords()
{
	if (!OnSetLevel)
		MakeGolemRecordsLive();
}

// Takes a direct index into Monsters, which the callers here pass as ActiveMonsterCount and raise
// afterwards. The map stores index + 1 so that 0 can mean empty.
void PlaceMonster(size_t index, size_t typeSlot, Point tile)
{
	if (LevelMonsterTypes[typeSlot].typeId == MT_DARAZO) {
		for (size_t i = 0; i < ActiveMonsterCount; ++i) {
			if (Monsters[i].typeSlot == typeSlot)
				return;
		}
	}
	if (InMonsterMap(tile))
		MonsterMap[tile.x][tile.y] = static_cast<int16_t>(index + 1);
	InitMonster(Monsters[index], GameRandomBelow(8), typeSlot, tile);
}

size_t PlaceMonsterGroup(size_t typeSlot, size_t count, Monster *leader, bool leashed)
{
	size_t placed = 0;
	for (int attempt = 0; attempt < 10; ++attempt) {
		// Up to ten attempts are made for a full group. An incomplete one is undone by lowering
		// the count and clearing its map cells; the tenth is kept as it stands, so the result may
		// be below count.
		if (attempt != 0) {
			ActiveMonsterCount -= placed;
			for (size_t k = 0; k < placed; ++k) {
				const Point tile = Monsters[ActiveMonsterCount + k].tile();
				if (InMonsterMap(tile))
					MonsterMap[tile.x][tile.y] = 0;
			}
		}
		placed = 0;
		Point start;
		if (leader != nullptr) {
			start = Add(leader->tile(), DirectionOffset(GameRandomBelow(8)));
		} else {
			const std::optional<Point> free = RandomFreeTile();
			if (!free)
				return 0;
			start = *free;
		}
		// With a limit of 120 and 118 live, a group of 5 is cut to 2. At the limit count becomes
		// 0, and the function returns 0 without another attempt.
		if (ActiveMonsterCount + count > MonsterLimit)
			count = MonsterLimit > ActiveMonsterCount ? MonsterLimit - ActiveMonsterCount : 0;
		const uint8_t region = RegionAt(start);
		Point tile = start;
		int failures = 0;
		while (placed < count && failures < 100) {
			// The group stays in the region of its start tile, and a leashed one within 3 tiles of
			// it on both axes. The walk goes on from a refused tile as well, so it can cross taken
			// tiles; 100 refusals end the attempt.
			const bool accepted = IsFreeForPopulation(tile) && RegionAt(tile) == region
			    && (!leashed || (std::abs(tile.x - start.x) < 4 && std::abs(tile.y - start.y) < 4));
			if (!accepted) {
				++failures;
			} else {
				const size_t index = ActiveMonsterCount;
				PlaceMonster(index, typeSlot, tile);
				ActiveMonsterCount++;
				++placed;
				Monster &minion = Monsters[index];
				if (leader != nullptr) {
					// Followers get double life. The leader's ai is copied before the Gargoyle
					// test below, so a leashed follower of a Gargoyle leader keeps the state
					// InitMonster gave it.
					minion.maxLife *= 2;
					minion.life = minion.maxLife;
					minion.intelligence = leader->intelligence;
					if (leashed) {
						minion.leaderBond = LeaderBond::Leashed;
						minion.leader = static_cast<uint8_t>(MonsterIndexOf(*leader));
						minion.ai = leader->ai;
					}
					if (minion.aiId() != MonsterAiId::Gargoyle)
						ShowStanding(minion);
				}
			}
			tile.x += GroupStep();
			tile.y += GroupStep();
		}
		if (placed >= count)
			break;
	}
	// Must equal the number of leashed followers, because IsDirectionOpenForMonster compares it
	// exactly with the members near the leader's next tile.
	if (leashed && leader != nullptr)
		leader->packCount = static_cast<uint8_t>(placed);
	return placed;
}

std::expected<Point, std::string> GetUniqueMonsterPosition(size_t uniqueIndex)
{
	// Set levels use absolute tiles for these uniques; other indices fall through to positions
	// relative to the set piece or a room or, failing that, to a random free tile.
	if (OnSetLevel) {
		switch (uniqueIndex) {
		case 1: return Point { 35, 47 };
		case 4: return Point { 32, 46 };
		case 5: return Point { 40, 45 };
		case 6: return Point { 38, 49 };
		default: break;
		}
	}
	const Point origin = SetPieceOrigin();
	switch (uniqueIndex) {
	case 2:
		if (DuveThemeIndex >= 0 && DuveThemeIndex < ThemeRoomCount) {
			const ThemeRoom &room = ThemeRooms[DuveThemeIndex];
			return Point { 2 * room.x + WorldMargin + 4, 2 * room.y + WorldMargin + 4 };
		}
		break;
	case 3: return Add(origin, { 8, 12 });
	case 4: return Add(origin, { 3, 6 });
	case 5: return Add(origin, { 5, 3 });
	case 6: return Add(origin, { 5, 9 });
	case 8: return Add(origin, { 6, 7 });
	case 9: return Add(origin, { 4, 4 });
	case 12:
		if (SealedRoomTile.x != 0 && SealedRoomTile.y != 0) {
			// PlaceUniqueMonster fills the record at this same ActiveMonsterCount right after the
			// call, so nothing may be added in between.
			DaRazoMonsterIndex = static_cast<int32_t>(ActiveMonsterCount);
			return Point { SealedRoomTile.x - 2, SealedRoomTile.y };
		}
		DaRazoMonsterIndex = -1;
		break;
	default: break;
	}
	if (const std::optional<Point> free = RandomFreeTile())
		return *free;
	return std::unexpected(fmt::format("The level has no free tile for unique monster {}.", uniqueIndex));
}

std::expected<void, std::string> PlaceUniqueMonster(size_t uniqueIndex, size_t minionSlot, size_t packSize)
{
	if (uniqueIndex >= UniqueMonsterTable.size())
		return std::unexpected(fmt::format("Unique monster {} is not in the unique monster data.", uniqueIndex));
	const size_t slot = FindLevelMonsterTypeSlot(UniqueMonsterTable[uniqueIndex].type);
	if (slot == LevelMonsterTypeCount)
		return std::unexpected(fmt::format("The level has no monster type for unique monster {}.", uniqueIndex));
	// A full record table counts as success with nothing placed, whereas a bad index or a type
	// absent from the level is an error.
	if (ActiveMonsterCount >= MaxMonsters)
		return {};
	auto tile = GetUniqueMonsterPosition(uniqueIndex);
	if (!tile)
		return std::unexpected(std::move(tile.error()));
	const size_t index = ActiveMonsterCount;
	PlaceMonster(index, slot, *tile);
	// Raised before PrepareUniqueMonster, since its pack is placed from ActiveMonsterCount on and
	// would otherwise overwrite the unique itself.
	ActiveMonsterCount++;
	return PrepareUniqueMonster(Monsters[index], uniqueIndex, minionSlot, packSize);
}

std::expected<void, std::string> PlaceLevelUniques()
{
	LevelServices &quests = GetLevelServices();
	constexpr std::pair<size_t, int> QuestUniques[] { { 0, Q_GARBUD }, { 2, Q_DUVE }, { 3, Q_LTBANNER }, { 7, Q_VEIL }, { 8, Q_WARLORD } };
	for (size_t u = 0; u < UniqueMonsterTable.size(); ++u) {
		const UniqueMonsterRecord &unique = UniqueMonsterTable[u];
		if (unique.level != CurrentLevel)
			continue;
		const size_t slot = FindLevelMonsterTypeSlot(unique.type);
		// Here an absent type just skips the unique. PlaceQuestMonsters runs earlier and adds the
		// types of uniques 7 and 8 when their quests are available, so that they are found here.
		if (slot == LevelMonsterTypeCount)
			continue;
		const auto quest = std::find_if(std::begin(QuestUniques), std::end(QuestUniques), [u](const auto &entry) { return entry.first == u; });
		if (quest != std::end(QuestUniques) && quests.QuestState(quest->second) == 0)
			continue;
		if (auto placed = PlaceUniqueMonster(u, slot, 8); !placed)
			return placed;
	}
	return {};
}

std::expected<void, std::string> PrepareUniqueMonster(Monster &monster, size_t uniqueIndex, size_t minionSlot, size_t packSize)
{
	const UniqueMonsterRecord &unique = UniqueMonsterTable[uniqueIndex];
	monster.uniqueId = static_cast<uint8_t>(uniqueIndex);
	// For maxHp 100 the stored life is 6400 in multiplayer and 3200 otherwise, with 64 as the
	// single-player minimum: maxHp 1 gives 64, not 32.
	monster.maxLife = MultiplayerFlag ? unique.maxHp * 64 : std::max(unique.maxHp * 32, 64);
	monster.life = monster.maxLife;
	monster.ai = static_cast<uint8_t>(unique.ai);
	monster.intelligence = unique.intelligence;
	monster.minDamage = unique.minDamage;
	monster.minDamageSpecial = unique.minDamage;
	monster.maxDamage = unique.maxDamage;
	monster.maxDamageSpecial = unique.maxDamage;
	monster.drainStrength = unique.reducePlayerStrength;
	monster.drainMagic = unique.reducePlayerMagic;
	monster.drainDexterity = unique.reducePlayerDexterity;
	monster.drainVitality = unique.reducePlayerVitality;
	monster.drainMaxLife = unique.reducePlayerMaxHP;
	monster.drainMaxMana = unique.reducePlayerMaxMana;
	monster.resistances = unique.resistance;
	monster.talkText = unique.talkMessage;
	monster.lightId = static_cast<int8_t>(uniqueIndex == 10 ? NoLight : AddLight(monster.tile(), 3));

	LevelServices &quests = GetLevelServices();
	const MonsterAiId ai = monster.aiId();
	// A talk text puts the unique into Talking. In the branch without full quests, the succubus
	// loses her text first, and Vadavaz starts Normal once the quest's progress is above 3, text
	// or not.
	if (quests.LacksFullQuests()) {
		if (ai == MonsterAiId::VadavazSuccubus)
			monster.talkText = -1;
		if (ai == MonsterAiId::Vadavaz && GetMonsterServices().QuestProgress1(Q_BETRAYER) > 3)
			monster.goal = MonsterGoal::Normal;
		else if (monster.talkText != -1)
			monster.goal = MonsterGoal::Talking;
	} else if (monster.talkText != -1) {
		monster.goal = MonsterGoal::Talking;
	}

	// Scaling starts from the life set above: 3200 becomes 16000 on difficulty 1, or 12800 in
	// single-player with AshmournActive. Damage 10 becomes 24 there and 46 on difficulty 2.
	if (GameDifficulty == 1 || GameDifficulty == 2) {
		const bool expansionSingle = AshmournActive && !MultiplayerFlag;
		if (GameDifficulty == 1)
			monster.maxLife = 3 * monster.maxLife + (expansionSingle ? 3200 : 6400);
		else
			monster.maxLife = 4 * monster.maxLife + (expansionSingle ? 6400 : 12800);
		monster.life = monster.maxLife;
		for (uint8_t *damage : { &monster.minDamage, &monster.maxDamage, &monster.minDamageSpecial, &monster.maxDamageSpecial })
			*damage = static_cast<uint8_t>(GameDifficulty == 1 ? 2 * *damage + 4 : 4 * *damage + 6);
	}

	if (auto trn = LoadUniqueMonsterTrn(monster); !trn)
		return trn;
	monster.uniqueTrnIndex = static_cast<uint8_t>(UniqueTrnCounter);
	UniqueTrnCounter++;

	// A zero in the table keeps the armor class the monster already has; another value replaces
	// it, with 50 added on difficulty 1 and 80 on difficulty 2.
	if (unique.customArmorClass != 0)
		monster.armorClass = static_cast<uint8_t>(unique.customArmorClass + (GameDifficulty == 1 ? 50 : (GameDifficulty == 2 ? 80 : 0)));

	// The pack comes after the fields above because followers copy the leader's intelligence and,
	// when leashed, its ai.
	if (unique.monsterPack != UniqueMonsterPack::None)
		PlaceMonsterGroup(minionSlot, packSize, &monster, unique.monsterPack == UniqueMonsterPack::Leashed);

	// ShowStanding clears MFLAG_ALLOW_SPECIAL, which UpdateLeaderBond later looks for on a
	// Gargoyle leader.
	if (ai != MonsterAiId::Gargoyle)
		ShowStanding(monster);
	return {};
}

std::expected<void, std::string> PlaceQuestMonsters()
{
	LevelServices &quests = GetLevelServices();
	if (OnSetLevel) {
		if (SetLevelId == 1)
			return PlaceUniqueMonster(1, 0, 0);
		if (SetLevelId == 5) {
			// The types are registered first, as PlaceUniqueMonster fails for a type the level
			// lacks.
			for (const size_t unique : { 4, 5, 6 }) {
				if (auto added = AddUnique(unique, PlacementUnique); !added)
					return added;
			}
			for (const size_t unique : { 4, 5, 6 }) {
				if (auto placed = PlaceUniqueMonster(unique, 0, 0); !placed)
					return placed;
			}
		}
		return {};
	}

	const Point origin = SetPieceOrigin();
	if (quests.QuestAvailableHere(Q_BUTCHER)) {
		if (auto placed = PlaceUniqueMonster(9, 0, 0); !placed)
			return placed;
	}
	if (quests.LacksFullQuests() && CurrentLevel == quests.QuestLevel(Q_SKELKING)) {
		// The first skeleton type in the level supplies the followers, and the break keeps the
		// unique from being placed again for the next one. Without a skeleton type it is not
		// placed.
		for (size_t slot = 0; slot < LevelMonsterTypeCount; ++slot) {
			if (!IsSkeletonType(LevelMonsterTypes[slot].typeId))
				continue;
			if (auto placed = PlaceUniqueMonster(1, slot, 30); !placed)
				return placed;
			break;
		}
	}
	struct QuestPiece {
		int quest;
		std::string_view path;
		Point offset;
	};
	constexpr QuestPiece QuestPieces[] {
		{ Q_LTBANNER, "levels\\l1data\\banner1.dun", { 0, 0 } },
		{ Q_BLOOD, "levels\\l2data\\blood2.dun", { 0, 0 } },
		{ Q_BLIND, "levels\\l2data\\blind2.dun", { 0, 0 } },
		{ Q_ANVIL, "levels\\l3data\\anvil.dun", { 2, 2 } },
		{ Q_WARLORD, "levels\\l4data\\warlord.dun", { 0, 0 } },
	};
	for (const QuestPiece &piece : QuestPieces) {
		if (!quests.QuestAvailableHere(piece.quest))
			continue;
		if (auto placed = PlaceLevelFileMonsters(piece.path, Add(origin, piece.offset)); !placed)
			return placed;
		if (piece.quest == Q_WARLORD) {
			if (auto added = AddUnique(8, PlacementScatter); !added)
				return added;
		}
	}
	if (quests.QuestAvailableHere(Q_VEIL)) {
		if (auto added = AddUnique(7, PlacementScatter); !added)
			return added;
	}
	// Without a theme room for it the quest is switched off, and PlaceLevelUniques, which runs
	// later, then skips unique 2.
	if (quests.QuestAvailableHere(Q_DUVE) && DuveThemeIndex == -1)
		quests.SetQuestState(Q_DUVE, 0);
	if (quests.LacksFullQuests() && CurrentLevel == quests.QuestLevel(Q_BETRAYER)) {
		for (const size_t unique : { 4, 5 }) {
			if (auto added = AddUnique(unique, PlacementUnique); !added)
				return added;
		}
		for (const size_t unique : { 4, 5, 6 }) {
			if (auto placed = PlaceUniqueMonster(unique, 0, 0); !placed)
				return placed;
		}
		if (auto placed = PlaceLevelFileMonsters("levels\\l4data\\vile1.dun", origin); !placed)
			return placed;
	}
	// If the level already holds a unique or a monster of this type, the first such record is
	// adopted and no new one is made.
	if (CurrentLevel == 24) {
		DaRazoMonsterIndex = -1;
		const size_t slot = FindLevelMonsterTypeSlot(MT_DARAZO);
		if (slot != LevelMonsterTypeCount) {
			for (size_t i = 0; i < ActiveMonsterCount; ++i) {
				if (Monsters[i].isUnique() || Monsters[i].typeSlot == slot) {
					DaRazoMonsterIndex = static_cast<int32_t>(i);
					return {};
				}
			}
		}
		return PlaceUniqueMonster(12, 0, 0);
	}
	return {};
}

std::expected<void, std::string> PlaceSetPieceMonsters(const DunPiece &piece, Point origin)
{
	// Added before the piece's own types so that the golem can take slot 0, and before the layer
	// test so that a piece without monsters still provides it.
	if (auto golem = AddMonsterType(MT_GOLEM, PlacementSpecial); !golem)
		return std::unexpected(std::move(golem.error()));
	if (OnSetLevel)
		MakeGolemRecordsLive();
	if (!piece.HasLayers())
		return {};
	for (int y = 0; y < 2 * piece.Height(); ++y) {
		for (int x = 0; x < 2 * piece.Width(); ++x) {
			const uint8_t code = static_cast<uint8_t>(piece.LayerValue(DunLayer::Monsters, x, y) & 0xFF);
			if (code == 0)
				continue;
			const int16_t type = DunMonsterType(code);
			if (type == MT_INVALID) {
				LogWarn("The level piece {} names no monster type with code {} at ({}, {})", piece.Name(), code, x, y);
				continue;
			}
			auto slot = AddMonsterType(type, PlacementSpecial);
			if (!slot)
				return std::unexpected(std::move(slot.error()));
			const Point tile = Add(origin, { x, y });
			// A full table or a tile off the map skips the monster but keeps its type, which was
			// added above.
			if (ActiveMonsterCount >= MaxMonsters || !InMonsterMap(tile))
				continue;
			PlaceMonster(ActiveMonsterCount, *slot, tile);
			ActiveMonsterCount++;
		}
	}
	return {};
}

namespace {

/// The monsters of the four quarter files of the last level, each at its quarter's origin.
std::expected<void, std::string> PlaceVhorakQuarterMonsters()
{
	constexpr std::string_view Quarters[] { "levels\\l4data\\vhor1.dun", "levels\\l4data\\vhor2a.dun", "levels\\l4data\\vhor3a.dun",
		"levels\\l4data\\vhor4a.dun" };
	for (size_t q = 0; q < 4; ++q) {
		const Point origin { 2 * SealQuarterPositions[q].x + WorldMargin, 2 * SealQuarterPositions[q].y + WorldMargin };
		if (auto placed = PlaceLevelFileMonsters(Quarters[q], origin); !placed)
			return placed;
	}
	return {};
}

} // namespace

std::expected<void, std::string> PopulateLevelMonsters()
{
	if (!OnSetLevel && CurrentLevel == 16) {
		if (auto placed = PlaceVhorakQuarterMonsters(); !placed)
			return placed;
	}
	ForEachStairsTile([](Point tile) { ApplyVision(tile, 15, 0, false); });
	std::expected<void, std::string> placed = PlaceQuestMonsters();
	if (placed && !OnSetLevel)
		placed = PlaceScatteredMonsters();
	// The marks are removed on failure too, before the error is returned, or the stairs would stay
	// marked as in sight.
	ForEachStairsTile([](Point tile) { ClearVisionArea(tile, 15); });
	if (!placed)
		return placed;
	// Graphics load last because placement itself adds monster types.
	return LoadMonsterGraphics();
}

void UpdateLeaderBond(Monster &monster)
{
	if (monster.leaderBond == LeaderBond::None)
		return;
	Monster *leader = GetMonsterLeader(monster);
	if (leader == nullptr)
		return;
	const Point target = ToPoint(leader->position.future);
	// A blocked line to the leader turns Leashed into Separated; a clear line within 3 tiles turns
	// it back. packCount moves with both changes so the leader's step test stays exact.
	if (!LineClear([](Point tile) { return IsTileNotSolid(tile); }, monster.tile(), target)) {
		if (monster.leaderBond == LeaderBond::Leashed) {
			monster.leaderBond = LeaderBond::Separated;
			leader->packCount--;
		}
		return;
	}
	if (monster.leaderBond == LeaderBond::Separated && ChebyshevDistance(monster.tile(), target) <= 3) {
		leader->packCount++;
		monster.leaderBond = LeaderBond::Leashed;
	}
	if (monster.leaderBond != LeaderBond::Leashed)
		return;
	// A follower at 20 alert ticks lifts a leader at 5 to 19 and passes on its own tile as
	// position.last.
	if (monster.alertTicks > leader->alertTicks) {
		leader->position.last = monster.position.tile;
		leader->alertTicks = static_cast<uint8_t>(monster.alertTicks - 1);
	}
	if (leader->aiId() == MonsterAiId::Gargoyle && leader->hasFlag(MFLAG_ALLOW_SPECIAL)) {
		leader->flags &= ~uint32_t { MFLAG_ALLOW_SPECIAL };
		leader->mode = MonsterMode::SpecialMeleeAttack;
	}
}

void UnlinkMonsterFromPack(Monster &monster)
{
	const size_t index = MonsterIndexOf(monster);
	const UniqueMonsterRecord *unique = monster.uniqueRecord();
	// When the leader goes, its leashed followers are set free; when a leashed follower goes, the
	// leader's count drops by one, or its steps would be refused for want of a member.
	if (unique != nullptr && unique->monsterPack == UniqueMonsterPack::Leashed) {
		for (size_t i = 0; i < ActiveMonsterCount; ++i) {
			Monster &member = Monsters[ActiveMonsters[i]];
			if (member.leaderBond == LeaderBond::Leashed && member.leader == index)
				member.leaderBond = LeaderBond::None;
		}
	}
	if (monster.leaderBond == LeaderBond::Leashed) {
		if (Monster *leader = GetMonsterLeader(monster))
			leader->packCount--;
	}
}

Monster *PrepareSkeletonMonster()
{
	const std::optional<size_t> slot = PickSkeletonSlot();
	if (!slot || ActiveMonsterCount >= MaxMonsters)
		return nullptr;
	// The record starts at tile (0, 0); SpawnSkeletonNear then sets tile, future and old together
	// and writes the map cell.
	Monster *skeleton = SpawnMonster({ 0, 0 }, 0, *slot, false);
	if (skeleton != nullptr)
		StartMonsterStand(*skeleton, 0);
	return skeleton;
}

Monster *SpawnSkeletonNear(Point tile)
{
	// Room is looked for before a record is created, so a crowded spot spawns nothing. The random
	// neighbour is drawn just when the tile itself is taken.
	std::vector<Point> around;
	for (int dy = -1; dy <= 1; ++dy) {
		for (int dx = -1; dx <= 1; ++dx) {
			const Point neighbour { tile.x + dx, tile.y + dy };
			if ((dx != 0 || dy != 0) && !IsTileOccupied(neighbour))
				around.push_back(neighbour);
		}
	}
	const bool tileFree = !IsTileOccupied(tile);
	if (!tileFree && around.empty())
		return nullptr;
	Monster *skeleton = PrepareSkeletonMonster();
	if (skeleton == nullptr)
		return nullptr;
	const Point at = tileFree ? tile : around[static_cast<size_t>(GameRandomBelow(static_cast<int32_t>(around.size())))];
	skeleton->position.tile = skeleton->position.future = skeleton->position.old = { static_cast<uint8_t>(at.x), static_cast<uint8_t>(at.y) };
	if (InMonsterMap(at))
		MonsterMap[at.x][at.y] = static_cast<int16_t>(MonsterIndexOf(*skeleton) + 1);
	return skeleton;
}

} // namespace morvellian
