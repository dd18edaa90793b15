#include "engine/surface_copy.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/back_buffer.hpp"
#include "engine/blend_tables.hpp"
#include "engine/hd_capture.hpp"
#include "engine/host_render_hooks.hpp"

namespace morvellian {

namespace {

/// Clips the copy to the destination's region; false when nothing is left to copy.
bool ClipCopy(Rectangle &srcRect, const Surface &dst, Point &target)
{
	if (target.x < 0) {
		srcRect.x -= target.x;
		srcRect.width += target.x;
		target.x = 0;
	}
	if (target.y < 0) {
		srcRect.y -= target.y;
		srcRect.height += target.y;
		target.y = 0;
	}
	srcRect.width = std::min(srcRect.width, dst.w() - target.x);
	srcRect.height = std::min(srcRect.height, dst.h() - target.y);
	return srcRect.width > 0 && srcRect.height > 0;
}

/// Per byte of the word: 0xFF where the byte is not 0, else 0.
uint64_t NonZeroBytes(uint64_t word)
{
	constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7FULL;
	const uint64_t high = (((word & Low7) + Low7) | word) & ~Low7;
	return (high >> 7) * 0xFF;
}

/// Replaces the bytes of `to` over which `from` is not 0 by `apply(to, from, mask)`, eight at a time
/// (mask: 0xFF for each such byte); the remainder as the row's last eight bytes, or one by one in a row
/// shorter than eight. `apply` gives the same when applied twice.
template <typename Apply>
void ForNonZeroBytes(uint8_t *to, const uint8_t *from, int n, Apply apply)
{
	int i = 0;
	for (; i + 8 <= n; i += 8) {
		uint64_t source;
		std::memcpy(&source, from + i, sizeof(source));
		const uint64_t mask = NonZeroBytes(source);
		if (mask == 0)
			continue;
		uint64_t target;
		std::memcpy(&target, to + i, sizeof(target));
		target = apply(target, source, mask);
		std::memcpy(to + i, &target, sizeof(target));
	}
	if (i < n && n >= 8) {
		// The last eight bytes once more: applying twice gives what applying once does.
		i = n - 8;
		uint64_t source;
		std::memcpy(&source, from + i, sizeof(source));
		const uint64_t mask = NonZeroBytes(source);
		uint64_t target;
		std::memcpy(&target, to + i, sizeof(target));
		target = apply(target, source, mask);
		std::memcpy(to + i, &target, sizeof(target));
		return;
	}
	for (; i < n; ++i) {
		if (from[i] != 0)
			to[i] = static_cast<uint8_t>(apply(to[i], from[i], 0xFF));
	}
}

/// The row's pixels of `from` that are not 0, copied over `to`; the two rows do not overlap.
void CopyNonZeroPixels(uint8_t *to, const uint8_t *from, int n)
{
	ForNonZeroBytes(to, from, n, [](uint64_t target, uint64_t source, uint64_t mask) { return (target & ~mask) | (source & mask); });
}

/// The tags under the row's pixels of `from` that are not 0, cleared.
void ClearTagsUnderNonZero(uint8_t *tags, const uint8_t *from, int n)
{
	ForNonZeroBytes(tags, from, n, [](uint64_t target, uint64_t, uint64_t mask) { return target & ~mask; });
}

void ReportCopy(const Surface &dst, const Surface &src, const Rectangle &srcRect, Point target, uint8_t masked)
{
	if (const HostRenderHooks *hooks = InstalledHostRenderHooks; hooks != nullptr && hooks->onSurfaceRectCopied != nullptr)
		hooks->onSurfaceRectCopied(dst, src, srcRect.x, srcRect.y, srcRect.width, srcRect.height, target.x, target.y, masked);
}

} // namespace

void CopySurfaceRectClipped(const Surface &src, Rectangle &srcRect, const Surface &dst, Point target)
{
	if (!ClipCopy(srcRect, dst, target))
		return;
	NoteSurfaceWritten(dst, { target.x, target.y, srcRect.width, srcRect.height });
	if (HdLightCapture.state == HdCaptureState::Overlay && IsInCapturedFrame(dst.begin()))
		NoteHdOverlayPixel(dst, { target.x, target.y, srcRect.width, srcRect.height });

	const uint8_t *from = src.at(srcRect.x, srcRect.y);
	uint8_t *to = dst.at(target.x, target.y);
	for (int row = 0; row < srcRect.height; ++row, from += src.pitch(), to += dst.pitch())
		std::memcpy(to, from, srcRect.width);

	ReportCopy(dst, src, srcRect, target, 0);
}

void CopySurfaceRectMasked(const Surface &src, Rectangle &srcRect, const Surface &dst, Point target)
{
	if (!ClipCopy(srcRect, dst, target))
		return;
	NoteSurfaceWritten(dst, { target.x, target.y, srcRect.width, srcRect.height });

	uint8_t *to = dst.at(target.x, target.y);
	if (HdLightCapture.state == HdCaptureState::Overlay && IsInCapturedFrame(dst.begin())
	    && dst.pitch() == HdLightCapture.pitch && IsInCapturedFrame(to)
	    && IsInCapturedFrame(dst.at(target.x + srcRect.width - 1, target.y + srcRect.height - 1))) {
		const size_t firstTag = static_cast<size_t>(to - HdLightCapture.frameBase);
		const auto frameColumn = static_cast<int>(firstTag % HdLightCapture.pitch);
		if (frameColumn + srcRect.width <= HdLightCapture.width) {
			const uint8_t *from = src.at(srcRect.x, srcRect.y);
			uint8_t *tags = HdLightCapture.tagPlane + firstTag;
			const size_t firstRow = firstTag / HdLightCapture.pitch;
			NoteTagColumnsWritten(firstRow, firstRow + static_cast<size_t>(srcRect.height), static_cast<uint32_t>(frameColumn),
			    static_cast<uint32_t>(frameColumn + srcRect.width));
			for (int row = 0; row < srcRect.height; ++row, from += src.pitch(), tags += HdLightCapture.pitch)
				ClearTagsUnderNonZero(tags, from, srcRect.width);
		}
	}

	const uint8_t *from = src.at(srcRect.x, srcRect.y);
	// Rows of one surface may overlap: those are copied pixel by pixel, in order.
	const bool apart = src.surface != dst.surface;
	for (int row = 0; row < srcRect.height; ++row, from += src.pitch(), to += dst.pitch()) {
		if (apart) {
			CopyNonZeroPixels(to, from, srcRect.width);
			continue;
		}
		for (int column = 0; column < srcRect.width; ++column) {
			if (from[column] != 0)
				to[column] = from[column];
		}
	}

	ReportCopy(dst, src, srcRect, target, 1);
}

void BlendSurfacePixel(const Surface &out, Point position, uint8_t colour)
{
	if (position.x < 0 || position.y < 0 || position.x >= out.w() || position.y >= out.h())
		return;
	uint8_t *pixel = out.at(position.x, position.y);
	*pixel = BlendTable[colour][*pixel];
	NoteSurfaceWritten(out, { position.x, position.y, 1, 1 });
	if (HdLightCapture.state == HdCaptureState::Overlay && IsInCapturedFrame(pixel)) {
		const auto offset = static_cast<size_t>(pixel - HdLightCapture.frameBase);
		HdLightCapture.tagPlane[offset] = 0;
		NoteTagsWritten(offset, offset + 1);
	}
}

} // namespace morvellian
