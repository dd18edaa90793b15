#pragma once
// A front-end screen of texts over one list of entries, run frame by frame until an entry is chosen, the
// screen is left with Escape, a quit is asked for or its idle time runs out. Each frame publishes the screen
// (menus/frontend_screen.hpp), applies the command the host posted for it, draws the texts and the list on
// the back buffer and presents the frame; then the host's queued input and SDL's events are taken: Up and
// Down move the selection over the enabled entries, Return or keypad Enter choose it, Escape leaves, a left
// click chooses the entry under it. The caller sets the screen kind (`SetFrontendScreen`) first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "menus/frontend_screen.hpp"
#include "text/ui_flags.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// A text of the screen, with its rectangle on the screen (not relative to the interface rectangle).
struct ListScreenText {
	std::string text;
	Rectangle rect;
	UiFlags flags = UiFlags::None;
};

struct ListScreenEntry {
	std::string text;
	int32_t value = 0;
	/// The entry's own flags: ElementDisabled makes it unselectable; a colour replaces the list's.
	UiFlags flags = UiFlags::None;
};

struct ListScreen {
	std::vector<ListScreenText> texts;
	/// The first line of the list; every entry is one line `lineHeight` pixels high, `spacing` apart.
	Rectangle listTop;
	int lineHeight = 19;
	int spacing = 1;
	UiFlags listFlags = UiFlags::None;
	std::vector<ListScreenEntry> entries;
	/// The list has a scroll bar: its art (menus/scroll_bar_art.hpp) is held while the screen runs.
	bool scrollBar = false;
	/// Asked once per frame; true ends the screen as timed out. None: never.
	std::function<bool()> timedOut;
	/// Asked whenever the host's command or the player's input moves or chooses (restarts the idle time).
	std::function<void()> onInput;
};

enum class ListScreenEnd : uint8_t {
	Chosen,
	Escape,
	Quit,
	TimedOut,
};

struct ListScreenResult {
	ListScreenEnd end = ListScreenEnd::Escape;
	std::size_t index = 0; ///< the chosen entry
};

/// The rectangle of a list entry.
[[nodiscard]] Rectangle ListScreenEntryRect(const ListScreen &screen, std::size_t index);

/// The screen as the front end publishes it.
[[nodiscard]] FrontendScreenView ListScreenView(const ListScreen &screen, std::size_t selected);

ListScreenResult RunListScreen(const ListScreen &screen);

} // namespace morvellian
