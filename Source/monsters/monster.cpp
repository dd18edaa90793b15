/*
 * Owns the monster tables and runs each record through its life: reset for a level, handed out,
 * filled from its type, and returned to the free list. `ActiveMonsters` is one permutation of the
 * indices split at `ActiveMonsterCount`, so spawning moves the split up by one and deleting swaps
 * an entry behind it. The type slots must be filled before a spawn, since a new record copies its
 * stats from its slot's type. `MonsterMap` is kept apart from the list: deleting a monster does
 * not clear its cells, so callers take it off the map themselves.
 */
#include "monsters/monster.hpp"

#include <algorithm>
#include <cstdlib>

#include "engine/random.hpp"
#include "view/lighting.hpp"
#include "engine/movement_geometry.hpp"
#include "engine/lifecycle.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster_tick.hpp"
#include "monsters/monster_services.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"

namespace morvellian {

std::array<Monster, MaxMonsters> Monsters;
std::array<uint32_t, MaxMonsters> ActiveMonsters;
size_t ActiveMonsterCount = 0;
std::array<LevelMonsterType, MaxLevelMonsterTypes> LevelMonsterTypes;
size_t LevelMonsterTypeCount = 0;
size_t MonsterLimit = MaxMonsters;
int32_t MonsterGraphicsLoad = 0;
int32_t UniqueTrnCounter = 0;
// Unlike the counters above, these are not reset by `InitLevelMonsters`.
std::array<int32_t, MaxMonsterTypes> MonsterKillCounts {};
int16_t MonsterMap[MonsterMapSize][MonsterMapSize];

namespace {

// Opposite directions are four apart: 1 is (0, 1) and 5 is (0, -1).
constexpr Point DirectionOffsets[8] { { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 }, { 0, -1 }, { 1, -1 }, { 1, 0 } };

bool IsMarkedForSector(size_t index)
{
	return GetSurvivorsServices().IsMonsterMarkedForSector(static_cast<int>(index));
}

/// Damage d on nightmare (2d + 4) or hell (4d + 6), in a byte.
uint8_t ScaleDamage(uint8_t damage, int difficulty)
{
	// Anything but 1 takes the hell formula, so callers must keep normal difficulty out. A damage
	// of 10 becomes 24 or 46; the byte holds results for inputs up to 125 on nightmare and 62 on
	// hell.
	return static_cast<uint8_t>(difficulty == 1 ? 2 * damage + 4 : 4 * damage + 6);
}

} // namespace

const UniqueMonsterRecord *Monster::uniqueRecord() const
{
	return uniqueId < UniqueMonsterTable.size() ? &UniqueMonsterTable[uniqueId] : nullptr;
}

const MonsterTypeRecord *Monster::typeRecord() const
{
	// The count decides whether a slot is valid: a slot behind it may still carry the type of an
	// earlier level. `data()` makes no such test, so use this method when the slot is in doubt.
	if (typeSlot >= LevelMonsterTypeCount)
		return nullptr;
	const int16_t typeId = type().typeId;
	return typeId >= 0 && static_cast<size_t>(typeId) < MonsterTypeTable.size() ? &MonsterTypeTable[static_cast<size_t>(typeId)] : nullptr;
}

Point DirectionOffset(int direction)
{
	return direction >= 0 && direction < 8 ? DirectionOffsets[direction] : Point {};
}

int DirectionTo(Point from, Point to)
{
	return GetDirection(from.x, from.y, to.x, to.y);
}

void InitLevelMonsters()
{
	LevelMonsterTypeCount = 0;
	MonsterGraphicsLoad = 0;
	// Only the placement bits are cleared; type ids, sprites and sounds stay in the slots, which
	// the zero count above makes invalid.
	for (LevelMonsterType &slot : LevelMonsterTypes)
		slot.placement = 0;
	for (Monster &monster : Monsters) {
		monster.modeData3 = 0;
		monster.position.tile = {};
		monster.position.temp = {};
		monster.position.future = {};
		monster.position.old = {};
		monster.goal = MonsterGoal::None;
		monster.mode = MonsterMode::Stand;
		monster.modeData1 = 0;
		monster.modeData2 = 0;
		ActorPositionClearOffsets(monster.position);
		monster.facing = static_cast<uint8_t>(GameRandomBelow(8));
		// A plain assignment, so golem, berserk and target flags of the last level go too.
		monster.flags = MFLAG_NO_ENEMY;
		monster.anim = {};
		monster.enemy = 0;
		monster.finished = 0;
		monster.enemyTile = {};
		// The second draw keeps the generator where every machine expects it.
		DiscardGameRandom(1);
	}
	ActiveMonsterCount = 0;
	NoteMonsterGolemsChanged();
	MonsterLimit = MaxMonsters;
	// Identity order gives the first four spawns the records 0..3, which belong to the golems.
	for (uint32_t i = 0; i < MaxMonsters; ++i)
		ActiveMonsters[i] = i;
	UniqueTrnCounter = 0;
}

void ClearMonsterMap()
{
	for (auto &column : MonsterMap)
		std::fill(std::begin(column), std::end(column), int16_t { 0 });
}

void InitMonster(Monster &monster, int direction, size_t typeSlot, Point tile)
{
	// The slot must hold a valid type, as nothing is checked here. The random draws below run in a
	// fixed order: tick, frame, life, drop seed, think seed. Moving one changes every later result
	// of the generator.
	const MonsterTypeRecord &data = LevelMonsterTypes[typeSlot].data();
	monster.facing = static_cast<uint8_t>(direction);
	monster.drawFacing = static_cast<uint8_t>(direction);
	monster.position.tile = ToTile(tile);
	monster.position.future = ToTile(tile);
	// The old tile must match as well, because `RemoveMonsterFromMap` searches around it.
	monster.position.old = ToTile(tile);
	ActorPositionClearOffsets(monster.position);
	monster.anim = {};
	monster.typeSlot = static_cast<uint8_t>(typeSlot);
	monster.mode = MonsterMode::Stand;
	// Has to precede the next two draws, which take their bounds from the tick and frame counts it
	// sets. The random start keeps monsters of one type from moving in step.
	NewMonsterAnimation(monster, MonsterGraphic::Stand, direction);
	monster.anim.tickInFrame = static_cast<int8_t>(GameRandomBelow(monster.anim.ticksPerFrame - 1));
	monster.anim.frame = static_cast<int8_t>(GameRandomBelow(monster.anim.frameCount - 1));

	const int32_t spread = data.hitPointsMaximum - data.hitPointsMinimum + 1;
	// Life is held in 64ths of a point. A type with 10 to 20 points has a spread of 11; a draw of
	// 5 gives 15 points, stored as 960.
	monster.maxLife = (data.hitPointsMinimum + std::max(GameRandomBelow(spread), 0)) * 64;
	// Single player halves the life but leaves at least one whole point: 960 becomes 480, while 64
	// stays 64.
	if (!MultiplayerFlag)
		monster.maxLife = std::max(monster.maxLife / 2, 64);
	monster.life = monster.maxLife;

	monster.ai = static_cast<uint8_t>(data.ai);
	monster.intelligence = data.intelligence;
	monster.goal = MonsterGoal::Normal;
	monster.goalData1 = 0;
	monster.goalData2 = 0;
	monster.goalData3 = 0;
	monster.stepCount = 0;
	monster.enemy = 0;
	monster.finished = 0;
	monster.alertTicks = 0;
	// A reused record may still name a unique; 255 makes it ordinary again.
	monster.uniqueId = 255;
	monster.lightId = NoLight;
	monster.dropSeed = static_cast<uint32_t>(NextGameRandom());
	monster.thinkSeed = static_cast<uint32_t>(NextGameRandom());
	monster.hitByPlayers = 0;

	monster.minDamage = data.minDamage;
	monster.maxDamage = data.maxDamage;
	monster.minDamageSpecial = data.minDamageSpecial;
	monster.maxDamageSpecial = data.maxDamageSpecial;
	monster.armorClass = data.armorClass;
	monster.drainStrength = data.reducePlayerStrength;
	monster.drainMagic = data.reducePlayerMagic;
	monster.drainDexterity = data.reducePlayerDexterity;
	monster.drainVitality = data.reducePlayerVitality;
	monster.drainMaxLife = data.reducePlayerMaxHP;
	monster.drainMaxMana = data.reducePlayerMaxMana;
	monster.resistances = data.resistance;
	monster.leader = 255;
	monster.leaderBond = LeaderBond::None;
	// A record reused from an earlier level must not keep that level's pack (the snapshot codes it).
	monster.packCount = 0;
	monster.flags = data.abilityFlags;
	// Also covers the spawn itself: `SpawnMonster` raises the live count before it calls this
	// method and does not note the change on its own.
	NoteMonsterGolemsChanged();
	monster.talkText = -1;

	if (monster.aiId() == MonsterAiId::Gargoyle) {
		// The stone pose: the special animation, held.
		NewMonsterAnimation(monster, MonsterGraphic::Special, direction);
		// Must follow the copy of the type's flags, which would wipe it. The flag marks the held
		// pose until `WakeGargoyle` clears it.
		monster.flags |= MFLAG_ALLOW_SPECIAL;
		monster.anim.frame = 0;
		monster.mode = MonsterMode::SpecialMeleeAttack;
	}

	// Works on the life already halved for single player, and the flat bonus is halved only with
	// `AshmournActive`. From 960 on nightmare, multiplayer gives 3 * 960 + 6400 = 9280; single
	// player gives 3 * 480 + 6400 = 7840, or 4640 with the smaller bonus.
	if (GameDifficulty == 1 || GameDifficulty == 2) {
		const bool expansionSingle = AshmournActive && !MultiplayerFlag;
		if (GameDifficulty == 1) {
			monster.maxLife = 3 * monster.maxLife + (expansionSingle ? 3200 : 6400);
			monster.armorClass = static_cast<uint8_t>(monster.armorClass + 50);
		} else {
			monster.maxLife = 4 * monster.maxLife + (expansionSingle ? 6400 : 12800);
			monster.armorClass = static_cast<uint8_t>(monster.armorClass + 80);
			monster.resistances = data.resistanceHell;
		}
		// Life was set before the maximum grew, so without this the monster would start wounded.
		monster.life = monster.maxLife;
		monster.minDamage = ScaleDamage(monster.minDamage, GameDifficulty);
		monster.maxDamage = ScaleDamage(monster.maxDamage, GameDifficulty);
		monster.minDamageSpecial = ScaleDamage(monster.minDamageSpecial, GameDifficulty);
		monster.maxDamageSpecial = ScaleDamage(monster.maxDamageSpecial, GameDifficulty);
	}
}

Monster *SpawnMonster(Point tile, int direction, size_t typeSlot, bool addToMap)
{
	// A refusal changes nothing: no index is taken and no random number drawn.
	if (ActiveMonsterCount >= MaxMonsters || typeSlot >= LevelMonsterTypeCount)
		return nullptr;
	// The first free index sits right behind the live ones: with 7 live, entry 7 is taken and the
	// count becomes 8.
	const uint32_t index = ActiveMonsters[ActiveMonsterCount];
	ActiveMonsterCount++;
	Monster &monster = Monsters[index];
	// Whatever the cell held is overwritten. A monster off the map or spawned without `addToMap`
	// is live but cannot be found by tile.
	if (addToMap && InMonsterMap(tile))
		MonsterMap[tile.x][tile.y] = static_cast<int16_t>(index + 1);
	InitMonster(monster, direction, typeSlot, tile);
	return &monster;
}

void DeleteMonsterList()
{
	// A finished golem keeps its place in the list and is only moved to the holding tile, which
	// `FindPlayerGolem` takes as absent. Clearing `finished` ends the removal. Monsters marked for
	// a sector are left alone in both loops.
	for (size_t i = 0; i < 4; ++i) {
		Monster &golem = Monsters[i];
		if (golem.finished == 0 || IsMarkedForSector(i))
			continue;
		golem.position.tile = GolemHoldingTile;
		golem.position.future = {};
		golem.position.old = {};
		ActorPositionClearOffsets(golem.position);
		golem.finished = 0;
	}
	if (ActiveMonsterCount <= 4)
		return;
	// Relies on the golems filling the first four list entries. The position advances only past a
	// kept monster, because a removal brings the last live entry here and that one needs checking
	// too.
	for (size_t i = 4; i < ActiveMonsterCount;) {
		const uint32_t index = ActiveMonsters[i];
		Monster &monster = Monsters[index];
		if (monster.finished == 0 || IsMarkedForSector(index)) {
			++i;
			continue;
		}
		CursorTargets &cursor = GetItemServices().targets;
		if (cursor.monster == static_cast<int32_t>(index))
			cursor.monster = -1;
		// The light must go now: `InitMonster` overwrites the id when the record is reused.
		if (monster.hasFlag(MFLAG_BERSERK))
			RemoveLight(monster.lightId);
		// Swapping keeps the removed index in the array, as the first free entry, so the next
		// spawn reuses it.
		std::swap(ActiveMonsters[i], ActiveMonsters[ActiveMonsterCount - 1]);
		ActiveMonsterCount--;
		NoteMonsterGolemsChanged();
		// Monsters hunting the removed one lose their enemy, or they would turn on whichever
		// monster gets the index next.
		for (size_t j = 0; j < ActiveMonsterCount; ++j) {
			Monster &other = Monsters[ActiveMonsters[j]];
			if (other.hasFlag(MFLAG_TARGETS_MONSTER) && other.enemy == index)
				other.flags |= MFLAG_NO_ENEMY;
		}
	}
}

Monster *FindMonsterAtTile(Point tile, bool ignoreWalkingIn)
{
	if (!InMonsterMap(tile))
		return nullptr;
	const int cell = MonsterMap[tile.x][tile.y];
	if (cell == 0 || (ignoreWalkingIn && cell < 0))
		return nullptr;
	// Undoes both codings: index 7 is stored as 8 when standing and as ~7 = -8 when walking in,
	// and either gives 8 - 1 = 7. Record 0 uses 1 and -1, which leaves 0 for an empty cell.
	const int index = std::abs(cell) - 1;
	return index < MaxMonsters ? &Monsters[index] : nullptr;
}

void SetMonsterMapCell(const Monster &monster, Point tile, bool walkingIn)
{
	// Writes this one cell only; a cell the monster held before stays until it is cleared.
	if (!InMonsterMap(tile))
		return;
	const auto index = static_cast<int16_t>(MonsterIndexOf(monster));
	MonsterMap[tile.x][tile.y] = walkingIn ? static_cast<int16_t>(~index) : static_cast<int16_t>(index + 1);
}

void RemoveMonsterFromMap(const Monster &monster)
{
	const auto index = static_cast<int16_t>(MonsterIndexOf(monster));
	// Call this while the old tile is still within one step of every cell the monster holds; cells
	// further off are not found.
	const Point centre = ToPoint(monster.position.old);
	for (int dx = -1; dx <= 1; ++dx) {
		for (int dy = -1; dy <= 1; ++dy) {
			const Point tile { centre.x + dx, centre.y + dy };
			if (!InMonsterMap(tile))
				continue;
			int16_t &cell = MonsterMap[tile.x][tile.y];
			// Neighbours may stand in the same block, so only this monster's two codes are
			// cleared.
			if (cell == index + 1 || cell == ~index)
				cell = 0;
		}
	}
}

size_t MonsterIndexOf(const Monster &monster)
{
	// Valid only for a reference into `Monsters`, not for a copy of a record.
	return static_cast<size_t>(&monster - Monsters.data());
}

MonsterMode GetMonsterMode(const Monster &monster)
{
	if (monster.mode != MonsterMode::Petrified)
		return monster.mode;
	// Stays Petrified when the service knows no kept mode for the monster.
	return GetMonsterServices().PetrifiedMonsterMode(MonsterIndexOf(monster)).value_or(MonsterMode::Petrified);
}

namespace {
uint32_t golemsRevision = 0;
} // namespace

void NoteMonsterGolemsChanged()
{
	++golemsRevision;
}

uint32_t MonsterGolemsRevision()
{
	return golemsRevision;
}

bool IsTargetableMonster(const Monster &monster)
{
	return monster.life >= 64 && !monster.hasFlag(MFLAG_HIDDEN) && !IsPlayerGolem(monster);
}

Monster *FindPlayerGolem(const Player &player)
{
	const int owner = PlayerIndexOf(player);
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		// For a golem `goalData3` holds the owner's player index. Parked golems are still in the
		// live list, hence the test of the tile.
		if (monster.type().typeId == MT_GOLEM && monster.position.tile != GolemHoldingTile && monster.goalData3 == owner
		    && monster.life != 0)
			return &monster;
	}
	return nullptr;
}

Monster *FindUniqueMonster(uint8_t uniqueId)
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		// Pass a real unique id: 255 would match the first ordinary monster. Only live records are
		// searched, as free ones may keep an old id.
		if (monster.uniqueId == uniqueId)
			return &monster;
	}
	return nullptr;
}

Monster *GetMonsterLeader(const Monster &monster)
{
	// The leader is a record index, not a position in `ActiveMonsters`, and is not checked for
	// being alive.
	return monster.leader == 255 ? nullptr : &Monsters[monster.leader];
}

void SetMonsterEnemyId(Monster &monster, int id)
{
	// The flag tells apart what the byte alone cannot: id 3 and id 203 both store 3, the first as
	// monster 3 with the flag set, the second as player 3 with it cleared.
	if (id < MaxMonsters) {
		monster.flags |= MFLAG_TARGETS_MONSTER;
		monster.enemy = static_cast<uint8_t>(id);
		monster.enemyTile = Monsters[id].position.future;
		return;
	}
	monster.flags &= ~uint32_t { MFLAG_TARGETS_MONSTER };
	monster.enemy = static_cast<uint8_t>(id - MaxMonsters);
	// For a player outside the table the previous enemy tile stays.
	if (monster.enemy < PlayerTable.size())
		monster.enemyTile = PlayerTable[monster.enemy].position.future;
}

int GetMonsterEnemyId(const Monster &monster)
{
	return monster.hasFlag(MFLAG_TARGETS_MONSTER) ? monster.enemy : monster.enemy + MaxMonsters;
}

void TagMonsterHitBy(Monster &monster, const Player &player)
{
	// One bit per player: player 2 sets the value 4.
	monster.hitByPlayers |= static_cast<uint8_t>(1 << PlayerIndexOf(player));
}

void PetrifyMonster(Monster &monster)
{
	// The mode it had is lost from the record here; `GetMonsterMode` has to ask the service for
	// it.
	monster.mode = MonsterMode::Petrified;
	monster.anim.frozen = true;
}

void ClearMonsterTargetsOn(const Player &player)
{
	// The local player's level is left with it, except in a lockstep game: there every peer running the level
	// takes a departing hero off its hunters alike, its own one too, so that they go on the same everywhere.
	if ((&player == LocalPlayer() && !IsLockstepNetGame()) || !IsPlayerOnActiveLevel(player))
		return;
	const int index = PlayerIndexOf(player);
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		// Without the flag test a monster hunting golem 2 would be taken for one hunting player 2.
		// The enemy number itself is kept.
		if (!monster.hasFlag(MFLAG_TARGETS_MONSTER) && monster.enemy == index)
			monster.flags |= MFLAG_NO_ENEMY;
	}
}

int MonsterItemLevel(const Monster &monster, int difficulty)
{
	int level = monster.data().level;
	// A unique of level 14 counts as 28, and 58 on hell. One with level 0 whose type is level 20
	// counts as 25, and 40 on nightmare.
	if (const UniqueMonsterRecord *unique = monster.uniqueRecord(); unique != nullptr)
		level = unique->level != 0 ? 2 * unique->level : level + 5;
	if (difficulty == 1)
		level += 15;
	else if (difficulty == 2)
		level += 30;
	return level;
}

int MonsterHitChanceFrom(const Monster &monster, int chance, int difficulty)
{
	// The custom chance replaces the type's before the bonus is added, and 0 means it has none. A
	// chance of 50 becomes 170 on hell; nothing caps it here.
	if (const UniqueMonsterRecord *unique = monster.uniqueRecord(); unique != nullptr && unique->customToHit != 0)
		chance = unique->customToHit;
	if (difficulty == 1)
		chance += 85;
	else if (difficulty == 2)
		chance += 120;
	return chance;
}

int MonsterSpecialHitChance(const Monster &monster, int difficulty)
{
	// The monster's own chance is returned as it stands, with no difficulty bonus.
	if (monster.hasFlag(MFLAG_OWN_HIT_CHANCE))
		return monster.golemHitChance;
	return MonsterHitChanceFrom(monster, monster.data().toHitSpecial, difficulty);
}

bool WakeGargoyle(Monster &monster)
{
	// Also false for a gargoyle already awake, so only the call that ends the pose returns true.
	if (monster.aiId() != MonsterAiId::Gargoyle || !monster.hasFlag(MFLAG_ALLOW_SPECIAL))
		return false;
	monster.flags &= ~uint32_t { MFLAG_ALLOW_SPECIAL };
	monster.mode = MonsterMode::SpecialMeleeAttack;
	return true;
}

std::string_view MonsterShownName(const Monster &monster)
{
	// A unique whose id has no row in the table falls back to its type's name.
	const UniqueMonsterRecord *unique = monster.isUnique() ? monster.uniqueRecord() : nullptr;
	return TranslateWithContext("monster", unique != nullptr ? unique->name : monster.data().name);
}

} // namespace morvellian
