// The local haze's choice rules: the switch, when the haze is active, which lights qualify as portal,
// flame or beam sources, and which few of them get a volume.
#include <gtest/gtest.h>

#include <string>

#include "app/look/atmosphere/haze_choice.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/options/host_options.hpp"
#include "script_test_support.hpp"

namespace skarvendel_host::app::atmosphere {
namespace {

// These are raw anchor kind values, passed as the spill's anchor kind; the class table below also
// uses 2 and 5 directly for a doorway and a brazier.
constexpr std::uint8_t kTorch = 3, kWindow = 1, kHouseSpill = 0;

TEST(HazeSwitch, TheValueIsTrimmedAndLowerCased) {
  // The pair {1, 8} is the result for an unset, empty or unrecognised value. "higher" and "00" get
  // it too, so the whole trimmed text has to match, not a prefix or a parsed number.
  const std::pair<std::optional<std::string_view>, LocalFogConfig> cases[] = {
      {" High ", {3, 24}}, {"HIGH", {3, 24}}, {"OFF", {0, 0}},        {"0", {0, 0}},      {" off\t", {0, 0}},
      {"2", {1, 8}},       {"", {1, 8}},      {std::nullopt, {1, 8}}, {"higher", {1, 8}}, {"00", {1, 8}},
  };
  for (const auto& [value, config] : cases) {
    SCOPED_TRACE(value ? std::string(*value) : std::string("(unset)"));
    EXPECT_EQ(local_fog_config(value), config);
  }
}

TEST(HazeSwitch, TheHazeIsActiveOnlyInAShownLevelOfTheFullSizeView) {
  SceneState level;
  level.in_game = 1;
  level.level_revision = 3;
  // Each copy differs from the good level in one field, so a failing row points at a single
  // condition.
  SceneState not_shown = level, no_scene_yet = level;
  not_shown.in_game = 0;
  no_scene_yet.level_revision = 0;
  HostOptions reduced;
  reduced.upscale = Upscaler::Bilinear;
  reduced.render_scale = 0.77f;
  // The reduced options combine a non-native upscaler with a scale below 1, and each copy undoes
  // one of the two. Only the combination switches the haze off, so neither setting may be tested
  // alone.
  HostOptions native_reduced = reduced, bilinear_full = reduced;
  native_reduced.upscale = Upscaler::Native;
  bilinear_full.render_scale = 1.0f;
  struct Case {
    const char* what;
    LocalFogConfig config;
    const HostOptions* options;
    std::uint8_t mode;
    const SceneState* scene;
    bool active;
  };
  // An empty config takes the struct's defaults, which must leave the haze on for the first row to
  // hold. Null options count as full size, while a null scene counts as inactive.
  const Case cases[] = {
      {"a level", {}, nullptr, 0, &level, true},
      {"switched off", {0, 0}, nullptr, 0, &level, false},
      {"bilinear at 0.77", {}, &reduced, 0, &level, false},
      {"native at 0.77", {}, &native_reduced, 0, &level, true},
      {"bilinear at full size", {}, &bilinear_full, 0, &level, true},
      {"the classic view", {}, nullptr, 1, &level, false},
      {"no level shown", {}, nullptr, 0, &not_shown, false},
      {"no scene yet", {}, nullptr, 0, &no_scene_yet, false},
      {"no scene state", {}, nullptr, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(haze_active(c.config, c.options, c.mode, c.scene), c.active);
  }
  EXPECT_EQ(haze_ambient_intensity(false), 0.0f);
  EXPECT_EQ(haze_ambient_intensity(true), 0.15f);
}

// The default intensity of 5000 is well above the limit of 1000, so a case fails on brightness
// only when it passes its own value. An empty kind stands for a spill whose anchor no longer
// exists.
HazeLight spill(std::uint64_t bits, engine::Vec3 at, std::optional<std::uint8_t> kind, float intensity = 5000) {
  HazeLight l;
  l.entity = ecs::Entity{bits};
  l.position = at;
  l.intensity = intensity;
  l.spill = true;
  l.spill_anchor_kind = kind;
  return l;
}

// The index points into the scene's light list, from which the classifier takes the colour and the
// owner.
HazeLight game_light(std::uint64_t bits, engine::Vec3 at, std::uint64_t index, float intensity = 5000) {
  HazeLight l;
  l.entity = ecs::Entity{bits};
  l.position = at;
  l.intensity = intensity;
  l.game_light = index;
  return l;
}

HostLight core_light(std::array<std::uint8_t, 3> rgb, std::uint32_t owner = 0, std::uint8_t flags = 0) {
  HostLight l{};
  l.radius = 3;
  l.red = rgb[0];
  l.green = rgb[1];
  l.blue = rgb[2];
  l.owner = owner;
  l.owned = flags;
  return l;
}

TEST(HazeSources, LightsAreClassedByPortalAnchorAndWarmth) {
  SceneState scene;
  const std::uint32_t portal_id = (5u << 24) | 3, bolt_id = (5u << 24) | 4;
  // The two entities differ only in id and in the last argument, 10 against 1, and that is what
  // makes one a portal source and the other none.
  scene.entities = {script_test::entity(portal_id, 5, 0, 0, 0, 10), script_test::entity(bolt_id, 5, 0, 0, 0, 1)};
  // The order matters because the cases refer to these lights by index, 0 to 4. Light 3 is bluish,
  // so its Portal class can come only from its owner, not from warmth.
  scene.lights = {core_light({200, 150, 100}), core_light({200, 170, 100}), core_light({200, 150, 150}),
                  core_light({90, 90, 255}, portal_id), core_light({200, 150, 100}, 0, 1)};
  HazeLight spell;
  spell.entity = ecs::Entity{9};
  spell.intensity = 5000;
  spell.spell_owner = portal_id;
  HazeLight bolt = spell;
  bolt.spell_owner = bolt_id;
  struct Case {
    const char* what;
    HazeLight light;
    std::optional<HazeClass> haze;
    std::uint8_t priority;
  };
  // In rows that expect no class, the priority 0 is a filler that is not compared. The last rows
  // pin the limits as exclusive: intensity 1000 and distance 9 are both rejected, while 8.99
  // passes.
  const Case cases[] = {
      {"a portal's spell light", spell, HazeClass::Portal, 0},
      {"a fire bolt's spell light", bolt, std::nullopt, 0},
      {"a game light owned by a portal", game_light(1, {}, 3), HazeClass::Portal, 0},
      {"warm (200, 150, 100)", game_light(1, {}, 0), HazeClass::Flame, 2},
      {"(200, 170, 100): green too near red", game_light(1, {}, 1), std::nullopt, 0},
      {"(200, 150, 150): blue not below green", game_light(1, {}, 2), std::nullopt, 0},
      {"warm but skipped", game_light(1, {}, 4), std::nullopt, 0},
      {"an index outside the list", game_light(1, {}, 9), std::nullopt, 0},
      {"a torch", spill(1, {}, kTorch), HazeClass::Flame, 1},
      {"a brazier", spill(1, {}, 5), HazeClass::Flame, 1},
      {"a window", spill(1, {}, kWindow), HazeClass::Beam, 0},
      {"a doorway", spill(1, {}, 2), HazeClass::Beam, 0},
      {"a house spill", spill(1, {}, kHouseSpill), HazeClass::Beam, 1},
      {"an anchor gone", spill(1, {}, std::nullopt), std::nullopt, 0},
      {"intensity exactly 1000", spill(1, {}, kTorch, 1000), std::nullopt, 0},
      {"exactly 9 units away", spill(1, {9, 0, 0}, kTorch), std::nullopt, 0},
      {"just inside 9 units", spill(1, {8.99f, 0, 0}, kTorch), HazeClass::Flame, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = classify_haze_light(c.light, scene, {0, 0, 0});
    // This has to be an ASSERT: if a class came back where none was expected, the code below would
    // dereference an empty optional. A mismatch therefore ends the test and skips the remaining
    // rows.
    ASSERT_EQ(got.has_value(), c.haze.has_value());
    if (!got) continue;
    EXPECT_EQ(got->haze, *c.haze);
    EXPECT_EQ(got->priority, c.priority);
  }
}

TEST(HazeSources, TheMostImportantNearestSourcesWinAndKeepThreeUnitsApart) {
  SceneState scene;
  // Runs both stages as a pair, classifying around the origin and then selecting, and returns
  // entity bits in the selected order, so the comparisons below check order as well as membership.
  const auto chosen = [&](std::vector<HazeLight> lights, std::uint32_t max) {
    std::vector<HazeCandidate> candidates;
    for (const HazeLight& l : lights)
      if (auto c = classify_haze_light(l, scene, {0, 0, 0})) candidates.push_back(*c);
    std::vector<std::uint64_t> out;
    for (const HazeCandidate& c : select_haze_sources(candidates, max)) out.push_back(c.source.bits);
    return out;
  };
  EXPECT_EQ(chosen({spill(1, {3, 0, 0}, kTorch), spill(2, {1, 0, 0}, kTorch)}, 3), (std::vector<std::uint64_t>{2}))
      << "two torches 2 units apart: the nearer";
  // The lights are 8 units apart, so spacing rejects neither; the limit of one forces the choice,
  // and the window's priority 0 goes ahead of the torch's 1.
  EXPECT_EQ(chosen({spill(1, {0, 0, 4}, kTorch), spill(2, {0, 0, -4}, kWindow)}, 1), (std::vector<std::uint64_t>{2}))
      << "a window beats a torch at equal distance";
  // All three are 4 units away with equal priority, and at least 5.6 units apart, so none is
  // dropped. Only the entity bits can turn the input order 7, 5, 6 into 5, 6, 7.
  EXPECT_EQ(chosen({spill(7, {4, 0, 0}, kTorch), spill(5, {-4, 0, 0}, kTorch), spill(6, {0, 0, 4}, kTorch)}, 3),
            (std::vector<std::uint64_t>{5, 6, 7}))
      << "ties go to the lower entity";
  // The same spacing as above would let all three through, so the single result comes from the
  // limit alone.
  EXPECT_EQ(chosen({spill(1, {4, 0, 0}, kTorch), spill(2, {-4, 0, 0}, kTorch), spill(3, {0, 0, 4}, kTorch)}, 1).size(),
            1u);
}

TEST(HazeSources, EachClassHasItsVolume) {
  const HazeVolumeShape beam = haze_volume_shape(HazeClass::Beam);
  EXPECT_TRUE(beam.beam_texture);
  // The value equals sin(0.12), the x part of a quaternion for a turn of 0.24 radians about the x
  // axis.
  EXPECT_FLOAT_EQ(beam.local.rotation.x, 0.1197122f);
  EXPECT_FLOAT_EQ(beam.local.scale.z, 3.2f);
  const HazeVolumeShape flame = haze_volume_shape(HazeClass::Flame);
  EXPECT_FALSE(flame.beam_texture);
  EXPECT_FLOAT_EQ(flame.local.translation.y, 0.38f);
  EXPECT_FLOAT_EQ(flame.density_factor, 0.062f);
  EXPECT_FLOAT_EQ(haze_volume_shape(HazeClass::Portal).scattering, 0.24f);
}

}  // namespace
}  // namespace skarvendel_host::app::atmosphere
