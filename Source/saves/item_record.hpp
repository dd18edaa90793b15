#pragma once
// The item record of save files: 368 bytes in a classic file, 372 in an expansion file, with every small
// field widened to 32 bits. Base and unique items are stored by their mapping ids (classic files number
// base items the classic way), so a file survives table changes; an item whose ids the running data does
// not know, or which the running data cannot hold, loads empty and the load goes on.
#include <cstddef>

#include "items/item.hpp"
#include "saves/save_stream.hpp"

namespace morvellian {

inline constexpr std::size_t ClassicItemRecordSize = 368;
inline constexpr std::size_t ExpansionItemRecordSize = 372;
/// The record size of the edition.
[[nodiscard]] constexpr std::size_t ItemRecordSize(bool expansion)
{
	return expansion ? ExpansionItemRecordSize : ClassicItemRecordSize;
}

/// In the running edition's form.
void WriteItemRecord(SaveFileWriter &writer, const Item &item);
/// In the form of `ExpansionSaveFlag`; false when an id is unknown (the item's fields are then
/// unspecified). Always ends at the end of the record.
bool ReadItemRecord(SaveFileReader &reader, Item &item);
/// `ReadItemRecord`, then `ClearItemIfInvalid`; a failed read empties the item.
void LoadItemRecordChecked(SaveFileReader &reader, Item &item);
/// Empties an item the running data cannot hold (its base item unavailable, its unique row missing, and
/// in the classic edition a spell, affix or flags the classic data lacks).
void ClearItemIfInvalid(Item &item);

} // namespace morvellian
