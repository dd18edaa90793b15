#pragma once
// The packed player record that carries a whole hero between machines (`PackedPlayer`, 1692 bytes) and
// its strict check on arrival: `ValidateRemotePlayer` rebuilds the player and refuses any value the game
// could not have produced, logging the failed check and reporting the sender once.
#include <cstdint>

#include "packing/packed_item.hpp"

namespace morvellian {

struct Player;

#pragma pack(push, 1)
struct PackedPlayer {
	uint8_t plrlevel;
	uint8_t tileX;
	uint8_t tileY;
	uint8_t pdir;
	char name[32];
	uint8_t pClass;
	uint8_t pBaseStr;
	uint8_t pBaseMag;
	uint8_t pBaseDex;
	uint8_t pBaseVit;
	int8_t pLevel;
	uint8_t statPoints;
	uint32_t experience;
	int32_t baseHp;
	int32_t baseHpMax;
	int32_t baseMana;
	int32_t baseManaMax;
	uint8_t spellLevels[52];
	uint64_t knownSpells;
	PackedItem bodyItems[7];
	PackedItem inventoryItems[40];
	int8_t inventoryGrid[40];
	uint8_t numInventory;
	PackedItem beltItems[8];
	uint8_t manaShield;
	uint16_t chargeCounter;
	uint8_t heroRank;
	uint8_t friendlyMode;
	uint8_t onSetLevel;
	int32_t pStrength;
	int32_t pMagic;
	int32_t pDexterity;
	int32_t pVitality;
	int32_t pHitPoints;
	int32_t pMaxHP;
	int32_t pMana;
	int32_t pMaxMana;
	int32_t pDamageMod;
	int32_t pBaseToBlk;
	int32_t pIMinDam;
	int32_t pIMaxDam;
	int32_t pIAC;
	int32_t pIBonusDam;
	int32_t pIBonusToHit;
	int32_t pIBonusAC;
	int32_t pIBonusDamMod;
	int32_t pIGetHit;
	int32_t pIEnAc;
	int32_t pIFMinDam;
	int32_t pIFMaxDam;
	int32_t pILMinDam;
	int32_t pILMaxDam;
};
static_assert(sizeof(PackedPlayer) == 1692);
#pragma pack(pop)

/// The largest weapon damage a Survivors run hero may claim.
inline constexpr int32_t MaximumRunDamage = 3038;

void PackPlayer(PackedPlayer &packed, const Player &player);
/// Rebuilds the player from the record; false at the first failed check (the record is then partly
/// written and must be discarded).
[[nodiscard]] bool ValidateRemotePlayer(const PackedPlayer &packed, Player &player);

} // namespace morvellian
