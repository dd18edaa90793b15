/*
 * Writes MPQ archives into a fresh directory for each test and reads them back, with StormLib as a
 * second reader beside the program's own. A writer replaces the archive at its path when it
 * closes, through CloseMpqWriter or at the end of its scope, so checks of the result stand after
 * the inner block that holds the writer. The second constructor argument decides whether the files
 * of an archive already at that path are carried over (true) or left out (false). Raw header,
 * table and block checks pin the layout, and failed saves must leave the old bytes untouched.
 */
#include "archives/writer.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "fixtures/faults/file_size_limit.hpp"
#include "fixtures/mpq/raw_archive.hpp"
#include "fixtures/mpq/storm_fixture.hpp"
#include "archives/archive.hpp"
#include "archives/crypto.hpp"
#include "archives/mpq_archive.hpp"

namespace morvellian {
namespace {

using namespace morvellian::test;

// Reads one file through the program's own reader. Failures are recorded with EXPECT, since ASSERT
// needs a void function, and yield an empty vector. A zero-length file counts as a failure too,
// because MpqArchiveReadFile gives no buffer for it, so callers must leave empty files out.
std::vector<uint8_t> ReadOurs(const std::filesystem::path &archive, const std::string &name)
{
	auto opened = MpqArchiveOpen(archive.c_str());
	EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error());
	if (!opened)
		return {};
	std::size_t size = 0;
	int32_t error = 0;
	auto data = MpqArchiveReadFile(*opened, name, size, error);
	EXPECT_EQ(error, 0) << name << ": " << MpqArchiveErrorText(error);
	if (!data)
		return {};
	const auto *p = reinterpret_cast<const uint8_t *>(data.get());
	return std::vector<uint8_t>(p, p + size);
}

// Copies `words` 32-bit words out of the archive and decrypts the copy in place with the file-key
// hash of the table's name. The copy also avoids reading words from an unaligned byte address.
// Nothing here checks the range: `offset + words * 4` must lie within `bytes`.
std::vector<uint32_t> DecryptTable(const std::vector<uint8_t> &bytes, std::size_t offset, std::size_t words, const char *key)
{
	std::vector<uint32_t> table(words);
	std::memcpy(table.data(), bytes.data() + offset, words * 4);
	MpqDecryptWords(table.data(), words, HashMpqString(key, MpqHashFileKey));
	return table;
}

TEST(MpqWriter, EmptyArchiveShape)
{
	const auto dir = FreshTestDir("writer_empty");
	const auto path = dir / "empty.sv";
	{
		// The writer must be gone before the file is read, as the end of this block is what
		// finishes the archive.
		MpqArchiveWriter writer(path.c_str(), false);
		ASSERT_TRUE(writer.IsOpen());
	}
	const std::vector<uint8_t> bytes = ReadBytes(path);
	// 32 bytes of header, then two tables of 2048 entries of 16 bytes: 32 + 32768 + 32768 = 65568.
	// An assertion, because the table copies below rely on this size.
	ASSERT_EQ(bytes.size(), 65568U);
	EXPECT_EQ(std::memcmp(bytes.data(), "MPQ\x1A", 4), 0);
	const std::vector<uint32_t> blocks = DecryptTable(bytes, 32, 2048 * 4, "(block table)");
	EXPECT_TRUE(std::all_of(blocks.begin(), blocks.end(), [](uint32_t w) { return w == 0; }));
	// The hash table follows the block table, at 32 + 32768 = 32800. An unused hash entry is all
	// ones, where an unused block entry is all zeros.
	const std::vector<uint32_t> hashes = DecryptTable(bytes, 32 + 2048 * 16, 2048 * 4, "(hash table)");
	EXPECT_TRUE(std::all_of(hashes.begin(), hashes.end(), [](uint32_t w) { return w == 0xFFFFFFFF; }));
	EXPECT_FALSE(std::filesystem::exists(dir / "empty.tmp"));
	EXPECT_TRUE(MpqArchiveOpen(path.c_str()).has_value());
}

TEST(MpqWriter, ArchivesReadBackInStormLibAndOurs)
{
	const auto dir = FreshTestDir("writer_storm");
	const auto path = dir / "hero.sv";
	// Sizes and contents are picked around the 4096-byte sector: one byte more than a sector,
	// exactly one sector, far less than one, and none at all.
	const std::vector<std::pair<std::string, std::vector<uint8_t>>> files {
		{ "hero", TextBytes(50000, 1) },
		{ "empty", {} },
		{ "zeros", std::vector<uint8_t>(4097, 0) },
		{ "noise", NoiseBytes(4096, 2) },
		{ "levels\\l1.dun", TextBytes(123, 3) },
		{ "mixed", [] {
		     // The first sector is noise, which does not shrink, and the text after it does. The
		     // 13096 bytes make four sectors, so plain and imploded sectors have to live together
		     // in one file.
		     auto v = NoiseBytes(4096, 4);
		     auto t = TextBytes(9000, 5);
		     v.insert(v.end(), t.begin(), t.end());
		     return v;
		 }() },
	};
	{
		MpqArchiveWriter writer(path.c_str(), false);
		for (const auto &[name, data] : files)
			ASSERT_TRUE(writer.writeEntry(name, data.data(), data.size()));
	}
	for (const auto &[name, data] : files) {
		// Comparing optionals keeps a present but empty file apart from one that is not found.
		EXPECT_EQ(ReadWithStorm(path, name), std::optional(data)) << name;
		if (!data.empty()) {
			EXPECT_EQ(ReadOurs(path, name), data) << name;
		}
	}
	// Stored forms: 4097 zero bytes get a three-offset table, an imploded first and a plain 1-byte second
	// sector; 4096 noise bytes are stored plain.
	MpqArchiveHandle *a = nullptr;
	ASSERT_EQ(MpqOpenArchive(path.c_str(), &a), MpqSuccess);
	// The sector size is 512 << 3 = 4096 bytes, which the sector counts below depend on.
	EXPECT_EQ(a->sectorSizeShift, 3);
	// The same path a reader takes: the name gives a hash slot, and the slot gives the index into
	// the block table.
	const MpqBlockEntry zeros = a->blockTable[a->hashTable[MpqGetHashIndex(a, "zeros")].blockIndex];
	EXPECT_EQ(zeros.flags, 0x80000100U);
	const std::vector<uint8_t> bytes = ReadBytes(path);
	uint32_t offsets[3];
	std::memcpy(offsets, bytes.data() + zeros.offset, sizeof(offsets));
	// Two sectors need three offsets, the last one marking the end. They count from the start of
	// the block, so the first sector begins right after the table, at 3 * 4 = 12.
	EXPECT_EQ(offsets[0], 12U);
	EXPECT_EQ(offsets[2] - offsets[1], 1U);
	// The stored size includes the offset table, as the final offset is measured from the block's
	// start.
	EXPECT_EQ(zeros.storedSize, offsets[2]);
	const MpqBlockEntry noise = a->blockTable[a->hashTable[MpqGetHashIndex(a, "noise")].blockIndex];
	EXPECT_EQ(noise.flags, 0x80000000U);
	// Exactly the 4096 data bytes: a file stored plain has no offset table in front of it.
	EXPECT_EQ(noise.storedSize, 4096U);
	const MpqBlockEntry empty = a->blockTable[a->hashTable[MpqGetHashIndex(a, "empty")].blockIndex];
	EXPECT_EQ(empty.flags, 0x80000000U);
	EXPECT_EQ(empty.storedSize, 0U);
	EXPECT_EQ(a->archiveSize, bytes.size());
	CloseMpqStream(a);
}

std::string NumberedName(int i)
{
	std::string name = "f";
	name += std::to_string(i);
	return name;
}

// A probe for an absent name ends at an empty slot, so a table of 2048 may take only 2047 files.
// This test uses the lower-level handle functions, which report a status code for each refusal.
TEST(MpqWriter, HashTableKeepsAnEmptySlot)
{
	const auto dir = FreshTestDir("writer_full");
	MpqWriterHandle *w = nullptr;
	ASSERT_EQ(MpqWriterOpen((dir / "full.mpq").c_str(), 2048, &w), MpqSuccess);
	const uint8_t byte = 7;
	for (int i = 0; i < 2047; ++i) {
		const std::string name = NumberedName(i);
		ASSERT_EQ(MpqWriterAddFile(w, name.c_str(), &byte, 1), MpqSuccess);
	}
	EXPECT_EQ(MpqWriterAddFile(w, "one more", &byte, 1), MpqWriterTableFull);
	EXPECT_EQ(MpqWriterRemoveFile(w, "f5"), MpqSuccess);
	EXPECT_EQ(MpqWriterAddFile(w, "one more", &byte, 1), MpqWriterTableFull); // removed entries still count
	EXPECT_EQ(MpqWriterRemoveFile(w, "f5"), MpqFileNotFound);
	// The table is still full here, yet the answer is the argument error: arguments are checked
	// before room in the table.
	EXPECT_EQ(MpqWriterAddFile(w, nullptr, &byte, 1), MpqInvalidArgument);
	EXPECT_EQ(MpqWriterAddFile(w, "x", nullptr, 1), MpqInvalidArgument);
	ASSERT_EQ(MpqWriterClose(w), MpqSuccess);
	EXPECT_EQ(ReadWithStorm(dir / "full.mpq", "f2046"), std::optional(std::vector<uint8_t> { 7 }));
	EXPECT_EQ(ReadWithStorm(dir / "full.mpq", "f5"), std::nullopt);
	// Requested sizes round up to a power of two, at least 4.
	ASSERT_EQ(MpqWriterOpen((dir / "small.mpq").c_str(), 3, &w), MpqSuccess);
	EXPECT_EQ(w->hashTableSize, 4U);
	EXPECT_EQ(MpqWriterClose(w), MpqSuccess);
	EXPECT_EQ(MpqWriterClose(nullptr), MpqInvalidArgument);
}

// A rewrite has to combine three sources: files carried unchanged, files replaced by new data, and
// carried files renamed or removed before the close.
TEST(MpqWriter, CarriesFilesForwardAndReplacesRewrittenOnes)
{
	const auto dir = FreshTestDir("writer_carry");
	const auto path = dir / "hero.sv";
	const auto oldHero = TextBytes(20000, 1);
	const auto keep = NoiseBytes(5000, 2);
	const auto renamed = TextBytes(300, 3);
	{
		MpqArchiveWriter writer(path.c_str(), false);
		ASSERT_TRUE(writer.writeEntry("hero", oldHero.data(), oldHero.size()));
		ASSERT_TRUE(writer.writeEntry("Keep\\This", keep.data(), keep.size()));
		ASSERT_TRUE(writer.writeEntry("temp0", renamed.data(), renamed.size()));
		ASSERT_TRUE(writer.writeEntry("drop0", keep.data(), 10));
		ASSERT_TRUE(writer.writeEntry("drop1", keep.data(), 10));
	}
	const auto newHero = TextBytes(7000, 9);
	{
		MpqArchiveWriter writer(path.c_str(), true);
		ASSERT_TRUE(writer.IsOpen());
		// Carried files match by hash: letter case and slashes do not matter.
		EXPECT_TRUE(writer.entryExists("keep/this"));
		EXPECT_TRUE(writer.entryExists("HERO"));
		// 256 characters is one more than the longest name the archive accepts; the query answers
		// false and does not fail.
		EXPECT_FALSE(writer.entryExists(std::string(256, 'a')));
		ASSERT_TRUE(writer.writeEntry("hero", newHero.data(), newHero.size()));
		writer.renameEntry("temp0", "perm0");
		EXPECT_FALSE(writer.entryExists("temp0"));
		EXPECT_TRUE(writer.entryExists("perm0"));
		// The callback supplies names by rising index until it returns false: 0 gives "drop0", 1
		// gives "drop1", and 2 ends the removal.
		writer.removeEntries([](uint8_t index, char *name) {
			if (index >= 2)
				return false;
			std::snprintf(name, 512, "drop%u", static_cast<unsigned>(index));
			return true;
		});
		// Removing a name that is not there is harmless to the rest of the save.
		writer.removeEntry("never there");
		EXPECT_FALSE(writer.entryExists("drop1"));
		// Until the close the previous archive stays whole at the target.
		EXPECT_EQ(ReadWithStorm(path, "hero"), std::optional(oldHero));
	}
	EXPECT_FALSE(std::filesystem::exists(dir / "hero.tmp"));
	EXPECT_EQ(ReadWithStorm(path, "hero"), std::optional(newHero));
	EXPECT_EQ(ReadWithStorm(path, "Keep\\This"), std::optional(keep));
	EXPECT_EQ(ReadWithStorm(path, "perm0"), std::optional(renamed));
	EXPECT_EQ(ReadWithStorm(path, "temp0"), std::nullopt);
	EXPECT_EQ(ReadWithStorm(path, "drop0"), std::nullopt);
	EXPECT_EQ(ReadOurs(path, "keep/this"), keep);
	// A third round carries the carried files again.
	{
		// Opening and closing without a single write must still reproduce the whole archive.
		MpqArchiveWriter writer(path.c_str(), true);
	}
	EXPECT_EQ(ReadOurs(path, "Keep\\This"), keep);
	EXPECT_EQ(ReadOurs(path, "hero"), newHero);
}

// Also serves as the file's content in the tests below, so a lookup that ends at the wrong entry
// shows up as wrong data.
std::string SmallName(int n)
{
	return "levels\\small" + std::to_string(n);
}

// With 900 names in 2048 slots many share a stretch of probing. If the removed file's slot became
// plainly empty, a search for a name placed beyond it would stop there and miss it.
TEST(MpqWriter, RemovingACarriedFileKeepsTheOthersFindable)
{
	const auto dir = FreshTestDir("writer_probe_chain");
	const auto path = dir / "levels.sv";
	{
		MpqArchiveWriter writer(path.c_str(), false);
		for (int n = 0; n < 900; ++n) {
			const std::string content = SmallName(n);
			ASSERT_TRUE(writer.writeEntry(SmallName(n), content.data(), content.size()));
		}
	}
	{
		MpqArchiveWriter writer(path.c_str(), true);
		writer.removeEntry("levels\\small7");
	}
	for (int n = 0; n < 900; ++n) {
		const std::string name = SmallName(n);
		const std::optional<std::vector<uint8_t>> expected = n == 7 ? std::nullopt : std::optional(std::vector<uint8_t>(name.begin(), name.end()));
		ASSERT_EQ(ReadWithStorm(path, name), expected) << name;
		if (expected) {
			ASSERT_EQ(ReadOurs(path, name), *expected) << name;
		}
	}
}

/// Names whose hash-table home slot, in a table of 2048, is `home`.
std::vector<std::string> NamesWithHome(uint32_t home, std::size_t count)
{
	std::vector<std::string> names;
	// Counting starts at 0 on each call, so the names are the same in every run. Different homes
	// give different names, and the mask with 2047 takes the hash modulo the table size.
	for (int n = 0; names.size() < count; ++n) {
		std::string name = "wrap\\" + std::to_string(n);
		if ((HashMpqString(name, MpqHashTableOffset) & 2047) == home)
			names.push_back(std::move(name));
	}
	return names;
}

TEST(MpqWriter, RewritesKeepProbeChainsThatWrapAroundTheTable)
{
	const auto dir = FreshTestDir("writer_wrap");
	const auto path = dir / "wrap.sv";
	// One chain through the last slots and on from slot 0: 2046, 2047, 0, 1, 2, 3, 4.
	std::vector<std::string> chain = NamesWithHome(2046, 3);
	// Written in this order, chain[0] to chain[6] land in slots 2046, 2047, 0, 1, 2, 3 and 4. For
	// example, chain[6] has home 0 but finds slots 0 to 3 taken and settles in 4.
	for (std::string &name : NamesWithHome(2047, 2))
		chain.push_back(std::move(name));
	for (std::string &name : NamesWithHome(0, 2))
		chain.push_back(std::move(name));
	std::map<std::string, std::string> live;
	{
		MpqArchiveWriter writer(path.c_str(), false);
		for (const std::string &name : chain) {
			ASSERT_TRUE(writer.writeEntry(name, name.data(), name.size()));
			live[name] = name;
		}
	}
	// Reads `live` by reference, so the map must be brought up to date before each call. Every
	// live file is checked with both readers, the gone names with StormLib.
	auto expectLive = [&](const std::vector<std::string> &gone) {
		for (const auto &[name, content] : live) {
			EXPECT_EQ(ReadWithStorm(path, name), std::optional(std::vector<uint8_t>(content.begin(), content.end()))) << name;
			EXPECT_EQ(ReadOurs(path, name), std::vector<uint8_t>(content.begin(), content.end())) << name;
		}
		for (const std::string &name : gone)
			EXPECT_EQ(ReadWithStorm(path, name), std::nullopt) << name;
	};
	const std::string renamed = "renamed\\chain";
	{
		// Remove the file in slot 2047 and rename the one in slot 0: both slots leave the chain.
		MpqArchiveWriter writer(path.c_str(), true);
		writer.removeEntry(chain[1]);
		writer.renameEntry(chain[3], renamed);
		ASSERT_TRUE(writer.writeEntry("fresh", "new", 3));
	}
	live.erase(chain[1]);
	// The content still is the old name, as a rename changes only the key. It must be copied
	// before the old key is erased.
	live[renamed] = live[chain[3]];
	live.erase(chain[3]);
	live["fresh"] = "new";
	expectLive({ chain[1], chain[3] });
	{
		// A second rewrite carries the deleted slots' effect along, and rewriting a carried file keeps it.
		MpqArchiveWriter writer(path.c_str(), true);
		// Takes away the head of the chain. chain[2], whose home is also 2046, can now be reached
		// only by probing past two removed slots.
		writer.removeEntry(chain[0]);
		ASSERT_TRUE(writer.writeEntry(chain[2], "again", 5));
	}
	live.erase(chain[0]);
	live[chain[2]] = "again";
	expectLive({ chain[0], chain[1], chain[3] });
}

TEST(MpqWriter, CarriesStormLibArchivesWithDeletedSlots)
{
	const auto dir = FreshTestDir("writer_carry_deleted");
	const auto path = dir / "mod.mpq";
	std::vector<StormFile> files;
	StormArchiveOptions options;
	options.maxFileCount = 2048;
	for (int n = 0; n < 600; ++n) {
		const std::string name = SmallName(n);
		files.push_back({ name, std::vector<uint8_t>(name.begin(), name.end()) });
		// Every seventh file, from 3 on, is deleted by StormLib itself, so the deleted slots exist
		// before our writer opens the archive.
		if (n % 7 == 3)
			options.removeAfter.push_back(name);
	}
	ASSERT_TRUE(WriteStormArchive(path, files, options));
	{
		MpqArchiveWriter writer(path.c_str(), true);
		// 100 % 7 is 2, so this file is not among those StormLib removed and the removal acts on a
		// live entry.
		writer.removeEntry(SmallName(100));
	}
	for (const StormFile &file : files) {
		const bool gone = file.name == SmallName(100)
		    || std::find(options.removeAfter.begin(), options.removeAfter.end(), file.name) != options.removeAfter.end();
		ASSERT_EQ(ReadWithStorm(path, file.name), gone ? std::nullopt : std::optional(file.data)) << file.name;
		if (!gone) {
			ASSERT_EQ(ReadOurs(path, file.name), file.data) << file.name;
		}
	}
}

TEST(MpqWriter, CarriesStormLibArchives)
{
	const auto dir = FreshTestDir("writer_carry_storm");
	const auto path = dir / "mod.mpq";
	const auto data = TextBytes(30000, 4);
	StormArchiveOptions options;
	options.maxFileCount = 2048;
	// Compression and encryption here are StormLib's work. A carried file must keep its stored
	// bytes and flags in agreement, or neither reader could unpack it.
	ASSERT_TRUE(WriteStormArchive(path, { { "a\\zlib", data, MpqFileExists | MpqFileCompress, 0x02 }, { "a\\crypt", data, MpqFileExists | MpqFileCompress | MpqFileEncrypted, 0x10 } },
	    options));
	{
		MpqArchiveWriter writer(path.c_str(), true);
		ASSERT_TRUE(writer.writeEntry("added", data.data(), 100));
	}
	EXPECT_EQ(ReadWithStorm(path, "a\\zlib"), std::optional(data));
	EXPECT_EQ(ReadOurs(path, "a\\zlib"), data);
	EXPECT_EQ(ReadOurs(path, "added"), std::vector<uint8_t>(data.begin(), data.begin() + 100));
}

TEST(MpqWriter, CrashOrFailureMidSaveKeepsTheOldArchive)
{
	const auto dir = FreshTestDir("writer_crash");
	const auto path = dir / "hero.sv";
	const auto old = TextBytes(10000, 1);
	{
		MpqArchiveWriter writer(path.c_str(), false);
		ASSERT_TRUE(writer.writeEntry("hero", old.data(), old.size()));
	}
	const std::vector<uint8_t> before = ReadBytes(path);

	// A process that dies in the middle of a save never runs the close.
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		// Allocated and not deleted on purpose: the destructor would close the archive, and the
		// child has to die before that.
		auto *writer = new MpqArchiveWriter(path.c_str(), true);
		const auto fresh = TextBytes(5000, 2);
		writer->writeEntry("hero", fresh.data(), fresh.size());
		// Ends the child at once, without destructors or exit handlers, so it does not run on into
		// the rest of the test.
		_exit(0);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_EQ(ReadBytes(path), before);
	EXPECT_EQ(ReadWithStorm(path, "hero"), std::optional(old));

	// A staging file that cannot be written fails the save and leaves the old archive alone.
	{
		// Declared before the writer, so it is destroyed after it and the limit also covers the
		// writer's close. Even an empty archive takes 65568 bytes, far above 1000.
		const test_faults::FileSizeLimit limit(1000);
		MpqArchiveWriter writer(path.c_str(), true);
		EXPECT_FALSE(writer.IsOpen());
		EXPECT_FALSE(writer.writeEntry("hero", old.data(), 5));
		EXPECT_FALSE(writer.entryExists("hero"));
	}
	EXPECT_EQ(ReadBytes(path), before);
	// Looks for this process's id only. Whatever the killed child may have left behind carries the
	// child's id and does not count.
	const std::string ours = "." + std::to_string(::getpid()) + "-";
	for (const auto &entry : std::filesystem::directory_iterator(dir))
		EXPECT_EQ(entry.path().filename().string().find(ours), std::string::npos) << "a staging file is left: " << entry.path();

	// An old archive whose files cannot all be carried forward is kept as it is, and the save fails,
	// rather than being replaced by an archive that lacks those files.
	RawArchive broken;
	broken.hashes = EmptyHashTable(2048);
	broken.data = { 'o', 'k' };
	// The second block claims 100000 bytes from offset 32 while the archive holds two bytes of
	// data, so "good" could be carried and "truncated" could not.
	broken.blocks = { { 32, 2, 2, MpqFileExists }, { 32, 100000, 100000, MpqFileExists } };
	broken.AddName("good", 0);
	broken.AddName("truncated", 1);
	const std::vector<uint8_t> brokenBytes = broken.Build();
	WriteBytes(path, brokenBytes);
	{
		MpqArchiveWriter writer(path.c_str(), true);
		EXPECT_FALSE(writer.IsOpen());
		EXPECT_FALSE(writer.writeEntry("hero", old.data(), old.size()));
	}
	EXPECT_EQ(ReadBytes(path), brokenBytes);
	EXPECT_FALSE(std::filesystem::exists(dir / "hero.tmp"));
}

// Were the staging name made by swapping the extension, both saves would write to one and the same
// file and one hero would end up in the other's archive.
TEST(MpqWriter, SavesOfNamesThatDifferOnlyInExtensionStageApart)
{
	const auto dir = FreshTestDir("writer_staging");
	const auto hero = TextBytes(3000, 1);
	const auto other = TextBytes(2000, 2);
	{
		// Both saves are open at once, as a hero's classic and expansion archives can be.
		MpqArchiveWriter first((dir / "x.sv").c_str(), false);
		MpqArchiveWriter second((dir / "x.hsv").c_str(), false);
		ASSERT_TRUE(first.writeEntry("hero", hero.data(), hero.size()));
		ASSERT_TRUE(second.writeEntry("hero", other.data(), other.size()));
		EXPECT_TRUE(first.CloseMpqWriter());
		EXPECT_TRUE(second.CloseMpqWriter());
	}
	EXPECT_EQ(ReadWithStorm(dir / "x.sv", "hero"), std::optional(hero));
	EXPECT_EQ(ReadWithStorm(dir / "x.hsv", "hero"), std::optional(other));
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2) << "no staging file is left";
}

TEST(MpqArchiveHandleTest, LookupsReadsAndErrors)
{
	const auto dir = FreshTestDir("handle");
	const auto path = dir / "h.mpq";
	// 255 characters is the longest name that works; the 256-character one below must be refused
	// by each lookup.
	const std::string longName(255, 'n');
	const auto data = TextBytes(6000, 3);
	{
		MpqArchiveWriter writer(path.c_str(), false);
		ASSERT_TRUE(writer.writeEntry(longName, data.data(), data.size()));
		ASSERT_TRUE(writer.writeEntry("zero", data.data(), 0));
	}
	auto opened = MpqArchiveOpen(path.c_str());
	ASSERT_TRUE(opened.has_value());
	MpqArchive archive = std::move(*opened);
	EXPECT_TRUE(MpqArchiveHasFile(archive, longName));
	EXPECT_NE(MpqArchiveGetHashIndex(archive, longName), 0xFFFFFFFFU);
	EXPECT_EQ(MpqArchiveGetUnpackedFileSize(archive, longName), data.size());
	EXPECT_EQ(MpqArchiveGetUnpackedFileSizeByNumber(archive, MpqArchiveGetHashIndex(archive, longName)), data.size());
	// The index a failed lookup returns may be passed straight on and gives size 0.
	EXPECT_EQ(MpqArchiveGetUnpackedFileSizeByNumber(archive, 0xFFFFFFFF), 0U);
	const std::string tooLong(256, 'n');
	EXPECT_FALSE(MpqArchiveHasFile(archive, tooLong));
	EXPECT_EQ(MpqArchiveGetHashIndex(archive, tooLong), 0xFFFFFFFFU);
	EXPECT_EQ(MpqArchiveGetUnpackedFileSize(archive, tooLong), 0U);
	std::size_t size = 0;
	int32_t error = 0;
	EXPECT_EQ(MpqArchiveReadFile(archive, tooLong, size, error), nullptr);
	// An overlong name is refused with -1, which is not one of the library's codes and so has no
	// text of its own.
	EXPECT_EQ(error, -1);
	EXPECT_EQ(MpqArchiveErrorText(error), "unknown error");
	// A file of length zero also yields no buffer, but its error differs from that of an absent
	// file, so callers can tell the two apart.
	EXPECT_EQ(MpqArchiveReadFile(archive, "zero", size, error), nullptr);
	EXPECT_EQ(error, MpqInvalidArgument);
	EXPECT_EQ(MpqArchiveReadFile(archive, "absent", size, error), nullptr);
	EXPECT_EQ(error, MpqFileNotFound);
	auto bytes = MpqArchiveReadFile(archive, longName, size, error);
	ASSERT_NE(bytes, nullptr);
	EXPECT_EQ(size, data.size());
	EXPECT_EQ(std::memcmp(bytes.get(), data.data(), size), 0);

	// Moving hands over the handle and leaves null behind, so just one object owns the open
	// archive; the path moves along with it.
	MpqArchive moved = std::move(archive);
	EXPECT_EQ(archive.handle(), nullptr);
	EXPECT_NE(moved.handle(), nullptr);
	EXPECT_EQ(moved.path(), path.string());

	// A file that exists but is no archive and a file that does not exist must give different
	// messages.
	WriteBytes(dir / "text.txt", { 'h', 'e', 'l', 'l', 'o' });
	EXPECT_EQ(MpqArchiveOpen((dir / "text.txt").c_str()).error(), "not a valid MPQ archive (signature not found)");
	EXPECT_EQ(MpqArchiveOpen((dir / "missing.mpq").c_str()).error(), "I/O error: No such file or directory");
}

} // namespace
} // namespace morvellian
