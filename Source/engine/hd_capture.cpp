/*
 * Keeps two byte planes beside a registered 8-bit frame and zeroes the tags under overlay drawing.
 * All state is in the global HdLightCapture, which SetCaptureFrame fills and ReleaseCaptureFrame
 * empties. NoteHdOverlayPixel works only after a frame is registered and the state is Overlay; it
 * clips the rectangle, clears the tags and records the cleared columns for the next host mark.
 */
#include "engine/hd_capture.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace morvellian {

HdLightCaptureRecord HdLightCapture;

namespace {

// Rounds the size up to whole 64-byte blocks, so 100 becomes 128 and 64 stays 64. Returns null on
// failure; the caller releases the plane with std::free.
uint8_t *AllocatePlane(size_t size)
{
	// aligned_alloc needs a size that is a multiple of the alignment.
	const size_t rounded = (size + 63) / 64 * 64;
	auto *plane = static_cast<uint8_t *>(std::aligned_alloc(64, rounded));
	if (plane != nullptr)
		std::memset(plane, 0, rounded);
	return plane;
}

} // namespace

void ReleaseCaptureFrame()
{
	std::free(HdLightCapture.tagPlane);
	std::free(HdLightCapture.rowPlane);
	std::free(HdLightCapture.writtenColumns);
	// The fresh record also drops the freed pointers, so a second release only frees nulls.
	HdLightCapture = HdLightCaptureRecord {};
}

void ResetHdLightOverlay()
{
	// Only the state changes; the planes and the recorded columns stay registered.
	HdLightCapture.state = HdCaptureState::Off;
}

void SetCaptureFrame(uint8_t *pixels, uint16_t pitch, uint16_t width, uint16_t height)
{
	ReleaseCaptureFrame();
	const size_t size = static_cast<size_t>(pitch) * height;
	// Rejecting size 0 also keeps a pitch of 0 away from the divisions by it.
	if (pixels == nullptr || size == 0 || pitch < width)
		return;
	uint8_t *tags = AllocatePlane(size);
	uint8_t *rowPlane = AllocatePlane(size);
	auto *written = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * height));
	if (tags == nullptr || rowPlane == nullptr || written == nullptr) {
		std::free(tags);
		std::free(rowPlane);
		std::free(written);
		return;
	}
	// This empty entry unpacks to first 65535 and end 0, so the first range merged in by min and
	// max is taken as it is.
	std::fill_n(written, height, NoColumnsWritten);
	HdLightCapture.writtenColumns = written;
	HdLightCapture.tagPlane = tags;
	HdLightCapture.rowPlane = rowPlane;
	HdLightCapture.frameBase = pixels;
	HdLightCapture.pitch = pitch;
	HdLightCapture.width = width;
	HdLightCapture.rows = height;
	HdLightCapture.pitchReciprocal = PitchReciprocal(pitch);
}

bool IsInCapturedFrame(const uint8_t *pixel)
{
	const uint8_t *base = HdLightCapture.frameBase;
	if (base == nullptr)
		return false;
	return pixel >= base && pixel < base + static_cast<size_t>(HdLightCapture.pitch) * HdLightCapture.rows;
}

void NoteHdOverlayPixel(const Surface &out, Rectangle rect)
{
	if (HdLightCapture.state != HdCaptureState::Overlay || out.surface == nullptr)
		return;
	const uint8_t *origin = out.begin();
	if (!IsInCapturedFrame(origin))
		return;

	// Clip to the surface's region.
	int x0 = std::max(rect.x, 0);
	int y0 = std::max(rect.y, 0);
	// Summed in 64 bits, so a large x plus width cannot overflow before the clip.
	int x1 = std::min<int64_t>(int64_t { rect.x } + rect.width, out.w());
	int y1 = std::min<int64_t>(int64_t { rect.y } + rect.height, out.h());
	if (x0 >= x1 || y0 >= y1)
		return;

	// Map into frame rows and columns, then clip to the frame.
	const auto offset = static_cast<uint64_t>(origin - HdLightCapture.frameBase);
	// With a pitch of 640, an offset of 1930 is row 3, column 10.
	const auto originRow = static_cast<int>(offset / HdLightCapture.pitch);
	const auto originColumn = static_cast<int>(offset % HdLightCapture.pitch);
	const int column0 = std::max(originColumn + x0, 0);
	// Clipped to the width, not the pitch, so the padding bytes keep their tags.
	const int column1 = std::min<int>(originColumn + x1, HdLightCapture.width);
	const int row0 = std::max(originRow + y0, 0);
	const int row1 = std::min<int>(originRow + y1, HdLightCapture.rows);
	if (column0 >= column1 || row0 >= row1)
		return;
	for (int row = row0; row < row1; ++row)
		std::memset(HdLightCapture.tagPlane + static_cast<size_t>(row) * HdLightCapture.pitch + column0, 0, column1 - column0);
	NoteTagColumnsWritten(static_cast<size_t>(row0), static_cast<size_t>(row1), static_cast<uint32_t>(column0), static_cast<uint32_t>(column1));
}

} // namespace morvellian
