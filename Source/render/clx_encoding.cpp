/*
 * Builds CLX byte streams by appending to one growing vector. The encoder walks each frame's rows,
 * gathers see-through pixels in a counter and hands opaque stretches to a splitter, which chooses
 * between the fill and literal run writers. Offsets are taken from the vector's size as each frame
 * begins, so the table space has to be in place before the first frame.
 */
#include "render/clx_encoding.hpp"

#include <algorithm>
#include <cstring>

#include "engine/host_render_hooks.hpp"

namespace morvellian {

void AppendClxTransparentRun(unsigned count, std::vector<uint8_t> &out)
{
	while (count >= 127) {
		out.push_back(127);
		count -= 127;
	}
	if (count != 0)
		out.push_back(static_cast<uint8_t>(count));
}

// The control byte is 191 - count, so 63 pixels give 0x80 and one gives 190. A count of 70 becomes
// 0x80, colour, 184, colour.
void AppendClxFillRun(uint8_t colour, unsigned count, std::vector<uint8_t> &out)
{
	while (count >= 63) {
		out.push_back(0x80);
		out.push_back(colour);
		count -= 63;
	}
	if (count != 0) {
		out.push_back(static_cast<uint8_t>(191 - count));
		out.push_back(colour);
	}
}

// The control byte is 256 - count, so 65 pixels give 0xBF and one gives 255. A count of 0 writes
// nothing, which lets the splitter pass empty stretches.
void AppendClxPixelRun(const uint8_t *pixels, unsigned count, std::vector<uint8_t> &out)
{
	while (count >= 65) {
		out.push_back(0xBF);
		out.insert(out.end(), pixels, pixels + 65);
		pixels += 65;
		count -= 65;
	}
	if (count != 0) {
		out.push_back(static_cast<uint8_t>(256 - count));
		out.insert(out.end(), pixels, pixels + count);
	}
}

void AppendClxOpaquePixels(std::span<const uint8_t> pixels, std::vector<uint8_t> &out)
{
	const size_t size = pixels.size();
	size_t written = 0;
	size_t run = 0;
	while (run < size) {
		size_t end = run + 1;
		while (end < size && pixels[end] == pixels[run])
			++end;
		const size_t length = end - run;
		const bool last = end == size;
		// A pair in mid-stretch stays literal, since a fill would save no bytes and would break up
		// the literal run. For 5 5 7 9 9 9 4 4 this writes literal 5 5 7, fill 9 x 3, fill 4 x 2.
		if ((!last && length >= 3) || (last && length >= 2)) {
			AppendClxPixelRun(pixels.data() + written, static_cast<unsigned>(run - written), out);
			AppendClxFillRun(pixels[run], static_cast<unsigned>(length), out);
			written = end;
		}
		run = end;
	}
	AppendClxPixelRun(pixels.data() + written, static_cast<unsigned>(size - written), out);
}

std::unique_ptr<uint8_t[]> CopyClxBytes(const std::vector<uint8_t> &bytes)
{
	auto copy = std::make_unique<uint8_t[]>(bytes.size());
	std::memcpy(copy.get(), bytes.data(), bytes.size());
	return copy;
}

OwnedClxSpriteList EncodeSurfaceAsClx(const Surface &region, unsigned frameCount, std::optional<uint8_t> transparent)
{
	const unsigned width = static_cast<unsigned>(std::max(region.w(), 0));
	// Rows left over by the division are not encoded: 100 rows in 3 frames give 33 each.
	const unsigned height = frameCount == 0 ? 0 : static_cast<unsigned>(std::max(region.h(), 0)) / frameCount;
	std::vector<uint8_t> out;
	out.reserve(4 * (size_t { frameCount } + 2) + (6 + size_t { width } * height + height) * frameCount);
	out.resize(4 * (size_t { frameCount } + 2));
	PutClxU32(out, 0, frameCount);
	for (unsigned frame = 0; frame < frameCount; ++frame) {
		PutClxU32(out, 4 * (size_t { frame } + 1), static_cast<uint32_t>(out.size()));
		const size_t header = out.size();
		out.resize(header + 6);
		PutClxU16(out, header, 6);
		PutClxU16(out, header + 2, static_cast<uint16_t>(width));
		PutClxU16(out, header + 4, static_cast<uint16_t>(height));
		unsigned pendingTransparent = 0;
		// Rows go bottom first, the order in which the decoders climb the surface. The transparent
		// count carries over row ends, while opaque runs stop at them.
		for (unsigned row = height; row-- > 0;) {
			const uint8_t *pixels = region.at(0, static_cast<int>(frame * height + row));
			if (!transparent) {
				AppendClxOpaquePixels({ pixels, width }, out);
				continue;
			}
			unsigned x = 0;
			while (x < width) {
				if (pixels[x] == *transparent) {
					++pendingTransparent;
					++x;
					continue;
				}
				unsigned end = x;
				while (end < width && pixels[end] != *transparent)
					++end;
				AppendClxTransparentRun(pendingTransparent, out);
				pendingTransparent = 0;
				AppendClxOpaquePixels({ pixels + x, end - x }, out);
				x = end;
			}
		}
		// Trailing transparent pixels are written too, so the frame's runs add up to width x
		// height.
		AppendClxTransparentRun(pendingTransparent, out);
	}
	PutClxU32(out, 4 * (size_t { frameCount } + 1), static_cast<uint32_t>(out.size()));
	OwnedClxSpriteList list(CopyClxBytes(out));
	if (const HostRenderHooks *hooks = InstalledHostRenderHooks; hooks != nullptr && hooks->onSurfaceCutIntoSprites != nullptr)
		hooks->onSurfaceCutIntoSprites(region, static_cast<int32_t>(frameCount), list.data(), out.size());
	return list;
}

} // namespace morvellian
