/*
 * Converts dungeon objects, missiles, quests, town portals and lights to fixed-size save records
 * and back. Each Save function and its Load partner walk the same fields in the same order and
 * widths, so a change to one needs the matching change in the other. Bytes passed with Skip keep
 * the later fields at their offsets. Loaded missiles, quests and portals go into global lists,
 * while objects and lights fill the caller's structures. Object types also depend on
 * CurrentLevelType, which must already be that of the level whose objects are handled.
 */
#include "saves/world_records.hpp"

#include "engine/lifecycle.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile_processing.hpp"
#include "saves/save_edition.hpp"
#include "missiles/town_portals.hpp"
#include "saves/world_services.hpp"
#include "world/quest_data.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

namespace {

// One pair of object types that stand for each other on one level type: `stored` in the record,
// `type` in memory.
struct ObjectTranslation {
	int8_t levelType;
	int8_t stored;
	int8_t type;
};
// The level type is part of the key because a stored number has several meanings: OBJ_BARREL
// becomes a pod in the hive and an urn in the crypt. Within one level type no stored number and no
// type may appear twice, or the way back would find the wrong row.
constexpr ObjectTranslation ObjectTranslations[] = {
	{ DTYPE_HIVE, OBJ_BARREL, OBJ_POD },
	{ DTYPE_HIVE, OBJ_BARRELEX, OBJ_PODEX },
	{ DTYPE_CRYPT, OBJ_L1LDOOR, OBJ_L5LDOOR },
	{ DTYPE_CRYPT, OBJ_L1RDOOR, OBJ_L5RDOOR },
	{ DTYPE_CRYPT, OBJ_LEVER, OBJ_L5LEVER },
	{ DTYPE_CRYPT, OBJ_SARC, OBJ_L5SARC },
	{ DTYPE_CRYPT, OBJ_BARREL, OBJ_URN },
	{ DTYPE_CRYPT, OBJ_BARRELEX, OBJ_URNEX },
	{ DTYPE_CRYPT, OBJ_STORYBOOK, OBJ_L5BOOKS },
	{ DTYPE_CRYPT, OBJ_STORYCANDLE, OBJ_L5CANDLE },
};

// Each coordinate takes 4 bytes in the record, though ReadTile keeps the low byte alone: 40 is
// stored as 40, 0, 0, 0.
void WriteTile(SaveFileWriter &writer, WorldTilePosition tile)
{
	writer.WriteLE<uint32_t>(tile.x);
	writer.WriteLE<uint32_t>(tile.y);
}

WorldTilePosition ReadTile(SaveFileReader &reader)
{
	const uint8_t x = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	const uint8_t y = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	return { x, y };
}

} // namespace

int8_t ObjectTypeFromStored(int8_t stored, int8_t levelType)
{
	for (const ObjectTranslation &t : ObjectTranslations) {
		if (t.levelType == levelType && t.stored == stored)
			return t.type;
	}
	// Types without a row are the same in memory and in the record, so ordinary levels pass
	// through unchanged.
	return stored;
}

int8_t ObjectTypeToStored(int8_t type, int8_t levelType)
{
	for (const ObjectTranslation &t : ObjectTranslations) {
		if (t.levelType == levelType && t.type == type)
			return t.stored;
	}
	return type;
}

void SaveObjectRecord(SaveFileWriter &writer, const DungeonObject &object)
{
	const DungeonObject &o = object;
	// Translated with the level type of the moment, so the record must be loaded while the same
	// level type is current.
	writer.WriteLE<int32_t>(ObjectTypeToStored(o.type, CurrentLevelType));
	writer.WriteLE<int32_t>(o.position.x);
	writer.WriteLE<int32_t>(o.position.y);
	writer.WriteBool32(o.lit);
	writer.WriteBool32(o.animated);
	writer.Skip(4);
	writer.WriteLE<int32_t>(o.animDelay);
	writer.WriteLE<int32_t>(o.animCounter);
	writer.WriteLE<uint32_t>(o.animLen);
	writer.WriteLE<uint32_t>(o.frame);
	writer.WriteLE<uint32_t>(o.animWidth);
	// Half of the width beyond 64, so 96 gives 16, 128 gives 32 and a narrow 32 gives -16.
	// LoadObjectRecord skips it, as it follows from the width.
	writer.WriteLE<int32_t>((static_cast<int32_t>(o.animWidth) - 64) / 2);
	writer.WriteBool32(o.deleteFlag);
	writer.WriteLE<int8_t>(o.breakState);
	// The one-byte value is filled up to 4 bytes, which keeps the next field on a multiple of 4.
	writer.Skip(3);
	writer.WriteBool32(o.solid);
	writer.WriteBool32(o.missilesPass);
	writer.WriteLE<uint8_t>(o.selectionRegion);
	writer.Skip(3);
	writer.WriteBool32(o.drawFirst);
	writer.WriteBool32(o.trapped);
	writer.WriteBool32(o.isDoor);
	writer.WriteLE<int32_t>(o.lightId);
	writer.WriteLE<uint32_t>(o.seed);
	// Objects whose type gives light store 0 here, except that -1 is kept. For such a type 5
	// becomes 0 and -1 stays -1, while a type without light stores its 5 unchanged.
	writer.WriteLE<int32_t>(ObjectLightRadius(o.type) != 0 && o.param1 != -1 ? 0 : o.param1);
	for (int32_t value : { o.param2, o.param3, o.param4, o.param5, o.param6 })
		writer.WriteLE<int32_t>(value);
	// Goes out as a signed 16-bit value widened to 32 bits, and the loader narrows it the same
	// way.
	writer.WriteLE<int32_t>(static_cast<int16_t>(o.param7));
	writer.WriteLE<int32_t>(o.param8);
}

void LoadObjectRecord(SaveFileReader &reader, DungeonObject &object)
{
	DungeonObject &o = object;
	// Has to undo the translation made on saving, so a barrel number read in the crypt comes back
	// as an urn.
	o.type = ObjectTypeFromStored(static_cast<int8_t>(reader.ReadLE<int32_t>()), CurrentLevelType);
	o.position.x = reader.ReadLE<int32_t>();
	o.position.y = reader.ReadLE<int32_t>();
	o.lit = reader.ReadBool32();
	o.animated = reader.ReadBool32();
	reader.Skip(4);
	o.animDelay = reader.ReadLE<int32_t>();
	o.animCounter = reader.ReadLE<int32_t>();
	o.animLen = reader.ReadLE<uint32_t>();
	o.frame = reader.ReadLE<uint32_t>();
	o.animWidth = static_cast<uint16_t>(reader.ReadLE<uint32_t>());
	reader.Skip(4);
	o.deleteFlag = reader.ReadBool32();
	o.breakState = reader.ReadLE<int8_t>();
	reader.Skip(3);
	o.solid = reader.ReadBool32();
	o.missilesPass = reader.ReadBool32();
	o.selectionRegion = reader.ReadLE<uint8_t>();
	reader.Skip(3);
	o.drawFirst = reader.ReadBool32();
	o.trapped = reader.ReadBool32();
	o.isDoor = reader.ReadBool32();
	o.lightId = reader.ReadLE<int32_t>();
	o.seed = reader.ReadLE<uint32_t>();
	// The list fixes the reading order, which must stay that of the parameters in
	// SaveObjectRecord.
	for (int32_t *field : { &o.param1, &o.param2, &o.param3, &o.param4, &o.param5, &o.param6 })
		*field = reader.ReadLE<int32_t>();
	o.param7 = static_cast<int16_t>(reader.ReadLE<int32_t>());
	o.param8 = static_cast<int16_t>(reader.ReadLE<int32_t>());
	// Sprites are not part of the record, and those held before may belong to another object type.
	o.sprites.reset();
}

void SaveMissileRecord(SaveFileWriter &writer, const Missile &missile)
{
	const Missile &m = missile;
	// The low byte is widened with its sign, so an id of -1 fills all 4 bytes with ones and reads
	// back as -1.
	writer.WriteLE<int32_t>(static_cast<int8_t>(m.missileId));
	WriteTile(writer, m.position.tile);
	writer.WriteLE<int32_t>(m.position.offset.x);
	writer.WriteLE<int32_t>(m.position.offset.y);
	writer.WriteLE<int32_t>(m.position.velocity.x);
	writer.WriteLE<int32_t>(m.position.velocity.y);
	WriteTile(writer, m.position.start);
	writer.WriteLE<int32_t>(m.position.traveled.x);
	writer.WriteLE<int32_t>(m.position.traveled.y);
	writer.WriteLE<int32_t>(m.direction);
	writer.WriteLE<int32_t>(m.spellLevel);
	writer.WriteBool32(m.deleteFlag);
	writer.WriteLE<uint8_t>(m.graphic);
	writer.Skip(3);
	// Going through an unsigned byte leaves the upper 3 bytes zero, whatever the sign of the flag
	// type.
	writer.WriteLE<uint32_t>(static_cast<uint8_t>(m.spriteFlags));
	writer.Skip(4);
	writer.WriteLE<int32_t>(m.animDelay);
	writer.WriteLE<int32_t>(m.animLength);
	writer.WriteLE<uint32_t>(m.animWidth);
	writer.WriteLE<int32_t>(m.animWidth2);
	writer.WriteLE<int32_t>(m.animCounter);
	writer.WriteLE<int32_t>(m.animStep);
	writer.WriteLE<int32_t>(m.animFrame);
	writer.WriteBool32(m.drawFlag);
	writer.WriteBool32(m.lightFlag);
	writer.WriteBool32(m.preFlag);
	writer.WriteLE<int32_t>(m.uniqueTrn);
	writer.WriteLE<int32_t>(m.range);
	writer.WriteLE<int32_t>(m.source);
	writer.WriteLE<uint32_t>(static_cast<uint8_t>(m.targetKind));
	writer.WriteLE<int32_t>(m.damage);
	writer.WriteBool32(m.hitFlag);
	writer.WriteLE<int32_t>(m.distance);
	writer.WriteLE<int32_t>(m.lightId);
	writer.WriteLE<int32_t>(m.wanderIndex);
	for (int32_t value : { m.aux1, m.aux2, m.aux3, m.aux4, m.aux5, m.aux6, m.aux7 })
		writer.WriteLE<int32_t>(value);
	writer.WriteBool32(m.limitReached);
}

// Builds the missile in a local variable and appends it after the last field is read. The stored
// fields are taken as they come, without range checks.
void LoadMissileRecord(SaveFileReader &reader)
{
	Missile m;
	m.missileId = static_cast<MissileID>(static_cast<int8_t>(reader.ReadLE<int32_t>()));
	m.position.tile = ReadTile(reader);
	m.position.offset.x = reader.ReadLE<int32_t>();
	m.position.offset.y = reader.ReadLE<int32_t>();
	m.position.velocity.x = reader.ReadLE<int32_t>();
	m.position.velocity.y = reader.ReadLE<int32_t>();
	m.position.start = ReadTile(reader);
	m.position.traveled.x = reader.ReadLE<int32_t>();
	m.position.traveled.y = reader.ReadLE<int32_t>();
	m.direction = reader.ReadLE<int32_t>();
	m.spellLevel = reader.ReadLE<int32_t>();
	m.deleteFlag = reader.ReadBool32();
	// Must come before the animation fields below, so that the stored delay, length, widths and
	// frame replace whatever this call sets.
	SetMissileAnimation(m, reader.ReadLE<uint8_t>());
	reader.Skip(3);
	m.spriteFlags = static_cast<MissileGraphicFlags>(static_cast<uint8_t>(reader.ReadLE<uint32_t>()));
	reader.Skip(4);
	m.animDelay = reader.ReadLE<int32_t>();
	m.animLength = reader.ReadLE<int32_t>();
	m.animWidth = static_cast<uint16_t>(reader.ReadLE<uint32_t>());
	m.animWidth2 = static_cast<int16_t>(reader.ReadLE<int32_t>());
	m.animCounter = reader.ReadLE<int32_t>();
	m.animStep = reader.ReadLE<int32_t>();
	m.animFrame = reader.ReadLE<int32_t>();
	m.drawFlag = reader.ReadBool32();
	m.lightFlag = reader.ReadBool32();
	m.preFlag = reader.ReadBool32();
	m.uniqueTrn = reader.ReadLE<int32_t>();
	m.range = reader.ReadLE<int32_t>();
	m.source = reader.ReadLE<int32_t>();
	m.targetKind = static_cast<TargetKind>(static_cast<uint8_t>(reader.ReadLE<uint32_t>()));
	m.damage = reader.ReadLE<int32_t>();
	m.hitFlag = reader.ReadBool32();
	m.distance = reader.ReadLE<int32_t>();
	m.lightId = reader.ReadLE<int32_t>();
	m.wanderIndex = reader.ReadLE<int32_t>();
	for (int32_t *field : { &m.aux1, &m.aux2, &m.aux3, &m.aux4, &m.aux5, &m.aux6, &m.aux7 })
		*field = reader.ReadLE<int32_t>();
	m.limitReached = reader.ReadBool32();
	// Not in the record, so it is given a fixed starting value.
	m.lastCollisionTarget = 0;
	Missiles.push_back(std::move(m));
}

// The fields up to the second id take 14 bytes. The expansion form then adds 2 filler bytes, a
// 4-byte message, 2 progress bytes and 2 filler bytes, which puts `logged` at byte 24. The classic
// form adds a 1-byte message, 2 progress bytes and 3 filler bytes, which puts it at byte 20.
void SaveQuestRecord(SaveFileWriter &writer, int quest)
{
	const Quest &q = Quests[quest];
	writer.WriteLE<uint8_t>(q.level);
	writer.WriteLE<uint8_t>(q.id);
	writer.WriteLE<uint8_t>(q.state);
	writer.WriteLE<uint8_t>(q.setLevelType);
	writer.WriteLE<int32_t>(q.tile.x);
	writer.WriteLE<int32_t>(q.tile.y);
	writer.WriteLE<uint8_t>(static_cast<uint8_t>(q.setLevel));
	// The id is stored a second time, and this is the copy that LoadQuestRecord uses.
	writer.WriteLE<uint8_t>(q.id);
	if (AshmournActive) {
		writer.Skip(2);
		writer.WriteLE<int32_t>(q.message);
	} else {
		writer.WriteLE<uint8_t>(static_cast<uint8_t>(q.message));
	}
	writer.WriteLE<uint8_t>(q.progress1);
	writer.WriteLE<uint8_t>(q.progress2);
	writer.Skip(AshmournActive ? 2 : 3);
	writer.WriteBool32(q.logged);
	// The return point is high byte first, unlike the rest of the record: a level of 5 is stored
	// as 0, 0, 0, 5. It is one global value, repeated in each quest's record.
	writer.WriteBE<int32_t>(SetLevelReturn.position.x);
	writer.WriteBE<int32_t>(SetLevelReturn.position.y);
	writer.WriteBE<int32_t>(SetLevelReturn.level);
	// The byte is widened without its sign, and the loader's narrowing to int8_t restores it: -1
	// is stored as 255 and read back as -1.
	writer.WriteBE<uint32_t>(static_cast<uint8_t>(SetLevelReturn.levelType));
	writer.Skip(4);
}

void LoadQuestRecord(SaveFileReader &reader, int quest)
{
	Quest &q = Quests[quest];
	q.level = reader.ReadLE<uint8_t>();
	reader.Skip(1);
	q.state = reader.ReadLE<uint8_t>();
	q.setLevelType = reader.ReadLE<uint8_t>();
	q.tile.x = reader.ReadLE<int32_t>();
	q.tile.y = reader.ReadLE<int32_t>();
	q.setLevel = static_cast<int8_t>(reader.ReadLE<uint8_t>());
	q.id = reader.ReadLE<uint8_t>();
	// Loading follows the edition flag of the save being read, while saving follows the running
	// edition. The flag must be set before this call, or the fields from here on are read at the
	// wrong offsets.
	if (ExpansionSaveFlag) {
		reader.Skip(2);
		q.message = static_cast<int16_t>(reader.ReadLE<int32_t>());
	} else {
		// The classic message is a single unsigned byte, so it reads as 0 to 255.
		q.message = reader.ReadLE<uint8_t>();
	}
	q.progress1 = reader.ReadLE<uint8_t>();
	q.progress2 = reader.ReadLE<uint8_t>();
	reader.Skip(ExpansionSaveFlag ? 2 : 3);
	q.logged = reader.ReadBool32();
	// Each quest record overwrites the shared return point, so the one loaded last decides it.
	SetLevelReturn.position.x = reader.ReadBE<int32_t>();
	SetLevelReturn.position.y = reader.ReadBE<int32_t>();
	SetLevelReturn.level = static_cast<uint8_t>(reader.ReadBE<int32_t>());
	SetLevelReturn.levelType = static_cast<int8_t>(reader.ReadBE<uint32_t>());
	reader.Skip(4);
}

void SaveTownPortal(SaveFileWriter &writer, int portal)
{
	const Portal &p = Portals[portal];
	writer.WriteBool32(p.open);
	writer.WriteLE<int32_t>(p.tile.x);
	writer.WriteLE<int32_t>(p.tile.y);
	writer.WriteLE<int32_t>(p.level);
	int8_t levelType = static_cast<int8_t>(p.levelType);
	// Crypt and hive portals are stored with the classic types cathedral and caves. The real type
	// is not lost, because LoadTownPortal works it out again from the level number. A set level
	// keeps its own type, as its number is not used for that.
	if (!p.setLevel) {
		if (levelType == DTYPE_CRYPT)
			levelType = DTYPE_CATHEDRAL;
		else if (levelType == DTYPE_HIVE)
			levelType = DTYPE_CAVES;
	}
	writer.WriteLE<int32_t>(levelType);
	writer.WriteBool32(p.setLevel);
}

void LoadTownPortal(SaveFileReader &reader, int portal)
{
	Portal &p = Portals[portal];
	p.open = reader.ReadBool32();
	p.tile.x = reader.ReadLE<int32_t>();
	p.tile.y = reader.ReadLE<int32_t>();
	p.level = reader.ReadLE<int32_t>();
	p.levelType = static_cast<uint8_t>(reader.ReadLE<int32_t>());
	p.setLevel = reader.ReadBool32();
	// Can be decided only now, since the set level flag comes after the type in the record. The
	// stored type counts for set levels alone.
	if (!p.setLevel)
		p.levelType = static_cast<uint8_t>(GetDungeonTypeForLevel(p.level));
}

// Writes 13 fields of 4 bytes, 52 in all. The vision mark is stored twice, as the fourth and the
// last field.
void SaveLightRecord(SaveFileWriter &writer, const Light &light, bool isVision)
{
	writer.WriteLE<uint32_t>(light.tile.x);
	writer.WriteLE<uint32_t>(light.tile.y);
	writer.WriteLE<uint32_t>(light.radius);
	writer.WriteLE<uint32_t>(isVision ? 1 : 0);
	writer.WriteBool32(light.removalPending);
	writer.WriteBool32(light.changed);
	writer.Skip(4);
	writer.WriteLE<uint32_t>(light.oldTile.x);
	writer.WriteLE<uint32_t>(light.oldTile.y);
	writer.WriteLE<uint32_t>(light.oldRadius);
	// Offsets can be negative and are widened with their sign, so -3 survives the narrowing to
	// int8_t in LoadLightRecord.
	writer.WriteLE<int32_t>(light.offsetX);
	writer.WriteLE<int32_t>(light.offsetY);
	writer.WriteLE<uint32_t>(isVision ? 1 : 0);
}

void LoadLightRecord(SaveFileReader &reader, Light &light)
{
	light.tile.x = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	light.tile.y = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	light.radius = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	// Passes over the vision mark, as does the last skip below. The caller has to know from the
	// record's place in the file whether it is a light or a vision entry.
	reader.Skip(4);
	light.removalPending = reader.ReadBool32();
	light.changed = reader.ReadBool32();
	reader.Skip(4);
	// The old tile and radius are restored along with the `changed` flag, so a light saved with a
	// change pending comes back in that state.
	light.oldTile.x = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	light.oldTile.y = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	light.oldRadius = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	light.offsetX = static_cast<int8_t>(reader.ReadLE<int32_t>());
	light.offsetY = static_cast<int8_t>(reader.ReadLE<int32_t>());
	reader.Skip(4);
}

} // namespace morvellian
