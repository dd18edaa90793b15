#pragma once
// Outlines of constant screen width round hovered things, drawn in the main pass only.
//   ModelOutlineMaterial   drawn on a copy of a model's mesh (same mesh, skin and transform): the shell is
//                          pushed `size.x` viewport pixels outwards on screen, and its pixels within `size.y`
//                          (world units along the view axis) of the surface in the camera's depth prepass are
//                          dropped, leaving a ring round the silhouette in `colour` (opaque, no depth write,
//                          both faces). Needs the camera's DepthPrepass and the mesh's normals.
//   SpriteOutlineMaterial  drawn on a card `size.w` source pixels larger than the sprite's frame on every
//                          side (texture coordinates 0..1 across it): colours the card pixels outside the
//                          frame's shape (atlas alpha below 0.5) within `size.z` screen pixels of it, with
//                          alpha 1, blended. Positions outside the frame rectangle read alpha 0.
//   OutlineMaterialPlugin  registers the shaders ("embedded://nerith_look/...") and both material kinds.
//   app.add_plugins(OutlineMaterialPlugin{});
//   materials.add(ModelOutlineMaterial{.colour = {1, 0, 0, 1}, .size = {2, 0.05f, 0, 0}});
#include <array>
#include <optional>
#include <string_view>

#include "engine/asset/image.hpp"
#include "engine/engine.hpp"
#include "engine/pbr/material_plugin.hpp"

namespace nerith_look::outline {

inline constexpr std::string_view kModelOutlineVertexShader = "embedded://nerith_look/model_outline.vert";
inline constexpr std::string_view kModelOutlineFragmentShader = "embedded://nerith_look/model_outline.frag";
inline constexpr std::string_view kSpriteOutlineFragmentShader = "embedded://nerith_look/sprite_outline.frag";

// The model outline's uniform block (set 1, binding 0).
struct ModelOutlineUniform {
  std::array<float, 4> colour{};  // linear RGBA, written unchanged
  std::array<float, 4> size{};    // x: width in viewport pixels, y: shell tolerance; z, w not read
  friend bool operator==(const ModelOutlineUniform&, const ModelOutlineUniform&) = default;
};
static_assert(sizeof(ModelOutlineUniform) == 32);

struct ModelOutlineMaterial {
  std::array<float, 4> colour{};
  std::array<float, 4> size{};

  static engine::MaterialShaders shaders();
  engine::MaterialProperties properties() const;
  void write_bindings(engine::MaterialBindings& b) const;
  friend bool operator==(const ModelOutlineMaterial&, const ModelOutlineMaterial&) = default;
};

// The sprite outline's uniform block (set 1, binding 0; the atlas at binding 1).
struct OutlineUniform {
  std::array<float, 4> frame{};   // xy: frame size in atlas texture coordinates, zw: its (0, 0) corner
  std::array<float, 4> colour{};  // rgb: linear colour; a not read (written as 1)
  std::array<float, 4> size{};    // xy: frame size in source pixels, z: width in screen pixels, w: card margin
  friend bool operator==(const OutlineUniform&, const OutlineUniform&) = default;
};
static_assert(sizeof(OutlineUniform) == 48);

struct SpriteOutlineMaterial {
  std::array<float, 4> frame{1, 1, 0, 0};
  std::array<float, 4> colour{};
  std::array<float, 4> size{};
  // Its alpha gives the frame's shape; none: plain white, so the whole rectangle counts as the sprite. An
  // image not on the GPU yet keeps the material from drawing until it is.
  std::optional<engine::Handle<engine::Image>> atlas;

  static engine::MaterialShaders shaders();
  engine::MaterialProperties properties() const;
  void write_bindings(engine::MaterialBindings& b) const;
  friend bool operator==(const SpriteOutlineMaterial&, const SpriteOutlineMaterial&) = default;
};

// The model shell's vertex in clip space moved `width` pixels of a `viewport_width` x `viewport_height`
// viewport along the screen direction of its clip-space normal `n` (x, y, z, w), at the same depth: the
// vertex stage's widening, for CPU checks.
std::array<float, 4> outline_clip_position(std::array<float, 4> clip, std::array<float, 4> n, float viewport_width,
                                           float viewport_height, float width);

// Registers the outline shaders (also as embedded assets, which it needs) and both material kinds. Added
// once; a second time stops start-up with the engine's plugin error.
struct OutlineMaterialPlugin : engine::NamedPlugin<OutlineMaterialPlugin> {
  static constexpr std::string_view kName = "nerith_look::outline::OutlineMaterialPlugin";
  void build(engine::App& app) override;
};

}  // namespace nerith_look::outline
