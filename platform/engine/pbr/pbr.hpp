#pragma once
// Physically based forward shading of meshes with the standard material under point, directional and
// ambient light (engine/pbr/material.hpp, engine/pbr/light.hpp).
//   app.add_plugins(PbrPlugin{});   // after RenderPlugin; in default_plugins() of programs including this
// PbrPlugin registers Assets<StandardMaterial> and the AmbientLight resource, and in the render world:
// extracts materials (through their asset events), lights and the visible mesh instances; keeps one
// uniform per material (written again only when that material or its textures change) and a bind
// group with its textures; keeps each camera's view uniform and the light list; and adds each
// camera's draws to its pass (opaque and masked by pipeline, then blended far to near). Meshes need
// positions and a triangle-list topology; normals, the first UVs, tangents and colours are used when
// present. An entity with SkinnedMesh whose mesh has joint indices and weights is skinned in the vertex
// shader by its joint palette (a storage buffer per entity, written again only when a joint moved).
// Each fragment evaluates every light (no clustering, no shadows yet); the lit colour is
// scaled by the camera's exposure.

#include <string_view>

#include "engine/app/app.hpp"
#include "engine/default_plugins.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/material.hpp"
#include "engine/pbr/material_plugin.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"

namespace engine::inline pbr {

struct PbrPlugin : NamedPlugin<PbrPlugin> {
  static constexpr std::string_view kName = "engine::pbr::PbrPlugin";
  void build(App& app) override;
};

// Every program that includes this header gets PbrPlugin in default_plugins(), after rendering.
namespace detail {
void add_pbr_default_plugins(PluginGroup& group);
inline const bool kPbrDefaultPlugins = register_default_plugins(400, &add_pbr_default_plugins);
}  // namespace detail

}  // namespace engine::inline pbr
