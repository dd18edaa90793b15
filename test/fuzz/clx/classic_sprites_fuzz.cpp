// Fuzzes the conversion of classic CEL and CL2 files to CLX: for any bytes and frame width the data is
// refused with a text, or the result is a sound sprite set (every frame covers exactly its width x
// height, no run crosses its row) that draws without reading or writing out of bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <SDL.h>

#include "render/classic_sprites.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_sprite.hpp"

using namespace morvellian;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static SDL_Surface *sdl = SDL_CreateRGBSurfaceWithFormat(0, 48, 40, 8, SDL_PIXELFORMAT_INDEX8);
	const Surface out(sdl, SDL_Rect { 4, 4, 36, 30 });
	if (size < 2)
		return 0;
	// The first byte picks the format and the width (small widths mostly, as the sprites have).
	const bool cl2 = (data[0] & 0x80) != 0;
	const auto width = static_cast<uint16_t>((data[0] & 0x7F) == 0x7F ? 300 + data[1] : (data[0] & 0x7F));
	data += 2;
	size -= 2;
	// An exact-size copy, so that any read past the end is caught.
	auto bytes = std::make_unique<uint8_t[]>(size);
	std::copy(data, data + size, bytes.get());
	std::vector<uint8_t> clx;
	const auto lists = cl2 ? ConvertCl2ToClx(bytes.get(), size, width, clx) : ConvertCelToClx(bytes.get(), size, width, clx);
	if (!lists)
		return 0;
	if (!ValidateClxSpriteSet(clx.data(), clx.size(), *lists).empty())
		__builtin_trap(); // the converter's output is always sound
	for (uint16_t direction = 0; direction < (*lists != 0 ? *lists : 1); ++direction) {
		const ClxSpriteList list = *lists != 0 ? ClxSpriteSheet(clx.data(), *lists).list(direction) : ClxSpriteList(clx.data());
		for (uint32_t i = 0; i < list.numSprites(); ++i)
			RenderClxSprite(out, { 3, 20 }, list.ClxSpriteAt(i));
	}
	return 0;
}
