#pragma once
// The lighting's view record (shaders/view.glsl), bound at group 1, bindings 6 (this frame) and 7 (the
// previous frame). The engine's view uniforms have no exposure and no inverse projection, so the
// lighting writes its own record per camera.

#include <array>
#include <cstddef>
#include <cstdint>

namespace varnel::realtime {

struct LightingViewUniform {
  using Mat4 = std::array<std::array<float, 4>, 4>;  // columns
  Mat4 clip_from_world{}, world_from_clip{}, clip_from_view{};
  std::array<float, 4> world_position{0, 0, 0, 1};
  std::array<float, 4> viewport{};  // x, y, width, height
  std::array<float, 3> ambient{};   // the camera's LightingAmbient radiance, unexposed
  float exposure = 1;
};
static_assert(offsetof(LightingViewUniform, world_position) == 192);
static_assert(offsetof(LightingViewUniform, ambient) == 224);
static_assert(offsetof(LightingViewUniform, exposure) == 236);
static_assert(sizeof(LightingViewUniform) == 240);

}  // namespace varnel::realtime
