#pragma once
// The spells and the missile kinds by id and name, and the spell data table (txtdata\spells\spelldat.tsv)
// with the queries the item and player rules make of it.
//
// `LoadSpellData` fills `SpellDataTable`: index 0 is the Null spell, which the loader makes itself; row k of
// the file is spell k. Every bad cell ends the program through the data layer's fatal-error path.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

class DataFile;
class DataFileField;

enum class SpellID : int8_t {
	Invalid = -1,
	Null = 0,
	Firebolt,
	Healing,
	Lightning,
	Flash,
	Identify,
	FireWall,
	TownPortal,
	StoneCurse,
	Infravision,
	Phasing,
	ManaShield,
	Fireball,
	Guardian,
	ChainLightning,
	FlameWave,
	DoomSerpents,
	BloodRitual,
	Nova,
	Invisibility,
	Inferno,
	Golem,
	Rage,
	Teleport,
	Apocalypse,
	Etherealize,
	ItemRepair,
	StaffRecharge,
	TrapDisarm,
	Elemental,
	ChargedBolt,
	HolyBolt,
	Resurrect,
	Telekinesis,
	HealOther,
	BloodStar,
	BoneSpirit,
	Mana,
	Magi,
	Jester,
	LightningWall,
	Immolation,
	Warp,
	Reflect,
	Berserk,
	RingOfFire,
	Search,
	RuneOfFire,
	RuneOfLight,
	RuneOfNova,
	RuneOfImmolation,
	RuneOfStone,
};

/// The spell names in id order from Null (0) to RuneOfStone (51).
std::span<const std::string_view> SpellIdNames();
/// The spell with exactly this name ("Null" is no spell), or "Unknown enum value".
std::expected<SpellID, std::string_view> ParseSpellId(std::string_view name);

/// The missile kinds, in the order of the missile data table.
enum class MissileID : int8_t {
	Null = -1,
	Arrow = 0,
	Firebolt,
	Guardian,
	Phasing,
	NovaBall,
	FireWall,
	Fireball,
	LightningControl,
	Lightning,
	MagmaBallExplosion,
	TownPortal,
	FlashBottom,
	FlashTop,
	ManaShield,
	FlameWave,
	ChainLightning,
	ChainBall,
	BloodHit,
	BoneHit,
	MetalHit,
	Rhino,
	MagmaBall,
	ThinLightningControl,
	ThinLightning,
	BloodStar,
	BloodStarExplosion,
	Teleport,
	FireArrow,
	DoomSerpents,
	FireOnly,
	StoneCurse,
	BloodRitual,
	Invisibility,
	Golem,
	Etherealize,
	Spurt,
	ApocalypseBoom,
	Healing,
	FireWallControl,
	Infravision,
	Identify,
	FlameWaveControl,
	Nova,
	Rage,
	Apocalypse,
	ItemRepair,
	StaffRecharge,
	TrapDisarm,
	Inferno,
	InfernoControl,
	FireMan,
	Krull,
	ChargedBolt,
	HolyBolt,
	Resurrect,
	Telekinesis,
	LightningArrow,
	Acid,
	AcidSplat,
	AcidPuddle,
	HealOther,
	Elemental,
	ResurrectBeam,
	BoneSpirit,
	WeaponExplosion,
	RedPortal,
	VhorakApocalypseBoom,
	VhorakApocalypse,
	Mana,
	Magi,
	LightningWall,
	LightningWallControl,
	Immolation,
	SpectralArrow,
	FireballBow,
	LightningBow,
	ChargedBoltBow,
	HolyBoltBow,
	Warp,
	Reflect,
	Berserk,
	RingOfFire,
	StealPotions,
	StealMana,
	RingOfLightning,
	Search,
	Aura,
	Aura2,
	SpiralFireball,
	RuneOfFire,
	RuneOfLight,
	RuneOfNova,
	RuneOfImmolation,
	RuneOfStone,
	BigExplosion,
	HorkSpawn,
	Jester,
	OpenNest,
	OrangeFlare,
	BlueFlare,
	RedFlare,
	YellowFlare,
	BlueFlare2,
	YellowExplosion,
	RedExplosion,
	BlueExplosion,
	BlueExplosion2,
	OrangeExplosion,
};
inline constexpr int MissileIdCount = 108;

/// The 108 missile names in id order (Arrow 0 ... OrangeExplosion 107).
std::span<const std::string_view> MissileIdNames();
/// The missile kind with exactly this name, or "Unknown enum value".
std::expected<uint8_t, std::string> ParseMissileIdName(std::string_view name);

/// The magic type in the low two bits of a spell's flags.
enum class MagicType : uint8_t {
	Fire = 0,
	Lightning = 1,
	Magic = 2
};
inline constexpr uint8_t SpellFlagTargeted = 4;
inline constexpr uint8_t SpellFlagAllowedInTown = 8;

struct SpellData {
	std::string name;
	int16_t soundId = -1;
	uint16_t bookCost10 = 0;
	uint8_t staffCost10 = 0;
	uint8_t manaCost = 0;
	uint8_t flags = 0;
	int8_t bookLevel = 0;
	int8_t staffLevel = 0;
	uint8_t minIntelligence = 0;
	int8_t missiles[2] = { -1, -1 };
	uint8_t manaMultiplier = 0;
	uint8_t minMana = 0;
	uint8_t staffMin = 0;
	uint8_t staffMax = 0;

	[[nodiscard]] MagicType magicType() const { return static_cast<MagicType>(flags & 3); }
};

extern std::vector<SpellData> SpellDataTable;
/// The spell table as its readers see it: one row per spell id, the Null spell first.
inline std::span<const SpellData> SpellTable()
{
	return SpellDataTable;
}

/// Reads txtdata\spells\spelldat.tsv into `SpellDataTable` (the Null spell first).
void LoadSpellData();
/// Replaces `SpellDataTable` with the Null spell and the rows of a table whose header has been skipped.
void LoadSpellRows(const DataFile &file, std::string_view path);

/// The casting sounds the spell table names: "CastFire" 58, "CastLightning" 59, "CastSkill" 60 and
/// "CastHealing" 62.
std::expected<int16_t, std::string> ParseSpellSoundIdName(std::string_view name);
/// The bits of one spell flag name ("Fire" 0, "Lightning" 1, "Magic" 2, "Targeted" 4, "AllowedInTown" 8).
std::expected<uint8_t, std::string> ParseSpellFlag(std::string_view name);

/// Reads the field as at most `count` comma-separated items, one byte each from `itemParser`, into
/// `out`; fewer items are padded with `fill`, or refused without one. The error is the text shown under
/// the invalid-value message.
using ByteItemParser = std::expected<uint8_t, std::string> (*)(std::string_view item);
std::expected<void, std::string> ParseByteList(const DataFileField &field, uint8_t *out, std::size_t count, std::optional<uint8_t> fill,
    ByteItemParser itemParser);
/// The text followed by the number in decimal.
std::string FormatTextWithNumber(std::string_view text, unsigned number);
std::string FormatTextWithTwoNumbers(std::string_view text, unsigned number, std::string_view text2, unsigned number2);

/// 0 < id < number of spell records.
[[nodiscard]] bool IsValidSpell(int id);
/// The spell's book level, -1 for an id without a record.
[[nodiscard]] int GetSpellBookLevel(int id);
/// The spell's staff level, -1 for an id without a record.
[[nodiscard]] int GetSpellStaffLevel(int id);

} // namespace morvellian
