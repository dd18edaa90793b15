/*
 * Replaces chosen functions of Lua's string, table and utf8 libraries with versions that charge
 * their loops to the script's step budget through `LuaSpendSteps`. The string functions share one
 * backtracking matcher: a caller sets up a `Matcher`, restarts it before each attempt and calls
 * `Match`, which recurses wherever the pattern leaves a choice and records captures on the way.
 * Table functions go through Lua's ordinary element access, so metamethods apply.
 * `InstallBoundedLibrary` puts the functions into the library tables, which must already exist.
 */
#include "lua/lua_bounded_library.hpp"

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "lua/lua_budget.hpp"

// Every function here may raise a Lua error at any point (a bad argument, a spent budget), which unwinds
// the C stack without running destructors: they hold no object that needs destroying.

namespace morvellian {

namespace {

// ---------------------------------------------------------------------------------------------------------
// Patterns, as the reference manual describes them: single-character classes (., %a ... %x and their
// complements, %<punctuation>, sets [...]), the quantifiers *, +, - and ?, captures and position captures,
// back-references %1 to %9, %bxy and %f[set], and the anchors ^ and $.

constexpr char Escape = '%';
constexpr int MaxCaptures = 32;
/// Nesting of the matcher's own calls (each quantifier and capture goes one deeper).
constexpr int MaxMatchDepth = 200;
constexpr std::ptrdiff_t OpenCapture = -1;
// Both markers are negative, so they cannot be confused with the length of a closed capture.
constexpr std::ptrdiff_t PositionCapture = -2;

struct Capture {
	const char *start;
	std::ptrdiff_t length;
};

// Plain data without a destructor, so a Lua error may abandon it at any point. `level` counts the
// captures opened so far, and `depthLeft` the nested `Match` calls still allowed.
struct Matcher {
	lua_State *L;
	const char *subject;
	const char *subjectEnd;
	const char *patternEnd;
	int depthLeft;
	int level;
	Capture captures[MaxCaptures];
};

void BeginMatcher(Matcher &m, lua_State *L, const char *subject, std::size_t subjectLength, const char *pattern, std::size_t patternLength)
{
	m.L = L;
	m.subject = subject;
	m.subjectEnd = subject + subjectLength;
	m.patternEnd = pattern + patternLength;
	m.depthLeft = MaxMatchDepth;
	m.level = 0;
}

// Needed before every attempt: a successful match leaves its captures behind, and an error raised
// in the middle of one leaves `depthLeft` lowered in a gmatch state that lives on.
void RestartMatcher(Matcher &m)
{
	m.level = 0;
	m.depthLeft = MaxMatchDepth;
}

bool InClass(unsigned char c, unsigned char cls)
{
	bool in = false;
	switch (std::tolower(cls)) {
	case 'a': in = std::isalpha(c) != 0; break;
	case 'c': in = std::iscntrl(c) != 0; break;
	case 'd': in = std::isdigit(c) != 0; break;
	case 'g': in = std::isgraph(c) != 0; break;
	case 'l': in = std::islower(c) != 0; break;
	case 'p': in = std::ispunct(c) != 0; break;
	case 's': in = std::isspace(c) != 0; break;
	case 'u': in = std::isupper(c) != 0; break;
	case 'w': in = std::isalnum(c) != 0; break;
	case 'x': in = std::isxdigit(c) != 0; break;
	case 'z': in = c == 0; break; // the old name of "\0"
	default: return cls == c;     // %<other> stands for the character itself
	}
	// A capital class letter inverts the test, so "%D" accepts what "%d" refuses. Escaped
	// punctuation has returned above and is not inverted.
	return std::isupper(cls) != 0 ? !in : in;
}

/// The end of the single-character class that starts at p. The pattern is followed by a zero byte (a Lua
/// string always is), so reading one past its end is safe.
const char *ClassEnd(Matcher &m, const char *p)
{
	const char c = *p++;
	if (c == Escape) {
		if (p == m.patternEnd)
			luaL_error(m.L, "malformed pattern (ends with '%%')");
		return p + 1;
	}
	if (c == '[') {
		if (*p == '^')
			p++;
		// The first character of a set is never its end, so "[]]" holds ']'.
		do {
			if (p == m.patternEnd)
				luaL_error(m.L, "malformed pattern (missing ']')");
			// An escaped character is skipped together with its '%', so "[%]]" ends at the second
			// ']'.
			if (*(p++) == Escape && p < m.patternEnd)
				p++;
		} while (*p != ']');
		return p + 1;
	}
	return p;
}

/// Whether c is in the set from `open` (its '[') to `close` (its ']').
bool InSet(unsigned char c, const char *open, const char *close)
{
	const char *p = open + 1;
	bool wanted = true;
	if (*p == '^') {
		wanted = false;
		p++;
	}
	for (; p < close; p++) {
		if (*p == Escape) {
			p++;
			// The character after '%' is a class letter or stands for itself, so "[%a_%-]" takes
			// letters, '_' and '-'.
			if (InClass(c, static_cast<unsigned char>(*p)))
				return wanted;
		} else if (p[1] == '-' && p + 2 < close) {
			if (static_cast<unsigned char>(p[0]) <= c && c <= static_cast<unsigned char>(p[2]))
				return wanted;
			// Together with the loop's own step this passes the whole range. A '-' directly before
			// the closing ']' is no range: "[a-]" holds 'a' and '-'.
			p += 2;
		} else if (static_cast<unsigned char>(*p) == c) {
			return wanted;
		}
	}
	return !wanted;
}

/// Whether the subject character at s matches the class from p to its end ep.
bool ClassMatches(const Matcher &m, const char *s, const char *p, const char *ep)
{
	// Nothing matches at the end of the subject, not even '.', which stops the repetition loops
	// there.
	if (s >= m.subjectEnd)
		return false;
	const auto c = static_cast<unsigned char>(*s);
	switch (*p) {
	case '.': return true;
	case Escape: return InClass(c, static_cast<unsigned char>(p[1]));
	case '[': return InSet(c, p, ep - 1);
	default: return static_cast<unsigned char>(*p) == c;
	}
}

const char *Match(Matcher &m, const char *s, const char *p);

/// %bxy at p (pointing at x).
const char *MatchBalanced(Matcher &m, const char *s, const char *p)
{
	if (p + 1 >= m.patternEnd)
		luaL_error(m.L, "malformed pattern (missing arguments to '%%b')");
	if (s >= m.subjectEnd || *s != *p)
		return nullptr;
	const char open = p[0];
	const char close = p[1];
	int depth = 1;
	for (const char *q = s + 1; q < m.subjectEnd; q++) {
		LuaSpendSteps(m.L, 1);
		// The closing character is tested first, so with x and y alike the next occurrence closes.
		// For "%b()" on "(a(b)c)d" the depth runs 1, 2, 1, 0 and the result points at 'd'.
		if (*q == close) {
			if (--depth == 0)
				return q + 1;
		} else if (*q == open) {
			depth++;
		}
	}
	return nullptr;
}

/// As many repetitions of the class as match, then the rest, giving back one at a time.
const char *MatchGreedy(Matcher &m, const char *s, const char *p, const char *ep)
{
	std::ptrdiff_t count = 0;
	while (ClassMatches(m, s + count, p, ep)) {
		count++;
		LuaSpendSteps(m.L, 1);
	}
	// For "a*ab" on "aaab" the count reaches 3, where "ab" fails on the remaining "b"; with 2
	// repetitions the rest matches. A count of 0 is tried as well, since '+' has already taken its
	// first character in the caller.
	for (; count >= 0; count--) {
		if (const char *end = Match(m, s + count, ep + 1); end != nullptr)
			return end;
	}
	return nullptr;
}

/// As few repetitions of the class as let the rest match.
const char *MatchLazy(Matcher &m, const char *s, const char *p, const char *ep)
{
	for (;;) {
		// The rest is tried before another character is taken: "<.->" on "<a><b>" stops at the
		// first '>'.
		if (const char *end = Match(m, s, ep + 1); end != nullptr)
			return end;
		if (!ClassMatches(m, s, p, ep))
			return nullptr;
		s++;
		LuaSpendSteps(m.L, 1);
	}
}

const char *OpenCaptureAt(Matcher &m, const char *s, const char *p, std::ptrdiff_t kind)
{
	if (m.level >= MaxCaptures)
		luaL_error(m.L, "too many captures");
	m.captures[m.level] = { s, kind };
	// Raised before the rest is matched, so captures are numbered by their opening parentheses.
	// When the rest fails the capture is withdrawn, and the next alternative starts with the old
	// numbering.
	m.level++;
	const char *end = Match(m, s, p);
	if (end == nullptr)
		m.level--;
	return end;
}

const char *CloseCaptureAt(Matcher &m, const char *s, const char *p)
{
	// Looks for the innermost capture still open, passing over closed and position captures. In
	// "((a)b)" the first ')' closes index 1 and the second index 0.
	int open = m.level - 1;
	while (open >= 0 && m.captures[open].length != OpenCapture)
		open--;
	if (open < 0)
		luaL_error(m.L, "invalid pattern capture");
	m.captures[open].length = s - m.captures[open].start;
	const char *end = Match(m, s, p);
	// Reopened when the rest fails, because an earlier quantifier may try again and reach this ')'
	// at another place.
	if (end == nullptr)
		m.captures[open].length = OpenCapture;
	return end;
}

const char *MatchBackReference(Matcher &m, const char *s, char digit)
{
	// "%1" is index 0. "%0", a capture not yet begun and one still open raise an error.
	const int index = digit - '1';
	if (index < 0 || index >= m.level || m.captures[index].length == OpenCapture)
		luaL_error(m.L, "invalid capture index %%%d", index + 1);
	const std::size_t length = static_cast<std::size_t>(m.captures[index].length);
	LuaSpendSteps(m.L, static_cast<int64_t>(length / 16));
	if (static_cast<std::size_t>(m.subjectEnd - s) >= length && std::memcmp(m.captures[index].start, s, length) == 0)
		return s + length;
	return nullptr;
}

// Returns the end of the match of the pattern from p at s, or null. Single items without a choice
// are handled in the loop; captures and quantifiers call back into `Match` for the rest of the
// pattern, so their result is final and the loop ends.
const char *Match(Matcher &m, const char *s, const char *p)
{
	// Allows 200 nested calls and raises an error on the next, which keeps a complicated pattern
	// from exhausting the C stack.
	if (m.depthLeft-- == 0)
		luaL_error(m.L, "pattern too complex");
	LuaSpendSteps(m.L, 1);
	while (s != nullptr && p != m.patternEnd) {
		if (*p == '(') {
			// The recursive call matches everything after the parenthesis, so nothing is left to
			// do here. "()" is skipped whole and records just the position.
			s = p[1] == ')' ? OpenCaptureAt(m, s, p + 2, PositionCapture) : OpenCaptureAt(m, s, p + 1, OpenCapture);
			break;
		}
		if (*p == ')') {
			s = CloseCaptureAt(m, s, p + 1);
			break;
		}
		// Only a '$' at the very end is an anchor; elsewhere it falls through and matches itself.
		if (*p == '$' && p + 1 == m.patternEnd) {
			s = s == m.subjectEnd ? s : nullptr;
			break;
		}
		if (*p == Escape && p[1] == 'b') {
			s = MatchBalanced(m, s, p + 2);
			// Passes "%bxy", four characters. On failure s is null and the loop ends at its
			// condition.
			if (s != nullptr)
				p += 4;
			continue;
		}
		if (*p == Escape && p[1] == 'f') {
			p += 2;
			if (*p != '[')
				luaL_error(m.L, "missing '[' after '%%f' in pattern");
			const char *ep = ClassEnd(m, p);
			// Both edges of the subject count as a zero byte, so "%f[%a]" matches before the 'c'
			// of "cat". The test consumes nothing: p moves on and s stays.
			const auto previous = static_cast<unsigned char>(s == m.subject ? '\0' : s[-1]);
			const auto next = static_cast<unsigned char>(s < m.subjectEnd ? *s : '\0');
			if (!InSet(previous, p, ep - 1) && InSet(next, p, ep - 1)) {
				p = ep;
				continue;
			}
			s = nullptr;
			break;
		}
		if (*p == Escape && std::isdigit(static_cast<unsigned char>(p[1])) != 0) {
			s = MatchBackReference(m, s, p[1]);
			if (s != nullptr)
				p += 2;
			continue;
		}
		const char *ep = ClassEnd(m, p);
		// A zero stands for no quantifier at the end of the pattern.
		const char quantifier = ep < m.patternEnd ? *ep : '\0';
		if (!ClassMatches(m, s, p, ep)) {
			// The quantifiers that accept no repetition let the pattern go on.
			if (quantifier == '*' || quantifier == '?' || quantifier == '-') {
				p = ep + 1;
				continue;
			}
			s = nullptr;
			break;
		}
		if (quantifier == '?') {
			// Tries the rest with the character taken; when that fails, the loop goes on with the
			// rest at the same s, as if the item were absent.
			if (const char *end = Match(m, s + 1, ep + 1); end != nullptr) {
				s = end;
				break;
			}
			p = ep + 1;
			continue;
		}
		if (quantifier == '+') {
			// One repetition is already proven by the test above, so the greedy loop starts behind
			// it.
			s = MatchGreedy(m, s + 1, p, ep);
			break;
		}
		if (quantifier == '*') {
			s = MatchGreedy(m, s, p, ep);
			break;
		}
		if (quantifier == '-') {
			s = MatchLazy(m, s, p, ep);
			break;
		}
		s++;
		p = ep;
	}
	// Gives back this call's level. Leaving through `break` matters, since a direct return from
	// the loop would use up depth for the rest of the attempt.
	m.depthLeft++;
	return s;
}

/// Capture i of a match from s to e: its start and length, PositionCapture after pushing a position
/// capture's value. Capture 0 of a pattern without captures is the whole match.
std::ptrdiff_t CaptureOf(Matcher &m, int i, const char *s, const char *e, const char **start)
{
	if (i >= m.level) {
		if (i != 0)
			luaL_error(m.L, "invalid capture index %%%d", i + 1);
		*start = s;
		return e - s;
	}
	const Capture &capture = m.captures[i];
	*start = capture.start;
	// Reached when a pattern such as "(a" ends without closing its capture.
	if (capture.length == OpenCapture)
		luaL_error(m.L, "unfinished capture");
	if (capture.length == PositionCapture)
		lua_pushinteger(m.L, capture.start - m.subject + 1);
	return capture.length;
}

void PushCapture(Matcher &m, int i, const char *s, const char *e)
{
	// Leaves exactly one value on the stack: a position capture was pushed by `CaptureOf` already,
	// so only text is pushed here.
	const char *start = nullptr;
	const std::ptrdiff_t length = CaptureOf(m, i, s, e, &start);
	if (length != PositionCapture)
		lua_pushlstring(m.L, start, static_cast<std::size_t>(length));
}

/// Pushes the captures (the whole match when there are none and s is given); their count.
int PushCaptures(Matcher &m, const char *s, const char *e)
{
	const int count = m.level == 0 && s != nullptr ? 1 : m.level;
	luaL_checkstack(m.L, count, "too many captures");
	for (int i = 0; i < count; i++)
		PushCapture(m, i, s, e);
	return count;
}

/// A start position as the string functions take it: negative from the end, 0 as 1.
std::size_t StartPosition(lua_Integer position, std::size_t length)
{
	if (position > 0)
		return static_cast<std::size_t>(position);
	if (position == 0)
		return 1;
	// With length 5, -2 becomes 4 and -6 becomes 1. The comparison comes first so that the
	// unsigned sum below cannot fall below 1. Positions beyond the end are passed through, and the
	// callers check them.
	if (position < -static_cast<lua_Integer>(length))
		return 1;
	return length + static_cast<std::size_t>(position) + 1;
}

/// The first place of the needle in the haystack, or null.
const char *FindPlain(lua_State *L, const char *haystack, std::size_t haystackLength, const char *needle, std::size_t needleLength)
{
	if (needleLength == 0)
		return haystack;
	if (needleLength > haystackLength)
		return nullptr;
	// One past the last place where the needle still fits: 10 characters and a needle of 3 leave
	// offsets 0 to 7.
	const char *end = haystack + haystackLength - needleLength + 1;
	for (const char *from = haystack; from < end;) {
		const auto *candidate = static_cast<const char *>(std::memchr(from, needle[0], static_cast<std::size_t>(end - from)));
		if (candidate == nullptr)
			return nullptr;
		// Charges the bytes skipped and the comparison: 640 bytes skipped with a needle of 32 cost
		// 10 + 1 + 2 steps.
		LuaSpendSteps(L, (candidate - from) / 64 + 1 + static_cast<int64_t>(needleLength / 16));
		if (std::memcmp(candidate + 1, needle + 1, needleLength - 1) == 0)
			return candidate;
		from = candidate + 1;
	}
	return nullptr;
}

// A pattern without any of these characters lets find use the plain search instead of the matcher.
bool HasSpecials(const char *pattern, std::size_t length)
{
	return std::string_view(pattern, length).find_first_of("^$*+?.([%-") != std::string_view::npos;
}

int FindOrMatch(lua_State *L, bool find)
{
	std::size_t subjectLength = 0;
	std::size_t patternLength = 0;
	const char *subject = luaL_checklstring(L, 1, &subjectLength);
	const char *pattern = luaL_checklstring(L, 2, &patternLength);
	const std::size_t init = StartPosition(luaL_optinteger(L, 3, 1), subjectLength) - 1;
	// Start 4 in a subject of 3 is allowed, since an empty match fits at the end; start 5 fails.
	if (init > subjectLength) {
		luaL_pushfail(L);
		return 1;
	}
	if (find && (lua_toboolean(L, 4) != 0 || !HasSpecials(pattern, patternLength))) {
		const char *found = FindPlain(L, subject + init, subjectLength - init, pattern, patternLength);
		if (found == nullptr) {
			luaL_pushfail(L);
			return 1;
		}
		lua_pushinteger(L, found - subject + 1);
		// The last position is inclusive: offset 2 with a needle of 3 returns 3 and 5.
		lua_pushinteger(L, static_cast<lua_Integer>(static_cast<std::size_t>(found - subject) + patternLength));
		return 2;
	}
	Matcher m;
	// The anchor is taken off here because `Match` would treat '^' as an ordinary character.
	const bool anchored = *pattern == '^';
	if (anchored) {
		pattern++;
		patternLength--;
	}
	BeginMatcher(m, L, subject, subjectLength, pattern, patternLength);
	const char *from = subject + init;
	// The end of the subject is tried too, so an empty pattern can match there. An anchored
	// pattern gets one attempt.
	do {
		RestartMatcher(m);
		if (const char *end = Match(m, from, pattern); end != nullptr) {
			if (!find)
				return PushCaptures(m, from, end);
			lua_pushinteger(L, from - subject + 1);
			lua_pushinteger(L, end - subject);
			return PushCaptures(m, nullptr, nullptr) + 2;
		}
	} while (from++ < m.subjectEnd && !anchored);
	luaL_pushfail(L);
	return 1;
}

int StringFind(lua_State *L)
{
	return FindOrMatch(L, true);
}

int StringMatch(lua_State *L)
{
	return FindOrMatch(L, false);
}

// Lives in a userdata that is the iterator's third upvalue; its pointers reach into the strings
// held by the first two.
struct GmatchState {
	Matcher matcher;
	const char *from;
	const char *pattern;
	const char *lastMatch;
};

int GmatchNext(lua_State *L)
{
	auto &state = *static_cast<GmatchState *>(lua_touserdata(L, lua_upvalueindex(3)));
	Matcher &m = state.matcher;
	// The iterator may be called from a coroutine other than the one that created it; errors and
	// results belong to the caller's state.
	m.L = L;
	for (const char *from = state.from; from <= m.subjectEnd; from++) {
		RestartMatcher(m);
		const char *end = Match(m, from, state.pattern);
		// Refuses an empty match right where the last one ended. "a*" on "ba" gives "" and then
		// "a"; without this test the first empty match would repeat forever.
		if (end != nullptr && end != state.lastMatch) {
			state.from = end;
			state.lastMatch = end;
			return PushCaptures(m, from, end);
		}
	}
	return 0;
}

int StringGmatch(lua_State *L)
{
	std::size_t subjectLength = 0;
	std::size_t patternLength = 0;
	const char *subject = luaL_checklstring(L, 1, &subjectLength);
	const char *pattern = luaL_checklstring(L, 2, &patternLength);
	std::size_t init = StartPosition(luaL_optinteger(L, 3, 1), subjectLength) - 1;
	if (init > subjectLength)
		init = subjectLength + 1;
	// The subject and the pattern stay alive as upvalues of the iterator.
	lua_settop(L, 2);
	auto *state = static_cast<GmatchState *>(lua_newuserdatauv(L, sizeof(GmatchState), 0));
	// The pattern is passed with any leading '^', which here matches a literal '^'.
	BeginMatcher(state->matcher, L, subject, subjectLength, pattern, patternLength);
	state->from = subject + init;
	state->pattern = pattern;
	state->lastMatch = nullptr;
	lua_pushcclosure(L, GmatchNext, 3);
	return 1;
}

/// Appends the replacement string (argument 3) for the match from s to e, with its %0 to %9 and %%.
void AddReplacementString(Matcher &m, luaL_Buffer &buffer, const char *s, const char *e)
{
	std::size_t length = 0;
	const char *text = lua_tolstring(m.L, 3, &length);
	for (const char *escape; (escape = static_cast<const char *>(std::memchr(text, Escape, length))) != nullptr;) {
		luaL_addlstring(&buffer, text, static_cast<std::size_t>(escape - text));
		// A '%' at the very end reads the string's closing zero byte and ends in the error below.
		const char code = escape[1];
		if (code == Escape) {
			luaL_addchar(&buffer, Escape);
		} else if (code == '0') {
			luaL_addlstring(&buffer, s, static_cast<std::size_t>(e - s));
		} else if (std::isdigit(static_cast<unsigned char>(code)) != 0) {
			const char *start = nullptr;
			// "%1" means index 0 and gives the whole match when the pattern has no captures.
			const std::ptrdiff_t captured = CaptureOf(m, code - '1', s, e, &start);
			if (captured == PositionCapture)
				luaL_addvalue(&buffer);
			else
				luaL_addlstring(&buffer, start, static_cast<std::size_t>(captured));
		} else {
			luaL_error(m.L, "invalid use of '%c' in replacement string", Escape);
		}
		length -= static_cast<std::size_t>(escape + 2 - text);
		text = escape + 2;
		LuaSpendSteps(m.L, 1);
	}
	luaL_addlstring(&buffer, text, length);
}

/// Appends the replacement of the match from s to e; whether it changed anything.
bool AddReplacement(Matcher &m, luaL_Buffer &buffer, const char *s, const char *e, int kind)
{
	lua_State *L = m.L;
	if (kind == LUA_TFUNCTION) {
		lua_pushvalue(L, 3);
		const int arguments = PushCaptures(m, s, e);
		lua_call(L, arguments, 1);
	} else if (kind == LUA_TTABLE) {
		// A table is looked up with the first capture, or with the whole match if there is none.
		PushCapture(m, 0, s, e);
		lua_gettable(L, 3);
	} else {
		AddReplacementString(m, buffer, s, e);
		return true;
	}
	// A false or nil result keeps the matched text and reports no change.
	if (lua_toboolean(L, -1) == 0) {
		lua_pop(L, 1);
		luaL_addlstring(&buffer, s, static_cast<std::size_t>(e - s));
		return false;
	}
	// Numbers pass this test as well and are added as text.
	if (lua_isstring(L, -1) == 0)
		luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
	luaL_addvalue(&buffer);
	return true;
}

int StringGsub(lua_State *L)
{
	std::size_t subjectLength = 0;
	std::size_t patternLength = 0;
	const char *subject = luaL_checklstring(L, 1, &subjectLength);
	const char *pattern = luaL_checklstring(L, 2, &patternLength);
	const int kind = lua_type(L, 3);
	// By default one more than the length, the most matches possible: an empty match before each
	// character and one at the end.
	const lua_Integer most = luaL_optinteger(L, 4, static_cast<lua_Integer>(subjectLength) + 1);
	luaL_argexpected(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3, "string/function/table");
	const bool anchored = *pattern == '^';
	if (anchored) {
		pattern++;
		patternLength--;
	}
	luaL_Buffer buffer;
	luaL_buffinit(L, &buffer);
	Matcher m;
	BeginMatcher(m, L, subject, subjectLength, pattern, patternLength);
	const char *from = subject;
	const char *lastMatch = nullptr;
	lua_Integer count = 0;
	bool changed = false;
	while (count < most) {
		RestartMatcher(m);
		const char *end = Match(m, from, pattern);
		// Shares gmatch's rule for empty matches. Replacing "" in "abc" with "-" gives "-a-b-c-"
		// and a count of 4: after each empty match the same place is refused, one character is
		// copied and the next place is tried.
		if (end != nullptr && end != lastMatch) {
			count++;
			// The call stands before `||`; the other way round, replacements after the first
			// change would be skipped.
			changed = AddReplacement(m, buffer, from, end, kind) || changed;
			from = lastMatch = end;
		} else if (from < m.subjectEnd) {
			luaL_addchar(&buffer, *from++);
		} else {
			break;
		}
		if (anchored)
			break;
	}
	if (!changed) {
		// Returns the original string and leaves the buffer unused.
		lua_pushvalue(L, 1);
	} else {
		// Adds the tail that remains when the count limit or the anchor ended the loop early.
		luaL_addlstring(&buffer, from, static_cast<std::size_t>(m.subjectEnd - from));
		luaL_pushresult(&buffer);
	}
	lua_pushinteger(L, count);
	return 2;
}

int StringRep(lua_State *L)
{
	std::size_t length = 0;
	std::size_t separatorLength = 0;
	const char *text = luaL_checklstring(L, 1, &length);
	const lua_Integer count = luaL_checkinteger(L, 2);
	const char *separator = luaL_optlstring(L, 3, "", &separatorLength);
	if (count <= 0 || length + separatorLength == 0) {
		lua_pushliteral(L, "");
		return 1;
	}
	const std::size_t piece = length + separatorLength;
	// Strings are limited to what an int can count, as the library's are.
	if (piece < length || piece > static_cast<std::size_t>(INT_MAX) / static_cast<std::size_t>(count))
		return luaL_error(L, "resulting string too large");
	// The last piece has no separator behind it, so one separator is taken off.
	const std::size_t total = piece * static_cast<std::size_t>(count) - separatorLength;
	luaL_Buffer buffer;
	char *out = luaL_buffinitsize(L, &buffer, total);
	// One piece, then the copy doubles what is written until it is whole.
	std::memcpy(out, text, length);
	if (separatorLength > 0 && total > length)
		std::memcpy(out + length, separator, separatorLength);
	// For "ab" with "," three times the piece is 3 and the total 8: written goes 3, 6, 8 and gives
	// "ab,ab,ab". With a count of 1 the total is shorter than the piece, hence the minimum. A
	// chunk is never longer than what is written, so source and target do not overlap.
	std::size_t written = std::min(piece, total);
	while (written < total) {
		const std::size_t chunk = std::min(written, total - written);
		std::memcpy(out + written, out, chunk);
		written += chunk;
		LuaSpendSteps(L, static_cast<int64_t>(chunk / 256) + 1);
	}
	luaL_pushresultsize(&buffer, total);
	return 1;
}

// ---------------------------------------------------------------------------------------------------------
// Tables.

constexpr int NeedsRead = 1;
constexpr int NeedsWrite = 2;
constexpr int NeedsLength = 4;

/// A table, or a value whose metatable has what the operation needs; the argument error otherwise.
void CheckTableLike(lua_State *L, int arg, int needs)
{
	if (lua_type(L, arg) == LUA_TTABLE)
		return;
	// Counts the metatable and the fields pushed after it, which both finds the metatable below
	// them and tells how much to pop at the end.
	int pushed = 1;
	bool fits = lua_getmetatable(L, arg) != 0;
	for (const auto &[need, field] : { std::pair { NeedsRead, "__index" }, std::pair { NeedsWrite, "__newindex" }, std::pair { NeedsLength, "__len" } }) {
		if (fits && (needs & need) != 0) {
			pushed++;
			fits = lua_getfield(L, -(pushed - 1), field) != LUA_TNIL;
		}
	}
	if (!fits)
		luaL_checktype(L, arg, LUA_TTABLE);
	lua_pop(L, pushed);
}

lua_Integer LengthOf(lua_State *L, int arg, int needs)
{
	CheckTableLike(L, arg, needs | NeedsLength);
	return luaL_len(L, arg);
}

void AddConcatField(lua_State *L, luaL_Buffer &buffer, lua_Integer i)
{
	lua_geti(L, 1, i);
	if (lua_isstring(L, -1) == 0)
		luaL_error(L, "invalid value (%s) at index %I in table for 'concat'", luaL_typename(L, -1), static_cast<LUAI_UACINT>(i));
	luaL_addvalue(&buffer);
}

int TableConcat(lua_State *L)
{
	lua_Integer last = LengthOf(L, 1, NeedsRead);
	std::size_t separatorLength = 0;
	const char *separator = luaL_optlstring(L, 2, "", &separatorLength);
	lua_Integer i = luaL_optinteger(L, 3, 1);
	last = luaL_optinteger(L, 4, last);
	luaL_Buffer buffer;
	luaL_buffinit(L, &buffer);
	for (; i < last; i++) {
		AddConcatField(L, buffer, i);
		luaL_addlstring(&buffer, separator, separatorLength);
		LuaSpendSteps(L, 1);
	}
	// The last element gets no separator, and handling it outside the loop avoids stepping i past
	// the largest integer. An empty range, such as 1 to 0, adds nothing.
	if (i == last)
		AddConcatField(L, buffer, i);
	luaL_pushresult(&buffer);
	return 1;
}

int TableInsert(lua_State *L)
{
	const lua_Integer end = luaL_intop(+, LengthOf(L, 1, NeedsRead | NeedsWrite), 1);
	lua_Integer position = end;
	switch (lua_gettop(L)) {
	case 2: break;
	case 3:
		position = luaL_checkinteger(L, 2);
		// The unsigned comparison covers both limits: with 3 elements, 1 to 4 are accepted, while
		// 0 wraps to a huge number and is refused.
		luaL_argcheck(L, static_cast<lua_Unsigned>(position) - 1u < static_cast<lua_Unsigned>(end), 2, "position out of bounds");
		// Moves from the end downwards so that no element is overwritten before it is copied.
		for (lua_Integer i = end; i > position; i--) {
			lua_geti(L, 1, i - 1);
			lua_seti(L, 1, i);
			LuaSpendSteps(L, 1);
		}
		break;
	default: return luaL_error(L, "wrong number of arguments to 'insert'");
	}
	// Takes the value from the top of the stack, which is argument 2 or 3 depending on the form of
	// the call.
	lua_seti(L, 1, position);
	return 0;
}

int TableRemove(lua_State *L)
{
	const lua_Integer size = LengthOf(L, 1, NeedsRead | NeedsWrite);
	lua_Integer position = luaL_optinteger(L, 2, size);
	// The library names the table as the argument at fault here.
	if (position != size)
		luaL_argcheck(L, static_cast<lua_Unsigned>(position) - 1u <= static_cast<lua_Unsigned>(size), 1, "position out of bounds");
	// The removed value stays on the stack below the shifting and becomes the result.
	lua_geti(L, 1, position);
	for (; position < size; position++) {
		lua_geti(L, 1, position + 1);
		lua_seti(L, 1, position);
		LuaSpendSteps(L, 1);
	}
	// Clears the freed place: removing 1 of 3 copies 2 to 1 and 3 to 2, then sets 3 to nil.
	lua_pushnil(L);
	lua_seti(L, 1, position);
	return 1;
}

int TableMove(lua_State *L)
{
	const lua_Integer first = luaL_checkinteger(L, 2);
	const lua_Integer last = luaL_checkinteger(L, 3);
	const lua_Integer to = luaL_checkinteger(L, 4);
	const int destination = lua_isnoneornil(L, 5) ? 1 : 5;
	CheckTableLike(L, 1, NeedsRead);
	CheckTableLike(L, destination, NeedsWrite);
	if (last >= first) {
		// Keeps the count from overflowing when first is zero or negative; the next check does the
		// same for the last destination index.
		luaL_argcheck(L, first > 0 || last < LUA_MAXINTEGER + first, 3, "too many elements to move");
		const lua_Integer count = last - first + 1;
		luaL_argcheck(L, to <= LUA_MAXINTEGER - count + 1, 4, "destination wrap around");
		// Overlapping ranges of one table are copied from the end when the destination lies inside.
		const bool forward = to > last || to <= first || (destination != 1 && lua_compare(L, 1, destination, LUA_OPEQ) == 0);
		for (lua_Integer k = 0; k < count; k++) {
			// Moving 1 to 3 onto 2 within one table runs backwards, writing 4, 3 and 2, so each
			// source is read before it is replaced.
			const lua_Integer i = forward ? k : count - 1 - k;
			lua_geti(L, 1, first + i);
			lua_seti(L, destination, to + i);
			LuaSpendSteps(L, 1);
		}
	}
	lua_pushvalue(L, destination);
	return 1;
}

/// Whether the value at a comes before the value at b (stack indices), by the order function at 2 or `<`.
bool SortsBefore(lua_State *L, int a, int b)
{
	LuaSpendSteps(L, 1);
	// Made absolute because the pushes below would shift relative indices.
	a = lua_absindex(L, a);
	b = lua_absindex(L, b);
	if (lua_isnil(L, 2))
		return lua_compare(L, a, b, LUA_OPLT) != 0;
	lua_pushvalue(L, 2);
	lua_pushvalue(L, a);
	lua_pushvalue(L, b);
	lua_call(L, 2, 1);
	const bool before = lua_toboolean(L, -1) != 0;
	lua_pop(L, 1);
	return before;
}

/// Moves the value at `root` down the heap of the first `size` entries to where it belongs.
void SiftDown(lua_State *L, lua_Integer root, lua_Integer size)
{
	// The sinking value stays on the stack while larger children move up, and is written once at
	// its final place. In {1, 3, 2} the 3 moves to the root and 1 lands at index 2. Indices stay
	// within size whatever the order function answers, so an inconsistent one spoils only the
	// order.
	lua_geti(L, 1, root);
	for (lua_Integer child; (child = root * 2) <= size; root = child) {
		lua_geti(L, 1, child);
		if (child + 1 <= size) {
			lua_geti(L, 1, child + 1);
			if (SortsBefore(L, -2, -1)) {
				lua_remove(L, -2);
				child++;
			} else {
				lua_pop(L, 1);
			}
		}
		if (!SortsBefore(L, -2, -1)) {
			lua_pop(L, 1);
			break;
		}
		lua_seti(L, 1, root);
	}
	lua_seti(L, 1, root);
}

int TableSort(lua_State *L)
{
	const lua_Integer size = LengthOf(L, 1, NeedsRead | NeedsWrite);
	if (size > 1) {
		luaL_argcheck(L, size < INT_MAX, 1, "array too big");
		if (!lua_isnoneornil(L, 2))
			luaL_checktype(L, 2, LUA_TFUNCTION);
		// Leaves index 2 holding the order function or nil, which `SortsBefore` relies on.
		lua_settop(L, 2);
		luaL_checkstack(L, 8, "table.sort");
		// A heap sort: it needs no room beyond a few stack slots and never takes more than n log n steps.
		for (lua_Integer root = size / 2; root >= 1; root--)
			SiftDown(L, root, size);
		for (lua_Integer end = size; end > 1; end--) {
			// The first entry is the largest of the heap. Swapping it with the entry at `end` puts
			// it in its final place, and the heap without it is repaired from the root.
			lua_geti(L, 1, 1);
			lua_geti(L, 1, end);
			lua_seti(L, 1, 1);
			lua_seti(L, 1, end);
			SiftDown(L, 1, end - 1);
		}
	}
	return 0;
}

// ---------------------------------------------------------------------------------------------------------
// UTF-8.

constexpr uint32_t MaxUnicode = 0x10FFFF;
constexpr uint32_t MaxUtf = 0x7FFFFFFF;

bool IsContinuation(const char *p)
{
	return (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
}

/// The byte after the sequence at s, or null when it is not valid (strict: no surrogates, nothing above
/// U+10FFFF). The zero byte after a Lua string ends any sequence.
const char *DecodeUtf8(const char *s, bool strict)
{
	// The smallest value each number of continuation bytes may encode, which refuses overlong
	// forms: C0 80 would decode to 0, below 0x80. The first entry refuses a continuation byte
	// standing alone.
	constexpr uint32_t Smallest[] = { ~0u, 0x80, 0x800, 0x10000u, 0x200000u, 0x4000000u };
	unsigned int c = static_cast<unsigned char>(s[0]);
	uint32_t value = c;
	if (c >= 0x80) {
		int count = 0;
		value = 0;
		// Each further leading one bit in the first byte asks for one continuation byte, which
		// adds six bits.
		for (; (c & 0x40) != 0; c <<= 1) {
			const auto next = static_cast<unsigned char>(s[++count]);
			if ((next & 0xC0) != 0x80)
				return nullptr;
			value = (value << 6) | (next & 0x3F);
		}
		// Adds the payload of the shifted first byte. For C3 A9 the loop gives 0x29, the first
		// byte adds 6 << 5, and the result is 0xE9.
		value |= static_cast<uint32_t>(c & 0x7F) << (count * 5);
		if (count > 5 || value > MaxUtf || value < Smallest[count])
			return nullptr;
		s += count;
	}
	if (strict && (value > MaxUnicode || (value >= 0xD800 && value <= 0xDFFF)))
		return nullptr;
	return s + 1;
}

/// A position as the utf8 functions take it: negative from the end.
lua_Integer Utf8Position(lua_Integer position, std::size_t length)
{
	if (position >= 0)
		return position;
	// Negates as unsigned, which holds even for the smallest integer. With length 5, -1 becomes 5
	// and -6 becomes 0, which the start checks of both callers refuse.
	if (0u - static_cast<std::size_t>(position) > length)
		return 0;
	return static_cast<lua_Integer>(length) + position + 1;
}

int Utf8Len(lua_State *L)
{
	std::size_t length = 0;
	const char *s = luaL_checklstring(L, 1, &length);
	lua_Integer first = Utf8Position(luaL_optinteger(L, 2, 1), length);
	lua_Integer last = Utf8Position(luaL_optinteger(L, 3, -1), length);
	const bool lax = lua_toboolean(L, 4) != 0;
	// The decrement inside the check also turns the position into a zero-based offset for the
	// loop; the next check does the same for `last`.
	luaL_argcheck(L, 1 <= first && --first <= static_cast<lua_Integer>(length), 2, "initial position out of bounds");
	luaL_argcheck(L, --last < static_cast<lua_Integer>(length), 3, "final position out of bounds");
	lua_Integer count = 0;
	// `last` limits where a character may start, so one that begins there is counted even if its
	// bytes run further.
	while (first <= last) {
		const char *next = DecodeUtf8(s + first, !lax);
		if (next == nullptr) {
			luaL_pushfail(L);
			// An invalid sequence gives fail and the one-based position of its first byte.
			lua_pushinteger(L, first + 1);
			return 2;
		}
		first = next - s;
		count++;
		LuaSpendSteps(L, 1);
	}
	lua_pushinteger(L, count);
	return 1;
}

int Utf8Offset(lua_State *L)
{
	std::size_t length = 0;
	const char *s = luaL_checklstring(L, 1, &length);
	lua_Integer n = luaL_checkinteger(L, 2);
	lua_Integer position = Utf8Position(luaL_optinteger(L, 3, n >= 0 ? 1 : static_cast<lua_Integer>(length) + 1), length);
	luaL_argcheck(L, 1 <= position && --position <= static_cast<lua_Integer>(length), 3, "position out of bounds");
	if (n == 0) {
		// With n at 0 the result is the start of the character that contains the position.
		while (position > 0 && IsContinuation(s + position))
			position--;
	} else {
		if (IsContinuation(s + position))
			return luaL_error(L, "initial position is a continuation byte");
		if (n < 0) {
			for (; n < 0 && position > 0; n++) {
				do {
					position--;
				} while (position > 0 && IsContinuation(s + position));
				LuaSpendSteps(L, 1);
			}
		} else {
			// The first character is where the position is.
			for (n--; n > 0 && position < static_cast<lua_Integer>(length); n--) {
				do {
					position++;
				} while (IsContinuation(s + position));
				LuaSpendSteps(L, 1);
			}
		}
	}
	// n is 0 only if enough characters were found. For "aéb" and n = 3 the offset goes 0, 1, 3 and
	// the result is 4.
	if (n == 0)
		lua_pushinteger(L, position + 1);
	else
		luaL_pushfail(L);
	return 1;
}

void SetFunctions(lua_State *L, const char *library, std::initializer_list<std::pair<const char *, lua_CFunction>> functions)
{
	lua_getglobal(L, library);
	for (const auto &[name, function] : functions) {
		lua_pushcfunction(L, function);
		lua_setfield(L, -2, name);
	}
	lua_pop(L, 1);
}

} // namespace

// Changes the library tables in place, so method calls such as s:find(), which look in the string
// table, get these functions too. Code that stored a function earlier keeps the former one, so
// this has to run before any script.
void InstallBoundedLibrary(lua_State *L)
{
	SetFunctions(L, LUA_STRLIBNAME,
	    { { "find", StringFind }, { "match", StringMatch }, { "gmatch", StringGmatch }, { "gsub", StringGsub }, { "rep", StringRep } });
	SetFunctions(L, LUA_TABLIBNAME,
	    { { "concat", TableConcat }, { "insert", TableInsert }, { "remove", TableRemove }, { "move", TableMove }, { "sort", TableSort } });
	SetFunctions(L, LUA_UTF8LIBNAME, { { "len", Utf8Len }, { "offset", Utf8Offset } });
}

} // namespace morvellian
