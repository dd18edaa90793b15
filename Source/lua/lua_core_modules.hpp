#pragma once
// The script modules that the scripting layer makes itself: the clock ("morvellianz.system"), the log
// ("morvellianz.log") and the expansion switch ("morvellianz.ashmourn").
//
// The log's functions (info, verbose, debug, warn, error) take a template and any values. The template's
// fields are "{}" or "{n}" (not mixed), each with an optional ":spec" applied to its one value; "{{" and
// "}}" are the braces. Booleans, integers, floats and strings keep their kind; any other value becomes
// its text as `tostring` gives it. A template that cannot be expanded (a width or precision above
// `ScriptLogLineLimit` included) writes the critical line "Format error, fmt: <template> error:
// <message>" and raises nothing. A line is cut at `ScriptLogLineLimit` bytes, and each mod may write
// `ScriptLogBurst` bytes at once and `ScriptLogRate` bytes a second on average (the sandbox's `print`
// counts too); what goes beyond is dropped, with one warning each time a mod starts to be refused.
#include <cstdint>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <lua.hpp>

namespace morvellian {

inline constexpr std::size_t ScriptLogLineLimit = 4096;
inline constexpr std::size_t ScriptLogBurst = 256u << 10;
inline constexpr std::size_t ScriptLogRate = 16u << 10;

/// A value handed to the log: boolean, integer, float or text.
using ScriptLogArgument = std::variant<bool, int64_t, double, std::string>;

/// The template with its fields replaced, or the message of what is wrong with it (a field whose width or
/// precision is above `maxWidth` included). The expansion stops once the text reaches `limit` bytes (what
/// follows is not looked at).
std::expected<std::string, std::string> ExpandFormatTemplate(std::string_view format, std::span<const ScriptLogArgument> arguments,
    std::size_t limit = std::string::npos, std::size_t maxWidth = std::string::npos);
/// Whether no replacement field of the template asks for a width or precision above `limit` (what keeps
/// a formatted text, and the time to make it, small).
[[nodiscard]] bool FormatFieldsWithin(std::string_view format, std::size_t limit);
/// Takes a line of `length` bytes from the running mod's log volume: how much of it may be written (at
/// most `ScriptLogLineLimit`), or nothing when the mod's volume is spent.
[[nodiscard]] std::optional<std::size_t> ClaimScriptLogVolume(std::size_t length);
/// Forgets what the mods wrote (at every mods reload).
void ResetScriptLogVolumes();

void BuildSystemModule(lua_State *L, int table);
void BuildLogModule(lua_State *L, int table);
void BuildExpansionModule(lua_State *L, int table);

} // namespace morvellian
