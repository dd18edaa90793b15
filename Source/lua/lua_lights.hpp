#pragma once
// Presentation lights of scripts: the table `light` of "morvellianz.render" with `create` (descriptor) and
// `update` (id, update). `create` checks the descriptor (radius in (0, 128], intensity in [0, 100],
// material "torch_flame" or "spell_glow", a preview channel of emissive, albedo, normal, height or
// occlusion, taken from "channel" or else "previewChannel"), in that order, and registers the light's
// position under the next id (1, 2, ...); `update` moves a registered light by the numbers it holds under
// "x", "y" and "z". The registry is the process's: it outlives the runtime and every mods reload, and
// holds at most `MaxPresentationLights` lights (a `create` past that raises "render.light: too many
// lights"). The errors reach scripts as Lua errors prefixed "lua: error: ". Nothing draws the lights.
#include <cstddef>
#include <cstdint>
#include <optional>

#include <lua.hpp>

namespace morvellian {

inline constexpr std::size_t MaxPresentationLights = 4096;

struct PresentationLight {
	float x = 0;
	float y = 0;
	float z = 0;
};

/// Pushes a new table with `create` and `update` and their documentation entries.
void PushPresentationLightTable(lua_State *L);
/// The registered light of the id, if any.
[[nodiscard]] std::optional<PresentationLight> FindPresentationLight(uint32_t id);

} // namespace morvellian
