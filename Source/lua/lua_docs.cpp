/*
 * Writes documentation texts as ordinary table fields under prefixed names, and copies globals
 * into module tables.
 */
#include "lua/lua_docs.hpp"

namespace morvellian {

void PutDocEntry(lua_State *L, int table, std::string_view key, std::optional<std::string_view> value)
{
	// A relative index would point elsewhere once the key and the value are pushed.
	table = lua_absindex(L, table);
	lua_pushlstring(L, key.data(), key.size());
	if (value)
		lua_pushlstring(L, value->data(), value->size());
	else
		lua_pushnil(L);
	lua_settable(L, table);
}

void PutSignatureAndDoc(lua_State *L, int table, std::string_view name, std::string_view signature, std::optional<std::string_view> description)
{
	PutDocEntry(L, table, std::string("__sig_") + std::string(name), signature);
	PutDocEntry(L, table, std::string("__doc_") + std::string(name), description);
}

void PublishGlobal(lua_State *L, int table, const char *name)
{
	table = lua_absindex(L, table);
	lua_getglobal(L, name);
	lua_setfield(L, table, name);
}

} // namespace morvellian
