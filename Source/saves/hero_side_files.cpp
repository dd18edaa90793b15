/*
 * Saves and restores what the packed hero record leaves out: full item records, hired companions
 * and spell hotkeys. Items are laid over ones already regenerated, and only where position and
 * seed agree, so the heroes or companions must be unpacked before ApplyMatchingItems runs.
 * ExpansionSaveFlag is switched to the file's edition while item records are read and set again
 * afterwards. The savers write through the archive writer they are given, while the loaders open
 * the save archive themselves and return early when their file is unusable.
 */
#include "saves/hero_side_files.hpp"

#include <algorithm>
#include <cstring>

#include "companions/companion_hiring.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "item_generation/item_recreation.hpp"
#include "packing/saved_player_pack.hpp"
#include "players/companion_party.hpp"
#include "players/player_item_bonuses.hpp"
#include "saves/item_record.hpp"
#include "saves/packing_services.hpp"
#include "saves/player_record.hpp"
#include "saves/player_services.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_edition.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {

namespace {

// One count byte, twelve 4-byte spells, twelve type bytes, then the selected spell with 4 and 1: 1
// + 48 + 12 + 5 = 66.
constexpr std::size_t HotkeysFileSize = 66;
// The short form has four hotkeys and no count byte: 16 + 4 + 5 = 25.
constexpr std::size_t ShortHotkeysFileSize = 25;
constexpr uint8_t HirelingsVersion = 1;
// The two bytes ahead of the packed player are the slot number and the flags.
constexpr std::size_t CompanionHeaderSize = 2 + sizeof(SavedPlayerPack);

// One edition byte, then 55 records for the equipment, every inventory cell and the belt.
std::size_t HeroItemsSize(bool expansion)
{
	return 1 + 55 * ItemRecordSize(expansion);
}

} // namespace

bool IsPlainSinglePlayer()
{
	return !MultiplayerFlag && !IsSurvivorsMode();
}

void ApplyMatchingItems(SaveFileReader &reader, const Player &player, int count, Item *items)
{
	Item stored;
	for (int i = 0; i < count; ++i) {
		stored = Item {};
		// An unreadable record counts as empty, so the regenerated item stays. All `count` records
		// are consumed whatever the outcome, which keeps later positions aligned.
		if (!ReadItemRecord(reader, stored))
			stored.type = ItemType::None;
		Item &item = items[i];
		if (item.isEmpty() || stored.isEmpty() || item.seed != stored.seed || stored.IDidx == IDI_EAR)
			continue;
		// Single player takes the stored record whole; everything below is for multiplayer only.
		if (!MultiplayerFlag) {
			item = stored;
			continue;
		}
		// The item was regenerated under the other edition's rules, so it is made again from the
		// stored seed and flags before its state is copied.
		if ((item.buff & BuffExpansion) != (stored.buff & BuffExpansion)) {
			item.clear();
			RecreateItem(player, item, stored.IDidx, stored.createInfo, stored.seed, stored.value, stored.buff);
			item.identified = stored.identified;
			item.maxDur = stored.maxDur;
			item.durability = item.clampDurability(stored.durability);
			// The maximum is limited first, then the charges against the result. If the new item
			// allows 20, a stored 25 of 30 becomes 20 of 20.
			item.maxCharges = std::clamp(stored.maxCharges, 0, item.maxCharges);
			item.charges = std::clamp(stored.charges, 0, item.maxCharges);
		}
		if (AshmournActive) {
			item.PLToHit = static_cast<int16_t>(ClampToHit(item, stored.PLToHit));
			item.maxDam = static_cast<uint8_t>(ClampMaxDamage(item, stored.maxDam));
		}
	}
}

void SaveHeroItems(MpqArchiveWriter &writer, const Player &player)
{
	SaveFileWriter file(writer, "heroitems", HeroItemsSize(AshmournActive));
	file.WriteLE<uint8_t>(AshmournActive ? 1 : 0);
	for (const Item &item : player._pEquipment)
		WriteItemRecord(file, item);
	// Unused cells are written as well, because the loader matches items by position.
	for (const Item &item : player._pInventory)
		WriteItemRecord(file, item);
	for (const Item &item : player._pBelt)
		WriteItemRecord(file, item);
}

void LoadHeroItems(Player &player, uint32_t saveNumber)
{
	SaveFileReader file(OpenSaveArchive(saveNumber), "heroitems");
	if (!file.IsValid())
		return;
	// LoadHeroItems does not restore the earlier value of this flag; it leaves it at the running
	// edition.
	ExpansionSaveFlag = file.ReadLE<uint8_t>() != 0;
	ApplyMatchingItems(file, player, NumBodySlots, player._pEquipment);
	ApplyMatchingItems(file, player, NumInvGridElem, player._pInventory);
	ApplyMatchingItems(file, player, MaxBeltItems, player._pBelt);
	ExpansionSaveFlag = AshmournActive;
}

void RemoveInvalidHeroItems(Player &player)
{
	for (Item &item : player._pEquipment)
		ClearItemIfInvalid(item);
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i)
		ClearItemIfInvalid(player._pInventory[i]);
	for (Item &item : player._pBelt)
		ClearItemIfInvalid(item);
	// Runs after the loop that _pNumInv bounds, so the list is not rearranged while it is being
	// walked.
	RemoveEmptyInventoryCells(player);
}

void SaveHirelings(MpqArchiveWriter &writer)
{
	const int active = (IsCompanionSlotActive(1) ? 1 : 0) + (IsCompanionSlotActive(2) ? 1 : 0);
	// Removes the entry, so that companions from an earlier save do not come back.
	if (active == 0) {
		writer.removeEntry("hirelings");
		return;
	}
	const std::size_t record = CompanionHeaderSize + 15 * ItemRecordSize(AshmournActive);
	// Sized for three leading bytes and both companions, even if only one is active.
	SaveFileWriter file(writer, "hirelings", 3 + 2 * record);
	file.WriteLE<uint8_t>(HirelingsVersion);
	file.WriteLE<uint8_t>(AshmournActive ? 1 : 0);
	file.WriteLE<uint8_t>(static_cast<uint8_t>(active));
	for (int slot = 1; slot <= 2; ++slot) {
		if (!IsCompanionSlotActive(slot))
			continue;
		const Player &companion = PlayerTable[slot];
		// Storing the slot lets a lone companion from slot 2 return to slot 2.
		file.WriteLE<uint8_t>(static_cast<uint8_t>(slot));
		file.WriteLE<uint8_t>(IsCompanionDown(slot) ? 1 : 0);
		SavedPlayerPack pack;
		PackSavedPlayer(pack, companion, false);
		file.WriteBytes(&pack, sizeof(pack));
		for (const Item &item : companion._pEquipment)
			WriteItemRecord(file, item);
		for (const Item &item : companion._pBelt)
			WriteItemRecord(file, item);
	}
}

void LoadHirelings()
{
	if (!IsPlainSinglePlayer())
		return;
	// Done before the file is opened, so a missing or unknown file leaves no companions.
	ResetCompanionSlots();
	SaveFileReader file(OpenSaveArchive(CurrentSaveNumber), "hirelings");
	if (!file.IsValid(3) || file.ReadLE<uint8_t>() != HirelingsVersion)
		return;
	const bool savedFlag = ExpansionSaveFlag;
	ExpansionSaveFlag = file.ReadLE<uint8_t>() != 0;
	// The generator's state is put back after the loop, so that unpacking companions does not
	// alter later random draws.
	const uint32_t randomState = GetGameRandomState();
	const int count = file.ReadLE<uint8_t>();
	for (int i = 0; i < count; ++i) {
		if (!file.IsValid(CompanionHeaderSize))
			break;
		const int slot = file.ReadLE<uint8_t>();
		const uint8_t flags = file.ReadLE<uint8_t>();
		// Leaves the loop instead of returning, so that the random state and edition flag are
		// still restored. Companions read before this one are kept.
		if ((slot != 1 && slot != 2) || static_cast<std::size_t>(slot) >= PlayerTable.size())
			break;
		SavedPlayerPack pack;
		file.ReadBytes(&pack, sizeof(pack));
		Player &companion = PlayerTable[slot];
		UnpackPlayer(pack, companion);
		ApplyMatchingItems(file, companion, NumBodySlots, companion._pEquipment);
		ApplyMatchingItems(file, companion, MaxBeltItems, companion._pBelt);
		RestoreCompanionSlot(slot, (flags & 1) != 0);
	}
	SetGameRandomSeed(randomState);
	ExpansionSaveFlag = savedFlag;
}

void SaveHotkeys(MpqArchiveWriter &writer, const Player &player)
{
	SaveFileWriter file(writer, "hotkeys", HotkeysFileSize);
	file.WriteLE<uint8_t>(NumHotkeys);
	for (int8_t spell : player._pHotkeySpells)
		file.WriteLE<int32_t>(spell);
	for (uint8_t type : player._pHotkeySpellTypes)
		file.WriteLE<uint8_t>(type);
	file.WriteLE<int32_t>(player._pReadySpell);
	file.WriteLE<uint8_t>(player._pReadySpellType);
}

void LoadHotkeys()
{
	Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	SaveFileReader file(OpenSaveArchive(CurrentSaveNumber), "hotkeys");
	if (!file.IsValid())
		return;
	// Cleared only once the file is known to be usable; hotkeys past the stored count then stay
	// empty.
	std::fill(std::begin(player->_pHotkeySpells), std::end(player->_pHotkeySpells), static_cast<int8_t>(-1));
	std::fill(std::begin(player->_pHotkeySpellTypes), std::end(player->_pHotkeySpellTypes), SpellTypeInvalid);
	int count = 4;
	// Only a file longer than 25 bytes starts with a count; the short form always means four
	// hotkeys.
	if (file.Size() > ShortHotkeysFileSize)
		count = file.ReadLE<uint8_t>();
	for (int i = 0; i < count; ++i) {
		// Extra entries are read but dropped, so the types behind them still line up: with a count
		// of 14, two spells and later two types are discarded.
		const int32_t spell = file.ReadLE<int32_t>();
		if (i < NumHotkeys)
			player->_pHotkeySpells[i] = static_cast<int8_t>(spell);
	}
	for (int i = 0; i < count; ++i) {
		const uint8_t type = file.ReadLE<uint8_t>();
		if (i < NumHotkeys)
			player->_pHotkeySpellTypes[i] = type;
	}
	player->_pReadySpell = static_cast<int8_t>(file.ReadLE<int32_t>());
	player->_pReadySpellType = file.ReadLE<uint8_t>();
}

} // namespace morvellian
