// The look library's two fullscreen passes on the Null back-end: each plugin goes in once, and a camera runs
// a pass only while it carries that pass's component (the grade's is drawn in the tone mapping pass when
// that comes right before it).
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "nerith_look/brightness_pass.hpp"
#include "nerith_look/grade_pass.hpp"
#include "render_fixture.hpp"

namespace nerith_look {
namespace {

using namespace engine;

TEST(LookPassPlugins, ASecondCopyOfEitherStopsTheBuild) {
  RenderTestApp t(gpu::Backends::null(), false, true, true);
  t.app.add_plugins(LookGradePlugin{}, DisplayBrightnessPlugin{});
  EXPECT_THROW(t.app.add_plugins(LookGradePlugin{}), std::logic_error);
  EXPECT_THROW(t.app.add_plugins(DisplayBrightnessPlugin{}), std::logic_error);
}

TEST(LookPassPlugins, ACameraRunsAPassOnlyWhileItCarriesItsComponent) {
  RenderTestApp t(gpu::Backends::null(), false, true, true);
  t.app.add_plugins(LookGradePlugin{}, DisplayBrightnessPlugin{});
  Camera cam;
  cam.target = RenderTarget::image(t.images().add(Image::new_render_target(32, 32, TextureFormat::Rgba8UnormSrgb)));
  const ecs::Entity camera = t.world().spawn(
      Camera3d{}, std::move(cam), Projection::perspective(0.8f, 1.0f, 0.1f, 10.0f), Transform::from_xyz(0, 0, 3));
  const std::string grade(ecs::detail::type_name<LookGrade>()), brightness(ecs::detail::type_name<DisplayBrightness>());
  const auto passes = [&](const std::string& label) {
    for (int i = 0; i < 2; ++i) t.app.update();
    const auto& f = t.null()->frames().back();
    return std::count_if(f.passes.begin(), f.passes.end(), [&](const gpu::RenderPass& p) { return p.label == label; });
  };
  EXPECT_EQ(passes(grade), 0);
  EXPECT_EQ(passes(brightness), 0);
  t.world().insert(camera, LookGrade{});
  EXPECT_EQ(passes(grade), 1);
  EXPECT_EQ(passes(brightness), 0);
  t.world().insert(camera, brightness_gain(0.25f));
  EXPECT_EQ(passes(grade), 1);
  EXPECT_EQ(passes(brightness), 1);
  t.world().remove<LookGrade>(camera);
  EXPECT_EQ(passes(grade), 0);
  EXPECT_EQ(passes(brightness), 1);
  t.world().remove<DisplayBrightness>(camera);
  EXPECT_EQ(passes(brightness), 0);
  // Right after a tone mapping pass the grade is drawn in that pass.
  t.world().insert(camera, LookGrade{}, Tonemapping::AgX);
  EXPECT_EQ(passes(grade), 0);
  EXPECT_EQ(passes("tonemapping"), 1);
}

}  // namespace
}  // namespace nerith_look
