#include "automap/town_map.hpp"

#include "render/clx_draw.hpp"
#include "render/clx_loading.hpp"
#include "render/ui_canvas.hpp"

namespace morvellian {

bool TownMapShown = false;
OwnedClxSpriteSet TownMapSprite;

void LoadTownMap()
{
	// Moving into the owner releases the old picture (and tells the sprite cache) first.
	TownMapSprite = LoadCelSprite("items\\map\\mapztown", 1281);
	TownMapShown = true;
}

void DrawTownMap(const Surface &out)
{
	if (!TownMapShown || TownMapSprite.empty() || TownMapSprite.isSheet() || TownMapSprite.list().numSprites() == 0)
		return;
	const Rectangle &ui = GetScaledUiRectangle();
	RenderClxSprite(out, { ui.x, ui.y + 352 }, TownMapSprite.list()[0]);
}

void CloseTownMap()
{
	TownMapShown = false;
	TownMapSprite.reset();
}

} // namespace morvellian
