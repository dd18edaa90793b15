// The text field editor: word moves and deletes, selection with Shift, code points never split, number
// fields within their limits (also a digit run past 32 bits), and the clipboard's failures without video
// and its round trip under the dummy video driver.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/text_input.hpp"

namespace morvellian {
namespace {

// The modifiers travel inside the event, so the tests need no real keyboard state.
SDL_Event Key(SDL_Keycode sym, uint16_t mod = KMOD_NONE)
{
	SDL_Event event {};
	event.type = SDL_KEYDOWN;
	event.key.keysym.sym = sym;
	event.key.keysym.mod = mod;
	return event;
}

// Copies one byte less than the buffer holds, so the zeroed event stays terminated. The 25-digit
// row below still fits in a single event.
SDL_Event Typed(const char *text)
{
	SDL_Event event {};
	event.type = SDL_TEXTINPUT;
	std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
	return event;
}

/// A field over its own buffer.
struct Field {
	// The state points into storage and is tied to cursor, so those two members must be declared,
	// and thus built, before it. Use a Field in place: a copy's state would still point into the
	// first one's buffer.
	explicit Field(std::string_view text, std::size_t maxLength = 40)
	    : storage(Filled(text, maxLength))
	{
	}
	// Allocates one byte more than maxLength for the terminator; the state is then told the length
	// without it. The text must not be longer than maxLength, as the copy does not check.
	static std::vector<char> Filled(std::string_view text, std::size_t maxLength)
	{
		std::vector<char> bytes(maxLength + 1, '\0');
		std::memcpy(bytes.data(), text.data(), text.size());
		return bytes;
	}
	std::vector<char> storage;
	TextInputCursor cursor;
	TextInputState state { storage.data(), storage.size() - 1, cursor };
	bool Press(SDL_Keycode sym, uint16_t mod = KMOD_NONE) { return HandleTextInputEvent(Key(sym, mod), state); }
	[[nodiscard]] std::string Text() const { return std::string(state.text()); }
};

TEST(TextInputTest, WordMovesDeletesAndShiftSelections)
{
	// The caret starts at 0. Moving right stops at word ends, 5 and 11; moving left stops at word
	// starts, 6 and 0.
	Field field("hello world");
	std::vector<std::size_t> stops;
	for (int i = 0; i < 2; ++i) {
		EXPECT_TRUE(field.Press(SDLK_RIGHT, KMOD_LCTRL));
		stops.push_back(field.cursor.position);
	}
	for (int i = 0; i < 2; ++i) {
		EXPECT_TRUE(field.Press(SDLK_LEFT, KMOD_LCTRL));
		stops.push_back(field.cursor.position);
	}
	EXPECT_EQ(stops, (std::vector<std::size_t> { 5, 11, 6, 0 }));
	field.Press(SDLK_END);
	field.Press(SDLK_BACKSPACE, KMOD_LCTRL);
	EXPECT_EQ(field.Text(), "hello ") << "Ctrl+Backspace leaves the first word and the space";

	Field letters("abcdef");
	letters.cursor.position = 3;
	letters.Press(SDLK_END, KMOD_LSHIFT);
	// Start and end are kept in ascending order whichever side the caret is on. The anchor is 3
	// throughout, so End gives 3 to 6 and Home gives 0 to 3.
	EXPECT_EQ(letters.cursor.selectionStart, 3U);
	EXPECT_EQ(letters.cursor.selectionEnd, 6U);
	letters.Press(SDLK_HOME, KMOD_LSHIFT);
	EXPECT_EQ(letters.cursor.selectionStart, 0U);
	EXPECT_EQ(letters.cursor.selectionEnd, 3U) << "the anchor 3 stays";
	EXPECT_EQ(letters.cursor.position, 0U);
	letters.Press(SDLK_RIGHT, KMOD_LSHIFT);
	EXPECT_EQ(letters.cursor.selectionStart, 1U) << "the caret's end moves";
	EXPECT_EQ(letters.cursor.selectionEnd, 3U);
	// The selection 1 to 3 covers "bc", which the typed letter replaces.
	HandleTextInputEvent(Typed("X"), letters.state);
	EXPECT_EQ(letters.Text(), "aXdef") << "typing replaces the selection";

	Field keys("a");
	EXPECT_TRUE(keys.Press(SDLK_a)) << "letters arrive as text";
	EXPECT_FALSE(keys.Press(SDLK_b, KMOD_LALT)) << "with Alt a key is the caller's";
	EXPECT_FALSE(keys.Press(SDLK_F1));
	// An IME composition event is consumed without touching the text; only committed text is
	// inserted.
	EXPECT_TRUE(HandleTextInputEvent([] {
		SDL_Event e {};
		e.type = SDL_TEXTEDITING;
		return e;
	}(),
	    keys.state));
	EXPECT_EQ(keys.Text(), "a");
}

TEST(TextInputTest, CodePointsAreNeverSplit)
{
	// "é" is two bytes; the field has room for one more byte only.
	Field full("abcd", 5);
	// Four of five bytes are used, so a two-byte character cannot fit. It is refused whole, and
	// the return value 0 says that nothing went in.
	full.cursor.position = 4;
	EXPECT_EQ(InsertText(full.state, "\xC3\xA9"), 0U);
	EXPECT_EQ(full.Text(), "abcd");
	Field accents("a\xC3\xA9z");
	// The bytes are a at 0, the accented letter at 1 and 2, z at 3. The caret goes from 4 to 3 and
	// then to 1, and Delete removes both bytes together.
	accents.cursor.position = 4;
	accents.Press(SDLK_LEFT);
	accents.Press(SDLK_LEFT);
	EXPECT_EQ(accents.cursor.position, 1U) << "one step back over the two bytes";
	accents.Press(SDLK_DELETE);
	EXPECT_EQ(accents.Text(), "az");
	Field word("ab \xC3\xA9t\xC3\xA9 cd");
	// The first stop is 2, after "ab". The second is 8, because the word occupies bytes 3 to 7
	// with its two accented letters taking two bytes each.
	word.Press(SDLK_RIGHT, KMOD_LCTRL);
	word.Press(SDLK_RIGHT, KMOD_LCTRL);
	EXPECT_EQ(word.cursor.position, 8U) << "code points above 126 are word characters";
}

TEST(TextInputTest, NumberFieldsKeepTheirLimits)
{
	// Each entry of typed is its own event, and the limits apply after each one. With "-" then
	// "70", the lone minus has to survive the first event so that -70 can form and be clamped to
	// -50. The 20 nines that fit exceed even 64 bits, so clamping must cope with a run that no
	// integer type here can hold.
	struct Row {
		const char *what;
		const char *start;
		std::vector<const char *> typed;
		int32_t minimum;
		int32_t maximum;
		const char *expected;
		int32_t value;
	};
	const Row rows[] = {
		{ "typing 9 after 1", "1", { "9" }, 0, 500, "19", 19 },
		{ "four digits past the maximum", "", { "1234" }, 0, 500, "500", 500 },
		{ "letters are dropped", "", { "a1b2" }, 0, 500, "12", 12 },
		{ "a minus is dropped when the minimum is 0", "", { "-", "7" }, 0, 500, "7", 7 },
		{ "a minus is kept when negatives are allowed", "", { "-", "70" }, -50, 500, "-50", -50 },
		{ "25 digits keep 20 and clamp to the maximum", "", { "9999999999999999999999999" }, 0, 800, "800", 800 },
	};
	for (const Row &row : rows) {
		Field field(row.start, 20);
		// The caret goes to the end so that 9 typed after 1 gives 19; from position 0 it would
		// give 91.
		field.cursor.position = field.state.length;
		NumberInputState number { field.state, row.minimum, row.maximum };
		for (const char *text : row.typed)
			EXPECT_TRUE(HandleNumberInputEvent(Typed(text), number)) << row.what;
		EXPECT_EQ(number.field.text(), row.expected) << row.what;
		// The second argument is the fallback for a field without a number. No row expects -1, so
		// a fallback taken by mistake shows up.
		EXPECT_EQ(GetNumberInputValue(number, -1), row.value) << row.what;
	}
	Field lone("-", 20);
	NumberInputState number { lone.state, -5, 5 };
	// A minus with no digits is not yet a number: clamping leaves it for the digits to follow, and
	// reading it yields the fallback.
	ClampNumberInput(number);
	EXPECT_EQ(number.field.text(), "-") << "a lone minus stays";
	EXPECT_EQ(GetNumberInputValue(number, 0), 0);
	EXPECT_EQ(FilterNumberText("-1x2", true), "-12");
	EXPECT_EQ(FilterNumberText("-1x2", false), "12");
}

// SDL takes a plain function as its log output, so the messages are gathered at namespace scope.
std::vector<std::string> logged;

void Collect(void *, int, SDL_LogPriority, const char *message)
{
	logged.emplace_back(message);
}

/// SDL's log goes to `logged` while it lives.
struct CollectedLog {
	CollectedLog()
	{
		// The current output must be read before it is replaced, or the destructor would have
		// nothing to restore.
		SDL_LogGetOutputFunction(&previous, &previousData);
		SDL_LogSetOutputFunction(Collect, nullptr);
		logged.clear();
	}
	~CollectedLog() { SDL_LogSetOutputFunction(previous, previousData); }
	// A copy would restore the output a second time, and possibly too early.
	CollectedLog(const CollectedLog &) = delete;
	CollectedLog &operator=(const CollectedLog &) = delete;

	SDL_LogOutputFunction previous = nullptr;
	void *previousData = nullptr;
};

TEST(TextInputTest, ClipboardFailuresAreLoggedAndLeaveTheField)
{
	const CollectedLog log;

	// No video subsystem: SDL's clipboard refuses every write.
	Field field("hello");
	field.Press(SDLK_a, KMOD_LCTRL);
	// Cutting writes to the clipboard first and deletes only after that succeeded, so a refused
	// write costs no text.
	EXPECT_TRUE(field.Press(SDLK_x, KMOD_LCTRL));
	EXPECT_EQ(field.Text(), "hello") << "a cut that could not copy deletes nothing";
	// An assertion rather than an expectation, because back() on an empty vector is undefined.
	ASSERT_FALSE(logged.empty());
	EXPECT_NE(logged.back().find("Failed to set clipboard text: "), std::string::npos) << logged.back();
	// The SDL error is cleared once logged, so a later check cannot pick up a stale message.
	EXPECT_STREQ(SDL_GetError(), "");
	EXPECT_TRUE(field.Press(SDLK_v, KMOD_LCTRL)) << "an empty clipboard: consumed, nothing happens";
	EXPECT_EQ(field.Text(), "hello");

	// A clipboard that claims text and returns none.
	const ClipboardHooks before = SetClipboardHooks({ .set = nullptr, .has = [] { return SDL_TRUE; }, .get = []() -> char * { return nullptr; } });
	// The clipboard reports text, so the paste goes on to fetch it; the null result is logged and
	// the selection stays.
	EXPECT_TRUE(field.Press(SDLK_v, KMOD_LCTRL));
	EXPECT_NE(logged.back().find("Failed to get clipboard text: "), std::string::npos) << logged.back();
	EXPECT_EQ(field.Text(), "hello");
	// A working one: the paste replaces the selection.
	SetClipboardHooks({ .set = [](const char *) { return 0; }, .has = [] { return SDL_TRUE; }, .get = []() -> char * { return SDL_strdup("bye"); } });
	// "hello" is still selected from the Ctrl+A above, since neither the failed cut nor the failed
	// pastes disturbed it.
	EXPECT_TRUE(field.Press(SDLK_v, KMOD_LCTRL));
	EXPECT_EQ(field.Text(), "bye");
	field.Press(SDLK_a, KMOD_LCTRL);
	field.Press(SDLK_x, KMOD_LCTRL);
	EXPECT_EQ(field.Text(), "") << "a cut that copied deletes the selection";
	// The hooks outlive this test, so the next one would otherwise get the fake clipboard.
	SetClipboardHooks(before);
}

TEST(TextInputTest, UnderTheDummyVideoDriverACutIsPastedBack)
{
	const CollectedLog log;
	// SDL chooses its video driver during initialisation, so the hint has to come first.
	SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
	ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();

	// The dummy driver keeps the clipboard in the process: nothing fails and nothing is logged.
	Field field("hello world");
	field.Press(SDLK_a, KMOD_LCTRL);
	EXPECT_TRUE(field.Press(SDLK_x, KMOD_LCTRL));
	EXPECT_EQ(field.Text(), "");
	EXPECT_TRUE(field.Press(SDLK_v, KMOD_LCTRL));
	EXPECT_EQ(field.Text(), "hello world");
	// The streamed front() is evaluated only when the expectation fails, and then the vector has
	// an entry.
	EXPECT_TRUE(logged.empty()) << logged.front();

	// The failure test above relies on video being off, so it must not stay on in this process.
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
} // namespace morvellian
