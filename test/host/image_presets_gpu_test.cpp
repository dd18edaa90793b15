// The image load presets on the Vulkan back-end (lavapipe in the test run, validation layers on): a 2 x 2
// PNG decoded with each preset is drawn unlit on a quad whose texture coordinates run from -1 to 2, into a
// 64 x 64 target, and read back. Repeating tiles the image; clamping repeats its edge texels.
#include <gtest/gtest.h>

#include "app/world/art/image_presets.hpp"
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::art {
namespace {

using namespace engine;

constexpr std::uint32_t kSize = 64;

// Top row red, green; bottom row blue, white.
std::vector<std::uint8_t> checker_png() {
  Image image = Image::new_fill(2, 2, Rgba8{0, 0, 0, 255}, TextureFormat::Rgba8UnormSrgb);
  *image.data = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  return *encode_png(image);
}

Image decoded_with(void (*preset)(ImageLoaderSettings&)) {
  ImageLoaderSettings settings;
  preset(settings);
  const auto png = checker_png();
  return *decode_png(png, settings);
}

TEST(ImagePresets, LinearDataKeepsTheSamplerAndTheSamplersReplaceIt) {
  const Image data = decoded_with(&linear_data_image_settings);
  EXPECT_TRUE(data.sampler.is_default()) << "the sampler it would have had without the preset";
  EXPECT_EQ(data.format, TextureFormat::Rgba8Unorm);
  const Image clamp = decoded_with(&linear_clamp_sampler_settings);
  ASSERT_TRUE(clamp.sampler.descriptor);
  ImageSamplerDescriptor want = ImageSamplerDescriptor::linear();
  EXPECT_EQ(*clamp.sampler.descriptor, want);
  EXPECT_EQ(clamp.format, TextureFormat::Rgba8UnormSrgb);
  const Image repeat = decoded_with(&linear_repeat_sampler_settings);
  want.address_mode_u = want.address_mode_v = AddressMode::Repeat;
  EXPECT_EQ(*repeat.sampler.descriptor, want);
}

class ImagePresetsGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = std::make_unique<RenderTestApp>(gpu::Backends::vulkan(), false, true, true);
    if (!t_->renderer() || t_->renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
    ASSERT_TRUE(t_->renderer()->validation_enabled()) << "the validation layers are not installed";
    target_ = t_->images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
    Camera cam;
    cam.target = RenderTarget::image(target_);
    cam.clear_color = ClearColorConfig::custom(Color::black());
    t_->world().spawn(Camera3d{}, std::move(cam), Projection::orthographic(2.0f / kSize), Transform::from_xyz(0, 0, 3));
  }
  void TearDown() override {
    if (t_) t_->expect_no_errors();
  }
  // The frame of the quad filling the view, its texture coordinates from -1 to 2 in both directions.
  std::vector<std::uint8_t> draw(Image image) {
    Mesh quad = quad_mesh(1.0f);
    quad.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<float>{-1, 2, 2, 2, 2, -1, -1, -1});
    StandardMaterial m;
    m.unlit = true;
    m.base_color_texture = t_->images().add(std::move(image));
    t_->world().spawn(Mesh3d{t_->meshes().add(std::move(quad))},
                      MeshMaterial3d<StandardMaterial>{t_->materials().add(std::move(m))});
    t_->app.update();
    auto shot = t_->capture(target_);
    EXPECT_TRUE(shot);
    return shot ? *shot->data : std::vector<std::uint8_t>(kSize * kSize * 4);
  }
  // The pixel where the quad's texture coordinate is (u, v).
  static std::array<int, 3> at(const std::vector<std::uint8_t>& frame, float u, float v) {
    const auto x = static_cast<std::uint32_t>((u + 1.0f) / 3.0f * kSize);
    const auto y = static_cast<std::uint32_t>((v + 1.0f) / 3.0f * kSize);
    const auto* p = &frame[(std::size_t{y} * kSize + x) * 4];
    return {p[0], p[1], p[2]};
  }
  std::unique_ptr<RenderTestApp> t_;
  Handle<Image> target_;
};

constexpr std::array<int, 3> kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

// The texel's colour dominates: the pixel centres lie a little off the texel centres and the filter is
// linear, so a neighbour bleeds in a little (much more in sRGB levels than in linear light).
::testing::AssertionResult looks(const std::array<int, 3>& got, const std::array<int, 3>& want) {
  for (int c = 0; c < 3; ++c)
    if (want[std::size_t(c)] > 0 ? got[std::size_t(c)] < 200 : got[std::size_t(c)] > 96)
      return ::testing::AssertionFailure() << "(" << got[0] << ", " << got[1] << ", " << got[2] << ")";
  return ::testing::AssertionSuccess();
}

TEST_F(ImagePresetsGpu, RepeatTilesOutsideTheImageAndClampRepeatsItsEdge) {
  const auto repeat = draw(decoded_with(&linear_repeat_sampler_settings));
  EXPECT_TRUE(looks(at(repeat, 0.25f, 0.25f), kRed));
  EXPECT_TRUE(looks(at(repeat, 1.25f, 0.25f), kRed)) << "tiled along u";
  EXPECT_TRUE(looks(at(repeat, 0.25f, 1.25f), kRed)) << "tiled along v";
  EXPECT_TRUE(looks(at(repeat, -0.25f, 0.25f), kGreen));
  EXPECT_TRUE(looks(at(repeat, 0.25f, -0.25f), kBlue));
}

TEST_F(ImagePresetsGpu, ClampRepeatsTheEdgeTexels) {
  const auto clamp = draw(decoded_with(&linear_clamp_sampler_settings));
  EXPECT_TRUE(looks(at(clamp, 0.25f, 0.25f), kRed));
  EXPECT_TRUE(looks(at(clamp, 1.25f, 0.25f), kGreen)) << "the right column beyond u = 1";
  EXPECT_TRUE(looks(at(clamp, 1.75f, 0.25f), kGreen));
  EXPECT_TRUE(looks(at(clamp, 0.25f, 1.75f), kBlue)) << "the bottom row beyond v = 1";
  EXPECT_TRUE(looks(at(clamp, -0.75f, -0.75f), kRed)) << "the corner texel";
}

}  // namespace
}  // namespace skarvendel_host::app::art
