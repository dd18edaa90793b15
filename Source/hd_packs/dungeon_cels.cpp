/*
 * Rebuilds a level's frame container in two passes over the same frame list: the first adds up the
 * output's size, the second writes the offset table and the frames into a buffer of that size.
 * Both passes find their input through DungeonFrameBytes, which turns a bad frame number or offset
 * into an empty frame. The size pass and the write pass choose by tile type separately, so a
 * change to one layout has to be made in both.
 */
#include "hd_packs/dungeon_cels.hpp"

#include <array>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "text/number_format.hpp"
#include "utils/log.hpp"
#include "utils/endian.hpp"

namespace morvellian {

namespace {

constexpr int Width = TileWidth;

/// One input frame; bytes past its end read as 0.
struct InputFrame {
	const uint8_t *data = nullptr;
	size_t size = 0;

	[[nodiscard]] uint8_t At(size_t i) const { return i < size ? data[i] : 0; }
};

InputFrame FindFrame(const uint8_t *input, size_t inputSize, uint16_t frame)
{
	const std::span<const uint8_t> bytes = DungeonFrameBytes(input, inputSize, frame);
	return { bytes.data(), bytes.size() };
}

/// Rows of width 2, 6, 10 ... 30 carry two padding bytes in the classic triangle layouts.
constexpr bool IsPaddedRow(int width)
{
	return width % 4 == 2;
}

/// Copies `rows` triangle rows, dropping the padding (before the row on the left side, after it on the
/// right); returns the input position after them.
size_t CopyTriangleRows(const InputFrame &frame, bool left, int rows, uint8_t *&out)
{
	// Counts input bytes with the padding, so it runs ahead of the pixels written. The caller's
	// output pointer is a reference and moves on by the pixels alone.
	size_t at = 0;
	for (int r = 0; r < rows; ++r) {
		const int width = TriangleRowWidth(r);
		if (left && IsPaddedRow(width))
			at += 2;
		for (int x = 0; x < width; ++x)
			*out++ = frame.At(at++);
		if (!left && IsPaddedRow(width))
			at += 2;
	}
	return at;
}

using PixelGrid = std::array<std::array<uint8_t, Width>, Width>;

/// The run-coded square in a grid: the first coded row is grid row 31, the last row 0.
PixelGrid DecodeTransparentSquare(const InputFrame &frame)
{
	PixelGrid grid {};
	size_t at = 0;
	// Rows the data does not reach keep the grid's initial 0, which the foliage coding later
	// treats as see-through.
	for (int row = Width - 1; row >= 0 && at < frame.size; --row) {
		int x = 0;
		while (x < Width && at < frame.size) {
			const auto control = static_cast<int8_t>(frame.data[at++]);
			// A positive control byte is followed by that many pixels; a negative one skips that
			// many columns, so -10 moves x from 4 to 14.
			if (control > 0) {
				for (int i = 0; i < control; ++i) {
					const uint8_t pixel = frame.At(at++);
					// A run that crosses the right edge still consumes all its input bytes, but
					// the pixels past column 31 are dropped.
					if (x < Width)
						grid[row][x] = pixel;
					++x;
				}
			} else {
				x -= control;
			}
		}
	}
	return grid;
}

/// The floor triangle (written to `out`, 512 bytes) and the foliage rows above it.
std::vector<uint8_t> SplitFloorFrame(const InputFrame &frame, uint8_t microIndex, uint8_t *out)
{
	PixelGrid grid = DecodeTransparentSquare(frame);
	for (int r = Width - 1; r >= 1; --r) {
		// The width grows from 2 at row 31 to 32 at row 16 and shrinks back to 2 at row 1, which
		// makes 512 pixels in all. Micro index 0 takes them from the right edge, index 1 from the
		// left.
		const int width = 2 * (16 - std::abs(r - 16));
		const int begin = microIndex == 0 ? Width - width : 0;
		for (int x = begin; x < begin + width; ++x) {
			if (out != nullptr)
				*out++ = grid[r][x];
			// Clearing the floor pixels keeps them out of the foliage rows coded below, which
			// share rows 15 to 1 with the triangle.
			grid[r][x] = 0;
		}
	}
	std::vector<uint8_t> foliage;
	for (int r = 15; r >= 0; --r) {
		int x = 0;
		while (x < Width) {
			const bool opaque = grid[r][x] != 0;
			int end = x;
			while (end < Width && (grid[r][end] != 0) == opaque)
				++end;
			const int length = end - x;
			// A run is at most 32 long and so fits a signed byte. A row of 10 blank, 4 opaque and
			// 18 blank pixels becomes -10, 4, the four pixels, -18; a blank row is the single byte
			// -32.
			foliage.push_back(static_cast<uint8_t>(opaque ? length : -length));
			if (opaque)
				foliage.insert(foliage.end(), grid[r].begin() + x, grid[r].begin() + end);
			x = end;
		}
	}
	return foliage;
}

// Must give exactly the bytes WriteOutputFrame produces for the same frame, since both the
// buffer's size and the next frame's offset come from it. A floor frame is split without output
// just to learn its foliage's length.
size_t OutputFrameSize(const InputFrame &frame, const DungeonFrameInfo &info)
{
	switch (static_cast<TileType>(info.tileType)) {
	case TileType::Square: return SquareTileSize;
	case TileType::TransparentSquare:
		return IsFloorFoliageFrame(info) ? TriangleTileSize + SplitFloorFrame(frame, info.microIndex, nullptr).size() : frame.size;
	case TileType::LeftTriangle:
	case TileType::RightTriangle: return TriangleTileSize;
	case TileType::LeftTrapezoid:
	case TileType::RightTrapezoid: return TrapezoidTileSize;
	}
	return 0;
}

/// Writes one output frame; returns whether it was split into floor and foliage.
bool WriteOutputFrame(const InputFrame &frame, const DungeonFrameInfo &info, uint8_t *out)
{
	switch (static_cast<TileType>(info.tileType)) {
	case TileType::Square:
		for (size_t i = 0; i < SquareTileSize; ++i)
			out[i] = frame.At(i);
		return false;
	case TileType::TransparentSquare:
		if (IsFloorFoliageFrame(info)) {
			const std::vector<uint8_t> foliage = SplitFloorFrame(frame, info.microIndex, out);
			std::memcpy(out + TriangleTileSize, foliage.data(), foliage.size());
			return true;
		}
		// An empty frame may have a null data pointer, which memcpy must not be given even for
		// zero bytes.
		if (frame.size != 0)
			std::memcpy(out, frame.data, frame.size);
		return false;
	case TileType::LeftTriangle:
	case TileType::RightTriangle:
		CopyTriangleRows(frame, info.tileType == static_cast<uint8_t>(TileType::LeftTriangle), 31, out);
		return false;
	case TileType::LeftTrapezoid:
	case TileType::RightTrapezoid: {
		// The square lower part starts where the triangle rows ended in the input, padding
		// included, so the returned position is needed to go on reading.
		size_t at = CopyTriangleRows(frame, info.tileType == static_cast<uint8_t>(TileType::LeftTrapezoid), 16, out);
		for (size_t i = 0; i < 16 * Width; ++i)
			*out++ = frame.At(at++);
		return false;
	}
	}
	return false;
}

} // namespace

std::span<const uint8_t> DungeonFrameBytes(const uint8_t *data, size_t size, uint16_t frame)
{
	if (data == nullptr || size < 4 || frame == 0)
		return {};
	// A frame ends where the next entry begins, so the table must hold entry frame + 1 too: frame
	// 1 reads the offsets at bytes 4 and 8 and needs at least 12 bytes.
	const size_t endEntry = 4 * (size_t { frame } + 1);
	if (frame > ReadLE32(data) || endEntry + 4 > size)
		return {};
	const uint32_t begin = ReadLE32(data + 4 * size_t { frame });
	const uint32_t end = ReadLE32(data + endEntry);
	// With begin <= end <= size the subtraction below cannot wrap and the view stays inside the
	// data.
	if (begin > end || end > size)
		return {};
	return { data + begin, end - begin };
}

size_t MeasureReencodedCels(const uint8_t *input, size_t inputSize, std::span<const DungeonFrameInfo> frames)
{
	// The count and n + 1 offsets: 3 frames need 4 + 16 = 20 bytes before the first frame.
	size_t size = 8 + 4 * frames.size();
	for (const DungeonFrameInfo &info : frames)
		size += OutputFrameSize(FindFrame(input, inputSize, info.frame), info);
	return size;
}

void ReencodeDungeonCels(std::unique_ptr<uint8_t[]> &data, size_t &size, std::span<const DungeonFrameInfo> frames)
{
	const uint8_t *input = data.get();
	const bool verbose = IsLogLevel(SDL_LOG_PRIORITY_VERBOSE);
	if (verbose) {
		const uint32_t inputCount = input != nullptr && size >= 4 ? ReadLE32(input) : 0;
		const uint32_t inputTotal = inputCount != 0 && 4 * (size_t { inputCount } + 1) + 4 <= size ? ReadLE32(input + 4 * (size_t { inputCount } + 1)) : 0;
		LogVerbose("Re-encoding dungeon CELs: {} frames, {} bytes", FormatUnsignedGrouped(inputCount), FormatUnsignedGrouped(inputTotal));
	}

	const size_t outputSize = MeasureReencodedCels(input, size, frames);
	auto output = std::make_unique<uint8_t[]>(outputSize);
	WriteLE32(output.get(), static_cast<uint32_t>(frames.size()));
	size_t at = 8 + 4 * frames.size();
	unsigned foliageTiles = 0;
	for (size_t k = 0; k < frames.size(); ++k) {
		WriteLE32(output.get() + 4 + 4 * k, static_cast<uint32_t>(at));
		const InputFrame frame = FindFrame(input, size, frames[k].frame);
		if (WriteOutputFrame(frame, frames[k], output.get() + at))
			++foliageTiles;
		at += OutputFrameSize(frame, frames[k]);
	}
	WriteLE32(output.get() + 4 + 4 * frames.size(), static_cast<uint32_t>(at));

	if (verbose)
		LogVerbose(" Re-encoded dungeon CELs: {} frames, {} bytes. Extracted {} foliage tiles.", FormatIntegerGrouped(static_cast<int64_t>(frames.size())),
		    FormatIntegerGrouped(static_cast<int64_t>(outputSize)), FormatUnsignedGrouped(foliageTiles));
	// Frees the input, so it has to come after the last frame is read; frame views taken from the
	// old data are invalid from here on.
	data = std::move(output);
	size = outputSize;
}

} // namespace morvellian
