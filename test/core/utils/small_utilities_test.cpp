/*
 * Checks three unrelated helpers: the UTF-8 decoder, the little-endian stream readers and the
 * virtual gamepad's release event. The decoder moves a position past what it has read, so its test
 * compares where it stands after each point as well as the point itself. The stream test reads one
 * temporary file in sequence, each number starting where the last one stopped.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/virtual_gamepad.hpp"
#include "utils/stream_read.hpp"
#include "utils/utf8.hpp"

namespace morvellian {
namespace {

TEST(Utf8DecoderTest, EachIllFormedPartIsOneReplacementAndABadByteStartsTheNextPoint)
{
	// A valid beginning counts as one part: E2 82 41 gives one replacement ending at 2, then 0x41
	// ending at 3. 80 cannot follow E0, so E0 80 80 gives three replacements, ending at 1, 2 and
	// 3.
	const struct {
		const char *name;
		std::vector<uint8_t> bytes;
		std::vector<uint32_t> points;
		std::vector<std::size_t> positions; // after each point
	} rows[] = {
		{ "ASCII", { 0x41 }, { 0x41 }, { 1 } },
		{ "two bytes", { 0xC3, 0xA9 }, { 0xE9 }, { 2 } },
		{ "four bytes", { 0xF0, 0x9F, 0x98, 0x80 }, { 0x1F600 }, { 4 } },
		{ "overlong slash", { 0xC0, 0xAF }, { 0xFFFD, 0xFFFD }, { 1, 2 } },
		{ "overlong three bytes", { 0xE0, 0x80, 0x80 }, { 0xFFFD, 0xFFFD, 0xFFFD }, { 1, 2, 3 } },
		{ "surrogate", { 0xED, 0xA0, 0x80 }, { 0xFFFD, 0xFFFD, 0xFFFD }, { 1, 2, 3 } },
		{ "above U+10FFFF", { 0xF4, 0x90, 0x80, 0x80 }, { 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD }, { 1, 2, 3, 4 } },
		{ "cut at the end", { 0xE2, 0x82 }, { 0xFFFD }, { 2 } },
		{ "cut by ASCII", { 0xE2, 0x82, 0x41 }, { 0xFFFD, 0x41 }, { 2, 3 } },
		{ "lone continuation", { 0x80 }, { 0xFFFD }, { 1 } },
		{ "F5", { 0xF5 }, { 0xFFFD }, { 1 } },
		{ "FF", { 0xFF }, { 0xFFFD }, { 1 } },
		{ "empty", {}, {}, {} },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		std::size_t position = 0;
		std::vector<uint32_t> points;
		std::vector<std::size_t> positions;
		for (uint32_t point; (point = DecodeUtf8CodePoint(row.bytes.data(), row.bytes.size(), position)) != Utf8EndOfData;) {
			points.push_back(point);
			positions.push_back(position);
		}
		EXPECT_EQ(points, row.points);
		EXPECT_EQ(positions, row.positions);
		EXPECT_EQ(position, row.bytes.size()) << "the end leaves the position where it is";
	}

	std::size_t length = 0;
	// The literal is in two pieces because a hex escape takes every hex digit that follows, and A
	// would become part of \x82.
	EXPECT_EQ(DecodeFirstUtf8CodePoint("\xE2\x82"
	                                   "A",
	              length),
	    U'\uFFFD');
	EXPECT_EQ(length, 2u) << "the cut sequence is one replacement and the A is read next";
	EXPECT_EQ(DecodeFirstUtf8CodePoint("\xE2\x82\xAC", length), U'\u20AC');
	EXPECT_EQ(length, 3u);
}

TEST(StreamReadTest, LittleEndianNumbersAndZeroWhenTheStreamEnds)
{
	std::FILE *file = std::tmpfile();
	ASSERT_NE(file, nullptr);
	const unsigned char bytes[] = { 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF };
	std::fwrite(bytes, 1, sizeof(bytes), file);
	std::rewind(file);
	EXPECT_EQ(ReadLe16FromFile(file), 0x1234);
	EXPECT_EQ(ReadLe32FromFile(file), 0x12345678);
	// The two reads above took 2 + 4 of the 7 bytes, so only 0xFF remains.
	EXPECT_EQ(ReadLe32FromFile(file), 0) << "one byte left";
	std::fclose(file);
}

TEST(VirtualGamepadTest, TheReleaseEventTypeIsRegisteredOnce)
{
	const uint16_t type = VirtualGamepadReleaseEventType();
	EXPECT_EQ(VirtualGamepadReleaseEventType(), type);
	// SDL hands out event numbers in sequence, so the next free one directly follows the type.
	EXPECT_EQ(SDL_RegisterEvents(1), static_cast<Uint32>(type) + 1) << "the second call registered nothing";
	SendVirtualGamepadRelease();
	SDL_Event event {};
	event.type = type;
	HandleVirtualGamepadEvent(event);
}

} // namespace
} // namespace morvellian
