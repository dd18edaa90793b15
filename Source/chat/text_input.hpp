#pragma once
// One editor for every single-line text field: the owner keeps the buffer and the caret, turns SDL's text
// input on and off and draws the field, and hands each event here first. All positions are byte offsets on
// UTF-8 code point boundaries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <SDL.h>

namespace morvellian {

/// The caret and the selection [selectionStart, selectionEnd) (start never above end).
struct TextInputCursor {
	std::size_t position = 0;
	std::size_t selectionStart = 0;
	std::size_t selectionEnd = 0;
};

/// A field over the owner's buffer, which has room for maxLength + 1 bytes and holds a 0-terminated text.
struct TextInputState {
	TextInputState(char *buffer, std::size_t maxLength, TextInputCursor &cursor);

	[[nodiscard]] std::string_view text() const { return { buffer, length }; }

	char *buffer;
	std::size_t maxLength;
	std::size_t length;
	TextInputCursor &cursor;
};

struct NumberInputState {
	TextInputState field;
	int32_t minimum;
	int32_t maximum;
};

/// The system clipboard; tests install their own. Not installed: SDL's clipboard.
struct ClipboardHooks {
	int (*set)(const char *text) = nullptr;
	SDL_bool (*has)() = nullptr;
	char *(*get)() = nullptr; ///< freed with SDL_free
};
ClipboardHooks SetClipboardHooks(const ClipboardHooks &hooks);

/// How the event's typed or pasted text enters the field.
using TextInsertion = void (*)(TextInputState &field, std::string_view text, void *context);

/// Applies one event with plain insertion; true when it was consumed.
bool HandleTextInputEvent(const SDL_Event &event, TextInputState &field);
/// Applies one event with the number insertion (digits only, within the limits); true when consumed.
bool HandleNumberInputEvent(const SDL_Event &event, NumberInputState &number);
/// Applies one key, composition or text event; `modifiers` are SDL's key modifiers.
bool HandleTextEditEvent(const SDL_Event &event, TextInputState &field, TextInsertion insert, void *context, uint16_t modifiers);

/// Replaces the selection with the text cut to the room left (never splitting a code point); the bytes
/// inserted.
std::size_t InsertText(TextInputState &field, std::string_view text);
void EraseSelectedText(TextInputState &field);
[[nodiscard]] std::size_t NextCursorPosition(const TextInputState &field, bool wordMode);
[[nodiscard]] std::size_t PreviousCursorPosition(const TextInputState &field, bool wordMode);

/// A value outside the limits becomes the nearer limit; a digit run past 32 bits counts as beyond them. A
/// text that is no number (a lone minus) stays.
void ClampNumberInput(NumberInputState &number);
/// The text's decimal digits, after a minus when it is allowed and the text starts with one.
[[nodiscard]] std::string FilterNumberText(std::string_view text, bool minusAllowed);
/// The text as a signed 32-bit number, or the default when it does not parse.
[[nodiscard]] int32_t GetNumberInputValue(const NumberInputState &number, int32_t fallback);

} // namespace morvellian
