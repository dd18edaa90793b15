#include "menus/frontend_background.hpp"

#include <array>
#include <optional>

#include <SDL.h>

#include "engine/back_buffer.hpp"
#include "palette/palette.hpp"
#include "render/pcx_sprites.hpp"
#include "utils/display.hpp"

namespace morvellian {

OwnedClxSpriteList FrontendBackground;

namespace {

bool BackgroundPaletteShown = false;

} // namespace

bool UiLoadBackground(std::string_view name, unsigned frameCount)
{
	// Alpha 0 marks colours the file did not give: a picture without a palette takes the front end's.
	std::array<SDL_Color, 256> palette {};
	// A screen without its picture still works: a missing one is not logged.
	FrontendBackground = LoadPcxSprites(name, frameCount, std::nullopt, &palette, false);
	BackgroundPaletteShown = false;
	if (FrontendBackground.empty())
		return false;
	if (palette[0].a != 0) {
		ShowFrontendPalette(palette);
		BackgroundPaletteShown = true;
	}
	return true;
}

void UiAddBackground(ListScreen &screen)
{
	if (FrontendBackground.empty())
		return;
	const ClxSprite picture = FrontendBackground[0];
	const Rectangle &ui = GetUiRectangle();
	screen.images.push_back({ picture, { ui.x + (ui.width - picture.width()) / 2, ui.y + (ui.height - picture.height()) / 2 } });
	screen.ownPalette = BackgroundPaletteShown;
}

void UiFreeBackground()
{
	FrontendBackground.reset();
	BackgroundPaletteShown = false;
}

void UiResetBackground()
{
	UiFreeBackground();
	if (GetBackBufferSurface().surface != nullptr)
		ShowFrontendPalette();
}

} // namespace morvellian
