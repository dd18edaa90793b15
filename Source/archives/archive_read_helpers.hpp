#pragma once
// Helpers that the archive reader's sources share: reading words stored little-endian, reporting a read
// past the end of the file, and checking a hash-table slot against the tables.
#include <cstddef>
#include <cstdint>

#include "archives/archive.hpp"

namespace morvellian::detail {

/// Puts words read from the file, stored little-endian, in the machine's order.
void FixWordOrder(uint32_t *words, std::size_t count);
/// A read that would end past the end of the file: an I/O error with the system's "I/O error" number.
MpqError ShortRead();
/// The block entry that a hash-table slot names, checked against both tables.
MpqError BlockIndexOfSlot(const MpqArchiveHandle *archive, uint32_t slot, uint32_t *blockIndex);
/// The same for a query that answers in `*out`, which it clears first: MpqInvalidArgument without an
/// archive or a place for the answer.
template <typename Out>
MpqError BlockIndexOfSlotFor(const MpqArchiveHandle *archive, uint32_t slot, Out *out, uint32_t *blockIndex)
{
	if (out == nullptr)
		return MpqInvalidArgument;
	*out = Out {};
	if (archive == nullptr)
		return MpqInvalidArgument;
	return BlockIndexOfSlot(archive, slot, blockIndex);
}

} // namespace morvellian::detail
