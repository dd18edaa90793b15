/*
 * Converts monsters to and from fixed-width save records and rebuilds the active monster list from
 * them. Saving and loading walk the same byte layout in step, so a width or skip changed in one
 * must change in the other. Walk offsets and difficulty-scaled numbers are written but mostly
 * skipped on load, unless a conversion slot carries the numbers across. The list loader reads the
 * indices first, then one record for each active one in that order, and needs ActiveMonsterCount
 * set beforehand.
 */
#include "saves/monster_record.hpp"

#include <algorithm>

#include <SDL.h>

#include "engine/lifecycle.hpp"
#include "monsters/monster_data.hpp"
#include "monsters/monster_references.hpp"
#include "saves/engine_services.hpp"
#include "saves/world_services.hpp"
#include "view/lighting.hpp"

namespace morvellian {

namespace {

constexpr uint32_t FlagTargetsMonsters = 0x10;
constexpr uint32_t FlagNoEnemy = 0x400;

// Limits a stored 32-bit number to the 16-bit range before the caller narrows it, so 40000 becomes
// 32767; a bare cast would turn it into -25536.
int Clamp16(int32_t value)
{
	return std::clamp<int32_t>(value, -32768, 32767);
}

// Works out the derived numbers of a record for the current difficulty. A monster without a loaded
// type gets zeros, as its table data is not available.
MonsterConversionSlot ComputedSlot(const Monster &monster)
{
	MonsterConversionSlot slot;
	if (!HasLoadedMonsterType(monster))
		return slot;
	const int difficulty = GameDifficulty;
	slot.level = static_cast<uint8_t>(MonsterItemLevel(monster, difficulty));
	// Scaled in 64 bits and capped only at the end, because the field is 16 bits wide. A base of
	// 1000 gives 4000 on difficulty 1, or 8000 for a unique monster; 20000 on difficulty 2 reaches
	// 84000 and is stored as 65535.
	int64_t experience = monster.data().exp;
	if (difficulty == 1)
		experience = 2 * experience + 2000;
	else if (difficulty == 2)
		experience = 4 * experience + 4000;
	if (monster.isUnique())
		experience *= 2;
	slot.experience = static_cast<uint16_t>(std::min<int64_t>(experience, 65535));
	slot.toHit = static_cast<uint8_t>(std::clamp(GetMonsterToHit(monster, difficulty), 0, 255));
	slot.specialToHit = static_cast<uint8_t>(std::clamp(MonsterSpecialHitChance(monster, difficulty), 0, 255));
	return slot;
}

} // namespace

void SaveMonsterRecord(SaveFileWriter &writer, const Monster &monster, const MonsterConversionSlot *slot)
{
	const Monster &m = monster;
	writer.WriteLE<uint32_t>(m.typeSlot);
	writer.WriteLE<uint32_t>(static_cast<uint8_t>(m.mode));
	writer.WriteLE<uint8_t>(static_cast<uint8_t>(m.goal));
	writer.Skip(3);
	writer.WriteLE<int32_t>(m.goalData1);
	writer.WriteLE<int32_t>(m.goalData2);
	writer.WriteLE<int32_t>(m.goalData3);
	writer.Skip(4);
	writer.WriteLE<uint8_t>(m.stepCount);
	writer.Skip(3);
	for (WorldTilePosition tile : { m.position.tile, m.position.future, m.position.old }) {
		writer.WriteLE<uint32_t>(tile.x);
		writer.WriteLE<uint32_t>(tile.y);
	}
	const bool walking = IsMonsterWalking(m);
	const Direction direction = static_cast<Direction>(m.facing & 7);
	const Displacement pixels = walking ? m.position.GetWalkVelocityShifted4(direction, m.anim) : Displacement {};
	const Displacement velocity = walking ? GetWalkStepVelocity(m.position, direction, m.anim) : Displacement {};
	const Displacement fine = walking ? GetWalkOffsetFine(m.position, direction, m.anim) : Displacement {};
	// Narrowing and widening again stores the low byte or low 16 bits with their sign. The loader
	// skips these 16 bytes and clears the offsets instead.
	writer.WriteLE<int32_t>(static_cast<int8_t>(pixels.x));
	writer.WriteLE<int32_t>(static_cast<int8_t>(pixels.y));
	writer.WriteLE<int32_t>(static_cast<int16_t>(velocity.x));
	writer.WriteLE<int32_t>(static_cast<int16_t>(velocity.y));
	writer.WriteLE<uint32_t>(m.facing);
	writer.WriteLE<uint32_t>(m.enemy);
	writer.WriteLE<uint8_t>(m.enemyTile.x);
	writer.WriteLE<uint8_t>(m.enemyTile.y);
	writer.Skip(6);
	writer.WriteLE<int32_t>(m.anim.ticksPerFrame);
	writer.WriteLE<int32_t>(m.anim.tickInFrame);
	writer.WriteLE<int32_t>(m.anim.frameCount);
	writer.WriteLE<int32_t>(m.anim.frame + 1);
	writer.Skip(4);
	writer.WriteBool32(m.finished != 0);
	writer.WriteLE<int32_t>(m.modeData1);
	writer.WriteLE<int32_t>(m.modeData2);
	writer.WriteLE<int32_t>(m.modeData3);
	writer.WriteLE<uint32_t>(m.position.temp.x);
	writer.WriteLE<uint32_t>(m.position.temp.y);
	writer.WriteLE<int32_t>(static_cast<int16_t>(fine.x));
	writer.WriteLE<int32_t>(static_cast<int16_t>(fine.y));
	writer.Skip(4);
	writer.WriteLE<int32_t>(m.maxLife);
	writer.WriteLE<int32_t>(m.life);
	writer.WriteLE<uint8_t>(m.ai);
	writer.WriteLE<uint8_t>(m.intelligence);
	writer.Skip(2);
	writer.WriteLE<uint32_t>(m.flags);
	writer.WriteLE<uint8_t>(m.alertTicks);
	writer.Skip(7);
	writer.WriteLE<uint32_t>(m.position.last.x);
	writer.WriteLE<uint32_t>(m.position.last.y);
	writer.WriteLE<uint32_t>(m.dropSeed);
	writer.WriteLE<uint32_t>(m.thinkSeed);
	writer.Skip(4);
	// The sum wraps in 8 bits, so 255 is stored as 0 and any other id as id + 1; the loader
	// subtracts 1, which wraps 0 back to 255.
	writer.WriteLE<uint8_t>(static_cast<uint8_t>(m.uniqueId + 1));
	writer.WriteLE<uint8_t>(m.uniqueTrnIndex);
	writer.WriteLE<uint8_t>(m.corpseKind);
	writer.WriteLE<uint8_t>(m.hitByPlayers);
	// A slot handed in by the caller wins over fresh values, so numbers read from an old level
	// file pass into its rewrite unchanged.
	const MonsterConversionSlot values = slot != nullptr ? *slot : ComputedSlot(m);
	writer.WriteLE<uint8_t>(values.level);
	writer.Skip(1);
	writer.WriteLE<uint16_t>(values.experience);
	writer.WriteLE<uint8_t>(values.toHit);
	writer.WriteLE<uint8_t>(m.minDamage);
	writer.WriteLE<uint8_t>(m.maxDamage);
	writer.WriteLE<uint8_t>(values.specialToHit);
	writer.WriteLE<uint8_t>(m.minDamageSpecial);
	writer.WriteLE<uint8_t>(m.maxDamageSpecial);
	writer.WriteLE<uint8_t>(m.armorClass);
	writer.Skip(1);
	writer.WriteLE<uint16_t>(m.resistances);
	writer.Skip(2);
	// The file marks an absent talk text, leader or light with 0, whereas memory uses -1, 255 and
	// -1; the loader maps 0 back to those values.
	writer.WriteLE<int32_t>(m.talkText == -1 ? 0 : m.talkText);
	writer.WriteLE<uint8_t>(m.leader == 255 ? 0 : m.leader);
	writer.WriteLE<uint8_t>(static_cast<uint8_t>(m.leaderBond));
	writer.WriteLE<uint8_t>(m.packCount);
	writer.WriteLE<uint8_t>(static_cast<uint8_t>(m.lightId == -1 ? 0 : m.lightId));
}

// Consumes the whole record before judging whether the monster is valid, so after a false result
// the reader already stands at the start of the next record.
bool LoadMonsterRecord(SaveFileReader &reader, Monster &monster, MonsterConversionSlot *slot)
{
	Monster &m = monster;
	m.typeSlot = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	m.mode = static_cast<MonsterMode>(static_cast<uint8_t>(reader.ReadLE<uint32_t>()));
	m.goal = static_cast<MonsterGoal>(reader.ReadLE<uint8_t>());
	reader.Skip(3);
	m.goalData1 = static_cast<int16_t>(Clamp16(reader.ReadLE<int32_t>()));
	m.goalData2 = static_cast<int8_t>(reader.ReadClampedInt8(0));
	m.goalData3 = static_cast<int8_t>(reader.ReadClampedInt8(0));
	reader.Skip(4);
	m.stepCount = reader.ReadLE<uint8_t>();
	reader.Skip(3);
	for (WorldTilePosition *tile : { &m.position.tile, &m.position.future, &m.position.old }) {
		tile->x = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
		tile->y = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	}
	ActorPositionClearOffsets(m.position);
	reader.Skip(16);
	m.facing = m.drawFacing = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	m.enemy = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	m.enemyTile.x = reader.ReadLE<uint8_t>();
	m.enemyTile.y = reader.ReadLE<uint8_t>();
	reader.Skip(6);
	m.anim = AnimationInfo {};
	m.anim.ticksPerFrame = reader.ReadClampedInt8(0);
	m.anim.tickInFrame = static_cast<int8_t>(reader.ReadClampedInt8(1) - 1);
	m.anim.frameCount = reader.ReadClampedInt8(0);
	m.anim.frame = reader.ReadClampedInt8(-1);
	reader.Skip(4);
	m.finished = reader.ReadBool32() ? 1 : 0;
	m.modeData1 = static_cast<int16_t>(Clamp16(reader.ReadLE<int32_t>()));
	m.modeData2 = static_cast<int16_t>(Clamp16(reader.ReadLE<int32_t>()));
	m.modeData3 = reader.ReadClampedInt8(0);
	m.position.temp.x = static_cast<uint8_t>(reader.ReadClampedInt32(0, 255));
	m.position.temp.y = static_cast<uint8_t>(reader.ReadClampedInt32(0, 255));
	reader.Skip(12);
	m.maxLife = reader.ReadLE<int32_t>();
	m.life = reader.ReadLE<int32_t>();
	m.ai = reader.ReadLE<uint8_t>();
	m.intelligence = reader.ReadLE<uint8_t>();
	reader.Skip(2);
	m.flags = reader.ReadLE<uint32_t>();
	m.alertTicks = reader.ReadLE<uint8_t>();
	reader.Skip(7);
	m.position.last.x = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	m.position.last.y = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	m.dropSeed = reader.ReadLE<uint32_t>();
	m.thinkSeed = reader.ReadLE<uint32_t>();
	reader.Skip(4);
	m.uniqueId = static_cast<uint8_t>(reader.ReadLE<uint8_t>() - 1);
	m.uniqueTrnIndex = reader.ReadLE<uint8_t>();
	m.corpseKind = reader.ReadLE<uint8_t>();
	m.hitByPlayers = reader.ReadLE<uint8_t>();
	// With a slot the derived numbers are kept for the rewrite. Without one they are passed over:
	// 4 bytes cover the level, a reserved byte and the experience. A player's golem is the
	// exception, as its hit chance is restored from the to-hit byte. Both branches consume 5
	// bytes.
	if (slot != nullptr) {
		slot->level = reader.ReadLE<uint8_t>();
		reader.Skip(1);
		slot->experience = reader.ReadLE<uint16_t>();
		slot->toHit = reader.ReadLE<uint8_t>();
	} else {
		reader.Skip(4);
		if (IsPlayerGolem(m))
			m.golemHitChance = reader.ReadLE<uint8_t>();
		else
			reader.Skip(1);
	}
	m.minDamage = reader.ReadLE<uint8_t>();
	m.maxDamage = reader.ReadLE<uint8_t>();
	if (slot != nullptr)
		slot->specialToHit = reader.ReadLE<uint8_t>();
	else
		reader.Skip(1);
	m.minDamageSpecial = reader.ReadLE<uint8_t>();
	m.maxDamageSpecial = reader.ReadLE<uint8_t>();
	m.armorClass = reader.ReadLE<uint8_t>();
	reader.Skip(1);
	m.resistances = reader.ReadLE<uint16_t>();
	reader.Skip(2);
	const int16_t talk = static_cast<int16_t>(reader.ReadLE<int32_t>());
	m.talkText = talk == 0 ? -1 : talk;
	const uint8_t leader = reader.ReadLE<uint8_t>();
	m.leader = leader == 0 ? 255 : leader;
	m.leaderBond = static_cast<LeaderBond>(reader.ReadLE<uint8_t>());
	m.packCount = reader.ReadLE<uint8_t>();
	const uint8_t light = reader.ReadLE<uint8_t>();
	m.lightId = light == 0 ? -1 : static_cast<int8_t>(light);

	// The frozen state has no field of its own in the record, so it is derived from the mode.
	if (m.mode == MonsterMode::Petrified)
		m.anim.frozen = true;
	if (!IsUniqueMonsterValid(m)) {
		SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Monster no longer valid, skipping it.");
		return false;
	}
	return true;
}

void LoadLevelMonsters(SaveFileReader &reader, RemovedMonsterSet &removed, bool revalidateLights, LevelConversionSlots *slots)
{
	for (uint32_t &entry : ActiveMonsters)
		entry = reader.ReadBE<uint32_t>();
	std::size_t i = 0;
	while (i < ActiveMonsterCount) {
		const uint32_t index = ActiveMonsters[i];
		Monster &monster = Monsters[index];
		if (LoadMonsterRecord(reader, monster, slots != nullptr ? &(*slots)[index] : nullptr)) {
			if (revalidateLights && monster.isUnique() && monster.lightId != -1 && monster.lightId < MaxLights)
				Lights[monster.lightId].removalPending = false;
			++i;
			continue;
		}
		// The rejected record has already overwritten this entry, so it is blanked.
		monster = Monster {};
		removed.insert(index);
		// Records follow in list order, so the remaining indices must keep theirs; swapping in the
		// last one would pair the next record with the wrong monster. The dropped index moves
		// behind the active part and its successor takes place `i`, which is why `i` does not
		// advance. With 3, 7, 9 active and 7 dropped, the list becomes 3, 9, 7 with a count of 2,
		// and the next record goes to monster 9.
		std::rotate(ActiveMonsters.begin() + static_cast<std::ptrdiff_t>(i), ActiveMonsters.begin() + static_cast<std::ptrdiff_t>(i) + 1,
		    ActiveMonsters.begin() + static_cast<std::ptrdiff_t>(ActiveMonsterCount));
		--ActiveMonsterCount;
	}
	// This needs a pass of its own, because a monster may target one whose record is read and
	// dropped later. Only the flag is raised; `enemy` keeps the old index.
	for (uint32_t gone : removed) {
		for (std::size_t j = 0; j < ActiveMonsterCount; ++j) {
			Monster &monster = Monsters[ActiveMonsters[j]];
			if ((monster.flags & FlagTargetsMonsters) != 0 && monster.enemy == gone)
				monster.flags |= FlagNoEnemy;
		}
	}
}

} // namespace morvellian
