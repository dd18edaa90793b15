#pragma once
// Physically based forward shading of meshes under point, directional and ambient light, with the
// material system and shadow maps (engine/pbr/material.hpp, material_plugin.hpp, light.hpp).
//   app.add_plugins(PbrPlugin{});   // after RenderPlugin; in default_plugins() of programs including this
// PbrPlugin registers the AmbientLight, shadow map size and budget resources, the core pipeline's
// prepasses and MaterialPlugin<StandardMaterial>; other material kinds add their own MaterialPlugin.
// In the render world it extracts lights, cameras and every mesh instance visible in the hierarchy
// (with the joint palettes of skinned ones); keeps each material's uniform blocks (written again only
// when their bytes change) and bind group, each camera's view uniform and the light list; draws each
// light's shadow maps before the cameras' passes (cascades fitted to the first 3D camera's view, six
// cube faces per point light, the casters of each map culled against it); and adds each camera's
// draws to its prepass (opaque and masked meshes of materials that take part) and its main pass
// (opaque and masked by pipeline and material, then blended far to near). Meshes need positions and
// a triangle-list topology; normals, both UV sets, tangents and colours are used when present. An
// entity with SkinnedMesh whose mesh has joint indices and weights is skinned in the vertex shader by
// its joint palette (a storage buffer per entity, written again only when a joint moved). Each
// fragment evaluates every light (no clustering), its shadow map where it has one; the lit colour is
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
