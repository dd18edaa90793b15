#pragma once
// The art of the scroll bars beside the front end's lists: the bar's background, its thumb and the four
// arrows, held while a list screen that has a scroll bar is open.
#include "render/clx_sprite.hpp"

namespace morvellian {

/// One frame each; empty until loaded.
extern OwnedClxSpriteList scrollBarBack;
extern OwnedClxSpriteList scrollBarThumb;
/// Four frames.
extern OwnedClxSpriteList scrollBarArrows;

/// Loads the three pieces from "ui_art\sb_bg", "ui_art\sb_thumb" and "ui_art\sb_arrow", replacing what they
/// held. A missing file is logged and leaves its list empty; the others still load.
void LoadScrollBarArt();
/// Empties the three lists, releasing their sprite data; nothing when they are empty.
void UnloadScrollBarArt();

} // namespace morvellian
