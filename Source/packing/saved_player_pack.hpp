#pragma once
// The hero record of a save archive ("hero", 1266 bytes) in the classic layout, with a few newer values in
// bytes the classic layout reserves. Unpacking never fails: out-of-range values are clamped and items the
// running data cannot hold load as empty slots.
#include <cstdint>

#include "packing/packed_item.hpp"

namespace morvellian {

struct Player;

#pragma pack(push, 1)
struct SavedPlayerPack {
	uint8_t reserved1[8];
	uint8_t queuedAction;
	uint8_t queuedParam1;
	uint8_t queuedParam2;
	int8_t dungeonLevel;
	uint8_t tileX;
	uint8_t tileY;
	uint8_t targetX;
	uint8_t targetY;
	char name[32];
	uint8_t heroClass;
	uint8_t baseStrength;
	uint8_t baseMagic;
	uint8_t baseDexterity;
	uint8_t baseVitality;
	uint8_t level;
	uint8_t statPoints;
	uint32_t experience;
	int32_t gold;
	int32_t baseHp;
	int32_t baseHpMax;
	int32_t baseMana;
	int32_t baseManaMax;
	uint8_t spellLevels[37];
	uint64_t knownSpells;
	SavedItemPack bodyItems[7];
	SavedItemPack inventoryItems[40];
	int8_t inventoryGrid[40];
	uint8_t inventoryCount;
	SavedItemPack beltItems[8];
	uint8_t reserved2[6];
	uint8_t expansion;
	uint8_t reserved3;
	uint16_t chargeCounter;
	uint8_t reserved4[2];
	uint8_t spellLevels2[10];
	uint8_t reserved5[2];
	uint32_t heroRank;
	uint8_t reserved6[4];
	uint32_t effectFlags;
	uint8_t marker1;
	uint8_t marker2;
	uint8_t markerVersion;
	uint8_t sectionStart;
	uint8_t reserved7[16];
};
static_assert(sizeof(SavedPlayerPack) == 1266);
#pragma pack(pop)

/// The first level of the four-level section of a dungeon level 1..16; 1 for the town, set levels and the
/// levels above 16.
[[nodiscard]] uint8_t SectionStartLevelOf(int dungeonLevel);

/// `vanilla`: the game runs with "--vanilla" (the tile is then stored a second time).
void PackSavedPlayer(SavedPlayerPack &packed, const Player &player, bool vanilla);
void UnpackSavedPlayer(const SavedPlayerPack &packed, Player &player);

} // namespace morvellian
