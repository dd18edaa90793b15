#pragma once
// The spells by id and name, and the spell data table's records with the queries the item and player
// rules make of them.
//
// `SpellsData` is filled by the spell data loader (not built yet: `WorldServices::LoadSpellData` is still
// least, so the table stays empty until then); tests fill it directly. Index 0 is the Null spell.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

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

/// The magic type in the low two bits of a spell's flags.
enum class MagicType : uint8_t { Fire = 0, Lightning = 1, Magic = 2 };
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

extern std::vector<SpellData> SpellsData;

/// 0 < id < number of spell records.
[[nodiscard]] bool IsValidSpell(int id);
/// The spell's book level, -1 for an id without a record.
[[nodiscard]] int GetSpellBookLevel(int id);
/// The spell's staff level, -1 for an id without a record.
[[nodiscard]] int GetSpellStaffLevel(int id);

} // namespace morvellian
