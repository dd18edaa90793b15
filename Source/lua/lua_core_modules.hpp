#pragma once
// The script modules that the scripting layer makes itself: the clock ("morvellianz.system"), the log
// ("morvellianz.log") and the expansion switch ("morvellianz.ashmourn").
//
// The log's functions (info, verbose, debug, warn, error) take a template and any values. The template's
// fields are "{}" or "{n}" (not mixed), each with an optional ":spec" applied to its one value; "{{" and
// "}}" are the braces. Booleans, integers, floats and strings keep their kind; any other value becomes
// its text as `tostring` gives it. A template that cannot be expanded writes the critical line "Format
// error, fmt: <template> error: <message>" and raises nothing.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <lua.hpp>

namespace morvellian {

/// A value handed to the log: boolean, integer, float or text.
using ScriptLogArgument = std::variant<bool, int64_t, double, std::string>;

/// The template with its fields replaced, or the message of what is wrong with it.
std::expected<std::string, std::string> ExpandFormatTemplate(std::string_view format, std::span<const ScriptLogArgument> arguments);

void BuildSystemModule(lua_State *L, int table);
void BuildLogModule(lua_State *L, int table);
void BuildExpansionModule(lua_State *L, int table);

} // namespace morvellian
