// PCX pictures: decoding (runs across row ends, padded rows, the palette at the end, what is refused) and
// sprite lists loaded from them through the asset lookup (frames, transparency, the palette, the load
// report, missing and unreadable files).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/host_interface/log_capture.hpp"
#include "engine/assets.hpp"
#include "engine/host_render_hooks.hpp"
#include "fixtures/pcx/pcx_writer.hpp"
#include "render/clx_draw.hpp"
#include "render/pcx_sprites.hpp"
#include "render_test_support.hpp"

namespace morvellian {
namespace {

// Works on two layers. DecodePcx turns bytes in memory into an image or an error, and its tests
// encode a valid picture, then change or cut its bytes. LoadPcxSprites finds a file by base name,
// decodes it and cuts it into frames, answering failure with an empty list. Its tests share a
// fixture that points OverrideFolders at a temporary folder, installs a hook recording each
// announcement, and undoes both afterwards.
TEST(PcxDecoding, RunsPaddedRowsAndThePaletteComeBackAsWritten)
{
	// 71 wide (rows padded to 72), with a run longer than one run byte holds and bytes of 0xC0 and more.
	constexpr unsigned Width = 71, Height = 3;
	std::vector<uint8_t> pixels(Width * Height);
	// A run byte keeps its length in six bits, at most 63, so the 70 equal pixels need more than
	// one run. The later values reach 0xC0 and above, which would read as run bytes and must be
	// stored as runs of one.
	for (unsigned i = 0; i < pixels.size(); ++i)
		pixels[i] = i < 70 ? 5 : static_cast<uint8_t>(0xB0 + i % 40);
	pcx_fixture::Palette palette;
	for (unsigned i = 0; i < palette.size(); ++i)
		palette[i] = static_cast<uint8_t>(i * 7);
	const std::vector<uint8_t> file = pcx_fixture::EncodePcx(Width, Height, pixels, palette);
	const auto image = DecodePcx(file);
	ASSERT_TRUE(image.has_value()) << image.error();
	EXPECT_EQ(image->width, 71);
	EXPECT_EQ(image->height, 3);
	EXPECT_EQ(image->pixels, pixels);
	ASSERT_TRUE(image->palette.has_value());
	// Three bytes per entry put entry 255 at bytes 765 to 767. Its red is 765 * 7 = 5355, which is
	// 235 modulo 256.
	EXPECT_EQ((*image->palette)[255].r, static_cast<uint8_t>(765 * 7));
	EXPECT_EQ((*image->palette)[255].b, static_cast<uint8_t>(767 * 7));

	// Without a palette; a run that carries over the end of a row fills the next one.
	std::vector<uint8_t> crossing = pcx_fixture::EncodePcx(2, 2, { 1, 1, 1, 1 });
	// Keeps the 128-byte header and replaces the picture data. 0xC4 is a run of four, enough for
	// both rows of two pixels.
	crossing.resize(128);
	crossing.insert(crossing.end(), { 0xC4, 0x09 });
	const auto carried = DecodePcx(crossing);
	ASSERT_TRUE(carried.has_value()) << carried.error();
	EXPECT_FALSE(carried->palette.has_value());
	EXPECT_EQ(carried->pixels, std::vector<uint8_t>(4, 9));
}

TEST(PcxDecoding, WhatIsRefused)
{
	const std::vector<uint8_t> good = pcx_fixture::EncodePcx(4, 2, std::vector<uint8_t>(8, 3));
	ASSERT_TRUE(DecodePcx(good).has_value());
	struct Case {
		const char *name;
		// An offset into the header, whose edges are little-endian words: 4 is the left edge, 6
		// the top, 11 the high byte of the bottom edge. Byte 66 starts the row length.
		size_t at;
		uint8_t value;
	};
	const Case cases[] {
		{ "not a PCX picture", 0, 0x0B },
		{ "not run-length encoded", 2, 0 },
		{ "4 bits a pixel", 3, 4 },
		{ "three planes", 65, 3 },
		{ "right edge left of the left edge", 4, 9 },
		{ "bottom above the top", 6, 5 },
		{ "rows shorter than the width", 66, 3 },
		{ "a height of 65536 with little data", 11, 0xFF },
	};
	for (const Case &c : cases) {
		// Each case changes one byte of a picture known to decode, so the refusal comes from that
		// byte alone.
		std::vector<uint8_t> bad = good;
		bad[c.at] = c.value;
		EXPECT_FALSE(DecodePcx(bad).has_value()) << c.name;
	}
	EXPECT_FALSE(DecodePcx(std::span(good).first(127)).has_value()) << "shorter than the header";
	EXPECT_FALSE(DecodePcx(std::span(good).first(good.size() - 2)).has_value()) << "the data ends early";
	std::vector<uint8_t> dangling = good;
	dangling.resize(128);
	// The first run gives seven of the eight pixels, so the last one depends on the run whose
	// value is absent.
	dangling.insert(dangling.end(), { 0xC7, 3, 0xC1 });
	EXPECT_FALSE(DecodePcx(dangling).has_value()) << "a run byte without its value";
}

// A copy: the loader's name lives only for the call.
std::string announcedName;
uint16_t announcedLists;
int announcements;
// clang-format off
const HostRenderHooks LoadHooks {
	[](const char *name, const uint8_t *, uint64_t, uint16_t lists) { announcedName = name; announcedLists = lists; ++announcements; },
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
// clang-format on

class PcxSpritesTest : public testing::Test {
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/pcx_sprites_XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		folder = pattern;
		std::filesystem::create_directories(folder + "/ui_art");
		previousFolders = OverrideFolders;
		OverrideFolders = { folder + "/" };
		// The counter is shared by all tests in the file, so it starts from zero for each one.
		announcements = 0;
		InstalledHostRenderHooks = &LoadHooks;
	}
	void TearDown() override
	{
		InstalledHostRenderHooks = nullptr;
		OverrideFolders = previousFolders;
		std::filesystem::remove_all(folder);
	}
	void Write(const std::string &name, const std::vector<uint8_t> &bytes) const
	{
		std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}

	std::string folder;
	std::vector<std::string> previousFolders;
};

TEST_F(PcxSpritesTest, APictureIsCutIntoFramesTopFirst)
{
	// Four frames of 8 x 5 stacked in one picture, frame n filled with colour 20 + n.
	Write("ui_art/strip.pcx", pcx_fixture::StripPcx(8, 5, 4, 20));
	const OwnedClxSpriteList list = LoadPcxSprites("ui_art\\strip", 4);
	ASSERT_FALSE(list.empty());
	ASSERT_EQ(list.list().numSprites(), 4U);
	const render_test::SurfacePtr out = render_test::MakeSurface(8, 5);
	for (uint32_t frame = 0; frame < 4; ++frame) {
		EXPECT_EQ(list[frame].width(), 8);
		EXPECT_EQ(list[frame].height(), 5);
		// Wipes the previous frame, so its pixels cannot pass for the next one's.
		SDL_FillRect(out.get(), nullptr, 0);
		// The position is the sprite's bottom left corner: from row 4 a height of 5 reaches up to
		// row 0.
		RenderClxSprite(Surface(out.get()), { 0, 4 }, list[frame]);
		EXPECT_EQ(*render_test::Pixel(out.get(), 0, 0), 20 + frame);
		EXPECT_EQ(*render_test::Pixel(out.get(), 7, 4), 20 + frame);
	}
	EXPECT_EQ(announcements, 1);
	EXPECT_EQ(announcedName, "ui_art\\strip") << "announced under the base name";
	// A plain list is announced with 0 lists.
	EXPECT_EQ(announcedLists, 0);
}

TEST_F(PcxSpritesTest, TheTransparentColourIsLeftOutAndThePaletteHandedBack)
{
	std::vector<uint8_t> pixels(4 * 2, 7);
	pixels[1] = 0;
	pcx_fixture::Palette colours {};
	// Palette bytes go red, green, blue, so this is the red of entry 7.
	colours[3 * 7] = 200;
	Write("ui_art/spot.pcx", pcx_fixture::EncodePcx(4, 2, pixels, colours));
	std::array<SDL_Color, 256> palette {};
	const OwnedClxSpriteList list = LoadPcxSprites("ui_art\\spot", 1, 0, &palette);
	ASSERT_FALSE(list.empty());
	EXPECT_EQ(palette[7].r, 200);
	const render_test::SurfacePtr out = render_test::MakeSurface(4, 2);
	// 99 does not occur in the picture, so finding it afterwards proves the pixel was skipped.
	SDL_FillRect(out.get(), nullptr, 99);
	RenderClxSprite(Surface(out.get()), { 0, 1 }, list[0]);
	EXPECT_EQ(*render_test::Pixel(out.get(), 1, 0), 99) << "colour 0 is not drawn";
	EXPECT_EQ(*render_test::Pixel(out.get(), 2, 0), 7);
}

TEST_F(PcxSpritesTest, MissingAndUnreadableFilesGiveEmptyLists)
{
	LogCapture log;
	EXPECT_TRUE(LoadPcxSprites("ui_art\\none", 1).empty());
	EXPECT_TRUE(LoadPcxSprites("ui_art\\none", 1, std::nullopt, nullptr, false).empty());
	// Two failed loads give one line: the second call passes false as its last argument, which
	// turns the message off.
	EXPECT_EQ(log.Lines(), std::vector<std::string> { "Missing file: ui_art\\none.pcx" }) << "logged only when asked for";

	// The first byte, 0x0A, is the right PCX mark, but byte 2 is not the 1 that stands for
	// run-length encoding. The file is therefore found and opened, and fails only in decoding.
	Write("ui_art/junk.pcx", std::vector<uint8_t>(200, 0x0A));
	Write("ui_art/short.pcx", pcx_fixture::StripPcx(8, 1, 2, 1));
	EXPECT_TRUE(LoadPcxSprites("ui_art\\junk", 1).empty());
	EXPECT_TRUE(LoadPcxSprites("ui_art\\short", 4).empty()) << "two rows cannot make four frames";
	// A frame count of zero also gives an empty list, although the picture itself decodes.
	EXPECT_TRUE(LoadPcxSprites("ui_art\\short", 0).empty());
	EXPECT_EQ(log.Lines().size(), 1U) << "a file that cannot be converted is not logged";
	EXPECT_EQ(announcements, 0);
}

} // namespace
} // namespace morvellian
