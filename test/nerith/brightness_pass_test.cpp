// The look library's passes on lavapipe, on a ramp of the 256 levels drawn by a fullscreen material before
// them: the display brightness comes out as the CPU curve gives it, within one level (black and white
// stay); the default grade leaves the ramp, and a contrast and lift move it as the grade's formula does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gpu/shader.hpp"
#include "nerith_look/brightness.hpp"
#include "nerith_look/brightness_pass.hpp"
#include "nerith_look/grade_pass.hpp"
#include "render_fixture.hpp"

namespace nerith_look {
namespace {

using namespace engine;

constexpr std::uint32_t kWidth = 256, kHeight = 4;

// Column x holds level x of the target: its linear value, so that the sRGB target stores x.
struct Ramp {
  static std::string_view fragment_shader() { return "embedded://test/look/ramp.frag"; }
  static std::string_view after() { return post_labels::kTaa; }
  static FullscreenInputs inputs() { return {}; }
  std::vector<std::uint8_t> uniform() const { return std::vector<std::uint8_t>(16, 0); }
  friend bool operator==(const Ramp&, const Ramp&) = default;
};

void register_ramp() {
  gpu::ShaderRegistry::global().insert("embedded://test/look/ramp.frag", R"(#version 450
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 4) uniform RampBlock { vec4 unused; } ramp;
float decode(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }
void main() {
  float v = decode(floor(gl_FragCoord.x) / 255.0);
  out_color = vec4(v, v, v, 1.0);
}
)");
}

// The ramp through the passes asked for; `tonemapping` other than none draws a tone mapping pass, which
// evaluates the grade unless `pass_between` puts a vignette that leaves the picture as it is between them.
std::optional<Image> ramp_through_the_pass(std::optional<float> brightness,
                                           std::optional<LookGrade> grade = std::nullopt,
                                           Tonemapping tonemapping = Tonemapping::None, bool pass_between = false) {
  register_ramp();
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) return std::nullopt;
  t.app.add_plugins(FullscreenMaterialPlugin<Ramp>{}, DisplayBrightnessPlugin{}, LookGradePlugin{});
  const auto target = t.images().add(Image::new_render_target(kWidth, kHeight, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  const ecs::Entity camera =
      t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.8f, 64.0f, 0.1f, 10.0f),
                      Transform::from_xyz(0, 0, 3), Hdr{}, Tonemapping(tonemapping), Ramp{});
  if (pass_between) t.world().insert(camera, Vignette{.intensity = 0.0f});
  if (brightness) t.world().insert(camera, brightness_gain(*brightness));
  if (grade) t.world().insert(camera, LookGrade(*grade));
  for (int i = 0; i < 2; ++i) t.app.update();
  auto shot = t.capture(target);
  t.expect_no_errors();
  return shot;
}

TEST(DisplayBrightnessPass, TheRampFollowsTheCpuCurveWithinOneLevel) {
  const auto plain = ramp_through_the_pass(std::nullopt);
  ASSERT_TRUE(plain) << "no Vulkan device or no capture";
  for (std::uint32_t x = 0; x < kWidth; ++x) ASSERT_NEAR((*plain->data)[x * 4], static_cast<int>(x), 1) << x;
  for (float b : {0.5f, -1.0f}) {
    SCOPED_TRACE(b);
    const auto shot = ramp_through_the_pass(b);
    ASSERT_TRUE(shot);
    std::vector<std::uint8_t> expected(kWidth * 4);
    for (std::uint32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < 4; ++c) expected[x * 4 + c] = static_cast<std::uint8_t>(c == 3 ? 255 : x);
    apply_brightness_rgba(expected, b);
    int worst = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
          const int got = (*shot->data)[(y * kWidth + x) * 4 + c], want = expected[x * 4 + c];
          worst = std::max(worst, std::abs(got - want));
        }
    EXPECT_LE(worst, 1);
    EXPECT_EQ((*shot->data)[0], 0) << "black stays";
    EXPECT_EQ((*shot->data)[(kWidth - 1) * 4], 255) << "white stays";
  }
}

TEST(LookGradePass, TheDefaultGradeKeepsTheRampAndContrastAndLiftMoveIt) {
  const auto plain = ramp_through_the_pass(std::nullopt, look_grade_uniform(LookGradeSettings{}, 64.0f, 0.0f));
  ASSERT_TRUE(plain) << "no Vulkan device or no capture";
  for (std::uint32_t x = 0; x < kWidth; ++x) EXPECT_NEAR((*plain->data)[x * 4], static_cast<int>(x), 1) << x;
  LookGradeSettings s;
  s.contrast = 1.5f;
  s.lift = 0.02f;
  const auto graded = ramp_through_the_pass(std::nullopt, look_grade_uniform(s, 64.0f, 0.0f));
  ASSERT_TRUE(graded);
  for (std::uint32_t x = 0; x < kWidth; ++x) {
    const float e = std::clamp((static_cast<float>(x) / 255.0f - 0.5f) * 1.5f + 0.5f + 0.02f, 0.0f, 1.0f);
    EXPECT_NEAR((*graded->data)[x * 4], std::lround(e * 255.0f), 1) << x;
  }
  EXPECT_EQ(look_grade_uniform(s, 2.0f, 1000.25f).params[3], look_grade_uniform(s, 2.0f, 0.25f).params[3]);
  EXPECT_EQ(LookGrade{}.uniform().size(), 272u);
}

// The grade evaluated in the tone mapping pass draws what its own pass draws, within a level: curves,
// saturation, split toning, the focus falloff and the grain.
TEST(LookGradePass, InTheToneMappingPassItGradesAsItsOwnPassDoes) {
  LookGradeSettings s;
  s.contrast = 1.3f;
  s.lift = -0.01f;
  s.curve_amount = 0.6f;
  for (int i = 0; i < 16; ++i) s.curve_g[i] = std::sqrt(static_cast<float>(i) / 15.0f);
  s.shadow_tint = {0.3f, 0.4f, 0.8f};
  s.shadow_tint_amount = 0.4f;
  s.highlight_tint = {0.9f, 0.6f, 0.3f};
  s.highlight_tint_amount = 0.3f;
  s.falloff_strength = 0.5f;
  s.falloff_radius = 0.2f;
  s.grain = 0.05f;
  const LookGrade grade = look_grade_uniform(s, 64.0f, 12.5f);
  const auto folded = ramp_through_the_pass(std::nullopt, grade, Tonemapping::Reinhard);
  ASSERT_TRUE(folded) << "no Vulkan device or no capture";
  const auto separate = ramp_through_the_pass(std::nullopt, grade, Tonemapping::Reinhard, true);
  const auto ungraded = ramp_through_the_pass(std::nullopt, std::nullopt, Tonemapping::Reinhard);
  ASSERT_TRUE(separate && ungraded);
  int worst = 0, moved = 0;
  for (std::size_t i = 0; i < folded->data->size(); ++i) {
    if (i % 4 == 3) continue;
    worst = std::max(worst, std::abs((*folded->data)[i] - (*separate->data)[i]));
    moved += std::abs((*folded->data)[i] - (*ungraded->data)[i]) > 2;
  }
  EXPECT_LE(worst, 1);
  EXPECT_GT(moved, static_cast<int>(kWidth * kHeight)) << "the grade changed the picture";
}

}  // namespace
}  // namespace nerith_look
