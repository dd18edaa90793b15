/*
 * Reads the two missile tables from tab-separated text into global vectors, turning the names in
 * their cells into ids, and loads or frees the sprite files the sprite rows describe. Rows are
 * found by position, so the row order of the tables and the order of the name lists must both
 * match the enums. Sprite rows refer to shared 16-entry timing arrays by a one-byte index. The
 * sprite table has to be loaded before InitMissileGraphics can fill in sprites, and reloading that
 * table drops them, so graphics must be initialised again afterwards.
 */
#include "world/missile_data.hpp"

#include <algorithm>
#include <cstdint>

#include "data/data_field_readers.hpp"
#include "data/data_file.hpp"
#include "render/clx_loading.hpp"
#include "menus/engine_services.hpp"
#include "world/data_reader_services.hpp"
#include "world/engine_services.hpp"

namespace morvellian {

// Indexed by the numeric value of MissileID. Loading refills it, so references into it do not
// survive a reload.
std::vector<MissileData> MissileDataTable;
std::vector<MissileSpriteData> MissileSpriteTable;
// Pools of distinct arrays, with one entry per direction in each array. The indexes in
// MissileSpriteTable mean nothing without them, so the pools and that table are cleared and
// rebuilt together.
std::vector<MissileFrameArray> MissileFrameDelayArrays;
std::vector<MissileFrameArray> MissileFrameLengthArrays;

namespace {

constexpr std::string_view MisDatPath = "txtdata\\missiles\\misdat.tsv";
constexpr std::string_view MissileSpritesPath = "txtdata\\missiles\\missile_sprites.tsv";
constexpr std::string_view UnknownEnumValue = "Unknown enum value";
constexpr std::string_view UnsupportedSound = "Unknown enum value (only a few are supported for now)";

// clang-format off
constexpr std::array<std::string_view, 73> AddFnNames {
	"AddOpenNest", "AddRuneOfFire", "AddRuneOfLight", "AddRuneOfNova", "AddRuneOfImmolation", "AddRuneOfStone",
	"AddReflect", "AddBerserk", "AddHorkSpawn", "AddJester", "AddStealPotions", "AddStealMana", "AddSpectralArrow",
	"AddWarp", "AddLightningWall", "AddBigExplosion", "AddImmolation", "AddLightningBow", "AddMana", "AddMagi",
	"AddRingOfFire", "AddSearch", "AddChargedBoltBow", "AddElementalArrow", "AddArrow", "AddPhasing", "AddFirebolt",
	"AddMagmaBall", "AddTeleport", "AddNovaBall", "AddFireWall", "AddFireball", "AddLightningControl", "AddLightning",
	"AddMissileExplosion", "AddWeaponExplosion", "AddTownPortal", "AddFlashBottom", "AddFlashTop", "AddManaShield",
	"AddFlameWave", "AddGuardian", "AddChainLightning", "AddRhino", "AddGenericMagicMissile", "AddAcid",
	"AddAcidPuddle", "AddStoneCurse", "AddGolem", "AddApocalypseBoom", "AddHealing", "AddHealOther", "AddElemental",
	"AddIdentify", "AddWallControl", "AddInfravision", "AddFlameWaveControl", "AddNova", "AddRage", "AddItemRepair",
	"AddStaffRecharge", "AddTrapDisarm", "AddApocalypse", "AddInferno", "AddInfernoControl", "AddChargedBolt",
	"AddHolyBolt", "AddResurrect", "AddResurrectBeam", "AddTelekinesis", "AddBoneSpirit", "AddRedPortal",
	"AddVhorakApocalypse",
};
// clang-format on

// clang-format off
constexpr std::array<std::string_view, 45> ProcessFnNames {
	"ProcessElementalArrow", "ProcessArrow", "ProcessGenericProjectile", "ProcessNovaBall", "ProcessAcidPuddle",
	"ProcessFireWall", "ProcessFireball", "ProcessHorkSpawn", "ProcessRune", "ProcessLightningWall",
	"ProcessBigExplosion", "ProcessLightningBow", "ProcessRingOfFire", "ProcessSearch", "ProcessImmolation",
	"ProcessSpectralArrow", "ProcessLightningControl", "ProcessLightning", "ProcessTownPortal", "ProcessFlashBottom",
	"ProcessFlashTop", "ProcessFlameWave", "ProcessGuardian", "ProcessChainLightning", "ProcessWeaponExplosion",
	"ProcessMissileExplosion", "ProcessAcidSplate", "ProcessTeleport", "ProcessStoneCurse", "ProcessApocalypseBoom",
	"ProcessRhino", "ProcessWallControl", "ProcessInfravision", "ProcessApocalypse", "ProcessFlameWaveControl",
	"ProcessNova", "ProcessRage", "ProcessInferno", "ProcessInfernoControl", "ProcessChargedBolt", "ProcessHolyBolt",
	"ProcessElemental", "ProcessBoneSpirit", "ProcessResurrectBeam", "ProcessRedPortal",
};
// clang-format on

// clang-format off
constexpr std::array<std::string_view, 59> GraphicNames {
	"Arrow", "Fireball", "Guardian", "Lightning", "FireWall", "MagmaBallExplosion", "TownPortal", "FlashBottom",
	"FlashTop", "ManaShield", "BloodHit", "BoneHit", "MetalHit", "FireArrow", "DoomSerpents", "Golem", "Spurt",
	"ApocalypseBoom", "StoneCurseShatter", "BigExplosion", "Inferno", "ThinLightning", "BloodStar",
	"BloodStarExplosion", "MagmaBall", "Krull", "ChargedBolt", "HolyBolt", "HolyBoltExplosion", "LightningArrow",
	"FireArrowExplosion", "Acid", "AcidSplat", "AcidPuddle", "Etherealize", "Elemental", "Resurrect", "BoneSpirit",
	"RedPortal", "VhorakApocalypseBoom", "BloodStarBlue", "BloodStarBlueExplosion", "BloodStarYellow",
	"BloodStarYellowExplosion", "BloodStarRed", "BloodStarRedExplosion", "HorkSpawn", "Reflect", "OrangeFlare",
	"BlueFlare", "RedFlare", "YellowFlare", "Rune", "YellowFlareExplosion", "BlueFlareExplosion", "RedFlareExplosion",
	"BlueFlare2", "OrangeFlareExplosion", "BlueFlareExplosion2",
};
// clang-format on

struct NamedSound {
	std::string_view name;
	// Copied unchanged into castSound or hitSound of the missile row, where -1 stands for no
	// sound.
	int16_t id;
};

// Names accepted in the castSound column. The two sound lists are separate: "SpellNova" is valid
// here but is an error as a hitSound, while "BigExplosion" is in both with the same id.
constexpr NamedSound CastSounds[] { { "BigExplosion", 810 }, { "ShootFireballBow", 805 }, { "SpellAcid", 64 },
	{ "SpellApocalypse", 66 }, { "SpellBloodStar", 67 }, { "SpellBoneSpirit", 69 }, { "SpellChargedBolt", 72 },
	{ "SpellDoomSerpents", 73 }, { "SpellElemental", 75 }, { "SpellEnd", 61 }, { "SpellEtherealize", 76 },
	{ "SpellFireHit", 78 }, { "SpellFireWall", 97 }, { "SpellFirebolt", 77 }, { "SpellFlameWave", 79 }, { "SpellGolem", 81 },
	{ "SpellGuardian", 83 }, { "SpellHolyBolt", 84 }, { "SpellInferno", 94 }, { "SpellInfravision", 85 },
	{ "SpellInvisibility", 86 }, { "SpellLightning", 87 }, { "SpellLightningWall", 811 }, { "SpellManaShield", 88 },
	{ "SpellNova", 89 }, { "SpellPortal", 93 }, { "SpellPuddle", 90 }, { "SpellStoneCurse", 92 }, { "SpellTeleport", 96 },
	{ "SpellTrapDisarm", 95 } };

constexpr NamedSound HitSounds[] { { "BigExplosion", 810 }, { "SpellBloodStarHit", 68 }, { "SpellBoneSpiritHit", 70 },
	{ "SpellFireHit", 78 }, { "SpellLightningHit", 74 }, { "SpellResurrect", 91 } };

struct NamedFlag {
	std::string_view name;
	// ORed into the row's flags. For a damage type this is a number from 0 to 4 that fills the low
	// three bits, not a bit of its own.
	uint8_t bits;
};

// A cell should name at most one damage type, because the numbers are ORed: "Fire,Arrow" gives 1 |
// 16 = 17, which damageType() masks back to 1 (Fire) and isArrow() sees as an arrow, but
// "Fire,Lightning" gives 1 | 2 = 3, which reads as Magic.
constexpr NamedFlag DataFlagNames[] { { "Physical", 0 }, { "Fire", 1 }, { "Lightning", 2 }, { "Magic", 3 }, { "Acid", 4 },
	{ "Arrow", MissileFlagArrow }, { "Invisible", MissileFlagInvisible } };

/// The 1-based position of the name in the list (0 for the empty text), or the error.
template <std::size_t N>
std::expected<uint8_t, std::string> FindHandler(const std::array<std::string_view, N> &names, std::string_view name,
    std::string_view error)
{
	// An empty cell is valid and gives 0, the None value of both handler enums.
	if (name.empty())
		return 0;
	// The shift by one leaves 0 free for None, so a list must keep the order of its enum.
	// "AddRuneOfFire" is at position 1 and gives 2, which is MissileAddFn::AddRuneOfFire.
	// Inserting a name in just one of the two places would shift the later handlers.
	for (std::size_t i = 0; i < N; ++i) {
		if (names[i] == name)
			return static_cast<uint8_t>(i + 1);
	}
	return std::unexpected(std::string(error));
}

std::expected<int16_t, std::string> FindSound(std::span<const NamedSound> sounds, std::string_view name)
{
	// No sound is -1 rather than 0, matching the default in MissileData.
	if (name.empty())
		return -1;
	for (const NamedSound &sound : sounds) {
		if (sound.name == name)
			return sound.id;
	}
	return std::unexpected(std::string(UnsupportedSound));
}

/// Moves to the next field and reads exactly 16 comma-separated bytes into an interned array.
uint8_t ReadFrameArrayField(DataFileField &field, std::string_view column, std::vector<MissileFrameArray> &list)
{
	// The list parser works on the current field, so the step to the next one is made here.
	NextDataFieldOrDie(field);
	MissileFrameArray values {};
	if (const std::expected<void, DataFieldErrorKind> parsed = ParseDataListField(field, values); !parsed)
		ReportDataFieldError(parsed.error(), field.path(), column, field);
	// A sprite record names its array by one byte: a 257th distinct array would take another's index.
	if (list.size() > UINT8_MAX && std::find(list.begin(), list.end(), values) == list.end())
		ReportDataFieldError(DataFieldErrorKind::InvalidValue, field.path(), column, field, "More than 256 distinct frame arrays");
	// Sprites with equal timing get the same index, so changing an array in the pool would alter
	// every sprite that shares it.
	return InternMissileFrameArray(list, values);
}

} // namespace

void LoadMissileDataRows(const DataFile &file, std::string_view path)
{
	// Emptying the table first makes a second load replace the rows instead of appending to them,
	// which would leave the old rows in front.
	MissileDataTable.clear();
	MissileDataTable.reserve(file.CountRecords());
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		MissileData &row = MissileDataTable.emplace_back();
		DataFileField field = record.Fields(path);
		NextDataFieldOrDie(field); // the first column is a label
		// Cells are taken by position: the order of these calls must follow the column order, and
		// the column names passed along serve the error messages.
		row.addFn = ReadNamedFieldOrDie(field, "addFn", ParseMissileAddFn);
		row.processFn = ReadNamedFieldOrDie(field, "processFn", ParseMissileProcessFn);
		row.castSound = ReadNamedFieldOrDie(field, "castSound", ParseMissileCastSound);
		row.hitSound = ReadNamedFieldOrDie(field, "hitSound", ParseMissileHitSound);
		row.graphic = ReadNamedFieldOrDie(field, "graphic", ParseMissileGraphicId);
		// Names in this cell are combined with OR, and an empty cell gives 0, which means physical
		// damage with neither arrow nor invisible set.
		row.flags = ReadDataFlagList8(field, "flags", ParseMissileDataFlag);
		row.movementDistribution = ReadNamedFieldOrDie(field, "movementDistribution", ParseMissileMovementDistribution);
	}
	MissileDataTable.shrink_to_fit();
}

void LoadMissileSpriteRows(const DataFile &file, std::string_view path)
{
	// The old rows hold indexes into these pools, so both pools and the sprite table are emptied
	// before any new row is read.
	MissileFrameDelayArrays.clear();
	MissileFrameLengthArrays.clear();
	for (MissileSpriteData &sprite : MissileSpriteTable)
		sprite.sprite.reset();
	MissileSpriteTable.clear();
	MissileSpriteTable.reserve(file.CountRecords());
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		// The reference stays valid through the iteration, since the readers below append to the
		// frame array pools and not to this table.
		MissileSpriteData &row = MissileSpriteTable.emplace_back();
		DataFileField field = record.Fields(path);
		// The id only has to name a graphic: the row number decides which graphic the row describes.
		(void)ReadNamedFieldOrDie(field, "id", ParseMissileGraphicId);
		row.width = ReadDataFieldInt<uint16_t>(field, "width");
		row.width2 = ReadDataInt8(field, "width2");
		row.name = ReadDataString(field);
		row.numFrames = ReadDataFileValue(field, "numFrames");
		row.flags = ReadNamedFieldOrDie(field, "flags", ParseMissileGraphicFlags);
		row.frameDelayIndex = ReadFrameArrayField(field, "frameDelay", MissileFrameDelayArrays);
		row.frameLengthIndex = ReadFrameArrayField(field, "frameLength", MissileFrameLengthArrays);
	}
	MissileSpriteTable.shrink_to_fit();
	MissileFrameDelayArrays.shrink_to_fit();
	MissileFrameLengthArrays.shrink_to_fit();
}

void LoadMissileData()
{
	DataFile file = LoadDataFileOrDie(MisDatPath);
	SkipDataFileHeaderOrDie(file, MisDatPath);
	LoadMissileDataRows(file, MisDatPath);
}

void LoadMissileSprites()
{
	DataFile file = LoadDataFileOrDie(MissileSpritesPath);
	SkipDataFileHeaderOrDie(file, MissileSpritesPath);
	LoadMissileSpriteRows(file, MissileSpritesPath);
}

// The two loads do not depend on each other's rows: the graphic column of the missile table is
// checked against GraphicNames, not against the sprite table. A graphic name can therefore be
// accepted even if the sprite table is too short to have its row.
void LoadMissileTables()
{
	LoadMissileSprites();
	LoadMissileData();
}

// The index is not checked against the table size. The reference lasts until the missile table is
// loaded again.
const MissileData &GetMissileData(MissileID id)
{
	return MissileDataTable[static_cast<uint8_t>(id)];
}

// Not range-checked either, so MissileGraphicNone must be filtered out by the caller: its value is
// 59, one past the last named graphic. The row is returned mutable, which lets callers pass it to
// LoadMissileGraphics.
MissileSpriteData &GetMissileSpriteData(uint8_t graphic)
{
	return MissileSpriteTable[graphic];
}

// Counts the rows of MissileSpriteTable, not of MissileDataTable, so the result bounds the indexes
// for GetMissileSpriteData and says nothing about which MissileID values have a row.
std::size_t GetMissileDataCount()
{
	return MissileSpriteTable.size();
}

// Goes from the sprite's index to the shared array and then to the direction's entry. A direction
// outside 0 to 15 uses entry 0, so -1 and 16 both read the first value.
uint8_t GetMissileFrameDelay(const MissileSpriteData &sprite, int direction)
{
	return MissileFrameDelayArrays[sprite.frameDelayIndex][direction >= 0 && direction < 16 ? direction : 0];
}

uint8_t GetMissileFrameLength(const MissileSpriteData &sprite, int direction)
{
	return MissileFrameLengthArrays[sprite.frameLengthIndex][direction >= 0 && direction < 16 ? direction : 0];
}

// With arrays A and B in the list, B returns 1 and a new C is appended and returns 2. The result
// is cut to a byte without a check here: a 257th array would have position 256 and return 0.
// ReadFrameArrayField tests for that before calling, and other callers must keep the limit
// themselves.
uint8_t InternMissileFrameArray(std::vector<MissileFrameArray> &list, const MissileFrameArray &array)
{
	for (std::size_t i = 0; i < list.size(); ++i) {
		if (list[i] == array)
			return static_cast<uint8_t>(i);
	}
	list.push_back(array);
	return static_cast<uint8_t>(list.size() - 1);
}

std::expected<void, std::string> LoadMissileGraphics(MissileSpriteData &sprite)
{
	// Having nothing to do counts as success, which makes repeated calls harmless: a loaded sprite
	// is kept, not read again.
	if (!sprite.sprite.empty() || sprite.name.empty() || sprite.numFrames == 0)
		return {};
	const std::string stem = "missiles\\" + sprite.name;
	if (sprite.numFrames == 1) {
		std::expected<OwnedClxSpriteSet, std::string> list = TryLoadCl2Sprite(stem, sprite.width);
		// On failure the row's sprite stays empty, so a later call tries the file again.
		if (!list)
			return std::unexpected(std::move(list.error()));
		sprite.sprite = std::move(*list);
		return {};
	}
	// This branch has no error to pass on, because the sheet loader ends the program when a file
	// fails.
	sprite.sprite = LoadMissileCl2Sheet(NumberedFileNames(stem, 1, ".cl2"), sprite.numFrames, sprite.width);
	return {};
}

std::expected<void, std::string> InitMissileGraphics()
{
	// Success here does not mean sprites exist: in headless mode the rows keep empty sprites.
	if (GetEngineServices().IsHeadless())
		return {};
	for (MissileSpriteData &sprite : MissileSpriteTable) {
		// These stay empty until something else passes the row to LoadMissileGraphics.
		if (sprite.flags == MissileGraphicFlags::MonsterOwned)
			continue;
		// Graphics loaded before the error are kept. A repeated call passes over them at once and
		// resumes at the one that failed.
		if (auto loaded = LoadMissileGraphics(sprite); !loaded)
			return loaded;
	}
	return {};
}

// Monster-owned sprites are released too, although InitMissileGraphics will not bring them back.
// The names and sizes remain, so LoadMissileGraphics can reload any row that has files.
void FreeMissileGraphics()
{
	for (MissileSpriteData &sprite : MissileSpriteTable)
		sprite.sprite.reset();
}

// Position i in this list belongs to handler id i + 1, unlike MissileGraphicNames, where the
// position is the id itself.
std::span<const std::string_view> MissileAddFnNames()
{
	return AddFnNames;
}

std::span<const std::string_view> MissileProcessFnNames()
{
	return ProcessFnNames;
}

std::span<const std::string_view> MissileGraphicNames()
{
	return GraphicNames;
}

std::expected<MissileAddFn, std::string> ParseMissileAddFn(std::string_view name)
{
	auto id = FindHandler(AddFnNames, name, "Unknown MissileData::AddFn name");
	// The error is wrapped again because the byte result and the enum result are different
	// expected types.
	if (!id.has_value())
		return std::unexpected(std::move(id.error()));
	return static_cast<MissileAddFn>(*id);
}

std::expected<MissileProcessFn, std::string> ParseMissileProcessFn(std::string_view name)
{
	auto id = FindHandler(ProcessFnNames, name, "Unknown MissileData::ProcessFn name");
	if (!id.has_value())
		return std::unexpected(std::move(id.error()));
	return static_cast<MissileProcessFn>(*id);
}

std::expected<int16_t, std::string> ParseMissileCastSound(std::string_view name)
{
	return FindSound(CastSounds, name);
}

std::expected<int16_t, std::string> ParseMissileHitSound(std::string_view name)
{
	return FindSound(HitSounds, name);
}

std::expected<MissileGraphicId, std::string> ParseMissileGraphicId(std::string_view name)
{
	if (name.empty())
		return MissileGraphicId::None;
	// No shift by one here, since None comes last in this enum: "Fireball" at position 1 is
	// MissileGraphicId 1, and a name appended to the list needs its enumerator placed just before
	// None.
	for (std::size_t i = 0; i < GraphicNames.size(); ++i) {
		if (GraphicNames[i] == name)
			return static_cast<MissileGraphicId>(i);
	}
	return std::unexpected(std::string(UnknownEnumValue));
}

// Handles one name of the list. Unlike the other cell parsers it rejects the empty text; an empty
// cell becomes 0 in ReadDataFlagList8.
std::expected<uint8_t, std::string> ParseMissileDataFlag(std::string_view name)
{
	for (const NamedFlag &flag : DataFlagNames) {
		if (flag.name == name)
			return flag.bits;
	}
	return std::unexpected(std::string(UnknownEnumValue));
}

// Takes a single name, so a graphic cannot be both MonsterOwned and NotAnimated.
std::expected<MissileGraphicFlags, std::string> ParseMissileGraphicFlags(std::string_view name)
{
	if (name.empty())
		return MissileGraphicFlags::None;
	if (name == "MonsterOwned")
		return MissileGraphicFlags::MonsterOwned;
	if (name == "NotAnimated")
		return MissileGraphicFlags::NotAnimated;
	return std::unexpected(std::string(UnknownEnumValue));
}

// Matching is exact and case-sensitive, as in the other parsers: "blockable" is an error, while an
// empty cell gives None.
std::expected<MissileMovementDistribution, std::string> ParseMissileMovementDistribution(std::string_view name)
{
	if (name.empty())
		return MissileMovementDistribution::None;
	if (name == "Blockable")
		return MissileMovementDistribution::Blockable;
	if (name == "Unblockable")
		return MissileMovementDistribution::Unblockable;
	return std::unexpected(std::string(UnknownEnumValue));
}

} // namespace morvellian
