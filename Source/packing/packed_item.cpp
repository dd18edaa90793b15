/*
 * Converts items to and from two compact records: `PackedItem`, exchanged between machines, and
 * `SavedItemPack`, used for saves. Both hold the item's key and a few live values, so reading one
 * back regenerates the item from the key first and then lays the live values over it.
 * `UnpackAndValidateItem` puts a received record through checks chosen by its creation flags, and
 * a refusal leaves a debug log line and a message for the player. Ears take their own path in both
 * formats, because they carry a hero's name instead of the usual item fields.
 */
#include "packing/packed_item.hpp"

#include <algorithm>
#include <cstring>

#include <SDL.h>
#include <fmt/format.h>

#include "engine/lifecycle.hpp"
#include "engine/gameplay_services.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/item_origin.hpp"
#include "items/item_data.hpp"
#include "packing/save_game_services.hpp"
#include "item_generation/item_recreation.hpp"
#include "players/player.hpp"
#include "text/ui_flags.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

constexpr uint16_t StoreFlags = 0x7C00;
constexpr uint16_t SourceKindMask = 0x0180;

[[nodiscard]] std::string_view NameOf(const char *field, std::size_t size)
{
	// The length is bounded by the field size, so a name that fills its field without a terminator
	// is not read past the end.
	return { field, strnlen(field, size) };
}

} // namespace

void LogValidateFieldFailure(std::string_view field, int64_t value, std::string_view check)
{
	// SDL's priorities rise with severity, so a threshold above debug means the line would be
	// dropped; returning here saves the formatting.
	if (SDL_LogGetPriority(SDL_LOG_CATEGORY_APPLICATION) > SDL_LOG_PRIORITY_DEBUG)
		return;
	const std::string line = fmt::format("Remote player validation failed: ValidateField({}: {}, {})", field, value, check);
	// The text goes through "%s" so that a percent sign in it is not taken as a format specifier.
	SDL_LogDebug(SDL_LOG_CATEGORY_APPLICATION, "%s", line.c_str());
}

void LogValidateFieldsFailure(std::string_view field1, int64_t value1, std::string_view field2, int64_t value2, std::string_view check)
{
	if (SDL_LogGetPriority(SDL_LOG_CATEGORY_APPLICATION) > SDL_LOG_PRIORITY_DEBUG)
		return;
	const std::string line = fmt::format("Remote player validation failed: ValidateFields({}: {}, {}: {}, {})", field1, value1, field2, value2, check);
	SDL_LogDebug(SDL_LOG_CATEGORY_APPLICATION, "%s", line.c_str());
}

void ReportInvalidPlayerData(const Player &player)
{
	const std::string text = fmt::format("Player '{}' sent invalid player data during attempt to join the game.", NameOf(player._pName, sizeof(player._pName)));
	GetGameplayServices().AddPlayerMessageTimed(text, static_cast<uint32_t>(UiFlags::ColorWhitegold));
}

// The result is false in every case, which lets a validator log, notify and fail in a single
// return statement.
bool RefuseField(const Player &sender, std::string_view field, int64_t value, std::string_view check)
{
	LogValidateFieldFailure(field, value, check);
	ReportInvalidPlayerData(sender);
	return false;
}

bool RefuseFields(const Player &sender, std::string_view field1, int64_t value1, std::string_view field2, int64_t value2, std::string_view check)
{
	LogValidateFieldsFailure(field1, value1, field2, value2, check);
	ReportInvalidPlayerData(sender);
	return false;
}

void WritePackedEarTail(const Item &ear, PackedItem &packed)
{
	// Adding 1 has the same effect as subtracting 19 here, because only the low two bits of the
	// sum survive the shift and the cast to a byte. `curs` 21 gives 22 << 6 = 0x580, cut to 0x80,
	// and a value of 5 makes it 0x85, which `MakeEarItem` splits again.
	packed.ear.earInfo = static_cast<uint8_t>(((ear.curs + 1) << 6) | (ear.value & 0xFF));
	CopyUtf8Truncated(packed.ear.earName, NameOf(ear.iName, sizeof(ear.iName)), sizeof(packed.ear.earName));
}

void WritePackedItemTail(const Item &item, PackedItem &packed)
{
	packed.item.identified = item.identified ? 1 : 0;
	packed.item.durability = static_cast<uint8_t>(item.durability);
	packed.item.maxDurability = static_cast<uint8_t>(item.maxDur);
	packed.item.charges = static_cast<uint8_t>(item.charges);
	packed.item.maxCharges = static_cast<uint8_t>(item.maxCharges);
	packed.item.value = static_cast<uint16_t>(item.value);
	packed.item.buff = item.buff;
	packed.item.toHit = item.PLToHit;
	packed.item.maxDamage = item.maxDam;
}

void PackItemRecord(const Item &item, PackedItem &packed)
{
	// Clearing the whole record first gives the bytes that no branch writes a fixed value; an
	// empty item is then index -1 followed by zeros.
	std::memset(&packed, 0, sizeof(packed));
	if (item.isEmpty()) {
		packed.idx = -1;
		return;
	}
	packed.idx = item.IDidx;
	packed.createInfo = item.createInfo;
	packed.seed = item.seed;
	if (item.IDidx == IDI_EAR)
		WritePackedEarTail(item, packed);
	else
		WritePackedItemTail(item, packed);
}

// The key is rebuilt first, because the limits applied below come from the rebuilt item.
void RecreateItemFromNetCommand(const Player &player, const PackedItem &packed, Item &item)
{
	RecreateReceivedItem(player, item, packed.idx, packed.createInfo, packed.seed, packed.item.value, packed.item.buff);
	// The flag can only add identification: when it is 0, the item keeps the state the rebuild
	// gave it.
	if (packed.item.identified != 0)
		item.identified = true;
	item.maxDur = packed.item.maxDurability;
	item.durability = item.clampDurability(packed.item.durability);
	// The maximum is lowered before the charges are capped by it. A rebuilt maximum of 40 with a
	// packed maximum of 30 and 35 charges ends at 30 of 30.
	item.maxCharges = std::min<int32_t>(item.maxCharges, packed.item.maxCharges);
	item.charges = std::min<int32_t>(item.maxCharges, packed.item.charges);
	// Outside this mode the packed to-hit and maximum damage are ignored and the rebuilt values
	// stand.
	if (AshmournActive) {
		item.PLToHit = static_cast<int16_t>(ClampToHit(item, packed.item.toHit));
		item.maxDam = static_cast<uint8_t>(ClampMaxDamage(item, packed.item.maxDamage & 0xFF));
	}
}

void RecreateItemFromNetItem(const Player &player, const PackedItem &packed, Item &item)
{
	if (packed.idx != IDI_EAR) {
		RecreateItemFromNetCommand(player, packed, item);
		return;
	}
	const std::string_view name(packed.ear.earName, strnlen(packed.ear.earName, sizeof(packed.ear.earName)));
	item.clear();
	MakeEarItem(item, packed.createInfo, packed.seed, packed.ear.earInfo, name);
}

// The book has to be rebuilt before it can be checked, since its spell, which sets the expected
// level, is known only afterwards. If `GetSpellBookLevel` returns 4, `bookLevel` is 5 and a
// creation level of 10 passes; any other level must pass the dungeon check instead. A null `item`
// asks for the verdict alone.
bool ValidateSpellBookItem(const Player &sender, const PackedItem &packed, Item *item)
{
	Item book;
	RecreateItemFromNetCommand(sender, packed, book);
	const int bookLevel = GetSpellBookLevel(static_cast<int>(book.spell)) + 1;
	if (!(bookLevel > 0 && (book.createInfo & CreateLevelMask) == 2 * bookLevel)
	    && !IsDungeonItemValid(book.createInfo, book.buff)) {
		return RefuseFields(sender, "spellBook._iCreateInfo", book.createInfo, "spellBook.dwBuff", book.buff,
		    "IsDungeonItemValid(spellBook._iCreateInfo, spellBook.dwBuff)");
	}
	if (item != nullptr)
		*item = book;
	return true;
}

bool UnpackAndValidateItem(const Player &sender, const PackedItem &packed, Item &item)
{
	// Cleared up front, so a refused record leaves the caller with an empty item.
	item.clear();
	// An index of -1, as packed for an empty item, or one past the table counts as valid and
	// yields an empty item, so true does not mean that there is an item.
	if (packed.idx < 0 || static_cast<std::size_t>(packed.idx) >= ItemTable.size())
		return true;
	if (packed.idx == IDI_EAR) {
		RecreateItemFromNetItem(sender, packed, item);
		return true;
	}
	const uint16_t creationFlags = packed.createInfo;
	const uint32_t buff = packed.item.buff & 0xFFFF;
	// Gold skips only this combination check; the source checks below still apply to it.
	if (packed.idx != IDI_GOLD && !IsCreationFlagComboValid(creationFlags))
		return RefuseField(sender, "creationFlags", creationFlags, "IsCreationFlagComboValid(creationFlags)");
	if ((creationFlags & StoreFlags) != 0) {
		if (!IsTownItemValid(creationFlags, sender))
			return RefuseField(sender, "creationFlags", creationFlags, "IsTownItemValid(creationFlags, player)");
	} else if ((creationFlags & SourceKindMask) != CreateChance15) {
		if ((buff & BuffExpansion) != 0 && ItemTable[packed.idx].miscId == item_misc_id::Book)
			return ValidateSpellBookItem(sender, packed, &item);
		if (!IsDungeonItemValid(creationFlags, buff))
			return RefuseFields(sender, "creationFlags", creationFlags, "dwBuff", buff, "IsDungeonItemValid(creationFlags, dwBuff)");
	} else if (!IsUniqueMonsterItemValid(creationFlags, buff)) {
		return RefuseFields(sender, "creationFlags", creationFlags, "dwBuff", buff, "IsUniqueMonsterItemValid(creationFlags, dwBuff)");
	}
	RecreateItemFromNetCommand(sender, packed, item);
	return true;
}

void PackSavedItem(SavedItemPack &packed, const Item &item, bool expansion)
{
	std::memset(&packed, 0, sizeof(packed));
	// Arena potions are written as empty slots, so they do not survive a save.
	if (item.isEmpty() || item.miscId == item_misc_id::ArenaPotion) {
		packed.idx = -1;
		return;
	}
	int16_t idx = item.IDidx;
	if (!expansion)
		idx = RemapItemIndexForClassicSave(idx);
	packed.idx = idx;
	if (item.IDidx == IDI_EAR) {
		// An ear's name is spread over the numeric fields, high byte first, in place of its real
		// seed and creation info. "Anna" gives `createInfo` 0x416E and `seed` 0x6E610000.
		// `UnpackSavedItem` reads the bytes back in this same order, so the two lists must change
		// together.
		uint8_t name[16] = {};
		std::memcpy(name, item.iName, std::min<std::size_t>(sizeof(name), strnlen(item.iName, sizeof(item.iName))));
		packed.createInfo = static_cast<uint16_t>(name[0] << 8 | name[1]);
		packed.seed = static_cast<uint32_t>(name[2]) << 24 | static_cast<uint32_t>(name[3]) << 16 | static_cast<uint32_t>(name[4]) << 8 | name[5];
		packed.flags = name[6];
		packed.durability = name[7];
		packed.maxDurability = name[8];
		packed.charges = name[9];
		packed.maxCharges = name[10];
		packed.value = static_cast<uint16_t>(name[11] << 8 | ((item.curs - 19) & 3) << 6 | (item.value & 0x3F));
		packed.buff = static_cast<uint32_t>(name[12]) << 24 | static_cast<uint32_t>(name[13]) << 16 | static_cast<uint32_t>(name[14]) << 8 | name[15];
		return;
	}
	packed.seed = item.seed;
	packed.createInfo = item.createInfo;
	// Bit 0 is identification and bits 1 and 2 the magical quality, so an identified item of
	// quality 2 gives 5. Loading reads bit 0 alone and takes the quality from the rebuild.
	packed.flags = static_cast<uint8_t>((item.identified ? 1 : 0) | (static_cast<uint8_t>(item.magical) & 3) << 1);
	// A plain cast would turn 300 into 44, so larger maxima are stored as 254. The durability is
	// then held to the stored maximum, and 300 of 300 becomes 254 of 254.
	const uint8_t maxDurability = item.maxDur > 255 ? 254 : static_cast<uint8_t>(std::max(item.maxDur, 0));
	packed.maxDurability = maxDurability;
	packed.durability = static_cast<uint8_t>(std::clamp<int32_t>(item.durability, 0, maxDurability));
	packed.charges = static_cast<uint8_t>(item.charges);
	packed.maxCharges = static_cast<uint8_t>(item.maxCharges);
	// `RecreateItem` uses the value for gold alone, so other items leave it at zero.
	if (item.IDidx == IDI_GOLD)
		packed.value = static_cast<uint16_t>(item.value);
	packed.buff = item.buff;
}

void UnpackSavedItem(const SavedItemPack &packed, const Player &player, Item &item, bool savedByExpansion)
{
	int16_t idx = packed.idx;
	if (idx == -1) {
		item.clear();
		return;
	}
	// Renumbering comes before the availability and ear tests, which expect native ids.
	if (!savedByExpansion)
		idx = RemapItemIndexFromClassicSave(idx);
	if (!IsItemAvailable(idx)) {
		item.clear();
		return;
	}
	if (idx == IDI_EAR) {
		char name[17] = {};
		const uint8_t bytes[16] = {
			static_cast<uint8_t>(packed.createInfo >> 8),
			static_cast<uint8_t>(packed.createInfo),
			static_cast<uint8_t>(packed.seed >> 24),
			static_cast<uint8_t>(packed.seed >> 16),
			static_cast<uint8_t>(packed.seed >> 8),
			static_cast<uint8_t>(packed.seed),
			packed.flags,
			packed.durability,
			packed.maxDurability,
			packed.charges,
			packed.maxCharges,
			static_cast<uint8_t>(packed.value >> 8),
			static_cast<uint8_t>(packed.buff >> 24),
			static_cast<uint8_t>(packed.buff >> 16),
			static_cast<uint8_t>(packed.buff >> 8),
			static_cast<uint8_t>(packed.buff),
		};
		// Only the low seven bits of each byte are kept; the seventeenth byte of `name` stays zero
		// as the terminator.
		for (int i = 0; i < 16; ++i)
			name[i] = static_cast<char>(bytes[i] & 0x7F);
		item.clear();
		MakeEarItem(item, packed.createInfo, packed.seed, static_cast<uint8_t>(packed.value), std::string_view(name, strnlen(name, 16)));
		return;
	}
	item.clear();
	// `RecreateItem` picks its rule set from this bit, so items from an expansion save get it even
	// when their stored flags lack it.
	RecreateItem(player, item, idx, packed.createInfo, packed.seed, packed.value, savedByExpansion ? packed.buff | BuffExpansion : packed.buff);
	// Unlike the network path, this overwrites the rebuilt state in both directions.
	item.identified = (packed.flags & 1) != 0;
	item.maxDur = packed.maxDurability;
	item.durability = item.clampDurability(packed.durability);
	item.maxCharges = std::min<int32_t>(item.maxCharges, packed.maxCharges);
	item.charges = std::min<int32_t>(item.maxCharges, packed.charges);
}

} // namespace morvellian
