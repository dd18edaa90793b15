// The CLX byte layout, list and sheet detection, the canonical encoder and load-time validation.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "engine/render/clx_sprite.hpp"
#include "fixtures/clx/clx_writer.hpp"

namespace morvellian {
namespace {

using clx_fixture::EncodeFrame;
using clx_fixture::Image;
using clx_fixture::MakeList;
using clx_fixture::MakeSheet;

std::vector<uint8_t> Frame(unsigned width, unsigned height, const std::vector<uint8_t> &commands)
{
	std::vector<uint8_t> frame(6 + commands.size());
	const uint8_t header[6] { 6, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height),
		static_cast<uint8_t>(height >> 8) };
	std::copy(std::begin(header), std::end(header), frame.begin());
	std::copy(commands.begin(), commands.end(), frame.begin() + 6);
	return frame;
}

std::vector<uint8_t> Commands(const std::vector<uint8_t> &frame)
{
	return { frame.begin() + 6, frame.end() };
}

TEST(ClxFormat, ControlBytes)
{
	struct Case {
		uint8_t control;
		unsigned length;
		bool transparent;
		bool fill;
	};
	for (const Case c : { Case { 0x7F, 127, true, false }, Case { 0x80, 63, false, true }, Case { 0xBE, 1, false, true },
	         Case { 0xBF, 65, false, false }, Case { 0xFF, 1, false, false }, Case { 0x00, 0, true, false } }) {
		SCOPED_TRACE(static_cast<int>(c.control));
		EXPECT_EQ(ClxRunLength(c.control), c.length);
		EXPECT_EQ(ClxIsTransparent(c.control), c.transparent);
		EXPECT_EQ(ClxIsFill(c.control), c.fill);
	}
}

TEST(ClxFormat, ListOffsetsAndFrameAccess)
{
	const std::vector<uint8_t> frame = Frame(2, 1, { 0xFE, 4, 5 });
	const std::vector<std::vector<uint8_t>> frames { frame };
	const std::vector<uint8_t> list = MakeList(frames);
	const ClxSpriteList view(list.data());
	ASSERT_EQ(view.numSprites(), 1U);
	EXPECT_EQ(view.spriteOffset(0), 12U);
	EXPECT_EQ(view.spriteOffset(1), 18U + 3U);
	EXPECT_EQ(view.dataSize(), list.size());
	const ClxSprite sprite = view.ClxSpriteAt(0);
	EXPECT_EQ(sprite.pixelDataSize(), 3U);
	EXPECT_EQ(sprite.width(), 2);
	EXPECT_EQ(sprite.height(), 1);
	EXPECT_EQ(sprite.pixelData()[1], 4);
	EXPECT_TRUE(IsClxSpriteList(list.data(), list.size()));
	EXPECT_EQ(ClxSheetDataSize(list.data(), 0), list.size());
}

TEST(ClxFormat, SheetDetectionAndSize)
{
	std::vector<std::vector<uint8_t>> lists;
	for (int j = 0; j < 8; ++j) {
		const std::vector<std::vector<uint8_t>> frames { Frame(1, 1, { 0xBE, static_cast<uint8_t>(j) }),
			Frame(1, 2, { 0xFF, 1, 0x01 }) };
		lists.push_back(MakeList(frames));
	}
	const std::vector<uint8_t> sheet = MakeSheet(lists);
	EXPECT_EQ(sheet[0], 32);
	EXPECT_FALSE(IsClxSpriteList(sheet.data(), sheet.size()));
	EXPECT_EQ(CountClxSheetLists(sheet.data(), sheet.size()), 8);
	const ClxSpriteSheet view(sheet.data(), 8);
	const uint32_t last = ClxReadU32(sheet.data() + 28);
	EXPECT_EQ(ClxSheetDataSize(sheet.data(), 8), last + view.list(7).dataSize());
	EXPECT_EQ(view.dataSize(), sheet.size());
	EXPECT_EQ(view.list(3).ClxSpriteAt(0).pixelData()[1], 3);
	EXPECT_EQ(ValidateClxSpriteSet(sheet.data(), sheet.size(), 8), "");
}

TEST(ClxFormat, ListWinsOverSheetAndBadSheetWords)
{
	// A valid list whose first word (1) would be no sheet anyway, and words that never make a sheet.
	const std::vector<std::vector<uint8_t>> frames { Frame(1, 1, { 0xBE, 7 }) };
	const std::vector<uint8_t> list = MakeList(frames);
	EXPECT_EQ(CountClxSheetLists(list.data(), list.size()), 0);

	std::vector<uint8_t> big(0x40010, 0);
	big[0] = 0x00;
	big[1] = 0x00;
	big[2] = 0x04; // 0x40000
	EXPECT_EQ(CountClxSheetLists(big.data(), big.size()), 0);
	std::vector<uint8_t> odd(64, 0);
	odd[0] = 10; // not a multiple of 4
	EXPECT_EQ(CountClxSheetLists(odd.data(), odd.size()), 0);
	EXPECT_FALSE(IsClxSpriteList(nullptr, 100));
	EXPECT_EQ(CountClxSheetLists(nullptr, 100), 0);
	const std::vector<uint8_t> zeroCount(16, 0);
	EXPECT_FALSE(IsClxSpriteList(zeroCount.data(), zeroCount.size()));
	// Offsets that decrease, or pass the end.
	std::vector<uint8_t> bad = list;
	bad[8] = 0xFF;
	EXPECT_FALSE(IsClxSpriteList(bad.data(), bad.size()));
	EXPECT_FALSE(IsClxSpriteList(list.data(), list.size() - 1));
}

TEST(ClxWriter, CanonicalRuns)
{
	// Bottom row first; pair in the middle literal, pair at the end a fill of 2.
	Image image { 7, 1, { 1, 2, 2, 3, 4, 4, 0 } };
	EXPECT_EQ(Commands(EncodeFrame(image, 0)), (std::vector<uint8_t> { 0xFC, 1, 2, 2, 3, 0xBD, 4, 0x01 }));
	Image equal { 130, 1, std::vector<uint8_t>(130, 9) };
	EXPECT_EQ(Commands(EncodeFrame(equal, std::nullopt)), (std::vector<uint8_t> { 0x80, 9, 0x80, 9, 0xBB, 9 }));
	// Transparent pixels counted across rows: 20 wide, 127 transparent then an opaque pixel in row 7.
	Image tall { 20, 7, std::vector<uint8_t>(140, 0) };
	tall.pixels[7] = 5; // top row, column 7: pixel index 6 * 20 + 7 = 127 from the bottom
	const std::vector<uint8_t> commands = Commands(EncodeFrame(tall, 0));
	EXPECT_EQ(commands, (std::vector<uint8_t> { 0x7F, 0xFF, 5, 12 }));
}

TEST(ClxValidate, RefusesMalformedFrames)
{
	struct Case {
		const char *name;
		std::vector<uint8_t> frame;
		bool valid;
	};
	const std::vector<Case> cases {
		{ "exact", Frame(3, 2, { 0xBC, 1, 0x02, 0xFF, 7 }), true },
		{ "transparent across rows", Frame(3, 2, { 0x04, 0xFE, 1, 2 }), true },
		{ "empty transparent run", Frame(2, 1, { 0x00, 0xBD, 1 }), true },
		{ "too few pixels", Frame(3, 2, { 0xBC, 1 }), false },
		{ "too many pixels", Frame(2, 1, { 0xBC, 1 }), false },
		{ "fill crosses row", Frame(3, 2, { 0x01, 0xBC, 1, 0x01 }), false },
		{ "literal crosses row", Frame(2, 2, { 0x01, 0xFE, 1, 2, 0x01 }), false },
		{ "literal colours missing", Frame(2, 1, { 0xFE, 1 }), false },
		{ "trailing bytes", Frame(1, 1, { 0xBE, 1, 0x00 }), true },
		{ "short header", { 6, 0, 1 }, false },
		{ "header past end", { 20, 0, 1, 0, 1, 0, 0xBE, 1 }, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(ValidateClxFrame(c.frame.data(), c.frame.size()).empty(), c.valid)
		    << ValidateClxFrame(c.frame.data(), c.frame.size());
	}
	const std::vector<std::vector<uint8_t>> frames { cases[0].frame, cases[4].frame };
	const std::vector<uint8_t> list = MakeList(frames);
	EXPECT_EQ(ValidateClxSpriteSet(list.data(), list.size(), 0).rfind("frame 1:", 0), 0U);
	EXPECT_NE(ValidateClxSpriteSet(list.data(), list.size(), 3), "");
}

} // namespace
} // namespace morvellian
