/*
 * Runs the settings menu as nested list screens: the categories, the entries of one category, then
 * a list of items or a screen waiting for an input to bind. Each level builds its screen from the
 * current options, runs it and, after a choice, builds it again with the same row selected. The
 * screens' callbacks refer to local variables of the function that runs them. A quit sets one flag
 * passed by reference through the levels, which ends their loops; it is put back once, after the
 * options are saved.
 */
#include "menus/settings_menu.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "controls/game_controller.hpp"
#include "engine/back_buffer.hpp"
#include "engine/lifecycle.hpp"
#include "fonts/fonts.hpp"
#include "menus/frontend_screen.hpp"
#include "menus/list_screen.hpp"
#include "menus/menu_services.hpp"
#include "menus/settings_action.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "text/translate.hpp"
#include "utils/display.hpp"

namespace morvellian {

namespace {

// Cannot clash with another row, because the other rows carry indices from 0 up.
constexpr int32_t PreviousMenuValue = -1;
constexpr std::size_t SettingsRows = 8;
constexpr UiFlags DescriptionFlags = UiFlags::AlignCenter | UiFlags::ColorUiSilver | UiFlags::FontSize12;
/// Key codes of the mouse's extra buttons and wheel, as the key map names them.
constexpr uint32_t MouseButtonCode = 0x80000000;
constexpr uint32_t MouseWheelCode = 0x80010000;

std::string Translated(std::string_view text)
{
	return std::string(TranslateText(text));
}

/// A list of the menu: the title, a line below the list that describes the selected row, a scrolling
/// list of eight rows.
ListScreen SettingsScreen(std::string_view title)
{
	ListScreen screen = TitledListScreen(title);
	screen.visibleRows = SettingsRows;
	screen.scrollBar = true;
	const Rectangle &ui = GetUiRectangle();
	// The description must stay the last text of the screen, since SetDescription writes to the
	// last one.
	screen.texts.push_back({ std::string(), { ui.x + 20, ui.y + 420, 600, 50 }, DescriptionFlags });
	return screen;
}

void SetDescription(ListScreen &screen, std::string_view text)
{
	screen.texts.back().text = text;
}

void AddPreviousMenu(ListScreen &screen)
{
	screen.entries.push_back({ Translated("Previous Menu"), PreviousMenuValue });
}

/// Runs the screen as a list screen of the front end; `quit` is set when the player asked to quit.
ListScreenResult RunScreen(const ListScreen &screen, bool &quit)
{
	// Set anew for every run, as a nested screen or an action may have left another kind behind.
	SetFrontendScreen(FrontendScreenKind::List);
	const ListScreenResult result = RunListScreen(screen);
	if (result.end == ListScreenEnd::Quit)
		quit = true;
	return result;
}

// The index is read only after the end is known to be a choice. Escape, a quit, a timeout and the
// "Previous Menu" row all give false, which the callers treat as going back.
bool Chose(const ListScreen &screen, const ListScreenResult &result)
{
	return result.end == ListScreenEnd::Chosen && screen.entries[result.index].value != PreviousMenuValue;
}

bool HasFlag(const OptionEntryBase &entry, OptionEntryFlags flag)
{
	return (entry.GetFlags() & flag) != OptionEntryFlags::None;
}

// For a boolean with a lock reason the reason follows in brackets, as in "Text (reason)".
std::string EntryDescription(const OptionEntryBase &entry)
{
	std::string text(entry.GetDescription());
	if (entry.GetType() == OptionEntryType::Boolean) {
		const std::string_view reason = static_cast<const OptionEntryBoolean &>(entry).GetLockReason();
		if (!reason.empty())
			text += " (" + std::string(reason) + ")";
	}
	return text;
}

/// A change from the menu that the entry's flags ask to follow with the front end's art loaded again.
void AfterChange(const OptionEntryBase &entry)
{
	if (!HasFlag(entry, OptionEntryFlags::RecreateUi))
		return;
	// Unloading comes first, so that the art is loaded again under the changed option.
	GetMenuServices().UnloadFrontendArt();
	GetMenuServices().InitFrontendArt();
}

/// The next or the previous item of a list entry, or the other value of a boolean.
void StepEntry(OptionEntryBase &entry, int direction)
{
	if (entry.GetType() == OptionEntryType::Boolean) {
		auto &boolean = static_cast<OptionEntryBoolean &>(entry);
		// A boolean has two values, so the direction does not matter.
		boolean.SetValue(!*boolean);
	} else if (entry.GetType() == OptionEntryType::List) {
		auto &list = static_cast<OptionEntryListBase &>(entry);
		const std::size_t size = list.GetListSize();
		// With one item there is nowhere to step, and with none the remainder below would divide
		// by zero.
		if (size < 2)
			return;
		// Stepping back adds size - 1 rather than subtracting 1, which keeps the unsigned index
		// from passing below zero: in a list of 3, index 0 goes to (0 + 2) % 3 = 2.
		list.SetActiveListIndex((list.GetActiveListIndex() + (direction > 0 ? 1 : size - 1)) % size);
	} else {
		return;
	}
	AfterChange(entry);
}

/// The items of a list entry with the current one selected; the one chosen becomes the value.
void ChooseListItem(OptionEntryListBase &entry, bool &quit)
{
	ListScreen screen = SettingsScreen(entry.GetName());
	SetDescription(screen, EntryDescription(entry));
	for (std::size_t i = 0; i < entry.GetListSize(); ++i)
		screen.entries.push_back({ std::string(entry.GetListDescription(i)), static_cast<int32_t>(i) });
	// Added after the items, so that a row's index is also the item's index in the entry.
	AddPreviousMenu(screen);
	screen.initialSelection = entry.GetActiveListIndex();
	const ListScreenResult result = RunScreen(screen, quit);
	// Choosing the item already active sets nothing and so does not reload the art.
	if (!Chose(screen, result) || result.index == entry.GetActiveListIndex())
		return;
	entry.SetActiveListIndex(result.index);
	AfterChange(entry);
}

/// The screen that waits for an input to bind: no list, so the host hands it every key; Escape keeps the
/// binding as it was.
ListScreen CaptureScreen(const OptionEntryBase &entry, std::string_view prompt, std::string &problem)
{
	ListScreen screen = TitledListScreen(entry.GetName(), prompt);
	const Rectangle &ui = GetUiRectangle();
	// The problem text is held by reference, so it must outlive the screen; a message set while
	// the screen runs shows from the next frame drawn. The interface rectangle is copied.
	screen.onDraw = [&problem, ui] {
		if (!problem.empty())
			DrawString(GetBackBufferSurface(), problem, { ui.x + 20, ui.y + 300, 600, 20 },
			    { .flags = UiFlags::AlignCenter | UiFlags::ColorRed | UiFlags::FontSize12 });
	};
	return screen;
}

/// The key code of an event that names a key or a mouse input the key map may bind; 0 for none.
uint32_t BindableCode(const SDL_Event &event)
{
	switch (event.type) {
	case SDL_KEYDOWN: {
		uint32_t code = static_cast<uint32_t>(event.key.keysym.sym);
		// SDL names letter keys by their lower-case codes, while the bindings use upper case: 'a'
		// (97) becomes 'A' (65). Other keys keep SDL's code.
		if (code >= 'a' && code <= 'z')
			code -= 'a' - 'A';
		return code;
	}
	case SDL_MOUSEBUTTONDOWN:
		// Only the middle and the two extra buttons give a code, for example 0x80000004 for
		// SDL_BUTTON_X1; left and right give 0.
		if (event.button.button == SDL_BUTTON_MIDDLE || event.button.button == SDL_BUTTON_X1 || event.button.button == SDL_BUTTON_X2)
			return MouseButtonCode + event.button.button;
		return 0;
	case SDL_MOUSEWHEEL:
		// The four directions are numbered up 0, down 1, left 2 and right 3 from the wheel code.
		// Vertical movement wins when an event has both.
		if (event.wheel.y != 0)
			return MouseWheelCode + (event.wheel.y > 0 ? 0 : 1);
		if (event.wheel.x != 0)
			return MouseWheelCode + (event.wheel.x < 0 ? 2 : 3);
		return 0;
	default: return 0;
	}
}

// Waits until the action accepts a code. The event hook tries each input, and an accepted one sets
// the bound flag, which the timeout hook reports to end the screen.
void CaptureKey(KeymapperOptions::Action &action, bool &quit)
{
	std::string problem;
	bool bound = false;
	ListScreen screen = CaptureScreen(action, Translated("Press the key to bind. Escape keeps the binding as it is."), problem);
	screen.onEvent = [&](const SDL_Event &event) {
		// A fresh Escape is passed on to the list screen, which leaves. Repeats are swallowed, so
		// the key that chose the entry is not bound just because it is still held down.
		if (event.type == SDL_KEYDOWN && (event.key.keysym.sym == SDLK_ESCAPE || event.key.repeat != 0))
			return event.key.repeat != 0;
		if (event.type != SDL_KEYDOWN && event.type != SDL_MOUSEBUTTONDOWN && event.type != SDL_MOUSEWHEEL)
			return false;
		const uint32_t code = BindableCode(event);
		// A refused key shows the message and the screen keeps waiting; a refused mouse input is
		// ignored silently. Both count as taken, so a click does not reach the list.
		if (code != 0 && action.SetValue(code))
			bound = true;
		else if (event.type == SDL_KEYDOWN)
			problem = Translated("This key cannot be bound.");
		return true;
	};
	screen.timedOut = [&] { return bound; };
	RunScreen(screen, quit);
}

void CapturePadInput(PadmapperOptions::Action &action, bool &quit)
{
	std::string problem;
	bool bound = false;
	// The button pressed first, or 0 while there is none yet.
	uint16_t held = 0;
	ListScreen screen = CaptureScreen(action,
	    Translated("Press the button to bind, or hold one and press another for a combination. Escape keeps the binding as it is."), problem);
	// The first button is only remembered, because it may turn out to be the modifier of a
	// combination. A different second one binds both, the second in the high byte and the held one
	// in the low byte: 3 held and 5 pressed give 0x0503.
	const auto press = [&](PadButton button) {
		const auto index = static_cast<uint16_t>(button);
		if (held == 0)
			held = index;
		else if (index != held)
			bound = action.SetValue(static_cast<uint16_t>(index << 8 | held));
	};
	// Letting go of the remembered button binds it alone, in the high byte with no modifier: 3
	// gives 0x0300. Releases of other buttons do nothing.
	const auto release = [&](PadButton button) {
		if (held != 0 && static_cast<uint16_t>(button) == held)
			bound = action.SetValue(static_cast<uint16_t>(held << 8));
	};
	screen.onEvent = [&](const SDL_Event &event) {
		switch (event.type) {
		// Keys other than Escape are swallowed, so the keyboard cannot work the list screen
		// meanwhile.
		case SDL_KEYDOWN: return event.key.keysym.sym != SDLK_ESCAPE;
		case SDL_CONTROLLERBUTTONDOWN:
		case SDL_CONTROLLERBUTTONUP:
			// Controller buttons that map to no pad button are dropped, but still count as taken.
			if (const PadButton button = PadButtonOfControllerButton(event.cbutton.button); button > PadButton::Ignore) {
				if (event.type == SDL_CONTROLLERBUTTONDOWN)
					press(button);
				else
					release(button);
			}
			return true;
		case SDL_CONTROLLERAXISMOTION: {
			const bool left = event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT;
			if (!left && event.caxis.axis != SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
				return true;
			const PadButton trigger = left ? PadButton::LeftTrigger : PadButton::RightTrigger;
			// The two thresholds keep a trigger that trembles around one value from pressing and
			// releasing in turn: 20000 presses, 12000 changes nothing, 5000 releases.
			if (event.caxis.value > 16384 && held != static_cast<uint16_t>(trigger))
				press(trigger);
			else if (event.caxis.value < 8192)
				release(trigger);
			return true;
		}
		default: return false;
		}
	};
	screen.timedOut = [&] { return bound; };
	RunScreen(screen, quit);
}

/// What choosing an entry's row does.
void ChooseEntry(OptionEntryBase &entry, bool &quit)
{
	switch (entry.GetType()) {
	case OptionEntryType::Boolean: StepEntry(entry, 1); break;
	case OptionEntryType::List: ChooseListItem(static_cast<OptionEntryListBase &>(entry), quit); break;
	case OptionEntryType::Key: CaptureKey(static_cast<KeymapperOptions::Action &>(entry), quit); break;
	case OptionEntryType::PadKey: CapturePadInput(static_cast<PadmapperOptions::Action &>(entry), quit); break;
	case OptionEntryType::Action:
		static_cast<OptionEntryAction &>(entry).Activate();
		// Only the action needs this here; the stepping and the item list follow up their own
		// changes.
		AfterChange(entry);
		break;
	}
}

// Asked again whenever rows are built or compared, since a changed option may hide or show others.
std::vector<OptionEntryBase *> ListedEntries(OptionCategoryBase &category)
{
	std::vector<OptionEntryBase *> entries = category.GetEntries();
	std::erase_if(entries, [](const OptionEntryBase *entry) { return !IsSettingsEntryListed(*entry); });
	return entries;
}

// Each row's value is its index in the given entries, so the rows and that vector must be replaced
// together.
std::vector<ListScreenEntry> EntryRows(const std::vector<OptionEntryBase *> &entries)
{
	std::vector<ListScreenEntry> rows;
	for (std::size_t i = 0; i < entries.size(); ++i)
		rows.push_back({ SettingsEntryLabel(*entries[i]), static_cast<int32_t>(i) });
	rows.push_back({ Translated("Previous Menu"), PreviousMenuValue });
	return rows;
}

bool SameTexts(const std::vector<ListScreenEntry> &a, const std::vector<ListScreenEntry> &b)
{
	// This form of std::equal also compares the lengths, so a list that grew or shrank differs.
	return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ListScreenEntry &x, const ListScreenEntry &y) { return x.text == y.text; });
}

/// A category's entries until the player goes back.
void RunCategory(OptionCategoryBase &category, bool &quit)
{
	std::size_t selected = 0;
	// Every choice builds the screen again, because it may have changed labels or which entries
	// are listed.
	while (!quit) {
		std::vector<OptionEntryBase *> shown = ListedEntries(category);
		ListScreen screen = SettingsScreen(category.GetName());
		screen.entries = EntryRows(shown);
		screen.initialSelection = selected;
		std::size_t current = selected;
		// The "Previous Menu" row has the index just past the entries, so the bounds check gives
		// it an empty description.
		const auto describe = [&] { SetDescription(screen, current < shown.size() ? EntryDescription(*shown[current]) : std::string()); };
		screen.onSelection = [&](std::size_t index) {
			current = index;
			describe();
		};
		// A change made in place, by a callback or by another entry (one that hides or shows entries) shows
		// at once.
		screen.onFrame = [&] {
			std::vector<OptionEntryBase *> now = ListedEntries(category);
			std::vector<ListScreenEntry> rows = EntryRows(now);
			// Both tests are needed: the pointers show a different set of entries, the texts a
			// changed value in the same set.
			if (now == shown && SameTexts(rows, screen.entries))
				return false;
			shown = std::move(now);
			screen.entries = std::move(rows);
			// The list may have shrunk below the current index; the bounds check in describe
			// covers that until the selection is told again.
			describe();
			return true;
		};
		screen.onEvent = [&](const SDL_Event &event) {
			// Left and Right change the selected value in place and are taken even on the
			// "Previous Menu" row, where they do nothing.
			if (event.type != SDL_KEYDOWN || (event.key.keysym.sym != SDLK_LEFT && event.key.keysym.sym != SDLK_RIGHT))
				return false;
			if (current < shown.size())
				StepEntry(*shown[current], event.key.keysym.sym == SDLK_RIGHT ? 1 : -1);
			return true;
		};
		const ListScreenResult result = RunScreen(screen, quit);
		if (!Chose(screen, result))
			return;
		selected = result.index;
		// The value is a valid index here: Chose has ruled out -1, and the frame hook replaces the
		// entries along with the rows.
		ChooseEntry(*shown[static_cast<std::size_t>(screen.entries[result.index].value)], quit);
	}
}

// A category with no listed entry is left out, as its screen would offer only the way back.
std::vector<OptionCategoryBase *> ListedCategories()
{
	std::vector<OptionCategoryBase *> categories = OptionsInstance().GetCategories();
	std::erase_if(categories, [](OptionCategoryBase *category) { return ListedEntries(*category).empty(); });
	return categories;
}

} // namespace

// Invisible outranks the game flags. An entry with neither game flag is listed in both games.
bool IsSettingsEntryListed(const OptionEntryBase &entry)
{
	if (HasFlag(entry, OptionEntryFlags::Invisible))
		return false;
	if (AshmournActive)
		return !HasFlag(entry, OptionEntryFlags::OnlyVhorak);
	return !HasFlag(entry, OptionEntryFlags::OnlyAshmourn);
}

// Gives "Name: value", or the bare name for an action, which has no value to show. An unbound key
// or pad entry reads "Name: none" in the active language.
std::string SettingsEntryLabel(const OptionEntryBase &entry)
{
	const std::string name(entry.GetName());
	switch (entry.GetType()) {
	case OptionEntryType::Action: return name;
	case OptionEntryType::Key:
	case OptionEntryType::PadKey: {
		const std::string_view value = entry.GetValueDescription();
		return name + ": " + (value.empty() ? Translated("none") : std::string(value));
	}
	case OptionEntryType::Boolean:
	case OptionEntryType::List: break;
	}
	return name + ": " + std::string(entry.GetValueDescription());
}

void ShowSettingsMenu()
{
	// The menu shows no hero: the host titles and describes its screens with their own texts.
	SetFrontendHero(0, 0, {});
	// Set before the first screen runs, so that actions started by option callbacks are kept from
	// the first change on.
	SetSettingsMenuRunning(true);
	bool quit = false;
	std::size_t selected = 0;
	while (!quit) {
		const std::vector<OptionCategoryBase *> categories = ListedCategories();
		ListScreen screen = SettingsScreen(Translated("Settings"));
		for (std::size_t i = 0; i < categories.size(); ++i)
			screen.entries.push_back({ std::string(categories[i]->GetName()), static_cast<int32_t>(i) });
		AddPreviousMenu(screen);
		screen.initialSelection = selected;
		screen.onSelection = [&](std::size_t index) {
			// The index of the "Previous Menu" row equals the number of categories and gets an
			// empty description.
			SetDescription(screen, index < categories.size() ? categories[index]->GetDescription() : std::string_view());
		};
		const ListScreenResult result = RunScreen(screen, quit);
		if (!Chose(screen, result))
			break;
		selected = result.index;
		RunCategory(*categories[static_cast<std::size_t>(screen.entries[result.index].value)], quit);
	}
	// Reached both by going back and by a quit, so the changes are stored either way.
	SaveOptions();
	// Runs an action still kept, after the save and before the screen kind is cleared.
	SetSettingsMenuRunning(false);
	SetFrontendScreen(FrontendScreenKind::None);
	// The nested screens have used up the request, so it is put back for the caller, last of all,
	// once the menu has finished its own work.
	if (quit)
		RepostQuitRequest();
}

} // namespace morvellian
