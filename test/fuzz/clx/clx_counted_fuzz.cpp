// Fuzzes CLX sprite data whose list count comes from the caller (a table or a loader that knows how many
// facing directions a sheet holds) rather than from the data: for any count the set is refused with a
// text or every frame of every list draws without reading or writing out of bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <SDL.h>

#include "render/clx_draw.hpp"
#include "render/clx_loading.hpp"
#include "render/clx_sprite.hpp"

using namespace morvellian;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static SDL_Surface *sdl = SDL_CreateRGBSurfaceWithFormat(0, 48, 40, 8, SDL_PIXELFORMAT_INDEX8);
	const Surface out(sdl, SDL_Rect { 4, 4, 36, 30 });
	if (size < 2)
		return 0;
	// The caller's count: small counts mostly, as the loaders give, and now and then a large one.
	const uint16_t lists = data[0] < 0xF0 ? static_cast<uint16_t>(data[0] % 9) : static_cast<uint16_t>(data[0] << 4 | data[1]);
	data += 2;
	size -= 2;
	auto bytes = std::make_unique<uint8_t[]>(size);
	std::copy(data, data + size, bytes.get());
	auto set = OwnClxSpriteData("fuzz.clx", std::move(bytes), size, lists);
	if (!set)
		return 0;
	if (set->dataSize() > size)
		__builtin_trap(); // a sound set lies within its buffer
	for (uint16_t direction = 0; direction < (set->isSheet() ? set->numLists() : 1); ++direction) {
		const ClxSpriteList list = set->listFor(direction);
		for (uint32_t i = 0; i < list.numSprites(); ++i) {
			const ClxSprite sprite = list.ClxSpriteAt(i);
			RenderClxSprite(out, { 3, 20 }, sprite);
			RenderClxOutline(out, 1, { -2, 5 }, sprite);
			(void)IsClxPixelSolid({ 0, 0 }, sprite);
		}
	}
	return 0;
}
