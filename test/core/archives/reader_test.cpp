/*
 * Checks the MPQ reader from opening an archive down to single sectors, on archives written by
 * StormLib and on raw ones whose tables are laid out by hand. The usual path writes an archive
 * into a fresh test directory, opens it through OpenOk or OpenError, and reads files back through
 * ReadByName or a file handle. StormLib archives show that valid files come back byte for byte;
 * raw archives place one defect each and pin the error code it must give. Several cases go through
 * the archive handle as well, which reports the same failures as texts.
 */
#include "archives/archive.hpp"

#include <cstring>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <zlib.h>

#include "fixtures/mpq/raw_archive.hpp"
#include "fixtures/mpq/storm_fixture.hpp"
#include "archives/crypto.hpp"
#include "archives/implode.hpp"
#include "archives/mpq_archive.hpp"

namespace morvellian {
namespace {

using namespace morvellian::test;

// Lets ArchivePtr close the archive at the end of its scope, also when a failed ASSERT leaves the
// test early.
struct ArchiveCloser {
	void operator()(MpqArchiveHandle *a) const { CloseMpqStream(a); }
};
using ArchivePtr = std::unique_ptr<MpqArchiveHandle, ArchiveCloser>;

// A failed open is recorded but does not stop the caller, which may then hold an empty pointer. A
// test that cannot go on without the archive has to assert on the result itself.
ArchivePtr OpenOk(const std::filesystem::path &path)
{
	MpqArchiveHandle *a = nullptr;
	const MpqError err = MpqOpenArchive(path.c_str(), &a);
	EXPECT_EQ(err, MpqSuccess) << MpqErrorString(err);
	return ArchivePtr(a);
}

// Besides returning the code, this holds the open call to one rule: the handle is null exactly
// when the open fails. Calls for the same directory overwrite one file, so the archive is closed
// again before returning.
MpqError OpenError(const std::vector<uint8_t> &bytes, const std::filesystem::path &dir)
{
	const auto path = dir / "raw.mpq";
	WriteBytes(path, bytes);
	MpqArchiveHandle *a = nullptr;
	const MpqError err = MpqOpenArchive(path.c_str(), &a);
	EXPECT_EQ(a == nullptr, err != MpqSuccess);
	CloseMpqStream(a);
	return err;
}

/// Reads a file by name in chunks of `chunk` bytes; the error of the first failing read, if any.
MpqError ReadByName(MpqArchiveHandle *a, const char *name, std::vector<uint8_t> &out, std::size_t chunk = 1 << 20)
{
	out.clear();
	MpqFileHandle *f = nullptr;
	MpqError err = MpqOpenFileByName(a, name, &f);
	if (err != MpqSuccess)
		return err;
	// The declared size fixes the length of the output before the first read, so the pointer
	// passed below stays inside the vector for any chunk size.
	uint32_t size = 0;
	MpqGetFileSize(f, &size);
	out.resize(size);
	std::size_t total = 0;
	while (total < size) {
		std::size_t got = 0;
		// The last request is trimmed to what is left: 13000 bytes in chunks of 333 take 39 full
		// reads, 12987 bytes, and then one of 13.
		err = MpqReadFile(f, out.data() + total, std::min(chunk, size - total), &got);
		// A successful read of 0 bytes must also end the loop, since the total would no longer
		// grow.
		if (err != MpqSuccess || got == 0)
			break;
		total += got;
	}
	// After an error the output keeps the bytes delivered before it, so a caller has to look at
	// the code before the data.
	out.resize(total);
	MpqCloseFile(f);
	return err;
}

/// The texts the archive handle shows for the codes a malformed archive can cause.
std::string ExpectedText(MpqError code)
{
	// The I/O text carries the system's message for EIO behind the colon, so it depends on errno
	// at the time of the failure; the plain text of the code is just "I/O error". A code that is
	// not listed gives "?", which makes the comparison fail.
	switch (code) {
	case MpqSuccess: return "success";
	case MpqIoError: return "I/O error: Input/output error";
	case MpqNoSignature: return "not a valid MPQ archive (signature not found)";
	case MpqUnsupportedVersion: return "unsupported MPQ format version";
	case MpqCorrupt: return "corrupt archive data";
	case MpqFileNotFound: return "file not found";
	case MpqUnsupportedCompression: return "unsupported or unavailable compression method";
	case MpqDecompressionFailed: return "decompression failed";
	default: return "?";
	}
}

/// Opens raw bytes through the archive handle and returns its error text ("success" when it opens).
std::string OpenText(const std::vector<uint8_t> &bytes, const std::filesystem::path &dir)
{
	const auto path = dir / "raw_text.mpq";
	WriteBytes(path, bytes);
	auto opened = MpqArchiveOpen(path.c_str());
	return opened ? "success" : opened.error();
}

// Short names for the block flags, so that the tables of cases below stay readable.
constexpr uint32_t Exists = MpqFileExists;
constexpr uint32_t Compress = MpqFileCompress;
constexpr uint32_t Implode = MpqFileImplode;
constexpr uint32_t Encrypted = MpqFileEncrypted;
constexpr uint32_t FixKey = MpqFileKeyAdjusted;
constexpr uint32_t Single = MpqFileSingleUnit;

// Writes 13 kinds of file in 8 sizes each, 104 files and one that is removed again, into four
// archives: with and without a prefix, with large and small sectors. Each file must come back as
// it went in.
TEST(MpqReader, ReadsStormLibArchivesOfEveryFlagCombination)
{
	const auto dir = FreshTestDir("storm_flags");
	struct Kind {
		uint32_t flags;
		uint32_t compression;
	};
	const Kind kinds[] = {
		{ Exists, 0 },
		{ Exists | Single, 0 },
		{ Exists | Implode, 0 },
		{ Exists | Compress, 0x02 },
		{ Exists | Compress, 0x10 },
		{ Exists | Compress, 0x08 },
		{ Exists | Encrypted, 0 },
		{ Exists | Encrypted | FixKey, 0 },
		{ Exists | Implode | Encrypted, 0 },
		{ Exists | Implode | Encrypted | FixKey, 0 },
		{ Exists | Compress | Encrypted, 0x02 },
		{ Exists | Compress | Encrypted | FixKey, 0x10 },
		{ Exists | Single | Encrypted | FixKey, 0 },
	};
	// The sizes sit around the edges: an empty file, less than one 4-byte word, one byte under a
	// 512-byte sector, exactly one 4096-byte sector and one byte more, and files of several
	// sectors.
	const std::size_t sizes[] = { 0, 1, 3, 511, 4096, 4097, 13000, 70001 };
	// With a prefix the archive starts 512 bytes into the file, so the header has to be searched
	// for and table and data offsets count from there.
	for (uint32_t prefix : { 0U, 512U }) {
		for (uint32_t sectorSize : { 4096U, 512U }) {
			std::vector<StormFile> files;
			int n = 0;
			for (const Kind &k : kinds) {
				for (std::size_t size : sizes) {
					// Mix compressible and incompressible data so that sectors are stored both ways.
					std::vector<uint8_t> data = (n % 3 == 2) ? NoiseBytes(size, n) : TextBytes(size, n);
					// The counter n makes the name unique, seeds the data and picks noise for
					// every third file.
					files.push_back({ "dir\\sub\\file" + std::to_string(n) + ".bin", std::move(data), k.flags, k.compression });
					++n;
				}
			}
			// This file has to stay the last one, because the loop that reads the files back
			// leaves out the last entry.
			files.push_back({ "gone.txt", TextBytes(100, 1), Exists, 0 });
			StormArchiveOptions options;
			options.maxFileCount = 256;
			options.sectorSize = sectorSize;
			options.prefixBytes = prefix;
			options.removeAfter = { "gone.txt" };
			const auto path = dir / "storm.mpq";
			ASSERT_TRUE(WriteStormArchive(path, files, options));
			ArchivePtr a = OpenOk(path);
			ASSERT_TRUE(a);
			EXPECT_EQ(a->archiveOffset, prefix);
			// Confirms that the removal left a deleted slot behind, so that the lookups in this
			// archive do run on a table that has one.
			EXPECT_TRUE(std::any_of(a->hashTable.begin(), a->hashTable.end(), [](const MpqHashEntry &h) { return h.blockIndex == MpqDeletedSlot; }));
			EXPECT_FALSE(MpqHasFile(a.get(), "gone.txt"));
			for (std::size_t i = 0; i + 1 < files.size(); ++i) {
				const StormFile &f = files[i];
				std::vector<uint8_t> got;
				EXPECT_EQ(ReadByName(a.get(), f.name.c_str(), got), MpqSuccess) << f.name << " flags " << std::hex << f.flags;
				EXPECT_EQ(got, f.data) << f.name << " flags " << std::hex << f.flags << " size " << std::dec << f.data.size();
				// Small reads across sector boundaries give the same bytes.
				if (f.data.size() > 4000 && i % 4 == 0) {
					// 333 divides neither sector size, so these reads start and end in the middle
					// of sectors and some of them span two.
					EXPECT_EQ(ReadByName(a.get(), f.name.c_str(), got, 333), MpqSuccess);
					EXPECT_EQ(got, f.data);
				}
				uint32_t size = 0;
				EXPECT_EQ(MpqGetFileSizeByName(a.get(), f.name.c_str(), &size), MpqSuccess);
				EXPECT_EQ(size, f.data.size());
			}
		}
	}
}

TEST(MpqReader, LookupIgnoresCaseAndSlashAndPassesDeletedSlots)
{
	const auto dir = FreshTestDir("lookup");
	// Four slots, all names probing from the same start: deleted slot in front of a live one.
	RawArchive raw;
	// Four slots make collisions likely and keep the walk short enough to set up by hand.
	raw.hashes = EmptyHashTable(4);
	raw.data = { 'a', 'b', 'c' };
	// Both blocks name the same three bytes at offset 32, directly behind the 32-byte header. The
	// test is about finding names, so the contents need not differ.
	raw.blocks = { { 32, 3, 3, Exists }, { 32, 3, 3, Exists } };
	raw.AddName("Data\\Alpha.txt", 0);
	raw.AddName("other", 1);
	// Turn the slot of "Data\\Alpha.txt" into a deleted one and put the name behind it.
	const uint32_t start = HashMpqString("Data\\Alpha.txt", MpqHashTableOffset) % 4;
	// Just the block index changes. The slot keeps its two name hashes, so a lookup that compared
	// hashes without looking at the block index would stop here.
	raw.hashes[start].block = MpqDeletedSlot;
	uint32_t next = (start + 1) % 4;
	// The two names fill at most two of the four slots, so a free one is found before the walk
	// comes round.
	while (raw.hashes[next].block != 0xFFFFFFFF)
		next = (next + 1) % 4;
	raw.hashes[next] = { HashMpqString("Data\\Alpha.txt", MpqHashNameA), HashMpqString("Data\\Alpha.txt", MpqHashNameB), 0, 0 };
	const auto path = dir / "a.mpq";
	WriteBytes(path, raw.Build());
	ArchivePtr a = OpenOk(path);
	// The result must be the slot behind the deleted one, reached with other letter case and the
	// other slash.
	EXPECT_EQ(MpqGetHashIndex(a.get(), "data/ALPHA.TXT"), next);
	EXPECT_TRUE(MpqHasFile(a.get(), "DATA\\alpha.txt"));
	EXPECT_TRUE(MpqHasFile(a.get(), "other"));
	EXPECT_FALSE(MpqHasFile(a.get(), "missing"));
	// An empty slot ends the search: clear it and the name behind the deleted slot can no longer be reached.
	raw.hashes[start].block = 0xFFFFFFFF;
	WriteBytes(path, raw.Build());
	// The new archive is opened before the assignment closes the old one; the changed table is
	// seen because opening reads the file again.
	a = OpenOk(path);
	EXPECT_EQ(MpqGetHashIndex(a.get(), "Data\\Alpha.txt"), 0xFFFFFFFFU);
}

TEST(MpqReader, OpenErrors)
{
	const auto dir = FreshTestDir("open_errors");
	MpqArchiveHandle *a = nullptr;
	EXPECT_EQ(MpqOpenArchive((dir / "missing.mpq").c_str(), &a), MpqIoError);
	EXPECT_EQ(MpqOpenArchive(nullptr, &a), MpqInvalidArgument);
	EXPECT_EQ(OpenError({ 'n', 'o', 't' }, dir), MpqNoSignature);

	RawArchive ok;
	ok.hashes = EmptyHashTable(4);
	// The smallest good archive: four empty slots and no files. The variants below change one
	// field of it, and opening it unchanged first shows that their errors come from that field.
	const std::vector<uint8_t> good = ok.Build();
	EXPECT_EQ(OpenError(good, dir), MpqSuccess);
	// Header cut short after the signature.
	EXPECT_EQ(OpenError(std::vector<uint8_t>(good.begin(), good.begin() + 20), dir), MpqCorrupt);
	RawArchive v1 = ok;
	v1.formatVersion = 1;
	EXPECT_EQ(OpenError(v1.Build(), dir), MpqUnsupportedVersion);
	EXPECT_EQ(OpenText(v1.Build(), dir), ExpectedText(MpqUnsupportedVersion));
	EXPECT_EQ(OpenText({ 'n', 'o', 't' }, dir), ExpectedText(MpqNoSignature));
	EXPECT_EQ(OpenText(std::vector<uint8_t>(good.begin(), good.begin() + 20), dir), ExpectedText(MpqCorrupt));
	// Tables that reach past the end of the file.
	RawArchive bigHash = ok;
	// At 16 bytes an entry, 0x10000000 entries take exactly 2^32 bytes. A size computed in 32 bits
	// would wrap to 0 and the table would seem to fit.
	bigHash.hashTableCount = 0x10000000;
	EXPECT_EQ(OpenError(bigHash.Build(), dir), MpqIoError);
	EXPECT_EQ(OpenText(bigHash.Build(), dir), ExpectedText(MpqIoError));
	RawArchive bigBlock = ok;
	// The largest count the field can hold; 16 times as many bytes also needs more than 32 bits.
	bigBlock.blockTableCount = 0xFFFFFFFF;
	EXPECT_EQ(OpenError(bigBlock.Build(), dir), MpqIoError);
	// A sector size shift whose size does not fit 32 bits.
	RawArchive shift = ok;
	// 512 << 23 is 2^32, one more than 32 bits can hold. A shift of 22 gives 2^31 and is the
	// largest that works.
	shift.sectorShift = 23;
	EXPECT_EQ(OpenError(shift.Build(), dir), MpqCorrupt);
	shift.sectorShift = 22 + 32; // only the low 5 bits count: 512 << 22 fits
	EXPECT_EQ(OpenError(shift.Build(), dir), MpqSuccess);

	// The signature at 128 MiB or later is not searched for.
	{
		const auto path = dir / "far.mpq";
		std::FILE *f = std::fopen(path.c_str(), "wb");
		ASSERT_NE(f, nullptr);
		// Seeking first and then writing leaves a gap of zeros, so the signature lands at exactly
		// 128 MiB, the first offset outside the search, without that much data being written.
		ASSERT_EQ(fseeko(f, 0x8000000, SEEK_SET), 0);
		std::fwrite(good.data(), 1, good.size(), f);
		std::fclose(f);
		EXPECT_EQ(MpqOpenArchive(path.c_str(), &a), MpqNoSignature);
		std::filesystem::remove(path);
	}
}

/// One file in a raw archive with a hand-made sector layout; returns the read's error.
struct RawFileCase {
	const char *what;
	uint32_t flags;
	// The size the block declares, which need not agree with the stored bytes; several cases rest
	// on that difference.
	uint32_t fileSize;
	std::vector<uint8_t> stored; ///< bytes at the file's data offset
	MpqError expected;
	/// The archive handle's code where it differs: it refuses a declared size that the archive file cannot
	/// hold before it allocates, where the library's reads fail on the first missing bytes.
	std::optional<MpqError> handleExpected {};
};

/// Writes a raw archive (512-byte sectors) holding the one file "f" with the given stored bytes.
void WriteRawFile(const std::filesystem::path &path, uint32_t flags, uint32_t fileSize, const std::vector<uint8_t> &stored)
{
	RawArchive raw;
	// Shift 0 means sectors of 512 << 0 = 512 bytes, so short test data already spans sectors.
	raw.sectorShift = 0;
	raw.hashes = EmptyHashTable(4);
	raw.data = stored;
	// The packed size follows the stored bytes, while the file size is taken as given, so a case
	// can declare more than it stores.
	raw.blocks = { { 32, static_cast<uint32_t>(stored.size()), fileSize, flags } };
	raw.AddName("f", 0);
	WriteBytes(path, raw.Build());
}

/// The same archive, opened.
ArchivePtr OpenRawFile(const std::filesystem::path &path, uint32_t flags, uint32_t fileSize, const std::vector<uint8_t> &stored)
{
	WriteRawFile(path, flags, fileSize, stored);
	return OpenOk(path);
}

// Reads each hand-made layout in three ways: in pieces through a file handle, through the archive
// handle with its error text, and as a whole file into the caller's buffer. All three must agree
// on success or failure.
TEST(MpqReader, SectorErrors)
{
	const auto dir = FreshTestDir("sector_errors");
	const std::vector<uint8_t> text = TextBytes(512, 3);
	// zlib-compressed and imploded forms of the 512-byte sector (shift 0: 512-byte sectors).
	std::vector<uint8_t> zlibbed;
	{
		std::vector<uint8_t> packed(1024);
		std::size_t n = packed.size();
		PkImplode(text.data(), text.size(), packed.data(), &n, 6);
		packed.resize(n);
		zlibbed = packed;
	}
	// Builds a sector table. Offsets count from the start of the file's data, and n sectors need n
	// + 1 entries, the last being the end of the last sector. One sector thus has a table of 8
	// bytes and its data starts at 8; two sectors start at 12.
	auto table = [](std::vector<uint32_t> offsets) {
		std::vector<uint8_t> out;
		AppendWords(out, offsets);
		return out;
	};
	auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
		a.insert(a.end(), b.begin(), b.end());
		return a;
	};
	const std::vector<uint8_t> imploded = zlibbed;
	const auto sectorLen = static_cast<uint32_t>(imploded.size());
	// In a file with the compress flag the first byte of a packed sector names its methods. These
	// variants put different method bytes before the same implode stream, and 0x08 is the one that
	// fits it. 0x0A sets the bits of 0x02 and 0x08 together.
	std::vector<uint8_t> masked = join({ 0x08 }, imploded);
	std::vector<uint8_t> huffman = join({ 0x01 }, imploded);
	std::vector<uint8_t> twoMethods = join({ 0x0A }, imploded);
	std::vector<uint8_t> noMethod = join({ 0x00 }, imploded);
	const auto maskedLen = static_cast<uint32_t>(masked.size());
	// A valid stream of 100 bytes where a sector of 488 is expected.
	std::vector<uint8_t> shortStream(300);
	{
		std::size_t n = shortStream.size();
		PkImplode(text.data(), 100, shortStream.data(), &n, 6);
		shortStream.resize(n);
	}
	const auto shortLen = static_cast<uint32_t>(shortStream.size());

	// A stored length equal to the sector's size marks a raw sector, hence 8 + 512 in the raw
	// case. The checksum case has three entries where one sector needs two, so its first offset is
	// 12 and not the expected 8. The cut table belongs to 300 sectors, which need 301 * 4 = 1204
	// bytes, and has 4.
	const RawFileCase cases[] = {
		{ "imploded sector", Exists | Implode, 512, join(table({ 8, 8 + sectorLen }), imploded), MpqSuccess },
		{ "mask 0x08", Exists | Compress, 512, join(table({ 8, 8 + maskedLen }), masked), MpqSuccess },
		{ "mask 0x01 unsupported", Exists | Compress, 512, join(table({ 8, 8 + maskedLen }), huffman), MpqUnsupportedCompression },
		{ "mask 0x0A", Exists | Compress, 512, join(table({ 8, 8 + maskedLen }), twoMethods), MpqDecompressionFailed },
		{ "mask naming no method", Exists | Compress, 512, join(table({ 8, 8 + maskedLen }), noMethod), MpqUnsupportedCompression },
		{ "raw sector in compressed file", Exists | Compress, 512, join(table({ 8, 8 + 512 }), text), MpqSuccess },
		{ "zero-length sector is zeros", Exists | Compress, 512, table({ 8, 8 }), MpqSuccess },
		{ "table with checksums", Exists | Compress, 512, join(table({ 12, 12 + maskedLen, 12 + maskedLen }), masked), MpqCorrupt },
		{ "offsets going backwards", Exists | Compress, 512, join(table({ 8, 4 }), masked), MpqCorrupt },
		{ "sector beyond the file", Exists | Compress, 512, table({ 8, 8 + 100000 }), MpqIoError },
		{ "empty compressed sector data", Exists | Compress, 512, join(table({ 8, 9 }), { 0x02 }), MpqDecompressionFailed },
		{ "imploded sector decoding short", Exists | Implode, 1000, join(table({ 12, 12 + sectorLen, 12 + sectorLen + shortLen }), join(imploded, shortStream)), MpqCorrupt },
		{ "garbage implode stream", Exists | Implode, 512, join(table({ 8, 12 }), { 9, 9, 9, 9 }), MpqDecompressionFailed },
		{ "single unit compressed", Exists | Compress | Single, 512, masked, MpqCorrupt },
		{ "single unit stored larger than a sector", Exists | Single, 1024, join(text, text), MpqSuccess },
		{ "plain file cut short", Exists, 2000, text, MpqIoError, MpqCorrupt },
		{ "offset table cut short", Exists | Compress, 512 * 300, table({ 8 }), MpqIoError, MpqCorrupt },
		{ "block without file flag", Implode, 512, {}, MpqFileNotFound },
	};
	for (const RawFileCase &c : cases) {
		const auto path = dir / "f.mpq";
		ArchivePtr a = OpenRawFile(path, c.flags, c.fileSize, c.stored);
		std::vector<uint8_t> got;
		EXPECT_EQ(ReadByName(a.get(), "f", got), c.expected) << c.what;
		// The archive handle turns the same failure into its text.
		auto archive = MpqArchiveOpen(path.c_str());
		ASSERT_TRUE(archive.has_value()) << c.what;
		std::size_t handleSize = 0;
		int32_t handleError = 0;
		// The I/O error text is made from errno, so a value left over from an earlier call must
		// not reach it.
		errno = 0;
		auto bytes = MpqArchiveReadFile(*archive, "f", handleSize, handleError);
		EXPECT_EQ(MpqArchiveErrorText(handleError), ExpectedText(c.handleExpected.value_or(c.expected))) << c.what;
		EXPECT_EQ(bytes == nullptr, c.expected != MpqSuccess) << c.what;
		// One byte more than declared keeps the buffer large enough for each case, so a failure
		// here comes from the stored data. The 99 in count shows that a failing read sets it to 0
		// itself.
		std::vector<uint8_t> whole(c.fileSize + 1);
		std::size_t count = 99;
		EXPECT_EQ(MpqReadWholeFile(a.get(), "f", whole.data(), whole.size(), &count), c.expected) << c.what;
		if (c.expected == MpqSuccess) {
			EXPECT_EQ(count, c.fileSize) << c.what;
			// The zero-length sector has no stored bytes and reads as zeros. The other successful
			// 512-byte cases hold the text; a longer file is checked by its size alone.
			if (std::string_view(c.what).starts_with("zero-length")) {
				EXPECT_EQ(got, std::vector<uint8_t>(512, 0));
			} else if (c.fileSize == 512) {
				EXPECT_EQ(got, text) << c.what;
			}
		} else {
			EXPECT_EQ(count, 0U) << c.what;
		}
	}
}

// The whole-file read allocates the size that the block declares: a size that the archive file cannot hold
// and a size above the caller's limit are refused before that, and sizes up to the bound still read.
TEST(MpqReader, AWholeFileReadRefusesADeclaredSizeTheArchiveCannotHold)
{
	const auto dir = FreshTestDir("declared_sizes");
	const std::vector<uint8_t> text = TextBytes(1024, 5);
	// The tables after the data: a hash table of 4 slots and one block, 80 bytes.
	constexpr uint32_t Tables = 4 * 16 + 16;
	// Two sectors of length zero: all three offsets are 12, the table's own size. A packed file
	// can thus declare 1024 bytes and store 12, so its declared size cannot be bounded by its
	// stored bytes.
	const std::vector<uint8_t> zeroSectors = [] {
		std::vector<uint8_t> table;
		AppendWords(table, { 12, 12, 12 });
		return table;
	}();
	struct Case {
		const char *what;
		uint32_t flags;
		uint32_t fileSize;
		// A reference, so the vectors named in the table of cases must outlive it; both are locals
		// of this test.
		const std::vector<uint8_t> &stored;
		std::size_t limit;
		int32_t expected;
	};
	// From the data's offset to the end of the archive file there are 1024 + 80 = 1104 bytes, so a
	// plain file of 1104 still reads and 1105 is refused. A packed file is bounded by its table:
	// 12 + 80 = 92 bytes hold 23 entries, enough for 22 sectors or 11264 bytes, and 11265 needs
	// one sector more.
	const Case cases[] = {
		{ "plain, all of it in the file", Exists, 1024, text, SIZE_MAX, MpqSuccess },
		{ "plain, up to the end of the file", Exists, 1024 + Tables, text, SIZE_MAX, MpqSuccess },
		{ "plain, one byte past the end", Exists, 1024 + Tables + 1, text, SIZE_MAX, MpqCorrupt },
		{ "plain, 4 GB", Exists, 0xFFFFFFF0, text, SIZE_MAX, MpqCorrupt },
		{ "packed, one sector more than table entries fit", Exists | Compress, 512 * ((12 + Tables) / 4 - 1) + 1, zeroSectors, SIZE_MAX, MpqCorrupt },
		{ "packed, 4 GB", Exists | Compress, 0xFFFFFFF0, zeroSectors, SIZE_MAX, MpqCorrupt },
		{ "packed, two sectors", Exists | Compress, 1024, zeroSectors, SIZE_MAX, MpqSuccess },
		{ "at the caller's limit", Exists, 1024, text, 1024, MpqSuccess },
		{ "above the caller's limit", Exists, 1024, text, 1023, MpqCorrupt },
	};
	for (const Case &c : cases) {
		const auto path = dir / "f.mpq";
		WriteRawFile(path, c.flags, c.fileSize, c.stored);
		auto archive = MpqArchiveOpen(path.c_str());
		ASSERT_TRUE(archive.has_value()) << c.what;
		std::size_t size = 0;
		int32_t error = 0;
		// The limit is inclusive: 1024 bytes pass with a limit of 1024 and are refused with 1023.
		auto bytes = MpqArchiveReadFile(*archive, "f", size, error, c.limit);
		EXPECT_EQ(error, c.expected) << c.what << ": " << MpqArchiveErrorText(error);
		EXPECT_EQ(bytes != nullptr, c.expected == MpqSuccess) << c.what;
		if (c.expected == MpqSuccess) {
			EXPECT_EQ(size, c.fileSize) << c.what;
		}
	}
}

/// A zlib stream of the bytes.
std::vector<uint8_t> Deflated(const std::vector<uint8_t> &bytes)
{
	// compressBound gives the largest size the result can have, so the output cannot run out. The
	// call then replaces n with the length actually used.
	uLongf n = compressBound(bytes.size());
	std::vector<uint8_t> out(n);
	EXPECT_EQ(compress2(out.data(), &n, bytes.data(), bytes.size(), 6), Z_OK);
	out.resize(n);
	return out;
}

TEST(MpqReader, TheSectorTableIsReadAndCheckedByTheFirstRead)
{
	// Opening reads nothing of the file: a bad sector table is found by every read until it is read whole.
	const auto dir = FreshTestDir("lazy_table");
	// A file of 1500 bytes has three sectors and so a table of four entries, 16 bytes. A first
	// offset of 20 contradicts that.
	std::vector<uint8_t> badFirst;
	AppendWords(badFirst, { 20, 20, 20, 20 });
	std::vector<uint8_t> backwards;
	AppendWords(backwards, { 16, 16, 8 });
	struct Case {
		const char *what;
		uint32_t fileSize;
		std::vector<uint8_t> stored;
		MpqError expected;
	};
	// The 4000 sectors of the second case need a table of 4001 * 4 = 16004 bytes, far more than
	// the small archive holds.
	const Case cases[] = {
		{ "first offset is not the table's size", 1500, badFirst, MpqCorrupt },
		{ "table reaching past the end of the file", 512 * 4000, badFirst, MpqIoError },
		{ "offsets going backwards", 1024, backwards, MpqCorrupt },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ArchivePtr a = OpenRawFile(dir / "t.mpq", Exists | Compress, c.fileSize, c.stored);
		MpqFileHandle *f = nullptr;
		// The size comes from the block table, so opening and asking for the size succeed even
		// though the sector table is bad.
		ASSERT_EQ(MpqOpenFileByName(a.get(), "f", &f), MpqSuccess);
		uint32_t size = 0;
		EXPECT_EQ(MpqGetFileSize(f, &size), MpqSuccess);
		EXPECT_EQ(size, c.fileSize);
		std::vector<uint8_t> buffer(c.fileSize);
		// Reads of different lengths on one handle must all fail alike. A failed load must not
		// leave a table behind that the next read takes as checked.
		for (std::size_t want : { std::size_t { 1 }, buffer.size(), std::size_t { 100 } }) {
			std::size_t count = 99;
			errno = 0;
			EXPECT_EQ(MpqReadFile(f, buffer.data(), want, &count), c.expected) << want;
			EXPECT_EQ(count, 0U);
			if (c.expected == MpqIoError) {
				// Reaching the end of a file sets no errno on its own, and errno was cleared
				// above, so EIO here was set by the reader.
				EXPECT_EQ(errno, EIO);
			}
			uint64_t position = 0;
			// Position 700 lies in the second sector, so the reads after the seek ask for another
			// sector than the first one did and still have to meet the table error.
			MpqSeekFile(f, 700, 0, &position);
		}
		MpqCloseFile(f);
	}
}

TEST(MpqReader, AReadStopsAtTheFirstBadSectorAndTheNextReadReportsIt)
{
	// Four 512-byte sectors; the third is bad. A read of the whole file delivers the first two, the next
	// read fails with the third's error, and the fourth can still be read after a seek.
	const auto dir = FreshTestDir("bad_sector");
	const std::vector<uint8_t> text = TextBytes(2048, 11);
	auto part = [&](std::size_t i) { return std::vector<uint8_t>(text.begin() + i * 512, text.begin() + (i + 1) * 512); };
	// Builds a sector as it is stored in a compressed file: the method byte 0x02 for zlib, then
	// the stream.
	auto zlibSector = [](const std::vector<uint8_t> &bytes) {
		std::vector<uint8_t> out { 0x02 };
		const std::vector<uint8_t> z = Deflated(bytes);
		out.insert(out.end(), z.begin(), z.end());
		return out;
	};
	struct Case {
		const char *what;
		std::vector<uint8_t> third; ///< stored bytes of the third sector
		bool pastTheEnd;            ///< the table puts the third sector beyond the end of the file
		MpqError expected;
	};
	// A sound stream of 400 bytes, where a sector in the middle of the file must give 512.
	std::vector<uint8_t> shortThird = part(2);
	shortThird.resize(400);
	const Case cases[] = {
		{ "decodes short", zlibSector(shortThird), false, MpqCorrupt },
		{ "not a zlib stream", { 0x02, 1, 2, 3, 4, 5 }, false, MpqDecompressionFailed },
		{ "unsupported method", { 0x40, 1, 2, 3 }, false, MpqUnsupportedCompression },
		{ "beyond the end of the file", zlibSector(part(2)), true, MpqIoError },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<std::vector<uint8_t>> sectors { zlibSector(part(0)), zlibSector(part(1)), c.third, zlibSector(part(3)) };
		// Four sectors need five entries, so the first offset is 20. Each further entry adds the
		// stored length of one sector, and the last is the end of the data.
		std::vector<uint32_t> offsets { 20 };
		for (const auto &sector : sectors)
			offsets.push_back(offsets.back() + static_cast<uint32_t>(sector.size()));
		if (c.pastTheEnd) {
			// Entry 3 ends the third sector and entry 4 the fourth. Moving both keeps the offsets
			// rising, so the read fails on missing bytes and not on a table that goes backwards.
			offsets[3] += 1000000;
			offsets[4] += 1000000;
		}
		std::vector<uint8_t> stored;
		AppendWords(stored, offsets);
		for (const auto &sector : sectors)
			stored.insert(stored.end(), sector.begin(), sector.end());
		ArchivePtr a = OpenRawFile(dir / "s.mpq", Exists | Compress, 2048, stored);
		MpqFileHandle *f = nullptr;
		ASSERT_EQ(MpqOpenFileByName(a.get(), "f", &f), MpqSuccess);
		std::vector<uint8_t> buffer(2048);
		std::size_t count = 0;
		// Sectors that were read before the bad one count as a success, 2 * 512 = 1024 bytes. The
		// error is held back for the next read, so a caller must keep reading until it gets an
		// error or 0 bytes.
		ASSERT_EQ(MpqReadFile(f, buffer.data(), buffer.size(), &count), MpqSuccess);
		EXPECT_EQ(count, 1024U);
		EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1024, text.begin()));
		EXPECT_EQ(MpqReadFile(f, buffer.data(), buffer.size(), &count), c.expected);
		EXPECT_EQ(count, 0U);
		uint64_t position = 0;
		// Seeking by 0 from the current position just asks where the handle stands: the failed
		// read must not have moved it past the bad sector.
		ASSERT_EQ(MpqSeekFile(f, 0, 1, &position), MpqSuccess);
		EXPECT_EQ(position, 1024U);
		if (!c.pastTheEnd) {
			// The fourth sector starts at 3 * 512 = 1536. When the table was shifted, that sector
			// lies beyond the end too, so there is nothing good left to read.
			ASSERT_EQ(MpqSeekFile(f, 1536, 0, &position), MpqSuccess);
			ASSERT_EQ(MpqReadFile(f, buffer.data(), buffer.size(), &count), MpqSuccess);
			EXPECT_EQ(count, 512U);
			EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 512, text.begin() + 1536));
		}
		MpqCloseFile(f);
	}

	// A stored file whose data the end of the archive file cuts inside its second sector.
	RawArchive raw;
	raw.sectorShift = 0;
	raw.hashes = EmptyHashTable(4);
	raw.data = TextBytes(3000, 12);
	raw.blocks = { { 0, 2048, 2048, Exists } };
	raw.AddName("f", 0);
	// The first build tells the archive's length. Changing the block's offset afterwards changes a
	// value inside the table but not its size, so the length still holds for the second build.
	const uint32_t length = static_cast<uint32_t>(raw.Build().size());
	// Of the 2048 declared bytes 700 are left before the end of the archive file: the first sector
	// whole and 188 bytes of the second.
	raw.blocks[0].offset = length - 700;
	const std::vector<uint8_t> bytes = raw.Build();
	WriteBytes(dir / "cut.mpq", bytes);
	ArchivePtr a = OpenOk(dir / "cut.mpq");
	MpqFileHandle *f = nullptr;
	ASSERT_EQ(MpqOpenFileByName(a.get(), "f", &f), MpqSuccess);
	std::vector<uint8_t> buffer(2048);
	std::size_t count = 0;
	ASSERT_EQ(MpqReadFile(f, buffer.data(), buffer.size(), &count), MpqSuccess);
	ASSERT_EQ(count, 512U);
	// The expected bytes are taken from the built archive, since the block now points to a place
	// counted back from its end.
	EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 512, bytes.end() - 700));
	EXPECT_EQ(MpqReadFile(f, buffer.data(), buffer.size(), &count), MpqIoError);
	MpqCloseFile(f);
}

TEST(MpqReader, ZlibSectorsMustDecodeToExactlyTheirLength)
{
	const auto dir = FreshTestDir("zlib_sectors");
	const std::vector<uint8_t> text = TextBytes(512, 5);
	// 500 and 600 bytes lie on either side of the 512 that the sector must give. Too few is
	// reported as corrupt data, too many as a failed decompression, because the output has no room
	// for the rest.
	std::vector<uint8_t> shorter = text;
	shorter.resize(500);
	std::vector<uint8_t> longer = text;
	longer.resize(600, 'x');
	const std::vector<uint8_t> exact = Deflated(text);
	std::vector<uint8_t> trailing = exact;
	trailing.insert(trailing.end(), { 'j', 'u', 'n', 'k' });
	std::vector<uint8_t> badCheck = exact;
	// A zlib stream ends with a 4-byte check value. Changing its last byte leaves the packed data
	// intact, so just the check can fail.
	badCheck.back() ^= 0x55;
	// Drops exactly the check value. All the data could be decoded, yet the stream never reaches
	// its end and must be refused.
	const std::vector<uint8_t> cut(exact.begin(), exact.end() - 4);
	struct Case {
		const char *what;
		std::vector<uint8_t> stream;
		MpqError expected;
	};
	const Case cases[] = {
		{ "exact", exact, MpqSuccess },
		{ "bytes after the stream are ignored", trailing, MpqSuccess },
		{ "decodes short", Deflated(shorter), MpqCorrupt },
		{ "decodes long", Deflated(longer), MpqDecompressionFailed },
		{ "wrong check value", badCheck, MpqDecompressionFailed },
		{ "stream cut short", cut, MpqDecompressionFailed },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<uint8_t> stored;
		// One sector, so the table takes 8 bytes. The extra 1 is the method byte in front of the
		// stream.
		AppendWords(stored, { 8, 8 + 1 + static_cast<uint32_t>(c.stream.size()) });
		stored.push_back(0x02);
		stored.insert(stored.end(), c.stream.begin(), c.stream.end());
		ArchivePtr a = OpenRawFile(dir / "z.mpq", Exists | Compress, 512, stored);
		std::vector<uint8_t> got;
		EXPECT_EQ(ReadByName(a.get(), "f", got), c.expected);
		if (c.expected == MpqSuccess) {
			EXPECT_EQ(got, text);
		}
		// A read in pieces decodes through the handle's own sector buffer and fails alike.
		EXPECT_EQ(ReadByName(a.get(), "f", got, 100), c.expected);
		if (c.expected == MpqSuccess) {
			EXPECT_EQ(got, text);
		}
	}
}

TEST(MpqReader, LargeFilesReadAlikeWholeAndInPieces)
{
	// Files whose stored bytes take several of the reader's batched reads, with compressed, stored and
	// encrypted sectors, read whole and in pieces that cut sectors and batches anywhere.
	const auto dir = FreshTestDir("large_files");
	const auto path = dir / "large.mpq";
	const std::vector<StormFile> files {
		{ "noise.bin", NoiseBytes(700000, 1), Exists | Compress, 0x02 },
		{ "text.bin", TextBytes(1500000, 2), Exists | Implode | Encrypted | FixKey, 0 },
		{ "zlib.bin", TextBytes(1200000, 3), Exists | Compress | Encrypted, 0x02 },
		{ "plain.bin", NoiseBytes(600001, 4), Exists | Encrypted, 0 },
	};
	ASSERT_TRUE(WriteStormArchive(path, files, { 16, 4096, 0, {} }));
	ArchivePtr a = OpenOk(path);
	for (const StormFile &file : files) {
		SCOPED_TRACE(file.name);
		// 2 MiB is more than the largest file, so one call reads it whole. 100003 bytes are 24
		// sectors of 4096 and 1699 bytes more, so the pieces drift across the sectors, and 4096
		// asks for exactly one sector at a time.
		for (std::size_t chunk : { std::size_t { 1 } << 21, std::size_t { 100003 }, std::size_t { 4096 } }) {
			std::vector<uint8_t> got;
			EXPECT_EQ(ReadByName(a.get(), file.name.c_str(), got, chunk), MpqSuccess);
			EXPECT_TRUE(got == file.data) << "in pieces of " << chunk;
		}
	}
}

TEST(MpqReader, EncryptedFilesNeedTheirNameAndSlotsAreChecked)
{
	const auto dir = FreshTestDir("encrypted");
	const auto path = dir / "e.mpq";
	const std::vector<uint8_t> data = TextBytes(9000, 4);
	ASSERT_TRUE(WriteStormArchive(path, { { "secret\\key.bin", data, Exists | Compress | Encrypted | FixKey, 0x02 }, { "plain.bin", data, Exists | Compress, 0x02 } }, { 8, 4096, 0, {} }));
	ArchivePtr a = OpenOk(path);
	const uint32_t slot = MpqGetHashIndex(a.get(), "secret\\key.bin");
	ASSERT_NE(slot, 0xFFFFFFFFU);
	MpqFileHandle *f = nullptr;
	// The key of an encrypted file is derived from its name, which the hash table does not hold,
	// so a slot alone is not enough. The plain file further down does open by its slot.
	EXPECT_EQ(MpqOpenFileByHashIndex(a.get(), slot, &f), MpqNeedFileName);
	EXPECT_EQ(f, nullptr);
	// The count itself is the first index past the last slot.
	EXPECT_EQ(MpqOpenFileByHashIndex(a.get(), a->hashTableCount, &f), MpqBadHashIndex);
	// The 7 shows that a failing call sets the size to 0 and does not leave the old value.
	uint32_t size = 7;
	EXPECT_EQ(MpqGetFileSizeByHashIndex(a.get(), a->hashTableCount, &size), MpqBadHashIndex);
	EXPECT_EQ(size, 0U);
	// An empty slot's block index is out of range.
	uint32_t empty = 0;
	// The loop has no bound of its own and relies on the table having an empty slot; the archive
	// holds two files in a table made for more.
	while (a->hashTable[empty].blockIndex != MpqEmptySlot)
		++empty;
	EXPECT_EQ(MpqOpenFileByHashIndex(a.get(), empty, &f), MpqCorrupt);
	EXPECT_EQ(MpqGetFileSizeByHashIndex(a.get(), empty, &size), MpqCorrupt);
	std::vector<uint8_t> got;
	// Decryption with another spelling of the name shows that letter case and slash are folded for
	// the key too, not just for the lookup.
	EXPECT_EQ(ReadByName(a.get(), "SECRET/KEY.BIN", got), MpqSuccess);
	EXPECT_EQ(got, data);
	const uint32_t plainSlot = MpqGetHashIndex(a.get(), "plain.bin");
	ASSERT_EQ(MpqOpenFileByHashIndex(a.get(), plainSlot, &f), MpqSuccess);
	EXPECT_EQ(MpqGetFileSizeByHashIndex(a.get(), plainSlot, &size), MpqSuccess);
	EXPECT_EQ(size, data.size());

	// Seeking clamps to the file.
	uint64_t pos = 99;
	// The third argument picks the origin: 0 the start, 1 the current position, 2 the end. A
	// target outside the file is moved to the nearer end, so -5 gives 0 and 100 past the end gives
	// the file's size, 9000.
	EXPECT_EQ(MpqSeekFile(f, -5, 0, &pos), MpqSuccess);
	EXPECT_EQ(pos, 0U);
	EXPECT_EQ(MpqSeekFile(f, 100, 2, &pos), MpqSuccess);
	EXPECT_EQ(pos, data.size());
	std::size_t count = 5;
	uint8_t byte;
	// At the end of the file a read succeeds with a count of 0; it is not an error.
	EXPECT_EQ(MpqReadFile(f, &byte, 1, &count), MpqSuccess);
	EXPECT_EQ(count, 0U);
	EXPECT_EQ(MpqSeekFile(f, -10, 1, &pos), MpqSuccess);
	EXPECT_EQ(pos, data.size() - 10);
	std::vector<uint8_t> tail(20);
	// Twenty bytes are asked for with ten left, so the read is short and still a success.
	EXPECT_EQ(MpqReadFile(f, tail.data(), tail.size(), &count), MpqSuccess);
	EXPECT_EQ(count, 10U);
	EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 10, data.end() - 10));
	EXPECT_EQ(MpqSeekFile(f, 0, 3, &pos), MpqInvalidArgument);
	MpqCloseFile(f);

	// Whole-file reads check the buffer.
	std::vector<uint8_t> buffer(data.size() - 1);
	EXPECT_EQ(MpqReadWholeFile(a.get(), "plain.bin", buffer.data(), buffer.size(), &count), MpqBufferTooSmall);
	EXPECT_EQ(MpqReadWholeFile(a.get(), "plain.bin", buffer.data(), 0, &count), MpqInvalidArgument);
	EXPECT_EQ(MpqReadWholeFile(a.get(), "nothing", buffer.data(), buffer.size(), &count), MpqFileNotFound);
	EXPECT_EQ(MpqGetFileSizeByName(a.get(), "nothing", &size), MpqFileNotFound);

	// A second handle reads independently; a handle opened from a file has no path to reopen.
	MpqArchiveHandle *second = nullptr;
	// The second handle is opened from the path the first one keeps. The last lines show the other
	// side: an archive opened from a FILE has no path, so it cannot be reopened.
	ASSERT_EQ(MpqReopenArchive(a.get(), &second), MpqSuccess);
	EXPECT_EQ(ReadByName(second, "plain.bin", got), MpqSuccess);
	EXPECT_EQ(got, data);
	CloseMpqStream(second);
	MpqArchiveHandle *fromFile = nullptr;
	ASSERT_EQ(MpqOpenArchiveFile(std::fopen(path.c_str(), "rb"), true, &fromFile), MpqSuccess);
	EXPECT_EQ(MpqReopenArchive(fromFile, &second), MpqNoPath);
	CloseMpqStream(fromFile);
}

TEST(MpqReader, SingleUnitCompressedFilesAreNotRead)
{
	// Single-unit files are read only when stored; a compressed one has no sector table to read by.
	const auto dir = FreshTestDir("single_unit");
	const auto path = dir / "s.mpq";
	const auto data = TextBytes(5000, 2);
	// 5000 bytes are more than one 4096-byte sector, so the stored file also shows that a single
	// unit may be longer than a sector.
	ASSERT_TRUE(WriteStormArchive(path, { { "packed", data, Exists | Single | Compress, 0x02 }, { "stored", data, Exists | Single, 0 } }, { 8, 4096, 0, {} }));
	ArchivePtr a = OpenOk(path);
	std::vector<uint8_t> got;
	EXPECT_EQ(ReadByName(a.get(), "packed", got), MpqCorrupt);
	EXPECT_EQ(ReadByName(a.get(), "stored", got), MpqSuccess);
	EXPECT_EQ(got, data);
}

TEST(MpqReader, ErrorTexts)
{
	// The index is the error code's value, so the order of these texts has to follow the codes.
	const char *texts[] = { "success", "invalid argument", "out of memory", "I/O error", "not a valid MPQ archive (signature not found)",
		"unsupported MPQ format version", "corrupt archive data", "file not found", "invalid hash table index",
		"file is encrypted but no filename was provided for key derivation", "unsupported or unavailable compression method",
		"decompression failed", "destination buffer too small", "writer hash table is full", "archive has no known filesystem path" };
	// The bound 14 is the last index of the array and has to move with it; 15, checked below, is
	// the first code without a text.
	for (int i = 0; i <= 14; ++i)
		EXPECT_STREQ(MpqErrorString(i), texts[i]);
	EXPECT_STREQ(MpqErrorString(15), "unknown error");
	EXPECT_STREQ(MpqErrorString(-1), "unknown error");
}

} // namespace
} // namespace morvellian
