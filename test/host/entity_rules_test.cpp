// The rules every entity model shares, as one table: the bow model names, the gear parts of converted
// heroes and the gear nodes of hero packs by graphic number, the animation progress of core entities,
// the wanted clip's phase and the model's turn under its root.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/world/entities/clips.hpp"
#include "app/world/entities/looks.hpp"
#include "app/world/entities/visual_rules.hpp"

namespace skarvendel_host::app::entities {
namespace {

// Value-initialises the entity first, so a progress row depends on these four fields alone and the
// rest keep their defaults.
HostEntity animated(std::uint8_t kind, std::uint16_t frame, std::uint16_t frames, float fraction) {
  HostEntity e{};
  e.kind = kind;
  e.frame = frame;
  e.frameCount = frames;
  e.frameProgress = fraction;
  return e;
}

TEST(SharedEntityRules, BowNamesGearPartsAndProgress) {
  // Expected names are exact: the apostrophe drops out, Long_Bow shares the Hunters_Bow model, yet
  // Long_War_Bow keeps its own, so a loose match on "Long" would fail. A non-bow item yields
  // nullopt, not an empty string.
  const std::pair<const char*, std::optional<std::string>> bows[] = {
      {"Hunter's_Bow", "Hunters_Bow"},  {"Long_Bow", "Hunters_Bow"},        {"Short_Staff", std::nullopt},
      {"Long_War_Bow", "Long_War_Bow"}, {"Composite_Bow", "Composite_Bow"}, {"Long_Sword", std::nullopt}};
  for (const auto& [item, want] : bows) EXPECT_EQ(v2a_bow_name(item), want) << item;

  using D = GearPartDecision;
  struct Part {
    const char* name;
    std::uint32_t graphic;
    D want;
  };
  // In these rows the low four bits pick the weapon and the next four the shield: 0x13 shows the
  // sword and the medium shield, 0x01 the light one, 0x27 the heavy one, and 0x35 hides the heavy
  // one. A part without a suffix is NotGear, which differs from Hide, and the truncated
  // "shield_me" must not pass as a prefix of "shield_med".
  const Part parts[] = {
      {"attach:sword", 0x13, D::Show},      {"attach:shield_med", 0x13, D::Show}, {"attach:shield_lit", 0x13, D::Hide},
      {"attach:bow", 0x13, D::Hide},        {"Torso_med:nohelm", 0x13, D::Show},  {"Torso_med:Helmet", 0x13, D::Hide},
      {"Torso_med", 0x13, D::NotGear},      {"attach:shield_hvy", 0x35, D::Hide}, {"Legs_hvy:plate", 0x35, D::Show},
      {"attach:shield_lit", 0x01, D::Show}, {"attach:shield_hvy", 0x27, D::Show}, {"attach:shield_me", 0x13, D::Hide},
  };
  for (const Part& p : parts) EXPECT_EQ(gear_part_visible(p.name, p.graphic), p.want) << p.name << " " << p.graphic;

  // Unarmed and the graphics past the staff hold nothing: every weapon point and gear node hides.
  const std::vector<std::string> nodes = {"Broad_Sword_RIGHT", "Shield_LEFT", "Quiver_1",   "Bow_LEFT",
                                          "Sword_RIGHT",       "Axe_RIGHT",   "Scabbard_1", "Staff_RIGHT"};
  // The shield bits are zero in all of these, as in the 0x01 row that shows the light shield, so
  // here the weapon value alone must hide the shield too.
  for (std::uint32_t w : {0u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
    for (const char* point :
         {"attach:sword", "attach:bow", "attach:axe", "attach:mace", "attach:staff", "attach:shield_lit"})
      EXPECT_EQ(gear_part_visible(point, w), D::Hide) << point << " " << w;
    PackGear look;
    // Broad_Sword has a node of its own in the list, so an empty selection comes from the graphic,
    // not from a failed name lookup.
    look.items = {"Broad_Sword", "Buckler"};
    look.graphic = w;
    EXPECT_TRUE(select_pack_gear(look, nodes).empty()) << w;
  }

  struct Progress {
    HostEntity e;
    bool classic;
    float want;
  };
  // Progress is (frame + fraction) / frames: (7 + 0.99) / 8 = 0.99875, and classic drops the
  // fraction, giving 7 / 8. Kind 4 divides by frames - 1, so (2 + 0.5) / 4 = 0.625, and with one
  // or no frames it counts as finished, where kind 1 with no frames gives 0. The fraction is
  // clamped to 0..1 before use: 7.0 gives (1 + 1) / 4 = 0.5. The result is capped at 1.
  const Progress progress[] = {
      {animated(1, 7, 8, 0.99f), false, 0.99875f}, {animated(1, 7, 8, 0.99f), true, 0.875f},
      {animated(1, 3, 0, 0.5f), false, 0.0f},      {animated(1, 9, 8, 0.5f), false, 1.0f},
      {animated(4, 2, 5, 0.5f), false, 0.625f},    {animated(4, 0, 1, 0.0f), false, 1.0f},
      {animated(4, 0, 0, 0.0f), false, 1.0f},      {animated(0, 1, 4, -3.0f), false, 0.25f},
      {animated(0, 1, 4, 7.0f), false, 0.5f},
  };
  for (const Progress& p : progress)
    EXPECT_FLOAT_EQ(entity_anim_progress(p.e, p.classic), p.want)
        << "kind " << int(p.e.kind) << " frame " << p.e.frame << "/" << p.e.frameCount << " classic " << p.classic;
}

TEST(SharedEntityRules, TheModelTurnsWithTheCoreFacingAndTheClipPhaseNeedsItsPlayer) {
  // Facing 1 is the neutral direction. The offset stays at 1 despite the scale of 2, so the scale
  // applies to the model and not to its translation.
  const engine::Transform straight = visual_local_transform(2.0f, 0.0f, 0.5f, {1, 0, 0}, 1);
  EXPECT_NEAR(straight.rotation.w, 1.0f, 1e-6f);
  EXPECT_NEAR(straight.translation.x, 1.0f, 1e-6f);
  EXPECT_NEAR(straight.translation.y, 0.5f, 1e-6f);
  EXPECT_EQ(straight.scale, (engine::Vec3{2, 2, 2}));
  // A quaternion stores the sine of half the angle, so pi / 8 stands for a 45 degree turn, the
  // step between neighbouring facings.
  const float eighth = std::sin(std::numbers::pi_v<float> / 8);
  EXPECT_NEAR(visual_local_transform(1, 0, 0, {}, 0).rotation.y, eighth, 1e-6f);
  EXPECT_NEAR(visual_local_transform(1, 0, 0, {}, 2).rotation.y, -eighth, 1e-6f);
  EXPECT_NEAR(visual_local_transform(1, 0, 0, {}, 10).rotation.y, -eighth, 1e-6f) << "low 3 bits only";
  // Facing 2 turns by -45 degrees, which the yaw of 45 cancels, leaving the identity rotation.
  EXPECT_NEAR(visual_local_transform(1, 45, 0, {}, 2).rotation.w, 1.0f, 1e-6f) << "the model's yaw adds";
  const engine::Transform turned = visual_local_transform(1, 90, 0, {1, 0, 0}, 1);
  EXPECT_NEAR(turned.translation.z, -1.0f, 1e-6f) << "the offset turns with the model";

  ecs::World world;
  const ecs::Entity player = world.spawn(engine::AnimationPlayer{});
  // Node 3 must match the clip's node below, since the phase is read from that node's playback
  // position.
  world.get_mut<engine::AnimationPlayer>(player)->play(engine::AnimationNodeIndex{3}).seek_to(2.5f);
  WantedClip clip;
  clip.player = player;
  clip.node = 3;
  clip.duration = 1.0f;
  EXPECT_FLOAT_EQ(*wanted_clip_phase(clip, world), 0.5f) << "2.5 s into a 1 s clip";
  clip.mode = ClipMode::Walk;
  // The walk phase wraps instead of clamping, so -0.25 becomes 0.75; progress below clamps, so 1.5
  // becomes 1.
  clip.phase = -0.25f;
  EXPECT_FLOAT_EQ(*wanted_clip_phase(clip, world), 0.75f);
  clip.mode = ClipMode::Progress;
  clip.progress = 1.5f;
  EXPECT_FLOAT_EQ(*wanted_clip_phase(clip, world), 1.0f);
  clip.mode = ClipMode::Fraction;
  // In Fraction mode the rate field itself holds the phase.
  clip.rate = 0.3f;
  EXPECT_FLOAT_EQ(*wanted_clip_phase(clip, world), 0.3f);
  // The mode is still Fraction, which just gave 0.3 from the rate, so an unusable duration voids
  // the phase even there.
  clip.duration = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(wanted_clip_phase(clip, world));
  clip.duration = 1.0f;
  clip.mode = ClipMode::Free;
  clip.node = 4;
  EXPECT_FALSE(wanted_clip_phase(clip, world)) << "the player does not play that node";
  // Back to the node being played, so that the despawned player is the sole reason for the empty
  // result.
  clip.node = 3;
  world.despawn(player);
  EXPECT_FALSE(wanted_clip_phase(clip, world)) << "a despawned player gives no stale phase";
  clip.player.reset();
  // Progress still holds 1.5 and gave a phase earlier without the playback time, yet a clip with
  // no player must give none.
  clip.mode = ClipMode::Progress;
  EXPECT_FALSE(wanted_clip_phase(clip, world)) << "unbound";
}

}  // namespace
}  // namespace skarvendel_host::app::entities
