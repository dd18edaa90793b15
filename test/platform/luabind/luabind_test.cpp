#include "luabind/luabind.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string last_text;
long long last_number = 0;

void take(std::string_view text, int32_t number) {
  last_text = text;
  last_number = number;
}

int64_t add(int8_t a, int64_t b) { return a + b; }
std::string shout(std::string text, bool loud) { return loud ? text + "!" : text; }
double half(double value) { return value / 2; }
void fail(std::string_view why) { throw std::runtime_error(std::string(why)); }
std::vector<luabind::callable> kept;
void keep(luabind::callable value) { kept.push_back(std::move(value)); }

class LuabindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_newtable(L);
    luabind::set_function<&take>(L, -1, "take");
    luabind::set_function<&add>(L, -1, "add");
    luabind::set_function<&shout>(L, -1, "shout");
    luabind::set_function<&half>(L, -1, "half");
    luabind::set_function<&fail>(L, -1, "fail");
    luabind::set_function<&keep>(L, -1, "keep");
    lua_setglobal(L, "m");
    last_text.clear();
    last_number = 0;
  }
  void TearDown() override {
    kept.clear();
    lua_close(L);
  }

  std::expected<void, std::string> run(const std::string& code) { return luabind::run_chunk(L, code, "=test"); }

  lua_State* L = nullptr;
};

TEST_F(LuabindTest, ArgumentsOfTheirOwnKindReachTheFunctionAndResultsComeBack) {
  ASSERT_TRUE(run("m.take('path.tsv', -7)").has_value());
  EXPECT_EQ(last_text, "path.tsv");
  EXPECT_EQ(last_number, -7);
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
      {"m.take('p', 1.5)", "bad argument #2 to 'take' (integer expected, got number)"},
      {"m.take('p', 1.0)", "bad argument #2 to 'take' (integer expected, got number)"},
      {"m.take('p')", "bad argument #2 to 'take' (integer expected, got no value)"},
      {"m.take('p', 1 << 31)", "bad argument #2 to 'take' (integer out of range (-2147483648 to 2147483647))"},
      {"m.add(128, 0)", "bad argument #1 to 'add' (integer out of range (-128 to 127))"},
      {"m.shout('x', 1)", "bad argument #2 to 'shout' (boolean expected, got number)"},
      {"m.half('2')", "bad argument #1 to 'half' (number expected, got string)"},
      {"m.keep(5)", "bad argument #1 to 'keep' (function expected, got number)"},
      {"m.keep({})", "bad argument #1 to 'keep' (function expected, got table)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto result = run(c.code);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find(c.message), std::string::npos) << result.error();
    EXPECT_TRUE(last_text.empty());
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

TEST_F(LuabindTest, CallablesStayAliveUntilReleasedAndNilIsEmpty) {
  ASSERT_TRUE(run("m.keep(function() return 'kept' end); "
                  "m.keep(setmetatable({}, {__call = function() return 'table' end})); m.keep(nil); m.keep()")
                  .has_value());
  ASSERT_EQ(kept.size(), 4U);
  lua_gc(L, LUA_GCCOLLECT);
  for (const auto& [index, text] : {std::pair{0, "kept"}, std::pair{1, "table"}}) {
    ASSERT_FALSE(kept[index].empty());
    kept[index].push();
    ASSERT_TRUE(luabind::protected_call(L, 0, 1).has_value());
    EXPECT_STREQ(lua_tostring(L, -1), text);
    lua_pop(L, 1);
  }
  EXPECT_TRUE(kept[2].empty());
  EXPECT_TRUE(kept[3].empty()) << "a missing argument passes as nil";
  kept[2].push();
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  luabind::callable moved = std::move(kept[0]);
  EXPECT_TRUE(kept[0].empty());
  EXPECT_FALSE(moved.empty());
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuabindTest, ExceptionsBecomeLuaErrorsThatScriptsCanCatch) {
  ASSERT_TRUE(run("local ok, err = pcall(m.fail, 'broken'); assert(not ok and err == 'broken')").has_value());
  auto result = run("m.fail('out')");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().substr(0, 3), "out");
  EXPECT_NE(result.error().find("stack traceback"), std::string::npos);
}

TEST_F(LuabindTest, ProtectedCallsLeaveTheStackAsTheyFoundIt) {
  lua_pushinteger(L, 99);
  auto syntax = run("this is not lua");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_NE(syntax.error().find("syntax error"), std::string::npos);
  lua_getglobal(L, "m");
  lua_getfield(L, -1, "add");
  lua_remove(L, -2);
  lua_pushinteger(L, 2);
  lua_pushinteger(L, 3);
  ASSERT_TRUE(luabind::protected_call(L, 2, 1).has_value());
  EXPECT_EQ(lua_tointeger(L, -1), 5);
  lua_pop(L, 1);
  {
    luabind::stack_guard guard(L);
    lua_pushnil(L);
    lua_pushnil(L);
  }
  ASSERT_EQ(lua_gettop(L), 1);
  EXPECT_EQ(lua_tointeger(L, 1), 99);
}

}  // namespace
