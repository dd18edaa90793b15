// Interface materials: a node drawn with its own fragment shader and parameters, recorded on the Null
// back-end and drawn on Vulkan (lavapipe) with the validation layers on; a shader that does not
// compile is reported once and leaves the other quads drawn.

#include "engine/render/ui_material.hpp"
#include "gpu/shader.hpp"
#include "render_fixture.hpp"

namespace test_ui {

// Red from the horizontal texture coordinate, green from a parameter, blue from the image.
struct Gradient {
  float green = 0;
  engine::Handle<engine::Image> image;
  static std::string_view fragment_shader() { return "embedded://test_ui/gradient.frag"; }
  // The green value goes into the second parameter slot, which the shader reads as
  // quad.params[0].y and the recorded quad exposes as params[1].
  engine::UiMaterialData data() const { return {{0, green}, image, {}}; }
};

// Names a lighter shader of its own while `plain` is set.
struct Switching {
  bool plain = false;
  static std::string_view fragment_shader() { return "embedded://test_ui/gradient.frag"; }
  engine::UiMaterialData data() const {
    engine::UiMaterialData d;
    // The name is set per instance, so two assets of this one type can draw with different
    // shaders. register_test_shaders inserts no source under this name; the test that uses it only
    // compares the names recorded on the Null back-end.
    if (plain) d.fragment_shader = "embedded://test_ui/plain.frag";
    return d;
  }
};

// Its data is left at the defaults, with no parameters or image, so what sets this material apart
// is its shader source.
struct Broken {
  static std::string_view fragment_shader() { return "embedded://test_ui/broken.frag"; }
  engine::UiMaterialData data() const { return {}; }
};

}  // namespace test_ui

namespace {

using namespace engine;

// The registry is global and each MaterialApp runs this again, so the same names are inserted once
// per fixture built in the process.
void register_test_shaders() {
  auto& r = gpu::ShaderRegistry::global();
  r.insert("embedded://test_ui/gradient.frag", R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://gpu/shaders/quad_common.glsl"
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D u_texture;
void main() {
  out_color = vec4(v_uv.x, quad.params[0].y, texture(u_texture, v_uv).b, 1.0);
}
)");
  r.insert("embedded://test_ui/broken.frag", "#version 450\nvoid main() { this is not GLSL }\n");
}

// Renders into a 64x32 image instead of a window, so the tests can inspect a pass with a texture
// target and read its pixels back. Switching is not among the plugins added here; the test that
// needs it adds its own before fetching the asset store.
struct MaterialApp {
  RenderTestApp t;
  Handle<Image> target;
  explicit MaterialApp(gpu::Backends backends) : t(backends) {
    register_test_shaders();
    t.app.add_plugins(UiMaterialPlugin<test_ui::Gradient>{}, UiMaterialPlugin<test_ui::Broken>{});
    // The format is linear, so a shader output of 0.5 reads back as about 128 with no sRGB
    // encoding. The pixel lookup in the Vulkan test relies on the width of 64 and on four bytes
    // per pixel.
    target = t.images().add(Image::new_render_target(64, 32, TextureFormat::Rgba8Unorm));
    Camera cam;
    cam.target = RenderTarget::image(target);
    cam.clear_color = ClearColorConfig::custom(Color::black());
    t.world().spawn(Camera2d{}, std::move(cam));
  }
  Handle<test_ui::Gradient> add(test_ui::Gradient g) {
    return t.world().resource_mut<Assets<test_ui::Gradient>>().add(std::move(g));
  }
};

TEST(UiMaterial, NodeIsRecordedWithItsShaderParametersAndImageOverItsBackground) {
  MaterialApp m(gpu::Backends::null());
  auto blue = m.t.images().add(Image::new_fill(2, 2, Rgba8{0, 0, 255, 255}, TextureFormat::Rgba8Unorm));
  auto mat = m.add({0.5f, blue});
  // The declared size includes the padding, so the content box runs from 8 + 2 = 10 to 8 + 40 - 2
  // = 46 across and from 4 + 2 = 6 to 4 + 20 - 2 = 22 down.
  m.t.world().spawn(Node{.position_type = PositionType::Absolute,
                         .left = Val::px(8),
                         .top = Val::px(4),
                         .width = Val::px(40),
                         .height = Val::px(20),
                         .padding = UiRect::all(Val::px(2))},
                    BackgroundColor{Color::linear_rgba(1, 0, 0, 1)}, MaterialNode<test_ui::Gradient>{mat});
  m.t.app.update();
  const gpu::RenderPass* pass = nullptr;
  // Passes without a texture target are passed over; if several have one, the last is kept.
  for (auto& p : m.t.null()->frames().back().passes)
    if (p.target.texture) pass = &p;
  ASSERT_NE(pass, nullptr);
  ASSERT_EQ(pass->quads.size(), 2u);
  EXPECT_TRUE(pass->quads[0].fragment_shader.empty()) << "the background, plain";
  const auto& q = pass->quads[1];
  EXPECT_EQ(q.fragment_shader, "embedded://test_ui/gradient.frag");
  EXPECT_EQ(q.params[1], 0.5f);
  EXPECT_NE(q.texture, 0u);
  EXPECT_EQ((std::array<float, 4>{q.x0, q.y0, q.x1, q.y1}), (std::array<float, 4>{10, 6, 46, 22})) << "the content box";
  m.t.expect_no_errors();
}

TEST(UiMaterial, AMaterialsOwnShaderReplacesItsTypesWhileItNamesOne) {
  MaterialApp m(gpu::Backends::null());
  m.t.app.add_plugins(UiMaterialPlugin<test_ui::Switching>{});
  auto& store = m.t.world().resource_mut<Assets<test_ui::Switching>>();
  auto typed = store.add({false});
  auto plain = store.add({true});
  // Neither node has a background, so each should add just its material quad, in spawn order.
  for (auto h : {typed, plain})
    m.t.world().spawn(Node{.position_type = PositionType::Absolute, .width = Val::px(8), .height = Val::px(8)},
                      MaterialNode<test_ui::Switching>{h});
  m.t.app.update();
  // Quads of every pass are gathered, so an extra quad anywhere in the frame also fails the
  // comparison.
  std::vector<std::string> shaders;
  for (auto& p : m.t.null()->frames().back().passes)
    for (auto& q : p.quads) shaders.push_back(q.fragment_shader);
  EXPECT_EQ(shaders, (std::vector<std::string>{"embedded://test_ui/gradient.frag", "embedded://test_ui/plain.frag"}));
}

TEST(UiMaterial, ShaderDrawsOnVulkanAndABrokenOneIsReportedOnce) {
  MaterialApp m(gpu::Backends::vulkan());
  if (!m.t.renderer() || m.t.renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  // A failure and not a skip: without the layers, the search for validation errors at the end
  // would pass with nothing checked.
  ASSERT_TRUE(m.t.renderer()->validation_enabled()) << "the validation layers are not installed";
  auto blue = m.t.images().add(Image::new_fill(2, 2, Rgba8{0, 0, 255, 255}, TextureFormat::Rgba8Unorm));
  auto mat = m.add({0.5f, blue});
  // The node spans the full target width, so the horizontal texture coordinate at pixel x is (x +
  // 0.5) / 64.
  m.t.world().spawn(Node{.position_type = PositionType::Absolute, .width = Val::px(64), .height = Val::px(16)},
                    MaterialNode<test_ui::Gradient>{mat});
  auto broken = m.t.world().resource_mut<Assets<test_ui::Broken>>().add({});
  // The broken quad takes the lower left quarter and the green one, spawned after it, the lower
  // right. They don't overlap, so each can be checked at a pixel of its own.
  m.t.world().spawn(
      Node{.position_type = PositionType::Absolute, .top = Val::px(16), .width = Val::px(32), .height = Val::px(16)},
      MaterialNode<test_ui::Broken>{broken});
  m.t.world().spawn(Node{.position_type = PositionType::Absolute,
                         .left = Val::px(32),
                         .top = Val::px(16),
                         .width = Val::px(32),
                         .height = Val::px(16)},
                    BackgroundColor{Color::linear_rgba(0, 1, 0, 1)});
  std::vector<Image> shots;
  m.t.world().add_observer([&shots](ecs::On<ScreenshotCaptured> c) { shots.push_back(c->image); });
  // The frame in which the broken shader fails draws everything else.
  m.t.world().spawn(Screenshot::image(m.target));
  m.t.app.update();
  // A second frame gives the broken shader a chance to be reported again, which the counts at the
  // end would catch.
  m.t.app.update();
  ASSERT_EQ(shots.size(), 1u);
  const auto& px = *shots[0].data;
  // Rows are tightly packed: pixel (48, 24) starts at byte (24 * 64 + 48) * 4 = 6336.
  auto at = [&](int x, int y) {
    const auto* p = &px[(std::size_t(y) * 64 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Row 8 lies inside the material's 16 rows. At x = 16 the expected red is 16.5 / 64 * 255, about
  // 65.7; the tolerance of 1.5 absorbs rounding.
  for (int x : {0, 16, 40, 63}) {
    const auto c = at(x, 8);
    EXPECT_NEAR(c[0], (x + 0.5) / 64 * 255, 1.5) << x;
    EXPECT_NEAR(c[1], 128, 1.5) << x;
    EXPECT_EQ(c[2], 255) << x;
  }
  EXPECT_EQ(at(48, 24), (std::array<int, 4>{0, 255, 0, 255})) << "the plain quad after the broken one is drawn";
  // Opaque black is the camera's clear colour, still there where the broken quad would have been.
  EXPECT_EQ(at(8, 24), (std::array<int, 4>{0, 0, 0, 255})) << "the broken material draws nothing";

  std::size_t reports = 0;
  for (auto& e : *m.t.errors) {
    if (e.kind == RenderErrorKind::Validation) ADD_FAILURE() << "validation: " << e.message;
    if (e.message.find("embedded://test_ui/broken.frag") != std::string::npos) ++reports;
  }
  EXPECT_EQ(reports, 1u) << "the shader's failure is reported once";
  // Together with the count above, this means the shader's report is the only error of any kind
  // over both frames.
  EXPECT_EQ(m.t.errors->size(), 1u);
}

}  // namespace
