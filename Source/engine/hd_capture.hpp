#pragma once
// The HD light capture: a tag plane beside the 8-bit back buffer.
//
// When the host shows the world in 3D, the rows of the world view are tagged 0x20 and the capture state
// becomes Overlay; from then until the next frame every 8-bit drawing into the back buffer clears the tag
// of each pixel it writes, so the host shows its 3D view only through untouched pixels of colour 0.
// This file holds the record, the registration of the back buffer and the tag clearing that the drawing
// primitives use; the world renderer owns the rest of the capture.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/surface.hpp"

namespace morvellian {

enum class HdCaptureState : uint8_t {
	Off = 0,
	Overlay = 2,
};

struct HdLightCaptureRecord {
	HdCaptureState state = HdCaptureState::Off;
	/// One byte per byte of the captured frame (pitch x rows), 64-byte aligned; null while none is registered.
	uint8_t *tagPlane = nullptr;
	/// A second plane of the same size, used by the world renderer.
	uint8_t *rowPlane = nullptr;
	/// The captured frame's first pixel.
	uint8_t *frameBase = nullptr;
	uint16_t pitch = 0;
	uint16_t width = 0;
	uint16_t rows = 0;
	/// ceil(2^40 / pitch): divides an offset by the pitch with a multiply and a shift.
	uint64_t pitchReciprocal = 0;
	/// How many bytes from the plane's start the last host mark tagged; 0 when no mark stands (a new frame,
	/// or a writer that tagged the plane otherwise).
	size_t hostMarkedBytes = 0;
	/// What of the plane was written since the last host mark, per row: the columns [first, end) packed as
	/// first | end << 16 (first >= end: none), one entry per row; the rows [writtenFirstRow,
	/// writtenLastRow) hold every row with any. The next mark re-tags only these columns.
	uint32_t *writtenColumns = nullptr;
	uint16_t writtenFirstRow = UINT16_MAX;
	uint16_t writtenLastRow = 0;
};

extern HdLightCaptureRecord HdLightCapture;

/// ceil(2^40 / pitch) for a pitch of 1 or more.
[[nodiscard]] constexpr uint64_t PitchReciprocal(uint16_t pitch)
{
	return ((uint64_t { 1 } << 40) + pitch - 1) / pitch;
}

/// An empty entry of `writtenColumns`.
inline constexpr uint32_t NoColumnsWritten = 0xFFFF;

/// Records the columns [first, end) of the rows [firstRow, lastRow) of the tag plane as written.
inline void NoteTagColumnsWritten(size_t firstRow, size_t lastRow, uint32_t first, uint32_t end)
{
	HdLightCaptureRecord &capture = HdLightCapture;
	lastRow = std::min<size_t>(lastRow, capture.rows);
	if (capture.writtenColumns == nullptr || firstRow >= lastRow || first >= end)
		return;
	for (size_t row = firstRow; row < lastRow; ++row) {
		uint32_t &columns = capture.writtenColumns[row];
		columns = std::min(columns & 0xFFFF, first) | std::max(columns >> 16, end) << 16;
	}
	capture.writtenFirstRow = std::min<uint16_t>(capture.writtenFirstRow, static_cast<uint16_t>(firstRow));
	capture.writtenLastRow = std::max<uint16_t>(capture.writtenLastRow, static_cast<uint16_t>(lastRow));
}

/// Every writer of the tag plane records the bytes [begin, end) it wrote (offsets into the plane), so
/// that the next host mark re-tags only those: a run within one row as its columns, a longer range as the
/// whole of every row it reaches.
inline void NoteTagsWritten(size_t begin, size_t end)
{
	const HdLightCaptureRecord &capture = HdLightCapture;
	if (begin >= end || capture.pitch == 0)
		return;
	const size_t firstRow = (begin * capture.pitchReciprocal) >> 40;
	const size_t lastRow = ((end - 1) * capture.pitchReciprocal) >> 40;
	if (firstRow == lastRow) {
		const size_t start = firstRow * capture.pitch;
		NoteTagColumnsWritten(firstRow, firstRow + 1, static_cast<uint32_t>(begin - start), static_cast<uint32_t>(end - start));
	} else {
		NoteTagColumnsWritten(firstRow, lastRow + 1, 0, capture.pitch);
	}
}

/// Registers an 8-bit frame: frees any previous planes and resets the capture, then, for a usable frame
/// (non-null, pitch x height not 0, pitch >= width), allocates zeroed planes and records its geometry.
void SetCaptureFrame(uint8_t *pixels, uint16_t pitch, uint16_t width, uint16_t height);

/// Frees both planes and resets the capture.
void ReleaseCaptureFrame();

/// Leaves the Overlay state: later drawing keeps the tags (every frame render starts so, and a video does).
void ResetHdLightOverlay();

/// True when the pixel lies in the captured frame.
bool IsInCapturedFrame(const uint8_t *pixel);

/// In Overlay state, for a surface whose region origin lies in the captured frame: clears the tags under
/// the rectangle (relative to the surface's region, clipped to it and to the frame).
void NoteHdOverlayPixel(const Surface &out, Rectangle rect);

} // namespace morvellian
