#include "menus/list_screen.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include <SDL.h>

#include "engine/back_buffer.hpp"
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "engine/surface.hpp"
#include "fonts/fonts.hpp"
#include "menus/scroll_bar_art.hpp"
#include "palette/palette.hpp"
#include "render/clx_draw.hpp"
#include "utils/display.hpp"

namespace morvellian {

ListScreen TitledListScreen(std::string_view title, std::string_view body)
{
	constexpr UiFlags TitleFlags = UiFlags::AlignCenter | UiFlags::ColorUiSilver | UiFlags::FontSize24;
	constexpr UiFlags BodyFlags = UiFlags::AlignCenter | UiFlags::ColorUiSilver | UiFlags::FontSize12;
	const Rectangle &ui = GetUiRectangle();
	ListScreen screen;
	screen.texts.push_back({ std::string(title), { ui.x + 20, ui.y + 100, 600, 30 }, TitleFlags });
	if (!body.empty())
		screen.texts.push_back({ std::string(body), { ui.x + 20, ui.y + 150, 600, 40 }, BodyFlags });
	screen.listTop = { ui.x + 20, ui.y + 200, 600, 26 };
	screen.lineHeight = 26;
	screen.spacing = 0;
	screen.listFlags = UiFlags::AlignCenter | UiFlags::ColorUiGold | UiFlags::FontSize24;
	return screen;
}

namespace {

constexpr uint8_t Black = 0;
constexpr int32_t ScrollBarWidth = 25;
constexpr int32_t ScrollBarArrowHeight = 22;
constexpr int32_t ScrollBarThumbHeight = 22;
constexpr UiFlags EntryColours = static_cast<UiFlags>(UiFlagsColors);

bool IsEnabled(const ListScreen &screen, const ListScreenEntry &entry)
{
	return !screen.textPage && !HasAllOf(entry.flags, UiFlags::ElementDisabled);
}

std::size_t FirstEnabled(const ListScreen &screen)
{
	for (std::size_t i = 0; i < screen.entries.size(); ++i) {
		if (IsEnabled(screen, screen.entries[i]))
			return i;
	}
	return 0;
}

/// The next enabled entry from `from` in the direction (+1 or -1), wrapping; `from` when there is none.
std::size_t StepSelection(const ListScreen &screen, std::size_t from, int direction)
{
	const std::size_t count = screen.entries.size();
	std::size_t at = from;
	for (std::size_t step = 0; step < count; ++step) {
		at = direction > 0 ? (at + 1) % count : (at + count - 1) % count;
		if (IsEnabled(screen, screen.entries[at]))
			return at;
	}
	return from;
}

/// Up to `steps` enabled entries on from `from` in the direction, stopping at the list's ends.
std::size_t StepSelectionBy(const ListScreen &screen, std::size_t from, int direction, std::size_t steps)
{
	std::size_t at = from;
	for (std::size_t i = direction > 0 ? from + 1 : from; steps > 0 && (direction > 0 ? i < screen.entries.size() : i > 0);) {
		const std::size_t next = direction > 0 ? i++ : --i;
		if (IsEnabled(screen, screen.entries[next])) {
			at = next;
			--steps;
		}
	}
	return at;
}

/// The entries a page key or a click on the scroll bar's track moves.
std::size_t PageRows(const ListScreen &screen)
{
	return screen.visibleRows == 0 ? screen.entries.size() : std::max<std::size_t>(screen.visibleRows - 1, 1);
}

/// The entries shown from `first` on: [first, end).
std::size_t ShownEnd(const ListScreen &screen, std::size_t first)
{
	const std::size_t count = screen.entries.size();
	return screen.visibleRows == 0 ? count : std::min(count, first + screen.visibleRows);
}

/// The scroll bar beside a list that does not show all its entries: its rectangle, right of the list's
/// rows; empty when the list has none.
Rectangle ScrollBarRect(const ListScreen &screen)
{
	if (!screen.scrollBar || screen.visibleRows == 0 || screen.entries.size() <= screen.visibleRows)
		return {};
	const int32_t height = static_cast<int32_t>(screen.visibleRows) * (screen.lineHeight + screen.spacing) - screen.spacing;
	return { screen.listTop.x + screen.listTop.width - ScrollBarWidth, screen.listTop.y, ScrollBarWidth, height };
}

/// The thumb's top within the bar's track (between the two arrows) for the first entry shown.
int32_t ThumbTop(const ListScreen &screen, Rectangle bar, std::size_t first)
{
	const int32_t track = bar.height - 2 * ScrollBarArrowHeight - ScrollBarThumbHeight;
	const std::size_t last = screen.entries.size() - screen.visibleRows;
	return bar.y + ScrollBarArrowHeight + (last == 0 ? 0 : static_cast<int32_t>(static_cast<std::size_t>(track) * first / last));
}

void DrawScrollBar(const Surface &out, const ListScreen &screen, std::size_t first)
{
	const Rectangle bar = ScrollBarRect(screen);
	if (bar.width == 0)
		return;
	const int32_t thumb = ThumbTop(screen, bar, first);
	const int32_t bottom = bar.y + bar.height - 1;
	if (!scrollBarBack.empty() && !scrollBarThumb.empty() && !scrollBarArrows.empty()) {
		const int32_t tile = std::max<int32_t>(scrollBarBack[0].height(), 1);
		for (int32_t y = bar.y + ScrollBarArrowHeight; y < bottom - ScrollBarArrowHeight; y += tile)
			RenderClxSprite(out.subregion(0, 0, out.w(), bottom - ScrollBarArrowHeight), { bar.x, y + tile - 1 }, scrollBarBack[0]);
		RenderClxSprite(out, { bar.x, bar.y + ScrollBarArrowHeight - 1 }, scrollBarArrows[0]);
		RenderClxSprite(out, { bar.x, bottom }, scrollBarArrows[2]);
		RenderClxSprite(out, { bar.x + 3, thumb + ScrollBarThumbHeight - 1 }, scrollBarThumb[0]);
		return;
	}
	// Without the art: a framed track, the arrows' boxes and a filled thumb.
	constexpr uint8_t Frame = 255;
	DrawVerticalLine(out, { bar.x, bar.y }, bar.height, Frame);
	DrawVerticalLine(out, { bar.x + bar.width - 1, bar.y }, bar.height, Frame);
	for (const int32_t y : { bar.y, bar.y + ScrollBarArrowHeight, bottom - ScrollBarArrowHeight, bottom })
		DrawHorizontalLine(out, { bar.x, y }, bar.width, Frame);
	FillSurfaceRectRows(out, bar.x + 3, thumb, bar.width - 6, ScrollBarThumbHeight, Frame);
}

void Draw(const ListScreen &screen, std::size_t selected, std::size_t first)
{
	const Surface out = GetBackBufferSurface();
	if (out.surface == nullptr)
		return;
	UiClearScreen();
	for (const ListScreenImage &image : screen.images)
		RenderClxSprite(out, { image.position.x, image.position.y + image.sprite.height() - 1 }, image.sprite);
	for (const UiArtText &text : screen.texts)
		DrawString(out, text.text, text.rect, { .flags = text.flags });
	for (std::size_t i = first; i < ShownEnd(screen, first); ++i) {
		const ListScreenEntry &entry = screen.entries[i];
		UiFlags flags = screen.listFlags;
		if ((entry.flags & EntryColours) != UiFlags::None)
			flags = static_cast<UiFlags>(static_cast<uint32_t>(flags) & ~UiFlagsColors) | (entry.flags & EntryColours);
		if (i == selected && !screen.markSelection && !screen.textPage)
			flags = static_cast<UiFlags>(static_cast<uint32_t>(flags) & ~UiFlagsColors) | UiFlags::ColorUiGold;
		const std::string text = i == selected && screen.markSelection && !screen.textPage ? "> " + entry.text + " <" : entry.text;
		DrawString(out, text, ListScreenEntryRect(screen, i, first), { .flags = flags });
	}
	DrawScrollBar(out, screen, first);
}

} // namespace

Rectangle ListScreenEntryRect(const ListScreen &screen, std::size_t index, std::size_t first)
{
	const int32_t step = screen.lineHeight + screen.spacing;
	const int32_t row = static_cast<int32_t>(index) - static_cast<int32_t>(first);
	return { screen.listTop.x, screen.listTop.y + row * step, screen.listTop.width, screen.lineHeight };
}

std::size_t ListScreenFirstShown(const ListScreen &screen, std::size_t selected, std::size_t first)
{
	const std::size_t count = screen.entries.size();
	const std::size_t rows = screen.visibleRows;
	if (rows == 0 || count <= rows)
		return 0;
	if (selected < first)
		first = selected;
	else if (selected >= first + rows)
		first = selected + 1 - rows;
	return std::min(first, count - rows);
}

FrontendScreenView ListScreenView(const ListScreen &screen, std::size_t selected)
{
	FrontendScreenView view;
	view.panelTop = GetUiRectangle().y;
	for (const UiArtText &text : screen.texts)
		view.items.push_back({ .text = text.text, .top = text.rect.y });
	view.hasList = true;
	view.hasSelectAction = true;
	for (const ListScreenEntry &entry : screen.entries)
		view.list.push_back({ .text = entry.text, .value = entry.value, .enabled = IsEnabled(screen, entry) });
	view.selected = static_cast<int32_t>(selected);
	view.hasDeleteAction = static_cast<bool>(screen.onDelete);
	view.textEntryActive = screen.textEntry;
	return view;
}

namespace {

/// The initial selection when it names an entry that may be selected, else the first enabled one.
std::size_t InitialSelection(const ListScreen &screen)
{
	const std::size_t wanted = screen.initialSelection;
	return wanted < screen.entries.size() && (screen.keepDisabledSelection || IsEnabled(screen, screen.entries[wanted])) ? wanted : FirstEnabled(screen);
}

/// One run of a list screen: its selection, the lines shown and how it ended, kept across its frames.
class ListScreenRun {
public:
	explicit ListScreenRun(const ListScreen &screen)
	    : screen(screen)
	    , selected(InitialSelection(screen))
	    , first(ListScreenFirstShown(screen, selected, 0))
	{
		actions.restartIdleTimer = [this] { input(); };
		actions.scrollTo = [this](std::size_t index) { first = ListScreenFirstShown(this->screen, index, first); };
		actions.setSelection = [this](std::size_t index) { selected = index; };
		actions.select = [this](std::size_t index) { choose(index); };
		actions.escape = [this] { result = ListScreenResult { ListScreenEnd::Escape, 0 }; };
		if (screen.onDelete) {
			actions.deleteHero = [this] {
				if (selected >= this->screen.entries.size() || !this->screen.onDelete(selected))
					return false;
				result = ListScreenResult { ListScreenEnd::Deleted, selected };
				return true;
			};
		}
	}
	ListScreenRun(const ListScreenRun &) = delete;
	ListScreenRun &operator=(const ListScreenRun &) = delete;

	friend std::optional<ListScreenResult> UiPollAndRender(ListScreenRun &run);

private:
	/// The entry last told to `onSelection`; none at first.
	static constexpr std::size_t NoneTold = static_cast<std::size_t>(-1);

	void tell()
	{
		if (screen.onSelection && told != selected) {
			told = selected;
			screen.onSelection(selected);
		}
	}
	void input()
	{
		if (screen.onInput)
			screen.onInput();
	}
	void choose(std::size_t index)
	{
		if (index < screen.entries.size() && IsEnabled(screen, screen.entries[index]))
			result = ListScreenResult { ListScreenEnd::Chosen, index };
	}
	/// A text page's last first line: the one that shows its last page.
	[[nodiscard]] std::size_t lastFirst() const { return ListScreenFirstShown(screen, screen.entries.size(), 0); }
	/// Moves the selection over up to `steps` enabled entries in the direction; on a text page, the lines shown.
	void move(int direction, std::size_t steps)
	{
		if (!screen.textPage)
			selected = StepSelectionBy(screen, selected, direction, steps);
		else
			first = direction < 0 ? first - std::min(first, steps) : std::min(lastFirst(), first + steps);
	}
	/// The first entry shown: the selection's window, or a text page's lines as they were moved.
	[[nodiscard]] std::size_t shownFrom() const
	{
		return screen.textPage ? std::min(first, lastFirst()) : ListScreenFirstShown(screen, selected, first);
	}
	void take(const SDL_Event &event)
	{
		if (screen.onEvent && screen.onEvent(event)) {
			input();
			return;
		}
		switch (event.type) {
		case SDL_QUIT: result = ListScreenResult { ListScreenEnd::Quit, 0 }; break;
		case SDL_KEYDOWN:
			input();
			switch (event.key.keysym.sym) {
			case SDLK_UP:
				if (screen.textPage)
					move(-1, 1);
				else
					selected = StepSelection(screen, selected, -1);
				break;
			case SDLK_DOWN:
				if (screen.textPage)
					move(1, 1);
				else
					selected = StepSelection(screen, selected, 1);
				break;
			case SDLK_PAGEUP: move(-1, PageRows(screen)); break;
			case SDLK_PAGEDOWN: move(1, PageRows(screen)); break;
			case SDLK_HOME: move(-1, screen.entries.size()); break;
			case SDLK_END: move(1, screen.entries.size()); break;
			case SDLK_RETURN:
			case SDLK_KP_ENTER: choose(selected); break;
			case SDLK_ESCAPE: actions.escape(); break;
			case SDLK_DELETE:
				if (actions.deleteHero)
					actions.deleteHero();
				break;
			default: break;
			}
			break;
		case SDL_MOUSEWHEEL: {
			input();
			const int32_t notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
			if (notches != 0)
				move(notches > 0 ? -1 : 1, static_cast<std::size_t>(std::abs(notches)));
			break;
		}
		case SDL_MOUSEBUTTONDOWN:
			input();
			if (event.button.button != SDL_BUTTON_LEFT)
				break;
			if (const Rectangle bar = ScrollBarRect(screen); bar.width != 0 && bar.contains({ event.button.x, event.button.y })) {
				// The arrows step one entry, the track above or below the thumb a page.
				const int32_t y = event.button.y;
				const int32_t thumb = ThumbTop(screen, bar, first);
				if (y < bar.y + ScrollBarArrowHeight)
					move(-1, 1);
				else if (y >= bar.y + bar.height - ScrollBarArrowHeight)
					move(1, 1);
				else if (y < thumb || y >= thumb + ScrollBarThumbHeight)
					move(y < thumb ? -1 : 1, PageRows(screen));
				break;
			}
			for (std::size_t i = first; i < ShownEnd(screen, first); ++i) {
				if (ListScreenEntryRect(screen, i, first).contains({ event.button.x, event.button.y }))
					choose(i);
			}
			break;
		default: break;
		}
	}

	const ListScreen &screen;
	std::size_t selected;
	std::size_t first;
	std::optional<ListScreenResult> result;
	std::size_t told = NoneTold;
	/// The values of the entries as the last frame showed them, for `onFrame`'s changes.
	std::vector<int32_t> shownValues;
	FrontendScreenActions actions;
};

/// One front-end frame of the screen: follows `onFrame`'s changes, publishes the front-end state and applies
/// a pending front-end command, draws and presents the screen, then handles the frame's events, the host's
/// first. The result once the screen has ended.
std::optional<ListScreenResult> UiPollAndRender(ListScreenRun &run)
{
	const ListScreen &screen = run.screen;
	if (screen.onFrame && screen.onFrame()) {
		// The entries changed: the selection follows its entry's value, else keeps its place.
		const std::optional<int32_t> value = run.selected < run.shownValues.size() ? std::optional(run.shownValues[run.selected]) : std::nullopt;
		run.selected = std::min(run.selected, screen.entries.empty() ? 0 : screen.entries.size() - 1);
		for (std::size_t i = 0; value && i < screen.entries.size(); ++i) {
			if (screen.entries[i].value == *value) {
				run.selected = i;
				break;
			}
		}
		if (run.selected < screen.entries.size() && !IsEnabled(screen, screen.entries[run.selected]))
			run.selected = FirstEnabled(screen);
		run.told = ListScreenRun::NoneTold;
	}
	run.shownValues.clear();
	for (const ListScreenEntry &entry : screen.entries)
		run.shownValues.push_back(entry.value);
	run.first = run.shownFrom();
	run.tell();
	const FrontendScreenView view = ListScreenView(screen, screen.textPage ? run.first : run.selected);
	PublishFrontendState(view);
	ApplyFrontendCommand(view, run.actions);
	run.tell();
	if (!run.result && screen.timedOut && screen.timedOut())
		run.result = ListScreenResult { ListScreenEnd::TimedOut, 0 };
	if (run.result)
		return run.result;
	run.first = run.shownFrom();
	Draw(screen, run.selected, run.first);
	if (screen.onDraw)
		screen.onDraw();
	PresentFrame();
	SDL_Event event;
	while (!run.result && PollHostEvent(&event))
		run.take(event);
	while (!run.result && SDL_WasInit(SDL_INIT_EVENTS) != 0 && SDL_PollEvent(&event) != 0)
		run.take(event);
	return run.result;
}

ListScreenResult RunScreen(const ListScreen &screen)
{
	// The screen is drawn in the front end's colours: none are in effect before the first game, and a game
	// leaves them faded to black.
	if (GetBackBufferSurface().surface != nullptr && !screen.ownPalette)
		ShowFrontendPalette();
	ListScreenRun run(screen);
	while (true) {
		if (const std::optional<ListScreenResult> result = UiPollAndRender(run))
			return *result;
	}
}

} // namespace

void UiClearScreen()
{
	const Surface out = GetBackBufferSurface();
	if (out.surface != nullptr)
		FillSurfaceRectRows(out, 0, 0, out.w(), out.h(), Black);
}

ListScreenResult RunListScreen(const ListScreen &screen)
{
	if (!screen.scrollBar)
		return RunScreen(screen);
	LoadScrollBarArt();
	const ListScreenResult result = RunScreen(screen);
	UnloadScrollBarArt();
	return result;
}

void RepostQuitRequest()
{
	SDL_Event quit {};
	quit.type = SDL_QUIT;
	if (EmbeddedFlag || SDL_WasInit(SDL_INIT_EVENTS) != 0)
		(void)PushCoreLoopEvent(quit);
}

} // namespace morvellian
