#pragma once
// Documentation entries of the script API, stored beside each documented name N of a module table or a
// script type: "__sig_N" (signature or value type), "__doc_N" (description) and, for members of script
// types, "__udt_N" (kind: 0 read-only property, 1 read-write property, 2 method). A module's entries are
// plain fields set right after N; a script type's are static members. A text left out stays absent.
#include <optional>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "luabind/luabind.hpp"
#include "luabind/usertype.hpp"

namespace morvellian {

enum class MemberKind : uint8_t {
	ReadOnly = 0,
	ReadWrite = 1,
	Method = 2,
};

/// table[key] = the text (nil when there is none), an ordinary assignment; the stack is left as it was.
void PutDocEntry(lua_State *L, int table, std::string_view key, std::optional<std::string_view> value);
/// The signature and the description of the name, in that order.
void PutSignatureAndDoc(lua_State *L, int table, std::string_view name, std::string_view signature, std::optional<std::string_view> description);
/// table[name] = the global of that name (the same value, not a copy).
void PublishGlobal(lua_State *L, int table, const char *name);

/// table[name] = the Lua function of Fn, then its signature entry.
template <auto Fn>
void BindWithSignature(lua_State *L, int table, const char *name, std::string_view signature)
{
	table = lua_absindex(L, table);
	luabind::set_function<Fn>(L, table, name);
	PutDocEntry(L, table, std::string("__sig_") + name, signature);
}

/// The member's three entries as static members of the script type, in the order signature, description,
/// kind.
template <typename T>
void PutMemberDoc(luabind::usertype<T> &type, lua_State *L, std::string_view name, std::string_view signature, std::string_view description, MemberKind kind)
{
	lua_pushlstring(L, signature.data(), signature.size());
	type.static_member((std::string("__sig_") + std::string(name)).c_str());
	lua_pushlstring(L, description.data(), description.size());
	type.static_member((std::string("__doc_") + std::string(name)).c_str());
	lua_pushinteger(L, static_cast<uint8_t>(kind));
	type.static_member((std::string("__udt_") + std::string(name)).c_str());
}

/// Binds the record's data member as a read-write property of the script type under `key`, then its
/// three entries with the type text and description (kind 1, read-write).
template <auto Member, typename T>
void BindMemberWithDoc(luabind::usertype<T> &type, lua_State *L, const char *key, std::string_view docType, std::string_view doc)
{
	type.template property<Member>(key);
	PutMemberDoc(type, L, key, docType, doc, MemberKind::ReadWrite);
}

} // namespace morvellian
