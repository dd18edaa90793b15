#pragma once
// The ray-traced scene's shaders, embedded by the build, in this order:
//   embedded://varnel/scene/brdf.glsl      the surface response: diffuse and GGX specular lobes
//                                          evaluated, sampled and weighted (CPU form: brdf.hpp)
//   embedded://varnel/scene/bindings.glsl  the binder's records in std430, the scene's constants, and the
//                                          resolution of a triangle hit into a world-space surface and
//                                          its material
//   embedded://varnel/scene/sampling.glsl  random numbers, light samples, the GGX visible-normal
//                                          distribution, multiple importance weights, visibility rays
//                                          (CPU form: sampling.hpp)
//   embedded://varnel/scene/setup_tlas_instances.comp  the top-level instance records of a
//                                          backend-level build, one per instance slot
//   embedded://varnel/scene/packed_textures.glsl, pack_texture_texels.comp  the packed texture table
//   embedded://varnel/scene/scene_bind_group.glsl  the scene bind group (group 0) of packed devices,
//                                          with the ray walk and the hit's surface and material
//   varnel::scene::register_scene_shaders(gpu::ShaderRegistry::global());

#include "gpu/shader.hpp"

namespace varnel::scene {

void register_scene_shaders(gpu::ShaderRegistry& registry);

}  // namespace varnel::scene
