// The save stream's reading and writing rules, the save archives' names and passwords, and the archive a
// save writes as an outside reader sees it.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/mpq/storm_fixture.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "archives/save_codec.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_edition.hpp"
#include "saves/save_stream.hpp"
#include "utils/file_util.hpp"

namespace morvellian {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
	std::vector<uint8_t> bytes;
	for (int v : values)
		bytes.push_back(static_cast<uint8_t>(v));
	return bytes;
}

/// The plain bytes stored under the name, read back with the saves' own reader.
std::optional<std::vector<uint8_t>> Stored(const std::string &path, const std::string &name)
{
	// The path is in the game's own form with backslashes, as GetSaveFilePrefix returns it. The
	// tests hand it over without PlatformPath, which they do call for the archive writers.
	const std::optional<MpqArchive> archive = OpenArchiveAtPath(path);
	if (!archive)
		return std::nullopt;
	SaveFileReader reader(archive, name);
	// A file that was never stored and one whose plain content is empty both end here, so nullopt
	// alone does not tell them apart. StoredFileSize does.
	if (!reader.IsValid())
		return std::nullopt;
	// The bytes are copied out because the reader is local and gone once the function returns.
	return std::vector<uint8_t>(reader.Data(), reader.Data() + reader.Size());
}

TEST(SaveStream, ReadsStopAtTheEndWhileSkipsMoveOn)
{
	const std::vector<uint8_t> three = Bytes({ 0x11, 0x22, 0x33 });
	SaveFileReader reader(three.data(), three.size());
	// A read that does not fit returns 0 and consumes nothing. Four bytes are asked of three, so
	// the position stays 0 and the next reads still get 0x11 and then 0x22 0x33, low byte first,
	// as 0x3322.
	EXPECT_EQ(reader.ReadLE<uint32_t>(), 0u);
	EXPECT_EQ(reader.Position(), 0u);
	EXPECT_EQ(reader.ReadLE<uint8_t>(), 0x11);
	EXPECT_EQ(reader.ReadLE<uint16_t>(), 0x3322);

	const std::vector<uint8_t> four = Bytes({ 1, 2, 3, 4 });
	SaveFileReader skipped(four.data(), four.size());
	// A skip has no upper bound, unlike a read: 10 on a buffer of four leaves the position at 10.
	// The reader then counts as invalid, and further reads give 0.
	skipped.Skip(10);
	EXPECT_EQ(skipped.Position(), 10u);
	EXPECT_FALSE(skipped.IsValid());
	EXPECT_EQ(skipped.ReadLE<uint8_t>(), 0);

	SaveFileReader big(four.data(), four.size());
	EXPECT_EQ(big.ReadBE<uint32_t>(), 0x01020304u);
	// A reader built on an absent archive can still be used: it is invalid and reads zeros, so
	// callers may chain opening and reading without a check in between.
	SaveFileReader none(std::optional<MpqArchive>(), "game");
	EXPECT_FALSE(none.IsValid());
	EXPECT_EQ(none.ReadLE<uint32_t>(), 0u);
}

TEST(SaveStream, ClampedCountersTable)
{
	struct Case {
		int32_t stored;
		int32_t adjust;
		int8_t expected;
	};
	// The adjustment is added before the clamp to the int8 range: 127 + 1 = 128 becomes 127, where
	// narrowing the sum would give -128. At the lower end -129 becomes -128, while 5 - 1 = 4 and
	// -1 + 1 = 0 pass unchanged.
	const Case cases[] = { { 127, 1, 127 }, { -129, 0, -128 }, { 5, -1, 4 }, { 200, 0, 127 }, { -1, 1, 0 } };
	for (const Case &c : cases) {
		std::vector<uint8_t> bytes(4);
		std::memcpy(bytes.data(), &c.stored, 4);
		SaveFileReader reader(bytes.data(), bytes.size());
		EXPECT_EQ(reader.ReadClampedInt8(c.adjust), c.expected) << c.stored << " " << c.adjust;
	}
}

// Mode, slot, override and edition counts are globals that outlive a test, so SetUp puts each of
// them to a known value: single player, slot 0, no override, classic counts.
class SaveArchiveTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		MultiplayerFlag = false;
		CurrentSaveNumber = 0;
		SetSaveFileOverride(std::nullopt);
		SetSaveEditionCounts(false);
	}
	void TearDown() override
	{
		MultiplayerFlag = false;
		SetSaveFileOverride(std::nullopt);
	}
	std::string Path(const std::string &name) const { return (prefPath.Folder() / name).string(); }

	// As a member it exists before SetUp runs and outlasts TearDown, so the whole test works in
	// the scratch folder.
	test::ScratchPrefPath prefPath;
};

TEST_F(SaveArchiveTest, WritersDropWhatDoesNotFitAndStoreWhatWasWritten)
{
	{
		// Each file writer sits in its own scope, with no call that stores it. Its bytes go into
		// the archive when the scope ends, which must happen before CloseMpqWriter.
		MpqArchiveWriter writer(PlatformPath(GetSaveFilePrefix(0, "")).c_str(), false);
		{
			SaveFileWriter file(writer, "four", 4);
			file.WriteLE<uint32_t>(0x04030201);
			// The capacity of four is used up, so this write is dropped whole and the position
			// stays at 4.
			file.WriteLE<uint32_t>(0x08070605);
			EXPECT_EQ(file.Position(), 4u);
		}
		{
			// The capacity is a limit, not the stored size: 4 + 4 + 2 + 1 = 11 of the 16 bytes are
			// used, and 11 are read back. The two skipped bytes are stored as zeros.
			SaveFileWriter file(writer, "orders", 16);
			file.WriteBE<uint32_t>(0x01020304);
			file.WriteLE<uint32_t>(0x01020304);
			file.Skip(2);
			file.WriteBool8(true);
		}
		{
			SaveFileWriter file(writer, "empty", 16);
		}
		{
			SaveFileWriter file(writer, "skips", 4);
			file.WriteLE<uint8_t>(9);
			// The skip runs past the capacity, 1 + 8 against 4. What is stored is cut to the four
			// bytes of the buffer, with zeros behind the 9.
			file.Skip(8);
		}
		ASSERT_TRUE(writer.CloseMpqWriter());
	}
	const std::string path = GetSaveFilePrefix(0, "");
	EXPECT_EQ(Stored(path, "four"), Bytes({ 1, 2, 3, 4 }));
	EXPECT_EQ(Stored(path, "orders"), Bytes({ 1, 2, 3, 4, 4, 3, 2, 1, 0, 0, 1 }));
	EXPECT_EQ(Stored(path, "empty"), std::nullopt) << "an empty file decodes to nothing";
	EXPECT_EQ(Stored(path, "skips"), Bytes({ 9, 0, 0, 0 }));
	const std::optional<MpqArchive> archive = OpenArchiveAtPath(path);
	ASSERT_TRUE(archive);
	// These are sizes in the archive, after encoding. Four plain bytes take 72, and the file
	// without content still has an entry of 8 bytes although reading it yields nothing.
	EXPECT_EQ(StoredFileSize(*archive, "four"), 72u);
	EXPECT_EQ(StoredFileSize(*archive, "empty"), 8u);
}

TEST_F(SaveArchiveTest, PathsFollowModeSlotOverrideAndPrefix)
{
	const std::string folder = prefPath.Folder().string() + "\\";
	EXPECT_EQ(GetSaveFilePrefix(0, ""), folder + "single_0.sv");
	EXPECT_EQ(GetSaveFilePrefix(3, "levels_"), folder + "levels_single_3.sv");
	EXPECT_EQ(GetSaveFilePrefix(1, "demo_2_reference_"), folder + "demo_2_reference_single_1.sv");
	EXPECT_EQ(GetStashFilePath(), folder + "stash.sv");
	MultiplayerFlag = true;
	EXPECT_EQ(GetSaveFilePrefix(0, ""), folder + "multi_0.sv");
	EXPECT_EQ(GetSaveFilePrefix(0, "levels_"), folder + "levels_multi_0.sv");
	MultiplayerFlag = false;

	CurrentSaveNumber = 4;
	// The override stands in for one path only, the unprefixed archive of the current slot. With
	// slot 4 current, the "levels_" archive of slot 4 and the plain archive of slot 5 keep their
	// usual names.
	SetSaveFileOverride("scratch\\state.sv");
	EXPECT_EQ(GetSaveFilePrefix(4, ""), "scratch\\state.sv");
	EXPECT_EQ(GetSaveFilePrefix(4, "levels_"), folder + "levels_single_4.sv");
	EXPECT_EQ(GetSaveFilePrefix(5, ""), folder + "single_5.sv");
}

TEST_F(SaveArchiveTest, LevelFileNamesTable)
{
	struct Case {
		bool expansion;
		int index;
		const char *perm;
	};
	// The index runs first over the ordinary levels and then over as many set levels, which count
	// from 0 again. With 17 levels, 33 gives 33 - 17 = 16 and 34 is past the end. With 25 levels,
	// 49 gives 24 and 50 is past the end.
	const Case cases[] = {
		{ false, 0, "perml00" },
		{ false, 16, "perml16" },
		{ false, 17, "perms00" },
		{ false, 33, "perms16" },
		{ false, 34, nullptr },
		{ true, 5, "perml05" },
		{ true, 25, "perms00" },
		{ true, 49, "perms24" },
		{ true, 50, nullptr },
	};
	for (const Case &c : cases) {
		SetSaveEditionCounts(c.expansion);
		const std::optional<std::string> name = GetLevelFileName(static_cast<uint8_t>(c.index), "perm");
		if (c.perm == nullptr)
			EXPECT_FALSE(name) << c.index;
		else
			EXPECT_EQ(name, std::optional<std::string>(c.perm)) << c.index;
	}
	SetSaveEditionCounts(false);
	EXPECT_EQ(GetTempLevelFileName(12), std::optional<std::string>("templ12"));
}

TEST_F(SaveArchiveTest, TempLevelsReplaceTheirPermanentFilesOnly)
{
	const std::string path = PlatformPath(GetSaveFilePrefix(0, ""));
	const std::vector<uint8_t> oldLevel = Bytes({ 1 }), newLevel = Bytes({ 2 }), other = Bytes({ 3 });
	{
		MpqArchiveWriter writer(path.c_str(), false);
		WriteEncodedFile(writer, "perml05", oldLevel.data(), 1);
		WriteEncodedFile(writer, "templ05", newLevel.data(), 1);
		WriteEncodedFile(writer, "perml06", other.data(), 1);
		// The move works on the writer that is still open, so it sees files added a moment ago.
		// The old perml05 gives way to the content of templ05, and perml06 stays because it has no
		// temporary counterpart.
		MoveTempLevelsToPerm(writer);
		ASSERT_TRUE(writer.CloseMpqWriter());
	}
	const std::string core = GetSaveFilePrefix(0, "");
	EXPECT_EQ(Stored(core, "perml05"), newLevel);
	EXPECT_EQ(Stored(core, "templ05"), std::nullopt);
	EXPECT_EQ(Stored(core, "perml06"), other);
}

TEST_F(SaveArchiveTest, AHeroFileMustDecodeToExactly1266Bytes)
{
	// One byte less and one byte more are tried as well, so a reader that only checks for a
	// minimum or a maximum size fails here.
	for (std::size_t size : { 1265u, 1266u, 1267u }) {
		{
			MpqArchiveWriter writer(PlatformPath(GetSaveFilePrefix(0, "")).c_str(), false);
			const std::vector<uint8_t> bytes(size, 7);
			WriteEncodedFile(writer, "hero", bytes.data(), bytes.size());
			ASSERT_TRUE(writer.CloseMpqWriter());
		}
		const std::optional<MpqArchive> archive = OpenSaveArchive(0);
		ASSERT_TRUE(archive);
		SavedPlayerPack pack {};
		EXPECT_EQ(ReadHeroPack(*archive, pack), size == 1266) << size;
	}
}

TEST_F(SaveArchiveTest, ArchivesOfOneModeDoNotReadInTheOther)
{
	test::WriteSavedHero(0, "Solo", 0, false);
	MultiplayerFlag = true;
	test::WriteSavedHero(0, "Party", 0, false);
	// Each mode reads its own archive; the other mode's file, read with this mode's password, fails.
	SavedPlayerPack pack {};
	ASSERT_TRUE(ReadHeroPack(*OpenSaveArchive(0), pack));
	EXPECT_STREQ(pack.name, "Party");
	// Opening by explicit path gets round the mode's file name, so the password is the only thing
	// left that differs. The archive itself opens in either mode; it is the decoding of its files
	// that fails.
	const std::optional<MpqArchive> single = OpenArchiveAtPath(Path("single_0.sv"));
	ASSERT_TRUE(single);
	EXPECT_FALSE(ReadHeroPack(*single, pack));
	MultiplayerFlag = false;
	// The same open archive now reads, since the password follows the mode at the time of the read
	// and not at the time of opening.
	ASSERT_TRUE(ReadHeroPack(*single, pack));
	EXPECT_STREQ(pack.name, "Solo");
	EXPECT_FALSE(ReadHeroPack(*OpenArchiveAtPath(Path("multi_0.sv")), pack));
}

TEST_F(SaveArchiveTest, AnOutsideReaderExtractsEveryFileOfAWrittenSave)
{
	// The files of a hero save: names and plain contents.
	const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
		{ "hero", test::TextBytes(1266, 1) },
		{ "game", test::NoiseBytes(20000, 2) },
		{ "levelseeds", test::TextBytes(85, 3) },
		{ "perml01", test::TextBytes(70000, 4) },
		{ "heroitems", test::NoiseBytes(20241, 5) },
	};
	{
		MpqArchiveWriter writer(PlatformPath(GetSaveFilePrefix(0, "")).c_str(), false);
		for (const auto &[name, plain] : files)
			WriteEncodedFile(writer, name, plain.data(), plain.size());
		ASSERT_TRUE(writer.CloseMpqWriter());
	}
	const std::filesystem::path archive = prefPath.Folder() / "single_0.sv";
	for (const auto &[name, plain] : files) {
		// The outside reader undoes the archive layer only. What it returns is still encoded by
		// the save codec, hence the comparison with GetEncodedSize before decoding.
		std::optional<std::vector<uint8_t>> extracted = test::ReadWithStorm(archive, name);
		ASSERT_TRUE(extracted) << name;
		EXPECT_EQ(extracted->size(), GetEncodedSize(plain.size())) << name;
		ASSERT_EQ(DecodeSaveData(extracted->data(), extracted->size(), GetSaveArchivePassword()), plain.size()) << name;
		// Decoding works in place and returns the plain length. The buffer keeps its longer
		// encoded length, so the tail is cut off before the contents are compared.
		extracted->resize(plain.size());
		EXPECT_EQ(*extracted, plain) << name;
	}
}

} // namespace
} // namespace morvellian
