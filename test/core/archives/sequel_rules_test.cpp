// The reader's rules for the sequel's archives: the header found through a user-data header and only below
// 64 MiB, the checks of the header's fields, the locale-0 copy of a file stored in two locales, and packed
// single-unit files. Archives are written by StormLib.
#include <cstring>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "fixtures/mpq/storm_fixture.hpp"
#include "archives/archive.hpp"
#include "archives/mpq_archive.hpp"

namespace morvellian {
namespace {

using namespace morvellian::test;

struct ArchiveCloser {
	void operator()(MpqArchiveHandle *a) const { CloseMpqStream(a); }
};
using ArchivePtr = std::unique_ptr<MpqArchiveHandle, ArchiveCloser>;

constexpr uint32_t Exists = MpqFileExists;
constexpr uint32_t Compress = MpqFileCompress;
constexpr uint32_t Encrypted = MpqFileEncrypted;
constexpr uint32_t FixKey = MpqFileKeyAdjusted;
constexpr uint32_t Single = MpqFileSingleUnit;

MpqError OpenSequel(const std::filesystem::path &path, ArchivePtr &out)
{
	MpqArchiveHandle *a = nullptr;
	const MpqError err = MpqOpenSequelArchive(path.c_str(), &a);
	out.reset(a);
	return err;
}

std::optional<std::vector<uint8_t>> Read(const MpqArchive &archive, const std::string &name)
{
	std::size_t size = 0;
	int32_t error = 0;
	auto data = MpqArchiveReadFile(archive, name, size, error);
	if (!data)
		return std::nullopt;
	const auto *bytes = reinterpret_cast<const uint8_t *>(data.get());
	return std::vector<uint8_t>(bytes, bytes + size);
}

void PutLe32(std::vector<uint8_t> &bytes, std::size_t at, uint32_t v)
{
	for (int i = 0; i < 4; ++i)
		bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

/// The archive's bytes behind `prefix`, which is written first (a sparse hole when it is all zero).
void WriteBehind(const std::filesystem::path &path, const std::vector<uint8_t> &prefix, uint64_t offset, const std::vector<uint8_t> &archive)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char *>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
	out.seekp(static_cast<std::streamoff>(offset));
	out.write(reinterpret_cast<const char *>(archive.data()), static_cast<std::streamsize>(archive.size()));
}

TEST(MpqSequelRules, HeaderSearchUserDataAndLimit)
{
	const auto dir = FreshTestDir("sequel_header");
	const auto data = TextBytes(3000, 4);
	ASSERT_TRUE(WriteStormArchive(dir / "plain.mpq", { { "sfx\\a.wav", data, Exists | Compress, 0x02 } }));
	const std::vector<uint8_t> archive = ReadBytes(dir / "plain.mpq");

	// A user-data header at 0 pointing at a header 0x210 bytes on, an offset the 512-byte search never visits.
	std::vector<uint8_t> userData(32, 0);
	std::memcpy(userData.data(), "MPQ\x1B", 4);
	PutLe32(userData, 4, 16);
	PutLe32(userData, 8, 0x210);
	WriteBehind(dir / "user_data.mpq", userData, 0x210, archive);
	// A user-data header pointing at nothing valid: the search goes on and finds the header at 1024.
	std::vector<uint8_t> stray = userData;
	PutLe32(stray, 8, 0x300);
	WriteBehind(dir / "stray_user_data.mpq", stray, 1024, archive);

	struct Case {
		const char *what;
		std::filesystem::path path;
		uint64_t offset; ///< where a sequel's open finds the header; 0 when it refuses the file
		bool coreOpens;  ///< the core's own rules (any 512 bytes below 128 MiB, no user data)
	};
	WriteBehind(dir / "after_512.mpq", {}, 512, archive);
	WriteBehind(dir / "below_64_mib.mpq", {}, 0x4000000 - 512, archive);
	WriteBehind(dir / "at_64_mib.mpq", {}, 0x4000000, archive);
	const Case cases[] = {
		{ "user-data header", dir / "user_data.mpq", 0x210, false },
		{ "stray user-data header", dir / "stray_user_data.mpq", 1024, true },
		{ "header after 512 bytes", dir / "after_512.mpq", 512, true },
		{ "header 512 bytes below 64 MiB", dir / "below_64_mib.mpq", 0x4000000 - 512, true },
		{ "header at 64 MiB", dir / "at_64_mib.mpq", 0, true },
	};
	for (const Case &c : cases) {
		ArchivePtr a;
		const MpqError err = OpenSequel(c.path, a);
		if (c.offset == 0) {
			EXPECT_EQ(err, MpqNoSignature) << c.what;
		} else {
			ASSERT_EQ(err, MpqSuccess) << c.what << ": " << MpqErrorString(err);
			EXPECT_EQ(a->archiveOffset, c.offset) << c.what;
			auto opened = OpenSequelMpq(c.path.c_str());
			ASSERT_TRUE(opened.has_value()) << c.what;
			EXPECT_EQ(Read(*opened, "SFX/A.WAV"), data) << c.what;
		}
		MpqArchiveHandle *core = nullptr;
		EXPECT_EQ(MpqOpenArchive(c.path.c_str(), &core) == MpqSuccess, c.coreOpens) << c.what;
		CloseMpqStream(core);
	}
	std::filesystem::remove_all(dir);
}

TEST(MpqSequelRules, HeaderFieldChecks)
{
	const auto dir = FreshTestDir("sequel_checks");
	ASSERT_TRUE(WriteStormArchive(dir / "plain.mpq", { { "a", TextBytes(100, 1), Exists, 0 } }));
	const std::vector<uint8_t> archive = ReadBytes(dir / "plain.mpq");
	struct Case {
		const char *what;
		std::size_t at;
		uint32_t value;
		bool word; ///< a 32-bit field, else 16 bits
		MpqError expected;
	};
	const Case cases[] = {
		{ "sector shift 20", 14, 20, false, MpqSuccess },
		{ "sector shift 21", 14, 21, false, MpqCorrupt },
		{ "hash count 3", 24, 3, true, MpqCorrupt },
		{ "hash count 0", 24, 0, true, MpqCorrupt },
		{ "hash count 0x200000", 24, 0x200000, true, MpqCorrupt },
		{ "block count 0x100001", 28, 0x100001, true, MpqCorrupt },
		{ "format version 1", 12, 1, false, MpqSuccess },
	};
	for (const Case &c : cases) {
		std::vector<uint8_t> bytes = archive;
		if (c.word) {
			PutLe32(bytes, c.at, c.value);
		} else {
			bytes[c.at] = static_cast<uint8_t>(c.value);
			bytes[c.at + 1] = static_cast<uint8_t>(c.value >> 8);
		}
		WriteBytes(dir / "changed.mpq", bytes);
		ArchivePtr a;
		EXPECT_EQ(OpenSequel(dir / "changed.mpq", a), c.expected) << c.what;
	}
	std::filesystem::remove_all(dir);
}

TEST(MpqSequelRules, TheLocaleZeroCopyWinsWhateverTheOrder)
{
	const auto dir = FreshTestDir("sequel_locales");
	const auto neutral = TextBytes(700, 1);
	const auto german = TextBytes(900, 2);
	for (const bool neutralFirst : { true, false }) {
		std::vector<StormFile> files = {
			{ "speech\\hello.wav", german, Exists | Compress, 0x02, 0x407 },
			{ "only\\german.wav", german, Exists, 0, 0x407 },
		};
		files.insert(neutralFirst ? files.begin() : files.begin() + 1, StormFile { "speech\\hello.wav", neutral, Exists | Compress | Encrypted, 0x02, 0 });
		const auto path = dir / "locales.mpq";
		ASSERT_TRUE(WriteStormArchive(path, files));
		auto archive = OpenSequelMpq(path.c_str());
		ASSERT_TRUE(archive.has_value());
		EXPECT_EQ(Read(*archive, "speech/HELLO.wav"), neutral) << neutralFirst;
		EXPECT_EQ(MpqArchiveGetUnpackedFileSize(*archive, "speech\\hello.wav"), neutral.size()) << neutralFirst;
		// A file stored only in another locale is still found.
		EXPECT_EQ(Read(*archive, "only\\german.wav"), german) << neutralFirst;
		// Both copies are in the table, and the name-and-locale lookup reaches either.
		const MpqNameHashes hashes = MpqHashName("speech\\hello.wav");
		const uint32_t germanSlot = MpqGetHashIndexOfLocale(archive->handle(), hashes, 0x407);
		const uint32_t neutralSlot = MpqGetHashIndexOfLocale(archive->handle(), hashes, 0);
		ASSERT_NE(germanSlot, MpqEmptySlot);
		ASSERT_NE(neutralSlot, MpqEmptySlot);
		EXPECT_NE(germanSlot, neutralSlot);
		EXPECT_EQ(archive->handle()->hashTable[germanSlot].locale & 0xFFFF, 0x407u);
	}
	std::filesystem::remove_all(dir);
}

TEST(MpqSequelRules, PackedSingleUnitFilesAreReadOnlyWithTheSequelsRules)
{
	const auto dir = FreshTestDir("sequel_single_unit");
	const auto text = TextBytes(5000, 2);
	const auto noise = NoiseBytes(3001, 5);
	const std::vector<StormFile> files = {
		{ "packed", text, Exists | Single | Compress, 0x02 },
		{ "packed\\keyed", text, Exists | Single | Compress | Encrypted | FixKey, 0x02 },
		{ "packed\\noise", noise, Exists | Single | Compress | Encrypted, 0x02 }, // stored as it is: no smaller
		{ "stored", text, Exists | Single, 0 },
	};
	const auto path = dir / "single.mpq";
	ASSERT_TRUE(WriteStormArchive(path, files));
	auto sequel = OpenSequelMpq(path.c_str());
	auto core = MpqArchiveOpen(path.c_str());
	ASSERT_TRUE(sequel.has_value());
	ASSERT_TRUE(core.has_value());
	for (const StormFile &f : files) {
		EXPECT_EQ(Read(*sequel, f.name), f.data) << f.name;
		// Partial reads through one handle give the same bytes.
		MpqFileHandle *file = nullptr;
		ASSERT_EQ(MpqOpenFileByName(sequel->handle(), f.name.c_str(), &file), MpqSuccess);
		std::vector<uint8_t> pieces(f.data.size());
		std::size_t done = 0;
		while (done < pieces.size()) {
			std::size_t got = 0;
			ASSERT_EQ(MpqReadFile(file, pieces.data() + done, std::min<std::size_t>(777, pieces.size() - done), &got), MpqSuccess);
			ASSERT_GT(got, 0u);
			done += got;
		}
		MpqCloseFile(file);
		EXPECT_EQ(pieces, f.data) << f.name;
	}
	// The core's own rules keep refusing a packed single unit.
	EXPECT_FALSE(Read(*core, "packed").has_value());
	EXPECT_EQ(Read(*core, "stored"), text);
	std::filesystem::remove_all(dir);
}

TEST(MpqSequelRules, SectorsStoredWholeAreCopiedAndBzip2IsRefused)
{
	const auto dir = FreshTestDir("sequel_sectors");
	const auto noise = NoiseBytes(3 * 4096 + 100, 9);
	const auto text = TextBytes(3 * 4096 + 100, 3);
	const auto path = dir / "sectors.mpq";
	ASSERT_TRUE(WriteStormArchive(path,
	    {
	        // Noise does not get smaller: every sector is stored at its full length behind the offsets.
	        { "sfx\\noise.wav", noise, Exists | Compress | Encrypted, 0x02 },
	        { "sfx\\bzip2.wav", text, Exists | Compress, 0x10 },
	        { "sfx\\zlib.wav", text, Exists | Compress, 0x02 },
	    }));
	auto sequel = OpenSequelMpq(path.c_str());
	auto core = MpqArchiveOpen(path.c_str());
	ASSERT_TRUE(sequel.has_value());
	ASSERT_TRUE(core.has_value());
	EXPECT_EQ(Read(*sequel, "sfx\\noise.wav"), noise);
	EXPECT_EQ(Read(*sequel, "sfx\\zlib.wav"), text);
	// A sector mask with bzip2 fails the whole read with the sequel's rules; the core's own rules read it.
	EXPECT_FALSE(Read(*sequel, "sfx\\bzip2.wav").has_value());
	EXPECT_EQ(Read(*core, "sfx\\bzip2.wav"), text);
	std::filesystem::remove_all(dir);
}

} // namespace
} // namespace morvellian
