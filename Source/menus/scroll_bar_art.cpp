#include "menus/scroll_bar_art.hpp"

#include "render/pcx_sprites.hpp"

namespace morvellian {

OwnedClxSpriteList ScrollBarBack;
OwnedClxSpriteList ScrollBarThumb;
OwnedClxSpriteList ScrollBarArrows;

void LoadScrollBarArt()
{
	ScrollBarBack = LoadPcxSprites("ui_art\\sb_bg", 1);
	ScrollBarThumb = LoadPcxSprites("ui_art\\sb_thumb", 1);
	ScrollBarArrows = LoadPcxSprites("ui_art\\sb_arrow", 4);
}

void UnloadScrollBarArt()
{
	ScrollBarArrows.reset();
	ScrollBarThumb.reset();
	ScrollBarBack.reset();
}

} // namespace morvellian
