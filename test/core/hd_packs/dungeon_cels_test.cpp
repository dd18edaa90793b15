// Re-encoding of a level's dungeon frames: only the listed frames, in list order; triangles and
// trapezoids without their padding; see-through floor frames split into floor triangle and foliage.
#include "hd_packs/dungeon_cels.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "text/number_format.hpp"

namespace morvellian {
namespace {

using Frame = std::vector<uint8_t>;

// Little-endian whatever the host's byte order or the pointer's alignment. Each byte is widened
// before its shift, as a top byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t ReadU32(const uint8_t *p)
{
	return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
	    | (static_cast<uint32_t>(p[3]) << 24);
}

// A file of frames in memory: a 32-bit frame count, one more offset than there are frames, then
// the frame bytes. Offsets count from the start of the data.
struct Cel {
	std::unique_ptr<uint8_t[]> data;
	size_t size = 0;

	[[nodiscard]] uint32_t Count() const { return ReadU32(data.get()); }
	// A frame ends where the next begins, and the extra last offset ends the last one, so no frame
	// is a special case. The index counts from 0 and must be below Count().
	[[nodiscard]] Frame FrameAt(uint32_t k) const
	{
		const uint32_t begin = ReadU32(data.get() + 4 + 4 * k);
		const uint32_t end = ReadU32(data.get() + 8 + 4 * k);
		return Frame(data.get() + begin, data.get() + end);
	}
};

// The offset table is sized before any frame is appended, so the current size is the offset of the
// next frame. Three frames take 4 + 4 * 4 = 20 bytes of header, and the first frame starts at 20.
Cel MakeCel(const std::vector<Frame> &frames)
{
	std::vector<uint8_t> bytes(4 + 4 * (frames.size() + 1));
	auto put = [&bytes](size_t at, size_t value) {
		for (int b = 0; b < 4; ++b)
			bytes[at + b] = static_cast<uint8_t>(value >> (8 * b));
	};
	put(0, frames.size());
	for (size_t k = 0; k < frames.size(); ++k) {
		put(4 + 4 * k, bytes.size());
		bytes.insert(bytes.end(), frames[k].begin(), frames[k].end());
	}
	// The end offset equals the total size.
	put(4 + 4 * frames.size(), bytes.size());
	Cel cel { std::make_unique<uint8_t[]>(bytes.size()), bytes.size() };
	std::memcpy(cel.data.get(), bytes.data(), bytes.size());
	return cel;
}

/// A run-coded square from a 32 x 32 grid (grid row 31 is coded first); 0 is transparent.
Frame CodeSquare(const std::vector<std::vector<uint8_t>> &grid)
{
	Frame frame;
	for (int row = 31; row >= 0; --row) {
		for (int x = 0; x < 32;) {
			const bool opaque = grid[row][x] != 0;
			int end = x;
			while (end < 32 && (grid[row][end] != 0) == opaque)
				++end;
			// An opaque run is its length followed by its pixels, a transparent run only its
			// negated length as a byte: 32 clear pixels become the single byte 0xE0. Runs stop at
			// the row's end, so no length passes 32.
			frame.push_back(static_cast<uint8_t>(opaque ? end - x : x - end));
			if (opaque)
				frame.insert(frame.end(), grid[row].begin() + x, grid[row].begin() + end);
			x = end;
		}
	}
	return frame;
}

Cel Reencode(const std::vector<Frame> &frames, const std::vector<DungeonFrameInfo> &list)
{
	Cel cel = MakeCel(frames);
	// Measured first, because the re-encoding replaces both the data and the size that the measure
	// reads.
	const size_t expected = MeasureReencodedCels(cel.data.get(), cel.size, list);
	ReencodeDungeonCels(cel.data, cel.size, list);
	EXPECT_EQ(cel.size, expected) << "the measure is exact";
	return cel;
}

TEST(DungeonCels, OnlyTheListedFramesRemainInListOrder)
{
	// The list numbers frames from 1, so each frame is filled with its own number and shows where
	// it came from.
	std::vector<Frame> frames;
	for (int k = 1; k <= 40; ++k)
		frames.push_back(Frame(1024, static_cast<uint8_t>(k)));
	const Cel cel = Reencode(frames, { { 5, 0, 0, 0 }, { 9, 0, 0, 0 }, { 40, 0, 0, 0 } });
	ASSERT_EQ(cel.Count(), 3u);
	EXPECT_EQ(cel.FrameAt(0), Frame(1024, 5));
	EXPECT_EQ(cel.FrameAt(1), Frame(1024, 9));
	EXPECT_EQ(cel.FrameAt(2), Frame(1024, 40));
}

TEST(DungeonCels, TrianglesAndTrapezoidsLoseTheirPadding)
{
	// Rows numbered by their position; padding bytes are 0xEE.
	const auto padded = [](bool left, int rows) {
		Frame frame;
		for (int r = 0; r < rows; ++r) {
			// Widths go 2, 4 up to 32 over the first 16 rows, then 30 down to 2 over the other 15:
			// 272 + 240 = 512 pixels. Every second row is not a multiple of four wide and gets two
			// padding bytes, 16 rows in all, hence 544 bytes for a padded triangle.
			const int width = r < 16 ? 2 * (r + 1) : 2 * (31 - r);
			const bool pad = width % 4 == 2;
			// The padding stands on the slanted side: before the pixels of a left piece, after
			// those of a right one.
			if (left && pad)
				frame.insert(frame.end(), 2, 0xEE);
			frame.insert(frame.end(), width, static_cast<uint8_t>(r + 1));
			if (!left && pad)
				frame.insert(frame.end(), 2, 0xEE);
		}
		return frame;
	};
	// Only the lower 16 rows are a triangle here, 272 pixels and 16 padding bytes. The upper half
	// is 16 full rows of 32 without padding, so 800 bytes shrink to 784.
	Frame leftTrapezoid = padded(true, 16);
	leftTrapezoid.insert(leftTrapezoid.end(), 512, 0x77);
	ASSERT_EQ(padded(true, 31).size(), 544u);
	ASSERT_EQ(leftTrapezoid.size(), 800u);
	const Cel cel = Reencode({ padded(true, 31), padded(false, 31), leftTrapezoid },
	    { { 1, 2, 2, 1 }, { 2, 2, 3, 1 }, { 3, 0, 4, 1 } });
	for (uint32_t k = 0; k < 2; ++k) {
		const Frame frame = cel.FrameAt(k);
		ASSERT_EQ(frame.size(), 512u);
		EXPECT_EQ(Frame(frame.begin(), frame.begin() + 6), (Frame { 1, 1, 2, 2, 2, 2 })) << "the bottom row, then the next";
		EXPECT_EQ(std::count(frame.begin(), frame.end(), 0xEE), 0);
	}
	const Frame trapezoid = cel.FrameAt(2);
	ASSERT_EQ(trapezoid.size(), 784u);
	EXPECT_EQ(std::count(trapezoid.begin(), trapezoid.end(), 0xEE), 0);
	EXPECT_EQ(std::count(trapezoid.begin(), trapezoid.end(), 0x77), 512);
}

TEST(DungeonCels, OnlySeeThroughFloorFramesAreSplit)
{
	// The values run from 1 to 63, never the transparent 0, so every row is one opaque run.
	// Neighbouring pixels differ, which lets the checks below tell which column a pixel came from.
	std::vector<std::vector<uint8_t>> grid(32, std::vector<uint8_t>(32, 0));
	for (int r = 0; r < 32; ++r) {
		for (int x = 0; x < 32; ++x)
			grid[r][x] = static_cast<uint8_t>(1 + (r + x) % 200);
	}
	const Frame coded = CodeSquare(grid);
	struct Case {
		const char *name;
		DungeonFrameInfo info;
		bool split;
	};
	// All cases share one run-coded frame, so the info alone decides. The rows differ in the micro
	// index, where 0 and 1 are the floor halves, and in the last field, where 1 or 4 keeps the
	// frame whole.
	const Case cases[] = {
		{ "floor, left half", { 1, 0, 1, 0 }, true },
		{ "floor, right half", { 1, 1, 1, 0 }, true },
		{ "upright part", { 1, 2, 1, 0 }, false },
		{ "solid piece", { 1, 0, 1, 1 }, false },
		{ "missile-blocking piece", { 1, 1, 1, 4 }, false },
	};
	for (const Case &c : cases) {
		const Cel cel = Reencode({ coded }, { c.info });
		if (!c.split) {
			EXPECT_EQ(cel.FrameAt(0), coded) << c.name << ": copied unchanged";
			continue;
		}
		const Frame frame = cel.FrameAt(0);
		// The triangle's 512 pixels come first and the coded foliage follows, so the frame may be
		// longer.
		ASSERT_GE(frame.size(), 512u) << c.name;
		// The bottom row of the floor triangle is two pixels of grid row 31: the rightmost for the left
		// half, the leftmost for the right half.
		const int first = c.info.microIndex == 0 ? 30 : 0;
		EXPECT_EQ(frame[0], grid[31][first]) << c.name;
		EXPECT_EQ(frame[1], grid[31][first + 1]) << c.name;
	}
}

TEST(DungeonCels, FoliageKeepsTheUpperHalfOutsideTheTriangle)
{
	std::vector<std::vector<uint8_t>> grid(32, std::vector<uint8_t>(32, 0));
	// The floor diamond of the right half (micro index 1): the leftmost columns of rows 1..31.
	for (int r = 1; r < 32; ++r) {
		// Row 1 is 2 pixels wide, row 16 the full 32 and row 31 again 2, which makes the 512
		// pixels of the triangle.
		const int width = 2 * (16 - std::abs(r - 16));
		for (int x = 0; x < width; ++x)
			grid[r][x] = 3;
	}
	const Cel bare = Reencode({ CodeSquare(grid) }, { { 1, 1, 1, 0 } });
	Frame expected(512, 3);
	for (int r = 0; r < 16; ++r)
		expected.push_back(static_cast<uint8_t>(-32));
	EXPECT_EQ(bare.FrameAt(0), expected) << "no foliage: 16 rows of 32 transparent pixels";

	grid[0][31] = 9;  // top-right corner: foliage
	grid[31][31] = 8; // bottom-right corner: outside the triangle and below the foliage
	const Frame frame = Reencode({ CodeSquare(grid) }, { { 1, 1, 1, 0 } }).FrameAt(0);
	// No run length in this frame is 8, so counting the byte counts the pixel.
	EXPECT_EQ(std::count(frame.begin(), frame.end(), 8), 0) << "dropped";
	// The last foliage row is grid row 0: 31 transparent, then one opaque pixel of colour 9.
	EXPECT_EQ(Frame(frame.end() - 3, frame.end()), (Frame { static_cast<uint8_t>(-31), 1, 9 }));
}

TEST(DungeonCels, FramesTheDataDoesNotHoldAreEmptyOrZero)
{
	// The data holds one frame of 10 bytes. The list asks for it as a plain square, then for a
	// seventh frame as a triangle and as a run-coded square, and last for a type without pixels.
	// Shapes of fixed size are filled with zeros, while a missing run-coded frame stays empty.
	const Cel cel = Reencode({ Frame(10, 4) }, { { 1, 0, 0, 0 }, { 7, 0, 2, 0 }, { 7, 2, 1, 0 }, { 1, 0, 6, 0 } });
	ASSERT_EQ(cel.Count(), 4u);
	Frame square(1024, 0);
	std::fill(square.begin(), square.begin() + 10, 4);
	EXPECT_EQ(cel.FrameAt(0), square) << "a short frame reads as zeros past its end";
	EXPECT_EQ(cel.FrameAt(1), Frame(512, 0)) << "a frame past the data";
	EXPECT_TRUE(cel.FrameAt(2).empty());
	EXPECT_TRUE(cel.FrameAt(3).empty()) << "type 6 has no pixels";

	std::unique_ptr<uint8_t[]> none;
	size_t size = 0;
	ReencodeDungeonCels(none, size, {});
	// The 8 bytes are a frame count of 0 and the one end offset.
	EXPECT_EQ(size, 8u) << "no input, no frames";
}

TEST(DungeonCels, LogsGroupedCountsOnlyAtVerbosePriority)
{
	std::vector<std::string> lines;
	SDL_LogOutputFunction previous = nullptr;
	void *previousData = nullptr;
	// The log output and priority belong to the whole process, so both are kept to be put back.
	// The callback writes into a local vector and must not stay installed after the test.
	SDL_LogGetOutputFunction(&previous, &previousData);
	SDL_LogSetOutputFunction([](void *into, int, SDL_LogPriority, const char *message) { static_cast<std::vector<std::string> *>(into)->emplace_back(message); }, &lines);
	const SDL_LogPriority priority = SDL_LogGetPriority(SDL_LOG_CATEGORY_APPLICATION);

	const std::vector<Frame> frames { Frame(1024, 1), Frame(1024, 2), Frame(1024, 3) };
	// Debug is one step above verbose, so verbose messages are dropped.
	SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_DEBUG);
	Reencode(frames, { { 1, 0, 0, 0 }, { 2, 0, 0, 0 }, { 3, 0, 0, 0 } });
	EXPECT_TRUE(lines.empty());

	SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_VERBOSE);
	Reencode(frames, { { 1, 0, 0, 0 }, { 2, 0, 0, 0 }, { 3, 0, 0, 0 } });
	// Restored before the last check, so a failing comparison leaves nothing changed for later
	// tests.
	SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, priority);
	SDL_LogSetOutputFunction(previous, previousData);
	// Count and end offset take 8 bytes, the three frame offsets 12 and the pixels 3072: 3092 in
	// all.
	const std::string total = FormatIntegerGrouped(int32_t { 8 + 4 * 3 + 3 * 1024 });
	EXPECT_EQ(lines, (std::vector<std::string> { "Re-encoding dungeon CELs: 3 frames, " + total + " bytes", " Re-encoded dungeon CELs: 3 frames, " + total + " bytes. Extracted 0 foliage tiles." }));
}

} // namespace
} // namespace morvellian
