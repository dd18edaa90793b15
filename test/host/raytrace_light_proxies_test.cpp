// The host's choice of ray-traced light proxies in a headless app on the Null back-end with the
// ray-tracing plugin: game, hero, spell and spill lights as the light module makes them (point lights
// with their markers, spills hanging from level anchors), selected by quota and score within the cap,
// and RtLightProxy written only where it changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/world/lights/lights.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/tracing/raytrace/light_proxies.hpp"
#include "app/tracing/raytrace/raytrace_plugin.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"
#include "headless_app.hpp"

namespace skarvendel_host::app::raytrace {
namespace {

using engine::PointLight;
using engine::Vec3;

class RtLightSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
    app.add_plugins(host_test::headless_plugins());
    SceneState scene;
    scene.in_game = 1;
    scene.level_revision = 1;
    scene.level_type = 1;
    app.insert_resource(std::move(scene));
    RaytracePlugin plugin;
    plugin.requested = true;
    app.add_plugins(std::move(plugin));
    // Applied by hand: the app has no main camera for the mode switch.
    app.world().resource_mut<RtState>().applied_on = true;
    app.add_systems(engine::Update, ecs::system([this](ecs::Query<ecs::Entity, ecs::Changed<RtLightProxy>> changed) {
                                      for (ecs::Entity e : changed) written.push_back(e);
                                    }).after(&select_rt_light_proxies));
  }
  void TearDown() override { unsetenv("SKARVENDEL_GPU_BACKEND"); }

  // A point light of `lumens` at (1, 0.8, 0), a tile from the focus (0, 0.8, 0), with `marker`.
  template <class... Marker>
  ecs::Entity light(float lumens, Marker... marker) {
    PointLight p;
    p.intensity = lumens;
    p.range = 10;
    p.color = engine::Color::linear_rgba(1.0f, 0.6f, 0.3f, 1.0f);
    return app.world().spawn(std::move(p), engine::Transform::from_xyz(1, 0.8f, 0), engine::Visibility::Inherited,
                             std::move(marker)...);
  }
  // A spill hanging from a level anchor of kind 0, the anchor in aperture group `group` when non-zero.
  ecs::Entity spill(float lumens, std::uint64_t group = 0) {
    const ecs::Entity anchor = app.world().spawn(v2a_env::EnvironmentLightAnchor{},
                                                 engine::Transform::from_xyz(1, 0, 0), engine::Visibility::Inherited);
    if (group) app.world().insert(anchor, lights::ApertureLightGroup{group});
    return light(lumens, lights::EnvironmentSpill{anchor});
  }
  std::vector<ecs::Entity> with_proxy() {
    std::vector<ecs::Entity> out;
    engine::render::detail::for_each<ecs::Entity, ecs::With<RtLightProxy>>(app.world(),
                                                                           [&](ecs::Entity e) { out.push_back(e); });
    std::sort(out.begin(), out.end(), [](ecs::Entity a, ecs::Entity b) { return a.bits < b.bits; });
    return out;
  }
  static std::vector<ecs::Entity> sorted(std::vector<ecs::Entity> v) {
    std::sort(v.begin(), v.end(), [](ecs::Entity a, ecs::Entity b) { return a.bits < b.bits; });
    return v;
  }
  void frame() {
    written.clear();
    app.update();
  }
  // The first frames: new lights are visible once the visibility was propagated after a first update.
  void first_frames() {
    app.update();
    frame();
  }

  engine::App app;
  std::vector<ecs::Entity> written;
};

TEST_F(RtLightSelectionTest, AtQualityLowTheBestHeroFourSpellsEightSpillsThenTheThreeBestOfAnyKind) {
  std::vector<ecs::Entity> heroes, spells, spills, games;
  for (int i = 0; i < 2; ++i) heroes.push_back(light(50000.0f - 1000.0f * i, look::HeroLight{}));
  for (int i = 0; i < 6; ++i) spells.push_back(light(40000.0f - 1000.0f * i, lights::SpellLight{}));
  for (int i = 0; i < 20; ++i) spills.push_back(spill(30000.0f - 1000.0f * i));
  for (int i = 0; i < 5; ++i) games.push_back(light(45500.0f - 1000.0f * i, lights::GameLight{}));
  // A plain point light that is none of the four kinds is never a candidate.
  const ecs::Entity other = app.world().spawn(PointLight{}, engine::Transform::from_xyz(1, 0.8f, 0));
  ASSERT_EQ(app.world().resource<RtConfig>().quality, 0);
  first_frames();

  std::vector<ecs::Entity> expected{heroes[0], heroes[1], games[0], games[1]};
  expected.insert(expected.end(), spells.begin(), spells.begin() + 4);
  expected.insert(expected.end(), spills.begin(), spills.begin() + 8);
  EXPECT_EQ(with_proxy(), sorted(expected)) << "the fill takes the second hero light and two game lights";
  EXPECT_FALSE(app.world().has<RtLightProxy>(other));
  EXPECT_EQ(written.size(), 16u);
  // The values of the light, its radius 0 raised to 0.05.
  const RtLightProxy* proxy = app.world().get<RtLightProxy>(games[0]);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->color, engine::Color::linear_rgba(1.0f, 0.6f, 0.3f, 1.0f));
  EXPECT_EQ(proxy->intensity, 45500.0f);
  EXPECT_EQ(proxy->radius, 0.05f);
  EXPECT_FALSE(proxy->flag);

  // The same values next frame: nothing is written.
  frame();
  EXPECT_TRUE(written.empty());
  // A wider light keeps its radius; a brighter spill pushes the weakest selected spill out.
  app.world().get_mut<PointLight>(games[0])->radius = 0.3f;
  app.world().get_mut<PointLight>(spills[19])->intensity = 31000.0f;
  frame();
  EXPECT_EQ(app.world().get<RtLightProxy>(games[0])->radius, 0.3f);
  EXPECT_TRUE(app.world().has<RtLightProxy>(spills[19]));
  EXPECT_FALSE(app.world().has<RtLightProxy>(spills[7]));
  EXPECT_EQ(sorted(written), sorted({games[0], spills[19]}));

  // Ray tracing off: the choice stops and the proxies stay as they are.
  app.world().resource_mut<RtState>().applied_on = false;
  app.world().get_mut<PointLight>(heroes[0])->intensity = 0.0f;
  frame();
  EXPECT_TRUE(app.world().has<RtLightProxy>(heroes[0]));
  // On again: the dark light is no candidate and loses its proxy; a higher quality takes more.
  app.world().resource_mut<RtState>().applied_on = true;
  app.world().resource_mut<RtConfig>().quality = 1;
  frame();
  EXPECT_FALSE(app.world().has<RtLightProxy>(heroes[0]));
  EXPECT_EQ(with_proxy().size(), 32u) << "cap 32 at medium, and 32 candidates";
}

TEST_F(RtLightSelectionTest, AnApertureGroupThatWouldPassTheCapIsSkippedWhole) {
  // Quotas: one hero light, four spell lights, eight single spills (13); then by score two game lights
  // (15), an aperture of three spills (18: skipped), one weaker game light (16).
  const ecs::Entity hero = light(60000.0f, look::HeroLight{});
  std::vector<ecs::Entity> spells, singles, group;
  for (int i = 0; i < 4; ++i) spells.push_back(light(50000.0f - 1000.0f * i, lights::SpellLight{}));
  for (int i = 0; i < 8; ++i) singles.push_back(spill(40000.0f - 1000.0f * i));
  const ecs::Entity game1 = light(30000.0f, lights::GameLight{}), game2 = light(29000.0f, lights::GameLight{});
  for (int i = 0; i < 3; ++i) group.push_back(spill(20000.0f - 1000.0f * i, 7));
  const ecs::Entity weak = light(10000.0f, lights::GameLight{});
  first_frames();
  std::vector<ecs::Entity> expected{hero, game1, game2, weak};
  expected.insert(expected.end(), spells.begin(), spells.end());
  expected.insert(expected.end(), singles.begin(), singles.end());
  EXPECT_EQ(with_proxy(), sorted(expected));
  for (ecs::Entity e : group) EXPECT_FALSE(app.world().has<RtLightProxy>(e));

  // With one single spill gone the spills' quota reaches the group, and it fits whole.
  app.world().despawn(singles[7]);
  frame();
  for (ecs::Entity e : group) EXPECT_TRUE(app.world().has<RtLightProxy>(e)) << "taken whole by the spills' quota";
}

}  // namespace
}  // namespace skarvendel_host::app::raytrace
