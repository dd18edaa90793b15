#pragma once
// The standard material: physically based, metallic-roughness.
//   auto mat = materials.add(StandardMaterial{.base_color = Color::srgb(0.8f, 0.2f, 0.2f), .perceptual_roughness = 0.4f});
//   commands.spawn(Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{mat}, Transform::from_xyz(0, 1, 0));
// Factors multiply their textures: base colour (sRGB texture, times the mesh's vertex colour), emissive,
// metallic-roughness (green: roughness, blue: metallic), occlusion (red); the normal map is in tangent
// space (RGB, or RG with Z rebuilt for two-channel images) and needs the mesh's tangents. Reflectance
// sets the dielectric specular (0.5: 4 %). Alpha: opaque, mask (dropped below the cutoff) or blend
// (drawn after opaque meshes, far to near). Double-sided materials light back faces with the normal
// turned round; cull_mode names the faces not drawn. Unlit draws the base colour alone.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/color.hpp"

namespace engine::inline pbr {

struct AlphaMode {
  enum class Kind : std::uint8_t { Opaque, Mask, Blend };
  Kind kind = Kind::Opaque;
  float cutoff = 0.5f;  // for Mask
  static constexpr AlphaMode opaque() { return {}; }
  static constexpr AlphaMode mask(float cutoff = 0.5f) { return {Kind::Mask, cutoff}; }
  static constexpr AlphaMode blend() { return {Kind::Blend, 0.5f}; }
  friend bool operator==(const AlphaMode&, const AlphaMode&) = default;
};

enum class Face : std::uint8_t { Front, Back };

struct StandardMaterial {
  Color base_color = Color::white();
  std::optional<Handle<Image>> base_color_texture;
  Color emissive = Color::black();  // linear, added to the lit colour as it is
  std::optional<Handle<Image>> emissive_texture;
  float perceptual_roughness = 0.5f;
  float metallic = 0.0f;
  std::optional<Handle<Image>> metallic_roughness_texture;
  float reflectance = 0.5f;
  std::optional<Handle<Image>> normal_map_texture;
  std::optional<Handle<Image>> occlusion_texture;
  bool double_sided = false;
  std::optional<Face> cull_mode = Face::Back;
  bool unlit = false;
  AlphaMode alpha_mode = AlphaMode::opaque();
  friend bool operator==(const StandardMaterial&, const StandardMaterial&) = default;
};

// The material an entity with Mesh3d is drawn with.
template <class M>
struct MeshMaterial3d {
  Handle<M> handle;
  MeshMaterial3d() = default;
  explicit MeshMaterial3d(Handle<M> h) : handle(std::move(h)) {}
  friend bool operator==(const MeshMaterial3d&, const MeshMaterial3d&) = default;
};

}  // namespace engine::inline pbr
