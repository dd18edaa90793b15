#pragma once
// A front-end screen of texts over one list of entries, run frame by frame until an entry is chosen, the
// screen is left with Escape, a quit is asked for or its idle time runs out. Each frame publishes the screen
// (menus/frontend_screen.hpp), applies the command the host posted for it, draws the texts and the list on
// the back buffer and presents the frame; then the host's queued input and SDL's events are taken: Up and
// Down move the selection over the enabled entries, Return or keypad Enter choose it, Escape leaves, a left
// click chooses the entry under it, Delete runs the screen's delete action. A list longer than its visible
// rows scrolls to keep the selection shown. A screen with a text field takes events through its own hook
// first and is published as a text entry (the host cannot drive it).
// The screen shows the front end's colours (palette/palette.hpp) unless its caller showed its own. The caller sets the screen kind
// (`SetFrontendScreen`) first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "menus/frontend_screen.hpp"
#include <SDL.h>

#include "render/clx_sprite.hpp"
#include "text/ui_flags.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// A text of the screen, with its rectangle on the screen (not relative to the interface rectangle).
struct UiArtText {
	std::string text;
	Rectangle rect;
	UiFlags flags = UiFlags::None;
};

/// A picture of the screen, drawn under its texts with its top-left corner at the position on the screen.
/// The sprite's data belongs to the screen's caller.
struct ListScreenImage {
	ClxSprite sprite;
	Point position;
};

struct ListScreenEntry {
	std::string text;
	int32_t value = 0;
	/// The entry's own flags: ElementDisabled makes it unselectable; a colour replaces the list's.
	UiFlags flags = UiFlags::None;
};

struct ListScreen {
	/// Drawn first, in order, over the cleared screen.
	std::vector<ListScreenImage> images;
	/// The caller has shown the screen's own colours (its background's palette); else the screen shows the
	/// front end's.
	bool ownPalette = false;
	std::vector<UiArtText> texts;
	/// The first line of the list; every entry is one line `lineHeight` pixels high, `spacing` apart.
	Rectangle listTop;
	int lineHeight = 19;
	int spacing = 1;
	UiFlags listFlags = UiFlags::None;
	std::vector<ListScreenEntry> entries;
	/// How many entries are shown at once (0: all); the shown ones scroll to keep the selection in view.
	std::size_t visibleRows = 0;
	/// The list has a scroll bar: its art (menus/scroll_bar_art.hpp) is held while the screen runs.
	bool scrollBar = false;
	/// The selected entry is drawn between "> " and " <"; without, in gold.
	bool markSelection = true;
	/// The entries are the lines of a text to read: none is selected or chosen (they are published as
	/// disabled, with the first line shown as the selection); Up, Down, the page keys, Home, End, the wheel
	/// and the scroll bar move the lines shown.
	bool textPage = false;
	/// Asked once per frame; true ends the screen as timed out. None: never.
	std::function<bool()> timedOut;
	/// Asked whenever the host's command or the player's input moves or chooses (restarts the idle time).
	std::function<void()> onInput;
	/// The entry selected first (the first enabled one when this one is out of range, or disabled while
	/// `keepDisabledSelection` is off).
	std::size_t initialSelection = 0;
	/// A rebuilt screen keeps the player's place even on an entry that has become disabled (choosing it
	/// then does nothing, and Up and Down move on from there).
	bool keepDisabledSelection = false;
	/// Told the selected entry when the screen starts and whenever the selection moves.
	std::function<void(std::size_t)> onSelection;
	/// The delete action on the selected entry (Delete, or the host's delete command); true when it acted,
	/// which ends the screen as deleted. None: the screen has no delete action.
	std::function<bool(std::size_t)> onDelete;
	/// The screen edits a text field: it is published as a text entry, which the host leaves to the core.
	bool textEntry = false;
	/// Asked at the start of every frame, before the screen is published; true when it changed the entries
	/// or texts. The selection then stays on the entry of the same value when there is one (else on its
	/// index, within the list) and is told again.
	std::function<bool()> onFrame;
	/// Handed each event first; true when it took the event (the list then ignores it).
	std::function<bool(const SDL_Event &)> onEvent;
	/// Draws over the screen's texts and list, before the frame is presented.
	std::function<void()> onDraw;
};

enum class ListScreenEnd : uint8_t {
	Chosen,
	Escape,
	Quit,
	TimedOut,
	Deleted,
};

struct ListScreenResult {
	ListScreenEnd end = ListScreenEnd::Escape;
	std::size_t index = 0; ///< the chosen or deleted entry
};

/// The front-end dialogs' layout: the title in silver, an optional line of text below it, and the list in
/// gold below that, within the interface rectangle.
ListScreen TitledListScreen(std::string_view title, std::string_view body = {});

/// The rectangle of a list entry when the list is shown from entry `first` on.
[[nodiscard]] Rectangle ListScreenEntryRect(const ListScreen &screen, std::size_t index, std::size_t first = 0);
/// The first entry shown when `selected` must be in view and `first` was the first shown before.
[[nodiscard]] std::size_t ListScreenFirstShown(const ListScreen &screen, std::size_t selected, std::size_t first);

/// The screen as the front end publishes it (a text page's `selected` is its first line shown).
[[nodiscard]] FrontendScreenView ListScreenView(const ListScreen &screen, std::size_t selected);

/// Clears the back buffer to black, the start of every front-end frame; nothing without a back buffer.
void UiClearScreen();

/// Runs the screen, reading it anew every frame (its `onFrame` may change it through the caller's object).
ListScreenResult RunListScreen(const ListScreen &screen);

/// Puts a quit request back for the screens that follow, after a screen that ended on one returned to its
/// caller's screen: into the host's queue when embedded, else into SDL's.
void RepostQuitRequest();

} // namespace morvellian
