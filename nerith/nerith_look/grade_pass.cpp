/*
 * Flattens grade settings into the vec4 groups of a uniform and then into raw bytes, and adds the
 * fullscreen material that takes them. Shader registration sits behind a process-wide flag,
 * because more than one plugin of the library asks for it.
 */
#include "nerith_look/grade_pass.hpp"

#include <cmath>
#include <cstring>
#include <mutex>

#include "gpu/shader.hpp"

namespace nerith_look {

void register_look_shaders(gpu::ShaderRegistry& registry);  // generated from shaders/ by the build

void register_look_shaders_once() {
  static std::once_flag shaders;
  std::call_once(shaders, [] { register_look_shaders(gpu::ShaderRegistry::global()); });
}

std::vector<std::uint8_t> LookGrade::uniform() const {
  // Three curves of 16 floats and five vec4s: 3 * 64 + 5 * 16 = 272 bytes. put does not check the
  // size, so a new field needs a larger buffer.
  std::vector<std::uint8_t> bytes(272);
  std::uint8_t* at = bytes.data();
  const auto put = [&](const float* values, std::size_t count) {
    std::memcpy(at, values, count * sizeof(float));
    at += count * sizeof(float);
  };
  // The order of the calls sets the byte offsets: curves at 0, 64 and 128, params at 192, focus2
  // at 256.
  put(curve_r.data(), 16);
  put(curve_g.data(), 16);
  put(curve_b.data(), 16);
  put(params.data(), 4);
  put(shadow_tint.data(), 4);
  put(highlight_tint.data(), 4);
  put(focus.data(), 4);
  put(focus2.data(), 4);
  return bytes;
}

LookGrade look_grade_uniform(const LookGradeSettings& s, float aspect, float time) {
  LookGrade g;
  g.curve_r = s.curve_r;
  g.curve_g = s.curve_g;
  g.curve_b = s.curve_b;
  // Wrapping the time keeps it small enough for float precision: 1234.5 becomes 234.5.
  g.params = {s.saturation, s.curve_amount, s.grain, std::fmod(time, 1000.0f)};
  g.shadow_tint = {s.shadow_tint[0], s.shadow_tint[1], s.shadow_tint[2], s.shadow_tint_amount};
  g.highlight_tint = {s.highlight_tint[0], s.highlight_tint[1], s.highlight_tint[2], s.highlight_tint_amount};
  g.focus = {s.focus[0], s.focus[1], s.falloff_radius, s.falloff_strength};
  g.focus2 = {s.falloff_softness, aspect, s.contrast, s.lift};
  return g;
}

void LookGradePlugin::build(engine::App& app) {
  register_look_shaders_once();
  app.add_plugins(engine::FullscreenMaterialPlugin<LookGrade>{});
}

}  // namespace nerith_look
