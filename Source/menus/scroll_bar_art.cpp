/*
 * Keeps the scroll bar's sprites in three global lists, which have art to draw only between a load
 * and the matching unload.
 */
#include "menus/scroll_bar_art.hpp"

#include "menus/sprite_list_services.hpp"
#include "render/pcx_sprites.hpp"

namespace morvellian {

OwnedClxSpriteList scrollBarBack;
OwnedClxSpriteList scrollBarThumb;
OwnedClxSpriteList scrollBarArrows;

void LoadScrollBarArt()
{
	// The number after each path is the count of frames in that picture.
	OwnedClxSpriteListMoveAssign(scrollBarBack, LoadPcxSprites("ui_art\\sb_bg", 1));
	OwnedClxSpriteListMoveAssign(scrollBarThumb, LoadPcxSprites("ui_art\\sb_thumb", 1));
	OwnedClxSpriteListMoveAssign(scrollBarArrows, LoadPcxSprites("ui_art\\sb_arrow", 4));
}

void UnloadScrollBarArt()
{
	OwnedClxSpriteListReset(scrollBarArrows);
	OwnedClxSpriteListReset(scrollBarThumb);
	OwnedClxSpriteListReset(scrollBarBack);
}

} // namespace morvellian
