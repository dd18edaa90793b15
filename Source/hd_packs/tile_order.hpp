#pragma once
// The draw-order buffer of the HD tiles and the view tint capture.
//
// The buffer holds one value per pixel of the 8-bit frame: 0 where no classic pixel was drawn after the
// tiles (the HD quads may cover it), v in 1..65534 where a classic pixel was drawn after the first v quads
// of the frame, 65535 where it was drawn after the whole world (the interface). It is filled by comparing
// the frame before and after the classic drawing of a tile's sprites (captures) and by comparing the final
// frame with a snapshot taken after the world pass (overlay pixels). Only the row spans that were marked
// are cleared again, so a reset costs what the last frame touched.
//
// The tint capture keeps the view before and after the classic full-view tint, so that the frame handed
// to the host can show the view untinted and tinted view pixels do not count as interface pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvellian {

struct OrderRect {
	int x = 0, y = 0, width = 0, height = 0;
	bool operator==(const OrderRect &) const = default;
};

/// The value of pixels drawn after the whole world.
constexpr uint16_t OverlayOrderValue = 65535;

class HdTileOrderBuffer {
public:
	/// Takes the size (negative counts as 0); a new size zeroes every value, an unchanged one only the
	/// marked spans. Drops a pending capture, the world snapshot and the overlay undo.
	void ResetOrderBuffer(int width, int height);
	/// Ends a pending capture, then snapshots the clipped rectangle; pixels drawn there before the capture
	/// ends get at least `value`.
	void BeginOrderCapture(const uint8_t *pixels, int pitch, OrderRect rect, uint16_t value);
	void EndOrderCapture(const uint8_t *pixels, int pitch);
	/// Raises to `value` every order value in the rectangle whose frame pixel differs from the snapshot
	/// (rectangle sized); with keepUndo the values it overwrites are logged first.
	void MarkChangedPixels(const uint8_t *pixels, int pitch, OrderRect rect, const uint8_t *snapshot, uint16_t value, bool keepUndo);
	void TakeWorldSnapshot(const uint8_t *pixels, int pitch, OrderRect rect);
	/// Marks the pixels that differ from the world snapshot as overlay pixels, undoing the previous overlay
	/// marking first; false without a world snapshot or pixels.
	bool MarkOverlayPixels(const uint8_t *pixels, int pitch);
	/// Scales the values of the zoomed view in place as the 8-bit view is scaled (zoom in quarter steps)
	/// and clears everything beside it.
	void ZoomOrderBuffer(int zoomedWidth, int xOffset, int rows, int zoom);

	[[nodiscard]] int width() const { return width_; }
	[[nodiscard]] int height() const { return height_; }
	[[nodiscard]] const std::vector<uint16_t> &values() const { return values_; }
	[[nodiscard]] uint16_t at(int x, int y) const { return values_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)]; }
	[[nodiscard]] bool capturePending() const { return capturePending_; }
	[[nodiscard]] bool hasWorldSnapshot() const { return worldValid_; }

private:
	struct Span {
		int lo = 0, hi = 0;
	};
	struct UndoRecord {
		int64_t offset;
		int32_t count;
		int64_t saved;
	};

	[[nodiscard]] OrderRect Clip(OrderRect rect) const;
	void Snapshot(const uint8_t *pixels, int pitch, OrderRect rect, std::vector<uint8_t> &into) const;

	int width_ = 0;
	int height_ = 0;
	std::vector<uint16_t> values_;
	std::vector<Span> spans_;
	bool capturePending_ = false;
	uint16_t captureValue_ = 0;
	OrderRect captureRect_;
	std::vector<uint8_t> captureSnapshot_;
	bool worldValid_ = false;
	OrderRect worldRect_;
	std::vector<uint8_t> worldSnapshot_;
	bool undoValid_ = false;
	std::vector<UndoRecord> undoLog_;
	std::vector<uint16_t> savedValues_;
};

class ViewTintCapture {
public:
	/// Before the tint pass: keeps the rectangle (clipped to the frame) of the untinted view.
	void CaptureBefore(const uint8_t *pixels, int pitch, int frameWidth, int frameHeight, OrderRect rect);
	/// Right after the tint pass.
	void CaptureAfter(const uint8_t *pixels, int pitch);
	/// The frame with the tinted pixels that the tint left unchanged since restored; `outPitch` is the
	/// returned pixels' pitch. Without a tint that fits the frame, the frame itself.
	const uint8_t *UndoViewTint(const uint8_t *pixels, int pitch, int frameWidth, int frameHeight, int &outPitch);
	void InvalidateTintCapture() { untintedValid_ = tintedValid_ = false; }

private:
	OrderRect rect_;
	bool untintedValid_ = false;
	bool tintedValid_ = false;
	std::vector<uint8_t> untinted_;
	std::vector<uint8_t> tinted_;
	std::vector<uint8_t> output_;
};

} // namespace morvellian
