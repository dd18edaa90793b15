#include "world/spell_data.hpp"

#include <array>

namespace morvellian {

std::vector<SpellData> SpellsData;

namespace {

constexpr std::array<std::string_view, 52> SpellNames {
	"Null", "Firebolt", "Healing", "Lightning", "Flash", "Identify", "FireWall", "TownPortal", "StoneCurse",
	"Infravision", "Phasing", "ManaShield", "Fireball", "Guardian", "ChainLightning", "FlameWave", "DoomSerpents",
	"BloodRitual", "Nova", "Invisibility", "Inferno", "Golem", "Rage", "Teleport", "Apocalypse", "Etherealize",
	"ItemRepair", "StaffRecharge", "TrapDisarm", "Elemental", "ChargedBolt", "HolyBolt", "Resurrect", "Telekinesis",
	"HealOther", "BloodStar", "BoneSpirit", "Mana", "Magi", "Jester", "LightningWall", "Immolation", "Warp", "Reflect",
	"Berserk", "RingOfFire", "Search", "RuneOfFire", "RuneOfLight", "RuneOfNova", "RuneOfImmolation", "RuneOfStone",
};

} // namespace

std::span<const std::string_view> SpellIdNames()
{
	return SpellNames;
}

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
	return id > 0 && static_cast<std::size_t>(id) < SpellsData.size();
}

int GetSpellBookLevel(int id)
{
	return id >= 0 && static_cast<std::size_t>(id) < SpellsData.size() ? SpellsData[id].bookLevel : -1;
}

int GetSpellStaffLevel(int id)
{
	return id >= 0 && static_cast<std::size_t>(id) < SpellsData.size() ? SpellsData[id].staffLevel : -1;
}

} // namespace morvellian
