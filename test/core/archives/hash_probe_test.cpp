// The hash-table probe on tables made here slot by slot: where a name's walk starts, what it passes
// (other names, deleted slots, its own name deleted), where it stops (an empty slot, its name, or once
// round a table without an empty slot), wrapping past the last slot, in tables of any size.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "archives/archive.hpp"
#include "archives/crypto.hpp"

namespace morvellian {
namespace {

constexpr uint32_t Other = 0x11111111;

MpqArchiveHandle Table(uint32_t count, uint32_t blocks)
{
	MpqArchiveHandle archive;
	archive.hashTableCount = count;
	archive.hashTable.assign(count, MpqHashEntry { Other, Other, 0, MpqEmptySlot });
	archive.blockTableCount = blocks;
	archive.blockTable.assign(blocks, MpqBlockEntry {});
	return archive;
}

TEST(MpqHashProbe, WalksFromTheNamesSlotToItsEntryOrAnEmptySlot)
{
	const MpqNameHashes name = MpqHashName("data\\probe.bin");
	for (const uint32_t count : { 8u, 7u, 2048u }) {
		SCOPED_TRACE(count);
		const uint32_t start = name.offset % count;
		auto at = [&](uint32_t step) { return (start + step) % count; };
		MpqArchiveHandle a = Table(count, 4);
		EXPECT_EQ(MpqGetHashIndexOfHashes(&a, name), MpqEmptySlot) << "an empty first slot";

		// Other names, a deleted slot and the name itself deleted are passed; the entry after them is found,
		// also when the walk wraps past the last slot.
		a.hashTable[at(0)] = { Other, Other, 0, 1 };
		a.hashTable[at(1)] = { Other, Other, 0, MpqDeletedSlot };
		a.hashTable[at(2)] = { name.nameA, name.nameB, 0, MpqDeletedSlot };
		a.hashTable[at(3)] = { name.nameA, Other, 0, 2 }; // one hash alike is another name
		a.hashTable[at(4)] = { Other, name.nameB, 0, 2 };
		a.hashTable[at(5)] = { name.nameA, name.nameB, 0, 3 };
		EXPECT_EQ(MpqGetHashIndexOfHashes(&a, name), at(5));

		// An entry naming a block past the block table is no file.
		a.hashTable[at(5)].blockIndex = 4;
		EXPECT_EQ(MpqGetHashIndexOfHashes(&a, name), MpqEmptySlot);

		// An empty slot before the entry ends the walk there.
		a.hashTable[at(5)].blockIndex = 3;
		a.hashTable[at(4)].blockIndex = MpqEmptySlot;
		EXPECT_EQ(MpqGetHashIndexOfHashes(&a, name), MpqEmptySlot);

		// A table without an empty slot is walked once round.
		MpqArchiveHandle full = Table(count, 4);
		for (MpqHashEntry &entry : full.hashTable)
			entry.blockIndex = 0;
		EXPECT_EQ(MpqGetHashIndexOfHashes(&full, name), MpqEmptySlot);
		full.hashTable[at(count - 1)] = { name.nameA, name.nameB, 0, 1 }; // the last slot of the walk
		EXPECT_EQ(MpqGetHashIndexOfHashes(&full, name), at(count - 1));
	}
	MpqArchiveHandle none = Table(0, 0);
	EXPECT_EQ(MpqGetHashIndexOfHashes(&none, name), MpqEmptySlot);
}

} // namespace
} // namespace morvellian
