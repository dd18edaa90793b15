/*
 * Lets scripts create and move lights, and lets C++ code look a light's position up by id. The two
 * script functions and the lookup share one registry, and the id that creation returns to the
 * script is the key for the other two. Creation runs its descriptor checks before it touches the
 * registry, so a descriptor they refuse takes no id. Radius, intensity, material and channel are
 * checked but not stored.
 */
#include "lua/lua_lights.hpp"

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lua/lua_docs.hpp"

namespace morvellian {

namespace {

struct LightRegistry {
	std::unordered_map<uint32_t, PresentationLight> lights;
	// Only goes up, so a number already handed out is not given to a second light.
	int32_t nextId = 1;
};

LightRegistry &Registry()
{
	static LightRegistry registry;
	return registry;
}

constexpr std::array<std::string_view, 2> Materials { "torch_flame", "spell_glow" };
constexpr std::array<std::string_view, 5> Channels { "emissive", "albedo", "normal", "height", "occlusion" };

/// Raises the module's error with the binding layer's prefix.
[[noreturn]] void RaiseLightError(lua_State *L, std::string_view message)
{
	lua_pushliteral(L, "lua: error: ");
	lua_pushlstring(L, message.data(), message.size());
	lua_concat(L, 2);
	lua_error(L);
	__builtin_unreachable();
}

/// value[key] as a 32-bit float when it is a number (an ordinary index, metamethods honoured).
std::optional<float> ReadNumber(lua_State *L, int value, const char *key)
{
	std::optional<float> number;
	if (lua_getfield(L, value, key) == LUA_TNUMBER)
		number = static_cast<float>(lua_tonumber(L, -1));
	lua_pop(L, 1);
	return number;
}

/// Pushes value[key] when it is a string, else the fallback text; returns the pushed text.
std::string_view PushText(lua_State *L, int value, const char *key, std::string_view fallback)
{
	// Only real strings count: a number under the key is replaced by the fallback, not converted.
	// The returned view points into Lua's memory, so the pushed value must stay on the stack while
	// the view is used.
	if (lua_getfield(L, value, key) != LUA_TSTRING) {
		lua_pop(L, 1);
		lua_pushlstring(L, fallback.data(), fallback.size());
	}
	std::size_t length = 0;
	const char *text = lua_tolstring(L, -1, &length);
	return { text, length };
}

bool IsOneOf(std::string_view text, auto &names)
{
	for (const std::string_view name : names) {
		if (text == name)
			return true;
	}
	return false;
}

// Userdata passes too, because the fields are read by ordinary indexing, which a metatable can
// answer.
void CheckDescriptor(lua_State *L, int index)
{
	const int type = lua_type(L, index);
	if (type != LUA_TTABLE && type != LUA_TUSERDATA)
		luaL_typeerror(L, index, "table");
}

// The strings live on the Lua stack while they are compared, and nothing with a destructor lives across
// a raise.
int CreateLight(lua_State *L)
{
	CheckDescriptor(L, 1);
	// Dropping extra arguments fixes the slots of the texts pushed below: material at 2,
	// previewChannel at 3, channel at 4. The error messages copy slots 2 and 4.
	lua_settop(L, 1);
	const float radius = ReadNumber(L, 1, "radius").value_or(0.0F);
	const float intensity = ReadNumber(L, 1, "intensity").value_or(0.0F);
	// NaN compares false with both bounds, so isfinite is what refuses it. A missing radius reads
	// as 0 and is refused, while a missing intensity of 0 is accepted.
	if (!std::isfinite(radius) || radius <= 0.0F || radius > 128.0F)
		RaiseLightError(L, "render.light: radius out of range");
	if (!std::isfinite(intensity) || intensity < 0.0F || intensity > 100.0F)
		RaiseLightError(L, "render.light: intensity out of range");
	const std::string_view material = PushText(L, 1, "material", "");
	const std::string_view preview = PushText(L, 1, "previewChannel", "");
	// The fallback applies only when "channel" is not a string: "specular" with a previewChannel
	// of "normal" is still refused.
	const std::string_view channel = PushText(L, 1, "channel", preview);
	if (!IsOneOf(material, Materials)) {
		lua_pushliteral(L, "lua: error: render.light: unsupported material '");
		lua_pushvalue(L, 2);
		lua_pushliteral(L, "'");
		lua_concat(L, 3);
		return lua_error(L);
	}
	if (!IsOneOf(channel, Channels)) {
		lua_pushliteral(L, "lua: error: render.light: missing preview channel '");
		lua_pushvalue(L, 4);
		lua_pushliteral(L, "'");
		lua_concat(L, 3);
		return lua_error(L);
	}
	LightRegistry &registry = Registry();
	if (registry.lights.size() >= MaxPresentationLights)
		RaiseLightError(L, "render.light: too many lights");
	// Taken before the coordinate reads, whose metamethods may call create again; the nested light
	// then gets the following number.
	const int32_t id = registry.nextId++;
	PresentationLight light;
	light.x = ReadNumber(L, 1, "x").value_or(0.0F);
	light.y = ReadNumber(L, 1, "y").value_or(0.0F);
	light.z = ReadNumber(L, 1, "z").value_or(0.0F);
	registry.lights.try_emplace(static_cast<uint32_t>(id), light);
	lua_pushinteger(L, id);
	return 1;
}

int UpdateLight(lua_State *L)
{
	if (lua_type(L, 1) != LUA_TNUMBER)
		luaL_typeerror(L, 1, "integer");
	// Tests the number's subtype, so the float 1.0 is refused like 1.5.
	if (!lua_isinteger(L, 1))
		luaL_argerror(L, 1, luabind::inexact_integer_message);
	CheckDescriptor(L, 2);
	lua_settop(L, 2);
	const auto id = static_cast<uint32_t>(lua_tointeger(L, 1));
	LightRegistry &registry = Registry();
	const auto found = registry.lights.find(id);
	if (found == registry.lights.end())
		RaiseLightError(L, "render.light: stale or expired light id");
	// The reads may run metamethods that create lights: the entry is looked up again for each store.
	const std::pair<const char *, float PresentationLight::*> coordinates[] = { { "x", &PresentationLight::x },
		{ "y", &PresentationLight::y }, { "z", &PresentationLight::z } };
	// Coordinates that are absent or not numbers keep their value: { x = 3 } moves (1, 2, 0) to
	// (3, 2, 0).
	for (const auto &[key, member] : coordinates) {
		if (const std::optional<float> value = ReadNumber(L, 2, key))
			registry.lights[id].*member = *value;
	}
	return 0;
}

} // namespace

void PushPresentationLightTable(lua_State *L)
{
	lua_newtable(L);
	lua_pushcfunction(L, CreateLight);
	lua_setfield(L, -2, "create");
	PutSignatureAndDoc(L, -1, "create", "(descriptor: table)", "Create a validated presentation-only light.");
	lua_pushcfunction(L, UpdateLight);
	lua_setfield(L, -2, "update");
	PutSignatureAndDoc(L, -1, "update", "(id: integer, update: table)", "Update a moving presentation-only light.");
}

std::optional<PresentationLight> FindPresentationLight(uint32_t id)
{
	const LightRegistry &registry = Registry();
	const auto found = registry.lights.find(id);
	if (found == registry.lights.end())
		return std::nullopt;
	// A copy, so later updates do not show in it.
	return found->second;
}

} // namespace morvellian
