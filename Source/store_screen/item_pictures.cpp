/*
 * Draws item pictures and keeps two sets of reduced ones, plain and red, for the store.
 * BuildHalfSizeItemImages draws each large picture onto a scratch surface, halves it and encodes
 * the result as a sprite; the lookups then only index the finished sets. The red translation is
 * part of the stored pixels, so a different one shows only after a release and a new build.
 */
#include "store_screen/item_pictures.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/host_render_hooks.hpp"
#include "engine/surface.hpp"
#include "items/item_services.hpp"
#include "palette/palette.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_encoding.hpp"
#include "render/paletted_surface.hpp"

namespace morvellian {

void DrawItemPicture(const Surface &out, Point bottomLeft, ClxSprite sprite, bool red)
{
	const uint8_t *trn = red ? GetUnusableItemTrn() : nullptr;
	if (trn != nullptr)
		RenderClxSpriteWithTrn(out, bottomLeft, sprite, trn);
	else
		RenderClxSprite(out, bottomLeft, sprite);
}

namespace {

constexpr int ReducedPictureLimit = 28;
constexpr uint8_t ReducedTransparent = 1;
std::vector<OwnedClxSpriteList> HalfSizeImages;
std::vector<OwnedClxSpriteList> HalfSizeImagesRed;
bool HalfSizeImagesBuilt = false;

// Both surfaces are scratch space reused for every picture, and only the part that this picture
// needs is touched. A picture of 56 x 84 pixels gives one of 28 x 42; odd sizes round down, but
// not below 1.
OwnedClxSpriteList ReducePicture(const Surface &large, const Surface &small, ClxSprite sprite, bool red)
{
	const int width = std::min<int>(sprite.width(), large.w());
	const int height = std::min<int>(sprite.height(), large.h());
	const Surface picture = large.subregion(0, 0, width, height);
	for (int y = 0; y < height; ++y)
		std::fill_n(picture.at(0, y), width, ReducedTransparent);
	// The area was filled with the transparent index first, so that pixels the sprite leaves out
	// do not show remains of the previous picture.
	DrawItemPicture(picture, { 0, height - 1 }, sprite, red);
	const Surface half = small.subregion(0, 0, std::max(width / 2, 1), std::max(height / 2, 1));
	DownscaleSurfaceByHalf8(picture, half, ReducedTransparent);
	// The hook runs while both surfaces still hold this picture, before the half-size one is
	// encoded.
	if (const HostRenderHooks *hooks = InstalledHostRenderHooks; hooks != nullptr && hooks->onSurfaceDownscaled != nullptr)
		hooks->onSurfaceDownscaled(picture, half);
	return EncodeSurfaceAsClx(half, 1, ReducedTransparent);
}

std::optional<ClxSprite> ReducedImage(const std::vector<OwnedClxSpriteList> &images, int index)
{
	// Covers three cases: an index out of range, sets that are not built (the vectors are empty),
	// and a picture small enough to have only an empty entry.
	if (index < 0 || static_cast<std::size_t>(index) >= images.size() || images[static_cast<std::size_t>(index)].empty())
		return std::nullopt;
	return images[static_cast<std::size_t>(index)][0];
}

} // namespace

void BuildHalfSizeItemImages()
{
	if (HalfSizeImagesBuilt)
		return;
	HalfSizeImagesBuilt = true;
	const SdlSurfaceUniquePtr large = CreatePalettedSurface(3 * ReducedPictureLimit, 3 * ReducedPictureLimit);
	const SdlSurfaceUniquePtr small = CreatePalettedSurface(3 * ReducedPictureLimit / 2, 3 * ReducedPictureLimit / 2);
	const Surface largeSurface(large.get());
	const Surface smallSurface(small.get());
	ItemServices &items = GetItemServices();
	// Item pictures are numbered by an 8-bit cursor graphic.
	for (int32_t cursor = CursorFirstItem; cursor < CursorFirstItem + 256; ++cursor) {
		const std::optional<ClxSprite> sprite = items.CursorSprite(cursor);
		if (!sprite)
			break;
		// Every picture gets an entry in both sets, even if it stays empty, so that an entry's
		// index equals the cursor id less `CursorFirstItem`.
		HalfSizeImages.emplace_back();
		HalfSizeImagesRed.emplace_back();
		// Only a picture that fits in both directions is skipped: 28 x 28 keeps its empty entry,
		// while 28 x 56 is reduced to 14 x 28.
		if (sprite->width() <= ReducedPictureLimit && sprite->height() <= ReducedPictureLimit)
			continue;
		HalfSizeImages.back() = ReducePicture(largeSurface, smallSurface, *sprite, false);
		HalfSizeImagesRed.back() = ReducePicture(largeSurface, smallSurface, *sprite, true);
	}
}

void ReleaseHalfSizeItemImages()
{
	HalfSizeImages.clear();
	HalfSizeImagesRed.clear();
	// Without this, the next build would return at once and leave both sets empty.
	HalfSizeImagesBuilt = false;
}

std::optional<ClxSprite> HalfSizeItemImage(int index)
{
	return ReducedImage(HalfSizeImages, index);
}

std::optional<ClxSprite> HalfSizeItemImageRed(int index)
{
	return ReducedImage(HalfSizeImagesRed, index);
}

} // namespace morvellian
