#pragma once
// The monsters of the current level: the table of 200 monster records, the list of live ones, the 24
// monster type slots of the level, the monster map, and the primitives that create, find, register and
// remove monsters.
//
// Records 0..3 are the golems of the four player slots; ordinary monsters take the indices behind them.
// `ActiveMonsters` holds the live indices first (`ActiveMonsterCount` of them), then the free ones in the
// order they are handed out. A `MonsterMap` cell is 0, index + 1 where a monster stands, or the complement
// of the index where one walks in. Everything creating or moving a monster draws from the game random
// generator in a fixed order, so every machine and every reload builds the same level.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "utils/rectangle.hpp"
#include "render/clx_sprite.hpp"
#include "view/animation.hpp"
#include "monsters/monster_data.hpp"

namespace morvellian {

struct Player;

inline constexpr int MaxMonsters = 200;
inline constexpr int MaxLevelMonsterTypes = 24;
inline constexpr int MonsterMapSize = 112;
/// Where a dead golem waits.
inline constexpr WorldTilePosition GolemHoldingTile { 1, 0 };

enum class MonsterMode : uint8_t {
	Stand = 0,
	WalkNorth = 1,
	WalkSouth = 2,
	WalkSideways = 3,
	MeleeAttack = 4,
	HitRecovery = 5,
	Death = 6,
	SpecialMeleeAttack = 7,
	FadeIn = 8,
	FadeOut = 9,
	RangedAttack = 10,
	SpecialStand = 11,
	SpecialRangedAttack = 12,
	Delay = 13,
	Charge = 14,
	Petrified = 15,
	Heal = 16,
	Talk = 17,
};

enum class MonsterGoal : uint8_t {
	None = 0,
	Normal = 1,
	Retreat = 2,
	Healing = 3,
	Move = 4,
	Attack = 5,
	Talking = 6,
	Inquiring = 7,
};

enum class LeaderBond : uint8_t {
	None = 0,
	Leashed = 1,
	Separated = 2
};

/// Animation kinds of a level monster type.
enum class MonsterGraphic : uint8_t {
	Stand = 0,
	Walk = 1,
	Attack = 2,
	Hit = 3,
	Death = 4,
	Special = 5
};
/// Sound kinds.
enum class MonsterSound : uint8_t {
	Attack = 0,
	Hit = 1,
	Death = 2,
	Special = 3
};

/// `LevelMonsterType::placement` bits.
inline constexpr uint8_t PlacementScatter = 1;
inline constexpr uint8_t PlacementSpecial = 2;
inline constexpr uint8_t PlacementUnique = 4;

/// A loaded sound sample; the sound layer owns what it points at.
using MonsterSoundHandle = std::shared_ptr<void>;

struct MonsterAnimation {
	/// Into the slot's sprite block: one list, or a sheet of one list per direction; null when not loaded.
	const uint8_t *frames = nullptr;
	uint16_t listCount = 0;
	uint16_t width = 0;
	uint8_t frameCount = 0;
	uint8_t ticksPerFrame = 0;

	/// The frames of a direction, none when not loaded. Inline: every standing monster asks it each tick.
	[[nodiscard]] std::optional<ClxSpriteList> ForDirection(int direction) const
	{
		if (frames == nullptr)
			return std::nullopt;
		if (listCount == 0)
			return ClxSpriteList(frames);
		if (direction < 0 || direction >= listCount)
			return std::nullopt;
		return ClxSpriteSheet(frames, listCount).list(static_cast<uint16_t>(direction));
	}
};

struct LevelMonsterType {
	std::unique_ptr<uint8_t[]> spriteData;
	size_t spriteDataSize = 0;
	std::array<MonsterAnimation, MonsterAnimCount> anims {};
	std::array<std::array<MonsterSoundHandle, 2>, 4> sounds {};
	int16_t typeId = MT_INVALID;
	uint8_t placement = 0;
	uint8_t corpseKind = 0;

	[[nodiscard]] const MonsterTypeRecord &data() const { return MonsterTypeTable[typeId]; }
};

struct Monster {
	std::vector<uint8_t> uniqueTrn;
	AnimationInfo anim;
	int32_t maxLife = 0;
	int32_t life = 0;
	uint32_t flags = 0;
	uint32_t dropSeed = 0;
	uint32_t thinkSeed = 0;
	uint16_t golemHitChance = 0; ///< the own hit chance of a player's golem or of a monster flagged MFLAG_OWN_HIT_CHANCE
	uint16_t resistances = 0;
	int16_t talkText = -1;
	int16_t goalData1 = 0;
	int8_t goalData2 = 0;
	int8_t goalData3 = 0;
	int16_t modeData1 = 0;
	int16_t modeData2 = 0;
	int8_t modeData3 = 0;
	ActorPosition position;
	MonsterGoal goal = MonsterGoal::None;
	WorldTilePosition enemyTile;
	uint8_t typeSlot = 0;
	MonsterMode mode = MonsterMode::Stand;
	uint8_t stepCount = 0;
	uint8_t facing = 0;
	uint8_t drawFacing = 0;
	uint8_t enemy = 0;
	uint8_t finished = 0;
	uint8_t ai = 0;
	uint8_t intelligence = 0;
	uint8_t alertTicks = 0;
	uint8_t uniqueId = 255;
	uint8_t uniqueTrnIndex = 0;
	uint8_t corpseKind = 0;
	uint8_t hitByPlayers = 0;
	uint8_t minDamage = 0;
	uint8_t maxDamage = 0;
	uint8_t minDamageSpecial = 0;
	uint8_t maxDamageSpecial = 0;
	uint8_t armorClass = 0;
	uint8_t drainStrength = 0;
	uint8_t drainMagic = 0;
	uint8_t drainDexterity = 0;
	uint8_t drainVitality = 0;
	uint8_t drainMaxLife = 0;
	uint8_t drainMaxMana = 0;
	uint8_t leader = 255;
	LeaderBond leaderBond = LeaderBond::None;
	uint8_t packCount = 0;
	int8_t lightId = -1;

	[[nodiscard]] LevelMonsterType &type() const;
	[[nodiscard]] const MonsterTypeRecord &data() const { return type().data(); }
	[[nodiscard]] bool isUnique() const { return uniqueId != 255; }
	[[nodiscard]] const UniqueMonsterRecord *uniqueRecord() const;
	/// The type's record; null when the slot holds none of the level's types (a slot never filled).
	[[nodiscard]] const MonsterTypeRecord *typeRecord() const;
	[[nodiscard]] Point tile() const { return { position.tile.x, position.tile.y }; }
	[[nodiscard]] bool hasFlag(uint32_t flag) const { return (flags & flag) != 0; }
	[[nodiscard]] MonsterAiId aiId() const { return static_cast<MonsterAiId>(static_cast<int8_t>(ai)); }
};

extern std::array<Monster, MaxMonsters> Monsters;
extern std::array<uint32_t, MaxMonsters> ActiveMonsters;
extern size_t ActiveMonsterCount;
extern std::array<LevelMonsterType, MaxLevelMonsterTypes> LevelMonsterTypes;
inline LevelMonsterType &Monster::type() const
{
	return LevelMonsterTypes[typeSlot];
}
extern size_t LevelMonsterTypeCount;
extern size_t MonsterLimit;
extern int32_t MonsterGraphicsLoad;
extern int32_t UniqueTrnCounter;
extern std::array<int32_t, MaxMonsterTypes> MonsterKillCounts;
/// Indexed [x][y].
extern int16_t MonsterMap[MonsterMapSize][MonsterMapSize];

/// The tile step of a direction 0..7; (0, 0) for 8 (none) and anything else.
[[nodiscard]] Point DirectionOffset(int direction);
/// The direction (0..7) from one tile to another.
[[nodiscard]] int DirectionTo(Point from, Point to);
[[nodiscard]] constexpr bool InMonsterMap(Point tile)
{
	return tile.x >= 0 && tile.x < MonsterMapSize && tile.y >= 0 && tile.y < MonsterMapSize;
}

/// Resets the level's monster state before a level is built (two game random draws per record).
void InitLevelMonsters();
/// Empties the monster map (with the level's other tile maps).
void ClearMonsterMap();
/// Fills a record for a new monster of the slot's type at the tile.
void InitMonster(Monster &monster, int direction, size_t typeSlot, Point tile);
/// A new live monster, or null when 200 are live.
Monster *SpawnMonster(Point tile, int direction, size_t typeSlot, bool addToMap);
/// Removes the finished monsters (golems are parked instead).
void DeleteMonsterList();

Monster *FindMonsterAtTile(Point tile, bool ignoreWalkingIn = false);
void SetMonsterMapCell(const Monster &monster, Point tile, bool walkingIn);
/// Clears the cells naming the monster in the 3 x 3 block around its old tile.
void RemoveMonsterFromMap(const Monster &monster);
[[nodiscard]] size_t MonsterIndexOf(const Monster &monster);

/// The mode, or for a petrified monster the mode its petrifying missile keeps.
[[nodiscard]] MonsterMode GetMonsterMode(const Monster &monster);
/// Whether the mode (for a petrified monster the mode its missile keeps) is one of the walks. Inline: the
/// tick and the frame record ask it of every monster.
[[nodiscard]] inline bool IsMonsterWalking(const Monster &monster)
{
	const MonsterMode mode = monster.mode == MonsterMode::Petrified ? GetMonsterMode(monster) : monster.mode;
	return mode == MonsterMode::WalkNorth || mode == MonsterMode::WalkSouth || mode == MonsterMode::WalkSideways;
}
[[nodiscard]] inline bool IsPlayerGolem(const Monster &monster)
{
	return monster.hasFlag(MFLAG_GOLEM) && !monster.hasFlag(MFLAG_BERSERK);
}
/// Counts the writes that may give a live monster the golem flag or change which monsters are live or
/// their order (a new monster's record, a golem, berserk, the list's removals and resets): the enemy
/// search keeps the live golems it found while the count stands.
void NoteMonsterGolemsChanged();
[[nodiscard]] uint32_t MonsterGolemsRevision();
/// What a pointer may target: at least one whole point of life, not hidden and not a player's golem.
[[nodiscard]] bool IsTargetableMonster(const Monster &monster);
Monster *FindPlayerGolem(const Player &player);
Monster *FindUniqueMonster(uint8_t uniqueId);
Monster *GetMonsterLeader(const Monster &monster);

/// Enemy ids: 0..199 a monster, 200 + n player n.
void SetMonsterEnemyId(Monster &monster, int id);
[[nodiscard]] int GetMonsterEnemyId(const Monster &monster);
void TagMonsterHitBy(Monster &monster, const Player &player);
void PetrifyMonster(Monster &monster);
/// Live monsters targeting the player (another one, on the active level) lose their enemy.
void ClearMonsterTargetsOn(const Player &player);

/// The monster's level: the type's; for a unique twice its row's level when set, else the type's + 5; then
/// + 15 on difficulty 1 and + 30 on difficulty 2.
[[nodiscard]] int MonsterItemLevel(const Monster &monster, int difficulty);
/// A hit chance from the type's value: the unique's custom chance instead when it has one, plus 85 or 120
/// by difficulty.
[[nodiscard]] int MonsterHitChanceFrom(const Monster &monster, int chance, int difficulty);
/// The type's special hit chance, as `MonsterHitChanceFrom` makes it.
[[nodiscard]] int MonsterSpecialHitChance(const Monster &monster, int difficulty);
/// The name the info box shows for the monster: a unique's own name, else its type's, translated.
[[nodiscard]] std::string_view MonsterShownName(const Monster &monster);
/// A gargoyle in its stone pose starts to move (mode SpecialMeleeAttack); false for any other monster.
bool WakeGargoyle(Monster &monster);

} // namespace morvellian
