// The local haze system over a world of lights: the chosen source gets one fog volume as its child and
// keeps it while chosen, the main camera gets the haze's fog settings (ambient 0.15 with ray tracing),
// the counts and the log line follow, and a level left or a reduced upscale takes the volumes and the
// settings away. The density images are 16 x 16 x 16 R8 volumes, empty at their faces.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "app/look/atmosphere/atmosphere_plugin.hpp"
#include "app/look/atmosphere/haze_choice.hpp"
#include "app/look/atmosphere/local_haze.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/lights/lights.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::atmosphere {
namespace {

constexpr std::uint8_t kTorch = 3, kWindow = 1;

struct HazeWorld {
  ecs::World world;
  ecs::Entity camera;
  std::ostringstream log;
  std::shared_ptr<spdlog::logger> logger = module_logger(kModule);
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);

  HazeWorld() {
    sink->set_pattern("%v");
    logger->sinks().push_back(sink);
    logger->set_level(spdlog::level::info);
    SceneState scene;
    scene.in_game = 1;
    scene.level_revision = 3;
    scene.hero_position = {0, 0, 0};
    world.insert_resource(std::move(scene));
    world.insert_resource(look::LookSettings{});
    camera = world.spawn(camera::MainCamera{}, engine::GlobalTransform{});
  }
  ~HazeWorld() { std::erase(logger->sinks(), sink); }

  // A spill light of an anchor of the kind, at `at`.
  ecs::Entity spill(std::uint8_t kind, engine::Vec3 at) {
    const ecs::Entity anchor = world.spawn(v2a_env::EnvironmentLightAnchor{{1, 1, 1}, 1, kind});
    return world.spawn(engine::PointLight{.intensity = 5000}, engine::Transform::from_translation(at),
                       engine::GlobalTransform{engine::Transform::from_translation(at).compute_affine()},
                       engine::VolumetricLight{}, lights::EnvironmentSpill{anchor});
  }
  std::vector<std::pair<ecs::Entity, LocalFog>> volumes() {
    std::vector<std::pair<ecs::Entity, LocalFog>> out;
    engine::render::detail::for_each<ecs::Entity, const LocalFog&>(world, [&](auto item) {
      out.push_back({std::get<0>(item), std::get<1>(item)});
    });
    return out;
  }
  const AtmosphereSceneStats& stats() { return world.resource<AtmosphereSceneStats>(); }
  std::size_t lines() {
    std::size_t n = 0;
    for (std::size_t at = log.str().find("source haze:"); at != std::string::npos;
         at = log.str().find("source haze:", at + 1))
      ++n;
    return n;
  }
};

TEST(LocalHaze, TheChosenSourceKeepsOneVolumeAndTheCameraTheHazesFog) {
  const LocalFogConfig config = local_fog_settings();
  HazeWorld h;
  if (config.max_volumes == 0) {
    // Switched off: a level with lights gets no haze and its camera no fog.
    h.spill(kTorch, {1, 0, 0});
    update_local_haze(h.world);
    EXPECT_TRUE(h.volumes().empty());
    EXPECT_EQ(h.world.get<engine::VolumetricFog>(h.camera), nullptr);
    EXPECT_EQ(h.stats().local_fog_steps, 0u);
    EXPECT_NE(h.log.str().find("active=false selected_volumes=0 max_volumes=0 ray_steps=0"), std::string::npos);
    return;
  }
  // Two torches 2 units apart: only the nearer is taken. A window farther off comes first when more
  // than one volume is allowed.
  const ecs::Entity near = h.spill(kTorch, {1, 0, 0}), far = h.spill(kTorch, {3, 0, 0});
  const ecs::Entity window = h.spill(kWindow, {0, 0, 6});
  h.world.spawn(engine::PointLight{.intensity = 1000}, engine::GlobalTransform{}, engine::VolumetricLight{},
                lights::EnvironmentSpill{h.world.spawn(v2a_env::EnvironmentLightAnchor{{1, 1, 1}, 1, kTorch})});
  update_local_haze(h.world);
  const auto first = h.volumes();
  const std::size_t want = std::min<std::size_t>(config.max_volumes, 2);
  ASSERT_EQ(first.size(), want);
  std::vector<ecs::Entity> sources;
  for (auto& [e, fog] : first) {
    sources.push_back(fog.source);
    const auto* parent = h.world.get<engine::ChildOf>(e);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->parent, fog.source);
    const auto* volume = h.world.get<engine::FogVolume>(e);
    ASSERT_NE(volume, nullptr);
    EXPECT_FLOAT_EQ(volume->absorption, 0.04f);
    EXPECT_FLOAT_EQ(volume->light_intensity, 0.9f);
    const HazeVolumeShape shape = haze_volume_shape(fog.source == window ? HazeClass::Beam : HazeClass::Flame);
    EXPECT_FLOAT_EQ(volume->density_factor, shape.density_factor);
    EXPECT_EQ(*h.world.get<engine::Transform>(e), shape.local);
    const auto* name = h.world.get<engine::Name>(e);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->value, "Local source-lit haze");
  }
  EXPECT_EQ(sources.front(), window) << "the window's priority comes first";
  if (want == 2) {
    EXPECT_EQ(sources.back(), near);
  }
  EXPECT_EQ(std::count(sources.begin(), sources.end(), far), 0);
  const auto* fog = h.world.get<engine::VolumetricFog>(h.camera);
  ASSERT_NE(fog, nullptr);
  EXPECT_EQ(fog->step_count, config.ray_steps);
  EXPECT_EQ(fog->ambient_intensity, 0.0f);
  EXPECT_EQ(fog->scattering, 0.0f) << "no fog outside the volumes";
  EXPECT_EQ(h.stats().local_fog_volumes, want);
  EXPECT_EQ(h.stats().local_fog_steps, config.ray_steps);
  EXPECT_NE(h.log.str().find("source haze: revision=3 active=true selected_volumes=" + std::to_string(want) +
                             " max_volumes=" + std::to_string(config.max_volumes) +
                             " ray_steps=" + std::to_string(config.ray_steps)),
            std::string::npos)
      << h.log.str();

  // A still frame changes nothing and logs nothing; ray tracing changes only the ambient.
  update_local_haze(h.world);
  h.world.resource_mut<look::LookSettings>().rt_active = true;
  update_local_haze(h.world);
  EXPECT_EQ(h.volumes().size(), first.size());
  EXPECT_EQ(h.volumes().front().first, first.front().first) << "the volume is kept, not spawned again";
  EXPECT_EQ(h.world.get<engine::VolumetricFog>(h.camera)->ambient_intensity, 0.15f);
  EXPECT_EQ(h.lines(), 1u);

  // The window's light goes: the next source is chosen and the count logged again.
  h.world.despawn(window);
  update_local_haze(h.world);
  ASSERT_EQ(h.volumes().size(), 1u);
  EXPECT_EQ(h.volumes().front().second.source, near);
  EXPECT_EQ(h.lines(), want == 2 ? 2u : 1u);

  // Leaving the level takes every volume and the camera's fog away.
  h.world.resource_mut<SceneState>().in_game = 0;
  update_local_haze(h.world);
  EXPECT_TRUE(h.volumes().empty());
  EXPECT_EQ(h.world.get<engine::VolumetricFog>(h.camera), nullptr);
  EXPECT_EQ(h.stats().local_fog_volumes, 0u);
  EXPECT_EQ(h.stats().local_fog_steps, 0u);
  EXPECT_NE(h.log.str().find("active=false selected_volumes=0"), std::string::npos) << h.log.str();
}

TEST(LocalHaze, ABilinearUpscaleOfAReducedViewLeavesTheCameraWithoutFog) {
  HazeWorld h;
  HostOptions options;
  options.upscale = Upscaler::Bilinear;
  options.render_scale = 0.77f;
  h.world.insert_resource(options);
  h.spill(kTorch, {1, 0, 0});
  h.world.insert(h.camera, engine::VolumetricFog{});
  update_local_haze(h.world);
  EXPECT_TRUE(h.volumes().empty());
  EXPECT_EQ(h.world.get<engine::VolumetricFog>(h.camera), nullptr);
  EXPECT_EQ(h.stats().local_fog_steps, 0u);
}

TEST(LocalHaze, TheDensityImagesAreSmallVolumesEmptyAtTheirFaces) {
  for (bool beam : {false, true}) {
    SCOPED_TRACE(beam ? "beam" : "glow");
    const engine::Image img = haze_density_texture(beam);
    EXPECT_EQ(img.dimension, engine::TextureDimension::D3);
    EXPECT_EQ(img.format, engine::TextureFormat::R8Unorm);
    EXPECT_EQ(img.size, (engine::Extent3d{16, 16, 16}));
    ASSERT_EQ(img.data->size(), 4096u);
    auto at = [&](int x, int y, int z) { return (*img.data)[(std::size_t(z) * 16 + y) * 16 + x]; };
    int inside = 0;
    for (int a = 0; a < 16; ++a)
      for (int b = 0; b < 16; ++b) {
        EXPECT_EQ(at(0, a, b), 0);
        EXPECT_EQ(at(15, a, b), 0);
        EXPECT_EQ(at(a, b, 0), 0);
        EXPECT_EQ(at(a, 15, b), 0);
        inside += at(a, b, 7) > 0;
      }
    EXPECT_GT(inside, 20);
  }
  // The beam widens along +z: more of its texels are lit in a slice near z = +1 than near z = -1.
  const engine::Image beam = haze_density_texture(true);
  auto lit = [&](int z) {
    int n = 0;
    for (int x = 0; x < 16; ++x) n += (*beam.data)[(std::size_t(z) * 16 + 8) * 16 + x] > 0;
    return n;
  };
  EXPECT_GT(lit(12), lit(3));
}

}  // namespace
}  // namespace skarvendel_host::app::atmosphere
