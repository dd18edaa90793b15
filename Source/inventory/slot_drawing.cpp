/*
 * Tints item cells by lowering the palette indices already on the surface, and draws item sprites
 * over them. A cell's background has to come before its sprite, because the tint rewrites every
 * pixel of the grey ramp it finds, those of a picture included.
 */
#include "inventory/slot_drawing.hpp"

#include <algorithm>

#include "engine/host_render_hooks.hpp"
#include "inventory/cursor.hpp"
#include "players/player.hpp"
#include "render/clx_draw.hpp"

namespace morvellian {

namespace {

constexpr uint8_t GreyRampFirst = 240;

bool ShowsAnotherPlayer()
{
	const Player *shown = InspectedPlayer();
	return shown != nullptr && shown != LocalPlayer();
}

} // namespace

void DrawSlotBackground(const Surface &out, Point bottomLeft, int width, int height, item_quality magical)
{
	if (width <= 0 || height <= 0)
		return;
	// A pixel of 250 becomes 187 for Magic, 203 for Unique and 171 otherwise. Only pixels from 240
	// up are lowered, so the subtraction stays well above 0.
	int shift = magical == item_quality::Magic ? 63 : magical == item_quality::Unique ? 47
	                                                                                  : 79;
	if (ShowsAnotherPlayer())
		shift = 31;
	const int left = std::max(bottomLeft.x, 0);
	const int bottom = std::max(bottomLeft.y, 0);
	// Both ends count: bottom 100 with height 28 covers rows 73 to 100.
	for (int y = std::max(bottom - height + 1, 0); y <= bottom && y < out.h(); ++y) {
		for (int x = left; x < left + width && x < out.w(); ++x) {
			uint8_t &pixel = *out.at(x, y);
			if (pixel >= GreyRampFirst)
				pixel = static_cast<uint8_t>(pixel - shift);
		}
	}
	// The HD interface shades the same rectangle by the ramp the grey now reads as.
	if (const HostRenderHooks *hooks = InstalledHostRenderHooks; hooks != nullptr && hooks->onSurfaceRectRecolored != nullptr)
		hooks->onSurfaceRectRecolored(out, left, bottom - height + 1, width, height, static_cast<uint8_t>(GreyRampFirst - shift));
}

void DrawSlotItem(const Surface &out, const Item &item, Point bottomLeft, ClxSprite sprite, bool hovered)
{
	if (hovered)
		RenderClxOutline(out, ItemOutlineColor(item, true), bottomLeft, sprite);
	DrawItemSprite(item, out, bottomLeft, sprite);
}

} // namespace morvellian
