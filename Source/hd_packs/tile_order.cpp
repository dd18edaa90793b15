/*
 * Keeps a 16-bit order value for each pixel of an 8-bit frame and, separately, can take a tint
 * back out of a frame. Both work by comparison: pixels are copied before a drawing step and
 * checked against the frame afterwards, so the drawing code itself need not report what it
 * touched. The order buffer must be sized by ResetOrderBuffer before captures can mark anything.
 * For a tint, CaptureBefore and CaptureAfter enclose the tinting, and UndoViewTint can then be
 * called.
 */
#include "hd_packs/tile_order.hpp"

#include <algorithm>
#include <cstring>

#include "hd_packs/engine_services.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

namespace {

uint64_t Load64(const uint8_t *bytes)
{
	// memcpy allows loads from any address, aligned or not.
	uint64_t value;
	std::memcpy(&value, bytes, sizeof(value));
	return value;
}

/// The first column at which the rows differ, or `width`; skips equal 8-byte blocks.
int FirstDifference(const uint8_t *a, const uint8_t *b, int width)
{
	// For a difference at column 13, the block loop stops at 8 and the byte loop walks on to 13.
	int i = 0;
	while (i + 8 <= width && Load64(a + i) == Load64(b + i))
		i += 8;
	while (i < width && a[i] == b[i])
		++i;
	return i;
}

/// One past the last column at which the rows differ (at least `from`).
int LastDifferenceEnd(const uint8_t *a, const uint8_t *b, int from, int width)
{
	int k = width;
	// Blocks are compared from the right end and never reach below `from`.
	while (k - 8 >= from && Load64(a + k - 8) == Load64(b + k - 8))
		k -= 8;
	while (k > from && a[k - 1] == b[k - 1])
		--k;
	return k;
}

// A rectangle at x = -5 with width 20 in a frame 10 wide becomes x = 0, width 10. Negative sizes
// count as 0, and one wholly outside comes back empty.
OrderRect ClipTo(OrderRect rect, int width, int height)
{
	const int x0 = std::clamp(rect.x, 0, width);
	const int y0 = std::clamp(rect.y, 0, height);
	const int x1 = std::clamp(rect.x + std::max(rect.width, 0), 0, width);
	const int y1 = std::clamp(rect.y + std::max(rect.height, 0), 0, height);
	return { x0, y0, x1 - x0, y1 - y0 };
}

bool IsEmpty(const OrderRect &rect)
{
	return rect.width <= 0 || rect.height <= 0;
}

void CopyRect(const uint8_t *pixels, int pitch, OrderRect rect, std::vector<uint8_t> &into)
{
	into.resize(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height));
	for (int r = 0; r < rect.height; ++r)
		std::memcpy(into.data() + static_cast<size_t>(r) * rect.width, pixels + static_cast<ptrdiff_t>(rect.y + r) * pitch + rect.x, static_cast<size_t>(rect.width));
}

} // namespace

OrderRect HdTileOrderBuffer::Clip(OrderRect rect) const
{
	return ClipTo(rect, width_, height_);
}

void HdTileOrderBuffer::Snapshot(const uint8_t *pixels, int pitch, OrderRect rect, std::vector<uint8_t> &into) const
{
	CopyRect(pixels, pitch, rect, into);
}

void HdTileOrderBuffer::ResetOrderBuffer(int width, int height)
{
	width = std::max(width, 0);
	height = std::max(height, 0);
	// With the size unchanged, only the columns in each row's span are cleared. This relies on
	// every non-zero value lying inside the span of its row, so code that writes values_ must
	// widen spans_ too.
	if (width != width_ || height != height_ || spans_.size() != static_cast<size_t>(height)) {
		width_ = width;
		height_ = height;
		values_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
		spans_.assign(static_cast<size_t>(height), {});
	} else {
		for (int y = 0; y < height_; ++y) {
			const Span span = spans_[y];
			const int lo = std::clamp(span.lo, 0, width_);
			const int hi = std::clamp(span.hi, 0, width_);
			if (lo < hi)
				std::fill_n(values_.begin() + static_cast<ptrdiff_t>(y) * width_ + lo, hi - lo, uint16_t { 0 });
		}
	}
	std::fill(spans_.begin(), spans_.end(), Span {});
	capturePending_ = false;
	worldValid_ = false;
	undoValid_ = false;
}

void HdTileOrderBuffer::BeginOrderCapture(const uint8_t *pixels, int pitch, OrderRect rect, uint16_t value)
{
	// Closes a capture still open, so successive draws can each call Begin without an End between
	// them. It must run before captureRect_ and captureValue_ are replaced.
	EndOrderCapture(pixels, pitch);
	captureRect_ = Clip(rect);
	captureValue_ = value;
	if (IsEmpty(captureRect_) || pixels == nullptr)
		return;
	Snapshot(pixels, pitch, captureRect_, captureSnapshot_);
	capturePending_ = true;
}

void HdTileOrderBuffer::EndOrderCapture(const uint8_t *pixels, int pitch)
{
	if (!capturePending_)
		return;
	capturePending_ = false;
	// A capture with value 0 ends without marking anything.
	if (captureValue_ != 0 && pixels != nullptr)
		MarkChangedPixels(pixels, pitch, captureRect_, captureSnapshot_.data(), captureValue_, false);
}

// Values are only ever raised: marking 7 over a 9 leaves the 9. A pixel redrawn in its old colour
// counts as unchanged.
void HdTileOrderBuffer::MarkChangedPixels(const uint8_t *pixels, int pitch, OrderRect rect, const uint8_t *snapshot, uint16_t value, bool keepUndo)
{
	for (int r = 0; r < rect.height; ++r) {
		const int y = rect.y + r;
		const uint8_t *frameRow = pixels + static_cast<ptrdiff_t>(y) * pitch + rect.x;
		const uint8_t *snapshotRow = snapshot + static_cast<size_t>(r) * static_cast<size_t>(rect.width);
		const int j = FirstDifference(frameRow, snapshotRow, rect.width);
		if (j == rect.width)
			continue;
		// Column j is known to differ, so the search may stop at j + 1 and the range j..k is never
		// empty.
		const int k = LastDifferenceEnd(frameRow, snapshotRow, j + 1, rect.width);
		Span &span = spans_[y];
		if (span.lo < span.hi) {
			span.lo = std::min(span.lo, rect.x + j);
			span.hi = std::max(span.hi, rect.x + k);
		} else {
			span = { rect.x + j, rect.x + k };
		}
		uint16_t *row = values_.data() + static_cast<ptrdiff_t>(y) * width_ + rect.x;
		// The whole range is saved before the loop below changes it. Each record holds the
		// position in values_, the count and the start in savedValues_.
		if (keepUndo) {
			undoLog_.push_back({ static_cast<int64_t>(y) * width_ + rect.x + j, k - j, static_cast<int64_t>(savedValues_.size()) });
			savedValues_.insert(savedValues_.end(), row + j, row + k);
		}
		for (int i = j; i < k; ++i) {
			if (frameRow[i] != snapshotRow[i] && row[i] < value)
				row[i] = value;
		}
	}
}

void HdTileOrderBuffer::TakeWorldSnapshot(const uint8_t *pixels, int pitch, OrderRect rect)
{
	worldRect_ = Clip(rect);
	// The undo log belongs to the previous snapshot; dropping it makes the overlay values marked
	// so far permanent until they are cleared or raised.
	undoValid_ = false;
	if (IsEmpty(worldRect_) || pixels == nullptr) {
		worldValid_ = false;
		return;
	}
	Snapshot(pixels, pitch, worldRect_, worldSnapshot_);
	worldValid_ = true;
}

bool HdTileOrderBuffer::MarkOverlayPixels(const uint8_t *pixels, int pitch)
{
	if (!worldValid_ || pixels == nullptr)
		return false;
	// Rolls back the previous marking against the same snapshot, so a pixel the overlay no longer
	// covers loses its overlay value. Spans are not narrowed again, which only means more columns
	// to clear later.
	if (undoValid_) {
		for (const UndoRecord &record : undoLog_)
			std::copy_n(savedValues_.begin() + record.saved, record.count, values_.begin() + record.offset);
	}
	undoValid_ = true;
	undoLog_.clear();
	savedValues_.clear();
	MarkChangedPixels(pixels, pitch, worldRect_, worldSnapshot_.data(), OverlayOrderValue, true);
	return true;
}

// Makes the order values follow a zoomed view and clears the columns beside it. With width_ 640,
// xOffset 320 and zoomedWidth 400, the view is clamped to 320 columns, so columns 320 to 639 are
// kept.
void HdTileOrderBuffer::ZoomOrderBuffer(int zoomedWidth, int xOffset, int rows, int zoom)
{
	capturePending_ = false;
	rows = std::min(height_, rows);
	if (xOffset < 0 || rows < 1)
		return;
	const int clampedWidth = std::min(std::max(width_ - xOffset, 0), std::max(zoomedWidth, 0));
	if (zoom > 4 && clampedWidth > 0) {
		const ZoomGeometry rect = ComputeZoomGeometry(zoom, xOffset + clampedWidth, rows, clampedWidth, xOffset);
		ZoomViewRegion(values_.data(), width_, rect);
	}
	const int lo = std::min(width_, xOffset);
	const int hi = std::min(width_, xOffset + clampedWidth);
	for (int y = 0; y < rows; ++y) {
		uint16_t *row = values_.data() + static_cast<ptrdiff_t>(y) * width_;
		std::fill(row, row + lo, uint16_t { 0 });
		std::fill(row + hi, row + width_, uint16_t { 0 });
		// The zoom can move values to other columns, so the span becomes the full view; everything
		// outside it was just set to 0.
		spans_[y] = clampedWidth > 0 ? Span { lo, hi } : Span {};
	}
}

void ViewTintCapture::CaptureBefore(const uint8_t *pixels, int pitch, int frameWidth, int frameHeight, OrderRect rect)
{
	const OrderRect clipped = ClipTo(rect, frameWidth, frameHeight);
	if (IsEmpty(clipped) || pixels == nullptr) {
		untintedValid_ = false;
		return;
	}
	// With the same rectangle, a pixel that still has its tinted colour is taken as not redrawn
	// and keeps its stored original. If 40 was tinted to 72, a 72 now keeps 40, while a 50
	// replaces it. Copying everything would store tinted colours as originals.
	if (tintedValid_ && clipped == rect_) {
		for (int r = 0; r < clipped.height; ++r) {
			const uint8_t *row = pixels + static_cast<ptrdiff_t>(clipped.y + r) * pitch + clipped.x;
			const size_t base = static_cast<size_t>(r) * static_cast<size_t>(clipped.width);
			for (int i = 0; i < clipped.width; ++i) {
				if (row[i] != tinted_[base + i])
					untinted_[base + i] = row[i];
			}
		}
	} else {
		rect_ = clipped;
		CopyRect(pixels, pitch, clipped, untinted_);
	}
	untintedValid_ = true;
}

void ViewTintCapture::CaptureAfter(const uint8_t *pixels, int pitch)
{
	if (!untintedValid_ || pixels == nullptr)
		return;
	CopyRect(pixels, pitch, rect_, tinted_);
	// Each CaptureAfter uses up one CaptureBefore; a second call in a row does nothing.
	untintedValid_ = false;
	tintedValid_ = true;
}

// Returns either `pixels` itself or the internal copy, so the caller must read the result with
// outPitch. The copy is overwritten by the next call that undoes a tint.
const uint8_t *ViewTintCapture::UndoViewTint(const uint8_t *pixels, int pitch, int frameWidth, int frameHeight, int &outPitch)
{
	outPitch = pitch;
	if (!tintedValid_ || pixels == nullptr || frameWidth < 1 || frameHeight < 1 || rect_.x < 0 || rect_.y < 0
	    || rect_.x + rect_.width > frameWidth || rect_.y + rect_.height > frameHeight)
		return pixels;
	output_.resize(static_cast<size_t>(frameWidth) * static_cast<size_t>(frameHeight));
	for (int y = 0; y < frameHeight; ++y)
		std::memcpy(output_.data() + static_cast<size_t>(y) * frameWidth, pixels + static_cast<ptrdiff_t>(y) * pitch, static_cast<size_t>(frameWidth));
	for (int r = 0; r < rect_.height; ++r) {
		uint8_t *row = output_.data() + static_cast<size_t>(rect_.y + r) * frameWidth + rect_.x;
		const size_t base = static_cast<size_t>(r) * static_cast<size_t>(rect_.width);
		for (int i = 0; i < rect_.width; ++i) {
			// Pixels drawn over the tint since then differ from the tinted colour and stay as they
			// are.
			if (row[i] == tinted_[base + i])
				row[i] = untinted_[base + i];
		}
	}
	outPitch = frameWidth;
	return output_.data();
}

} // namespace morvellian
