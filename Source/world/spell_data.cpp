/*
 * Builds the spell table and translates spell, missile, sound and flag names to numbers.
 * LoadSpellData opens the file and skips its header; LoadSpellRows puts a made-up Null record in
 * front and then has ReadSpellColumns fill one record per row, so a spell's id is its index in the
 * table. The missile column goes through ParseByteList, a general reader of comma-separated cells
 * that takes the item parser and the padding value as arguments. The level queries check their id
 * against the loaded table, not against the list of names.
 */
#include "world/spell_data.hpp"

#include <array>

#include "data/data_field_readers.hpp"
#include "data/data_file.hpp"
#include "world/data_reader_services.hpp"

namespace morvellian {

std::vector<SpellData> SpellDataTable;

namespace {

// clang-format off
constexpr std::array<std::string_view, 52> SpellNames {
	"Null", "Firebolt", "Healing", "Lightning", "Flash", "Identify", "FireWall", "TownPortal", "StoneCurse",
	"Infravision", "Phasing", "ManaShield", "Fireball", "Guardian", "ChainLightning", "FlameWave", "DoomSerpents",
	"BloodRitual", "Nova", "Invisibility", "Inferno", "Golem", "Rage", "Teleport", "Apocalypse", "Etherealize",
	"ItemRepair", "StaffRecharge", "TrapDisarm", "Elemental", "ChargedBolt", "HolyBolt", "Resurrect", "Telekinesis",
	"HealOther", "BloodStar", "BoneSpirit", "Mana", "Magi", "Jester", "LightningWall", "Immolation", "Warp", "Reflect",
	"Berserk", "RingOfFire", "Search", "RuneOfFire", "RuneOfLight", "RuneOfNova", "RuneOfImmolation", "RuneOfStone",
};
// clang-format on

// clang-format off
constexpr std::array<std::string_view, MissileIdCount> MissileNames {
	"Arrow", "Firebolt", "Guardian", "Phasing", "NovaBall", "FireWall", "Fireball", "LightningControl", "Lightning",
	"MagmaBallExplosion", "TownPortal", "FlashBottom", "FlashTop", "ManaShield", "FlameWave", "ChainLightning", "ChainBall",
	"BloodHit", "BoneHit", "MetalHit", "Rhino", "MagmaBall", "ThinLightningControl", "ThinLightning", "BloodStar",
	"BloodStarExplosion", "Teleport", "FireArrow", "DoomSerpents", "FireOnly", "StoneCurse", "BloodRitual", "Invisibility",
	"Golem", "Etherealize", "Spurt", "ApocalypseBoom", "Healing", "FireWallControl", "Infravision", "Identify",
	"FlameWaveControl", "Nova", "Rage", "Apocalypse", "ItemRepair", "StaffRecharge", "TrapDisarm", "Inferno", "InfernoControl",
	"FireMan", "Krull", "ChargedBolt", "HolyBolt", "Resurrect", "Telekinesis", "LightningArrow", "Acid", "AcidSplat",
	"AcidPuddle", "HealOther", "Elemental", "ResurrectBeam", "BoneSpirit", "WeaponExplosion", "RedPortal",
	"VhorakApocalypseBoom", "VhorakApocalypse", "Mana", "Magi", "LightningWall", "LightningWallControl", "Immolation",
	"SpectralArrow", "FireballBow", "LightningBow", "ChargedBoltBow", "HolyBoltBow", "Warp", "Reflect", "Berserk",
	"RingOfFire", "StealPotions", "StealMana", "RingOfLightning", "Search", "Aura", "Aura2", "SpiralFireball", "RuneOfFire",
	"RuneOfLight", "RuneOfNova", "RuneOfImmolation", "RuneOfStone", "BigExplosion", "HorkSpawn", "Jester", "OpenNest",
	"OrangeFlare", "BlueFlare", "RedFlare", "YellowFlare", "BlueFlare2", "YellowExplosion", "RedExplosion", "BlueExplosion",
	"BlueExplosion2", "OrangeExplosion",
};
// clang-format on

constexpr std::string_view SpellDatPath = "txtdata\\spells\\spelldat.tsv";
constexpr std::string_view UnknownEnumValue = "Unknown enum value";

// A flag name as written in the table, with the number it contributes to a spell's flags.
struct NamedValue {
	std::string_view name;
	uint8_t value;
};

// The first three are values of one two-bit field and the last two are separate bits. Magic with
// Targeted is 2 + 4 = 6, from which magicType takes 6 & 3 = 2, Magic. Fire contributes nothing, so
// a spell that names no type counts as Fire.
constexpr NamedValue SpellFlagNames[] { { "Fire", 0 }, { "Lightning", 1 }, { "Magic", 2 }, { "Targeted", SpellFlagTargeted },
	{ "AllowedInTown", SpellFlagAllowedInTown } };

// The record for id 0. Apart from the staff range it keeps the defaults of SpellData, among them
// -1 for the sound and for both missiles.
SpellData NullSpell()
{
	SpellData spell;
	spell.staffMin = 40;
	spell.staffMax = 80;
	return spell;
}

// Fills one record from the cursor's row; the statements follow the file's column order and cannot
// be rearranged.
void ReadSpellColumns(DataFileField &field, SpellData &spell)
{
	NextDataFieldOrDie(field); // the first column is a label
	spell.name = ReadDataString(field);
	spell.soundId = ReadNamedFieldOrDie(field, "soundId", ParseSpellSoundIdName);
	spell.bookCost10 = ReadDataFieldInt<uint16_t>(field, "bookCost10");
	spell.staffCost10 = ReadDataFileValue(field, "staffCost10");
	spell.manaCost = ReadDataFileValue(field, "manaCost");
	spell.flags = ReadDataFlagList8(field, "flags", ParseSpellFlag);
	spell.bookLevel = ReadDataInt8(field, "bookLevel");
	spell.staffLevel = ReadDataInt8(field, "staffLevel");
	spell.minIntelligence = ReadDataFileValue(field, "minIntelligence");
	// ParseByteList reads the cell the cursor stands on and does not move it, so the step to the
	// missiles column is made here.
	NextDataFieldOrDie(field);
	uint8_t missiles[2] {};
	// Padding with 0xFF marks an unused slot: the cell "Firebolt" gives the bytes 1 and 255, and
	// an empty cell gives 255 twice.
	if (auto list = ParseByteList(field, missiles, 2, 0xFF, ParseMissileIdName); !list)
		ReportDataFieldError(DataFieldErrorKind::InvalidValue, field.path(), "missiles", field, list.error());
	// As a signed byte 255 becomes -1, which is MissileID::Null. Real ids end at 107 and come
	// through unchanged.
	spell.missiles[0] = static_cast<int8_t>(missiles[0]);
	spell.missiles[1] = static_cast<int8_t>(missiles[1]);
	spell.manaMultiplier = ReadDataFileValue(field, "manaMultiplier");
	spell.minMana = ReadDataFileValue(field, "minMana");
	spell.staffMin = ReadDataFileValue(field, "staffMin");
	spell.staffMax = ReadDataFileValue(field, "staffMax");
}

} // namespace

std::span<const std::string_view> MissileIdNames()
{
	return MissileNames;
}

std::expected<uint8_t, std::string> ParseMissileIdName(std::string_view name)
{
	// Empty text matches nothing and is refused. A wholly empty missiles cell is still accepted,
	// because ParseByteList does not call the item parser for it.
	for (std::size_t i = 0; i < MissileNames.size(); ++i) {
		if (MissileNames[i] == name)
			return static_cast<uint8_t>(i);
	}
	return std::unexpected(std::string(UnknownEnumValue));
}

std::expected<int16_t, std::string> ParseSpellSoundIdName(std::string_view name)
{
	if (name == "CastFire")
		return 58;
	if (name == "CastLightning")
		return 59;
	if (name == "CastSkill")
		return 60;
	if (name == "CastHealing")
		return 62;
	return std::unexpected(std::string("Unknown enum value (only a few are supported for now)"));
}

std::expected<uint8_t, std::string> ParseSpellFlag(std::string_view name)
{
	for (const NamedValue &flag : SpellFlagNames) {
		if (flag.name == name)
			return flag.value;
	}
	return std::unexpected(std::string(UnknownEnumValue));
}

std::string FormatTextWithNumber(std::string_view text, unsigned number)
{
	return std::string(text) + std::to_string(number);
}

std::string FormatTextWithTwoNumbers(std::string_view text, unsigned number, std::string_view text2, unsigned number2)
{
	return FormatTextWithNumber(text, number) + FormatTextWithNumber(text2, number2);
}

// Items are written to `out` as they are parsed, so after an error its first bytes may already
// have changed.
std::expected<void, std::string> ParseByteList(const DataFileField &field, uint8_t *out, std::size_t count, std::optional<uint8_t> fill,
    ByteItemParser itemParser)
{
	const std::string_view text = field.text();
	std::size_t stored = 0;
	// The condition looks at the whole text, which never changes: it only lets an empty field skip
	// the loop. Otherwise the loop ends at the last item or at an error.
	for (std::size_t start = 0; !text.empty();) {
		const std::size_t comma = text.find(',', start);
		// Tested before the item is parsed and stored, so nothing is written past `count`. With a
		// count of 2, a third item gives "Too many values, max: 2" even if its name is unknown.
		if (stored == count)
			return std::unexpected(FormatTextWithNumber("Too many values, max: ", static_cast<unsigned>(count)));
		// In "Firebolt,Arrow" the first comma is at 8, giving the item "Firebolt"; the next search
		// starts at 9, finds no comma and takes the rest. Spaces are kept as part of the item, and
		// a trailing comma produces one more, empty item.
		auto item = itemParser(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
		if (!item.has_value())
			return std::unexpected(std::move(item.error()));
		out[stored++] = *item;
		if (comma == std::string_view::npos)
			break;
		start = comma + 1;
	}
	if (stored < count) {
		if (!fill.has_value())
			return std::unexpected(FormatTextWithTwoNumbers("Too few values, expected ", static_cast<unsigned>(count), " got ",
			    static_cast<unsigned>(stored)));
		for (std::size_t i = stored; i < count; ++i)
			out[i] = *fill;
	}
	return {};
}

void LoadSpellRows(const DataFile &file, std::string_view path)
{
	SpellDataTable.clear();
	SpellDataTable.reserve(file.CountRecords() + 1);
	// Must go in before the rows, so that the first record of the file lands at index 1, the id of
	// Firebolt.
	SpellDataTable.push_back(NullSpell());
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		SpellData &spell = SpellDataTable.emplace_back();
		DataFileField field = record.Fields(path);
		ReadSpellColumns(field, spell);
	}
}

void LoadSpellData()
{
	DataFile file = LoadDataFileOrDie(SpellDatPath);
	SkipDataFileHeaderOrDie(file, SpellDatPath);
	LoadSpellRows(file, SpellDatPath);
}

std::span<const std::string_view> SpellIdNames()
{
	return SpellNames;
}

// The position found is cast straight to SpellID, so the name list and the enum have to keep the
// same order. "Null" matches at 0 and returns SpellID::Null, not an error.
std::expected<SpellID, std::string_view> ParseSpellId(std::string_view name)
{
	for (std::size_t i = 0; i < SpellNames.size(); ++i) {
		if (SpellNames[i] == name)
			return static_cast<SpellID>(i);
	}
	return std::unexpected(std::string_view { "Unknown enum value" });
}

bool IsValidSpell(int id)
{
	// Id 0 is refused although it has a record; the two level queries below accept it and return
	// its level, 0.
	return id > 0 && static_cast<std::size_t>(id) < SpellDataTable.size();
}

int GetSpellBookLevel(int id)
{
	return id >= 0 && static_cast<std::size_t>(id) < SpellDataTable.size() ? SpellDataTable[id].bookLevel : -1;
}

int GetSpellStaffLevel(int id)
{
	return id >= 0 && static_cast<std::size_t>(id) < SpellDataTable.size() ? SpellDataTable[id].staffLevel : -1;
}

} // namespace morvellian
