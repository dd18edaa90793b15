#pragma once
// The front end's small buttons: the 15-frame button sheet they are drawn from, and a button's mouse
// handling and drawing (frame 1 while pressed, frame 0 otherwise, the label centred over it).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <SDL.h>

#include "engine/surface.hpp"
#include "render/clx_sprite.hpp"
#include "text/ui_flags.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Loads "ui_art\mvl_but_sml.clx" or, when it is missing, the 15 frames of "ui_art\but_sml" (".pcx"),
/// replacing the sheet held. Both missing leaves none held (the loader logs the picture as missing).
void LoadSmallButtonArt();
/// Releases the sheet; nothing when none is held.
void FreeSmallButtonArt();
/// The sheet's frame; none when no sheet is held or it has no such frame.
[[nodiscard]] std::optional<ClxSprite> SmallButtonSprite(uint32_t frame);

struct SmallButton {
	/// On the screen.
	Rectangle rect;
	std::string label;
	UiFlags labelFlags = UiFlags::AlignCenter | UiFlags::VerticalCenter | UiFlags::FontSize24 | UiFlags::ColorUiGold;
	std::function<void()> action;
	bool pressed = false;
};

/// A left button pressed inside the button presses it; released inside while pressed, it runs the action.
/// Any left release leaves it unpressed. True when the event was the button's.
bool HandleSmallButtonMouse(SmallButton &button, const SDL_Event &event);
/// Leaves the button unpressed.
void ReleaseSmallButton(SmallButton &button);
/// The button's frame at its rectangle (a plain frame without the sheet) and its label centred in it, one
/// pixel higher when not pressed.
void DrawSmallButton(const Surface &out, const SmallButton &button);

} // namespace morvellian
