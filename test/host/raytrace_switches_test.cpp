// The ray-tracing switches: the requested state from "--rt" and SKARVENDEL_RT, the debug tokens, the
// lighting values by quality and token, and Ctrl+T / Ctrl+Shift+T through the frame's input record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/world/input/input.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/lights/light_report.hpp"
#include "app/tracing/raytrace/light_audit.hpp"
#include "app/tracing/raytrace/light_proxies.hpp"
#include "app/tracing/raytrace/mode_switch.hpp"
#include "app/tracing/raytrace/portal_reset.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/captured_level.hpp"
#include "app/world/world_extras/world_extras.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/tracing/raytrace/raytrace_plugin.hpp"
#include "app/tracing/raytrace/rt_switches.hpp"
#include "app/tracing/raytrace/sun_sky.hpp"
#include "app/frame/rt_config.hpp"
#include "log_capture.hpp"
#include "varnel/realtime/plugin.hpp"

namespace skarvendel_host::app::raytrace {
namespace {

// The environment variable can veto ray tracing but cannot ask for it: without the option, "1"
// still gives off. With the option, "0" or "off" in any mix of case switches it off, while other
// text, the empty string included, leaves it on.
TEST(RtSwitches, RequestedStateFromTheOptionAndTheEnvironment) {
  struct Case {
    bool requested;
    // An unset variable and an empty one are separate inputs here, though with the option given
    // both leave ray tracing on.
    std::optional<std::string_view> env;
    bool enabled;
  };
  // The value is compared untrimmed, so "0 " and " off" are not recognised and leave ray tracing
  // on. Debug tokens behave differently, since white space around those is dropped.
  const Case cases[] = {
      {false, std::nullopt, false}, {false, "1", false},  {true, std::nullopt, true}, {true, "OFF", false},
      {true, "off", false},         {true, "oFf", false}, {true, "0", false},         {true, "0 ", true},
      {true, " off", true},         {true, "no", true},   {true, "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(requested_rt_enabled(c.requested, c.env), c.enabled)
        << c.requested << " '" << (c.env ? std::string(*c.env) : "unset") << "'";
}

// A token matches as a whole item: after trimming, "di8" is found but its prefix "di" is not.
// Empty items between commas do not make the empty token present.
TEST(RtSwitches, DebugTokensAreTrimmedCommaSeparatedAndCaseSensitive) {
  // The list holds two real tokens with spaces around them, followed by two empty items from the
  // trailing commas.
  const std::string_view list = " noaa , di8 ,,";
  EXPECT_TRUE(rt_debug_list_has(list, "noaa"));
  EXPECT_TRUE(rt_debug_list_has(list, "di8"));
  EXPECT_FALSE(rt_debug_list_has(list, ""));
  EXPECT_FALSE(rt_debug_list_has(list, "di"));
  EXPECT_FALSE(rt_debug_list_has("NOAA", "noaa"));
  // The bytes C2 A0 are the UTF-8 form of the no-break space, so trimming has to decode characters
  // and not just skip ASCII blanks.
  EXPECT_TRUE(rt_debug_list_has("\xC2\xA0restir\t", "restir"));  // Unicode white space counts
  EXPECT_FALSE(rt_debug_list_has("restir,\xFF", "restir"));      // not valid UTF-8: no token at all
  ::setenv("SKARVENDEL_RT_DEBUG", "normal,albedo", 1);
  EXPECT_TRUE(rt_debug_has("albedo"));
  // The predicate is passed in, so the view number follows the same environment list;
  // "normal,albedo" gives view 1 and an unset variable gives 0.
  EXPECT_EQ(denoiser_debug_view(rt_debug_has), 1u);
  ::unsetenv("SKARVENDEL_RT_DEBUG");
  // The answer changes as soon as the variable is gone, with no other call between, so the list
  // must be read anew and not kept from an earlier lookup.
  EXPECT_FALSE(rt_debug_has("albedo"));
  EXPECT_EQ(denoiser_debug_view(rt_debug_has), 0u);
}

// Quality gives the base values and tokens adjust them. At quality 0 the path without ReSTIR runs
// at half resolution, and either "restir" or "nodenoise" brings back the full resolution. "di16"
// raises quality 2 from 8 to 16 primary samples, while "di2" at quality 1 leaves the 4 as they
// are.
TEST(RtSwitches, LightingByQualityAndToken) {
  struct Case {
    std::uint8_t quality;
    std::string_view tokens;
    bool restir;
    std::uint32_t primary;
    bool half_resolution = false;
  };
  const Case cases[] = {
      {0, "", false, 4, true}, {0, "restir", true, 4},  {0, "nodenoise", false, 4},
      {1, "", true, 4},        {1, "di2", true, 4},     {2, "", true, 8},
      {2, "di16", true, 16},   {2, "di4,di8", true, 8}, {3, "", true, 16},
  };
  for (const Case& c : cases) {
    // The token test is a lambda over the case's own string, which keeps the cases independent of
    // the environment variable.
    const auto l = lighting_for_quality(c.quality, [&](std::string_view t) { return rt_debug_list_has(c.tokens, t); });
    EXPECT_EQ(l.restir, c.restir) << int(c.quality) << " " << c.tokens;
    EXPECT_EQ(l.primary_di_samples, c.primary) << int(c.quality) << " " << c.tokens;
    EXPECT_EQ(l.half_resolution, c.half_resolution) << int(c.quality) << " " << c.tokens;
    // Secondary samples and bounces must equal the table row for the quality in each case, so the
    // tokens tried here may change the primary samples but not these.
    EXPECT_EQ(l.secondary_di_samples, kRtQualityTable[c.quality].secondary_di_samples);
    EXPECT_EQ(l.max_bounces, kRtQualityTable[c.quality].max_bounces);
    EXPECT_FLOAT_EQ(l.world_cache_max_gi_ray_distance, 24.0f);
    // A newly built value carries its reset request, so putting it on a camera also starts the
    // lighting history over.
    EXPECT_TRUE(l.reset);
  }
  EXPECT_EQ(rt_quality_name(3), "ultra");
}

// Candidates numbered by entity id; a higher score ranks first.
RtLightCandidate light(std::uint64_t id, std::uint8_t light_class, float score, std::uint64_t group = 0) {
  // The struct takes entity, group, score and class in that order, unlike this helper's
  // parameters. Group 0 means the light stands alone and is selected by itself.
  return {ecs::Entity{id}, group, score, light_class};
}
// The order of selection is kept, so comparing the result checks the ranking as well as the
// membership.
std::vector<std::uint64_t> ids(const std::vector<ecs::Entity>& lights) {
  std::vector<std::uint64_t> out;
  for (ecs::Entity e : lights) out.push_back(e.bits);
  return out;
}

// Worked for cap 16: the quotas take 1 hero, 4 spells and 8 spills, which is 13. The 3 places left
// go by score over the remaining lights, where game lights at 60, 59 and 58 beat the second hero
// at 49.
TEST(RtLightProxies, QuotasPerClassThenTheBestOfAnyKindWithinTheCap) {
  std::vector<RtLightCandidate> c;
  // Two hero lights (ids 1-2), six spell lights (10-15), twenty spills (100-119), five game lights (200-204);
  // within a class a lower id scores higher; game lights outscore every spill and spell.
  for (std::uint64_t i = 0; i < 2; ++i) c.push_back(light(1 + i, 0, 50.0f - float(i)));
  for (std::uint64_t i = 0; i < 6; ++i) c.push_back(light(10 + i, 1, 40.0f - float(i)));
  for (std::uint64_t i = 0; i < 20; ++i) c.push_back(light(100 + i, 2, 30.0f - float(i)));
  for (std::uint64_t i = 0; i < 5; ++i) c.push_back(light(200 + i, 3, 60.0f - float(i)));
  // Reversing puts the best candidates last, so a selection that relied on the input order would
  // fail.
  std::reverse(c.begin(), c.end());
  const auto selected = ids(select_light_proxy_lights(c, rt_light_proxy_cap(0)));
  const std::vector<std::uint64_t> expected{1, 10, 11, 12, 13, 100, 101, 102, 103, 104, 105, 106, 107, 200, 201, 202};
  EXPECT_EQ(selected, expected);
}

// All these candidates are of class 3, which has no quota of its own, so the outcome depends on
// the fill by score alone.
TEST(RtLightProxies, AGroupThatWouldPassTheCapIsSkippedWholeAndASmallerOneTakesThePlaces) {
  // Cap 16: fourteen single game lights first, then an aperture of three spills, then a pair.
  std::vector<RtLightCandidate> c;
  for (std::uint64_t i = 0; i < 14; ++i) c.push_back(light(200 + i, 3, 100.0f - float(i)));
  // After 14 singles, these three would make 17 against a cap of 16, so the group is passed over
  // and none of its members is taken by itself.
  for (std::uint64_t i = 0; i < 3; ++i) c.push_back(light(300 + i, 3, 50.0f - float(i), 7));
  // The pair scores below the skipped group but fits exactly, 14 + 2 = 16. Skipping a group must
  // therefore not end the fill.
  for (std::uint64_t i = 0; i < 2; ++i) c.push_back(light(400 + i, 3, 40.0f - float(i), 9));
  const auto selected = ids(select_light_proxy_lights(c, 16));
  ASSERT_EQ(selected.size(), 16u);
  EXPECT_EQ(std::count_if(selected.begin(), selected.end(), [](auto id) { return id >= 300 && id < 400; }), 0);
  // The pair comes last in the result, after the 14 singles, with its members in order of score.
  EXPECT_EQ(selected[14], 400u);
  EXPECT_EQ(selected[15], 401u);
  // Equal scores go to the lower entity first.
  EXPECT_EQ(ids(select_light_proxy_lights(std::vector{light(9, 3, 1.0f), light(4, 3, 1.0f)}, 1)),
            (std::vector<std::uint64_t>{4}));
}

// The token test is again passed in as a function, so a setting can be checked for one token at a
// time without touching the environment.
TEST(RtLightProxies, IntegrationSettingsByQualityAndTokensAndWhenTheyAreWritten) {
  const auto none = [](std::string_view) { return false; };
  const auto lights32 = [](std::string_view t) { return t == "lights32"; };
  const auto s = rt_integration_settings(true, 0, {1, 2, 3}, 1.0f, none);
  EXPECT_EQ(s.max_skinned_proxies, 32u);
  EXPECT_EQ(s.max_light_proxies, 16u);
  EXPECT_FLOAT_EQ(s.skinned_radius, 28.0f);
  EXPECT_TRUE(s.skinned_proxies);
  EXPECT_FALSE(s.auto_light_proxies);
  // The token lifts the low quality's 16 light proxies to 32. At quality 1 the result is 32 as
  // well, so the token does not add to a cap that is already there.
  EXPECT_EQ(rt_integration_settings(true, 0, {}, 1.0f, lights32).max_light_proxies, 32u);
  EXPECT_EQ(rt_integration_settings(true, 1, {}, 1.0f, lights32).max_light_proxies, 32u);
  EXPECT_EQ(rt_integration_settings(true, 3, {}, 1.0f, none).max_skinned_proxies, 256u);
  EXPECT_FALSE(
      rt_integration_settings(true, 2, {}, 1.0f, [](std::string_view t) { return t == "noskin"; }).skinned_proxies);
  // The settings follow the focus, which moves with play, so small moves must not count as a
  // change. From x = 1 a move of 0.4 is ignored and one of 0.6 is reported.
  auto moved = s;
  moved.focus = {1.4f, 2, 3};
  EXPECT_FALSE(rt_settings_changed(s, moved));
  moved.focus = {1.6f, 2, 3};
  EXPECT_TRUE(rt_settings_changed(s, moved));
  // The focus is the same as in the first settings here, so the flag alone has to make the
  // difference count.
  auto off = s;
  off.enabled = false;
  EXPECT_TRUE(rt_settings_changed(s, off));
}

// Ctrl and Shift held as the input record reports them, then T pressed (or not) in a later frame.
class RtKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starting at quality 3, the last one, makes the first step of the cycle wrap round to 0, and
    // starting switched off makes the first flip turn ray tracing on.
    world.insert_resource(RtConfig{.quality = 3, .enabled = false});
    world.insert_resource(RtSupport{true});
    world.init_resource<RtKeyState>();
    world.init_resource<input::PendingInput>();
  }
  // Each pair is a key going down or up in this frame, not the full set of held keys. A modifier
  // pressed in one call therefore has to be remembered for later calls until its release arrives.
  void frame(std::initializer_list<std::pair<engine::KeyCode, bool>> keys) {
    auto& pending = world.resource_mut<input::PendingInput>();
    // The record is reused between frames. Without the reset, the entries of the frame before
    // would be delivered a second time.
    pending.record.keyCount = 0;
    for (auto [key, down] : keys)
      pending.record.keys[pending.record.keyCount++] =
          HostKeyEntry{static_cast<std::int32_t>(*keys::keycode_to_sdl(key)), 0, std::uint8_t(down ? 1 : 0), 0};
    handle_rt_keys(world);
  }
  ecs::World world;
};

// The two chords act on separate fields: with Shift the quality steps and the switch stays,
// without Shift the switch flips and the quality stays.
TEST_F(RtKeysTest, ControlTFlipsControlShiftTCyclesAndTAloneDoesNothing) {
  using engine::KeyCode;
  LogCapture log;
  frame({{KeyCode::KeyT, true}});
  EXPECT_FALSE(world.resource<RtConfig>().enabled);
  // The modifiers go down in a frame of their own, one left and one right key, and T follows in
  // the next. The chord works only if the held state outlives the frame.
  frame({{KeyCode::ControlLeft, true}, {KeyCode::ShiftRight, true}});
  frame({{KeyCode::KeyT, true}});
  EXPECT_EQ(world.resource<RtConfig>().quality, 0);
  EXPECT_FALSE(world.resource<RtConfig>().enabled);
  EXPECT_TRUE(log.contains("ray tracing quality: low"));
  // Ctrl stays held while T and Shift come up, so the next press of T is the plain Ctrl chord.
  frame({{KeyCode::KeyT, false}, {KeyCode::ShiftRight, false}});
  frame({{KeyCode::KeyT, true}});
  EXPECT_TRUE(world.resource<RtConfig>().enabled);
  EXPECT_EQ(world.resource<RtConfig>().quality, 0);
  EXPECT_TRUE(log.contains("ray tracing: on"));
  // Once Ctrl is up, T must do nothing. If the held state survived the release, the next press
  // would switch ray tracing off again and the last check would fail.
  frame({{KeyCode::ControlLeft, false}});
  frame({{KeyCode::KeyT, true}});
  EXPECT_TRUE(world.resource<RtConfig>().enabled);
}

// The warning proves that the chord was recognised, so the unchanged switch and quality come from
// the missing support and not from a missed key.
TEST_F(RtKeysTest, OnAGpuWithoutRayTracingTheKeysWarnAndChangeNothing) {
  using engine::KeyCode;
  world.resource_mut<RtSupport>().supported = false;
  LogCapture log;
  // Ctrl and T arrive in the same record, Ctrl first, so the modifier has to take effect before
  // the entry after it is handled.
  frame({{KeyCode::ControlRight, true}, {KeyCode::KeyT, true}});
  EXPECT_FALSE(world.resource<RtConfig>().enabled);
  EXPECT_EQ(world.resource<RtConfig>().quality, 3);
  EXPECT_TRUE(log.contains("ray tracing is not supported on this GPU"));
}

// The mode switch over a world with one main camera, a running game in a dungeon and a capable GPU.
class RtModeSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Everything needed for a switch-on is in place from the start: asked for, supported, in a
    // game and in the 3D view. Each test then takes away the condition it is about.
    world.insert_resource(RtConfig{.quality = 0, .enabled = true});
    world.insert_resource(RtSupport{true});
    world.init_resource<RtState>();
    world.init_resource<RtToggleMemory>();
    SceneState scene;
    scene.in_game = 1;
    scene.level_revision = 3;
    scene.level_type = 1;
    scene.level_number = 2;
    world.insert_resource(std::move(scene));
    world.insert_resource(look::LookSettings{});
    world.insert_resource(render_mode::RenderMode{render_mode::kRender3d});
    // The camera starts with 4x multisampling, so a test can tell whether the mode switch took it
    // off or left it alone.
    cam = world.spawn(camera::MainCamera{}, engine::Msaa::Sample4);
  }
  // One frame of the mode switch and the look flag; the number of lighting resets it asked for.
  bool frame() {
    // The old request is cleared first, so the result speaks for this frame alone. Without this,
    // one reset would be reported again in later frames.
    if (auto* l = world.get_mut<varnel::realtime::VarnelLighting>(cam)) l->reset = false;
    raytrace_toggle(world);
    // The look flag is set after the switch, so it reflects the state just applied. It writes to
    // the look settings that the switch watches for changes, and must not count as one there.
    sync_look_rt_flag(world);
    const auto* l = world.get<varnel::realtime::VarnelLighting>(cam);
    // A camera without lighting gives false, so false alone does not tell whether ray tracing is
    // on; tests that need to know look at the lighting itself.
    return l && l->reset;
  }
  const varnel::realtime::VarnelLighting* lighting() { return world.get<varnel::realtime::VarnelLighting>(cam); }
  ecs::World world;
  ecs::Entity cam;
};

// The same values as from the quality function are checked on the camera itself, together with the
// other components that ray tracing needs beside them.
TEST_F(RtModeSwitchTest, QualityAndTokensPickThePathAndTheSamples) {
  struct Case {
    std::uint8_t quality;
    const char* tokens;
    bool restir;
    std::uint32_t primary;
  };
  const Case cases[] = {{0, nullptr, false, 4}, {0, "restir", true, 4}, {2, "di16", true, 16}, {1, "di2", true, 4}};
  for (const Case& c : cases) {
    if (c.tokens)
      ::setenv("SKARVENDEL_RT_DEBUG", c.tokens, 1);
    else
      ::unsetenv("SKARVENDEL_RT_DEBUG");
    // Tokens are read at a switch-on (or a change of quality): switch off first.
    world.resource_mut<RtConfig>().enabled = false;
    // This frame takes the lighting off the camera, so the values found after the next frame
    // belong to the new case and not to the one before.
    frame();
    world.resource_mut<RtConfig>().enabled = true;
    world.resource_mut<RtConfig>().quality = c.quality;
    frame();
    ASSERT_NE(lighting(), nullptr);
    EXPECT_EQ(lighting()->restir, c.restir) << int(c.quality) << " " << (c.tokens ? c.tokens : "");
    EXPECT_EQ(lighting()->primary_di_samples, c.primary) << int(c.quality) << " " << (c.tokens ? c.tokens : "");
    EXPECT_EQ(world.resource<RtState>().applied_quality, c.quality);
  }
  ::unsetenv("SKARVENDEL_RT_DEBUG");
  EXPECT_EQ(*world.get<engine::Msaa>(cam), engine::Msaa::Off);
  EXPECT_TRUE(world.has<engine::DeferredPrepass>(cam));
  EXPECT_TRUE(world.has<engine::MotionVectorPrepass>(cam));
  EXPECT_TRUE(world.has<engine::Hdr>(cam));
  EXPECT_TRUE(world.has<engine::TemporalAntiAliasing>(cam));
  // The flag reaches the look settings through the second call in frame(), after the switch has
  // been applied.
  EXPECT_TRUE(world.resource<look::LookSettings>().rt_active);
  const auto* denoiser = world.get<nerith_rt::VarnelDenoiser>(cam);
  ASSERT_NE(denoiser, nullptr);
  // The last case of the loop left quality 1 on the camera, which is where the 4 iterations come
  // from.
  EXPECT_EQ(denoiser->atrous_iterations, 4u) << "medium";
  EXPECT_TRUE(denoiser->enabled);
  ::setenv("SKARVENDEL_RT_DEBUG", "nodenoise,input", 1);
  // Ray tracing stays on here; the change from quality 1 to 3 alone must make the switch read the
  // new tokens and apply them.
  world.resource_mut<RtConfig>().quality = 3;
  frame();
  ::unsetenv("SKARVENDEL_RT_DEBUG");
  // The component is fetched again because the switch may have put a new one on the camera, and
  // the earlier pointer need not refer to it.
  denoiser = world.get<nerith_rt::VarnelDenoiser>(cam);
  EXPECT_EQ(denoiser->atrous_iterations, 5u) << "ultra";
  // With "nodenoise" the denoiser stays on the camera and is merely disabled, so its debug view
  // can still be read from it.
  EXPECT_FALSE(denoiser->enabled);
  EXPECT_EQ(denoiser->debug_view, 4u);
}

// Each step takes away one condition while the user's own switch stays on, which is why going back
// to the 3D view is enough to bring ray tracing back.
TEST_F(RtModeSwitchTest, The2dViewsAndTheMenusSwitchItOffAndThe3dViewBackOn) {
  LogCapture log;
  frame();
  EXPECT_TRUE(log.contains("ray tracing on (low quality)"));
  world.resource_mut<render_mode::RenderMode>().mode = render_mode::kRenderClassic;
  frame();
  EXPECT_TRUE(log.contains("ray tracing off: raster PBR"));
  EXPECT_EQ(lighting(), nullptr);
  EXPECT_FALSE(world.has<nerith_rt::VarnelDenoiser>(cam));
  EXPECT_FALSE(world.has<engine::TemporalAntiAliasing>(cam));
  EXPECT_FALSE(world.resource<RtState>().applied_on);
  // 255 is none of the qualities 0 to 3, so the next switch-on differs from the applied state
  // whichever quality is asked for.
  EXPECT_EQ(world.resource<RtState>().applied_quality, 255);
  EXPECT_FALSE(world.resource<look::LookSettings>().rt_active);
  EXPECT_TRUE(world.has<engine::DeferredPrepass>(cam)) << "the prepasses stay in raster mode";
  world.resource_mut<render_mode::RenderMode>().mode = render_mode::kRender3d;
  EXPECT_TRUE(frame()) << "a switch-on always starts the history over";
  // The message is counted and not just searched for, since the first switch-on has already logged
  // the same text.
  EXPECT_EQ(log.count("ray tracing on (low quality)"), 2u);
  world.resource_mut<SceneState>().in_game = 0;
  frame();
  EXPECT_EQ(lighting(), nullptr);
  // Without GPU support nothing is put on the camera.
  world.resource_mut<SceneState>().in_game = 1;
  world.resource_mut<RtSupport>().supported = false;
  // The game runs again in the 3D view, so the missing GPU support is the one reason left for the
  // camera to stay without lighting.
  frame();
  EXPECT_EQ(lighting(), nullptr);
}

// Multisampling comes off only while ray tracing is wanted: in raster mode (ray tracing not asked for, the
// 2D views, the menus) the camera keeps the look's MSAA, the prepasses beside it.
TEST_F(RtModeSwitchTest, MultisamplingComesOffOnlyWhileRayTracingIsWanted) {
  // The first three cases each fail one condition, and the last meets them all. Every case checks
  // the prepass too, since it stays on the camera in both modes.
  struct Case {
    const char* name;
    bool enabled;
    std::uint8_t mode;
    std::uint8_t in_game;
    engine::Msaa samples;
  };
  const Case cases[] = {
      {"not asked for", false, render_mode::kRender3d, 1, engine::Msaa::Sample4},
      {"the classic view", true, render_mode::kRenderClassic, 1, engine::Msaa::Sample4},
      {"no game running", true, render_mode::kRender3d, 0, engine::Msaa::Sample4},
      {"wanted", true, render_mode::kRender3d, 1, engine::Msaa::Off},
  };
  for (const Case& c : cases) {
    // Multisampling is put back before each case, so an Off left by one case cannot pass as the
    // result of the next.
    world.insert(cam, engine::Msaa::Sample4);
    world.resource_mut<RtConfig>().enabled = c.enabled;
    world.resource_mut<render_mode::RenderMode>().mode = c.mode;
    world.resource_mut<SceneState>().in_game = c.in_game;
    // Two frames run so that the result is checked once the state has settled, not just in the
    // frame where the mode changed.
    frame();
    frame();
    EXPECT_EQ(*world.get<engine::Msaa>(cam), c.samples) << c.name;
    EXPECT_TRUE(world.has<engine::DeferredPrepass>(cam)) << c.name;
  }
}

// The pattern is one frame that reports the reset and one that does not, so a change must be
// remembered once it has been acted on. A reset repeated each frame would keep the history from
// ever building up.
TEST_F(RtModeSwitchTest, ANewLevelItsCaptureAndALookChangeEachResetTheHistoryOnce) {
  EXPECT_TRUE(frame());
  EXPECT_FALSE(frame());
  // frame() clears the lighting's flag but not these two, so they are cleared by hand. Otherwise
  // the flags left from the switch-on would satisfy the checks after the new level.
  world.get_mut<nerith_rt::VarnelDenoiser>(cam)->reset = false;
  world.get_mut<engine::TemporalAntiAliasing>(cam)->reset = false;
  world.resource_mut<SceneState>().level_revision = 4;
  EXPECT_TRUE(frame());
  EXPECT_TRUE(world.get<nerith_rt::VarnelDenoiser>(cam)->reset) << "a fresh denoiser with the lighting's reset";
  EXPECT_TRUE(world.get<engine::TemporalAntiAliasing>(cam)->reset) << "the anti-aliasing's history starts over too";
  world.get_mut<engine::TemporalAntiAliasing>(cam)->reset = false;
  EXPECT_FALSE(frame());
  EXPECT_FALSE(world.get<engine::TemporalAntiAliasing>(cam)->reset) << "the same scene keeps its history";
  // The capture describes the level that is already running: revision 4, type 1 and number 2 match
  // the scene. The reset comes from the capture appearing, not from a change of level.
  v2a_env::CapturedLevel captured;
  captured.generation = 9;
  captured.revision = 4;
  captured.level_type = 1;
  captured.level_number = 2;
  world.insert_resource(std::move(captured));
  EXPECT_TRUE(frame()) << "the key changes kind when the environment captures the level";
  EXPECT_FALSE(frame());
  // A look setting that affects the picture makes the old history wrong as well, though the level
  // and the quality are the same.
  world.resource_mut<look::LookSettings>().exposure += 0.5f;
  EXPECT_TRUE(frame());
  EXPECT_FALSE(frame()) << "the look's own ray-tracing flag is no change";
  // The remembered number is the revision 4 that scene and capture share, not the capture's own
  // generation 9.
  EXPECT_EQ(world.resource<RtState>().level_generation, 4u);
}

// With a fixed scale of 0.77 and the bilinear upscaler the camera gets no temporal anti-aliasing.
// With the automatic scale on, the same 0.77 no longer keeps it away.
TEST_F(RtModeSwitchTest, AReducedUpscaledImageGoesWithoutTemporalAntiAliasing) {
  HostOptions options;
  options.upscale = Upscaler::Bilinear;
  options.render_scale = 0.77f;
  options.render_scale_auto = false;
  world.insert_resource(options);
  frame();
  EXPECT_FALSE(world.has<engine::TemporalAntiAliasing>(cam));
  // The quality changes along with the option, so the switch has a reason to apply its settings to
  // the camera again.
  world.resource_mut<RtConfig>().quality = 1;
  world.resource_mut<HostOptions>().render_scale_auto = true;
  frame();
  EXPECT_TRUE(world.has<engine::TemporalAntiAliasing>(cam));
}

// The direction comes out with length 1 and is scaled by 30 in the first checks. Elevation 90
// points straight up; elevation 0 with azimuth 0 points along -Z.
TEST(RtSun, DirectionFromTheLookOrTheOverrideAndTheSkyIntensity) {
  look::SceneLook look;
  world_extras::PlacementLighting none;
  // Components are compared within 0.0001, because angles turned into a direction rarely give
  // exact zeros.
  const auto near = [](engine::Vec3 a, engine::Vec3 b) {
    return std::abs(a.x - b.x) < 1e-4f && std::abs(a.y - b.y) < 1e-4f && std::abs(a.z - b.z) < 1e-4f;
  };
  look.sun_elevation = 90;
  EXPECT_TRUE(near(rt_sun_direction(look, none) * 30.0f, {0, 30, 0}));
  look.sun_elevation = 0;
  look.sun_azimuth = 0;
  EXPECT_TRUE(near(rt_sun_direction(look, none) * 30.0f, {0, 0, -30}));
  world_extras::PlacementLighting overrides;
  // Flag 4 makes the override's direction count. It starts at the third value, so {0, 0, 3, 0, 0,
  // 0} is the vector (3, 0, 0), normalised to (1, 0, 0).
  overrides.flags = 4;
  overrides.values = {0, 0, 0, 0, 0, 0};  // a zero direction cannot be normalised
  // The zero vector falls back to straight up. The look's own sun would give (0, 0, -1) here, so
  // the fallback belongs to the override.
  EXPECT_TRUE(near(rt_sun_direction(look, overrides), {0, 1, 0}));
  look.pack_environment = false;
  overrides.values = {0, 0, 3, 0, 0, 0};
  EXPECT_TRUE(near(rt_sun_direction(look, overrides), {0, 0, -1})) << "the override needs the pack's lighting";
  look.pack_environment = true;
  EXPECT_TRUE(near(rt_sun_direction(look, overrides), {1, 0, 0}));

  look.sky_intensity = 100;
  // The last argument tells whether ray tracing is applied. Off, the look's 100 is scaled by 0.15
  // to 15; on, it is used in full.
  EXPECT_FLOAT_EQ(rt_sky_intensity(look, none, true, false), 15.0f);
  EXPECT_FLOAT_EQ(rt_sky_intensity(look, none, true, true), 100.0f);
  // Flag 1 makes the first value count as the override's sky. It is divided by a reference,
  // clamped to 0.05 to 8 and multiplied by the look's intensity, so 8 x 100 gives 800.
  overrides.flags = 1;
  overrides.values = {17, 0, 0, 0, 0, 0};
  EXPECT_FLOAT_EQ(rt_sky_intensity(look, overrides, true, true), 800.0f) << "17 / 0.85 = 20, clamped to 8";
  overrides.values = {0.0003f, 0, 0, 0, 0, 0};
  // With the third argument false the reference is 0.03 and not 0.85: 0.0003 / 0.03 = 0.01, raised
  // to 0.05, and 0.05 x 100 = 5.
  EXPECT_FLOAT_EQ(rt_sky_intensity(look, overrides, false, true), 5.0f) << "0.01, clamped to 0.05";
}

// Two conditions are kept apart: the ray-traced sun needs both ray tracing and the town, while the
// raster suns hide whenever ray tracing is applied.
TEST(RtSun, ShownOnlyInTheRayTracedTownAndTheRasterSunsHideMeanwhile) {
  ecs::World world;
  world.init_resource<RtState>();
  SceneState scene;
  scene.level_revision = 1;
  scene.level_type = 0;
  world.insert_resource(scene);
  look::LookSettings settings;
  settings.town.sun_elevation = 90;
  settings.town.sun_lux = 1234;
  world.insert_resource(settings);
  ecs::CommandQueue queue;
  spawn_rt_sun(ecs::Commands(world, queue));
  // Spawning through commands is deferred, so the sun does not exist in the world until the queue
  // is applied, and the search below would find nothing.
  queue.apply(world);
  const ecs::Entity raster = world.spawn(engine::DirectionalLight{});
  ecs::Entity sun{};
  // The sun is found by its marker, which also tells it apart from the raster light, since both
  // are directional lights.
  engine::render::detail::for_each<ecs::Entity, ecs::With<RtSun>>(world, [&](ecs::Entity e) { sun = e; });
  update_rt_sun(world);
  EXPECT_EQ(*world.get<engine::Visibility>(sun), engine::Visibility::Hidden);
  EXPECT_EQ(*world.get<engine::Visibility>(raster), engine::Visibility::Inherited);
  world.resource_mut<RtState>().applied_on = true;
  update_rt_sun(world);
  EXPECT_EQ(*world.get<engine::Visibility>(sun), engine::Visibility::Inherited);
  EXPECT_EQ(*world.get<engine::Visibility>(raster), engine::Visibility::Hidden);
  EXPECT_FLOAT_EQ(world.get<engine::DirectionalLight>(sun)->illuminance, 1234.0f);
  // At elevation 90 the direction is (0, 1, 0), and the sun is placed 30 units along it.
  EXPECT_NEAR(world.get<engine::Transform>(sun)->translation.y, 30.0f, 1e-4f);
  world.resource_mut<SceneState>().level_type = 1;
  update_rt_sun(world);
  EXPECT_EQ(*world.get<engine::Visibility>(sun), engine::Visibility::Hidden) << "no ray-tracing sun in a dungeon";
  // Leaving the town does not bring the raster sun back, because ray tracing is still applied; in
  // a ray-traced dungeon neither sun shows.
  EXPECT_EQ(*world.get<engine::Visibility>(raster), engine::Visibility::Hidden);
}

// The sky light over a world with one main camera in a running game's 3D view, in town, ray tracing off.
class SkyLightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.init_resource<engine::Assets<engine::Image>>();
    world.insert_resource(RtConfig{});
    world.init_resource<RtState>();
    SceneState scene;
    scene.in_game = 1;
    scene.level_revision = 1;
    scene.level_type = 0;
    world.insert_resource(scene);
    look::LookSettings settings;
    // Town and dungeon get different intensities, so using the wrong look shows in the numbers.
    // The ambient fill is above zero so that the diffuse map has something to differ by.
    settings.town.sky_intensity = 100;
    settings.town.ambient_env_fill = 0.5f;
    settings.dungeon.sky_intensity = 40;
    world.insert_resource(settings);
    world.insert_resource(render_mode::RenderMode{render_mode::kRender3d});
    cam = world.spawn(camera::MainCamera{});
  }
  // The result is null while the camera has no sky light. It is looked up anew at each call, as an
  // update may replace or remove the component.
  const engine::EnvironmentMapLight* light() { return world.get<engine::EnvironmentMapLight>(cam); }
  const engine::Image& image(const engine::Handle<engine::Image>& h) {
    const auto* i = world.resource<engine::Assets<engine::Image>>().get(h.id());
    EXPECT_NE(i, nullptr);
    return *i;
  }
  // The texels the sky cube of this palette has.
  static std::vector<std::uint8_t> cube_of(const look::GradientColors& p) {
    // The expected texels come from the same cube builder at the same face size, so tests can
    // compare whole images byte by byte and so tell which palette was used.
    auto c = [](const look::Rgba& v) { return engine::Color::linear_rgba(v[0], v[1], v[2], v[3]); };
    return *nerith_rt::gradient_sky_cubemap(c(p[0]), c(p[1]), c(p[2]), kSkyFaceSize).data;
  }
  std::uint64_t rebuilds() { return world.resource<SkyLightMemory>().rebuilds; }
  ecs::World world;
  ecs::Entity cam;
};

// One world is taken through the states in turn, so each step also shows that what the step before
// had set is replaced.
TEST_F(SkyLightTest, PaletteIntensityAndAmbientFillByStateAndLevel) {
  const RtConfig config;
  const look::GradientColors town{config.sky_zenith, config.sky_horizon, config.sky_ground};
  // Ray tracing off: the town palette at 0.15 x the look's intensity; the diffuse map carries the fill.
  update_sky_light(world);
  ASSERT_NE(light(), nullptr);
  // The town's 100 x 0.15 = 15, the same rule as in the sky intensity test, here through the whole
  // update.
  EXPECT_FLOAT_EQ(light()->intensity, 15.0f);
  EXPECT_EQ(light()->rotation, engine::Quat::identity());
  EXPECT_TRUE(light()->affects_lightmapped_mesh_diffuse);
  EXPECT_TRUE(image(light()->specular_map).cube);
  EXPECT_EQ(image(light()->specular_map).size, (engine::Extent3d{32, 32, 6}));
  EXPECT_EQ(*image(light()->specular_map).data, cube_of(town));
  const auto& settings = world.resource<look::LookSettings>();
  // The fill is worked out from the intensity that is really applied, 15 and not the look's 100,
  // so the two have to be computed in that order.
  const auto fill = look::ambient_fill_gradient(settings.town, town, false, 0.0f, 15.0f, false);
  ASSERT_TRUE(fill);
  EXPECT_NE(light()->diffuse_map, light()->specular_map);
  EXPECT_EQ(*image(light()->diffuse_map).data, cube_of(*fill));
  // Applied: the full intensity and no fill, one cube for both maps.
  world.resource_mut<RtState>().applied_on = true;
  update_sky_light(world);
  EXPECT_FLOAT_EQ(light()->intensity, 100.0f);
  // The handles themselves are equal, so without a fill one image serves both maps and no second
  // cube is built.
  EXPECT_EQ(light()->diffuse_map, light()->specular_map);
  // An override sky of 17 in town: 17 / 0.85 = 20, clamped to 8.
  world.insert_resource(world_extras::WorldExtras{});
  world.resource_mut<world_extras::WorldExtras>().lighting.flags = 1;
  world.resource_mut<world_extras::WorldExtras>().lighting.values[0] = 17;
  update_sky_light(world);
  // The override multiplies the look's value: 17 / 0.85 = 20, clamped to 8, and 8 x 100 = 800.
  EXPECT_FLOAT_EQ(light()->intensity, 800.0f);
  // A dungeon: the fixed dark palette, the dungeon look's intensity and the reference 0.03.
  world.resource_mut<world_extras::WorldExtras>().lighting.flags = 0;
  world.resource_mut<SceneState>().level_type = 1;
  update_sky_light(world);
  // Ray tracing is still applied and the override flag is cleared, so the dungeon's 40 comes
  // through unscaled.
  EXPECT_FLOAT_EQ(light()->intensity, 40.0f);
  EXPECT_EQ(*image(light()->specular_map).data, cube_of(kDarkSkyPalette));
}

// The rebuild counter is what tells a kept light from one rebuilt with equal values, which the
// intensity alone could not show.
TEST_F(SkyLightTest, RebuiltOnlyOnAChangeRemovedOutsideTheGames3dView) {
  update_sky_light(world);
  update_sky_light(world);
  update_sky_light(world);
  EXPECT_EQ(rebuilds(), 1u) << "nothing changed";
  const auto first = light()->specular_map;
  world.resource_mut<look::LookSettings>().town.sky_intensity = 50;
  // Three updates follow a single change, so the counter would reach 4 if the new settings were
  // not remembered after the first.
  for (int i = 0; i < 3; ++i) update_sky_light(world);
  EXPECT_EQ(rebuilds(), 2u) << "one look change, one rebuild";
  EXPECT_FLOAT_EQ(light()->intensity, 7.5f);
  // A rebuild gives the camera a new image handle, even though only the intensity changed: 50 x
  // 0.15 = 7.5.
  EXPECT_NE(light()->specular_map, first);
  // The classic view removes the light; the 3D view builds it again.
  world.resource_mut<render_mode::RenderMode>().mode = render_mode::kRenderClassic;
  update_sky_light(world);
  EXPECT_EQ(light(), nullptr);
  world.resource_mut<render_mode::RenderMode>().mode = render_mode::kRender3d;
  update_sky_light(world);
  ASSERT_NE(light(), nullptr);
  // The settings are the same as before the classic view, yet the light is built again, so
  // removing it must also drop the memory that would have skipped the build.
  EXPECT_EQ(rebuilds(), 3u);
  // Outside a game, or without a render mode, there is none either.
  world.resource_mut<SceneState>().in_game = 0;
  update_sky_light(world);
  EXPECT_EQ(light(), nullptr);
  world.resource_mut<SceneState>().in_game = 1;
  world.remove_resource<render_mode::RenderMode>();
  update_sky_light(world);
  EXPECT_EQ(light(), nullptr);
  // A palette change rebuilds; with two main cameras nothing happens.
  world.insert_resource(render_mode::RenderMode{render_mode::kRender3d});
  // The light is brought back before the palette changes, so the counter read below already
  // includes that build and the next step is due to the palette alone.
  update_sky_light(world);
  world.resource_mut<RtConfig>().sky_zenith = {0.1f, 0.2f, 0.9f, 1.0f};
  const auto before = rebuilds();
  update_sky_light(world);
  EXPECT_EQ(rebuilds(), before + 1);
  // With a second main camera there is no single one to light. The palette changes as well, so an
  // unchanged counter shows that the update stopped, not that it had nothing to do.
  world.spawn(camera::MainCamera{});
  world.resource_mut<RtConfig>().sky_zenith = {0.9f, 0.2f, 0.1f, 1.0f};
  update_sky_light(world);
  EXPECT_EQ(rebuilds(), before + 1);
}

// A reset needs four things together: the portal is gone, it was near the focus, it did not move
// in its last frame and the level is the same. Each of the last three cases breaks one of them.
TEST(RtPortalReset, AStillPortalVanishingNearTheFocusResetsOnce) {
  using Portals = std::vector<std::pair<std::uint32_t, engine::Vec3>>;
  const engine::Vec3 focus{0, 0, 0};
  struct Case {
    const char* what;
    engine::Vec3 at, moved_to;
    bool level_change;
    bool reset;
  };
  // A distance of 10 is near and 20 is not. A step of 0.02 in the last frame already counts as
  // moving.
  const Case cases[] = {
      {"10 units away", {10, 0, 0}, {10, 0, 0}, false, true},
      {"20 units away", {20, 0, 0}, {20, 0, 0}, false, false},
      {"moved in its last frame", {10, 0, 0}, {10.02f, 0, 0}, false, false},
      {"a new level", {10, 0, 0}, {10, 0, 0}, true, false},
  };
  for (const Case& c : cases) {
    // Each case starts with fresh tracking, since the result depends on the positions remembered
    // from earlier calls.
    PortalTracking t;
    EXPECT_FALSE(track_portals(t, Portals{{7, c.at}}, focus, 1, 0, 0)) << c.what;
    EXPECT_FALSE(track_portals(t, Portals{{7, c.at}}, focus, 1, 0, 0)) << c.what;
    EXPECT_FALSE(track_portals(t, Portals{{7, c.moved_to}}, focus, 1, 0, 0)) << c.what;
    // The empty list is the frame in which the portal vanishes. Its last place comes from the
    // tracking, as the call itself no longer carries it.
    EXPECT_EQ(track_portals(t, Portals{}, focus, c.level_change ? 2 : 1, 0, 0), c.reset) << c.what;
    // A second empty frame must stay quiet: the vanished portal is forgotten once it has been
    // judged.
    EXPECT_FALSE(track_portals(t, Portals{}, focus, c.level_change ? 2 : 1, 0, 0)) << c.what << ": only once";
  }
}

TEST(RtPortalReset, TheSystemResetsTheMainCamerasLightingAndAntiAliasing) {
  ecs::World world;
  world.insert_resource(RtState{.applied_on = true});
  world.init_resource<PortalTracking>();
  SceneState scene;
  scene.in_game = 1;
  scene.level_revision = 2;
  HostEntity portal{};
  portal.id = 0x05000003;
  portal.kind = 5;
  portal.type = 65;
  portal.x = 3;
  scene.entities.push_back(portal);
  world.insert_resource(scene);
  auto denoiser = denoiser_for_quality(0, [](std::string_view) { return false; });
  // The denoiser is built with its reset request set, so it is cleared here. Otherwise the check
  // after the portal vanishes would pass without the system doing anything.
  denoiser.reset = false;
  const ecs::Entity cam = world.spawn(camera::MainCamera{}, varnel::realtime::VarnelLighting{.reset = false},
                                      engine::TemporalAntiAliasing{.reset = false}, std::move(denoiser));
  LogCapture log;
  // The first run just records the portal and must not reset. That one sighting is enough for the
  // portal to count as still when it is gone in the next run.
  reset_histories_on_portal_expiry(world);
  EXPECT_FALSE(world.get<varnel::realtime::VarnelLighting>(cam)->reset);
  world.resource_mut<SceneState>().entities.clear();
  reset_histories_on_portal_expiry(world);
  EXPECT_TRUE(world.get<varnel::realtime::VarnelLighting>(cam)->reset);
  EXPECT_TRUE(world.get<engine::TemporalAntiAliasing>(cam)->reset);
  EXPECT_TRUE(world.get<nerith_rt::VarnelDenoiser>(cam)->reset);
  EXPECT_EQ(log.count("RT histories reset after nearby stationary portal expiry"), 1u);
}

// Light i stands at distance 50 - i with id 100 + i, so the nearest are the last ones added: id
// 149 at distance 1, then 148 at 2. The input order is the reverse of the expected one.
TEST(RtLightAudit, TheNearest36LitLightsAfterAHeader) {
  std::vector<AuditedLight> lights;
  for (std::uint64_t i = 0; i < 50; ++i)
    lights.push_back(
        {ecs::Entity{100 + i}, {float(50 - i), 0, 0}, 1000.0f, engine::Color::white(), i == 49, true, false});
  lights.push_back({ecs::Entity{7}, {0, 0, 0}, 0.0f, engine::Color::white(), false, true, false});
  // This is the second nearest light. Being invisible does not remove it from the list, it is just
  // reported as such; zero lumens does remove a light.
  lights[48].visible = false;
  const auto lines = light_audit_lines(2, 16, {0, 0, 0}, lights);
  // One header and 36 lights, out of 50 that are lit.
  ASSERT_EQ(lines.size(), 37u);
  EXPECT_EQ(lines[0], "light audit: level=2 budget=16 focus=Vec3(0.0, 0.0, 0.0)");
  EXPECT_TRUE(
      lines[1].starts_with("light audit: 149v0 hero=true visible=true traced=false distance=1.00 "
                           "position=Vec3(1.0, 0.0, 0.0) lumens=1000 color="))
      << lines[1];
  EXPECT_NE(lines[2].find("visible=false"), std::string::npos);
  // The dark light sits on the focus and would come first if it were listed. The leading space
  // matters, since ids such as 147 also end in "7v0".
  for (const auto& line : lines) EXPECT_EQ(line.find(" 7v0 "), std::string::npos) << "a dark light is never listed";
}

// A pop is a change of more than half the larger of the old and new lumens, with small lights left
// out. In the first frame 100000 and 6000 pop up from nothing, while 4000 is too weak to count.
TEST(LightReport, PopsSpawnsDespawnsAndTheChurnLine) {
  using lights::LightReportState;
  using lights::ReportedLight;
  LightReportState state;
  const auto run = [&](std::vector<ReportedLight> frame) {
    // The state is shared by all the calls, so each run is the next frame and is compared with the
    // one before; the order of the checks below matters.
    return lights::light_report_lines(state, 1, std::span<const HostLight>{}, frame);
  };
  const auto has = [](const std::vector<std::string>& lines, std::string_view s) {
    // The first line is the frame's own report. The churn line, when it is due, comes after it and
    // is not searched here.
    return lines.front().find(s) != std::string::npos;
  };
  const auto lit = [](std::uint64_t id, float lumens) {
    ReportedLight r;
    r.entity = ecs::Entity{id};
    r.intensity = lumens;
    return r;
  };
  EXPECT_TRUE(
      has(run({lit(1, 100000), lit(2, 6000), lit(3, 4000)}), "spawned=3 despawned=0 rekeyed=0 shadow_flips=0 pops=2"));
  EXPECT_TRUE(has(run({lit(1, 50000), lit(2, 6000), lit(3, 4000)}), "pops=0")) << "a drop of exactly half is no pop";
  EXPECT_TRUE(has(run({lit(1, 90000), lit(2, 6000), lit(3, 4000)}), "pops=0"));
  // From 90000 to 40000 is a drop of 50000, more than half of 90000. The rise before it, 50000 to
  // 90000, was 40000 and stayed below half.
  EXPECT_TRUE(has(run({lit(1, 40000), lit(2, 6000), lit(3, 4000)}), "pops=1"));
  ReportedLight hidden = lit(1, 80000);
  EXPECT_TRUE(has(run({lit(1, 80000), lit(2, 6000), lit(3, 4000)}), "pops=0")) << "40000 up to 80000 is half";
  hidden.visible = false;
  const auto dark = run({hidden, lit(2, 6000), lit(3, 4000)});
  EXPECT_TRUE(has(dark, "lit=2")) << "an invisible light counts as dark";
  EXPECT_TRUE(has(dark, "pops=1")) << "and its 80000 lumens dropping to 0 is a pop";
  // Light 2 is missing from the list, which counts as a despawn, and its 6000 lumens going to 0
  // count as a pop too. A light that is merely invisible is not despawned.
  EXPECT_TRUE(has(run({hidden, lit(3, 4000)}), "despawned=1 rekeyed=0 shadow_flips=0 pops=1"));
  // Seven frames have run so far; these 112 and the one after them make 120, the frame at which
  // the churn line appears.
  for (int i = 0; i < 112; ++i) run({hidden, lit(3, 4000)});
  const auto lines = run({hidden, lit(3, 4000)});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines.front().starts_with("light-assign frame=120 tick=1 engine=0 missiles=0 game=0 env=0 spell=0"));
  // The totals add up the frames above: three spawns, one despawn, and pops of 2 + 1 + 1 + 1 = 5.
  EXPECT_EQ(lines.back(), "light-churn frames=120 spawned=3 despawned=1 rekeyed=0 shadow_flips=0 pops=5");
  EXPECT_TRUE(lights::light_log_on("1"));
  // The value must be exactly "1". It is not trimmed, and an unset variable, passed as null,
  // leaves the log off.
  EXPECT_FALSE(lights::light_log_on("1 "));
  EXPECT_FALSE(lights::light_log_on("yes"));
  EXPECT_FALSE(lights::light_log_on(nullptr));
}

// Once the plugin is built, the lighting's ReSTIR path holds the host's copy: two comment lines, then the
// lighting's own text unchanged.
TEST(RtShaderOverride, TheRestirPathYieldsTheHostsTextAfterTheBuild) {
  engine::App app;
  // Adding the plugin is enough to register the host's text; no frame of the app is run.
  app.add_plugins(RaytracePlugin{});
  // The lighting's own text is taken from a separate registry, because the global one already
  // holds the host's copy under the same path.
  gpu::ShaderRegistry lighting;
  varnel::realtime::register_lighting_shaders(lighting);
  const auto original = lighting.get(kRestirShaderPath);
  const auto host = gpu::ShaderRegistry::global().get(kRestirShaderPath);
  ASSERT_TRUE(original && host);
  // The two line ends bound the host's comment lines: the first begins at 0, the second after the
  // first line end, and the shader text after the second.
  const std::size_t first = host->find('\n'), second = host->find('\n', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(host->substr(0, 3), "// ");
  EXPECT_EQ(host->substr(first + 1, 3), "// ");
  EXPECT_NE(host->find("override", 0), std::string::npos);
  // The rest is compared as a whole with the text the lighting registers now, so a host copy that
  // no longer matches it fails here.
  EXPECT_EQ(host->substr(second + 1), *original);
}

}  // namespace
}  // namespace skarvendel_host::app::raytrace
