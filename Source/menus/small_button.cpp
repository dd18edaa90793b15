/*
 * Holds the small buttons' art in file-level storage that the buttons share, while each button's
 * state stays in the object the caller passes in. The mouse handler sets and clears the pressed
 * flag, and the drawing reads it to choose the frame and place the label. Buttons work without
 * loaded art too, since drawing then falls back to a plain outline.
 */
#include "menus/small_button.hpp"

#include "fonts/fonts.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_loading.hpp"
#include "render/pcx_sprites.hpp"

namespace morvellian {

namespace {

constexpr unsigned SmallButtonFrames = 15;
/// The shipped sheet, or the classic picture when the sheet is missing; at most one is held.
OwnedClxSpriteSet ButtonSheet;
OwnedClxSpriteList ButtonPicture;

} // namespace

void LoadSmallButtonArt()
{
	// Both holders are emptied first, because a found sheet leaves the picture untouched and an
	// old picture would stay in memory beside it.
	FreeSmallButtonArt();
	ButtonSheet = LoadOptionalClxList("ui_art\\mvl_but_sml.clx");
	if (ButtonSheet.empty())
		ButtonPicture = LoadPcxSprites("ui_art\\but_sml", SmallButtonFrames);
}

void FreeSmallButtonArt()
{
	ButtonSheet.reset();
	ButtonPicture.reset();
}

std::optional<ClxSprite> SmallButtonSprite(uint32_t frame)
{
	if (ButtonSheet.empty() && ButtonPicture.empty())
		return std::nullopt;
	const ClxSpriteList list = ButtonSheet.empty() ? ButtonPicture.list() : ButtonSheet.listFor(0);
	if (frame >= list.numSprites())
		return std::nullopt;
	return list.ClxSpriteAt(frame);
}

bool HandleSmallButtonMouse(SmallButton &button, const SDL_Event &event)
{
	if ((event.type != SDL_MOUSEBUTTONDOWN && event.type != SDL_MOUSEBUTTONUP) || event.button.button != SDL_BUTTON_LEFT)
		return false;
	const bool inside = button.rect.contains({ event.button.x, event.button.y });
	if (event.type == SDL_MOUSEBUTTONDOWN) {
		if (inside)
			button.pressed = true;
		return inside;
	}
	// Read before the release clears the flag; the flag is cleared before the action runs, so an
	// action that draws the button again finds it up.
	const bool run = inside && button.pressed;
	ReleaseSmallButton(button);
	if (run && button.action)
		button.action();
	return run;
}

void ReleaseSmallButton(SmallButton &button)
{
	button.pressed = false;
}

void DrawSmallButton(const Surface &out, const SmallButton &button)
{
	const Rectangle &rect = button.rect;
	if (const std::optional<ClxSprite> sprite = SmallButtonSprite(button.pressed ? 1 : 0)) {
		// The sprite is placed by its bottom row: at y 100 a sprite 28 pixels high is drawn from y
		// 127.
		RenderClxSprite(out, { rect.x, rect.y + sprite->height() - 1 }, *sprite);
	} else {
		DrawRectangleFrame(out, rect, 255);
	}
	Rectangle label = rect;
	if (!button.pressed)
		--label.y;
	DrawString(out, button.label, label, { button.labelFlags });
}

} // namespace morvellian
