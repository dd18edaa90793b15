// The texture pool in an app on the Null back-end with a device-memory limit: a scene whose scenery
// textures do not fit loads, the out-of-memory errors are absorbed by dropping levels, and every frame
// renders with every image on the GPU; the textures are weighed by their distance from the camera's focus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/assets/model_mips/model_mips.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/texture_pool/out_of_memory.hpp"
#include "app/world/texture_pool/texture_pool.hpp"
// The scene's standard materials need the engine's PBR plugin among the default plugins.
#include "engine/pbr/pbr.hpp"
#include "engine/render/render_world.hpp"
#include "gpu/null_backend.hpp"
#include "headless_app.hpp"

namespace skarvendel_host::app::texture_pool {
namespace {

namespace fs = std::filesystem;
using engine::Image;

constexpr std::uint32_t kSide = 2048;
constexpr std::uint32_t kLevels = 12;

// Scenery model files become one BC1 texture with a full chain, filled from the file's first byte.
struct FakeSceneryLoader {
  using Asset = Image;
  using Settings = engine::ImageLoaderSettings;
  std::vector<std::string> extensions() const { return {"glb"}; }
  std::expected<Image, std::string> load(std::span<const std::uint8_t> bytes, const Settings&,
                                         engine::LoadContext&) const {
    Image image;
    image.format = engine::TextureFormat::Bc1RgbaUnorm;
    image.size = {kSide, kSide, 1};
    image.mip_level_count = kLevels;
    const auto sizes = *mip_chain_sizes(image.format, kSide, kSide, kLevels);
    image.data = std::vector<std::uint8_t>(sizes[0], bytes.empty() ? 0 : bytes[0]);
    for (std::size_t i = 0; i < image.data->size(); i += 8) (*image.data)[i] = static_cast<std::uint8_t>(i >> 3);
    return image;
  }
};

class ScopedEnv {
 public:
  ScopedEnv(std::vector<std::pair<std::string, std::string>> vars) : vars_(std::move(vars)) {
    for (const auto& [k, v] : vars_) ::setenv(k.c_str(), v.c_str(), 1);
  }
  ~ScopedEnv() {
    for (const auto& [k, v] : vars_) ::unsetenv(k.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::string>> vars_;
};

TEST(TexturePoolApp, ASceneBeyondTheDeviceMemoryLoadsWithLevelsDropped) {
  const fs::path root = fs::temp_directory_path() / ("texture_pool_app_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "v2a" / "env" / "models");
  constexpr int kTextures = 16;  // 16 x 2.67 MiB = 42.7 MiB of chains
  for (int i = 0; i < kTextures; ++i)
    std::ofstream(root / "v2a" / "env" / "models" / ("rock" + std::to_string(i) + ".glb")) << static_cast<char>(i + 1);
  const fs::path marker = root / "local" / "skarvendel" / "host" / "low-video-memory";
  ScopedEnv env({{"SKARVENDEL_GPU_BACKEND", "null"},
                 {"LOCALAPPDATA", (root / "local").string()},
                 {"SKARVENDEL_TEXTURE_PROFILE", "full"},
                 {"SKARVENDEL_SCENERY_TEXTURE_MAX", "0"}});

  engine::App app;
  auto plugins = host_test::headless_plugins();
  engine::AssetPlugin assets;
  assets.file_path = (root / "v2a").string();
  plugins.set(std::move(assets));
  app.add_plugins(std::move(plugins));
  engine::register_asset_source(app, "v2a", (root / "v2a").string());
  engine::ManualTimePlugin clock;
  clock.step = std::chrono::milliseconds(100);
  app.add_plugins(std::move(clock));
  engine::register_asset_loader(app, FakeSceneryLoader{});
  app.add_plugins(model_mips::ModelMipsPlugin{}, TexturePoolPlugin{});

  // A device with room for a bit more than half of the scene.
  gpu::NullRenderer::Options options;
  options.memory_limit = 30 * kMiB;
  auto null = std::make_shared<gpu::NullRenderer>(options);
  app.render_app()->world().resource_mut<engine::RenderDevice>().renderer = null;

  auto& world = app.world();
  auto target = world.resource_mut<engine::Assets<Image>>().add(
      Image::new_render_target(64, 64, engine::TextureFormat::Rgba8UnormSrgb));
  engine::Camera camera;
  camera.target = engine::RenderTarget::image(target);
  world.spawn(engine::Camera3d{}, std::move(camera), engine::Projection::perspective(1.2f, 1.0f, 0.1f, 50.0f),
              engine::Transform::from_xyz(0, 6, 12));
  engine::Mesh quad;
  quad.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION,
                        std::vector<engine::Vec3>{{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}});
  quad.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::vector<engine::Vec3>(4, engine::Vec3{0, 1, 0}));
  quad.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, std::vector<engine::Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  quad.insert_indices(engine::Indices::u16({0, 2, 1, 0, 3, 2}));
  const auto mesh = world.resource_mut<engine::Assets<engine::Mesh>>().add(std::move(quad));
  std::vector<engine::Handle<Image>> textures;
  auto& server = world.resource<engine::AssetServer>();
  for (int i = 0; i < kTextures; ++i) {
    textures.push_back(server.load<Image>("v2a://env/models/rock" + std::to_string(i) + ".glb"));
    engine::StandardMaterial material;
    material.base_color_texture = textures.back();
    const auto handle = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(std::move(material));
    world.spawn(engine::Mesh3d{mesh}, engine::MeshMaterial3d<engine::StandardMaterial>{handle},
                engine::Transform::from_xyz(static_cast<float>(i * 3), 0, 0), engine::Visibility::Inherited);
  }

  const auto& pool = world.resource<TexturePool>();
  const auto& gpu_images = app.render_app()->world().resource<engine::GpuImages>();
  auto all_on_gpu = [&] {
    for (const auto& h : textures) {
      const Image* image = world.resource<engine::Assets<Image>>().get(h);
      const engine::GpuImage* g = gpu_images.get(h.id());
      if (!image || !g || g->desc.width != image->width() || g->desc.mip_levels != image->mip_level_count) return false;
    }
    return true;
  };
  auto settled = [&] {
    return pool.out_of_memory_count > 0 && pool.tracked.size() == textures.size() && !pool.force && all_on_gpu();
  };
  std::uint64_t frames = 0;
  for (int i = 0; i < 2000 && !settled(); ++i) {
    const std::uint64_t before = null->frame_count();
    app.update();
    ASSERT_FALSE(app.should_exit()) << "frame " << i;
    if (before > 0) {
      EXPECT_EQ(null->frame_count(), before + 1) << "frame " << i << " rendered";
    }
    ++frames;
    if (!server.has_pending()) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(settled()) << texture_pool_summary(pool) << ", " << pool.out_of_memory_count << " errors";
  EXPECT_GT(pool.levels_dropped_total, 0u);
  EXPECT_LE(null->device_bytes(), 30 * kMiB);
  ASSERT_TRUE(fs::exists(marker));
  EXPECT_EQ(fs::file_size(marker), kMarkerContent.size());
  // Each pass keeps the textures within the target. The pressure cap may fall below what they take at their
  // smallest (to 0 while the device still holds the chains the error replaced); then each is at its smallest.
  auto within_target = [&](int frame) {
    if (pool.resident_bytes <= effective_budget(pool)) return;
    for (const auto& [id, t] : pool.tracked)
      EXPECT_EQ(t.level, max_drop_level(t, pool.minimum_side))
          << "frame " << frame << ": " << texture_pool_summary(pool) << " with a texture above its smallest";
  };
  // A few seconds more: still no error, every frame drawn, every image there.
  const auto errors = pool.out_of_memory_count;
  int passes = 0;
  for (int i = 0; i < 40; ++i) {
    const std::uint64_t before = null->frame_count();
    const double last_pass = pool.last_pass_time;
    app.update();
    EXPECT_EQ(null->frame_count(), before + 1);
    if (pool.last_pass_time == last_pass) continue;
    ++passes;
    within_target(i);
  }
  EXPECT_GT(passes, 0);
  EXPECT_EQ(pool.out_of_memory_count, errors);
  EXPECT_TRUE(all_on_gpu());
  EXPECT_FALSE(app.should_exit());

  // The textures are weighed by their distance from the camera's focus: with the focus on the last quad (x
  // 45) its texture is the nearest, with the focus at the first (x 0) the first's.
  const auto weight = [&](int i) { return pool.tracked.at(textures[static_cast<std::size_t>(i)].id()).weight; };
  // The focus is the camera focus when a module sets one, else the started rig's focus.
  for (const bool set : {true, false})
    for (const float x : {45.0f, 0.0f}) {
      if (set) {
        world.insert_resource(camera::CameraFocusPoint{{x, 0, 0}, true});
      } else {
        world.remove_resource<camera::CameraFocusPoint>();
        camera::CameraRig rig;
        rig.started = true;
        rig.focus = {x, 0, 0};
        world.insert_resource(rig);
      }
      for (int i = 0; i < 12; ++i) app.update();
      const int near = x > 0 ? kTextures - 1 : 0, far = x > 0 ? 0 : kTextures - 1;
      EXPECT_LT(weight(near), weight(far)) << (set ? "camera focus" : "rig focus") << " at x " << x;
    }
  fs::remove_all(root);
}

// Injected errors every 0.2 s on a 0.1 s clock: six are recovered (each followed by its forced pass), the
// seventh within the minute ends the app with exit code 1, and none writes the marker.
TEST(TexturePoolApp, TheSeventhErrorWithinAMinuteEndsTheApp) {
  const fs::path root = fs::temp_directory_path() / ("texture_pool_inject_" + std::to_string(::getpid()));
  fs::remove_all(root);
  ScopedEnv env({{"SKARVENDEL_GPU_BACKEND", "null"},
                 {"LOCALAPPDATA", (root / "local").string()},
                 {"SKARVENDEL_INJECT_OOM", "1,0.2"}});
  engine::App app;
  app.add_plugins(host_test::headless_plugins());
  engine::ManualTimePlugin clock;
  clock.step = std::chrono::milliseconds(100);
  app.add_plugins(std::move(clock));
  app.add_plugins(model_mips::ModelMipsPlugin{}, TexturePoolPlugin{});
  std::optional<engine::AppExit> exit;
  int frames = 0;
  for (; frames < 200 && !exit; ++frames) {
    app.update();
    exit = app.should_exit();
  }
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, engine::AppExit::error(1));
  const auto& pool = app.world().resource<TexturePool>();
  EXPECT_EQ(pool.out_of_memory_count, 6u);
  EXPECT_EQ(pool.absorbed_errors, 0u);
  EXPECT_FALSE(fs::exists(root / "local"));
  // Injections at 1.0, 1.2, ... 2.2 s: the seventh comes in the frame at 2.2 s.
  EXPECT_NEAR(app.world().resource<engine::Time>().elapsed_secs_f64(), 2.2, 0.051);
  fs::remove_all(root);
}

}  // namespace
}  // namespace skarvendel_host::app::texture_pool
