#pragma once
// The ray-traced scene's shader library, embedded by the build: embedded://varnel/scene/bindings.glsl
// (the binder's records in std430, the scene's constants, and the resolution of a triangle hit into a
// world-space surface and its material).
//   varnel::scene::register_scene_shaders(gpu::ShaderRegistry::global());

#include "gpu/shader.hpp"

namespace varnel::scene {

void register_scene_shaders(gpu::ShaderRegistry& registry);

}  // namespace varnel::scene
