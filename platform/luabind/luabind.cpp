/*
 * Implements the non-template half of the binding: registry references, protected calls, and the
 * metamethods shared by bound records. A record's metatable carries three tables, "get", "set" and
 * "member"; open_metatable creates them, add_member fills them, and the index, write and pairs
 * functions look keys up in them at run time. Lua errors leave a function without running
 * destructors, so code that may raise holds only plain pointers and numbers, while errors caught
 * by a protected call are copied into C++ strings.
 */
#include "luabind/luabind.hpp"

#include <cmath>

#include "luabind/usertype.hpp"

namespace luabind {

namespace {

// Message handler for lua_pcall, run while the failed call's stack still exists. An error value
// that is not a string or number is turned into text first, and level 1 leaves the handler itself
// out of the trace.
int traceback(lua_State* L) {
  const char* message = lua_tostring(L, 1);
  if (message == nullptr) message = luaL_tolstring(L, 1, nullptr);
  luaL_traceback(L, L, message, 1);
  return 1;
}

std::string pop_error(lua_State* L) {
  std::size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  // The copy must be made before the pop, because Lua may collect the string once it is off the
  // stack.
  std::string error = text != nullptr ? std::string(text, length) : std::string("(error object is not a string)");
  lua_pop(L, 1);
  return error;
}

}  // namespace

namespace {

int push_text_protected(lua_State* L) {
  const auto& text = *static_cast<const std::string_view*>(lua_touserdata(L, 1));
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

}  // namespace

// The copy into Lua happens inside a pcall, so running out of memory ends there instead of jumping
// over the caller's destructors. The light userdata points at this function's own parameter, which
// outlives the call. One value is left on the stack either way.
bool push_text(lua_State* L, std::string_view text) {
  lua_pushcfunction(L, push_text_protected);
  lua_pushlightuserdata(L, &text);
  return lua_pcall(L, 1, 1, 0) == LUA_OK;
}

bool is_callable(lua_State* L, int index) {
  const int type = lua_type(L, index);
  if (type == LUA_TFUNCTION) return true;
  if (type != LUA_TTABLE && type != LUA_TUSERDATA) return false;
  // luaL_getmetafield pushes nothing when the field is absent, so the pop belongs only to the
  // success case.
  const bool callable = luaL_getmetafield(L, index, "__call") != LUA_TNIL;
  if (callable) lua_pop(L, 1);
  return callable;
}

callable::callable(lua_State* L, int index) : L_(L) {
  lua_pushvalue(L, index);
  // luaL_ref pops the copy pushed above, leaving the caller's stack as it was. For nil it returns
  // LUA_REFNIL and takes no registry slot.
  ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

callable::callable(callable&& other) noexcept : L_(other.L_), ref_(other.ref_) {
  // The source must give up its reference; otherwise both destructors would free the same slot,
  // which Lua may have handed out again in between.
  other.L_ = nullptr;
  other.ref_ = LUA_NOREF;
}

callable& callable::operator=(callable&& other) noexcept {
  // On a self-move, release would drop the reference before it could be taken over.
  if (this != &other) {
    release();
    L_ = other.L_;
    ref_ = other.ref_;
    other.L_ = nullptr;
    other.ref_ = LUA_NOREF;
  }
  return *this;
}

callable::~callable() { release(); }

void callable::release() {
  if (L_ != nullptr && ref_ != LUA_NOREF && ref_ != LUA_REFNIL) luaL_unref(L_, LUA_REGISTRYINDEX, ref_);
  L_ = nullptr;
  ref_ = LUA_NOREF;
}

void callable::push() const {
  if (L_ == nullptr) return;
  if (empty())
    lua_pushnil(L_);
  else
    lua_rawgeti(L_, LUA_REGISTRYINDEX, ref_);
}

std::expected<void, std::string> protected_call(lua_State* L, int nargs, int nresults) {
  // The handler must sit below the function. With two arguments and a top of 3, the function is at
  // 1; the insert puts the handler there and moves the function to 2.
  const int function = lua_gettop(L) - nargs;
  lua_pushcfunction(L, traceback);
  lua_insert(L, function);
  const int status = lua_pcall(L, nargs, nresults, function);
  if (status != LUA_OK) {
    // A failed lua_pcall replaces the function and its arguments with one error value; popping it
    // leaves only the handler to remove.
    std::string error = pop_error(L);
    lua_remove(L, function);
    return std::unexpected(std::move(error));
  }
  lua_remove(L, function);
  return {};
}

std::expected<void, std::string> run_chunk(lua_State* L, std::string_view source, const char* chunk_name) {
  // Mode "t" accepts source text only, so precompiled chunks fail to load.
  if (luaL_loadbufferx(L, source.data(), source.size(), chunk_name, "t") != LUA_OK)
    return std::unexpected(pop_error(L));
  return protected_call(L, 0, 0);
}

namespace detail {

lua_Integer to_integer_truncated(lua_State* L, int index) {
  // Integers bypass the floating-point path, since a double cannot hold every 64-bit value
  // exactly.
  if (lua_isinteger(L, index)) return lua_tointeger(L, index);
  const lua_Number number = std::trunc(lua_tonumber(L, index));
  // The range check is false for NaN too.
  if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) return 0;
  return static_cast<lua_Integer>(number);
}

// A cell with a resolver is a handle, looked up anew on each access, and a null result raises.
// Without one the record lies offset bytes into the same block, and a nonzero key marks it as
// unavailable. luaL_error does not return.
void* check_record(lua_State* L, int index, const char* name, std::size_t offset) {
  auto* block = static_cast<cell*>(luaL_checkudata(L, index, name));
  if (block->resolve != nullptr) {
    void* record = block->resolve(block->key);
    if (record == nullptr) luaL_error(L, "%s is no longer available", name);
    return record;
  }
  if (block->key != 0) luaL_error(L, "%s is no longer available", name);
  return reinterpret_cast<char*>(block) + offset;
}

namespace {

// Leaves mt[which] of the value at index 1 on the stack.
void push_members(lua_State* L, const char* which) {
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, which);
  lua_remove(L, -2);
}

int index_record(lua_State* L) {
  // The record is checked first, so a stale handle raises on any key.
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, "__name");
  const char* name = lua_tostring(L, -1);
  // The name stays valid after the pop because the metatable still holds the string.
  lua_pop(L, 2);
  check_record(L, 1, name, 0);
  push_members(L, "get");
  lua_pushvalue(L, 2);
  // Getters are tried first, so a property hides a member of the same name. A key found in neither
  // table yields nil.
  if (lua_rawget(L, -2) == LUA_TFUNCTION) {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
  }
  push_members(L, "member");
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  return 1;
}

int write_record(lua_State* L) {
  push_members(L, "set");
  lua_pushvalue(L, 2);
  if (lua_rawget(L, -2) != LUA_TFUNCTION) {
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "__name");
    const char* name = lua_tostring(L, -1);
    // luaL_tolstring gives any kind of key a printable form for the message.
    const char* key = luaL_tolstring(L, 2, nullptr);
    return luaL_error(L, "%s.%s cannot be written", name, key);
  }
  // A setter is called with the record, the key and the new value, so the value arrives at index
  // 3, while a getter receives just the record.
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  lua_pushvalue(L, 3);
  lua_call(L, 3, 0);
  return 0;
}

// The iterator of `__pairs`: the next property after the key, with its value.
int next_property(lua_State* L) {
  lua_settop(L, 2);
  push_members(L, "get");
  lua_pushvalue(L, 2);
  // lua_next replaces the old key with the next key and its getter; calling the getter then swaps
  // it for the property's value, leaving the pair to return.
  if (lua_next(L, -2) == 0) return 0;
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  return 2;
}

int pairs_record(lua_State* L) {
  lua_pushcfunction(L, next_property);
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

}  // namespace

void open_metatable(lua_State* L, const char* name, lua_CFunction equal, lua_CFunction collect) {
  // The metatable is left on the stack whether it was just made or already existed, so the caller
  // must pop it. luaL_newmetatable also sets the "__name" that the functions above read.
  if (luaL_newmetatable(L, name) == 0) return;
  for (const char* which : {"get", "set", "member"}) {
    lua_newtable(L);
    lua_setfield(L, -2, which);
  }
  lua_pushcfunction(L, index_record);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, write_record);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, pairs_record);
  lua_setfield(L, -2, "__pairs");
  lua_pushcfunction(L, equal);
  lua_setfield(L, -2, "__eq");
  // "__gc" has to be present before the metatable is given to a userdata, or Lua will not mark
  // that value for finalization.
  if (collect != nullptr) {
    lua_pushcfunction(L, collect);
    lua_setfield(L, -2, "__gc");
  }
  // Scripts cannot reach or replace the metatable.
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
}

// Expects the value to store on top of the stack and consumes it: the final pop removes the inner
// table, the metatable and that value. The metatable must already have been opened under this
// name.
void add_member(lua_State* L, const char* name, const char* which, const char* key) {
  luaL_getmetatable(L, name);
  lua_getfield(L, -1, which);
  lua_pushvalue(L, -3);
  lua_setfield(L, -2, key);
  lua_pop(L, 3);
}

}  // namespace detail

}  // namespace luabind
