/*
 * Fills three script module tables with a clock, log functions and an expansion switch, and keeps
 * the log's byte allowances. A log call passes through `ScriptLogAt`, which turns other values
 * into text while no C++ object exists, and then `WriteScriptLogMessage`, which copies the values,
 * expands the template, claims volume and writes. Volumes sit in one map keyed by mod name, shared
 * by the log functions and any other caller of `ClaimScriptLogVolume`, until
 * `ResetScriptLogVolumes` empties it.
 */
#include "lua/lua_core_modules.hpp"

#include <charconv>
#include <chrono>
#include <unordered_map>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

#include "discovery/archive_discovery.hpp"
#include "engine/lifecycle.hpp"
#include "lua/lua_budget.hpp"
#include "lua/lua_docs.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

int32_t GetTicks()
{
	return static_cast<int32_t>(SDL_GetTicks());
}

void EnableExpansion()
{
	AshmournActive = true;
}

/// Formats one value with the one-field format "{}" or "{:spec}".
std::expected<std::string, std::string> FormatOne(const std::string &field, const ScriptLogArgument &argument)
{
	// `fmt::runtime` leaves the check of the field to run time, so a bad one, such as "{:d}" for a
	// text, throws; caught here, the exception never unwinds through Lua's frames.
	try {
		return std::visit([&](const auto &value) { return fmt::format(fmt::runtime(field), value); }, argument);
	} catch (const fmt::format_error &error) {
		return std::unexpected(std::string(error.what()));
	}
}

/// What a mod may still write to the log: bytes, refilled at `ScriptLogRate` a second up to the burst.
struct LogVolume {
	// A mod starts with the full burst; from empty, 256 KiB at 16 KiB a second take 16 seconds to
	// refill.
	double bytes = ScriptLogBurst;
	int64_t lastMs = 0;
	bool refusing = false;
};
std::unordered_map<std::string, LogVolume> logVolumes;

int64_t NowMs()
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// The values after the template (stack positions 2 to the top), each in its kind; texts longer than a
/// log line are taken only as far as a line can show them.
std::vector<ScriptLogArgument> TakeArguments(lua_State *L)
{
	const int top = lua_gettop(L);
	std::vector<ScriptLogArgument> arguments;
	arguments.reserve(top > 1 ? top - 1 : 0);
	for (int i = 2; i <= top; i++) {
		std::size_t length = 0;
		switch (lua_type(L, i)) {
		case LUA_TBOOLEAN:
			arguments.emplace_back(lua_toboolean(L, i) != 0);
			break;
		case LUA_TNUMBER:
			if (lua_isinteger(L, i))
				arguments.emplace_back(static_cast<int64_t>(lua_tointeger(L, i)));
			else
				arguments.emplace_back(static_cast<double>(lua_tonumber(L, i)));
			break;
		case LUA_TSTRING: {
			const char *text = lua_tolstring(L, i, &length);
			arguments.emplace_back(std::string(text, std::min(length, ScriptLogLineLimit + 1)));
			break;
		}
		default:
			arguments.emplace_back(std::string());
			break;
		}
	}
	return arguments;
}

/// Whether every run of digits of a field's format options (a width, a precision, or a fill that is a
/// digit) is at most the limit.
bool FormatOptionsWithin(std::string_view options, std::size_t limit)
{
	uint64_t number = 0;
	// One step past the end closes a number that ends the options: with limit 4096, ">10.4097"
	// passes 10 at the dot and fails 4097 at the extra step.
	for (std::size_t i = 0; i <= options.size(); i++) {
		if (i < options.size() && options[i] >= '0' && options[i] <= '9') {
			// The cap at 2^40 keeps a long run of digits from wrapping round to a small number
			// that would pass.
			number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(options[i] - '0'), uint64_t { 1 } << 40);
			continue;
		}
		if (number > limit)
			return false;
		number = 0;
	}
	return true;
}

/// The line as the log takes it: cut at the line limit.
std::string_view LogLine(std::string_view text)
{
	return text.substr(0, ScriptLogLineLimit);
}

void WriteScriptLogMessage(lua_State *L, SDL_LogPriority priority)
{
	std::size_t length = 0;
	const char *text = lua_tolstring(L, 1, &length);
	const std::string_view format(text, length);
	const std::vector<ScriptLogArgument> arguments = TakeArguments(L);
	// Expansion may stop at 4097 bytes because no more than 4096 are written; the width limit
	// bounds what a single field can add beyond that.
	const auto expanded = ExpandFormatTemplate(format, arguments, ScriptLogLineLimit + 1, ScriptLogLineLimit);
	const std::string line = expanded ? std::move(*expanded) : "Format error, fmt: " + std::string(LogLine(format)) + " error: " + expanded.error();
	const std::optional<std::size_t> allowed = ClaimScriptLogVolume(line.size());
	if (!allowed)
		return;
	// Going through "%s" keeps percent signs in a script's text from being read as conversions.
	const std::string shown = line.substr(0, *allowed);
	if (expanded)
		SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, priority, "%s", shown.c_str());
	else
		SDL_LogCritical(SDL_LOG_CATEGORY_APPLICATION, "%s", shown.c_str());
}

// The priority is a template argument, so each log level is a plain `lua_CFunction` with no
// upvalue to carry it.
template <SDL_LogPriority Priority>
int ScriptLogAt(lua_State *L)
{
	if (lua_type(L, 1) != LUA_TSTRING)
		return luaL_typeerror(L, 1, "string");
	// Other values become their text first: a failing `__tostring` raises before any C++ object lives.
	for (int i = 2; i <= lua_gettop(L); i++) {
		const int type = lua_type(L, i);
		if (type != LUA_TBOOLEAN && type != LUA_TNUMBER && type != LUA_TSTRING) {
			// `luaL_tolstring` pushes the text and `lua_replace` pops it into slot i, so the top,
			// and with it the loop's bound, stays the same.
			luaL_tolstring(L, i, nullptr);
			lua_replace(L, i);
		}
	}
	WriteScriptLogMessage(L, Priority);
	lua_settop(L, 0);
	return 0;
}

} // namespace

// Looks only for oversized options and does not validate the template: an unclosed field or one
// without a colon is passed over.
bool FormatFieldsWithin(std::string_view format, std::size_t limit)
{
	for (std::size_t open = format.find('{'); open != std::string_view::npos; open = format.find('{', open + 1)) {
		if (open + 1 < format.size() && format[open + 1] == '{') {
			open++;
			continue;
		}
		const std::size_t close = format.find('}', open);
		const std::size_t colon = format.find(':', open);
		if (close == std::string_view::npos || colon == std::string_view::npos || colon > close)
			continue;
		if (!FormatOptionsWithin(format.substr(colon + 1, close - colon - 1), limit))
			return false;
	}
	return true;
}

// A refilling allowance: the burst of 262144 bytes covers 64 full lines, and each second gives
// back 16384, enough for four more. A refused line costs nothing, so a shorter one may still fit.
std::optional<std::size_t> ClaimScriptLogVolume(std::size_t length)
{
	const std::size_t taken = std::min(length, ScriptLogLineLimit);
	const std::string_view mod = LuaOwnerName(LuaRunningOwner());
	LogVolume &volume = logVolumes.try_emplace(std::string(mod)).first->second;
	const int64_t now = NowMs();
	// 250 ms give back 250 * 16384 / 1000 = 4096 bytes, one full line; the burst caps what a quiet
	// mod can save up.
	if (volume.lastMs != 0)
		volume.bytes = std::min<double>(ScriptLogBurst, volume.bytes + static_cast<double>(now - volume.lastMs) * ScriptLogRate / 1000.0);
	// Moved on for refused lines too; otherwise the same time would be refilled twice.
	volume.lastMs = now;
	if (volume.bytes < static_cast<double>(taken)) {
		if (!volume.refusing)
			LogWarn("Lua: mod \"{}\" writes more than {} KiB a second to the log; its lines are dropped until it writes less", mod, ScriptLogRate >> 10);
		volume.refusing = true;
		return std::nullopt;
	}
	volume.refusing = false;
	volume.bytes -= static_cast<double>(taken);
	return taken;
}

void ResetScriptLogVolumes()
{
	logVolumes.clear();
}

std::expected<std::string, std::string> ExpandFormatTemplate(std::string_view format, std::span<const ScriptLogArgument> arguments, std::size_t limit,
    std::size_t maxWidth)
{
	std::string out;
	out.reserve(std::min(format.size(), limit));
	bool automatic = false;
	bool manual = false;
	std::size_t nextAutomatic = 0;
	std::size_t i = 0;
	// The limit is checked between pieces only, so the last field may carry the result past it; a
	// caller that needs an exact length must cut.
	while (i < format.size() && out.size() < limit) {
		const char c = format[i];
		if (c == '}') {
			if (i + 1 < format.size() && format[i + 1] == '}') {
				out += '}';
				i += 2;
				continue;
			}
			return std::unexpected(std::string("unmatched '}' in format string"));
		}
		if (c != '{') {
			out += c;
			i++;
			continue;
		}
		if (i + 1 == format.size())
			return std::unexpected(std::string("unmatched '{' in format string"));
		if (format[i + 1] == '{') {
			out += '{';
			i += 2;
			continue;
		}
		// An opening brace found first means a nested field such as "{:{}}", which is refused: a
		// width cannot come from another argument.
		const std::size_t close = format.find_first_of("{}", i + 1);
		if (close == std::string_view::npos || format[close] == '{')
			return std::unexpected(std::string("unmatched '{' in format string"));
		const std::string_view content = format.substr(i + 1, close - i - 1);
		const std::size_t colon = content.find(':');
		const std::string_view id = content.substr(0, colon);
		std::size_t index = 0;
		if (id.empty()) {
			if (manual)
				return std::unexpected(std::string("cannot switch from manual to automatic argument indexing"));
			automatic = true;
			index = nextAutomatic++;
		} else {
			if (automatic)
				return std::unexpected(std::string("cannot switch from automatic to manual argument indexing"));
			manual = true;
			uint64_t number = 0;
			const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
			if (error != std::errc() || end != id.data() + id.size() || id.front() < '0' || id.front() > '9')
				return std::unexpected("invalid argument id \"" + std::string(id) + "\"");
			index = static_cast<std::size_t>(number);
		}
		if (index >= arguments.size())
			return std::unexpected("argument index " + std::to_string(index) + " out of range");
		// Checked before formatting, so the oversized padding is never built.
		if (colon != std::string_view::npos && !FormatOptionsWithin(content.substr(colon + 1), maxWidth))
			return std::unexpected(fmt::format("a width or precision above {}", maxWidth));
		// The id is dropped because `FormatOne` passes a single value: "{2:>5}" becomes "{:>5}"
		// applied to argument 2.
		const std::string field = colon == std::string_view::npos ? std::string("{}") : "{:" + std::string(content.substr(colon + 1)) + "}";
		auto formatted = FormatOne(field, arguments[index]);
		if (!formatted)
			return formatted;
		out += *formatted;
		i = close + 1;
	}
	return out;
}

void BuildSystemModule(lua_State *L, int table)
{
	// An index counted from the top would shift as soon as something is pushed.
	table = lua_absindex(L, table);
	luabind::set_function<&GetTicks>(L, table, "get_ticks");
	PutSignatureAndDoc(L, table, "get_ticks", "() -> integer", "Returns the number of milliseconds since the game started.");
}

void BuildLogModule(lua_State *L, int table)
{
	table = lua_absindex(L, table);
	const std::pair<const char *, lua_CFunction> functions[] = { { "info", ScriptLogAt<SDL_LOG_PRIORITY_INFO> },
		{ "verbose", ScriptLogAt<SDL_LOG_PRIORITY_VERBOSE> }, { "debug", ScriptLogAt<SDL_LOG_PRIORITY_DEBUG> },
		{ "warn", ScriptLogAt<SDL_LOG_PRIORITY_WARN> }, { "error", ScriptLogAt<SDL_LOG_PRIORITY_ERROR> } };
	for (const auto &[name, function] : functions) {
		lua_pushcfunction(L, function);
		lua_setfield(L, table, name);
	}
}

void BuildExpansionModule(lua_State *L, int table)
{
	BindWithSignature<&LoadAshmournArchives>(L, table, "loadData", "()");
	BindWithSignature<&EnableExpansion>(L, table, "enable", "()");
}

} // namespace morvellian
