/*
 * Defines the materials for model and sprite outlines, the clip-space offset that gives a model
 * outline its pixel width, and the plugin that installs both. Each material names its shaders,
 * sets its render properties and binds its values at slot 0, with the sprite atlas at slot 1. The
 * plugin registers the shader texts before the materials that refer to them.
 */
#include "nerith_look/outline.hpp"

#include <cmath>
#include <string>

#include "engine/asset/embedded.hpp"
#include "gpu/shader.hpp"

namespace nerith_look {
void register_look_shaders(gpu::ShaderRegistry& registry);  // generated from shaders/ by the build

namespace outline {

engine::MaterialShaders ModelOutlineMaterial::shaders() {
  return {.vertex = std::string(kModelOutlineVertexShader),
          .fragment = std::string(kModelOutlineFragmentShader),
          .light_lists = false};
}

engine::MaterialProperties ModelOutlineMaterial::properties() const {
  engine::MaterialProperties p;
  p.alpha_mode = engine::AlphaMode::opaque();
  p.cull_mode = std::nullopt;
  // Neither outline material writes depth, takes part in the prepass or casts shadows; this one
  // reads the prepass depth instead.
  p.depth_write = false;
  p.prepass = false;
  p.casts_shadows = false;
  p.reads_prepass_depth = true;
  return p;
}

void ModelOutlineMaterial::write_bindings(engine::MaterialBindings& b) const {
  b.uniform_value(0, ModelOutlineUniform{colour, size});
}

engine::MaterialShaders SpriteOutlineMaterial::shaders() {
  // Names no vertex shader, unlike the model outline.
  return {.fragment = std::string(kSpriteOutlineFragmentShader), .light_lists = false};
}

engine::MaterialProperties SpriteOutlineMaterial::properties() const {
  engine::MaterialProperties p;
  p.alpha_mode = engine::AlphaMode::blend();
  p.cull_mode = std::nullopt;
  p.depth_write = false;
  p.prepass = false;
  p.casts_shadows = false;
  return p;
}

void SpriteOutlineMaterial::write_bindings(engine::MaterialBindings& b) const {
  b.uniform_value(0, OutlineUniform{frame, colour, size});
  // The last argument tells the binding whether an atlas is set.
  b.texture(1, atlas, atlas.has_value());
}

// Moves a clip position by `width` pixels along the on-screen direction of n, whatever its depth.
std::array<float, 4> outline_clip_position(std::array<float, 4> clip, std::array<float, 4> n, float viewport_width,
                                           float viewport_height, float width) {
  // The change of x / w along n is (n.x * w - x * n.w) / w². The positive divisor is dropped
  // because the direction is normalised below, and the viewport size turns it into pixels, so a
  // non-square view does not skew it.
  const float sx = (n[0] * clip[3] - clip[0] * n[3]) * viewport_width;
  const float sy = (n[1] * clip[3] - clip[1] * n[3]) * viewport_height;
  // The floor avoids a division by zero when n has no extent on screen, as when it points straight
  // along the view.
  const float length = std::max(std::sqrt(sx * sx + sy * sy), 0.0001f);
  // Normalised device coordinates span 2 across the viewport, so 3 pixels of 1920 are 6 / 1920 =
  // 0.003125. Multiplying by w cancels the later perspective divide.
  clip[0] += sx / length * (2.0f * width / viewport_width) * clip[3];
  clip[1] += sy / length * (2.0f * width / viewport_height) * clip[3];
  return clip;
}

void OutlineMaterialPlugin::build(engine::App& app) {
  // The engine's embedded-asset registry must be there (its absence stops start-up).
  const auto& embedded = app.world().resource<engine::EmbeddedAssets>();
  // The generated function registers the library's shaders together, so they go into a local
  // registry first and the loop copies over just those with "outline" in their path.
  gpu::ShaderRegistry sources;
  register_look_shaders(sources);
  auto& registry = gpu::ShaderRegistry::global();
  for (const std::string& path : sources.paths()) {
    if (path.find("outline") == std::string::npos) continue;
    const auto text = sources.get(path);
    // The path comes from this same registry, so the lookup is dereferenced without a check. Each
    // text goes into both the global shader registry and the embedded assets.
    registry.insert(path, *text);
    embedded.insert_text(path, *text);
  }
  app.add_plugins(engine::MaterialPlugin<ModelOutlineMaterial>{});
  app.add_plugins(engine::MaterialPlugin<SpriteOutlineMaterial>{});
}

}  // namespace outline
}  // namespace nerith_look
