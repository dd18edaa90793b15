/*
 * Adapts the standard material into a see-through tint: the extension sets the fragment shader,
 * draw state and bindings 100 and 101. The plugin copies the shader text from the generated
 * registry to the global one and to the embedded assets, under one path, before it adds the
 * material plugin.
 */
#include "nerith_look/silhouette.hpp"

#include <string>

#include "engine/asset/embedded.hpp"
#include "gpu/shader.hpp"

namespace nerith_look {
void register_look_shaders(gpu::ShaderRegistry& registry);  // generated from shaders/ by the build

namespace silhouette {

engine::MaterialShaders SilhouetteExtension::shaders() { return {.fragment = std::string(kSilhouetteFragmentShader)}; }

void SilhouetteExtension::adjust_properties(engine::MaterialProperties& p) const {
  p.prepass = false;
  p.casts_shadows = false;
  p.depth_write = false;
  p.depth_behind = true;
  p.cull_mode = engine::Face::Back;
  p.reads_prepass_depth = true;
}

void SilhouetteExtension::write_bindings(engine::MaterialBindings& b) const {
  b.uniform_value(100, silhouette);
  b.storage(101, actors);
}

void SilhouetteMaterialPlugin::build(engine::App& app) {
  // The engine's embedded-asset registry must be there (its absence stops start-up).
  const auto& embedded = app.world().resource<engine::EmbeddedAssets>();
  // A local registry takes the generated shaders, so only the one text needed here is passed on.
  gpu::ShaderRegistry sources;
  register_look_shaders(sources);
  const std::string path(kSilhouetteFragmentShader);
  const auto text = sources.get(path);
  gpu::ShaderRegistry::global().insert(path, *text);
  embedded.insert_text(path, *text);
  app.add_plugins(engine::MaterialPlugin<SilhouetteMaterial>{});
}

}  // namespace silhouette
}  // namespace nerith_look
