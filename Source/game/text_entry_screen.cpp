/*
 * Lets the player edit one line of text on a list screen whose single entry serves as the field.
 * Key and mouse events change a local buffer, and a per-frame callback copies it into that entry.
 * The entry's problemOf is asked before the text is accepted.
 */
#include "game/text_entry_screen.hpp"

#include <algorithm>
#include <vector>

#include <SDL.h>

#include "chat/text_input.hpp"
#include "menus/list_screen.hpp"
#include "utils/display.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

constexpr UiFlags ProblemFlags = UiFlags::AlignCenter | UiFlags::ColorRed | UiFlags::FontSize12;

/// The number of characters of a UTF-8 text (the bytes that begin one).
std::size_t CharacterCount(std::string_view text)
{
	// Continuation bytes have the form 10xxxxxx and are skipped: the two bytes C3 A9 count as one
	// character.
	return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

std::optional<std::string> RunTextEntryScreen(const TextEntryScreen &entry)
{
	// One byte more than the field's room, for the closing zero. The buffer and cursor must
	// outlive the field that refers to them.
	std::vector<char> buffer(entry.maxLength + 1, '\0');
	TextInputCursor cursor;
	TextInputState field(buffer.data(), entry.maxLength, cursor);
	(void)InsertText(field, entry.initial);
	cursor.selectionStart = 0;
	cursor.position = cursor.selectionEnd = field.length;

	const Rectangle &ui = GetUiRectangle();
	ListScreen screen = TitledListScreen(entry.title);
	screen.entries = { { {}, 0, UiFlags::ColorWhite } };
	screen.markSelection = false;
	screen.textEntry = true;
	// The reason the typed text is refused: a text of the screen, so that the host reads it too.
	screen.texts.push_back({ {}, { ui.x + 20, ui.y + 320, 600, 20 }, ProblemFlags });
	const std::size_t problemText = screen.texts.size() - 1;
	// True means the event ends here with the reason shown; false leaves it to the list screen,
	// which may then choose the entry.
	const auto refused = [&] {
		const std::optional<std::string> bad = entry.problemOf(field.text());
		screen.texts[problemText].text = bad.value_or(std::string());
		return bad.has_value();
	};
	// The field as shown: the text (or its stars) and the caret.
	screen.onFrame = [&] {
		std::string shown = entry.hidden ? std::string(CharacterCount(field.text()), '*') : std::string(field.text());
		shown += '_';
		// Reports a change only when the shown text differs from the last one.
		if (shown == screen.entries.front().text)
			return false;
		screen.entries.front().text = std::move(shown);
		return true;
	};
	screen.onEvent = [&](const SDL_Event &event) {
		if (event.type == SDL_KEYDOWN) {
			const SDL_Keycode key = event.key.keysym.sym;
			if (key == SDLK_ESCAPE)
				return false;
			if (key == SDLK_RETURN || key == SDLK_KP_ENTER)
				return refused();
		}
		if (event.type == SDL_MOUSEBUTTONDOWN)
			return refused();
		const bool taken = HandleTextInputEvent(event, field);
		if (taken)
			screen.texts[problemText].text.clear();
		return taken;
	};
	// Remembered so that text input is stopped only if it was started here.
	const bool startText = SDL_WasInit(SDL_INIT_VIDEO) != 0;
	if (startText)
		SDL_StartTextInput();
	SetFrontendScreen(entry.kind);
	const ListScreenResult result = RunListScreen(screen);
	if (startText)
		SDL_StopTextInput();
	// The text is tested once more, so a choice that did not pass through the event handler cannot
	// bring back a refused text.
	if (result.end != ListScreenEnd::Chosen || entry.problemOf(field.text()))
		return std::nullopt;
	return std::string(field.text());
}

} // namespace morvellian
