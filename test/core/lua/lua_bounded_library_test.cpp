// The state's bounded string, table and utf8 functions give what the stock library gives: the same
// results and the same errors, on a table of cases and on random patterns and subjects.
#include "lua/lua_bounded_library.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

namespace morvellian {
namespace {

// Owns one Lua state, either stock or with the bounded functions installed. A test holds one of
// each and gives both the same expression, so a difference in the text comes from the installed
// functions. The destructor closes the state, which is why copying is ruled out.
class State {
public:
	// The standard libraries are opened first, so the bounded functions are put over the stock
	// ones and not the other way round.
	explicit State(bool bounded)
	    : L_(luaL_newstate())
	{
		luaL_openlibs(L_);
		if (bounded)
			InstallBoundedLibrary(L_);
	}
	~State() { lua_close(L_); }
	State(const State &) = delete;
	State &operator=(const State &) = delete;

	/// The results of `return <expression>` as "type:text" joined by "|", or "error: <message>".
	std::string Evaluate(const std::string &expression)
	{
		const std::string code = "return " + expression;
		// The "=" makes Lua use "case" as the chunk's name as it stands, so positions in error
		// messages read the same in both states. Mode "t" accepts source text only. An expression
		// that doesn't compile gets a prefix of its own, apart from errors raised while it runs.
		if (luaL_loadbufferx(L_, code.data(), code.size(), "=case", "t") != LUA_OK)
			return "load: " + Pop();
		// The compiled chunk is on top, so the level below it is the base. The call removes the
		// chunk and leaves its results, however many, from base + 1 upwards; after an error there
		// is just the message, which `Pop` removes.
		const int base = lua_gettop(L_) - 1;
		if (lua_pcall(L_, 0, LUA_MULTRET, 0) != LUA_OK)
			return "error: " + Pop();
		std::string out;
		for (int i = base + 1; i <= lua_gettop(L_); i++) {
			// `luaL_tolstring` pushes its text, so each round pops it again; otherwise the loop's
			// limit would grow with every result. ('hello'):find('l+') gives "number:3|number:4".
			// A table would print its address, which differs between the two states, so
			// expressions should turn tables into text or a count first.
			out += std::string(i > base + 1 ? "|" : "") + luaL_typename(L_, i) + ":" + luaL_tolstring(L_, i, nullptr);
			lua_pop(L_, 1);
		}
		lua_settop(L_, base);
		return out;
	}

private:
	std::string Pop()
	{
		// The text is copied before the pop, since Lua may free a string that is no longer on the
		// stack. An error value that is neither a string nor a number has no text, hence the
		// fallback.
		std::string text = lua_tostring(L_, -1) != nullptr ? lua_tostring(L_, -1) : "(no message)";
		lua_pop(L_, 1);
		return text;
	}
	lua_State *L_;
};

// No expected results are written down: the stock state supplies them, error messages included, so
// a new case needs nothing but its expression.
TEST(BoundedLibrary, GivesWhatTheStockLibraryGives)
{
	// Backslashes pass through two readers: "\\200" in C++ reaches Lua as the escape \200, a
	// single byte. Many cases are meant to fail, such as the unfinished patterns '[' and '%', or
	// 33 captures where Lua allows 32, so that the errors are compared as well. Others sit on a
	// boundary: an empty pattern in 'hello' may start at 6, just past the end, but not at 10.
	const char *cases[] = {
		// find, plain and with patterns, with starts from either end
		"('hello world'):find('o w')",
		"('hello'):find('l+')",
		"('hello'):find('l', 1, true)",
		"('a.b'):find('.', 1, true)",
		"('hello'):find('', 10)",
		"('hello'):find('', 6)",
		"('hello'):find('xyz')",
		"('hello'):find('(h)(e)')",
		"('hello'):find('()ll()')",
		"('hello'):find('^h')",
		"('hello'):find('^e')",
		"('hello'):find('o$')",
		"('hel$lo'):find('l$l')",
		"('hello'):find('l', -2)",
		"('hello'):find('l', -100)",
		"('aaab'):find('a-b')",
		"('x'):find('[')",
		"('x'):find('%')",
		"('x'):find('(')",
		"('x'):find(')')",
		"('x'):find('%1')",
		"('x'):find('%b')",
		"('x'):find('%f')",
		"('x'):find(nil)",
		"('x'):find('x', 1.5)",
		"('THE (quick) fox'):find('%((%a+)%)')",
		// match: classes, sets, quantifiers, captures, balances, frontiers, back-references
		"string.match('key = value', '(%w+)%s*=%s*(%w+)')",
		"string.match('  trim  ', '^%s*(.-)%s*$')",
		"string.match('[[x]]', '%b[]')",
		"string.match('THE (quick) fox', '%f[%a]%a+')",
		"string.match('hello', '.-l')",
		"string.match('hello', '.*l')",
		"string.match('abc', '[^a]+')",
		"string.match('a-b', '[a%-]+')",
		"string.match('x]y', '[]x]+')",
		"string.match('2024-01-05', '(%d+)-(%d+)-(%d+)')",
		"string.match('aaa', 'a-b')",
		"string.match('abab', '(ab)%1')",
		"string.match('hello', '(h)(e)(l)(l)(o)')",
		"string.match('hello', '', 10)",
		"string.match('z', '%z')",
		"string.match('\\200\\201a', '[\\128-\\255]+')",
		"string.match('x-', '[%a-]+')",
		"string.match('Hello', '%Aell')",
		"string.match('a1 B2', '%u%d')",
		"string.match('a.b', '%.')",
		"string.match('tab\\there', '%c')",
		"string.match('x', '[a-]')",
		"string.match('-', '[a-]')",
		"string.match('abc', '((a)(b))')",
		"string.match('abc', '()b()')",
		"string.match('abc', 'b?c')",
		"string.match('ac', 'ab?c')",
		"string.match('aXb', '%f[%u]%u')",
		"string.match('hello', 'l+', -3)",
		"string.match(('a'):rep(40), ('(a)'):rep(33))",
		"string.match('x', ('x?'):rep(300))",
		// gmatch, with captures, empty matches and a start
		"(function() local t = {} for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do t[#t + 1] = k .. v end return table.concat(t, ';') end)()",
		"(function() local n = 0 for _ in ('abc'):gmatch('x*') do n = n + 1 end return n end)()",
		"(function() local t = {} for w in ('one two three'):gmatch('%a+', 5) do t[#t + 1] = w end return table.concat(t, ',') end)()",
		"(function() local t = {} for p in ('abc'):gmatch('()') do t[#t + 1] = p end return table.concat(t, ',') end)()",
		// gsub with every kind of replacement, limits and anchors
		"('hello world'):gsub('o', '0')",
		"('hello world'):gsub('(%w+)', '<%1>')",
		"('hello'):gsub('', '-')",
		"('hello world'):gsub('%w+', { hello = 'HI' })",
		"('hello world'):gsub('%w+', function(w) return w:upper() end)",
		"('hello world'):gsub('%w+', function() return nil end)",
		"('abc'):gsub('b', '%%')",
		"('abc'):gsub('b', '%0%0')",
		"('abc'):gsub('b', '%2')",
		"('abc'):gsub('b', '%x')",
		"('abc'):gsub('b', { b = true })",
		"('abc'):gsub('.', 'x', 2)",
		"('abc'):gsub('^.', 'x')",
		"('abc'):gsub('()', '%1')",
		"('abc'):gsub('b', 5)",
		"('abc'):gsub('b')",
		"('abc'):gsub('(b)', '%1%1', 0)",
		"('a b c'):gsub('%s', '')",
		"('abc'):gsub('x*', '-')",
		// rep
		"('ab'):rep(3)",
		"('ab'):rep(3, ',')",
		"('ab'):rep(0)",
		"('ab'):rep(-1)",
		"(''):rep(5)",
		"(''):rep(5, 'x')",
		"('x'):rep(1, ',')",
		"('x'):rep(2^31)",
		"('abc'):rep(2.5)",
		"#('xyz'):rep(1000, '--')",
		// table.concat, insert, remove, move and sort
		"table.concat({ 1, 2, 3 })",
		"table.concat({ 1, 2, 3 }, ', ')",
		"table.concat({ 1, 2, 3 }, ',', 2)",
		"table.concat({ 1, 2, 3 }, ',', 2, 3)",
		"table.concat({}, ',')",
		"table.concat({ 1, {}, 3 })",
		"table.concat({ 1, 2 }, ',', 3, 2)",
		"table.concat(setmetatable({}, { __index = function(_, i) return i end, __len = function() return 3 end }), '')",
		"table.concat(5)",
		"(function() local t = { 1, 2, 3 } table.insert(t, 4) table.insert(t, 1, 0) return table.concat(t, ',') end)()",
		"table.insert({}, 3, 1)",
		"table.insert({}, 1, 2, 3)",
		"table.insert({})",
		"(function() local t = { 1, 2, 3 } return table.remove(t), table.remove(t, 1), table.concat(t, ',') end)()",
		"table.remove({})",
		"table.remove({}, 0)",
		"table.remove({ 1 }, 5)",
		"table.remove({ 1, 2 }, 3)",
		"table.concat(table.move({ 1, 2, 3 }, 1, 3, 2), ',')",
		"table.concat(table.move({ 1, 2, 3 }, 2, 3, 1), ',')",
		"table.concat(table.move({ 1, 2, 3 }, 1, 3, 1, {}), ',')",
		"table.move({}, 1, math.maxinteger, 2)",
		"table.move({}, -1, math.maxinteger, 2)",
		"#table.move({ 1 }, 3, 1, 1)",
		"(function() local t = { 5, 2, 8, 1, 9, 3, 7 } table.sort(t) return table.concat(t, ',') end)()",
		"(function() local t = { 'pear', 'fig', 'apple', 'kiwi' } table.sort(t) return table.concat(t, ',') end)()",
		"(function() local t = { 5, 2, 8, 1, 9, 3, 7 } table.sort(t, function(a, b) return a > b end) return table.concat(t, ',') end)()",
		"(function() local t = { 3, 3, 1, 1, 2, 2 } table.sort(t) return table.concat(t, ',') end)()",
		"(function() local t = {} table.sort(t) return #t end)()",
		"(function() local t = { 1 } table.sort(t) return t[1] end)()",
		"table.sort({ 1, 2 }, 3)",
		"table.sort({ 2, 1 }, function() error('order broke') end)",
		// utf8.len and offset, strict and lax
		"utf8.len('h\\u{e4}ll')",
		"utf8.len('h\\xffa')",
		"utf8.len('abc', 2)",
		"utf8.len('abc', 4)",
		"utf8.len('abc', 5)",
		"utf8.len('\\xed\\xa0\\x80')",
		"utf8.len('\\xed\\xa0\\x80', 1, -1, true)",
		"utf8.len('\\u{10FFFF}\\u{7FF}')",
		"utf8.len('\\xf4\\x90\\x80\\x80')",
		"utf8.len('abc', -1)",
		"utf8.len('abc', 1, -5)",
		"utf8.len('abc', 1, 5)",
		"utf8.offset('h\\u{e4}ll', 3)",
		"utf8.offset('h\\u{e4}ll', -1)",
		"utf8.offset('h\\u{e4}ll', 0, 3)",
		"utf8.offset('h\\u{e4}ll', 1, 3)",
		"utf8.offset('abc', 5)",
		"utf8.offset('abc', 1, 10)",
		"utf8.offset('abc', -4)",
		"utf8.offset('abc', 0)",
		"utf8.offset('', 1)",
	};
	State stock(false);
	State bounded(true);
	// The same two states serve the whole list, so an expression must not change a library or
	// leave a global behind.
	for (const char *expression : cases) {
		SCOPED_TRACE(expression);
		EXPECT_EQ(bounded.Evaluate(expression), stock.Evaluate(expression));
	}
}

// Builds patterns from fragments without caring whether they are well formed. Lone brackets and
// "%1" without a capture are among them, so error paths are exercised along with matches.
TEST(BoundedLibrary, MatchesRandomPatternsAsTheStockLibraryDoes)
{
	const std::vector<std::string> tokens = { "a", "b", ".", "%a", "%d", "%s", "[ab]", "[^a]", "[a-c]", "a*", "b+", ".-", "a?", "%d*",
		"(", ")", "()", "%1", "%bab", "%f[a]", "%f[%s]", "^", "$", "[%a1]", " ", "1" };
	const std::string letters = "ab1 c";
	// The seed is fixed and the standard defines this generator's output, so each run tries the
	// same patterns and a failure can be repeated.
	std::mt19937 random(1234);
	State stock(false);
	State bounded(true);
	for (int round = 0; round < 4000; round++) {
		std::string pattern;
		// One to six fragments make the pattern; the subject below has none to eleven characters,
		// so the empty subject comes up too.
		for (int n = 1 + static_cast<int>(random() % 6); n > 0; n--)
			pattern += tokens[random() % tokens.size()];
		std::string subject;
		for (int n = static_cast<int>(random() % 12); n > 0; n--)
			subject += letters[random() % letters.size()];
		// Nothing is escaped here. No fragment or letter may hold a single quote or a backslash,
		// or the Lua source built from them would mean something else.
		const std::string quoted = "'" + subject + "', '" + pattern + "'";
		// Gives starts from -3 to 4, which covers counting from the end, zero, and places beyond a
		// short subject. The cast comes before the subtraction because the generator's numbers are
		// unsigned and would wrap below zero.
		const std::string init = std::to_string(static_cast<int>(random() % 8) - 3);
		// Runs four functions on each pair of subject and pattern, and so 16000 expressions in
		// all. In the `gmatch` one, `tostring` is needed because `b` is nil when the pattern has
		// fewer than two captures, and nil can't be concatenated.
		for (const std::string &expression : { "string.find(" + quoted + ", " + init + ")", "string.match(" + quoted + ")",
		         "string.gsub(" + quoted + ", '<%0>')",
		         "(function() local t = {} for a, b in string.gmatch(" + quoted + ") do t[#t + 1] = tostring(a) .. tostring(b) end return table.concat(t, ';') end)()" }) {
			const std::string expected = stock.Evaluate(expression);
			// Stops at the first difference and prints the whole expression, which can be run by
			// itself to see it again.
			ASSERT_EQ(bounded.Evaluate(expression), expected) << expression;
		}
	}
}

} // namespace
} // namespace morvellian
