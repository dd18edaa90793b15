#pragma once
// The colour grade as a pass of a 3D camera: `LookGrade` on a camera is the pass's uniform (17 vec4s, 272
// bytes) and switches it on; it runs after tonemapping and before FXAA, SMAA and sharpening (the display
// brightness follows them). It is pointwise (grade.glsl): right after the tone mapping pass, that pass
// evaluates it. `look_grade_uniform` packs a `LookGradeSettings` with the view's aspect and the time;
// `LookGradePlugin` embeds the shaders ("embedded://nerith_look/grade.frag" and its grade.glsl) and adds
// the engine's fullscreen material for it.
//   world.insert(camera, nerith_look::look_grade_uniform(settings, 16.0f / 9.0f, 0.0f));
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core_pipeline/post.hpp"
#include "nerith_look/grade.hpp"

namespace nerith_look {

struct LookGrade {
  ToneCurve curve_r = identity_curve(), curve_g = identity_curve(), curve_b = identity_curve();
  std::array<float, 4> params{1, 1, 0, 0};  // saturation, curve amount, grain, time mod 1000
  std::array<float, 4> shadow_tint{0.5f, 0.5f, 0.5f, 0};
  std::array<float, 4> highlight_tint{0.5f, 0.5f, 0.5f, 0};
  std::array<float, 4> focus{0.5f, 0.5f, 0.4f, 0};  // uv, radius, strength
  std::array<float, 4> focus2{0.4f, 1, 1, 0};       // softness, aspect, contrast, lift
  static std::string_view fragment_shader() { return "embedded://nerith_look/grade.frag"; }
  static std::string_view pointwise_shader() { return "embedded://nerith_look/grade.glsl"; }
  static std::string_view after() { return engine::post_labels::kTonemapping; }
  static engine::FullscreenInputs inputs() { return {}; }
  std::vector<std::uint8_t> uniform() const;
  friend bool operator==(const LookGrade&, const LookGrade&) = default;
};

// The uniform of a grade for a view of `aspect` (width / height) at `time` seconds (the grain repeats every
// 1000 seconds); nothing is clamped.
LookGrade look_grade_uniform(const LookGradeSettings& settings, float aspect, float time);

struct LookGradePlugin : engine::NamedPlugin<LookGradePlugin> {
  static constexpr std::string_view kName = "nerith_look::LookGradePlugin";
  void build(engine::App& app) override;
};

// Embeds the look library's shaders once per process.
void register_look_shaders_once();

}  // namespace nerith_look
