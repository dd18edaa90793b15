#pragma once
// The two compact item records: `PackedItem` (26 bytes) on the wire, inside `PackedPlayer` and in the
// authoritative world, and `SavedItemPack` (19 bytes) inside the hero save record. Each carries the key an
// item is rebuilt from (base index, creation flags, seed) and the few values that change in play. Both
// are little-endian and byte-packed, copied as raw bytes into their containers.
//
// An item received from another player is checked before it is used (`UnpackAndValidateItem`); a saved
// item is rebuilt without checks and loads empty when the running data cannot hold it.
#include <bit>
#include <cstdint>
#include <string_view>

#include "items/item.hpp"

namespace morvellian {

struct Player;

static_assert(std::endian::native == std::endian::little, "the packed records are stored in the machine's order");

#pragma pack(push, 1)
struct PackedItem {
	int16_t idx; ///< base item index; -1 an empty slot
	uint16_t createInfo;
	uint32_t seed;
	union {
		struct {
			uint8_t identified;
			uint8_t durability;
			uint8_t maxDurability;
			uint8_t charges;
			uint8_t maxCharges;
			uint16_t value;
			uint32_t buff;
			int16_t toHit;
			uint16_t maxDamage;
			uint8_t reserved[3];
		} item;
		struct {
			uint8_t earInfo; ///< bits 6-7 cursor - 19, bits 0-5 the level
			char earName[17];
		} ear;
	};
};
static_assert(sizeof(PackedItem) == 26);

struct SavedItemPack {
	uint32_t seed;
	uint16_t createInfo;
	int16_t idx;
	uint8_t flags; ///< bit 0 identified, bits 1-2 quality
	uint8_t durability;
	uint8_t maxDurability;
	uint8_t charges;
	uint8_t maxCharges;
	uint16_t value;
	uint32_t buff;
};
static_assert(sizeof(SavedItemPack) == 19);
#pragma pack(pop)

/// The part of the record after its 8-byte key: an ear's class, level and hero name, or an item's state.
void WritePackedEarTail(const Item &ear, PackedItem &packed);
void WritePackedItemTail(const Item &item, PackedItem &packed);
/// An empty item sets only idx = -1 (the rest is zero).
void PackItemRecord(const Item &item, PackedItem &packed);
/// Rebuilds a received item and checks its creation flags; false when the sender sent invalid data (already
/// logged and reported). An index naming no base row gives an empty item and true.
[[nodiscard]] bool UnpackAndValidateItem(const Player &sender, const PackedItem &packed, Item &item);
/// The spell book rule of received books made under the expansion's rules; `item` may be null.
[[nodiscard]] bool ValidateSpellBookItem(const Player &sender, const PackedItem &packed, Item *item);
/// The network rebuild: the key, then identified, durability, charges and in expansion games the to-hit
/// bonus and maximum damage through the item's clamps.
void RecreateItemFromNetCommand(const Player &player, const PackedItem &packed, Item &item);
/// A received item of a network command: an ear rebuilt from its class and level byte and hero name,
/// anything else through `RecreateItemFromNetCommand`.
void RecreateItemFromNetItem(const Player &player, const PackedItem &packed, Item &item);

void PackSavedItem(SavedItemPack &packed, const Item &item, bool expansion);
void UnpackSavedItem(const SavedItemPack &packed, const Player &player, Item &item, bool savedByExpansion);

/// The debug line of one failed check ("Remote player validation failed: ValidateField(...)"), written only
/// when the application log lets debug messages through.
void LogValidateFieldFailure(std::string_view field, int64_t value, std::string_view check);
void LogValidateFieldsFailure(std::string_view field1, int64_t value1, std::string_view field2, int64_t value2, std::string_view check);
/// "Player '{}' sent invalid player data during attempt to join the game." in the player message list.
void ReportInvalidPlayerData(const Player &player);
/// A failed check of data from another player: logged, the player reported; always false.
bool RefuseField(const Player &sender, std::string_view field, int64_t value, std::string_view check);
bool RefuseFields(const Player &sender, std::string_view field1, int64_t value1, std::string_view field2, int64_t value2, std::string_view check);

} // namespace morvellian
