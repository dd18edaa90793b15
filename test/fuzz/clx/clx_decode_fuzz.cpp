// Fuzzes the CLX readers: list and sheet detection, validation, and drawing of whatever frames the data
// holds with the plain, clipped, outline and hit-test paths onto a small surface.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <SDL.h>

#include "render/clx_draw.hpp"
#include "render/clx_sprite.hpp"

using namespace morvellian;

namespace {

void DrawFrame(const Surface &out, const uint8_t *frame, size_t size, int x, int y)
{
	if (size < 6)
		return;
	const uint16_t header = ClxReadU16(frame);
	if (header < 6 || header > size)
		return;
	const ClxSprite sprite(frame, static_cast<uint32_t>(size - header));
	RenderClxSprite(out, { x, y }, sprite);
	RenderClxSpriteBlended(out, { x - 7, y + 3 }, sprite);
	RenderClxOutline(out, 1, { x, y }, sprite);
	RenderClxOutlineIgnoringZero(out, 1, { x + 2, y }, sprite);
	(void)IsClxPixelSolid({ 1, 1 }, sprite);
	(void)MeasureClxOpaqueColumns(sprite);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static SDL_Surface *sdl = SDL_CreateRGBSurfaceWithFormat(0, 48, 40, 8, SDL_PIXELFORMAT_INDEX8);
	const Surface out(sdl, SDL_Rect { 4, 4, 36, 30 });
	if (size < 2)
		return 0;
	const int x = static_cast<int8_t>(data[0]) / 3;
	const int y = static_cast<uint8_t>(data[1]) / 4 - 10;
	data += 2;
	size -= 2;
	// Copy so that reads past the input are caught.
	const std::vector<uint8_t> bytes(data, data + size);

	DrawFrame(out, bytes.data(), bytes.size(), x, y);
	const uint16_t lists = CountClxSheetLists(bytes.data(), bytes.size());
	if (!ValidateClxSpriteSet(bytes.data(), bytes.size(), lists).empty())
		return 0;
	// Sound data: every frame of every list draws.
	for (uint16_t j = 0; j < (lists == 0 ? 1 : lists); ++j) {
		const ClxSpriteList list = lists == 0 ? ClxSpriteList(bytes.data()) : ClxSpriteSheet(bytes.data(), lists).list(j);
		for (uint32_t i = 0; i < list.numSprites(); ++i)
			RenderClxSprite(out, { x, y }, list.ClxSpriteAt(i));
	}
	return 0;
}
