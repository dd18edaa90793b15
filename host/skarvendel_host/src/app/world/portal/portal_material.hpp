#pragma once
// The town portal's look: a flat, upright 2 x 3 card whose elliptical aperture is computed entirely in its
// fragment shader (a flowing rim, a corona, filaments, a braid, an inner swirl and twelve sparks), drawn
// blended. The shader either makes its noise, highlight and dissolve fields and colour ramp itself or
// samples the converter's four town-portal textures, each by its own flag.
//   PortalUniform         controls (clock seconds, energy, opacity, red mix) and textures (the four flags)
//   PortalMaterial        the uniform block at binding 0 and the four textures at 1, 3, 5 and 7; a flag whose
//                         image is not on the GPU yet is written as 0, so the card stays procedural until then
//   portal_card_mesh()    the 2 x 3 card in the local XY plane, normal +Z, texture (0, 0) at the top left
//   load_portal_assets    the shared card mesh, the blue and the red material and, when converted assets are
//                         configured ("--v2a-dir"), the four textures from "v2a://vfx/town_portal/textures/"
#include <array>
#include <optional>
#include <string_view>

#include "engine/asset/image.hpp"
#include "engine/asset/server.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material_plugin.hpp"

namespace skarvendel_host::app::portal {

inline constexpr std::string_view kPortalFragmentShader = "embedded://skarvendel_host/app/portal/portal.frag";
inline constexpr float kPortalEnergy = 2200.0f;
// The converter's texture file names, in the order noise, highlight, dissolve, palette.
inline constexpr std::array<std::string_view, 4> kPortalTextureFiles = {
    "t_fx_noise_cells_conviction.png", "t_fx_noise_cells_conviction_glow_02_hilights.png",
    "t_fx_noise_goopy_03_meshdissolve.png", "t_fx_portal_gradient_03.png"};
inline constexpr std::string_view kPortalTextureFolder = "v2a://vfx/town_portal/textures/";

struct PortalUniform {
  std::array<float, 4> controls{0, kPortalEnergy, 1, 0};  // time, energy, opacity, red mix
  std::array<float, 4> textures{0, 0, 0, 0};              // noise, highlight, dissolve, palette loaded
  friend bool operator==(const PortalUniform&, const PortalUniform&) = default;
};
static_assert(sizeof(PortalUniform) == 32);

struct PortalMaterial {
  PortalUniform portal;
  std::optional<engine::Handle<engine::Image>> noise, highlight, dissolve, palette;

  static engine::MaterialShaders shaders() {
    return {.fragment = std::string(kPortalFragmentShader), .light_lists = false};
  }
  engine::MaterialProperties properties() const;
  void write_bindings(engine::MaterialBindings& b) const;
  friend bool operator==(const PortalMaterial&, const PortalMaterial&) = default;
};

void register_portal_shader();

engine::Mesh portal_card_mesh();

struct PortalAssets {
  engine::Handle<engine::Mesh> card;
  engine::Handle<PortalMaterial> blue, red;
  std::array<std::optional<engine::Handle<engine::Image>>, 4> textures;  // noise, highlight, dissolve, palette
};

// The four textures by name from "v2a://vfx/town_portal/textures/" when the converted portal art is
// available; otherwise four empty handles and nothing loaded.
std::array<std::optional<engine::Handle<engine::Image>>, 4> load_portal_noise_textures(
    const std::array<std::string_view, 4>& names, bool available, const engine::AssetServer& server);

void load_portal_assets(ecs::World& world);

}  // namespace skarvendel_host::app::portal
