#include "luabind/luabind.hpp"

namespace luabind {

namespace {

int traceback(lua_State* L) {
  const char* message = lua_tostring(L, 1);
  if (message == nullptr) message = luaL_tolstring(L, 1, nullptr);
  luaL_traceback(L, L, message, 1);
  return 1;
}

std::string pop_error(lua_State* L) {
  std::size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  std::string error = text != nullptr ? std::string(text, length) : std::string("(error object is not a string)");
  lua_pop(L, 1);
  return error;
}

}  // namespace

bool is_callable(lua_State* L, int index) {
  const int type = lua_type(L, index);
  if (type == LUA_TFUNCTION) return true;
  if (type != LUA_TTABLE && type != LUA_TUSERDATA) return false;
  const bool callable = luaL_getmetafield(L, index, "__call") != LUA_TNIL;
  if (callable) lua_pop(L, 1);
  return callable;
}

callable::callable(lua_State* L, int index) : L_(L) {
  lua_pushvalue(L, index);
  ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

callable::callable(callable&& other) noexcept : L_(other.L_), ref_(other.ref_) {
  other.L_ = nullptr;
  other.ref_ = LUA_NOREF;
}

callable& callable::operator=(callable&& other) noexcept {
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
  const int function = lua_gettop(L) - nargs;
  lua_pushcfunction(L, traceback);
  lua_insert(L, function);
  const int status = lua_pcall(L, nargs, nresults, function);
  if (status != LUA_OK) {
    std::string error = pop_error(L);
    lua_remove(L, function);
    return std::unexpected(std::move(error));
  }
  lua_remove(L, function);
  return {};
}

std::expected<void, std::string> run_chunk(lua_State* L, std::string_view source, const char* chunk_name) {
  if (luaL_loadbufferx(L, source.data(), source.size(), chunk_name, "t") != LUA_OK)
    return std::unexpected(pop_error(L));
  return protected_call(L, 0, 0);
}

}  // namespace luabind
