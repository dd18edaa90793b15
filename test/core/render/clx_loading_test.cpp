// Loading sprite data: validation when a buffer is taken over, and sheets joined from numbered CL2 files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/assets.hpp"
#include "engine/host_render_hooks.hpp"
#include "render/clx_loading.hpp"
#include "render/colour_translation.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "fixtures/gamedata/classic_art.hpp"

namespace morvellian {
namespace {

// Checks how raw bytes, numbered files and files found by base name become owned sprite lists and
// sheets. Small helpers build good and broken lists in memory, and the file tests write them to a
// temporary folder that the fixture puts in OverrideFolders, so the loaders find them by relative
// name. What a load announces reaches the tests through hooks that store into file-level
// variables. Those hooks hang on the global InstalledHostRenderHooks, so a test installs its own,
// resets the variables it reads and sets the pointer back to null at its end.
std::unique_ptr<uint8_t[]> Copy(const std::vector<uint8_t> &bytes)
{
	auto buffer = std::make_unique<uint8_t[]>(bytes.size());
	std::memcpy(buffer.get(), bytes.data(), bytes.size());
	return buffer;
}

std::vector<uint8_t> GoodList(uint8_t colour)
{
	// Three little-endian words form the header: its own size 6, width 2, height 1. Then 0xBD is a
	// fill of 0xBF - 0xBD = 2 pixels, exactly the one row.
	const std::vector<std::vector<uint8_t>> frames { { 6, 0, 2, 0, 1, 0, 0xBD, colour } };
	return clx_fixture::MakeList(frames);
}

std::vector<uint8_t> BadList()
{
	// 2 x 1, but the fill covers 3 pixels: past its row and the frame.
	const std::vector<std::vector<uint8_t>> frames { { 6, 0, 2, 0, 1, 0, 0xBC, 1 } };
	return clx_fixture::MakeList(frames);
}

uint16_t loadedCount;
// Counts hook calls, so a load that announces nothing shows as an unchanged number.
int loadReports;
// clang-format off
const HostRenderHooks LoadHooks {
	[](const char *, const uint8_t *, uint64_t, uint16_t count) {
		loadedCount = count;
		++loadReports;
	},
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
// clang-format on

TEST(ClxLoading, ValidatesWhenTakingOverABuffer)
{
	InstalledHostRenderHooks = &LoadHooks;
	loadReports = 0;
	std::vector<std::vector<uint8_t>> lists(8, GoodList(4));
	const std::vector<uint8_t> sheet = clx_fixture::MakeSheet(lists);
	auto owned = OwnClxSpriteData("monsters\\a.clx", Copy(sheet), sheet.size());
	ASSERT_TRUE(owned.has_value()) << owned.error();
	EXPECT_EQ(owned->numLists(), 8);
	EXPECT_EQ(loadedCount, 8);
	const std::vector<uint8_t> list = GoodList(5);
	auto single = OwnClxSpriteData("a.clx", Copy(list), list.size());
	ASSERT_TRUE(single.has_value());
	// A bare list is announced with a count of 0, not 1, which is how a hook can tell it from a
	// sheet.
	EXPECT_EQ(loadedCount, 0);

	const std::vector<uint8_t> bad = BadList();
	auto refused = OwnClxSpriteData("b.clx", Copy(bad), bad.size());
	ASSERT_FALSE(refused.has_value());
	EXPECT_NE(refused.error().find("b.clx"), std::string::npos);
	EXPECT_NE(refused.error().find("frame 0"), std::string::npos);
	// Read as a little-endian word, the first four bytes give 0x04030201, far beyond the nine
	// bytes present.
	const std::vector<uint8_t> junk { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
	EXPECT_FALSE(OwnClxSpriteData("c.clx", Copy(junk), junk.size()).has_value());
	// The two reports come from the sheet and the single list above.
	EXPECT_EQ(loadReports, 2) << "refused data is not reported as loaded";
	InstalledHostRenderHooks = nullptr;
}

class NumberedFilesTest : public testing::Test {
protected:
	void SetUp() override
	{
		// A writable array, because mkdtemp replaces the X's in place with the name it picked.
		char pattern[] = "/tmp/clx_files_XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		folder = pattern;
		previousFolders = OverrideFolders;
		// Replaces the whole list instead of adding to it, so folders set before take no part in
		// the lookup.
		OverrideFolders = { folder + "/" };
	}
	// GoogleTest also runs this after a failed ASSERT in the test body, so the global folder list
	// is restored either way.
	void TearDown() override
	{
		OverrideFolders = previousFolders;
		std::filesystem::remove_all(folder);
	}
	void Write(const std::string &name, const std::vector<uint8_t> &bytes) const
	{
		// The temporary stream is flushed and closed at the end of the statement, so the file is
		// complete before a loader opens it. It does not create directories: a name with a
		// subfolder needs that folder to exist first.
		std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}

	std::string folder;
	std::vector<std::string> previousFolders;
};

TEST_F(NumberedFilesTest, JoinsFilesBehindAnOffsetTable)
{
	Write("missile1.bin", std::vector<uint8_t>(100, 1));
	Write("missile2.bin", std::vector<uint8_t>(200, 2));
	Write("missile3.bin", std::vector<uint8_t>(50, 3));
	auto joined = ReadNumberedSpriteFiles(NumberedFileNames("missile", 1, ".bin"), 3);
	ASSERT_TRUE(joined.has_value()) << joined.error();
	// Three 4-byte offsets take 12 bytes and the files 100 + 200 + 50, giving 362. The files start
	// at 12, 12 + 100 = 112 and 112 + 200 = 312; there is no closing offset for the end.
	ASSERT_EQ(joined->size(), 362U);
	EXPECT_EQ(ClxReadU32(joined->data()), 12U);
	EXPECT_EQ(ClxReadU32(joined->data() + 4), 112U);
	EXPECT_EQ(ClxReadU32(joined->data() + 8), 312U);
	// Offset 112 is the first byte of the second file, and 361 below is the last byte of the
	// third.
	EXPECT_EQ((*joined)[112], 2);
	EXPECT_EQ((*joined)[361], 3);
}

TEST_F(NumberedFilesTest, MissingFileIsNamed)
{
	Write("arrow1.bin", std::vector<uint8_t>(10, 1));
	Write("arrow3.bin", std::vector<uint8_t>(10, 1));
	auto joined = ReadNumberedSpriteFiles(NumberedFileNames("arrow", 1, ".bin"), 3);
	ASSERT_FALSE(joined.has_value());
	EXPECT_NE(joined.error().find("arrow2.bin"), std::string::npos) << joined.error();
	EXPECT_FALSE(ReadNumberedSpriteFiles(NumberedFileNames("arrow", 1, ".bin"), 17).has_value());
}

/// A CL2 list of one 2 x 1 frame of the colour.
std::vector<uint8_t> Cl2List(uint8_t colour)
{
	const std::vector<std::vector<uint8_t>> frames { test::gamedata::EncodeCl2Frame(test::gamedata::Picture::Filled(2, 1, colour)) };
	const std::string list = test::gamedata::FrameList(frames);
	return { list.begin(), list.end() };
}

TEST_F(NumberedFilesTest, NumberedCl2FilesBecomeOneSheet)
{
	for (int i = 1; i <= 8; ++i)
		Write("fire" + std::to_string(i) + ".cl2", Cl2List(static_cast<uint8_t>(i)));
	auto sheet = TryLoadSpriteSheetFromFiles(NumberedFileNames("fire", 1, ".cl2"), 8, 2);
	ASSERT_TRUE(sheet.has_value()) << sheet.error();
	EXPECT_EQ(sheet->numLists(), 8);
	// List 7 comes from fire8.cl2, whose colour is 8. Byte 0 of the pixel data is the command and
	// byte 1 its first colour, so a list in the wrong place would show another number.
	EXPECT_EQ(sheet->listFor(7).ClxSpriteAt(0).pixelData()[1], 8);

	// A file whose frame table reaches past its end is refused, naming the list.
	Write("fire3.cl2", { 9, 0, 0, 0, 1, 2 });
	// The first word claims nine frames in a file of six bytes. The error says list 2 for
	// fire3.cl2 because lists count from zero while these names count from one.
	auto refused = TryLoadSpriteSheetFromFiles(NumberedFileNames("fire", 1, ".cl2"), 8, 2);
	ASSERT_FALSE(refused.has_value());
	EXPECT_NE(refused.error().find("list 2"), std::string::npos) << refused.error();

	// A single file gives a sheet of one list.
	auto one = TryLoadSpriteSheetFromFiles(NumberedFileNames("fire", 1, ".cl2"), 1, 2);
	// The broken fire3.cl2 is still in the folder, but a count of 1 stops at the first file.
	ASSERT_TRUE(one.has_value()) << one.error();
	EXPECT_EQ(one->numLists(), 1);
}

// Holds the pointer the hook was given, not a copy, so it may be read only while that string
// lives.
const char *announcedName;
// clang-format off
const HostRenderHooks NameHooks {
	[](const char *name, const uint8_t *, uint64_t, uint16_t) { announcedName = name; },
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
// clang-format on

TEST_F(NumberedFilesTest, CelAndCl2FilesLoadByTheirBaseNames)
{
	std::filesystem::create_directories(folder + "/data");
	const std::vector<std::vector<uint8_t>> frames(8, test::gamedata::EncodeCelFrame(test::gamedata::Picture::Filled(12, 3, 4), false));
	const std::string cel = test::gamedata::FrameList(frames);
	// Written with a forward slash and asked for below with a backslash, so the lookup has to
	// convert separators.
	Write("data/textslid.cel", { cel.begin(), cel.end() });
	Write("data/arrow.cl2", Cl2List(6));
	InstalledHostRenderHooks = &NameHooks;

	announcedName = nullptr;
	auto slider = TryLoadCelSprite("data\\textslid", 12);
	ASSERT_TRUE(slider.has_value()) << slider.error();
	EXPECT_EQ(slider->list().numSprites(), 8U);
	EXPECT_EQ(slider->list()[7].width(), 12);
	EXPECT_EQ(slider->list()[7].height(), 3);
	ASSERT_NE(announcedName, nullptr);
	EXPECT_STREQ(announcedName, "data\\textslid") << "the host hears the base name";

	// CL2 loads are not announced.
	announcedName = nullptr;
	auto arrow = TryLoadCl2Sprite("data\\arrow", 2);
	ASSERT_TRUE(arrow.has_value()) << arrow.error();
	EXPECT_EQ(arrow->list()[0].pixelData()[1], 6);
	EXPECT_EQ(announcedName, nullptr);

	// A missing file names the file with its extension, and nothing is announced.
	for (const bool cl2 : { false, true }) {
		auto missing = cl2 ? TryLoadCl2Sprite("data\\nothing", 2) : TryLoadCelSprite("data\\nothing", 2);
		ASSERT_FALSE(missing.has_value());
		EXPECT_NE(missing.error().find(cl2 ? "data\\nothing.cl2" : "data\\nothing.cel"), std::string::npos) << missing.error();
		EXPECT_NE(missing.error().find("Failed to open file"), std::string::npos) << missing.error();
	}
	EXPECT_EQ(announcedName, nullptr);
	InstalledHostRenderHooks = nullptr;
}

TEST_F(NumberedFilesTest, ColourTranslationsAreTheFirst256BytesOfAFileLongEnough)
{
	std::vector<uint8_t> table(300);
	// The values fall from 255 to 0 and start again at index 256. In the 300-byte file, taking the
	// last 256 bytes instead would begin at index 44 with 211, so the comparison tells the two
	// apart.
	for (size_t i = 0; i < table.size(); ++i)
		table[i] = static_cast<uint8_t>(255 - i % 256);
	struct Case {
		const char *name;
		size_t size;
		bool loads;
	} const cases[] { { "short", 255, false }, { "exact", 256, true }, { "long", 300, true } };
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Write(std::string(c.name) + ".trn", std::vector<uint8_t>(table.begin(), table.begin() + static_cast<ptrdiff_t>(c.size)));
		const std::optional<ColourTranslation> loaded = LoadSpriteTrn(c.name);
		ASSERT_EQ(loaded.has_value(), c.loads);
		if (loaded) {
			EXPECT_TRUE(std::equal(loaded->begin(), loaded->end(), table.begin()));
		}
	}
	EXPECT_FALSE(LoadSpriteTrn("missing").has_value());
}

} // namespace
} // namespace morvellian
