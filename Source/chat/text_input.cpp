/*
 * Edits a caller's fixed, zero-terminated buffer in place from SDL events. HandleTextEditEvent is
 * the common path: keys go to HandleKey, and typed or pasted text goes through an insertion
 * function, either the plain one or one that filters and clamps numbers. The text changes in
 * InsertText, EraseRange and ClampNumberInput, which keep length, terminator and cursor in step.
 * Positions are byte offsets, moved by whole UTF-8 characters.
 */
#include "chat/text_input.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "utils/log.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

ClipboardHooks clipboard;

bool IsContinuation(char byte)
{
	// UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80, while a lead byte such
	// as 0xC3 gives 0xC0.
	return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

/// ASCII letters, digits and the underscore, and every code point above 126.
bool IsWordCharacter(char32_t point)
{
	return point > 126 || point == '_' || (point >= '0' && point <= '9') || (point >= 'a' && point <= 'z') || (point >= 'A' && point <= 'Z');
}

std::size_t StepForward(std::string_view text, std::size_t at)
{
	if (at >= text.size())
		return text.size();
	std::size_t length = 1;
	DecodeFirstUtf8CodePoint(text.substr(at), length);
	return std::min(text.size(), at + length);
}

std::size_t StepBack(std::string_view text, std::size_t at)
{
	if (at == 0)
		return 0;
	std::size_t back = at - 1;
	// A UTF-8 character has at most three continuation bytes, so the limit also bounds the walk in
	// malformed text. For the bytes C3 A9 and position 2, byte 1 is a continuation and the result
	// is 0.
	for (int i = 0; i < 3 && back > 0 && IsContinuation(text[back]); ++i)
		--back;
	return back;
}

char32_t PointAt(std::string_view text, std::size_t at)
{
	std::size_t length = 1;
	return at < text.size() ? DecodeFirstUtf8CodePoint(text.substr(at), length) : U'\0';
}

void Terminate(TextInputState &field)
{
	field.buffer[field.length] = '\0';
}

void EraseRange(TextInputState &field, std::size_t from, std::size_t to)
{
	// memmove, as the two ranges can overlap. It needs from <= to <= length: "abcdef" with 1 and 3
	// becomes "adef" with the caret at 1.
	std::memmove(field.buffer + from, field.buffer + to, field.length - to);
	field.length -= to - from;
	Terminate(field);
	field.cursor.position = from;
	field.cursor.selectionStart = field.cursor.selectionEnd = from;
}

bool HasSelection(const TextInputCursor &cursor)
{
	return cursor.selectionStart != cursor.selectionEnd;
}

void DropSelection(TextInputCursor &cursor)
{
	cursor.selectionStart = cursor.selectionEnd = cursor.position;
}

/// The end of the selection the caret is not at; the caret without a selection.
std::size_t Anchor(const TextInputCursor &cursor)
{
	if (!HasSelection(cursor))
		return cursor.position;
	return cursor.position == cursor.selectionStart ? cursor.selectionEnd : cursor.selectionStart;
}

void SelectBetween(TextInputCursor &cursor, std::size_t a, std::size_t b)
{
	cursor.selectionStart = std::min(a, b);
	cursor.selectionEnd = std::max(a, b);
}

/// Shift+Left or Shift+Right: the end the caret stands at moves to p, the other stays.
void ExtendTo(TextInputCursor &cursor, std::size_t p)
{
	// The anchor has to be found before the caret moves. From a selection 2 to 5 with the caret at
	// 5, p = 4 leaves 2 to 4 and p = 2 leaves none.
	SelectBetween(cursor, Anchor(cursor), p);
	cursor.position = p;
}

std::optional<int32_t> ParseWholeInt(std::string_view text)
{
	int32_t value = 0;
	const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
	// from_chars stops at the first character that doesn't fit, so "12a" is refused for its rest.
	// An empty text and a value past 32 bits are errors.
	if (error != std::errc {} || end != text.data() + text.size())
		return std::nullopt;
	return value;
}

int SetClipboard(const char *text)
{
	return clipboard.set != nullptr ? clipboard.set(text) : SDL_SetClipboardText(text);
}

bool ClipboardHasText()
{
	return (clipboard.has != nullptr ? clipboard.has() : SDL_HasClipboardText()) == SDL_TRUE;
}

char *GetClipboard()
{
	// Paste releases the result with SDL_free, so an installed hook has to return memory that
	// SDL_free can take.
	return clipboard.get != nullptr ? clipboard.get() : SDL_GetClipboardText();
}

/// Copies the selection to the clipboard; false (logged) when the clipboard refused it.
bool CopySelection(const TextInputState &field)
{
	const std::string selected(field.text().substr(field.cursor.selectionStart, field.cursor.selectionEnd - field.cursor.selectionStart));
	if (SetClipboard(selected.c_str()) == 0)
		return true;
	LogErrorWithText("Failed to set clipboard text: {}", SDL_GetError());
	SDL_ClearError();
	return false;
}

void Paste(TextInputState &field, TextInsertion insert, void *context)
{
	if (!ClipboardHasText())
		return;
	char *text = GetClipboard();
	if (text == nullptr) {
		LogErrorWithText("Failed to get clipboard text: {}", SDL_GetError());
		SDL_ClearError();
		return;
	}
	if (*text != '\0')
		insert(field, text, context);
	SDL_free(text);
}

bool HandleKey(const SDL_Keysym &key, TextInputState &field, TextInsertion insert, void *context, uint16_t modifiers)
{
	const bool ctrl = (modifiers & KMOD_CTRL) != 0;
	const bool wordMode = ctrl || (modifiers & KMOD_ALT) != 0;
	const bool shift = (modifiers & KMOD_SHIFT) != 0;
	TextInputCursor &cursor = field.cursor;
	switch (key.sym) {
	case SDLK_BACKSPACE:
		if (HasSelection(cursor))
			EraseSelectedText(field);
		else if (cursor.position > 0)
			EraseRange(field, PreviousCursorPosition(field, wordMode), cursor.position);
		return true;
	case SDLK_DELETE:
		if (HasSelection(cursor))
			EraseSelectedText(field);
		else if (cursor.position < field.length)
			EraseRange(field, cursor.position, NextCursorPosition(field, wordMode));
		return true;
	case SDLK_HOME:
		// Anchor reads the caret, so this comes before the caret is moved. With 3 to 5 selected
		// and the caret at 5, Shift+Home selects 0 to 3.
		if (shift)
			SelectBetween(cursor, 0, Anchor(cursor));
		cursor.position = 0;
		if (!shift)
			DropSelection(cursor);
		return true;
	case SDLK_END:
		if (shift)
			SelectBetween(cursor, Anchor(cursor), field.length);
		cursor.position = field.length;
		if (!shift)
			DropSelection(cursor);
		return true;
	case SDLK_LEFT:
		if (!shift) {
			if (cursor.position > 0)
				cursor.position = PreviousCursorPosition(field, wordMode);
			DropSelection(cursor);
		} else if (cursor.position > 0) {
			ExtendTo(cursor, PreviousCursorPosition(field, wordMode));
		}
		return true;
	case SDLK_RIGHT:
		if (!shift) {
			if (cursor.position < field.length)
				cursor.position = NextCursorPosition(field, wordMode);
			DropSelection(cursor);
		} else if (cursor.position < field.length) {
			ExtendTo(cursor, NextCursorPosition(field, wordMode));
		}
		return true;
	case SDLK_a:
	case SDLK_c:
	case SDLK_v:
	case SDLK_x:
		// Without Ctrl these are ordinary letters: the key is claimed, and the character itself
		// comes with an SDL_TEXTINPUT event.
		if (!ctrl)
			return true;
		if (key.sym == SDLK_a) {
			cursor.selectionStart = 0;
			cursor.selectionEnd = field.length;
			cursor.position = field.length;
		} else if (key.sym == SDLK_c) {
			CopySelection(field);
		} else if (key.sym == SDLK_x) {
			// The text is erased only once the clipboard has taken it, so a failed copy loses
			// nothing.
			if (CopySelection(field))
				EraseSelectedText(field);
		} else {
			Paste(field, insert, context);
		}
		return true;
	// Ctrl and Alt combinations not handled above are reported as not taken.
	default: return !wordMode && key.sym >= 32 && key.sym <= 122;
	}
}

void PlainInsertion(TextInputState &field, std::string_view text, void *)
{
	InsertText(field, text);
}

void NumberInsertion(TextInputState &field, std::string_view text, void *context)
{
	NumberInputState &number = *static_cast<NumberInputState *>(context);
	// A minus is let through only with the caret at the start of the field and a minimum below
	// zero.
	const std::string digits = FilterNumberText(text, number.minimum < 0 && field.cursor.position == 0);
	if (digits.empty())
		return;
	InsertText(field, digits);
	// With a maximum of 255, typing 6 after "25" leaves "255".
	ClampNumberInput(number);
}

} // namespace

// maxLength leaves out the terminator, so the buffer has to hold maxLength + 1 bytes and be
// terminated already. Capping the length keeps the room computed in InsertText from wrapping below
// zero.
TextInputState::TextInputState(char *buffer, std::size_t maxLength, TextInputCursor &cursor)
    : buffer(buffer)
    , maxLength(maxLength)
    , length(std::min(std::strlen(buffer), maxLength))
    , cursor(cursor)
{
}

ClipboardHooks SetClipboardHooks(const ClipboardHooks &hooks)
{
	const ClipboardHooks previous = clipboard;
	clipboard = hooks;
	return previous;
}

bool HandleTextEditEvent(const SDL_Event &event, TextInputState &field, TextInsertion insert, void *context, uint16_t modifiers)
{
	switch (event.type) {
	case SDL_KEYDOWN: return HandleKey(event.key.keysym, field, insert, context, modifiers);
	case SDL_TEXTEDITING: return true;
	case SDL_TEXTINPUT:
		insert(field, event.text.text, context);
		return true;
	default: return false;
	}
}

bool HandleTextInputEvent(const SDL_Event &event, TextInputState &field)
{
	// SDL_Event is a union, so the modifiers are read only from a key-down event.
	return HandleTextEditEvent(event, field, PlainInsertion, nullptr, event.type == SDL_KEYDOWN ? event.key.keysym.mod : 0);
}

bool HandleNumberInputEvent(const SDL_Event &event, NumberInputState &number)
{
	return HandleTextEditEvent(event, number.field, NumberInsertion, &number, event.type == SDL_KEYDOWN ? event.key.keysym.mod : 0);
}

std::size_t InsertText(TextInputState &field, std::string_view text)
{
	// The selection goes first so that its bytes count as room. With maxLength 5 and 1 to 3 of
	// "hello" selected, "xyz" finds room for two bytes and gives "hxylo".
	if (HasSelection(field.cursor))
		EraseSelectedText(field);
	const std::string_view kept = TruncateUtf8View(text, field.maxLength - field.length);
	const std::size_t at = field.cursor.position;
	// The tail has to move before the gap is filled, or the new text would overwrite it.
	std::memmove(field.buffer + at + kept.size(), field.buffer + at, field.length - at);
	std::memcpy(field.buffer + at, kept.data(), kept.size());
	field.length += kept.size();
	Terminate(field);
	field.cursor.position = at + kept.size();
	DropSelection(field.cursor);
	return kept.size();
}

void EraseSelectedText(TextInputState &field)
{
	if (HasSelection(field.cursor))
		EraseRange(field, field.cursor.selectionStart, field.cursor.selectionEnd);
}

std::size_t NextCursorPosition(const TextInputState &field, bool wordMode)
{
	const std::string_view text = field.text();
	std::size_t at = StepForward(text, field.cursor.position);
	if (!wordMode)
		return at;
	// Word mode skips separators and then the word, so it stops at a word's end: in "ab, cd" 0
	// goes to 2 and 2 goes to 6.
	while (at < text.size() && !IsWordCharacter(PointAt(text, at)))
		at = StepForward(text, at);
	while (at < text.size() && IsWordCharacter(PointAt(text, at)))
		at = StepForward(text, at);
	return at;
}

std::size_t PreviousCursorPosition(const TextInputState &field, bool wordMode)
{
	const std::string_view text = field.text();
	std::size_t at = field.cursor.position;
	if (!wordMode)
		return StepBack(text, at);
	// Both loops test the character before the position, so the caret stops at a word's start: in
	// "ab, cd" 6 goes to 4 and 4 goes to 0.
	while (at > 0 && !IsWordCharacter(PointAt(text, StepBack(text, at))))
		at = StepBack(text, at);
	while (at > 0 && IsWordCharacter(PointAt(text, StepBack(text, at))))
		at = StepBack(text, at);
	return at;
}

void ClampNumberInput(NumberInputState &number)
{
	TextInputState &field = number.field;
	if (field.length == 0)
		return;
	const std::string_view text = field.text();
	std::optional<int32_t> value = ParseWholeInt(text);
	if (!value) {
		// A digit run past 32 bits is a number beyond the limits too, not one that counts as nothing.
		const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
		// A lone minus is left as it is, so a negative number can still be typed.
		if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
			return;
		value = text.starts_with('-') ? INT32_MIN : INT32_MAX;
	}
	if (*value >= number.minimum && *value <= number.maximum)
		return;
	const std::string limit = std::to_string(*value > number.maximum ? number.maximum : number.minimum);
	CopyUtf8Truncated(field.buffer, limit, field.maxLength + 1);
	field.length = std::strlen(field.buffer);
	field.cursor.position = field.length;
	DropSelection(field.cursor);
}

std::string FilterNumberText(std::string_view text, bool minusAllowed)
{
	std::string digits;
	if (minusAllowed && text.starts_with('-'))
		digits += '-';
	// Other characters are dropped, not treated as an end: "1a-2" gives "12".
	for (const char c : text) {
		if (c >= '0' && c <= '9')
			digits += c;
	}
	return digits;
}

int32_t GetNumberInputValue(const NumberInputState &number, int32_t fallback)
{
	// The fallback covers an empty field, a lone minus and digits past 32 bits.
	return ParseWholeInt(number.field.text()).value_or(fallback);
}

} // namespace morvellian
