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

/// Sixteen pixels: a lane of `from` that is not 0 is copied into `to` and clears the tag under it.
using PixelLanes = uint8_t __attribute__((vector_size(16)));

/// Over the row's pixels of `from` that are not 0: copies them into `to` and clears the tags under them,
/// each when given (null: not). Sixteen pixels at a time, the remainder of a row of sixteen or more as its
/// last sixteen once more (doing pixels twice gives what doing them once does); a shorter row eight at a
/// time, its remainder as its last eight once more, or one by one in a row shorter than eight. `to` does not
/// overlap `from`. Made for each use of the two targets, so that a row's pixels do not test them.
template <bool CopyPixels, bool ClearTags>
void CopyNonZero(uint8_t *to, uint8_t *tags, const uint8_t *from, int n)
{
	const auto lanes = [&](int i) {
		PixelLanes source;
		std::memcpy(&source, from + i, sizeof(source));
		const auto mask = reinterpret_cast<PixelLanes>(source != 0);
		if constexpr (CopyPixels) {
			PixelLanes target;
			std::memcpy(&target, to + i, sizeof(target));
			target = (target & ~mask) | (source & mask);
			std::memcpy(to + i, &target, sizeof(target));
		}
		if constexpr (ClearTags) {
			PixelLanes cleared;
			std::memcpy(&cleared, tags + i, sizeof(cleared));
			cleared &= ~mask;
			std::memcpy(tags + i, &cleared, sizeof(cleared));
		}
	};
	if (n >= 16) {
		int i = 0;
		for (; i + 16 <= n; i += 16)
			lanes(i);
		if (i < n)
			lanes(n - 16);
		return;
	}
	int i = 0;
	const auto word = [&](int i) {
		uint64_t source;
		std::memcpy(&source, from + i, sizeof(source));
		const uint64_t mask = NonZeroBytes(source);
		if (mask == 0)
			return;
		if constexpr (CopyPixels) {
			uint64_t target;
			std::memcpy(&target, to + i, sizeof(target));
			target = (target & ~mask) | (source & mask);
			std::memcpy(to + i, &target, sizeof(target));
		}
		if constexpr (ClearTags) {
			uint64_t cleared;
			std::memcpy(&cleared, tags + i, sizeof(cleared));
			cleared &= ~mask;
			std::memcpy(tags + i, &cleared, sizeof(cleared));
		}
	};
	for (; i + 8 <= n; i += 8)
		word(i);
	if (i < n && n >= 8) {
		word(n - 8);
		return;
	}
	for (; i < n; ++i) {
		if (from[i] == 0)
			continue;
		if constexpr (CopyPixels)
			to[i] = from[i];
		if constexpr (ClearTags)
			tags[i] = 0;
	}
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
	// The tags under the copy's opaque pixels, in Overlay state.
	uint8_t *tags = nullptr;
	if (HdLightCapture.state == HdCaptureState::Overlay && IsInCapturedFrame(dst.begin())
	    && dst.pitch() == HdLightCapture.pitch && IsInCapturedFrame(to)
	    && IsInCapturedFrame(dst.at(target.x + srcRect.width - 1, target.y + srcRect.height - 1))) {
		const size_t firstTag = static_cast<size_t>(to - HdLightCapture.frameBase);
		const auto frameColumn = static_cast<int>(firstTag % HdLightCapture.pitch);
		if (frameColumn + srcRect.width <= HdLightCapture.width) {
			tags = HdLightCapture.tagPlane + firstTag;
			const size_t firstRow = firstTag / HdLightCapture.pitch;
			NoteTagColumnsWritten(firstRow, firstRow + static_cast<size_t>(srcRect.height), static_cast<uint32_t>(frameColumn),
			    static_cast<uint32_t>(frameColumn + srcRect.width));
		}
	}

	const uint8_t *from = src.at(srcRect.x, srcRect.y);
	const ptrdiff_t tagPitch = tags != nullptr ? HdLightCapture.pitch : 0;
	if (src.surface != dst.surface) {
		if (tags != nullptr) {
			for (int row = 0; row < srcRect.height; ++row, from += src.pitch(), to += dst.pitch(), tags += tagPitch)
				CopyNonZero<true, true>(to, tags, from, srcRect.width);
		} else {
			for (int row = 0; row < srcRect.height; ++row, from += src.pitch(), to += dst.pitch())
				CopyNonZero<true, false>(to, nullptr, from, srcRect.width);
		}
	} else {
		// Rows of one surface may overlap: the tags first, then the pixels one by one, in order.
		const uint8_t *tagsFrom = from;
		for (int row = 0; tags != nullptr && row < srcRect.height; ++row, tagsFrom += src.pitch(), tags += tagPitch)
			CopyNonZero<false, true>(nullptr, tags, tagsFrom, srcRect.width);
		for (int row = 0; row < srcRect.height; ++row, from += src.pitch(), to += dst.pitch()) {
			for (int column = 0; column < srcRect.width; ++column) {
				if (from[column] != 0)
					to[column] = from[column];
			}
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
