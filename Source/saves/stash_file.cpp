/*
 * Saves the shared stash to its archive and loads it back, under a separate file name for each
 * mode. The layout is a version byte, gold, page count, pages, item count, items and current page.
 * Loading first resets the stash, then proves from the counts that the file has exactly the
 * expected length, and only then fills the pages and items.
 */
#include "saves/stash_file.hpp"

#include <algorithm>

#include "engine/lifecycle.hpp"
#include "engine/gameplay_services.hpp"
#include "saves/item_record.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_edition.hpp"
#include "saves/save_stream.hpp"
#include "saves/world_state.hpp"
#include "stash/stash.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "text/ui_flags.hpp"

namespace morvellian {

namespace {

// Version 1, gold 4, page count 4, item count 4 and current page 4 bytes make 17.
constexpr std::size_t StashHeaderAndTrailer = 17;
// A page number of 4 bytes, then 2 bytes for each grid cell.
constexpr std::size_t PageRecordSize = 4 + 2 * StashGridSize * StashGridSize;

const char *StashFileName()
{
	return MultiplayerFlag ? "mpstashitems" : "spstashitems";
}

void Refuse(std::string_view message)
{
	Stash.Reset();
	GetGameplayServices().AddPlayerMessageTimed(TranslateText(message), static_cast<uint32_t>(UiFlags::ColorRed));
}

bool HasItems(const StashRecord::PageGrid &grid)
{
	for (const auto &column : grid) {
		for (uint16_t cell : column) {
			if (cell != 0)
				return true;
		}
	}
	return false;
}

} // namespace

void SaveStash(MpqArchiveWriter &writer)
{
	const std::size_t itemSize = ItemRecordSize(AshmournActive);
	// The capacity counts empty pages too, although they are not written, so it is an upper bound.
	SaveFileWriter file(writer, StashFileName(), StashHeaderAndTrailer + PageRecordSize * Stash.pageOrder.size() + itemSize * Stash.items.size());
	file.WriteLE<uint8_t>(0);
	file.WriteLE<uint32_t>(static_cast<uint32_t>(std::max(Stash.gold, 0)));
	std::vector<uint32_t> stored;
	for (uint32_t page : Stash.pageOrder) {
		if (HasItems(Stash.pages.at(page)))
			stored.push_back(page);
	}
	file.WriteLE<uint32_t>(static_cast<uint32_t>(stored.size()));
	for (uint32_t page : stored) {
		file.WriteLE<uint32_t>(page);
		for (const auto &column : Stash.pages.at(page)) {
			for (uint16_t cell : column)
				file.WriteLE<uint16_t>(cell);
		}
	}
	file.WriteLE<uint32_t>(static_cast<uint32_t>(Stash.items.size()));
	for (const Item &item : Stash.items)
		WriteItemRecord(file, item);
	file.WriteLE<uint32_t>(Stash.currentPage);
}

void LoadStash()
{
	Stash.Reset();
	if (IsSurvivorsMode())
		return;
	SaveFileReader file(OpenStashArchive(), StashFileName());
	if (!file.IsValid())
		return;
	if (file.ReadLE<uint8_t>() != 0) {
		Refuse("Stash version invalid. If you attempt to access your stash, data will be overwritten!!");
		return;
	}
	const std::size_t itemSize = ItemRecordSize(AshmournActive);
	const uint32_t gold = file.ReadLE<uint32_t>();
	const uint32_t pages = file.ReadLE<uint32_t>();
	// The counts are checked against the file's length before anything is taken from it.
	const uint64_t pageBytes = static_cast<uint64_t>(PageRecordSize) * pages;
	uint32_t items = 0;
	// The item count sits behind the 9 leading bytes and the pages, hence 9 + 4 = 13. If the pages
	// cannot fit, items stays 0 and the size comparison below fails as well. The 64-bit sum keeps
	// a huge page count from wrapping.
	if (pageBytes + 13 <= file.Size()) {
		file.Seek(9 + static_cast<std::size_t>(pageBytes));
		items = file.ReadLE<uint32_t>();
	}
	if (static_cast<uint64_t>(StashHeaderAndTrailer) + pageBytes + static_cast<uint64_t>(itemSize) * items != file.Size()) {
		Refuse("Stash size invalid. If you attempt to access your stash, data will be overwritten!!");
		return;
	}
	SaveFileReader &stash = file;
	stash.Seek(9);
	// The stash holds at most 2147483647 coins; a stored amount above it is read as that.
	Stash.gold = static_cast<int32_t>(std::min<uint32_t>(gold, static_cast<uint32_t>(MaxStashGold)));
	for (uint32_t i = 0; i < pages; ++i) {
		StashRecord::PageGrid &grid = Stash.Page(stash.ReadLE<uint32_t>());
		for (auto &column : grid) {
			for (uint16_t &cell : column)
				cell = stash.ReadLE<uint16_t>();
		}
	}
	// Passes over the item count, which was already read above.
	stash.Skip(4);
	// The size check has bounded this count by the file's real length, so a damaged count cannot
	// cause a huge allocation.
	Stash.items.resize(items);
	for (Item &item : Stash.items)
		LoadItemRecordChecked(stash, item);
	Stash.SetPage(stash.ReadLE<uint32_t>());
}

} // namespace morvellian
