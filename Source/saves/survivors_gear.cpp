/*
 * Stores a Survivors hero's gear in archives shaped like hero archives and brings it back. The
 * item writers put down a small header with the edition byte and then item records, and their
 * loaders work out the expected size from that header before they read an item. LoadSurvivorsGear
 * has to run first for a hero, because it fills the shared Gear state with the path and the
 * permission that SaveSurvivorsGameAtomically depends on. Saving applies the loader's own
 * ValidateHeroArchive test to the new archive before it touches the old one.
 */
#include "saves/survivors_gear.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "crypto/crypto.hpp"
#include "engine/lifecycle.hpp"
#include "players/player_item_bonuses.hpp"
#include "saves/hero_side_files.hpp"
#include "saves/hero_slots.hpp"
#include "saves/item_record.hpp"
#include "saves/packing_services.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_edition.hpp"
#include "saves/save_stream.hpp"
#include "saves/world_state.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/durable_file.hpp"
#include "utils/file_util.hpp"
#include "utils/fnv1a.hpp"
#include "utils/paths.hpp"

namespace morvellian {

namespace {

// The gear file of the hero loaded last. LoadSurvivorsGear resets it and fills it in, and the save
// functions read it.
struct GearFileState {
	std::string path; ///< platform path; empty in multiplayer games and before a hero is loaded
	// Stays false until loading has shown that overwriting the gear file loses nothing.
	bool savePermitted = false;
};
GearFileState Gear;

// Bytes of one item record in the running edition. Writers and loaders both size their records
// with it, so a record of the other edition has to be refused by its edition byte before its items
// are read.
std::size_t ItemSize()
{
	return ItemRecordSize(AshmournActive);
}

uint8_t ExpansionByte()
{
	return AshmournActive ? 1 : 0;
}

/// Sets the item width to the running edition's while records are read, and puts the old one back.
class RunningEditionItems {
public:
	RunningEditionItems()
	    : previous_(ExpansionSaveFlag)
	{
		ExpansionSaveFlag = AshmournActive;
	}
	~RunningEditionItems() { ExpansionSaveFlag = previous_; }
	// A copy would put the old width back a second time when it is destroyed, perhaps while
	// another guard still needs the new one.
	RunningEditionItems(const RunningEditionItems &) = delete;
	RunningEditionItems &operator=(const RunningEditionItems &) = delete;

private:
	bool previous_;
};

/// The decoded record, when the archive opens and holds it.
std::optional<SaveFileReader> ReadRecord(const std::string &archivePath, const char *name, bool &present)
{
	// Tells a missing record from one that is stored but does not decode: both give no reader, but
	// only the second leaves this true. It also stays false when the archive does not open.
	present = false;
	const std::optional<MpqArchive> archive = OpenArchiveAtPath(archivePath);
	if (!archive)
		return std::nullopt;
	present = StoredFileSize(*archive, name) != 0;
	if (!present)
		return std::nullopt;
	SaveFileReader reader(archive, name);
	if (reader.Data() == nullptr)
		return std::nullopt;
	return reader;
}

std::string_view NameOf(const char *name, std::size_t size)
{
	// Stops at the terminator, or at the end of the array when there is none, so it does not read
	// past a full name field.
	return { name, strnlen(name, size) };
}

bool NameIsTerminated(const char *name, std::size_t size)
{
	return std::memchr(name, '\0', size) != nullptr;
}

/// The gear of the candidate archive put onto the player, or false with the player untouched.
bool ApplyGearFile(const std::string &candidate, const SavedPlayerPack &packed, Player &player)
{
	// Everything that can refuse the file comes before CopyGear, so a failure leaves the player's
	// gear as it was.
	std::vector<Item> items;
	std::vector<int32_t> prices;
	if (!LoadSurvivorsBuyback(candidate, items, prices) || !SetBuybackList(PlayerIndexOf(player), items, prices))
		return false;
	const std::unique_ptr<Player> stored = UnpackGearArchive(packed, candidate);
	// The cursor item is left alone, since a gear file holds no record of it.
	CopyGear(*stored, player, false);
	return true;
}

} // namespace

void SaveSurvivorsBuyback(MpqArchiveWriter &writer, std::span<const Item> items, std::span<const int32_t> prices)
{
	// Items and prices are paired by index, so the shorter list sets the count: 5 items with 3
	// prices store 3 entries.
	const std::size_t count = std::min(items.size(), prices.size());
	// A 4-byte header (version, edition, 16-bit count), then a 4-byte price and an item record per
	// entry. LoadSurvivorsBuyback demands exactly this size.
	SaveFileWriter file(writer, "survivors-buyback", 4 + count * (4 + ItemSize()));
	file.WriteLE<uint8_t>(1);
	file.WriteLE<uint8_t>(ExpansionByte());
	file.WriteLE<uint16_t>(static_cast<uint16_t>(count));
	for (std::size_t i = 0; i < count; ++i) {
		file.WriteLE<int32_t>(prices[i]);
		WriteItemRecord(file, items[i]);
	}
}

void SaveSurvivorsGround(MpqArchiveWriter &writer, std::span<const Item> items)
{
	SaveFileWriter file(writer, "survivors-ground", 4 + items.size() * ItemSize());
	file.WriteLE<uint8_t>(1);
	file.WriteLE<uint8_t>(ExpansionByte());
	file.WriteLE<uint16_t>(static_cast<uint16_t>(items.size()));
	for (const Item &item : items)
		WriteItemRecord(file, item);
}

void SaveSurvivorsHeld(MpqArchiveWriter &writer, const Item &item)
{
	// An empty item still gets its 2-byte header, so the loader can tell "nothing held" from a
	// missing record.
	const bool present = !item.isEmpty();
	SaveFileWriter file(writer, "survivors-held", 2 + (present ? ItemSize() : 0));
	file.WriteLE<uint8_t>(ExpansionByte());
	file.WriteLE<uint8_t>(present ? 1 : 0);
	if (present)
		WriteItemRecord(file, item);
}

bool WriteLedgerRecord(MpqArchiveWriter &writer, const std::array<uint8_t, 32> &secret, uint64_t revision)
{
	std::array<uint8_t, LedgerRecordSize> record {};
	// Copies the 8 letters without the terminating zero. The key follows at byte 8 and the
	// revision at byte 40, which makes 8 + 32 + 8 = 48 bytes.
	std::memcpy(record.data(), LedgerRecordMagic, 8);
	const Sha256Digest key = Sha256(secret);
	std::memcpy(record.data() + 8, key.data(), key.size());
	// Lowest byte first, whatever the machine's own order: revision 258 is stored as 2, 1 and six
	// zeros. ReadLedgerRecord reads it back as a little-endian number.
	for (int i = 0; i < 8; ++i)
		record[40 + i] = static_cast<uint8_t>(revision >> (8 * i));
	return WriteEncodedFile(writer, "survivors-ledger", record.data(), record.size());
}

bool LoadSurvivorsBuyback(const std::string &archivePath, std::vector<Item> &items, std::vector<int32_t> &prices)
{
	items.clear();
	prices.clear();
	// Checked apart from ReadRecord, which reports an archive that does not open as a missing
	// record. Without this test such an archive would pass as one with an empty list.
	if (!OpenArchiveAtPath(archivePath))
		return false;
	bool present = false;
	std::optional<SaveFileReader> reader = ReadRecord(archivePath, "survivors-buyback", present);
	if (!present)
		return true;
	if (!reader || reader->Size() < 4)
		return false;
	const uint8_t version = reader->ReadLE<uint8_t>();
	const uint8_t expansion = reader->ReadLE<uint8_t>();
	const uint16_t count = reader->ReadLE<uint16_t>();
	// The exact size is tested before the loop, so the reads below cannot run past the record and
	// trailing bytes are refused too.
	if (version != 1 || expansion != ExpansionByte() || count > MaxBuybackRecordEntries || reader->Size() != 4 + count * (4 + ItemSize()))
		return false;
	// Lives to the end of the function, so the early return in the loop puts the old width back as
	// well.
	const RunningEditionItems edition;
	for (uint16_t i = 0; i < count; ++i) {
		const int32_t price = reader->ReadLE<int32_t>();
		Item item;
		LoadItemRecordChecked(*reader, item);
		if (price < 1 || item.isEmpty()) {
			items.clear();
			prices.clear();
			return false;
		}
		items.push_back(item);
		prices.push_back(price);
	}
	return true;
}

bool LoadSurvivorsGround(const std::string &archivePath, std::vector<Item> &items)
{
	items.clear();
	bool present = false;
	std::optional<SaveFileReader> reader = ReadRecord(archivePath, "survivors-ground", present);
	// Unlike the buyback list, a missing ground record is a failure here and not an empty list.
	if (!reader || reader->Size() < 4)
		return false;
	const uint8_t version = reader->ReadLE<uint8_t>();
	const uint8_t expansion = reader->ReadLE<uint8_t>();
	const uint16_t count = reader->ReadLE<uint16_t>();
	if (version != 1 || expansion != ExpansionByte() || count > MaxGroundItems || reader->Size() != 4 + count * ItemSize())
		return false;
	const RunningEditionItems edition;
	items.reserve(count);
	for (uint16_t i = 0; i < count; ++i) {
		Item item;
		LoadItemRecordChecked(*reader, item);
		if (item.isEmpty()) {
			items.clear();
			return false;
		}
		items.push_back(item);
	}
	return true;
}

bool LoadSurvivorsHeld(const std::string &archivePath, Item &item)
{
	item.clear();
	bool present = false;
	std::optional<SaveFileReader> reader = ReadRecord(archivePath, "survivors-held", present);
	if (!reader || reader->Size() < 2)
		return false;
	const uint8_t expansion = reader->ReadLE<uint8_t>();
	const uint8_t held = reader->ReadLE<uint8_t>();
	// The flag must be 0 or 1 and decides the size: 2 bytes with nothing held, 2 plus one item
	// record otherwise.
	if (expansion != ExpansionByte() || held > 1 || reader->Size() != 2 + (held == 1 ? ItemSize() : 0))
		return false;
	if (held == 0)
		return true;
	const RunningEditionItems edition;
	LoadItemRecordChecked(*reader, item);
	// The flag promised an item, so a record that reads as empty counts as a failure.
	return !item.isEmpty();
}

bool ReadLedgerRecord(const std::string &archivePath, const std::array<uint8_t, 32> &secret, uint64_t &revision)
{
	bool present = false;
	std::optional<SaveFileReader> reader = ReadRecord(archivePath, "survivors-ledger", present);
	if (!reader || reader->Size() != LedgerRecordSize)
		return false;
	const uint8_t *bytes = reader->Data();
	if (std::memcmp(bytes, LedgerRecordMagic, 8) != 0)
		return false;
	const Sha256Digest key = Sha256(secret);
	// The record holds the hash of the secret and not the secret itself, so the secret is hashed
	// again for the comparison.
	if (!ConstantTimeEqual({ bytes + 8, 32 }, key))
		return false;
	reader->Seek(40);
	revision = reader->ReadLE<uint64_t>();
	return true;
}

bool ValidateHeroArchive(const std::string &archivePath, const Player &player, SavedPlayerPack &packed)
{
	const std::optional<MpqArchive> archive = OpenArchiveAtPath(archivePath);
	if (!archive || !ReadHeroPack(*archive, packed))
		return false;
	// Both names need a terminator inside their arrays before they are compared, and the
	// comparison is exact, case included.
	if (!NameIsTerminated(packed.name, sizeof(packed.name)) || !NameIsTerminated(player._pName, sizeof(player._pName))
	    || NameOf(packed.name, sizeof(packed.name)) != NameOf(player._pName, sizeof(player._pName)))
		return false;
	if (packed.heroClass != player._pClass)
		return false;
	if (packed.inventoryCount > NumInvGridElem || packed.level < 1 || packed.level > 50 || packed.expansion != ExpansionByte())
		return false;
	const int count = packed.inventoryCount;
	// A cell refers to an inventory item by number, with either sign, so its size may not exceed
	// the count: with 3 items, -3 to 3 pass and 4 or -4 is refused.
	for (const int8_t cell : packed.inventoryGrid) {
		if (cell < -count || cell > count)
			return false;
	}
	const std::optional<DecodedSaveFile> heroItems = ReadArchiveFile(*archive, "heroitems");
	// One edition byte followed by 55 item records of the running edition, with no other length
	// accepted.
	if (!heroItems || heroItems->size != 1 + 55 * ItemSize() || static_cast<uint8_t>(heroItems->data[0]) != ExpansionByte())
		return false;
	// The lists are thrown away. Reading them shows that the buyback record would load.
	std::vector<Item> items;
	std::vector<int32_t> prices;
	return LoadSurvivorsBuyback(archivePath, items, prices);
}

void CopyGear(const Player &from, Player &to, bool withHeld)
{
	std::copy(std::begin(from._pEquipment), std::end(from._pEquipment), std::begin(to._pEquipment));
	std::copy(std::begin(from._pInventory), std::end(from._pInventory), std::begin(to._pInventory));
	std::copy(std::begin(from._pInvGrid), std::end(from._pInvGrid), std::begin(to._pInvGrid));
	std::copy(std::begin(from._pBelt), std::end(from._pBelt), std::begin(to._pBelt));
	to._pNumInv = from._pNumInv;
	to._pGold = from._pGold;
	if (withHeld)
		to._pHeldItem = from._pHeldItem;
	// Comes last because the bonuses are worked out from the gear just copied.
	RecalculatePlayerItems(to, false);
}

std::unique_ptr<Player> UnpackGearArchive(const SavedPlayerPack &packed, const std::string &archivePath)
{
	auto stored = std::make_unique<Player>();
	UnpackPlayer(packed, *stored);
	// LoadHeroItems looks up its archive by save number, so the override points it at this one for
	// a single call. The earlier override is put back afterwards, or later loads would read the
	// gear archive.
	const std::optional<std::string> previous = GetSaveFileOverride();
	SetSaveFileOverride(archivePath);
	LoadHeroItems(*stored, CurrentSaveNumber);
	SetSaveFileOverride(previous);
	RemoveInvalidHeroItems(*stored);
	return stored;
}

std::string SurvivorsGearPath(const Player &player)
{
	// The name goes in as a decimal hash, so its characters do not reach the file system. Class 2
	// with hash 77 would give "survivors-gear-2-77.sv".
	const uint64_t nameHash = Fnv1a64(NameOf(player._pName, sizeof(player._pName)));
	return PlatformPath(GetPrefPath()) + "survivors-gear-" + std::to_string(player._pClass) + "-" + std::to_string(nameHash) + ".sv";
}

void LoadSurvivorsGear(Player &player)
{
	// The old list, path and permission are dropped first, so a failed or skipped load cannot
	// leave the previous hero's behind.
	SetBuybackList(PlayerIndexOf(player), {}, {});
	Gear = {};
	if (MultiplayerFlag)
		return;
	Gear.path = SurvivorsGearPath(player);
	const std::string backup = Gear.path + ".bak";
	SavedPlayerPack packed;
	std::string candidate = Gear.path;
	if (!ValidateHeroArchive(candidate, player, packed)) {
		candidate = backup;
		if (!ValidateHeroArchive(candidate, player, packed)) {
			// A hero without gear so far may save; gear files that do not load are never overwritten.
			Gear.savePermitted = GetPathStatus(Gear.path) == PathStatus::Absent && GetPathStatus(backup) == PathStatus::Absent;
			return;
		}
	}
	if (!ApplyGearFile(candidate, packed, player))
		return;
	// Gear taken from the backup leaves saving off: a save would delete that good backup and move
	// the rejected gear file into its place.
	Gear.savePermitted = candidate == Gear.path;
}

bool CanSaveSurvivorsGear()
{
	return !Gear.path.empty() && Gear.savePermitted;
}

bool SaveSurvivorsGameAtomically()
{
	const Player *local = LocalPlayer();
	// An item on the cursor blocks the save, because this archive has no record for it and the
	// item would be left out.
	if (!IsSurvivorsMode() || MultiplayerFlag || local == nullptr || !CanSaveSurvivorsGear() || !local->_pHeldItem.isEmpty())
		return false;
	const std::string tmp = Gear.path + ".tmp";
	// Clears what a save that stopped halfway may have left, so the new archive does not start
	// from old contents.
	RemoveFileIfPresent(tmp);
	{
		// The block ends the writer's life before the archive is opened again for the check and
		// then moved.
		MpqArchiveWriter writer(tmp.c_str(), false);
		SavedPlayerPack pack;
		PackSavedPlayer(pack, *local, VanillaFlag);
		WriteHeroPack(writer, pack);
		SaveHeroItems(writer, *local);
		const uint8_t index = PlayerIndexOf(*local);
		SaveSurvivorsBuyback(writer, GetBuybackItems(index), GetBuybackPrices(index));
		if (!writer.CloseMpqWriter())
			return false;
	}
	// Up to here only the temporary file has been touched, so a failed check leaves the gear file
	// and its backup as they were.
	SavedPlayerPack check;
	if (!ValidateHeroArchive(tmp, *local, check))
		return false;
	const std::string backup = Gear.path + ".bak";
	// A first save has no old file to keep and goes straight to the final move.
	const bool hadGear = GetPathStatus(Gear.path) == PathStatus::Present;
	if (hadGear) {
		RemoveFileIfPresent(backup);
		if (!ReplaceFileDurably(Gear.path, backup))
			return false;
	}
	if (ReplaceFileDurably(tmp, Gear.path))
		return true;
	// The gear file is never left missing while its backup exists.
	if (hadGear)
		ReplaceFileDurably(backup, Gear.path);
	return false;
}

} // namespace morvellian
