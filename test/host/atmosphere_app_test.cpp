// The atmosphere particles in the host app over the fake core: a level shown with a fire bolt, a water
// missile, a town portal, a missile record without a finite position (the frame reader already leaves it
// out) and a warm light gets cards for the bolt, the splash, the light and the hero's motes, and every card
// transform stays finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "app/look/atmosphere/atmosphere_plugin.hpp"
#include "app/look/atmosphere/particles.hpp"
#include "app/world/level/level.hpp"
#include "app/interface/loading/loading.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/render/world_query.hpp"
#include "fake_core.hpp"
#include "fake_core_app.hpp"

namespace skarvendel_host::app::atmosphere {
namespace {

level::LevelVertex floor_vertex(float x, float z) {
  level::LevelVertex v{};
  const float fields[8] = {x, 0, z, x * 0.01f, z * 0.01f, 0, 1, 0};
  std::memcpy(v.bytes.data(), fields, sizeof fields);
  return v;
}

HostEntity core_missile(std::uint32_t index, std::uint32_t type, float x, float z) {
  HostEntity e{};
  e.id = (5u << 24) | (index + 1);
  e.kind = 5;
  e.type = type;
  e.x = x;
  e.height = 1;
  e.z = z;
  return e;
}

class AtmosphereAppTest : public FakeCoreAppTest {};

TEST_F(AtmosphereAppTest, TheCoresMissilesAndWarmLightsGetCardsAndABrokenRecordNone) {
  if (!particles_enabled()) GTEST_SKIP() << "SKARVENDEL_PARTICLES is off";
  auto& app = build(offscreen());
  auto& s = fake_core::state();
  s.tick_result.running = 1;
  s.frame.anchorX = 10.5f;
  s.frame.anchorZ = 10.5f;
  const std::vector<level::LevelVertex> vertices = {floor_vertex(0, 0), floor_vertex(20, 0), floor_vertex(20, 20),
                                                    floor_vertex(0, 20)};
  const std::vector<std::uint32_t> indices = {0, 1, 2, 2, 3, 0};
  const std::vector<std::uint8_t> atlas(4 * 4 * 4, 90);
  fake_core::show_level(1, vertices, indices, atlas, 4, 4);
  HostEntity hero{};
  hero.id = 1;
  hero.flags = HostEntityFlagLocalHero;
  hero.x = hero.z = 10.5f;
  s.entities_for_frame = {hero, core_missile(0, 1, 11, 10), core_missile(1, 57, 9, 11), core_missile(2, 10, 12, 12),
                          core_missile(3, 1, std::numeric_limits<float>::quiet_NaN(), 10)};
  s.frame.entities = s.entities_for_frame.data();
  s.frame.entityCount = static_cast<std::uint32_t>(s.entities_for_frame.size());
  HostLight warm{};
  warm.x = 8;
  warm.z = 8;
  warm.radius = 3;
  warm.red = 250;
  warm.green = 150;
  warm.blue = 60;
  std::vector<HostLight> lights = {warm};
  s.frame.lights = lights.data();
  s.frame.lightCount = lights.size();
  for (int i = 0; i < 20 && loading::loading_holds_core(app.world()); ++i) app.update();
  for (int i = 0; i < 4; ++i) app.update();

  const auto& stats = app.world().resource<AtmosphereSceneStats>();
  EXPECT_EQ(stats.emitters, 4u) << "the fire bolt, the splash, the warm light and the hero's motes";
  EXPECT_EQ(stats.particle_cards, 12u + 12u + 12u + 8u);
  std::size_t cards = 0;
  engine::render::detail::for_each<const Particle&, const engine::Transform&>(app.world(), [&](auto item) {
    const engine::Transform& t = std::get<1>(item);
    ++cards;
    EXPECT_TRUE(std::isfinite(t.translation.x) && std::isfinite(t.translation.y) && std::isfinite(t.translation.z));
    EXPECT_TRUE(std::isfinite(t.scale.x) && std::isfinite(t.rotation.w));
  });
  EXPECT_EQ(cards, kParticlePool);
}

}  // namespace
}  // namespace skarvendel_host::app::atmosphere
