// Finding files in an archive: the hash-table probes by name and locale, and the declared sizes of the
// files they find.
#include "archives/archive.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archives/archive_read_helpers.hpp"
#include "archives/crypto.hpp"

namespace morvellian {

uint32_t MpqGetHashIndex(const MpqArchiveHandle *archive, const char *name)
{
	if (archive == nullptr || name == nullptr || archive->hashTableCount == 0)
		return MpqEmptySlot;
	return MpqGetHashIndexOfHashes(archive, MpqHashName(name));
}

namespace {

// The first entry of [p, end) whose name hashes are `wanted` or whose slot is empty, or `end`. One
// branch per slot, four slots per round: nearly every slot of a full table is neither.
const MpqHashEntry *FindNameOrEmpty(const MpqHashEntry *p, const MpqHashEntry *end, uint64_t wanted)
{
	static_assert(offsetof(MpqHashEntry, hashA) == 0 && offsetof(MpqHashEntry, hashB) == 4);
	const auto stop = [wanted](const MpqHashEntry &entry) {
		uint64_t pair;
		std::memcpy(&pair, &entry, sizeof(pair));
		return (pair == wanted) | (entry.blockIndex == MpqEmptySlot);
	};
	for (; end - p >= 4; p += 4) {
		if (stop(p[0]) | stop(p[1]) | stop(p[2]) | stop(p[3]))
			break;
	}
	while (p != end && !stop(*p))
		++p;
	return p;
}

} // namespace

uint32_t MpqGetHashIndexOfLocale(const MpqArchiveHandle *archive, const MpqNameHashes &hashes, uint16_t locale)
{
	if (archive == nullptr || archive->hashTableCount == 0)
		return MpqEmptySlot;
	const uint32_t count = archive->hashTableCount;
	const uint32_t start = hashes.offset % count;
	uint32_t other = MpqEmptySlot;
	uint32_t slot = start;
	do {
		const MpqHashEntry &entry = archive->hashTable[slot];
		if (entry.blockIndex == MpqEmptySlot)
			break;
		if (entry.blockIndex != MpqDeletedSlot && entry.hashA == hashes.nameA && entry.hashB == hashes.nameB
		    && entry.blockIndex < archive->blockTableCount && (archive->blockTable[entry.blockIndex].flags & MpqFileExists) != 0) {
			// The word holds the locale in its low half and the platform in its high half.
			if ((entry.locale & 0xFFFF) == locale)
				return slot;
			if (other == MpqEmptySlot)
				other = slot;
		}
		slot = slot + 1 == count ? 0 : slot + 1;
	} while (slot != start);
	return other;
}

uint32_t MpqGetHashIndexOfHashes(const MpqArchiveHandle *archive, const MpqNameHashes &hashes)
{
	if (archive == nullptr || archive->hashTableCount == 0)
		return MpqEmptySlot;
	if (archive->sequelRules)
		return MpqGetHashIndexOfLocale(archive, hashes, 0);
	const uint32_t count = archive->hashTableCount;
	const MpqHashEntry *table = archive->hashTable.data();
	// The walk runs from the name's slot to the table's end, then from its start back to that slot: every
	// slot at most once. A slot stops it when both name hashes match (one 64-bit compare) or when it is
	// empty; the block index, read once, then tells an empty slot, a deleted entry of the name (the walk
	// goes on) and the name's entry apart.
	const uint32_t names[2] = { hashes.nameA, hashes.nameB };
	uint64_t wanted;
	std::memcpy(&wanted, names, sizeof(wanted));
	const uint32_t start = hashes.offset % count;
	const MpqHashEntry *p = table + start;
	const MpqHashEntry *end = table + count;
	bool wrapped = false;
	for (;;) {
		p = FindNameOrEmpty(p, end, wanted);
		if (p == end) {
			if (wrapped || start == 0)
				return MpqEmptySlot;
			wrapped = true;
			p = table;
			end = table + start;
			continue;
		}
		const uint32_t block = p->blockIndex;
		if (block == MpqEmptySlot)
			return MpqEmptySlot;
		if (block != MpqDeletedSlot)
			return block < archive->blockTableCount ? static_cast<uint32_t>(p - table) : MpqEmptySlot;
		++p;
	}
}

bool MpqHasFile(const MpqArchiveHandle *archive, const char *name)
{
	const uint32_t slot = MpqGetHashIndex(archive, name);
	if (slot == MpqEmptySlot)
		return false;
	return (archive->blockTable[archive->hashTable[slot].blockIndex].flags & MpqFileExists) != 0;
}

namespace {

/// The existing block of the name: MpqFileNotFound when the name is absent or its block is not marked.
MpqError FindExistingBlock(const MpqArchiveHandle *archive, const char *name, const MpqBlockEntry **block)
{
	if (archive == nullptr || name == nullptr)
		return MpqInvalidArgument;
	const uint32_t slot = MpqGetHashIndex(archive, name);
	if (slot == MpqEmptySlot)
		return MpqFileNotFound;
	*block = &archive->blockTable[archive->hashTable[slot].blockIndex];
	if (((*block)->flags & MpqFileExists) == 0)
		return MpqFileNotFound;
	return MpqSuccess;
}

/// The most bytes the block can unpack to within the archive file; UINT64_MAX when that is not bounded.
uint64_t UnpackedSizeLimit(const MpqArchiveHandle &archive, const MpqBlockEntry &block)
{
	const uint64_t start = archive.archiveOffset + block.offset;
	const uint64_t room = start < archive.fileLength ? archive.fileLength - start : 0;
	if ((block.flags & (MpqFileImplode | MpqFileCompress)) == 0)
		return room; // kept as it is: every byte lies in the file
	if ((block.flags & MpqFileSingleUnit) != 0)
		return UINT64_MAX;
	// At most one sector per entry of the sector table (which holds one entry more) that fits.
	const uint64_t entries = room / 4;
	return entries == 0 ? 0 : (entries - 1) * archive.sectorSize;
}

/// The declared size of the name's file; with `checked`, a size the archive file cannot hold is MpqCorrupt.
MpqError GetFileSize(const MpqArchiveHandle *archive, const char *name, uint32_t *size, bool checked)
{
	if (size == nullptr)
		return MpqInvalidArgument;
	*size = 0;
	const MpqBlockEntry *block = nullptr;
	if (const MpqError error = FindExistingBlock(archive, name, &block); error != MpqSuccess)
		return error;
	if (checked && block->fileSize > UnpackedSizeLimit(*archive, *block))
		return MpqCorrupt;
	*size = block->fileSize;
	return MpqSuccess;
}

} // namespace

MpqError MpqGetFileSizeByName(const MpqArchiveHandle *archive, const char *name, uint32_t *size)
{
	return GetFileSize(archive, name, size, false);
}

MpqError MpqGetCheckedFileSizeByName(const MpqArchiveHandle *archive, const char *name, uint32_t *size)
{
	return GetFileSize(archive, name, size, true);
}

namespace detail {

// The block entry that a hash-table slot names, checked against both tables.
MpqError BlockIndexOfSlot(const MpqArchiveHandle *archive, uint32_t slot, uint32_t *blockIndex)
{
	if (slot >= archive->hashTableCount)
		return MpqBadHashIndex;
	*blockIndex = archive->hashTable[slot].blockIndex;
	if (*blockIndex >= archive->blockTableCount)
		return MpqCorrupt;
	return MpqSuccess;
}

} // namespace detail

namespace {

/// The declared size of the slot's file; with `checked`, a size the archive file cannot hold is MpqCorrupt.
MpqError GetFileSizeOfSlot(const MpqArchiveHandle *archive, uint32_t slot, uint32_t *size, bool checked)
{
	uint32_t blockIndex;
	if (const MpqError error = detail::BlockIndexOfSlotFor(archive, slot, size, &blockIndex); error != MpqSuccess)
		return error;
	const MpqBlockEntry &block = archive->blockTable[blockIndex];
	if ((block.flags & MpqFileExists) == 0)
		return MpqFileNotFound;
	if (checked && block.fileSize > UnpackedSizeLimit(*archive, block))
		return MpqCorrupt;
	*size = block.fileSize;
	return MpqSuccess;
}

} // namespace

MpqError MpqGetFileSizeByHashIndex(const MpqArchiveHandle *archive, uint32_t slot, uint32_t *size)
{
	return GetFileSizeOfSlot(archive, slot, size, false);
}

MpqError MpqGetCheckedFileSizeByHashIndex(const MpqArchiveHandle *archive, uint32_t slot, uint32_t *size)
{
	return GetFileSizeOfSlot(archive, slot, size, true);
}

} // namespace morvellian
