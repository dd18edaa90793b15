// What the look asks of the 3D view, without the engine: the projection, the effects decision, the
// shadow maps and cascades, the scene lighting (references: the EV100 and sun placement formulas) and the
// hero light's range, smoothing and crowded-run hysteresis.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/frame/look/look_apply.hpp"
#include "app/frame/look/look_presets.hpp"

namespace skarvendel_host::app::look {
namespace {

// Exercises the functions that turn a look and its scene into values for the 3D view, mostly by
// changing a few fields of the default look and comparing the result with a number worked out in
// the test. Most calls depend on their arguments alone. The light position, the crowded flag and
// the frame statistics carry over between frames, so their tests feed one result into the next
// call and the order of steps matters. The factor here turns degrees into radians.
constexpr float kDeg = 0.017453292f;

TEST(LookApplyTest, ProjectionMapSizesAndCascadesKeepTheirLimits) {
  // The field of view is held to 1 to 120 degrees, so 0 and 500 land on the two ends. A zero angle
  // would make the tangent in the distance formula zero and the distance infinite.
  CameraLook camera = look_settings_default().camera;
  camera.fov = 0;
  EXPECT_FLOAT_EQ(look_projection(camera, std::nullopt, false).fov_y, 1 * kDeg);
  camera.fov = 500;
  const LookProjection wide = look_projection(camera, std::nullopt, false);
  EXPECT_FLOAT_EQ(wide.fov_y, 120 * kDeg);
  // Half of the clamped 120 degrees is 60, and half the view height over its tangent is the camera
  // distance. Near and far both derive from this distance, so the angle must be clamped before it
  // is used.
  const float d = camera.view_height * 0.5f / std::tan(60 * kDeg);
  EXPECT_FLOAT_EQ(wide.far, d * 6 + 200) << "the far plane follows the clamped field of view";
  EXPECT_FLOAT_EQ(*wide.near, std::clamp(d * 0.25f, 0.1f, 20.0f));
  // A quarter of 0.2 is 0.05, which lies under the 0.1 floor, so the near plane stops at 0.1.
  EXPECT_FLOAT_EQ(*look_projection(camera, 0.2f, false).near, 0.1f) << "a nearer rig camera";
  EXPECT_FALSE(look_projection(camera, 3.0f, true).near) << "an overridden view keeps its near plane";

  struct MapCase {
    std::uint64_t directional, point;
    std::uint32_t directional_used, point_used;
  };
  // Sizes go up to the next power of two and are then held to a range: 512 to 8192 for directional
  // maps, 128 to 4096 for point maps. So 3000 becomes 4096, 129 becomes 256, and 1024 stays as it
  // is.
  for (const MapCase& c : {MapCase{300, 0, 512, 128}, MapCase{9000, 5000, 8192, 4096}, MapCase{3000, 1024, 4096, 1024},
                           MapCase{0, 129, 256, 256}}) {
    ShadowLook s;
    s.directional_map_size = c.directional;
    s.point_map_size = c.point;
    EXPECT_EQ(directional_shadow_map_size(s), c.directional_used) << c.directional;
    EXPECT_EQ(point_shadow_map_size(s), c.point_used) << c.point;
  }

  LookSettings settings = look_settings_default();
  // The count is held to 1 to 4, and an overridden view raises the lower end to 3. So 0 gives 1, 7
  // gives 4, and 1 under the override gives 3.
  for (const auto& [cascades, override_view, count] :
       {std::tuple{0ull, false, 1u}, {7ull, false, 4u}, {2ull, false, 2u}, {1ull, true, 3u}, {4ull, true, 4u}}) {
    settings.shadows.cascades = cascades;
    EXPECT_EQ(look_cascades(settings, override_view, 40).count, count) << cascades << " " << override_view;
  }
  // Without the override the bounds are offset by 2F and scaled by 2F over the look's own distance.
  settings.shadows.cascades = 1;
  // The 5 degrees are half of the default look's field of view, so this breaks if that default
  // changes. The focus distance is half of this camera distance, rounded to a whole number.
  const float own = settings.camera.view_height * 0.5f / std::tan(5 * kDeg);
  const std::int32_t f = focus_distance(settings, std::nullopt);
  EXPECT_EQ(f, static_cast<std::int32_t>(std::round(own * 0.5f)));
  const LookCascades c = look_cascades(settings, false, f);
  // Twice the focus distance is about the look's own distance again, so the scale is close to 1
  // and the bounds lie near h - 30, h + 12 and h + 25. The scale never drops under 0.25, nor the
  // minimum distance under 0.1.
  const float h = 2.0f * static_cast<float>(f), g = std::max(h / own, 0.25f);
  EXPECT_FLOAT_EQ(c.maximum_distance, h + 25 * g);
  EXPECT_FLOAT_EQ(c.first_cascade_far, 12 * g + h);
  EXPECT_FLOAT_EQ(c.minimum_distance, std::max(h - 30 * g, 0.1f));
  EXPECT_EQ(focus_distance(settings, std::numeric_limits<float>::quiet_NaN()), f) << "an unusable rig distance";
}

TEST(LookApplyTest, TheEffectsDecision) {
  LookSettings s = look_settings_default();
  s.antialiasing = AntiAliasing::Msaa;
  s.ssao = true;
  s.contact_shadows = true;
  struct Case {
    const char* what;
    bool rt, reduced, fallback;
    AntiAliasing aa;
    bool ssao, contact;
  };
  // The first two rows show that SSAO stays off when MSAA was asked for, even where the fallback
  // has switched to SMAA. In the last row reduced effects win over ray tracing, which is still set
  // there, so the result is SMAA and not TAA.
  const Case cases[] = {
      {"MSAA with SSAO asked for", false, false, false, AntiAliasing::Msaa, false, true},
      {"the MSAA fallback", false, false, true, AntiAliasing::Smaa, false, true},
      {"ray tracing", true, false, false, AntiAliasing::Taa, false, false},
      {"reduced effects", true, true, false, AntiAliasing::Smaa, false, false},
  };
  for (const Case& c : cases) {
    s.rt_active = c.rt;
    const LookEffects e = decide_look_effects(s, c.reduced, c.fallback);
    EXPECT_EQ(e.antialiasing, c.aa) << c.what;
    EXPECT_EQ(e.ssao, c.ssao) << c.what;
    EXPECT_EQ(e.contact_shadows, c.contact) << c.what;
  }
  s.rt_active = false;
  s.antialiasing = AntiAliasing::Smaa;
  EXPECT_TRUE(decide_look_effects(s, false, false).ssao);

  s.antialiasing = AntiAliasing::Msaa;
  // The limit of 2,000,000 is inclusive: one less keeps MSAA. Each of the last two calls changes
  // one flag of this passing call, so the refusal can come from that flag alone.
  EXPECT_TRUE(msaa_fallback(s, false, true, true, 2'000'000));
  EXPECT_FALSE(msaa_fallback(s, false, true, true, 1'999'999));
  EXPECT_FALSE(msaa_fallback(s, false, false, true, 2'000'000)) << "outside a Survivors run";
  EXPECT_FALSE(msaa_fallback(s, true, true, true, 2'000'000)) << "on the calibration screen";

  // Names match by exact case, and a name that is not known counts as medium: "Low" and the empty
  // string both give 1, while "low" gives 0.
  for (const auto& [text, level] : {std::pair{"low", 0}, {"Low", 1}, {"medium", 1}, {"high", 2}, {"ultra", 3}, {"", 1}})
    EXPECT_EQ(ssao_quality_level(text), level) << text;
}

TEST(LookApplyTest, SceneLightingFollowsTheSceneAndTheEnvironment) {
  LookSettings s = look_settings_default();
  SceneLook scene = s.dungeon;
  scene.exposure = 0;
  s.exposure = 0;
  EXPECT_FLOAT_EQ(scene_lighting(s, scene, nullptr, false, 1).ev100, 9.7f);
  // The exposures of the look and the scene add up and are taken off the base value: 9.7 - (1 +
  // 0.6) = 8.1. A higher exposure setting thus means a lower EV100 and a brighter picture.
  s.exposure = 1;
  scene.exposure = 0.6f;
  EXPECT_FLOAT_EQ(scene_lighting(s, scene, nullptr, false, 1).ev100, 9.7f - 1.6f);

  // The sun sits 30 units from the origin. Straight up leaves nothing for x and z, and at
  // elevation 0 an azimuth of 90 points along positive x.
  scene.sun_elevation = 90;
  const auto up = scene_lighting(s, scene, nullptr, false, 1).sun_position;
  EXPECT_NEAR(up[0], 0, 1e-4);
  EXPECT_NEAR(up[1], 30, 1e-4);
  EXPECT_NEAR(up[2], 0, 1e-4);
  scene.sun_elevation = 0;
  scene.sun_azimuth = 90;
  const auto east = scene_lighting(s, scene, nullptr, false, 1).sun_position;
  EXPECT_NEAR(east[0], 30, 1e-4);
  EXPECT_NEAR(east[2], 0, 1e-4);

  // The sky's fill takes its share out of the flat ambient light: 500 x (1 - 0.25) = 375. A fill
  // of 1.5 would give a negative light and stops at 0.
  scene.ambient = 500;
  scene.ambient_env_fill = 1.5f;
  EXPECT_EQ(scene_lighting(s, scene, nullptr, false, 1).ambient, 0.0f);
  scene.ambient_env_fill = 0.25f;
  EXPECT_FLOAT_EQ(scene_lighting(s, scene, nullptr, false, 1).ambient, 375.0f);
  scene.ambient_env_fill = 0;
  scene.ambient = 10;
  EXPECT_FLOAT_EQ(scene_lighting(s, scene, nullptr, true, 3).ambient, 180.0f) << "a Survivors run's floor";
  EXPECT_FLOAT_EQ(scene_lighting(s, scene, nullptr, true, 0).ambient, 10.0f) << "not in the town";
  // Ray tracing takes the raster view's ambient light away; what it was stays known for the traced lighting.
  s.rt_active = true;
  EXPECT_EQ(scene_lighting(s, scene, nullptr, true, 3).ambient, 0.0f);
  EXPECT_FLOAT_EQ(scene_lighting(s, scene, nullptr, true, 3).raster_ambient, 180.0f);
  scene.ambient = 500;
  scene.ambient_env_fill = 0.25f;
  EXPECT_FLOAT_EQ(scene_lighting(s, scene, nullptr, false, 1).raster_ambient, 375.0f);
  scene.ambient_env_fill = 1;
  EXPECT_EQ(scene_lighting(s, scene, nullptr, false, 1).raster_ambient, 0.0f) << "all of it in the sky's fill";
  scene.ambient_env_fill = 0;
  scene.ambient = 10;
  s.rt_active = false;
  EXPECT_FLOAT_EQ(scene_lighting(s, scene, nullptr, true, 3).raster_ambient, 180.0f);

  // The level environment stands in with pack_environment only.
  LevelEnvironment env{0xF, 0.5f, 4.0f, {0, 0, -2}, 2};
  scene.pack_environment = true;
  // The look and scene exposures stay in force and the level's 2 is added to them, which makes 9.7
  // - 3.6 = 6.1. The direction has length 2 but only its heading counts, so the sun still ends 30
  // units away.
  const SceneLighting packed = scene_lighting(s, scene, &env, false, 1);
  EXPECT_FLOAT_EQ(packed.ambient, 900.0f);
  EXPECT_FLOAT_EQ(packed.sun_lux, 50000.0f);
  EXPECT_NEAR(packed.sun_position[2], -30, 1e-4);
  EXPECT_FLOAT_EQ(packed.ev100, 9.7f - (1 + 0.6f + 2));
  // A zero vector has no heading and cannot be normalised, so the sun goes straight overhead.
  env.sun_direction = {0, 0, 0};
  EXPECT_EQ(scene_lighting(s, scene, &env, false, 1).sun_position, (std::array<float, 3>{0, 30, 0}));
  scene.pack_environment = false;
  EXPECT_FLOAT_EQ(scene_lighting(s, scene, &env, false, 1).ambient, 10.0f);
}

TEST(LookApplyTest, HeroLightRangeSmoothingAndTheCrowdedRun) {
  HeroLightLook hero = look_settings_default().dungeon.hero_light;  // range 10
  // A second argument of 0 means no wish, and the light keeps its own range of 10. Any other value
  // is held between 2 and twice the light's range.
  EXPECT_FLOAT_EQ(hero_light_range(hero, 0), 10);
  EXPECT_FLOAT_EQ(hero_light_range(hero, 10), 10);
  EXPECT_FLOAT_EQ(hero_light_range(hero, 20), 20);
  // The intensity grows with the square of the range: (20 / 10) squared is 4.
  EXPECT_FLOAT_EQ(hero_light_intensity_factor(hero, 20), 4);
  EXPECT_FLOAT_EQ(hero_light_range(hero, 40), 20) << "never beyond 2 x max(range, 2)";
  EXPECT_FLOAT_EQ(hero_light_range(hero, 1), 2) << "never below 2";
  hero.range = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(hero_light_range(hero, 20), 4) << "a range that is not a number counts as 2";

  const std::array<float, 3> at{0, 0, 0};
  EXPECT_EQ(follow_light(at, {3.5f, 0, 0}, 1.0f / 60), (std::array<float, 3>{3.5f, 0, 0})) << "a teleport";
  const auto step = follow_light(at, {1, 0, 0}, 1.0f / 60);
  // A frame closes the share 1 - exp(-14 x dt) of the gap, about 0.208 at 1/60 s. Because the time
  // is in the exponent, the speed does not depend on the frame rate.
  EXPECT_NEAR(step[0], 1 - std::exp(-14.0f / 60), 1e-6);
  // A light that has caught up stays exactly on its target, whatever the frame times: a light moving by a
  // rounding step every frame redraws its shadow map every frame.
  const std::array<float, 3> target{75.7474899f, 2.0999999f, 68.7474899f};
  std::array<float, 3> light{75.2f, 2.0999999f, 68.1f};
  const float frame_times[] = {1.0f / 60, 1.0f / 13, 0.0577f, 0.0812f, 1.0f / 30};
  // An exponential step only ever closes part of the gap, so 400 frames of uneven length give it
  // time to arrive. The comparison afterwards is exact on purpose, since a tolerance would also
  // pass a light that still creeps.
  for (int frame = 0; frame < 400; ++frame) light = follow_light(light, target, frame_times[frame % 5]);
  for (int frame = 0; frame < 50; ++frame) {
    light = follow_light(light, target, frame_times[frame % 5]);
    ASSERT_EQ(light, target) << "frame " << frame << " after catching up";
  }

  bool crowded = false;
  // The run becomes crowded at 28 monsters and stays so down to 20. The count 27 appears before
  // and after the crowd, and is false both times because the previous state was false.
  const std::pair<std::uint32_t, bool> steps[] = {{27, false}, {28, true}, {20, true}, {19, false}, {27, false}};
  for (const auto& [monsters, expected] : steps) {
    crowded = survivors_crowded(crowded, true, true, monsters);
    EXPECT_EQ(crowded, expected) << monsters;
  }
  EXPECT_FALSE(survivors_crowded(true, true, false, 40)) << "no run, no crowd";
}

TEST(LookApplyTest, TheFrameDiagnosticMeasuresOnlyPastThirtyUnchangedFrames) {
  const std::string a = look_frames_text(look_settings_default());
  EXPECT_EQ(a, look_summary(look_settings_default()) + " vignette 0.00 contact false shadows 4096 hero-shadows true");
  for (int unchanged : {30, 31, 40}) {
    LookFrameStats stats;
    // The first thirty frames of a text are never counted, so 30 frames give no line, 31 measure
    // one frame and 40 measure ten. A change of text closes the window, and the line reports the
    // old text.
    for (int i = 0; i < unchanged; ++i) EXPECT_FALSE(step_look_frames(stats, a, 0.01)) << i;
    const auto line = step_look_frames(stats, "other", 0.01);
    if (unchanged <= 30) {
      EXPECT_FALSE(line) << unchanged;
    } else {
      ASSERT_TRUE(line) << unchanged;
      EXPECT_EQ(*line, fmt::format("look frame: 10.00 ms over {} frames | {}", unchanged - 30, a));
    }
  }
  // A window ends after 5 seconds of one text.
  LookFrameStats stats;
  // The 5 seconds include the thirty uncounted frames: about 50 steps of 0.1 s, not 80. The
  // tolerance of 1 allows for rounding in the sum, and the bound of 100 ends the loop if no line
  // ever comes.
  int frames = 0;
  while (!step_look_frames(stats, a, 0.1) && frames < 100) ++frames;
  EXPECT_NEAR(frames, 51, 1);
}

}  // namespace
}  // namespace skarvendel_host::app::look
