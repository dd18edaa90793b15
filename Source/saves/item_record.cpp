/*
 * Converts items to and from the fixed-size record of save files. Writing follows the running
 * edition (AshmournActive), while reading follows the edition of the file (ExpansionSaveFlag),
 * which is how an item passes from one edition to the other. WriteItemRecord and ReadItemRecord
 * must visit the same fields in the same order and widths. Table rows become mapping ids on the
 * way out and are looked up again on the way in. LoadItemRecordChecked adds the validity check and
 * empties whatever cannot be used.
 */
#include "saves/item_record.hpp"

#include <cstring>

#include "engine/lifecycle.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/item_recreation.hpp"
#include "items/item_data.hpp"
#include "packing/item_id_remap.hpp"
#include "saves/item_services.hpp"
#include "saves/save_edition.hpp"
#include "utils/utf8.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

void WriteName(SaveFileWriter &writer, const char (&name)[ItemNameSize])
{
	writer.WriteBytes(name, ItemNameSize);
}

void ReadName(SaveFileReader &reader, char (&name)[ItemNameSize])
{
	char raw[ItemNameSize];
	reader.ReadBytes(raw, sizeof(raw));
	// Zeroing first leaves no old bytes behind a shorter name, which matters because WriteName
	// stores the whole array and not just the text.
	std::memset(name, 0, sizeof(name));
	CopyUtf8Truncated(name, std::string_view(raw, strnlen(raw, sizeof(raw))), sizeof(name));
}

int32_t StoredBaseId(const Item &item)
{
	// The row index is checked before the table is touched; -1 tells WriteItemRecord that the item
	// has no base row.
	if (item.IDidx < 0 || static_cast<std::size_t>(item.IDidx) >= ItemTable.size())
		return -1;
	int32_t id = ItemTable[item.IDidx].mappingId;
	// The table holds ids in the expansion's numbering, so only a classic file needs the
	// translation, and only for ids below the limit. ReadItemRecord applies the reverse under the
	// same limit.
	if (!AshmournActive && id < ClassicRemappedIdLimit)
		id = ExpansionToClassicItemId(static_cast<int16_t>(id));
	return id;
}

} // namespace

// The fields add up to 240 bytes besides the two names, which fill the classic record up to 368;
// the last field brings the expansion record to 372. A changed width or skip has to be matched in
// ReadItemRecord and in the record sizes.
void WriteItemRecord(SaveFileWriter &writer, const Item &item)
{
	const int32_t baseId = StoredBaseId(item);
	writer.WriteLE<uint32_t>(item.seed);
	writer.WriteLE<uint16_t>(item.createInfo);
	writer.Skip(2);
	// An item without a base row gets type -1 here and base id 0 near the end of the record, so
	// the marker -1 is never stored as an id.
	writer.WriteLE<int32_t>(baseId == -1 ? -1 : static_cast<int8_t>(item.type));
	writer.WriteLE<int32_t>(item.position.x);
	writer.WriteLE<int32_t>(item.position.y);
	writer.WriteBool32(item.animFlag);
	writer.Skip(4);
	writer.WriteLE<int32_t>(item.animInfo.frameCount);
	// Frames are stored counting from 1, so frame 0 is written as 1; the reader passes -1 to
	// ReadClampedInt8 to undo this.
	writer.WriteLE<int32_t>(item.animInfo.frame + 1);
	writer.WriteLE<int32_t>(96);
	writer.WriteLE<int32_t>(16);
	writer.Skip(4);
	writer.WriteLE<uint8_t>(item.selectionRegion);
	writer.Skip(3);
	writer.WriteBool32(item.postDraw);
	writer.WriteBool32(item.identified);
	writer.WriteLE<uint8_t>(static_cast<uint8_t>(item.magical));
	WriteName(writer, item.name);
	WriteName(writer, item.iName);
	writer.WriteLE<uint8_t>(static_cast<uint8_t>(item.loc));
	writer.WriteLE<uint8_t>(static_cast<uint8_t>(item.itemClass));
	writer.Skip(1);
	writer.WriteLE<int32_t>(item.curs);
	writer.WriteLE<int32_t>(item.value);
	writer.WriteLE<int32_t>(item.ivalue);
	writer.WriteLE<int32_t>(item.minDam);
	writer.WriteLE<int32_t>(item.maxDam);
	writer.WriteLE<int32_t>(item.AC);
	writer.WriteLE<uint32_t>(static_cast<uint32_t>(item.flags));
	writer.WriteLE<int32_t>(static_cast<int8_t>(item.miscId));
	writer.WriteLE<int32_t>(static_cast<int8_t>(item.spell));
	writer.WriteLE<int32_t>(item.charges);
	writer.WriteLE<int32_t>(item.maxCharges);
	writer.WriteLE<int32_t>(item.durability);
	writer.WriteLE<int32_t>(item.maxDur);
	for (int16_t value : { item.PLDam, item.PLToHit, item.PLAC, item.PLStr, item.PLMag, item.PLDex, item.PLVit, item.PLFR, item.PLLR, item.PLMR,
	         item.PLMana, item.PLHP, item.PLDamMod, item.PLGetHit, item.PLLight })
		writer.WriteLE<int32_t>(value);
	writer.WriteLE<int8_t>(item.splLvlAdd);
	writer.WriteBool8(item.request);
	writer.Skip(2);
	// A row outside the unique table is written as it stands. For items that are not unique the
	// reader ignores this value and sets uid to 0.
	const int32_t uniqueId = item.uid >= 0 && static_cast<std::size_t>(item.uid) < UniqueItemTable.size() ? UniqueItemTable[item.uid].mappingId : item.uid;
	writer.WriteLE<int32_t>(uniqueId);
	for (int16_t value : { item.fMinDam, item.fMaxDam, item.lMinDam, item.lMaxDam, item.PLEnAc })
		writer.WriteLE<int32_t>(value);
	writer.WriteLE<int8_t>(static_cast<int8_t>(item.prePower));
	writer.WriteLE<int8_t>(static_cast<int8_t>(item.sufPower));
	writer.Skip(2);
	writer.WriteLE<int32_t>(item.vAdd1);
	writer.WriteLE<int32_t>(item.vMult1);
	writer.WriteLE<int32_t>(item.vAdd2);
	writer.WriteLE<int32_t>(item.vMult2);
	writer.WriteLE<int8_t>(item.minStr);
	writer.WriteLE<uint8_t>(item.minMag);
	writer.WriteLE<int8_t>(item.minDex);
	writer.Skip(1);
	writer.WriteBool32(item.statFlag);
	writer.WriteLE<int32_t>(baseId == -1 ? 0 : baseId);
	writer.WriteLE<uint32_t>(item.buff);
	if (AshmournActive)
		writer.WriteLE<uint32_t>(static_cast<uint8_t>(item.damAcFlags));
}

bool ReadItemRecord(SaveFileReader &reader, Item &item)
{
	// Taken before the first read, so that a record given up halfway can still be passed over as a
	// whole.
	const std::size_t end = reader.Position() + ItemRecordSize(ExpansionSaveFlag);
	// Moves to the end of the record and reports failure, which keeps the next record aligned. An
	// unknown unique id is noticed after 312 bytes, so 56 are skipped in a classic file and 60 in
	// an expansion file.
	const auto passOver = [&] {
		if (reader.Position() < end)
			reader.Skip(end - reader.Position());
		return false;
	};
	item.seed = reader.ReadLE<uint32_t>();
	item.createInfo = reader.ReadLE<uint16_t>();
	reader.Skip(2);
	item.type = static_cast<ItemType>(static_cast<int8_t>(reader.ReadLE<int32_t>()));
	item.position.x = reader.ReadLE<int32_t>();
	item.position.y = reader.ReadLE<int32_t>();
	item.animFlag = reader.ReadBool32();
	reader.Skip(4);
	item.animInfo = AnimationInfo {};
	item.animInfo.frameCount = reader.ReadClampedInt8(0);
	item.animInfo.frame = reader.ReadClampedInt8(-1);
	// Covers the two constants 96 and 16 and the four filler bytes after them; none of them
	// reaches the item.
	reader.Skip(12);
	item.selectionRegion = reader.ReadLE<uint8_t>();
	reader.Skip(3);
	item.postDraw = reader.ReadBool32();
	item.identified = reader.ReadBool32();
	item.magical = static_cast<item_quality>(reader.ReadLE<uint8_t>());
	ReadName(reader, item.name);
	ReadName(reader, item.iName);
	item.loc = static_cast<item_equip_type>(reader.ReadLE<uint8_t>());
	item.itemClass = static_cast<item_class>(reader.ReadLE<uint8_t>());
	reader.Skip(1);
	item.curs = static_cast<uint8_t>(reader.ReadLE<int32_t>());
	item.value = reader.ReadLE<int32_t>();
	item.ivalue = reader.ReadLE<int32_t>();
	item.minDam = static_cast<uint8_t>(reader.ReadLE<int32_t>());
	item.maxDam = static_cast<uint8_t>(reader.ReadLE<int32_t>());
	item.AC = static_cast<int16_t>(reader.ReadLE<int32_t>());
	item.flags = static_cast<ItemSpecialEffect>(reader.ReadLE<uint32_t>());
	// Narrowing through int8_t restores negative values: -1 is stored as 0xFFFFFFFF and comes back
	// as -1.
	item.miscId = static_cast<item_misc_id>(static_cast<int8_t>(reader.ReadLE<int32_t>()));
	item.spell = static_cast<SpellID>(static_cast<int8_t>(reader.ReadLE<int32_t>()));
	item.charges = reader.ReadLE<int32_t>();
	item.maxCharges = reader.ReadLE<int32_t>();
	item.durability = reader.ReadLE<int32_t>();
	item.maxDur = reader.ReadLE<int32_t>();
	for (int16_t *field : { &item.PLDam, &item.PLToHit, &item.PLAC, &item.PLStr, &item.PLMag, &item.PLDex, &item.PLVit, &item.PLFR, &item.PLLR,
	         &item.PLMR, &item.PLMana, &item.PLHP, &item.PLDamMod, &item.PLGetHit, &item.PLLight })
		*field = static_cast<int16_t>(reader.ReadLE<int32_t>());
	item.splLvlAdd = reader.ReadLE<int8_t>();
	item.request = reader.ReadBool8();
	reader.Skip(2);
	const int32_t uniqueId = reader.ReadLE<int32_t>();
	// The lookup is limited to unique items, so a plain item never fails over the unique id in its
	// record.
	if (item.magical == item_quality::Unique) {
		const std::optional<int32_t> row = FindUniqueItemByMappingId(uniqueId);
		if (!row)
			return passOver();
		item.uid = *row;
	} else {
		item.uid = 0;
	}
	for (int16_t *field : { &item.fMinDam, &item.fMaxDam, &item.lMinDam, &item.lMaxDam, &item.PLEnAc })
		*field = static_cast<int16_t>(reader.ReadLE<int32_t>());
	item.prePower = static_cast<item_effect_type>(reader.ReadLE<int8_t>());
	item.sufPower = static_cast<item_effect_type>(reader.ReadLE<int8_t>());
	reader.Skip(2);
	item.vAdd1 = reader.ReadLE<int32_t>();
	item.vMult1 = reader.ReadLE<int32_t>();
	item.vAdd2 = reader.ReadLE<int32_t>();
	item.vMult2 = reader.ReadLE<int32_t>();
	item.minStr = reader.ReadLE<int8_t>();
	item.minMag = reader.ReadLE<uint8_t>();
	item.minDex = reader.ReadLE<int8_t>();
	reader.Skip(1);
	item.statFlag = reader.ReadBool32();
	int32_t baseId = reader.ReadLE<int32_t>();
	// Depends on the file's edition and not on the running one, since FindItemByMappingId expects
	// the expansion's numbering in both.
	if (!ExpansionSaveFlag && baseId < ClassicRemappedIdLimit)
		baseId = ClassicToExpansionItemId(static_cast<int16_t>(baseId));
	const std::optional<int16_t> base = FindItemByMappingId(baseId);
	if (!base)
		return passOver();
	item.IDidx = *base;
	item.buff = reader.ReadLE<uint32_t>();
	// A classic record ends with buff; reading four more bytes here would eat into the next
	// record.
	item.damAcFlags = ExpansionSaveFlag ? static_cast<ItemSpecialEffectAm>(static_cast<uint8_t>(reader.ReadLE<uint32_t>())) : ItemSpecialEffectAm::None;
	return true;
}

void ClearItemIfInvalid(Item &item)
{
	// The unique row is checked for unique items only: a data set without unique rows still holds plain items.
	const bool uniqueMissing = item.magical == item_quality::Unique && (item.uid < 0 || static_cast<std::size_t>(item.uid) >= UniqueItemTable.size());
	bool invalid = !IsItemAvailable(item.IDidx) || uniqueMissing;
	// The expansion can hold whatever passed the first two tests. The classic edition also refuses
	// staves and books whose spell has level -1, any damAcFlags bit and affix numbers above 79.
	if (!invalid && !AshmournActive) {
		invalid = (item.type == ItemType::Staff && GetSpellStaffLevel(static_cast<int>(item.spell)) == -1)
		    || (item.miscId == item_misc_id::Book && GetSpellBookLevel(static_cast<int>(item.spell)) == -1)
		    || static_cast<uint8_t>(item.damAcFlags) != 0
		    || static_cast<int8_t>(item.prePower) > 79 || static_cast<int8_t>(item.sufPower) > 79;
	}
	if (invalid)
		item.type = ItemType::None;
}

void LoadItemRecordChecked(SaveFileReader &reader, Item &item)
{
	// After a failed read uid or IDidx may not have been assigned, so the item is emptied at once
	// and the later checks, which rely on them, are left out.
	if (!ReadItemRecord(reader, item)) {
		item.type = ItemType::None;
		return;
	}
	ClearItemIfInvalid(item);
	// A magic item whose stored name only the expansion's affixes make was made under its rules.
	if (!item.isEmpty())
		UpdateExpansionAffixFlag(item, std::string_view(item.iName, strnlen(item.iName, sizeof(item.iName))));
}

} // namespace morvellian
