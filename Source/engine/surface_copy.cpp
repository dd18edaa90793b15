#include "engine/surface_copy.hpp"

#include <algorithm>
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
			for (int row = 0; row < srcRect.height; ++row, from += src.pitch(), tags += HdLightCapture.pitch) {
				for (int column = 0; column < srcRect.width; ++column) {
					if (from[column] != 0)
						tags[column] = 0;
				}
			}
		}
	}

	const uint8_t *from = src.at(srcRect.x, srcRect.y);
	for (int row = 0; row < srcRect.height; ++row, from += src.pitch(), to += dst.pitch()) {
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
