#pragma once
// The background picture of the front end's list screens (the main menu, the Survivors Campfire): a PCX
// picture of the interface art with its own palette, held while a screen shows it.
#include <string_view>

#include "menus/list_screen.hpp"
#include "render/clx_sprite.hpp"

namespace morvellian {

/// The picture behind the main menu and the Survivors Campfire.
inline constexpr std::string_view MainMenuBackground = "ui_art\\mainmenu";

/// The loaded picture's frames; empty when none is loaded.
extern OwnedClxSpriteList FrontendBackground;

/// Loads `name` (without ".pcx") as `frameCount` frames, replacing the picture held, and shows its palette
/// (the front end's own colours when the picture has none). A missing or unreadable picture leaves none
/// held, without a log line: the screens then show on black in the front end's colours. True when it
/// loaded.
bool UiLoadBackground(std::string_view name, unsigned frameCount = 1);

/// Puts the held picture's first frame under the screen, centred in the interface rectangle, and marks
/// its palette as the screen's; nothing when no picture is held.
void UiAddBackground(ListScreen &screen);

/// Releases the picture; nothing when none is held.
void UiFreeBackground();

/// Starts the front end's look again for a popup drawn over whatever was shown: releases the picture and
/// shows the front end's own colours at once (the front end has no palette fade; a game leaves the shown
/// colours black).
void UiResetBackground();

} // namespace morvellian
