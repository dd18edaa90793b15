/*
 * Checks the binding of C++ functions, callables and record types to Lua by running small scripts
 * against a fresh state. The fixture publishes the bound functions in a global table, the scripts
 * call them, and the tests look at the results through Lua assertions or through globals that the
 * C++ side writes. The second fixture builds on the first and adds a record type reached through
 * handles or held by value. Because the globals are shared between tests, setup resets those that
 * later checks rely on, and kept callables must be dropped before the state closes.
 */
#include "luabind/luabind.hpp"

#include <array>
#include <cstdlib>

#include <malloc.h>

#include "luabind/usertype.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Written by take and cleared in SetUp, so an empty text after a refused call shows that the
// function body did not run.
std::string last_text;
long long last_number = 0;

// The text is copied because a view does not own its bytes, and the tests read it after the call
// has ended.
void take(std::string_view text, int32_t number) {
  last_text = text;
  last_number = number;
}

// The narrow first parameter shows that the cut to 8 bits happens before the call, while the
// second keeps its 64 bits.
int64_t add(int8_t a, int64_t b) { return a + b; }
std::string shout(std::string text, bool loud) { return loud ? text + "!" : text; }
double half(double value) { return value / 2; }
void fail(std::string_view why) { throw std::runtime_error(std::string(why)); }
// The underlying type sets the width that numbers are cut to. Values without an enumerator, such
// as 7, still get through.
enum class Level : uint8_t { Low = 1, High = 200 };
int level_value(Level level) { return static_cast<int>(level); }
// Holds callables beyond the call that passed them. They refer to values in the current Lua state,
// so the vector must be empty before that state is closed.
std::vector<luabind::callable> kept;
void keep(luabind::callable value) { kept.push_back(std::move(value)); }

class LuabindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    // The new table stays at index -1 through the registrations below, which works because
    // set_function leaves the stack height unchanged. lua_setglobal then pops it.
    lua_newtable(L);
    luabind::set_function<&take>(L, -1, "take");
    luabind::set_function<&add>(L, -1, "add");
    luabind::set_function<&shout>(L, -1, "shout");
    luabind::set_function<&half>(L, -1, "half");
    luabind::set_function<&fail>(L, -1, "fail");
    luabind::set_function<&keep>(L, -1, "keep");
    luabind::set_function<&level_value>(L, -1, "level");
    lua_setglobal(L, "m");
    last_text.clear();
    last_number = 0;
  }
  void TearDown() override {
    // Must come before lua_close, since the callables belong to the state that is about to go
    // away.
    kept.clear();
    lua_close(L);
  }

  // The leading equals sign makes Lua use the rest of the chunk name literally in messages.
  std::expected<void, std::string> run(const std::string& code) { return luabind::run_chunk(L, code, "=test"); }

  lua_State* L = nullptr;
};

TEST_F(LuabindTest, ArgumentsOfTheirOwnKindReachTheFunctionAndResultsComeBack) {
  ASSERT_TRUE(run("m.take('path.tsv', -7)").has_value());
  EXPECT_EQ(last_text, "path.tsv");
  EXPECT_EQ(last_number, -7);
  // The sum needs more than 32 bits, so a 64-bit argument or result that was narrowed would fail
  // here.
  ASSERT_TRUE(run("assert(m.add(-128, 1 << 40) == (1 << 40) - 128)").has_value());
  ASSERT_TRUE(run("assert(m.shout('a\\0b', true) == 'a\\0b!')").has_value()) << "text keeps embedded zero bytes";
  ASSERT_TRUE(run("assert(m.half(3) == 1.5)").has_value()) << "an integer is a number";
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuabindTest, WrongKindsAreLuaErrorsAndTheFunctionDoesNotRun) {
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"m.take(5, 1)", "bad argument #1 to 'take' (string expected, got number)"},
      {"m.take('p', '1')", "bad argument #2 to 'take' (integer expected, got string)"},
      {"m.take('p', 1.5)",
       "bad argument #2 to 'take' (not a numeric type that fits exactly an integer (number maybe has significant "
       "decimals))"},
      {"m.take('p', 1.0)", "bad argument #2 to 'take' (not a numeric type that fits exactly an integer"},
      {"m.take('p')", "bad argument #2 to 'take' (integer expected, got no value)"},
      {"m.level('1')", "bad argument #1 to 'level' (number expected, got string)"},
      {"m.shout('x', 1)", "bad argument #2 to 'shout' (boolean expected, got number)"},
      {"m.half('2')", "bad argument #1 to 'half' (number expected, got string)"},
      {"m.keep(5)", "bad argument #1 to 'keep' (function expected, got number)"},
      {"m.keep({})", "bad argument #1 to 'keep' (function expected, got table)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto result = run(c.code);
    ASSERT_FALSE(result.has_value());
    // A search is used because the error text may carry more than the message, such as a stack
    // traceback.
    EXPECT_NE(result.error().find(c.message), std::string::npos) << result.error();
    // Stays empty even where the first argument of take is valid and just the second is wrong, so
    // arguments are checked before the body runs.
    EXPECT_TRUE(last_text.empty());
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

TEST_F(LuabindTest, IntegersAndEnumerationsAreCutToTheirWidth) {
  // Integers that are too wide are not refused but keep their low 32 bits: 2^32 + 5 leaves 5, and
  // 1 << 31 below sets the sign bit and becomes -2147483648.
  ASSERT_TRUE(run("m.take('p', (1 << 32) + 5)").has_value());
  EXPECT_EQ(last_number, 5);
  ASSERT_TRUE(run("m.take('p', 1 << 31)").has_value());
  EXPECT_EQ(last_number, -2147483648LL);
  // 128 does not fit a signed 8-bit parameter and arrives as -128.
  ASSERT_TRUE(run("assert(m.add(128, 0) == -128)").has_value());
  // Enumerations accept fractions, unlike integer parameters: 3.9 gives 3, 263 gives 263 - 256 = 7
  // and -1 gives 255.
  ASSERT_TRUE(run("assert(m.level(200) == 200 and m.level(256 + 7) == 7 and m.level(3.9) == 3 and m.level(-1) == 255)")
                  .has_value())
      << "any number, truncated, then cut to 8 bits";
  // Not-a-number and values far beyond the integer range have no sensible truncation and must give
  // 0.
  ASSERT_TRUE(run("assert(m.level(0/0) == 0 and m.level(1e300) == 0)").has_value());
}

TEST_F(LuabindTest, CallablesStayAliveUntilReleasedAndNilIsEmpty) {
  // Covers a plain function, a table that is callable through __call, an explicit nil and a
  // missing argument. No script variable holds the first two.
  ASSERT_TRUE(run("m.keep(function() return 'kept' end); "
                  "m.keep(setmetatable({}, {__call = function() return 'table' end})); m.keep(nil); m.keep()")
                  .has_value());
  ASSERT_EQ(kept.size(), 4U);
  // After a full collection the function and the table survive only if the kept callables hold on
  // to them.
  lua_gc(L, LUA_GCCOLLECT);
  for (const auto& [index, text] : {std::pair{0, "kept"}, std::pair{1, "table"}}) {
    ASSERT_FALSE(kept[index].empty());
    kept[index].push();
    ASSERT_TRUE(luabind::protected_call(L, 0, 1).has_value());
    // The string belongs to the Lua value, so it is compared before that value is popped.
    EXPECT_STREQ(lua_tostring(L, -1), text);
    lua_pop(L, 1);
  }
  EXPECT_TRUE(kept[2].empty());
  EXPECT_TRUE(kept[3].empty()) << "a missing argument passes as nil";
  kept[2].push();
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  // Moving hands over the reference and leaves the source empty, so two callables do not own the
  // same one.
  luabind::callable moved = std::move(kept[0]);
  EXPECT_TRUE(kept[0].empty());
  EXPECT_FALSE(moved.empty());
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuabindTest, ExceptionsBecomeLuaErrorsThatScriptsCanCatch) {
  ASSERT_TRUE(run("local ok, err = pcall(m.fail, 'broken'); assert(not ok and err == 'broken')").has_value());
  auto result = run("m.fail('out')");
  ASSERT_FALSE(result.has_value());
  // The text starts with the exception's own message, with no script position in front, and the
  // traceback follows it.
  EXPECT_EQ(result.error().substr(0, 3), "out");
  EXPECT_NE(result.error().find("stack traceback"), std::string::npos);
}

std::string text_of(int64_t size) { return std::string(static_cast<std::size_t>(size), 'x'); }

// An allocator that refuses to let the state hold more than its limit.
struct Capped {
  std::size_t used = 0;
  std::size_t limit = 0;
};
// Follows Lua's allocator contract: a new size of 0 frees, other sizes allocate or resize, and a
// null return reports failure. The used count changes only when the operation succeeds.
void* capped_allocate(void* data, void* block, std::size_t old_size, std::size_t new_size) {
  auto& capped = *static_cast<Capped*>(data);
  // For a new block Lua passes a type tag in place of the old size, which must not enter the
  // count.
  if (block == nullptr) old_size = 0;
  if (new_size == 0) {
    std::free(block);
    capped.used -= old_size;
    return nullptr;
  }
  // Only growth is measured against the limit, and by its difference: with 10 MB used, growing a
  // block from 4 to 8 MB gives 14 MB and passes a 16 MB limit.
  if (new_size > old_size && capped.used + (new_size - old_size) > capped.limit) return nullptr;
  void* moved = std::realloc(block, new_size);
  // A failed realloc leaves the old block in place, so the count must stay as it was.
  if (moved != nullptr) capped.used = capped.used - old_size + new_size;
  return moved;
}

// Adds ordinary heap blocks and separately mapped ones, because glibc may place large strings in
// mappings that the first number leaves out.
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(LuabindResults, AResultLuaHasNoMemoryForRaisesTheMemoryErrorAndLeaksNothing) {
  Capped capped{0, 16u << 20};
  lua_State* L = lua_newstate(capped_allocate, &capped);
  luaL_openlibs(L);
  lua_pushcfunction(L, luabind::function<&text_of>());
  lua_setglobal(L, "text_of");
  // Shows that a small result fits under the limit, and runs before the baseline so that first-use
  // allocations are already counted in it.
  ASSERT_TRUE(luabind::run_chunk(L, "assert(#text_of(1000) == 1000)", "=test").has_value());
  const std::size_t before = heap_in_use();
  // Each result is 32 MB of C++ text that Lua cannot copy: it must be gone when the error arrives.
  const auto result = luabind::run_chunk(L, R"lua(
    for i = 1, 8 do
      local ok, err = pcall(text_of, 32 << 20)
      assert(not ok and err == "not enough memory", tostring(err))
    end
  )lua",
                                         "=test");
  EXPECT_TRUE(result.has_value()) << result.error();
  // One leaked 32 MB result would already exceed the 16 MB margin, and eight would add 256 MB.
  EXPECT_LT(heap_in_use(), before + (16u << 20)) << "the refused results were freed";
  lua_close(L);
}

TEST_F(LuabindTest, ProtectedCallsLeaveTheStackAsTheyFoundIt) {
  // A marker below everything else, which shows at the end that no step popped or replaced what
  // was there before.
  lua_pushinteger(L, 99);
  auto syntax = run("this is not lua");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_NE(syntax.error().find("syntax error"), std::string::npos);
  lua_getglobal(L, "m");
  lua_getfield(L, -1, "add");
  // Takes the table out from under the function, so that the function sits directly below its
  // arguments as a Lua call requires.
  lua_remove(L, -2);
  lua_pushinteger(L, 2);
  lua_pushinteger(L, 3);
  ASSERT_TRUE(luabind::protected_call(L, 2, 1).has_value());
  EXPECT_EQ(lua_tointeger(L, -1), 5);
  lua_pop(L, 1);
  {
    // The two nils are left on the stack on purpose; the guard drops them when the scope ends.
    luabind::stack_guard guard(L);
    lua_pushnil(L);
    lua_pushnil(L);
  }
  ASSERT_EQ(lua_gettop(L), 1);
  EXPECT_EQ(lua_tointeger(L, 1), 99);
}

}  // namespace

namespace {

struct Record {
  int32_t count = 0;
  std::string label;
  bool operator==(const Record& other) const { return count == other.count && label == other.label; }
};

int doubled(const Record& r) { return r.count * 2; }
// Integer division loses the odd part, so 11 would be stored as 5 and read back as 10.
void set_doubled(Record& r, int32_t value) { r.count = value / 2; }
std::string describe(Record& r, std::string_view prefix, int32_t extra) {
  return std::string(prefix) + r.label + std::to_string(r.count + extra);
}

std::array<Record, 2> slots;
bool slot_gone = false;
// Turns a handle's key into a record. Null for a key out of range or once slot_gone is set makes
// the access a Lua error.
void* resolve_slot(std::uint64_t key) { return slot_gone || key >= slots.size() ? nullptr : &slots[key]; }

int destroyed = 0;
struct Tracked {
  Tracked() = default;
  Tracked(const Tracked&) = default;
  Tracked(Tracked&&) noexcept = default;
  // Counts temporaries and moved-from objects too, so a test needs a baseline taken after the
  // value is in place.
  ~Tracked() { destroyed++; }
  int32_t id = 0;
};

std::string greeted;
void greet(std::string_view who) { greeted = who; }

class UsertypeTest : public LuabindTest {
 protected:
  void SetUp() override {
    LuabindTest::SetUp();
    slots = {Record{1, "one"}, Record{2, "two"}};
    slot_gone = false;
    luabind::usertype<Record>(L, "Record")
        .property<&Record::count>("count")
        .readonly<&Record::label>("label")
        .property<&doubled, &set_doubled>("doubled")
        .method<&describe>("describe");
    // static_member takes this value from the stack, and scripts then read it as limit. Naming the
    // type again extends the first registration.
    lua_pushinteger(L, 99);
    luabind::usertype<Record>(L, "Record").static_member("limit");
    luabind::usertype<Record>::push_handle(L, resolve_slot, 0);
    lua_setglobal(L, "first");
    // A second userdata with the same key, used to show that equality follows the slot and not the
    // userdata.
    luabind::usertype<Record>::push_handle(L, resolve_slot, 0);
    lua_setglobal(L, "again");
    luabind::usertype<Record>::push_handle(L, resolve_slot, 1);
    lua_setglobal(L, "second");
    luabind::usertype<Record>::push_value(L, Record{1, "one"});
    lua_setglobal(L, "copy");
  }
};

TEST_F(UsertypeTest, PropertiesMethodsAndStaticsReachTheRecord) {
  ASSERT_TRUE(run(R"lua(
    assert(first.count == 1 and first.label == "one" and first.doubled == 2 and first.limit == 99)
    first.count = 5
    assert(first:describe("#", 1) == "#one6")
    second.doubled = 10
    assert(second.count == 5 and first.nothing == nil)
    assert(type(first) == "userdata")
  )lua")
                  .has_value());
  EXPECT_EQ(slots[0].count, 5);
  EXPECT_EQ(slots[1].count, 5);
  // The last entry relies on the hidden metatable: getmetatable returns a boolean, so scripts
  // cannot change how the type behaves.
  const struct {
    const char* code;
    const char* message;
  } refused[] = {
      {"first.label = 'x'", "Record.label cannot be written"},
      {"first.count = 1.5", "not a numeric type that fits exactly an integer"},
      {"first.count = '1'", "integer expected, got string"},
      {"first:describe(5, 1)", "bad argument #1 to 'describe' (string expected, got number)"},
      {"first.describe({}, '', 1)", "Record expected"},
      {"getmetatable(first).__index = nil", "attempt to index a boolean value"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.code);
    auto result = run(c.code);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find(c.message), std::string::npos) << result.error();
  }
  // Neither refused write to count reached the record.
  EXPECT_EQ(slots[0].count, 5);
}

TEST_F(UsertypeTest, HandlesAreCheckedOnEachAccessAndCompareByTheirSlot) {
  // The copy holds the same count and label as the first slot yet compares unequal, so contents do
  // not decide equality.
  ASSERT_TRUE(run("assert(first == again and first ~= second and copy ~= first)").has_value());
  ASSERT_TRUE(run("assert(copy == copy and copy.label == 'one')").has_value());
  // The order of pairs is not defined, so the entries are sorted first. The method and the static
  // member do not appear.
  ASSERT_TRUE(
      run("local seen = {} for k, v in pairs(first) do seen[#seen + 1] = k .. '=' .. tostring(v) end "
          "table.sort(seen) assert(table.concat(seen, ' ') == 'count=1 doubled=2 label=one', table.concat(seen, ' '))")
          .has_value());
  // From here the resolver returns null for the existing handles. Even the static member is
  // refused through them.
  slot_gone = true;
  for (const char* code :
       {"return first.count", "first.count = 1", "return first:describe('', 0)", "return first.limit"}) {
    SCOPED_TRACE(code);
    auto result = run(code);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("Record is no longer available"), std::string::npos) << result.error();
  }
  ASSERT_TRUE(run("assert(copy.count == 1)").has_value()) << "a value held by the userdata stays";
}

TEST_F(UsertypeTest, ValuesAreDestroyedWithTheirUserdata) {
  luabind::usertype<Tracked>(L, "Tracked").property<&Tracked::id>("id");
  destroyed = 0;
  luabind::usertype<Tracked>::push_value(L, Tracked{});
  // Taken after the push, so the destruction of the temporary is not mistaken for that of the
  // stored value.
  const int afterPush = destroyed;
  lua_pop(L, 1);
  // Popping just makes the userdata unreachable; the full collection runs its finalizer.
  lua_gc(L, LUA_GCCOLLECT);
  EXPECT_EQ(destroyed, afterPush + 1);
}

TEST_F(LuabindTest, CallableObjectsAreUserdataThatCheckTheirArguments) {
  luabind::push_callable_object<&greet>(L);
  lua_setglobal(L, "hello");
  ASSERT_TRUE(run("assert(type(hello) == 'userdata') hello('world')").has_value());
  EXPECT_EQ(greeted, "world");
  auto result = run("hello(42)");
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("string expected, got number"), std::string::npos) << result.error();
}

}  // namespace
