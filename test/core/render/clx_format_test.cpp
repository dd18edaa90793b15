// The CLX byte layout, list and sheet detection, the canonical encoder and load-time validation.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "render/clx_sprite.hpp"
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

/// Writes a little-endian u32 at the offset, growing the buffer as needed.
void PutU32(std::vector<uint8_t> &buffer, size_t at, uint32_t value)
{
	if (buffer.size() < at + 4)
		buffer.resize(at + 4);
	for (int i = 0; i < 4; ++i)
		buffer[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

/// The header values of a list of `frames` frames and `size` bytes at `at` (its count and last offset).
void PutListHeader(std::vector<uint8_t> &buffer, size_t at, uint32_t frames, uint32_t size)
{
	PutU32(buffer, at, frames);
	PutU32(buffer, at + 4 + 4 * frames, size);
}

// The size is read from at most three header values; frames are never walked.
TEST(ClxFormat, DataSizeFromTheHeadersAlone)
{
	std::vector<uint8_t> empty;
	PutListHeader(empty, 0, 0, 8);
	EXPECT_EQ(ClxSheetDataSize(empty.data(), 0), 8U);

	std::vector<uint8_t> single;
	PutU32(single, 0, 4);
	PutListHeader(single, 4, 2, 30);
	EXPECT_EQ(ClxSheetDataSize(single.data(), 1), 34U);

	// Lists of 3, 0 and 5 frames, 40, 8 and 64 bytes long, starting at 12, 52 and 60.
	std::vector<uint8_t> sheet;
	PutU32(sheet, 0, 12);
	PutU32(sheet, 4, 52);
	PutU32(sheet, 8, 60);
	PutListHeader(sheet, 12, 3, 40);
	PutListHeader(sheet, 52, 0, 8);
	PutListHeader(sheet, 60, 5, 64);
	EXPECT_EQ(ClxSheetDataSize(sheet.data(), 3), 124U);

	// The last list's start and size add up in 64 bits.
	std::vector<uint8_t> far(16);
	PutU32(far, 0, 4);
	PutListHeader(far, 4, 0, 0xFFFFFFF0U);
	EXPECT_EQ(ClxSheetDataSize(far.data(), 1), uint64_t { 0xFFFFFFF0U } + 4);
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
