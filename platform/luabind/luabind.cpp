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
