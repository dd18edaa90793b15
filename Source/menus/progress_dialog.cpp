/*
 * Drives a caller's job in steps behind a modal popup. Each pass runs one step, draws its progress
 * on the back buffer, presents the frame and then drains the pending events into one record. Keys,
 * pad buttons, the popup's button and a quit all set that record's cancel flag, which the loop
 * tests once the queue is empty. The button's art is loaded before the loop and freed after it.
 */
#include "menus/progress_dialog.hpp"

#include <algorithm>
#include <string>

#include <SDL.h>

#include "engine/back_buffer.hpp"
#include "engine/host_events.hpp"
#include "fonts/fonts.hpp"
#include "engine/gameplay_services.hpp"
#include "menus/frontend_background.hpp"
#include "menus/list_screen.hpp"
#include "menus/small_button.hpp"
#include "text/translate.hpp"
#include "text/ui_flags.hpp"
#include "utils/display.hpp"

namespace morvellian {

namespace {

// Inside the centred 640 x 480 interface rectangle.
constexpr Rectangle Popup { 125, 190, 390, 115 };
constexpr Rectangle Bar { 206, 225, 227, 15 };
constexpr Rectangle Button { 265, 267, 110, 28 };
// These are palette indices, so the colours seen depend on the palette in force.
constexpr uint8_t Black = 0;
constexpr uint8_t Light = 255;

Rectangle OnScreen(Rectangle rect)
{
	const Rectangle &ui = GetUiRectangle();
	return { ui.x + rect.x, ui.y + rect.y, rect.width, rect.height };
}

// The far lines sit one pixel inside the rectangle's end: 115 rows from y 190 put the bottom line
// at y 304.
void DrawFrame(const Surface &out, Rectangle rect)
{
	DrawHorizontalLine(out, { rect.x, rect.y }, rect.width, Light);
	DrawHorizontalLine(out, { rect.x, rect.y + rect.height - 1 }, rect.width, Light);
	DrawVerticalLine(out, { rect.x, rect.y }, rect.height, Light);
	DrawVerticalLine(out, { rect.x + rect.width - 1, rect.y }, rect.height, Light);
}

void Draw(int progress, const SmallButton &button)
{
	const Surface out = GetBackBufferSurface();
	// Without a back buffer nothing is drawn, but the caller's loop goes on stepping the job.
	if (out.surface == nullptr)
		return;
	const Rectangle popup = OnScreen(Popup);
	const Rectangle bar = OnScreen(Bar);
	FillSurfaceRectRows(out, popup.x, popup.y, popup.width, popup.height, Black);
	DrawFrame(out, popup);
	// The bar's frame lies one pixel outside it, so the filling does not paint over the lines.
	DrawFrame(out, { bar.x - 1, bar.y - 1, bar.width + 2, bar.height + 2 });
	// The division rounds down: 50 percent of 227 pixels fills 113. Zero or less draws no filling,
	// and a value above 100 is held to the bar's width.
	if (const int filled = progress * Bar.width / 100; filled > 0)
		FillSurfaceRectRows(out, bar.x, bar.y, std::min(filled, Bar.width), bar.height, Light);
	DrawSmallButton(out, button);
}

bool IsCancelKey(SDL_Keycode key)
{
	return key == SDLK_RETURN || key == SDLK_ESCAPE || key == SDLK_SPACE || key == SDLK_KP_ENTER;
}

// The flags are set and not cleared again, so one request among many events survives until the
// loop looks.
struct Events {
	// The button's action points back at this record.
	Events() = default;
	Events(const Events &) = delete;
	Events &operator=(const Events &) = delete;

	bool cancel = false;
	bool quit = false;
	SmallButton button { .rect = OnScreen(Button), .label = std::string(TranslateText("Cancel")), .action = [this] { cancel = true; } };

	void Take(const SDL_Event &event)
	{
		// The button sees each event first; one that it handled goes no further.
		if (HandleSmallButtonMouse(button, event))
			return;
		switch (event.type) {
		case SDL_KEYDOWN:
			if (IsCancelKey(event.key.keysym.sym))
				cancel = true;
			break;
		case SDL_CONTROLLERBUTTONDOWN:
			if (event.cbutton.button == SDL_CONTROLLER_BUTTON_A || event.cbutton.button == SDL_CONTROLLER_BUTTON_B)
				cancel = true;
			break;
		case SDL_QUIT:
			quit = true;
			// The loop tests only the cancel flag, so a quit has to set it too.
			cancel = true;
			break;
		default: break;
		}
	}
};

} // namespace

bool RunProgressDialog(const std::function<int()> &step)
{
	UiResetBackground();
	LoadSmallButtonArt();
	Events events;
	int progress = 0;
	// Progress starts at 0, so the step runs at least once.
	while (progress < 100) {
		progress = step();
		Draw(progress, events.button);
		PresentFrame();
		// Through the game's one poll: embedded it takes only what the host queued for the core, and a demo
		// records and replays what the dialog saw.
		SDL_Event event;
		uint16_t modState;
		while (GetGameplayServices().FetchMessage(&event, &modState))
			events.Take(event);
		if (events.cancel)
			break;
	}
	// The quit is the caller's to honour: it goes back where the core's next poll takes it.
	FreeSmallButtonArt();
	if (events.quit)
		RepostQuitRequest();
	// A step that returns more than 100 also ends the loop, but reports false.
	return progress == 100;
}

} // namespace morvellian
