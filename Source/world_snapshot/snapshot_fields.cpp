/*
 * Lists the monster and missile fields in the order in which they travel in the snapshot. The same
 * list runs for writing and reading, so the calls' order and coded kinds are the format itself:
 * moving, adding or dropping one shifts what follows for a peer with another list. Fields whose
 * type matches a coder go to it directly, and the others pass through CodeAs, which converts them
 * by way of a temporary.
 */
#include "world_snapshot/snapshot_fields.hpp"

#include <type_traits>

namespace morvellian {

namespace {

/// An enumeration or a field of another width coded as the given kind.
template <typename Coded, typename Field>
void CodeAs(WorldSnapshotArchive &archive, Field &field, void (*coder)(WorldSnapshotArchive &, Coded &))
{
	// The temporary starts from the field even when reading, because a coder leaves it unchanged
	// on a short read. The field then gets its own value back, provided that value fits Coded,
	// instead of an uninitialized one.
	Coded value;
	if constexpr (std::is_enum_v<Field>)
		value = static_cast<Coded>(static_cast<std::underlying_type_t<Field>>(field));
	else
		value = static_cast<Coded>(field);
	coder(archive, value);
	if (archive.reading()) {
		// The value read is cast without a check that it names an enumerator, so a decoded enum
		// can hold a number outside its list.
		if constexpr (std::is_enum_v<Field>)
			field = static_cast<Field>(static_cast<std::underlying_type_t<Field>>(value));
		else
			field = static_cast<Field>(value);
	}
}

} // namespace

// Each field takes four bytes, so the 44 fields add 176 bytes to the record.
void CodeMonsterSnapshotFields(WorldSnapshotArchive &archive, Monster &monster)
{
	CodeSnapshotInt32(archive, monster.maxLife);
	CodeSnapshotInt32(archive, monster.life);
	CodeSnapshotInt32(archive, monster.flags);
	CodeSnapshotInt32(archive, monster.dropSeed);
	CodeSnapshotInt32(archive, monster.thinkSeed);
	CodeSnapshotUInt16(archive, monster.golemHitChance);
	CodeSnapshotUInt16(archive, monster.resistances);
	CodeSnapshotInt16(archive, monster.talkText);
	CodeSnapshotInt16(archive, monster.goalData1);
	CodeSnapshotInt8(archive, monster.goalData2);
	CodeSnapshotInt8(archive, monster.goalData3);
	CodeSnapshotInt16(archive, monster.modeData1);
	CodeSnapshotInt16(archive, monster.modeData2);
	CodeSnapshotInt8(archive, monster.modeData3);
	CodeAs<uint8_t>(archive, monster.goal, CodeSnapshotUInt8);
	CodeSnapshotUInt8(archive, monster.typeSlot);
	CodeAs<uint8_t>(archive, monster.mode, CodeSnapshotUInt8);
	CodeSnapshotUInt8(archive, monster.stepCount);
	CodeSnapshotUInt8(archive, monster.facing);
	CodeSnapshotUInt8(archive, monster.drawFacing);
	CodeSnapshotUInt8(archive, monster.enemy);
	// The conversion to bool keeps only zero or nonzero: a value of 2 is written as 1 and comes
	// back as 1.
	CodeAs<bool>(archive, monster.finished, CodeSnapshotBool);
	CodeAs<int8_t>(archive, monster.ai, CodeSnapshotInt8);
	CodeSnapshotUInt8(archive, monster.intelligence);
	CodeSnapshotUInt8(archive, monster.alertTicks);
	CodeSnapshotUInt8(archive, monster.uniqueId);
	CodeSnapshotUInt8(archive, monster.uniqueTrnIndex);
	CodeAs<int8_t>(archive, monster.corpseKind, CodeSnapshotInt8);
	CodeAs<int8_t>(archive, monster.hitByPlayers, CodeSnapshotInt8);
	// The order inside the braces is the order in the snapshot. Taking addresses as uint8_t
	// pointers also requires each of these members to be exactly that type; an enum such as
	// leaderBond has to go through CodeAs.
	for (uint8_t *field : { &monster.minDamage, &monster.maxDamage, &monster.minDamageSpecial, &monster.maxDamageSpecial, &monster.armorClass,
	         &monster.drainStrength, &monster.drainMagic, &monster.drainDexterity, &monster.drainVitality, &monster.drainMaxLife,
	         &monster.drainMaxMana, &monster.leader })
		CodeSnapshotUInt8(archive, *field);
	CodeAs<uint8_t>(archive, monster.leaderBond, CodeSnapshotUInt8);
	CodeSnapshotUInt8(archive, monster.packCount);
	CodeSnapshotInt8(archive, monster.lightId);
}

// The 34 fields take 136 bytes. The caller fills direction before writing; on a short read it
// keeps the value passed in, so it should be initialized for reading too.
void CodeMissileSnapshotFields(WorldSnapshotArchive &archive, Missile &missile, int32_t &direction)
{
	CodeSnapshotInt32(archive, direction);
	CodeAs<int8_t>(archive, missile.missileId, CodeSnapshotInt8);
	CodeSnapshotInt32(archive, missile.spellLevel);
	CodeSnapshotBool(archive, missile.deleteFlag);
	CodeSnapshotUInt8(archive, missile.graphic);
	CodeAs<uint8_t>(archive, missile.spriteFlags, CodeSnapshotUInt8);
	CodeSnapshotInt32(archive, missile.animDelay);
	CodeSnapshotInt32(archive, missile.animLength);
	CodeSnapshotUInt16(archive, missile.animWidth);
	CodeSnapshotInt16(archive, missile.animWidth2);
	CodeSnapshotInt32(archive, missile.animCounter);
	CodeSnapshotInt32(archive, missile.animStep);
	CodeSnapshotInt32(archive, missile.animFrame);
	CodeSnapshotBool(archive, missile.drawFlag);
	CodeSnapshotBool(archive, missile.lightFlag);
	CodeSnapshotBool(archive, missile.preFlag);
	CodeSnapshotInt32(archive, missile.uniqueTrn);
	CodeSnapshotInt32(archive, missile.range);
	CodeSnapshotInt32(archive, missile.source);
	CodeAs<uint8_t>(archive, missile.targetKind, CodeSnapshotUInt8);
	CodeSnapshotInt32(archive, missile.damage);
	CodeSnapshotBool(archive, missile.hitFlag);
	// As with the monster's byte list, the brace order is the snapshot order and each member must
	// be an int32_t.
	for (int32_t *field : { &missile.distance, &missile.lightId, &missile.wanderIndex, &missile.aux1, &missile.aux2, &missile.aux3, &missile.aux4,
	         &missile.aux5, &missile.aux6, &missile.aux7 })
		CodeSnapshotInt32(archive, *field);
	CodeSnapshotBool(archive, missile.limitReached);
	CodeAs<int16_t>(archive, missile.lastCollisionTarget, CodeSnapshotInt16);
}

} // namespace morvellian
