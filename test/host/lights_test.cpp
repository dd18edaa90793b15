// The lights of the 3D view: the mapping of core lights to point lights, the game light budget with its
// keys, rekeying and fades, the spell and environment spills, the shadow-map budget and the scene light
// fallback, each through the light plugin on a headless app with a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <cstring>
#include <map>

#include "app/world/lights/light_mapping.hpp"
#include "app/world/lights/lights.hpp"
#include "app/world/lights/sun.hpp"
#include "nerith_look/light_weighting.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/interface/survivors_ui/survivors_ui.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/world/world_extras/world_extras.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/world_query.hpp"
#include "gpu/null_backend.hpp"
#include "headless_app.hpp"
#include "script_test_support.hpp"

namespace skarvendel_host::app::lights {
namespace {

using engine::PointLight;
using engine::Vec3;
using script_test::entity;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::array<std::uint8_t, 3> kGrey = {200, 200, 200};

// Flags land in `owned`: the tests pass 1 for a light its owner carries and 2 for a decorative
// one. The defaults give an unowned light on the ground (owner 0, height 0), and `l{}` zeroes
// whatever is not set here.
HostLight core_light(float x, float z, float radius, std::array<std::uint8_t, 3> rgb = kGrey, std::uint32_t owner = 0,
                     std::uint8_t flags = 0, float height = 0) {
  HostLight l{};
  l.x = x;
  l.z = z;
  l.height = height;
  l.radius = radius;
  l.red = rgb[0];
  l.green = rgb[1];
  l.blue = rgb[2];
  l.owned = flags;
  l.owner = owner;
  return l;
}

// An id holds the entity kind in its top byte and index + 1 below it, so monster(4) is 0x01000005
// and missile(0) is 0x05000001. The + 1 matters most for players, whose kind is 0: without it
// player(0) would be 0, which stands for "no owner".
constexpr std::uint32_t monster(std::uint32_t index) { return (1u << 24) | (index + 1); }
constexpr std::uint32_t missile(std::uint32_t index) { return (5u << 24) | (index + 1); }
constexpr std::uint32_t player(std::uint32_t index) { return index + 1; }

// --- The mapping ---

TEST(LightMapping, KeysCountSameBasesAndCodeUnownedLightsByTile) {
  // The first two lights both floor to tile (3, 7), the third has an owner id but no owned flag,
  // and the last two feed coordinates that a plain cast to int could not convert.
  const std::vector<HostLight> lights = {core_light(3.5f, 7.2f, 2), core_light(3.9f, 7.9f, 4),
                                         core_light(1, 1, 2, kGrey, monster(4)), core_light(kNaN, -1.5f, 2),
                                         core_light(1e12f, 0, 2)};
  const auto keys = light_keys(lights);
  // Bit 40 marks an unowned light, x sits in bits 16 to 31, z in bits 0 to 15 and the ordinal from
  // bit 48 up. Owner ids fit in 32 bits, so an owner key can never equal a tile key.
  const std::uint64_t tile = (std::uint64_t{1} << 40) | (3u << 16) | 7u;
  EXPECT_EQ(keys[0], tile);
  EXPECT_EQ(keys[1], tile | (std::uint64_t{1} << 48)) << "the second light on the tile: ordinal 1";
  EXPECT_EQ(keys[2], monster(4)) << "an owned light is keyed by its owner";
  // Both coordinates are cut to 16 bits: z -1.5 floors to -2, which is 0xFFFE. In the next check x
  // saturates to 0x7FFFFFFF, whose low 16 bits are 0xFFFF. Without the cut a negative z would
  // spill into the x bits and the marker bit.
  EXPECT_EQ(keys[3], (std::uint64_t{1} << 40) | 0xFFFEu) << "NaN x gives 0, z -2 truncated to 16 bits";
  EXPECT_EQ(keys[4], (std::uint64_t{1} << 40) | (0xFFFFu << 16)) << "x saturates to the largest int32";
}

TEST(LightMapping, PointLightsByKindCurveAndMissileClass) {
  SceneState dungeon;
  dungeon.level_type = 1;
  dungeon.level_revision = 3;
  // The last argument is the missile type, and the light class follows from it: type 1 gives class
  // 0, type 65 gives class 6 and type 3 has none. The lights below find their missile through the
  // owner id.
  dungeon.entities = {entity(missile(0), 5, 0, 0, 0, 1), entity(missile(1), 5, 0, 0, 0, 3),
                      entity(missile(2), 5, 0, 0, 0, 65)};
  SceneState town = dungeon;
  town.level_type = 0;
  // The limits are low enough for a light of radius 4 to hit both, so the "curve with limits" case
  // expects exactly 2500 and 5 rather than values of the curve.
  look::LightCurve curve;
  curve.scale = 1000;
  curve.exponent = 1;
  curve.range_scale = 2;
  curve.max_intensity = 2500;
  curve.max_range = 5;
  curve.warmth = 2;  // fully warm
  curve.warm_color = {1, 0, 0};

  // The fields up to `scale` are the arguments of the mapping, where a null curve selects the
  // built-in formula; the rest are the expected results. `what` names the failing case.
  struct Case {
    const char* what;
    HostLight light;
    const SceneState* scene;
    bool allow;
    const look::LightCurve* curve;
    float scale;
    float intensity, range, radius;
    bool shadows;
  };
  // Without a curve a plain light gets 12000 * radius² and a range of 1.3 * radius: radius 3 gives
  // 108000 and 3.9. A zero or NaN radius gives a dark light that casts no shadow even when allowed
  // to. The decorative light's radius 12 is cut to 9, hence 2000 * 81. A warm light not carried by
  // its owner gets fixed values that depend on the level and not on 12000 * 25.
  const Case cases[] = {
      {"plain", core_light(0, 0, 3, {100, 150, 200}, player(0), 1), &dungeon, true, nullptr, 1, 12000 * 9, 3.9f, 0.05f,
       true},
      {"radius clamped to 16 for the intensity, not the range", core_light(0, 0, 20, kGrey, player(0), 1), &dungeon,
       false, nullptr, 1, 12000 * 256, 26, 0.05f, false},
      {"hero scale", core_light(0, 0, 2, kGrey, player(0), 1), &dungeon, false, nullptr, 0.5f, 0.5f * 12000 * 4, 2.6f,
       0.05f, false},
      {"curve with limits", core_light(0, 0, 4, kGrey, player(0), 1), &dungeon, true, &curve, 1, 2500, 5, 0.05f, true},
      {"no radius", core_light(0, 0, 0, kGrey, player(0), 1), &dungeon, true, nullptr, 1, 0, 0.1f, 0, false},
      {"NaN radius", core_light(0, 0, kNaN, kGrey, player(0), 1), &dungeon, true, nullptr, 1, 0, 0.1f, 0, false},
      {"missile of class 0 capped", core_light(0, 0, 8, kGrey, missile(0), 1), &dungeon, false, nullptr, 1, 120000,
       4.0f, 0.12f, false},
      {"missile without class: owned, unchanged", core_light(0, 0, 2, {250, 100, 50}, missile(1), 1), &dungeon, false,
       nullptr, 1, 12000 * 4, 2.6f, 0.05f, false},
      {"decorative", core_light(0, 0, 12, kGrey, 0, 2), &dungeon, true, nullptr, 1, 2000 * 81, 9, 0.12f, false},
      {"warm unowned in a dungeon", core_light(0, 0, 5, {250, 100, 50}), &dungeon, false, nullptr, 1, 22000, 3.8f,
       0.12f, false},
      {"warm unowned in town", core_light(0, 0, 5, {250, 100, 50}), &town, false, nullptr, 1, 36000, 3.8f, 0.12f,
       false},
      {"warm object light", core_light(0, 0, 5, {250, 100, 50}, 3u << 24 | 9), &dungeon, false, nullptr, 1, 22000, 3.8f,
       0.12f, false},
      {"cold unowned", core_light(0, 0, 5, {50, 100, 250}), &dungeon, false, nullptr, 1, 12000 * 25, 6.5f, 0.05f,
       false},
  };
  // The two shadow biases are checked in the loop because they are the same for all kinds,
  // including lights that cast no shadow.
  for (const Case& c : cases) {
    const PointLight p = point_light_for_core_light(c.light, *c.scene, c.allow, c.curve, c.scale);
    EXPECT_FLOAT_EQ(p.intensity, c.intensity) << c.what;
    EXPECT_FLOAT_EQ(p.range, c.range) << c.what;
    EXPECT_FLOAT_EQ(p.radius, c.radius) << c.what;
    EXPECT_EQ(p.shadows_enabled, c.shadows) << c.what;
    EXPECT_FLOAT_EQ(p.shadow_depth_bias, 0.08f) << c.what;
    EXPECT_FLOAT_EQ(p.shadow_normal_bias, 0.6f) << c.what;
  }
  // The light is pure green and the warm colour pure red, so any green left over would show that
  // the blend was not complete, and an unclamped factor of 2 would overshoot the red.
  const PointLight warm =
      point_light_for_core_light(core_light(0, 0, 4, {0, 255, 0}, player(0), 1), dungeon, false, &curve, 1);
  EXPECT_EQ(warm.color, engine::Color::srgb(1, 0, 0)) << "warmth above 1 blends fully to the warm colour";
  const PointLight fire =
      point_light_for_core_light(core_light(0, 0, 4, kGrey, missile(2), 1), dungeon, false, nullptr, 1);
  EXPECT_EQ(fire.color, engine::Color::srgb(1.0f, 0.14f, 0.035f)) << "class 6 takes its colour";
  EXPECT_FLOAT_EQ(fire.radius, 0.24f);
  // An unusable radius also drops the light's own colour: the input is grey, the result white.
  EXPECT_EQ(point_light_for_core_light(core_light(0, 0, kNaN), dungeon, true, nullptr, 1).color,
            engine::Color::white());
}

TEST(LightMapping, HeightsScoresAndFades) {
  // The core lights here have height 0, so each result is the minimum height of its kind. The
  // light's own height counts once it is above that minimum, as 4.0 is above 1.2 in the last of
  // these checks.
  EXPECT_FLOAT_EQ(light_position(core_light(0, 0, 2, {250, 100, 50})).y, 1.7f) << "warm unowned";
  EXPECT_FLOAT_EQ(light_position(core_light(0, 0, 2, kGrey, missile(0), 1)).y, 0.6f) << "missile";
  EXPECT_FLOAT_EQ(light_position(core_light(0, 0, 2, kGrey, player(0), 1)).y, 2.6f) << "owned";
  EXPECT_FLOAT_EQ(light_position(core_light(0, 0, 2)).y, 1.2f) << "the rest";
  EXPECT_FLOAT_EQ(light_position(core_light(0, 0, 2, kGrey, 0, 0, 4.0f)).y, 4.0f) << "a higher light stays";

  PointLight p;
  p.color = engine::Color::white();
  p.intensity = 1000;
  p.range = 4;
  // Illuminance is intensity / (4π d²). At distance 0 the floor of 0.5 gives d² = 0.25, which
  // keeps a light at the focus from scoring infinity.
  const float four_pi = 4 * std::numbers::pi_v<float>;
  EXPECT_FLOAT_EQ(nerith_look::point_light_illuminance(p, {0, 0, 0}, {0, 0, 0}), 1000 / (four_pi * 0.25f))
      << "the distance is at least 0.5";
  EXPECT_FLOAT_EQ(nerith_look::point_light_illuminance(p, {5, 0, 0}, {0, 0, 0}), 0) << "beyond the range";
  // Importance keeps a 3 % share that ignores the range and uses d² + 1, here 25 + 1 = 26. A light
  // whose range ends before the focus can therefore still be ranked against others, where plain
  // illuminance would give 0 for all of them.
  EXPECT_FLOAT_EQ(nerith_look::light_importance_at(p, {5, 0, 0}, {0, 0, 0}), 1000 * 0.03f / (four_pi * 26))
      << "the unwindowed share alone";
  // A NaN position or a negative intensity scores 0, so neither reaches the comparisons that order
  // the lights as NaN or as a negative score.
  EXPECT_FLOAT_EQ(nerith_look::light_importance_at(p, {kNaN, 0, 0}, {0, 0, 0}), 0);
  p.intensity = -1;
  EXPECT_FLOAT_EQ(nerith_look::light_importance_at(p, {1, 0, 0}, {0, 0, 0}), 0);

  // A long frame moves a fade by no more than 1/30 s, here 0.033 / 0.18 = 0.185 instead of jumping
  // to the target. From 0.9 the same step would reach 1.085, so it stops at 1.
  EXPECT_FLOAT_EQ(nerith_look::fade_toward(0, 1, 1.0f, 0.18f), (1.0f / 30) / 0.18f) << "dt capped at 1/30";
  EXPECT_FLOAT_EQ(nerith_look::fade_toward(0.9f, 1, 0.1f, 0.18f), 1) << "never past the target";
  EXPECT_FLOAT_EQ(nerith_look::fade_toward(0.5f, 0, -1, 0.18f), 0.5f) << "negative dt stands still";
  EXPECT_FLOAT_EQ(nerith_look::fade_toward(0.5f, 0, 0.01f, 0), 0) << "no duration: the target";
  EXPECT_FLOAT_EQ(nerith_look::smooth_fade(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(nerith_look::smooth_fade(2), 1);

  // At age 0 the flicker term is 1 - cos 0 = 0, so the expected value is the full 170000. The
  // arguments are the class, the age in ticks and the ticks since the missile was last there.
  EXPECT_FLOAT_EQ(spell_light(1, 0, 0).intensity, 170000 * (1 - 0.5f * (1 - std::cos(0.0f)) * 0.22f))
      << "class 1 has no fade-in";
  EXPECT_FLOAT_EQ(spell_light(0, 0, 0).intensity, 0.5f * 120000) << "half faded in on its first tick";
  EXPECT_FLOAT_EQ(spell_light(1, 5, 2).intensity, 0) << "two ticks after its missile";
  EXPECT_EQ(missile_light_class(65), 6);
  EXPECT_EQ(missile_light_class(3), std::nullopt);
}

// --- The systems ---

class LightsTest : public ::testing::Test {
 protected:
  // The backend variable is set before the headless plugins are added, and the resources and the
  // world root exist before the light plugin comes in. LookSettings is not inserted, so a test
  // runs on the fallback budgets and the scene light fallback until it calls look().
  void SetUp() override {
    setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
    app.add_plugins(host_test::headless_plugins());
    // With 20 ms a frame a fade of 0.18 s needs 9 frames, so the frames(12) used throughout (0.24
    // s) completes any such fade. The step also stays below the 1/30 s cap, so each frame advances
    // a fade by the whole 0.02 / 0.18.
    engine::ManualTimePlugin clock;
    clock.step = std::chrono::milliseconds(20);
    app.add_plugins(std::move(clock));
    SceneState scene;
    scene.in_game = 1;
    scene.level_revision = 1;
    scene.level_type = 1;
    app.insert_resource(std::move(scene));
    app.init_resource<survivors_ui::SurvivorsUiState>();
    app.init_resource<world_extras::WorldExtras>();
    app.init_resource<engine::AmbientLight>();
    root = app.world().spawn(WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
    app.add_plugins(LightPlugin{});
  }
  void TearDown() override { unsetenv("SKARVENDEL_GPU_BACKEND"); }
  SceneState& scene() { return app.world().resource_mut<SceneState>(); }
  // The tick goes up after the update, so the first frame sees the scene as the test left it, and
  // n frames advance the game by n ticks. The increment goes through resource_mut, which marks
  // SceneState as changed for the next frame.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      app.update();
      ++scene().tick;
    }
  }
  // The first call inserts default settings, and that alone changes behaviour: the scene light
  // fallback stops writing and the shadow-map budget starts to run. Call it in a test just when
  // that is wanted.
  look::LookSettings& look() {
    if (!app.world().contains_resource<look::LookSettings>()) app.insert_resource(look::LookSettings{});
    return app.world().resource_mut<look::LookSettings>();
  }

  // Holds copies of the components, not references, so a snapshot taken before some frames can be
  // compared with a later one even if the light has been despawned in between.
  struct Shown {
    ecs::Entity entity;
    GameLight light;
    GameLightState state;
    PointLight point;
    Vec3 at;
    bool volumetric;
  };
  // The game lights by key.
  std::map<std::uint64_t, Shown> game_lights() {
    // Two entities with the same key would collapse into one entry, so a size check on this map
    // also shows that the keys are distinct.
    std::map<std::uint64_t, Shown> out;
    engine::render::detail::for_each<ecs::Entity, const GameLight&, const GameLightState&, const PointLight&,
                                     const engine::Transform&>(app.world(), [&](auto item) {
      auto [e, l, s, p, t] = item;
      out[s.key] = {e, l, s, p, t.translation, app.world().template has<engine::VolumetricLight>(e)};
    });
    return out;
  }
  template <class Marker>
  std::vector<ecs::Entity> entities_with() {
    // The entities are collected first and returned, so callers can change the world while looping
    // over the result. The order is that of the query and says nothing about score or distance.
    std::vector<ecs::Entity> out;
    engine::render::detail::for_each<ecs::Entity, ecs::With<Marker>>(app.world(),
                                                                     [&](ecs::Entity e) { out.push_back(e); });
    return out;
  }

  engine::App app;
  ecs::Entity root;
};

TEST_F(LightsTest, TheFallbackBudgetLightsTheTwentyFourStrongestAndTheRestStayDark) {
  // Thirty lights on one tile, wider ones scoring higher, and one beyond the reach of 18.
  for (int i = 0; i < 30; ++i) scene().lights.push_back(core_light(1, 1, 1.0f + i / 10.0f, kGrey, monster(i)));
  scene().lights.push_back(core_light(30, 0, 3, kGrey, monster(40)));  // beyond the reach of 18
  // Twelve frames bring the chosen lights to a full fade. The radii run from 1.0 to 3.9 at the
  // same spot, so the 24 strongest are monsters 6 to 29.
  frames(12);
  const auto shown = game_lights();
  ASSERT_EQ(shown.size(), 31u) << "every core light has an entity";
  int lit = 0;
  for (const auto& [key, s] : shown) {
    EXPECT_EQ(s.light.index < 31, true);
    EXPECT_EQ(app.world().get<engine::ChildOf>(s.entity)->parent, root);
    if (s.state.lit) {
      ++lit;
      EXPECT_FLOAT_EQ(s.state.fade, 1.0f);
      EXPECT_GT(s.point.intensity, 0.0f);
      // No look settings exist yet, so the shadow-map budget is not running and shadows_enabled is
      // the placement's own choice of one dominant light; the other lit ones must carry the
      // volumetric marker.
      EXPECT_TRUE(s.volumetric || s.point.shadows_enabled) << "a lit light without a shadow map is volumetric";
    } else {
      EXPECT_FLOAT_EQ(s.point.intensity, 0.0f);
      EXPECT_FALSE(s.volumetric) << "a dark light is not";
    }
  }
  EXPECT_EQ(lit, 24);
  EXPECT_FALSE(shown.at(monster(40)).state.lit) << "beyond the reach";
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(shown.at(monster(i)).state.lit) << "the six weakest stay dark";
  EXPECT_TRUE(shown.at(monster(29)).state.lit);
  EXPECT_TRUE(shown.at(monster(29)).point.shadows_enabled) << "the widest light is the dominant one";
  EXPECT_FALSE(shown.at(monster(29)).volumetric);
  EXPECT_FALSE(shown.at(monster(28)).point.shadows_enabled);

  // The budget now exceeds the number of lights, so what still limits the result is the reach: 31
  // lights less the one 30 tiles away.
  look().dungeon.light_budget.game_sources = 100;
  frames(12);
  lit = 0;
  for (const auto& [key, s] : game_lights()) lit += s.state.lit;
  EXPECT_EQ(lit, 30) << "a larger budget from the look lights every candidate";
}

TEST_F(LightsTest, ALitLightKeepsItsPlaceUntilARivalBeatsItByHalfAgain) {
  // With a single slot the two lights compete directly. The light holding it is replaced just when
  // a rival scores more than 1.5 times as much, which stops the slot from flipping between near
  // equals.
  look().dungeon.light_budget.game_sources = 1;
  // Equal lights at the focus; the distance sets the score.
  scene().lights = {core_light(0, 1, 4, kGrey, monster(0)), core_light(0, 1.1f, 4, kGrey, monster(1))};
  frames(12);
  EXPECT_TRUE(game_lights().at(monster(0)).state.lit);
  EXPECT_FALSE(game_lights().at(monster(1)).state.lit);
  // The rival comes a little nearer: still below 1.5 times.
  scene().lights[1].z = 0.95f;
  // The rival is now the nearer of two otherwise equal lights and would win a plain comparison, so
  // this shows the hold and not the order.
  frames(12);
  EXPECT_TRUE(game_lights().at(monster(0)).state.lit) << "the lit light holds";
  // Much nearer: it takes over, and the old one fades instead of vanishing.
  scene().lights[1].z = 0.1f;
  // One frame takes 0.02 / 0.18 = 0.11 off the fade, leaving about 0.89. A light cut off at once
  // would show 0 here.
  frames(1);
  auto shown = game_lights();
  EXPECT_TRUE(shown.at(monster(1)).state.lit);
  EXPECT_FALSE(shown.at(monster(0)).state.lit);
  EXPECT_GT(shown.at(monster(0)).state.fade, 0.8f) << "fading out over 0.18 s";
  frames(12);
  EXPECT_FLOAT_EQ(game_lights().at(monster(0)).point.intensity, 0.0f);
}

TEST_F(LightsTest, RenumberedMonstersKeepTheirLightWhenNearAndOfTheSameColour) {
  scene().lights = {core_light(5, 5, 3, {10, 20, 30}, monster(0)), core_light(9, 9, 3, {10, 20, 30}, monster(1))};
  // The lights must be fully faded in before the ids change, otherwise the one that is lost would
  // have little left to fade out.
  frames(12);
  const auto before = game_lights();
  // Monster 0 renumbered nearby; monster 1 renumbered 3 tiles away.
  scene().lights = {core_light(5.5f, 5.5f, 3, {10, 20, 30}, monster(7)),
                    core_light(12, 9, 3, {10, 20, 30}, monster(8))};
  // Monster 7 appears 0.71 tiles from the light that lost its owner and in the same colour, so it
  // takes over that entity with its fade. Monster 8 appears 3 tiles off, so it starts a new entity
  // and the old light becomes an orphan.
  frames(1);
  auto after = game_lights();
  ASSERT_TRUE(after.contains(monster(7)));
  EXPECT_EQ(after.at(monster(7)).entity, before.at(monster(0)).entity) << "rekeyed";
  EXPECT_FALSE(after.contains(monster(0)));
  ASSERT_TRUE(after.contains(monster(8)));
  EXPECT_NE(after.at(monster(8)).entity, before.at(monster(1)).entity) << "too far: a new light";
  ASSERT_TRUE(after.contains(monster(1))) << "the old one fades out";
  EXPECT_TRUE(after.at(monster(1)).state.orphaned);
  // An orphan has no core light behind it any more, so its index must not point into the scene's
  // list, where other lights now stand.
  EXPECT_EQ(after.at(monster(1)).light.index, kOrphanIndex);
  // A jump below 2 tiles is smoothed, a longer one is not.
  EXPECT_FLOAT_EQ(after.at(monster(7)).at.x, 0.6f * 5.5f + 0.4f * 5);
  EXPECT_FLOAT_EQ(after.at(monster(8)).at.x, 12);
  frames(12);
  EXPECT_FALSE(game_lights().contains(monster(1))) << "despawned at the end of its fade";

  // A new level removes every light at once.
  scene().level_revision = 2;
  // Clearing the list alone would leave the lights fading out as orphans. The new revision is what
  // makes them disappear within the single frame below.
  scene().lights.clear();
  frames(1);
  EXPECT_TRUE(game_lights().empty());
}

TEST_F(LightsTest, TheHerosOwnLightIsScaledNeverDominantAndNeverFlickers) {
  // The local hero flag on this entity is what ties the light owned by player(0) to the hero.
  scene().entities = {entity(player(0), 0, 0, 0, HostEntityFlagLocalHero)};
  // A warm hero light, wider than the other warm light.
  scene().lights = {core_light(0, 0, 6, {250, 100, 50}, player(0), 1),
                    core_light(2, 0, 3, {250, 100, 50}, monster(0), 1)};
  // Even halved, the hero light is the stronger one: 0.5 * 12000 * 36 = 216000 against 12000 * 9 =
  // 108000. It would win the dominant place on strength, so losing it shows that the hero is
  // excluded.
  look().dungeon.hero_light = {.enabled = true, .shadows = true, .game_light_scale = 0.5f};
  // The shadow-map budget needs the Survivors state; without it the placement's own shadow choice shows.
  app.world().remove_resource<survivors_ui::SurvivorsUiState>();
  frames(12);
  auto shown = game_lights();
  const float hero_a = shown.at(player(0)).point.intensity;
  EXPECT_FLOAT_EQ(hero_a, 0.5f * 12000 * 36) << "scaled by game_light_scale";
  EXPECT_FALSE(shown.at(player(0)).point.shadows_enabled) << "not the dominant light";
  EXPECT_TRUE(shown.at(monster(0)).point.shadows_enabled) << "the other light dominates";
  const float monster_a = shown.at(monster(0)).point.intensity;
  // Flicker depends on time, so a few frames must pass before two readings can differ. The
  // monster's light stays within 8 % of 108000, that is 8640 either way.
  frames(3);
  shown = game_lights();
  EXPECT_FLOAT_EQ(shown.at(player(0)).point.intensity, hero_a) << "no flicker";
  EXPECT_NE(shown.at(monster(0)).point.intensity, monster_a) << "a warm light flickers";
  EXPECT_NEAR(shown.at(monster(0)).point.intensity, 12000 * 9, 12000 * 9 * 0.08f);

  look().rt_active = true;
  frames(1);
  for (const auto& [key, s] : game_lights()) EXPECT_FALSE(s.point.shadows_enabled) << "no shadows while ray tracing";
}

TEST_F(LightsTest, NothingHappensWithoutTheWorldRoot) {
  app.world().despawn(root);
  // A light is present, so the empty result comes from the missing root, which the game lights
  // would be children of.
  scene().lights = {core_light(0, 0, 3)};
  frames(2);
  EXPECT_TRUE(game_lights().empty());
  EXPECT_TRUE(entities_with<SpellLight>().empty());
}

TEST_F(LightsTest, SpellSpillsFollowMissilesWithoutLightsOfTheirOwn) {
  // The look asks for 20, but the built-in limit of 12 still holds. Of the 14 bolts the first has
  // its own core light, leaving 13 candidates, and the one farthest away at z = 6.5 is dropped.
  look().dungeon.light_budget.spell_sources = 20;
  // 14 fire bolts in a row, one with its own core light.
  for (std::uint32_t i = 0; i < 14; ++i) scene().entities.push_back(entity(missile(i), 5, 0, i * 0.5f, 0, 1));
  scene().lights = {core_light(0, 0, 2, kGrey, missile(0), 1)};
  frames(1);
  auto spills = entities_with<SpellLight>();
  ASSERT_EQ(spills.size(), 12u) << "at most 12";
  for (ecs::Entity e : spills) {
    EXPECT_NE(app.world().get<SpellLight>(e)->missile_id, missile(0)) << "it has its own light";
    EXPECT_NE(app.world().get<SpellLight>(e)->missile_id, missile(13)) << "the farthest is left out";
    EXPECT_EQ(app.world().get<engine::Name>(e)->value, "Coloured spell spill");
    EXPECT_TRUE(app.world().has<engine::VolumetricLight>(e));
  }
  // Spills over a smaller budget go within one frame. Lingering is for spills whose missile has
  // disappeared, as the next step shows.
  look().dungeon.light_budget.spell_sources = 3;
  frames(1);
  EXPECT_EQ(entities_with<SpellLight>().size(), 3u) << "the look's smaller budget";
  // The first frame without the missiles is one tick after they were last seen, still inside the 4
  // ticks of class 0. The four frames after it carry the spills past that limit.
  scene().entities.clear();
  scene().lights.clear();
  frames(1);
  EXPECT_EQ(entities_with<SpellLight>().size(), 3u) << "their missiles are gone: they linger";
  frames(4);
  EXPECT_TRUE(entities_with<SpellLight>().empty()) << "after the linger time of class 0, 4 ticks";

  // A lightning bolt: at full strength at once, gone two ticks after its missile.
  scene().entities = {entity(missile(20), 5, 1, 1, 0, 4)};
  scene().lights.clear();
  frames(1);
  ASSERT_EQ(entities_with<SpellLight>().size(), 1u);
  const ecs::Entity bolt = entities_with<SpellLight>()[0];
  // The flicker takes off at most 22 %, so a fully faded in bolt has at least 132600, above the
  // 119000 checked here. A fade-in at half strength would stay below it.
  EXPECT_GT(app.world().get<PointLight>(bolt)->intensity, 170000 * 0.7f);
  scene().entities.clear();
  frames(1);
  ASSERT_TRUE(app.world().is_alive(bolt)) << "it lingers";
  frames(1);
  EXPECT_FALSE(app.world().is_alive(bolt)) << "gone after its linger time of 2 ticks";

  // Time going back restarts the fade-in.
  scene().entities = {entity(missile(21), 5, 1, 1, 0, 2)};
  frames(5);
  const ecs::Entity fire = entities_with<SpellLight>()[0];
  // Five frames after its birth the tick goes back by 10, to five ticks before the spill was born.
  // Its age would be negative, so the birth tick is reset to the current one and the fade-in
  // starts over at 60000.
  scene().tick -= 10;
  frames(1);
  EXPECT_EQ(app.world().get<SpellLight>(fire)->born_tick, app.world().get<SpellLight>(fire)->seen_tick);
  EXPECT_LT(app.world().get<PointLight>(fire)->intensity, 0.6f * 120000) << "half faded in again";

  // Not in the classic view.
  app.world().insert_resource(render_mode::RenderMode{render_mode::kRenderClassic});
  frames(1);
  EXPECT_TRUE(entities_with<SpellLight>().empty());
}

TEST_F(LightsTest, EnvironmentSpillsTakeWholeApertureGroupsAndHoldAgainstWeakRivals) {
  look().dungeon.light_budget.environment_sources = 3;
  // Group 0 means a single anchor without the group component. The GlobalTransform is given along
  // with the Transform so that the anchor's world position is right in the very first frame,
  // whether or not transforms have been propagated by then.
  auto anchor = [&](Vec3 at, std::uint64_t group = 0, std::uint8_t kind = 0) {
    const ecs::Entity e = app.world().spawn(
        v2a_env::EnvironmentLightAnchor{{1, 1, 1}, 2.0f, kind}, engine::Transform::from_translation(at),
        engine::GlobalTransform::from_translation(at), engine::Visibility::Inherited);
    if (group) app.world().insert(e, ApertureLightGroup{group});
    return e;
  };
  // The best single anchor, then a group of three, then a weaker single one.
  const ecs::Entity best = anchor({0, 0, 0.5f});
  // The three share group 7 and are lit together or not at all. They rank after the best anchor
  // and before the weak one.
  const ecs::Entity g1 = anchor({0, 0, 1.0f}, 7), g2 = anchor({0, 0, 1.1f}, 7), g3 = anchor({0, 0, 1.2f}, 7);
  const ecs::Entity weak = anchor({0, 0, 3});
  const ecs::Entity far = anchor({0, 0, 40});
  // The best anchor takes one of the three slots. The group needs three and finds two, so it is
  // passed over as a whole, and the search goes on down to the weak anchor instead of stopping.
  // The anchor 40 tiles away is out of reach.
  frames(1);
  // Finds the spill by the anchor it records, and gives an empty result when that anchor has none.
  // A spill that is fading out is still found, so tests look at SpillFade::wanted to tell whether
  // it was chosen.
  auto spill_of = [&](ecs::Entity a) -> std::optional<ecs::Entity> {
    for (ecs::Entity s : entities_with<EnvironmentSpill>())
      if (app.world().get<EnvironmentSpill>(s)->anchor == a) return s;
    return std::nullopt;
  };
  EXPECT_TRUE(spill_of(best));
  EXPECT_FALSE(spill_of(g1)) << "three in a group with two free slots: none";
  EXPECT_FALSE(spill_of(g2));
  EXPECT_FALSE(spill_of(g3));
  EXPECT_TRUE(spill_of(weak)) << "a lower single anchor still fits";
  EXPECT_FALSE(spill_of(far));
  const ecs::Entity spill = *spill_of(best);
  EXPECT_EQ(app.world().get<engine::ChildOf>(spill)->parent, best);
  EXPECT_EQ(app.world().get<engine::Name>(spill)->value, "Decorative environment spill");
  EXPECT_TRUE(app.world().has<engine::VolumetricLight>(spill));
  // The translation is relative to the anchor, since the spill is its child: the light sits 0.38
  // in front of it on its own z axis.
  EXPECT_EQ(app.world().get<engine::Transform>(spill)->translation, (Vec3{0, 0, 0.38f}));

  // The spills must finish fading in first, so that the weak one below has a fade to run out and
  // is still alive a frame later.
  frames(12);
  look().dungeon.light_budget.environment_sources = 4;
  frames(1);
  EXPECT_TRUE(spill_of(g1) && spill_of(g2) && spill_of(g3)) << "now the group fits whole";
  EXPECT_TRUE(spill_of(best));
  ASSERT_TRUE(spill_of(weak)) << "still there while it fades out";
  EXPECT_FALSE(app.world().get<SpillFade>(*spill_of(weak))->wanted);
  frames(12);
  EXPECT_FALSE(spill_of(weak)) << "despawned at the end of its fade";

  // The budget of one: the held anchor keeps its spill against a rival below 1.5 times its score.
  look().dungeon.light_budget.environment_sources = 1;
  for (ecs::Entity e : {g1, g2, g3, weak, far}) app.world().despawn(e);
  frames(12);
  // At 0.45 against 0.5 the rival is slightly nearer and scores a little higher, but nowhere near
  // 1.5 times, so the held anchor keeps the single slot.
  const ecs::Entity rival = anchor({0, 0, 0.45f});
  frames(2);
  EXPECT_TRUE(app.world().get<SpillFade>(*spill_of(best))->wanted) << "the held anchor holds";
  EXPECT_FALSE(spill_of(rival));

  // A town well anchor: its spill copies the well light and is not volumetric.
  const ecs::Entity well =
      app.world().spawn(v2a_env::TownWellLight{0, 1.5f}, engine::Transform::from_xyz(0, 0, 0.05f),
                        engine::GlobalTransform::from_translation({0, 0, 0.05f}), engine::Visibility::Inherited);
  app.world().despawn(best);
  app.world().despawn(rival);
  // The second frame matters: the spill itself carries a TownWellLight, the component that marks a
  // well anchor, so from then on it could be taken for an anchor and given a spill of its own.
  frames(2);
  ASSERT_TRUE(spill_of(well));
  EXPECT_EQ(app.world().get<v2a_env::TownWellLight>(*spill_of(well))->kind, 0u);
  EXPECT_FALSE(app.world().has<engine::VolumetricLight>(*spill_of(well)));
  EXPECT_EQ(app.world().get<engine::Transform>(*spill_of(well))->translation, (Vec3{0, 1.5f, 0}));
  EXPECT_EQ(entities_with<EnvironmentSpill>().size(), 1u) << "a spill is not an anchor itself";

  // Leaving the game skips the fade that a lost place in the budget would start, so one frame is
  // enough.
  scene().in_game = 0;
  frames(1);
  EXPECT_TRUE(entities_with<EnvironmentSpill>().empty()) << "removed at once when disabled";
}

// --- The shadow-map budget ---

class ShadowBudgetTest : public LightsTest {
 protected:
  // The base set-up must come first because look() needs the app and its world. The call inserts
  // the look settings, without which the shadow-map budget does not run.
  void SetUp() override {
    LightsTest::SetUp();
    look().dungeon.light_budget.shadow_maps = 4;
  }
  // A plain point light `d` tiles in front of the focus (0, 0.8, 0).
  ecs::Entity light(float d, float intensity = 100000) {
    // The light stands level with the focus, so its distance is exactly `d`, and lights of equal
    // intensity rank by `d` alone. The GlobalTransform is set by hand to be right from the first
    // frame.
    PointLight p;
    p.intensity = intensity;
    p.range = 10;
    return app.world().spawn(std::move(p), engine::Transform::from_xyz(d, 0.8f, 0),
                             engine::GlobalTransform::from_translation({d, 0.8f, 0}), engine::Visibility::Inherited);
  }
  bool shadowed(ecs::Entity e) { return app.world().get<PointLight>(e)->shadows_enabled; }
  bool volumetric(ecs::Entity e) { return app.world().has<engine::VolumetricLight>(e); }
};

TEST_F(ShadowBudgetTest, TheNearestLightsGetTheFewShadowMaps) {
  std::vector<ecs::Entity> lights;
  for (int i = 0; i < 6; ++i) lights.push_back(light(1.0f + i));
  struct Case {
    std::size_t maps;
    int shadowed;
  };
  // Asking for 10 maps still gives 4, the upper limit. The cases go upward, so the lights that
  // already hold a map are also the nearest ones and the preference for holders does not affect
  // the result.
  for (const Case c : {Case{0, 0}, Case{2, 2}, Case{10, 4}}) {
    look().dungeon.light_budget.shadow_maps = c.maps;
    frames(1);
    int n = 0;
    for (std::size_t i = 0; i < lights.size(); ++i) {
      n += shadowed(lights[i]);
      EXPECT_EQ(volumetric(lights[i]), !shadowed(lights[i])) << "lit without a map: volumetric";
      EXPECT_EQ(shadowed(lights[i]), static_cast<int>(i) < c.shadowed) << "the nearest first";
    }
    EXPECT_EQ(n, c.shadowed) << c.maps << " maps asked";
  }

  // The dark light is the nearest of all and gets the volumetric marker by hand below, so the
  // checks show that it is refused a map and that the marker is actively removed.
  const ecs::Entity dark = light(0.5f, 0);
  const ecs::Entity hero = light(0.6f);
  app.world().insert(hero, look::HeroLight{});
  const ecs::Entity well = light(9);
  app.world().insert(well, v2a_env::TownWellLight{});
  app.world().insert(dark, engine::VolumetricLight{});
  frames(2);  // a new light is not visible until its first frame's visibility pass
  EXPECT_FALSE(volumetric(dark)) << "a light at 0 never carries the marker";
  EXPECT_FALSE(shadowed(dark));
  EXPECT_TRUE(shadowed(hero)) << "the hero light casts shadows when its look says so";
  EXPECT_FALSE(volumetric(hero));
  EXPECT_FALSE(volumetric(well)) << "nor does a town well light";

  // With ray tracing on, the ordinary lights give up their maps and become volumetric, while the
  // hero light gets neither.
  look().rt_active = true;
  frames(1);
  for (ecs::Entity e : lights) {
    EXPECT_FALSE(shadowed(e)) << "no shadow maps while ray tracing";
    EXPECT_TRUE(volumetric(e));
  }
  EXPECT_FALSE(volumetric(hero));
}

// The 3D view draws the cube maps of exactly the lights the budget chose: the engine's budget follows it,
// each cube is seen from a chosen light, and a crowded run leaves one.
TEST_F(ShadowBudgetTest, TheViewDrawsTheMapsOfTheChosenLights) {
  // The camera and the floor are needed for the main pass to have a draw, because the faces buffer
  // is reached through that draw's bind group.
  auto& images = app.world().resource_mut<engine::Assets<engine::Image>>();
  auto target = images.add(engine::Image::new_render_target(64, 64, engine::TextureFormat::Rgba8UnormSrgb));
  engine::Camera camera;
  camera.target = engine::RenderTarget::image(target);
  app.world().spawn(engine::Camera3d{}, std::move(camera), engine::Projection::perspective(1.2f, 1.0f, 0.1f, 50.0f),
                    engine::Transform::from_xyz(0, 6, 12));
  engine::Mesh floor;
  floor.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION,
                         std::vector<Vec3>{{-8, 0, -8}, {8, 0, -8}, {8, 0, 8}, {-8, 0, 8}});
  floor.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(4, Vec3{0, 1, 0}));
  // The corners are ordered so that the triangles face up, in line with the normals above and
  // towards the camera at height 6.
  floor.insert_indices(engine::Indices::u16({0, 2, 1, 0, 3, 2}));
  app.world().spawn(engine::Mesh3d{app.world().resource_mut<engine::Assets<engine::Mesh>>().add(std::move(floor))},
                    engine::MeshMaterial3d<engine::StandardMaterial>{
                        app.world().resource_mut<engine::Assets<engine::StandardMaterial>>().add({})},
                    engine::Transform{}, engine::Visibility::Inherited);
  std::vector<ecs::Entity> lights;
  for (int i = 0; i < 4; ++i) lights.push_back(light(1.0f + i));
  // Frames, passes and buffer contents are recorded by the null renderer alone, so the test stops
  // here if another backend was created.
  auto* null = dynamic_cast<gpu::NullRenderer*>(engine::app_renderer(app));
  ASSERT_NE(null, nullptr);
  // The eyes of the cube maps of the last frame, from the faces buffer the main pass reads. The faces are
  // the maps the frame drew or kept from an earlier frame less the sun's cascades (as many as the latest
  // frame that drew them drew).
  engine::ShadowMapStats before;
  // Cascades kept from an earlier frame have no pass in the last one, so the search goes back to
  // the latest frame that drew any. It returns 0 when no frame did.
  auto cascades = [&] {
    for (auto f = null->frames().rbegin(); f != null->frames().rend(); ++f) {
      std::size_t n = 0;
      for (auto& p : f->passes) n += p.label.starts_with("shadow_directional_");
      if (n) return n;
    }
    return std::size_t{0};
  };
  auto cube_eyes = [&] {
    std::vector<float> eyes;
    const auto& passes = null->frames().back().passes;
    const auto& after = app.world().resource<engine::ShadowMapStats>();
    // The statistics are running totals, so `before` is subtracted to get the faces of one frame.
    // Kept faces count as well, because the buffer describes them too. Without the cascades, what
    // is left is six faces for each cube.
    const std::size_t faces = (after.drawn + after.kept) - (before.drawn + before.kept) - cascades();
    for (auto& p : passes) {
      if (p.label != "main" || p.draws.empty()) continue;
      const auto* group = null->bind_group(p.draws[0].bind_groups[0]);
      for (auto& e : group->entries) {
        // Binding 5 of the first bind group is the faces buffer; the other entries are skipped.
        if (e.binding != 5) continue;
        const auto* bytes = null->buffer_bytes(e.buffer);
        // Each cube's +X face maps its eye to x = y = w = 0; its eye's X is where the face looks from.
        for (std::size_t cube = 0; cube * 6 < faces; ++cube) {
          engine::Mat4 m;
          // A cube takes six 4x4 float matrices of 64 bytes, 384 in all, so cube * 384 is the
          // offset of its +X face. memcpy reads the matrix out of raw bytes without assuming their
          // alignment.
          std::memcpy(&m, bytes->data() + cube * 384, sizeof m);
          for (const auto& l : lights) {
            const Vec3 at = app.world().get<engine::GlobalTransform>(l)->translation();
            const auto clip = m * engine::Vec4{at.x, at.y, at.z, 1};
            // The lights stand in a row along X, so for a +X face they are all straight ahead or
            // behind and clip x and y are near 0 for each of them. What tells the eye from its
            // neighbours is w, the distance along the view: 0 at the eye and 1 or more at the
            // others.
            if (std::fabs(clip.x) < 1e-3f && std::fabs(clip.y) < 1e-3f && std::fabs(clip.w) < 1e-3f)
              eyes.push_back(at.x);
          }
        }
      }
    }
    // A cube that matches no light, or two of them, makes this count differ from the number of
    // faces.
    EXPECT_EQ(eyes.size() * 6, faces) << "every cube belongs to one light";
    return eyes;
  };
  struct Case {
    std::size_t maps;
    bool crowded;
    std::vector<float> eyes;  // the lights whose cubes are drawn, by position
  };
  // The order of `eyes` counts, since the vectors are compared element by element: the cubes must
  // be in the buffer nearest light first. The crowded case has room for four maps but draws the
  // one of the nearest light.
  for (const Case& c : {Case{4, false, {1, 2, 3, 4}}, Case{2, false, {1, 2}}, Case{4, true, {1}}, Case{0, false, {}}}) {
    look().dungeon.light_budget.shadow_maps = c.maps;
    app.world().resource_mut<survivors_ui::SurvivorsUiState>().in_run = c.crowded ? 1 : 0;
    scene().entities.clear();
    for (int i = 0; c.crowded && i < 30; ++i) scene().entities.push_back(entity(monster(i), 1, 0, 0));
    // The first frame applies the new budget. The totals are taken after it, so the difference
    // read in cube_eyes covers exactly the one frame that follows.
    frames(1);
    before = app.world().resource<engine::ShadowMapStats>();
    frames(1);
    EXPECT_EQ(app.world().resource<engine::ShadowMapBudget>().point_lights, c.eyes.size()) << c.maps;
    EXPECT_EQ(cube_eyes(), c.eyes) << c.maps << " maps, crowded " << c.crowded;
  }
}

TEST_F(ShadowBudgetTest, AHeldMapGoesOnlyToARivalTwiceAsStrongAndTiesToTheLowerEntity) {
  look().dungeon.light_budget.shadow_maps = 1;
  // Both lights stand at distance 2, so their illuminances have the same ratio as their
  // intensities: 1.9, then 2.0, then 2.1 times the held light.
  const ecs::Entity held = light(2, 100000);
  frames(2);
  ASSERT_TRUE(shadowed(held));
  const ecs::Entity rival = light(2, 190000);
  frames(2);
  EXPECT_TRUE(shadowed(held)) << "below twice its illuminance";
  EXPECT_FALSE(shadowed(rival));
  app.world().get_mut<PointLight>(rival)->intensity = 200000;
  frames(1);
  // At 200000 the rival equals the doubled score of the holder. The tie goes to the lower entity,
  // the light spawned first, so the result does not depend on the order of the query.
  EXPECT_TRUE(shadowed(held)) << "at exactly twice, the lower entity wins";
  app.world().get_mut<PointLight>(rival)->intensity = 210000;
  frames(1);
  EXPECT_TRUE(shadowed(rival));
  EXPECT_FALSE(shadowed(held));
}

TEST_F(ShadowBudgetTest, ACrowdedSurvivorsRunLeavesOneMapAndNoneForTheHero) {
  const ecs::Entity hero = light(0.5f);
  app.world().insert(hero, look::HeroLight{});
  const ecs::Entity a = light(1), b = light(2);
  frames(1);
  // Replaces the whole entity list, so each step sees exactly `n` monsters and none from the step
  // before.
  auto monsters = [&](int n) {
    scene().entities.clear();
    for (int i = 0; i < n; ++i) scene().entities.push_back(entity(monster(i), 1, 0, 0));
  };
  auto run = [&](bool on) { app.world().resource_mut<survivors_ui::SurvivorsUiState>().in_run = on ? 1 : 0; };
  struct Step {
    bool in_run;
    int monsters;
    bool crowded;
  };
  // The steps build on each other. The crowd starts at 30 monsters and lasts until the count falls
  // below 20, so 25 means no crowd on the way up but a crowd on the way down. Outside a run even
  // 100 monsters do not count.
  for (const Step s : {Step{false, 100, false}, Step{true, 25, false}, Step{true, 30, true}, Step{true, 25, true},
                       Step{true, 20, true}, Step{true, 19, false}}) {
    run(s.in_run);
    monsters(s.monsters);
    frames(1);
    const int n = shadowed(hero) + shadowed(a) + shadowed(b);
    EXPECT_EQ(n, s.crowded ? 1 : 3) << s.monsters << " monsters, run " << s.in_run;
    if (s.crowded) {
      EXPECT_FALSE(shadowed(hero)) << "no hero shadow in a crowd";
      EXPECT_TRUE(shadowed(a)) << "the best other light";
    }
  }
  run(true);
  monsters(30);
  frames(1);
  // The crowd state is on when the game stops. With 25 monsters it would have stayed on in an
  // unbroken run, so three maps after the return show that the stop reset it.
  scene().in_game = 0;
  frames(1);
  EXPECT_FALSE(shadowed(a)) << "no game: nothing is eligible";
  scene().in_game = 1;
  monsters(25);
  frames(1);
  EXPECT_EQ(shadowed(hero) + shadowed(a) + shadowed(b), 3) << "the crowd ended with the game";
}

TEST_F(ShadowBudgetTest, WithoutLookSettingsTheBudgetDoesNotRun) {
  // Removes the settings that SetUp inserted. Calling look() after this would insert them again
  // and turn the budget back on.
  app.world().remove_resource<look::LookSettings>();
  const ecs::Entity e = light(1);
  // Set by hand to a value the budget would also have had to pair with removing or adding the
  // marker; both staying as they are shows that nothing touched the light.
  app.world().get_mut<PointLight>(e)->shadows_enabled = true;
  frames(2);
  EXPECT_TRUE(shadowed(e));
  EXPECT_FALSE(volumetric(e));
}

// --- The raster sun and the scene light fallback ---

TEST_F(LightsTest, TheFallbackLightsATownBrightAndADungeonDarkWithTheWorldExtrasOverrides) {
  app.world().spawn(engine::Exposure{});
  frames(1);
  const auto suns = entities_with<Sun>();
  ASSERT_EQ(suns.size(), 1u);
  const ecs::Entity sun = suns[0];
  EXPECT_EQ(app.world().get<engine::Name>(sun)->value, "Sun");
  EXPECT_FALSE(app.world().has<engine::ChildOf>(sun));
  // Returns a copy of the component as it is now, so each check has to call it again after a
  // frame.
  auto light = [&] { return *app.world().get<engine::DirectionalLight>(sun); };
  auto ambient = [&] { return app.world().resource<engine::AmbientLight>().brightness; };
  auto ev100 = [&] {
    float v = 0;
    engine::render::detail::for_each<const engine::Exposure&>(app.world(),
                                                              [&](const engine::Exposure& e) { v = e.ev100; });
    return v;
  };
  EXPECT_FLOAT_EQ(light().illuminance, 0) << "a dungeon: no sun";
  EXPECT_TRUE(light().shadows_enabled) << "a sun never lit keeps its spawn value";
  EXPECT_FLOAT_EQ(ambient(), 350);
  EXPECT_FLOAT_EQ(ev100(), 9.7f) << "no exposure given: untouched";

  scene().level_type = 0;
  frames(1);
  EXPECT_FLOAT_EQ(light().illuminance, 25000) << "the town";
  EXPECT_TRUE(light().shadows_enabled);
  EXPECT_FLOAT_EQ(ambient(), 1500);

  // Unlike the first dungeon check, the sun has been lit in town before, and this change from lit
  // to unlit is what switches its shadows off.
  scene().level_type = 2;
  frames(1);
  EXPECT_FLOAT_EQ(light().illuminance, 0);
  EXPECT_FALSE(light().shadows_enabled) << "shadows off with the sun";

  scene().level_type = 0;
  frames(1);
  ASSERT_FLOAT_EQ(light().illuminance, 25000);
  auto& lighting = app.world().resource_mut<world_extras::WorldExtras>().lighting;
  lighting.flags = 0xF;
  // The values are the ambient light, the exposure, the three parts of the sun's direction and the
  // sun's intensity. An ambient of 0.5 gives 900, and an exposure of 2 lowers ev100 by log2(2) = 1
  // to 8.7.
  lighting.values = {0.5f, 2.0f, 0, 0, 0, 0};
  frames(1);
  EXPECT_FLOAT_EQ(light().illuminance, 0) << "a sun intensity of 0 turns the sun off, also in town";
  EXPECT_FALSE(light().shadows_enabled);
  EXPECT_FLOAT_EQ(ambient(), 900);
  EXPECT_FLOAT_EQ(ev100(), 8.7f);
  EXPECT_EQ(app.world().get<engine::Transform>(sun)->translation, (Vec3{0, 30, 0})) << "no direction: overhead";
  struct Exposure {
    float value, ev100;
  };
  // The exposure is held at 0.01 or more before the logarithm: 9.7 - log2(0.01) = 16.343856. Zero,
  // 0.001 and NaN all end there, so no infinite or NaN ev100 reaches the camera.
  for (const Exposure e : {Exposure{1, 9.7f}, Exposure{0, 9.7f - std::log2(0.01f)}, Exposure{0.001f, 16.343856f},
                           Exposure{kNaN, 16.343856f}}) {
    app.world().resource_mut<world_extras::WorldExtras>().lighting.values[1] = e.value;
    frames(1);
    EXPECT_NEAR(ev100(), e.ev100, 1e-4f) << e.value;
  }
  app.world().resource_mut<world_extras::WorldExtras>().lighting.values = {1, 1, 0, 2, 0, 0.4f};
  frames(1);
  // An intensity of 0.4 scales the town's 25000 to 10000.
  EXPECT_FLOAT_EQ(light().illuminance, 10000);
  EXPECT_EQ(app.world().get<engine::Transform>(sun)->translation, (Vec3{0, 30, 0})) << "(0, 2, 0) points straight up";
  app.world().resource_mut<world_extras::WorldExtras>().lighting.values = {1, 1, 3, 0, 4, 0.4f};
  frames(1);
  // The direction is normalised and the sun placed 30 away: (3, 0, 4) has length 5, giving (0.6,
  // 0, 0.8) * 30 = (18, 0, 24).
  EXPECT_EQ(app.world().get<engine::Transform>(sun)->translation, (Vec3{18, 0, 24}));

  // With look settings the fallback writes nothing.
  look();
  // Both the brightness and its override are changed, so a fallback that still ran would overwrite
  // the 5.
  app.world().resource_mut<engine::AmbientLight>().brightness = 5;
  app.world().resource_mut<world_extras::WorldExtras>().lighting.values[0] = 3;
  frames(1);
  EXPECT_FLOAT_EQ(ambient(), 5);
}

// Builds its own app and calls update() directly, because the fixture's frames() touches
// SceneState after each frame and would mark it as changed every time.
TEST(SceneLightFallback, AFrameWithoutChangesWritesNothing) {
  setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
  engine::App app;
  app.add_plugins(host_test::headless_plugins());
  app.init_resource<SceneState>();
  app.init_resource<world_extras::WorldExtras>();
  app.init_resource<engine::AmbientLight>();
  app.add_plugins(LightPlugin{});
  app.update();
  EXPECT_FLOAT_EQ(app.world().resource<engine::AmbientLight>().brightness, 350);
  app.world().resource_mut<engine::AmbientLight>().brightness = 7;  // another writer
  app.update();
  EXPECT_FLOAT_EQ(app.world().resource<engine::AmbientLight>().brightness, 7) << "neither resource changed";
  // Nothing is written: asking for mutable access is enough to mark the resource as changed, and
  // the fallback then puts its own value back over the 7.
  app.world().resource_mut<SceneState>();
  app.update();
  EXPECT_FLOAT_EQ(app.world().resource<engine::AmbientLight>().brightness, 350);
  unsetenv("SKARVENDEL_GPU_BACKEND");
}

}  // namespace
}  // namespace skarvendel_host::app::lights
