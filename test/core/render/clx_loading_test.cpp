// Loading sprite data: validation when a buffer is taken over, and sheets joined from numbered files.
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
#include "fixtures/clx/clx_writer.hpp"

namespace morvellian {
namespace {

std::unique_ptr<uint8_t[]> Copy(const std::vector<uint8_t> &bytes)
{
	auto buffer = std::make_unique<uint8_t[]>(bytes.size());
	std::memcpy(buffer.get(), bytes.data(), bytes.size());
	return buffer;
}

std::vector<uint8_t> GoodList(uint8_t colour)
{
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
	EXPECT_EQ(loadedCount, 0);

	const std::vector<uint8_t> bad = BadList();
	auto refused = OwnClxSpriteData("b.clx", Copy(bad), bad.size());
	ASSERT_FALSE(refused.has_value());
	EXPECT_NE(refused.error().find("b.clx"), std::string::npos);
	EXPECT_NE(refused.error().find("frame 0"), std::string::npos);
	const std::vector<uint8_t> junk { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
	EXPECT_FALSE(OwnClxSpriteData("c.clx", Copy(junk), junk.size()).has_value());
	EXPECT_EQ(loadReports, 2) << "refused data is not reported as loaded";
	InstalledHostRenderHooks = nullptr;
}

class NumberedFilesTest : public testing::Test {
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/clx_files_XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		folder = pattern;
		previousFolders = OverrideFolders;
		OverrideFolders = { folder + "/" };
	}
	void TearDown() override
	{
		OverrideFolders = previousFolders;
		std::filesystem::remove_all(folder);
		SetClassicSpriteConverter(nullptr);
	}
	void Write(const std::string &name, const std::vector<uint8_t> &bytes) const
	{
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
	ASSERT_EQ(joined->size(), 362U);
	EXPECT_EQ(ClxReadU32(joined->data()), 12U);
	EXPECT_EQ(ClxReadU32(joined->data() + 4), 112U);
	EXPECT_EQ(ClxReadU32(joined->data() + 8), 312U);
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

/// Test converter: the joined files already hold CLX lists, so the joined buffer is the sheet.
uint16_t IdentityConverter(const uint8_t *data, size_t size, uint16_t, std::vector<uint8_t> &out)
{
	out.assign(data, data + size);
	return static_cast<uint16_t>(ClxReadU32(data) / 4);
}

TEST_F(NumberedFilesTest, SheetIsValidatedAfterConversion)
{
	SetClassicSpriteConverter(IdentityConverter);
	for (int i = 1; i <= 8; ++i)
		Write("fire" + std::to_string(i) + ".bin", GoodList(static_cast<uint8_t>(i)));
	auto sheet = TryLoadSpriteSheetFromFiles(NumberedFileNames("fire", 1, ".bin"), 8, 2);
	ASSERT_TRUE(sheet.has_value()) << sheet.error();
	EXPECT_EQ(sheet->numLists(), 8);
	EXPECT_EQ(sheet->listFor(7).ClxSpriteAt(0).pixelData()[1], 8);

	Write("fire3.bin", BadList());
	auto refused = TryLoadSpriteSheetFromFiles(NumberedFileNames("fire", 1, ".bin"), 8, 2);
	ASSERT_FALSE(refused.has_value());
	EXPECT_NE(refused.error().find("list 2"), std::string::npos) << refused.error();

	// A single file gives a sheet of one list.
	auto one = TryLoadSpriteSheetFromFiles(NumberedFileNames("fire", 1, ".bin"), 1, 2);
	ASSERT_TRUE(one.has_value()) << one.error();
	EXPECT_EQ(one->numLists(), 1);
}

} // namespace
} // namespace morvellian
