// The atmosphere's particle cards: the switch, the card layout at known ticks, the slots the core's missiles,
// warm lights and hero make (kinds, tracks, range, priority), and the pool of 576 cards through the plugin on
// a headless app over frame sequences of core records: spawned on the first frame, despawned on leaving,
// replayed byte for byte and held while the core is paused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <string>

#include "app/look/atmosphere/atmosphere_plugin.hpp"
#include "app/look/atmosphere/particles.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/render/world_query.hpp"
#include "headless_app.hpp"
#include "script_test_support.hpp"

namespace skarvendel_host::app::atmosphere {
namespace {

using engine::Vec3;
using script_test::entity;

// Both are entity kinds, handed to entity() as its second argument. An id can carry a kind too:
// the warm light test builds its owner id with 3, the value of kObject, in the top byte.
constexpr std::uint8_t kMissile = 5, kObject = 3;

HostEntity missile(std::uint32_t id, std::uint32_t type, float x, float height, float z) {
  // The ground position goes in as x and z, the 0 after them stands where the hero records pass
  // their flag, and the missile type comes last. Height is no argument of this call, so it is set
  // on the record afterwards. Note that missile() itself takes its coordinates as x, height, z.
  HostEntity e = entity(id, kMissile, x, z, 0, type);
  e.height = height;
  return e;
}

// Each light stands at (2, 3) on the ground, about 3.6 units from the origin and so well within
// the 24 unit range. A case that yields no slot is therefore turned down for its colour or its
// flags, not for its distance. The flags go into the owned field as bits: 1 marks a light as
// skipped, 2 keeps a low height as it is.
HostLight light(std::array<std::uint8_t, 3> rgb, std::uint8_t flags = 0, std::uint32_t owner = 0, float height = 0) {
  HostLight l{};
  l.x = 2;
  l.z = 3;
  l.height = height;
  l.radius = 4;
  l.red = rgb[0];
  l.green = rgb[1];
  l.blue = rgb[2];
  l.owned = flags;
  l.owner = owner;
  return l;
}

// Compares each component on its own, so a failure names the axis that is off.
void expect_near(Vec3 a, Vec3 b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(ParticleSwitch, OnlyOffInAnyCaseOrAZeroTurnsTheParticlesOff) {
  // The value is compared whole, with only letter case ignored. Nothing is trimmed and no prefix
  // counts, so " off", "off ", "offf" and "00" leave the particles on, as do an empty value and an
  // unset variable.
  const std::pair<std::optional<std::string_view>, bool> cases[] = {
      {std::nullopt, true}, {"OFF", false}, {"off", false},  {"oFf", false}, {"0", false}, {" off", true},
      {"off ", true},       {"00", true},   {"false", true}, {"", true},     {"1", true},  {"offf", true},
  };
  for (const auto& [value, on] : cases) {
    SCOPED_TRACE(value ? std::string(*value) : std::string("(unset)"));
    EXPECT_EQ(particles_switch_on(value), on);
  }
}

// The entries that run this binary under a switch value name the outcome they expect.
TEST(ParticleSwitch, TheProcessKeepsTheValueItStartedWith) {
  // This call has to come before the setenv below: it makes sure the process has read its value
  // before the variable is turned to the opposite. A second reading would then give the other
  // answer, on for off or off for on.
  const bool on = particles_enabled();
  if (const char* expected = std::getenv("SKARVENDEL_PARTICLES_EXPECTED")) {
    EXPECT_EQ(on, std::string_view(expected) == "on");
  }
  const char* before = std::getenv("SKARVENDEL_PARTICLES");
  // The value is copied because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  setenv("SKARVENDEL_PARTICLES", on ? "off" : "on", 1);
  EXPECT_EQ(particles_enabled(), on) << "read once";
  // Puts the environment back as it was, including the unset state, which differs from an empty
  // value.
  if (kept) {
    setenv("SKARVENDEL_PARTICLES", kept->c_str(), 1);
  } else {
    unsetenv("SKARVENDEL_PARTICLES");
  }
}

TEST(ParticleKinds, MissileTypesMapToTheirKindsAndPortalsToNone) {
  // 10 and 65 are the portal types; they end up without a kind just like types outside the table,
  // such as 0 and 108. Since 107 is a flame trail and 108 is nothing, an upper bound moved by one
  // shows here.
  const std::pair<std::uint32_t, std::optional<ParticleKind>> cases[] = {
      {10, std::nullopt},
      {65, std::nullopt},
      {0, std::nullopt},
      {5, ParticleKind::Ember},
      {1, ParticleKind::FlameTrail},
      {107, ParticleKind::FlameTrail},
      {4, ParticleKind::Streak},
      {57, ParticleKind::Splash},
      {59, ParticleKind::Splash},
      {53, ParticleKind::StarTrail},
      {79, ParticleKind::Helix},
      {108, std::nullopt},
  };
  for (const auto& [type, kind] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(particle_kind_of_missile(type), kind);
  }
}

TEST(ParticleCards, TheLayoutIsAFunctionOfTickSeedAndCard) {
  // A negative phase, width or height means that the value is not compared; the offset is compared
  // in each case.
  struct Case {
    const char* what;
    ParticleKind kind;
    std::uint32_t card, seed, tick;
    float phase;
    Vec3 offset;
    float width, height;
  };
  // The phase of card 1 at tick 0. Each card is one golden step of 0.618034 of a cycle after the
  // one before it and is turned by a further 2.399963 radians. For an ember this gives a height
  // offset of 0.75 * 0.618 = 0.4635 and a width of 0.055 * 0.382 = 0.021.
  const float p1 = 0.618034f;
  const Case cases[] = {
      {"ember flame tongue at rest", ParticleKind::Ember, 0, 0, 0, 0, {0, 0, 0.07f}, 0.055f, 0.16f},
      {"ember card 1 by the golden step",
       ParticleKind::Ember,
       1,
       0,
       0,
       p1,
       {0.07f * std::sin(2 * p1 + 2.399963f), 0.75f * p1, 0.07f * std::cos(2 * p1 + 2.399963f)},
       0.055f * (1 - p1),
       0.16f * (1 - p1)},
      {"a seed of 1024 is seed 0", ParticleKind::Ember, 0, 1024, 0, 0, {0, 0, 0.07f}, 0.055f, 0.16f},
      {"ember at tick 5: a fifth of a cycle",
       ParticleKind::Ember,
       0,
       0,
       5,
       0.2f,
       {0.07f * std::sin(0.4f), 0.15f, 0.07f * std::cos(0.4f)},
       0.055f * 0.8f,
       0.16f * 0.8f},
      {"flame trail head", ParticleKind::FlameTrail, 0, 7, 33, -1, {0, 0, 0}, 0.12f, 0.16f},
      {"streak head", ParticleKind::Streak, 0, 7, 33, -1, {0, 0, 0}, 0.017f, 0.19f},
      {"star head", ParticleKind::StarTrail, 0, 7, 33, -1, {0, 0, 0}, 0.2f, 0.2f},
      {"helix head", ParticleKind::Helix, 0, 7, 33, -1, {0, 0, 0}, 0.09f, 0.09f},
      {"ring card", ParticleKind::BlueRing, 0, 7, 33, -1, {0, 0.8f, 0}, 1, 1},
      {"ring spark 6 at tick 0: the top of the oval",
       ParticleKind::RedRing,
       6,
       0,
       0,
       -1,
       {0.55f * std::cos(std::numbers::pi_v<float> / 2), 1.6f, 0.035f * std::sin(3 * std::numbers::pi_v<float> / 2)},
       -1,
       -1},
      {"mote at rest has no size", ParticleKind::Mote, 0, 0, 0, 0, {0, 0.3f, 1.8f}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CardPlacement p = card_placement(c.kind, c.card, c.seed, c.tick);
    // The -1 entries skip this check, so a trail's head is held only to its offset and size.
    if (c.phase >= 0) {
      EXPECT_NEAR(p.phase, c.phase, 1e-5f);
    }
    expect_near(p.offset, c.offset);
    if (c.width >= 0) {
      EXPECT_NEAR(p.width, c.width, 1e-6f);
    }
    if (c.height >= 0) {
      EXPECT_NEAR(p.height, c.height, 1e-6f);
    }
  }
  // Smoke drifts at 0.12 cycles a second: card 10 of seed 0 at tick 100.
  const float ps = 0.78034f, as = 2 * ps + 2.399963f * 10, ws = 0.05f + 0.24f * ps;
  // Worked through: ten golden steps are 6.18034 cycles, and 100 ticks at 20 a second are 5
  // seconds, which adds 0.6. The fraction left of 6.78034 is ps = 0.78034. The card is then about
  // 1.85 units up and, as its width rises and falls with the sine over the cycle, about 0.164
  // wide.
  const CardPlacement smoke = card_placement(ParticleKind::Ember, 10, 0, 100);
  EXPECT_NEAR(smoke.phase, ps, 1e-5f);
  expect_near(smoke.offset, {0.2f * ps + ws * std::sin(as), 0.45f + 1.8f * ps, ws * std::cos(as)}, 1e-4f);
  EXPECT_NEAR(smoke.width, std::sin(std::numbers::pi_v<float> * ps) * (0.07f + 0.24f * ps), 1e-5f);
  // Changing a count moves the totals of the plugin tests below: an ember or a splash shows 12
  // cards there. The 24 of a red ring are the most a slot can hold, as 24 slots of 24 cards make
  // up the pool of 576.
  EXPECT_EQ(kind_card_count(ParticleKind::Ember), 12u);
  EXPECT_EQ(kind_card_count(ParticleKind::Mote), 8u);
  EXPECT_EQ(kind_card_count(ParticleKind::RedRing), 24u);
}

TEST(ParticleCards, TrailsTurnAlongTheirMotionOnScreenAndStarsSpin) {
  struct Case {
    const char* what;
    ParticleKind kind;
    Vec3 trailing;  // the slot's third axis: against the motion
    Vec3 card_up;   // where the card's +Y ends up
  };
  const Case cases[] = {
      {"a bolt flying right", ParticleKind::FlameTrail, {-1, 0, 0}, {1, 0, 0}},
      {"a streak flying up", ParticleKind::Streak, {0, -1, 0}, {0, 1, 0}},
      {"a bolt flying left", ParticleKind::Streak, {1, 0, 0}, {-1, 0, 0}},
      {"a bolt flying into the view keeps the view's rotation", ParticleKind::FlameTrail, {0, 0, 1}, {0, 1, 0}},
      {"a helix does not turn", ParticleKind::Helix, {-1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmitterSlot slot;
    slot.kind = c.kind;
    slot.frame.z_axis = c.trailing;
    // Builds three perpendicular axes around the trailing one. The z axis serves as the first
    // unless the trail runs along z itself: the cross product then has no length, and x is taken
    // instead so that the frame does not collapse.
    slot.frame.x_axis = c.trailing.cross({0, 0, 1}).length() > 0 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    slot.frame.y_axis = c.trailing.cross(slot.frame.x_axis);
    // With the identity as the view's rotation the screen is the xy plane. Motion along z has no
    // direction on it, which is why the bolt flying into the view is not turned.
    const CardPose pose = card_pose(slot, 0, 40, engine::Quat::identity(), 0);
    expect_near(pose.transform.rotation.rotate({0, 1, 0}), c.card_up, 1e-5f);
  }
  EmitterSlot star;
  star.kind = ParticleKind::StarTrail;
  const CardPose spun = card_pose(star, 3, 17, engine::Quat::identity(), 0);
  // The star's seed is left at its default, so the placement to compare with is taken for seed 0.
  // A quaternion holds the sine and cosine of half its angle: p / 4 in both components means a
  // spin of p / 2 radians about the view axis.
  const float p = card_placement(ParticleKind::StarTrail, 3, 0, 17).phase;
  EXPECT_NEAR(spun.transform.rotation.z, std::sin(p / 4), 1e-6f);
  EXPECT_NEAR(spun.transform.rotation.w, std::cos(p / 4), 1e-6f);
  EXPECT_EQ(spun.mesh, CardMesh::Star);
  EmitterSlot ring;
  ring.kind = ParticleKind::RedRing;
  // Only the first card of a ring slot is the ring mesh; card 1 is already a spark on the plain
  // card mesh.
  EXPECT_EQ(card_pose(ring, 0, 0, engine::Quat::identity(), 0).mesh, CardMesh::Ring);
  EXPECT_EQ(card_pose(ring, 1, 0, engine::Quat::identity(), 0).mesh, CardMesh::Card);
  EXPECT_EQ(card_pose(ring, 1, 0, engine::Quat::identity(), 0).material, CardMaterial::RedRing);
}

TEST(ParticleShapes, TheStarAndRingMeshesAndTheSoftDisc) {
  // The flag picks the shape: false gives the star, true the ring.
  const engine::Mesh star = particle_shape_mesh(false), ring = particle_shape_mesh(true);
  const auto star_positions = *star.attribute_values<Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  // A centre and eight rim vertices 45 degrees apart, the tips at radius 1 alternating with inner
  // corners at 0.18. Eight triangles around the centre take 24 indices.
  ASSERT_EQ(star_positions.size(), 9u);
  expect_near(star_positions[1], {1, 0, 0});
  expect_near(star_positions[3], {0, 1, 0});
  EXPECT_NEAR(star_positions[2].length(), 0.18f, 1e-6f);
  ASSERT_TRUE(star.indices());
  EXPECT_EQ(star.indices()->len(), 24u);
  EXPECT_EQ(star.indices()->get(21), 0u);
  EXPECT_EQ(star.indices()->get(23), 1u) << "the last triangle closes on the first rim vertex";
  const auto ring_positions = *ring.attribute_values<Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  // 48 pairs of an inner and an outer vertex, the inner at 0.55 * 0.93 = 0.5115. With two
  // triangles to a segment, 288 indices make 48 segments, so the strip closes on its first pair.
  ASSERT_EQ(ring_positions.size(), 96u);
  expect_near(ring_positions[0], {0.55f * 0.93f, 0, 0});
  expect_near(ring_positions[1], {0.55f, 0, 0});
  EXPECT_EQ(ring.indices()->len(), 288u);

  const engine::Image disc = soft_disc_image();
  ASSERT_TRUE(disc.data);
  ASSERT_EQ(disc.data->size(), 32u * 32u * 4u);
  // Rows of 32 texels with four bytes each, alpha last. Texels (15, 15) and (16, 16) lie on either
  // side of the middle of an even-sized image, equally far from it, so both must hold the same
  // value.
  const auto alpha = [&](int x, int y) { return (*disc.data)[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(15, 15), 232);
  EXPECT_EQ(alpha(16, 16), 232);
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(0, 15), 0) << "the rim";
  // Red stays at full in the corner although alpha is 0 there: the disc's shape is carried by
  // alpha and not by the colour.
  EXPECT_EQ((*disc.data)[0], 255);
}

// --- Slots ---

struct SlotRun {
  // The scene and the tracks live through all frames of a run, so a test edits the records between
  // two calls and the tracks remember where the missiles were.
  SceneState scene;
  ParticleTracks tracks;
  std::vector<EmitterSlot> frame(std::uint32_t tick) {
    scene.tick = tick;
    EmitterInputs in;
    in.scene = &scene;
    auto slots = collect_emitter_slots(in, tracks);
    // The tick is stored only after the slots are collected. Until then the tracks hold the tick
    // of the frame before, which is what tells an advanced core from a standing one; stored
    // earlier, each frame would look like a repeat.
    tracks.tick = tick;
    return slots;
  }
};

TEST(EmitterSlots, ANewMissileTrailsAlongZUntilItMovesMoreThanAHundredthOnAnAdvancedTick) {
  SlotRun run;
  run.scene.entities = {missile(7, 1, 5, 1, 5)};
  auto slots = run.frame(1);
  ASSERT_EQ(slots.size(), 1u);
  expect_near(slots[0].frame.z_axis, {0, 0, 1});
  expect_near(slots[0].frame.translation, {5, 1, 5});
  EXPECT_EQ(slots[0].seed, 7u);

  // A jump of a whole unit on an unchanged tick. It must not even be remembered: if 6 became the
  // stored position, the 5.006 of tick 2 would be a move of 0.994 and would turn the trail.
  run.scene.entities[0].x = 6;
  slots = run.frame(1);
  {
    SCOPED_TRACE("the core has not advanced");
    expect_near(slots[0].frame.z_axis, {0, 0, 1});
  }
  run.scene.entities[0].x = 5.006f;
  slots = run.frame(2);
  {
    SCOPED_TRACE("a creep of 0.006");
    expect_near(slots[0].frame.z_axis, {0, 0, 1});
  }
  // The distance is measured from the last position that was accepted, still 5, and not from the
  // frame before. 5.012 is 0.012 away and passes the threshold of 0.01, while the step from 5.006
  // alone would not. The missile moves along +x, so its trailing axis is -x.
  run.scene.entities[0].x = 5.012f;
  slots = run.frame(3);
  {
    SCOPED_TRACE("the creeps add up past 0.01: it trails behind");
    expect_near(slots[0].frame.z_axis, {-1, 0, 0}, 1e-4f);
  }
  run.scene.entities.clear();
  run.frame(4);
  EXPECT_TRUE(run.tracks.tracks.empty()) << "a vanished missile's track goes";
}

TEST(EmitterSlots, MissilesOfUnknownOrPortalTypesAndBrokenPositionsMakeNoSlot) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  SlotRun run;
  // Three types without a kind, then three known types with a coordinate that is not finite, one
  // for each of x, height and z.
  run.scene.entities = {missile(1, 10, 0, 1, 0),   missile(2, 65, 0, 1, 0),   missile(3, 200, 0, 1, 0),
                        missile(4, 1, kNaN, 1, 0), missile(5, 1, 0, kInf, 0), missile(6, 57, 0, 0, kNaN)};
  EXPECT_TRUE(run.frame(1).empty());
  EXPECT_TRUE(run.tracks.tracks.empty());
  // The six rejected records stay in the list, so this also shows that they do not keep a good one
  // from its slot.
  run.scene.entities.push_back(missile(8, 57, 1, 0.1f, 1));
  const auto slots = run.frame(2);
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].kind, ParticleKind::Splash);
  EXPECT_FLOAT_EQ(slots[0].frame.translation.y, 0.45f) << "a missile's height is raised to 0.45";
}

TEST(EmitterSlots, WarmLightsMakeEmbersAndTheirHeightIsRaised) {
  struct Case {
    const char* what;
    HostLight light;
    std::vector<HostEntity> entities;
    bool used;
    float height;
  };
  // The light names this id as its owner. Naming it is not enough: a skipped light is used only in
  // the case where an entity with the id is also in the scene.
  const std::uint32_t object = (3u << 24) | 4;
  const Case cases[] = {
      {"warm", light({200, 150, 100}), {}, true, 1.2f},
      {"green too close to red", light({200, 170, 100}), {}, false, 0},
      {"blue not below green", light({200, 150, 150}), {}, false, 0},
      {"red below 161", light({160, 100, 50}), {}, false, 0},
      {"skipped, owned by nothing", light({250, 150, 60}, 1, object), {}, false, 0},
      {"skipped but owned by an object", light({250, 150, 60}, 1, object), {entity(object, kObject, 0, 0)}, true, 1.2f},
      {"low, raised", light({250, 150, 60}, 0, 0, 0.5f), {}, true, 1.2f},
      {"low, kept by bit 1", light({250, 150, 60}, 2, 0, 0.5f), {}, true, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlotRun run;
    run.scene.lights = {c.light};
    run.scene.entities = c.entities;
    const auto slots = run.frame(1);
    ASSERT_EQ(slots.size(), c.used ? 1u : 0u);
    if (!c.used) continue;
    EXPECT_EQ(slots[0].kind, ParticleKind::Ember);
    EXPECT_FLOAT_EQ(slots[0].frame.translation.y, c.height);
  }
}

TEST(EmitterSlots, TheRangeIsTwentyFourUnitsAndMotesSortLast) {
  // The limit itself is still in range. The missile has the anchor's height of 1, so x alone is
  // the distance.
  const std::pair<float, std::size_t> ranges[] = {{24.0f, 1}, {24.01f, 0}};
  for (const auto& [x, count] : ranges) {
    SCOPED_TRACE(x);
    SlotRun run;
    run.scene.entities = {missile(1, 1, x, 1, 0)};
    run.scene.anchor = {0, 1, 0};
    EXPECT_EQ(run.frame(1).size(), count);
  }
  SlotRun run;
  // The hero is listed first and yet gets the last slot or none, so the order follows the kind and
  // not the record list.
  run.scene.entities = {entity(1, 0, 0, 0, HostEntityFlagLocalHero)};
  for (std::uint32_t i = 0; i < 24; ++i) run.scene.entities.push_back(missile(100 + i, 5, 1, 1, i * 0.5f));
  auto slots = run.frame(1);
  ASSERT_EQ(slots.size(), 24u);
  for (const EmitterSlot& s : slots) EXPECT_NE(s.kind, ParticleKind::Mote) << "24 embers leave no room";
  // Keeps the hero and 23 missiles. The 23 embers leave one of the 24 slots free, and the motes
  // take it.
  run.scene.entities.resize(24);
  slots = run.frame(2);
  ASSERT_EQ(slots.size(), 24u);
  EXPECT_EQ(slots.back().kind, ParticleKind::Mote);
  EXPECT_EQ(slots.front().seed, 100u) << "the nearest ember first";
}

// --- The pool through the plugin ---

class ParticleApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the app and its plugins are built, so that they start with the null backend.
    setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
    app = std::make_unique<engine::App>();
    app->add_plugins(host_test::headless_plugins());
    SceneState scene;
    scene.in_game = 1;
    scene.level_revision = 1;
    scene.tick = 1;
    app->insert_resource(std::move(scene));
    // The root gets a matching GlobalTransform at once, so its height is right in the first update
    // without waiting for transform propagation.
    root = app->world().spawn(WorldRoot{}, engine::Transform::from_xyz(0, root_height, 0),
                              engine::GlobalTransform::from_translation({0, root_height, 0}));
    app->add_plugins(AtmospherePlugin{});
  }
  void TearDown() override {
    // The app goes before the variable it was started with. The replay test calls TearDown and
    // SetUp itself, so this pair must be able to run more than once within a test.
    app.reset();
    unsetenv("SKARVENDEL_GPU_BACKEND");
  }
  SceneState& scene() { return app->world().resource_mut<SceneState>(); }
  const AtmosphereSceneStats& stats() { return app->world().resource<AtmosphereSceneStats>(); }
  // The tick is raised after each update, so two frames from tick 1 run at 1 and 2 and leave 3
  // behind. Without advance the app keeps updating at one tick, which is how a paused core looks.
  void frames(int n, bool advance = true) {
    for (int i = 0; i < n; ++i) {
      app->update();
      if (advance) ++scene().tick;
    }
  }
  void ember_at(float x, float z) {
    app->world().spawn(AtmosphereEmitter{0}, engine::Transform::from_xyz(x, 1, z),
                       engine::GlobalTransform::from_translation({x, 1, z}));
  }
  struct Card {
    engine::Transform transform;
    engine::Visibility visibility;
    engine::Handle<engine::Mesh> mesh;
    engine::Handle<engine::StandardMaterial> material;
  };
  std::map<std::uint64_t, Card> cards() {
    // Keyed by slot, which gives a fixed order whatever order the query has. Two cards with the
    // same slot would fall together into one entry, so comparing the size with the pool's also
    // finds duplicates.
    std::map<std::uint64_t, Card> out;
    engine::render::detail::for_each<const Particle&, const engine::Transform&, const engine::Visibility&,
                                     const engine::Mesh3d&, const engine::MeshMaterial3d<engine::StandardMaterial>&>(
        app->world(), [&](auto item) {
          auto [p, t, v, m, mat] = item;
          out[p.slot] = {t, v, m.handle, mat.handle};
        });
    return out;
  }
  // The transforms of all cards in slot order, as bytes.
  std::vector<std::uint8_t> transform_bytes() {
    std::vector<std::uint8_t> bytes;
    for (const auto& [slot, card] : cards()) {
      // Raw bytes are stricter than comparing floats: even 0 and -0 count as different.
      const auto* p = reinterpret_cast<const std::uint8_t*>(&card.transform);
      bytes.insert(bytes.end(), p, p + sizeof(engine::Transform));
    }
    return bytes;
  }
  std::size_t visible() {
    std::size_t n = 0;
    // Counts only cards set to Visible outright; an inherited visibility is not counted.
    for (const auto& [slot, card] : cards()) n += card.visibility == engine::Visibility::Visible;
    return n;
  }

  // Not zero, so that a card laid at the world's ground instead of the root's height is noticed.
  static constexpr float root_height = 0.3f;
  std::unique_ptr<engine::App> app;
  ecs::Entity root;
};

TEST_F(ParticleApp, TheFirstFrameSpawnsThePoolAndLeavingDespawnsItAtOnce) {
  if (!particles_enabled()) GTEST_SKIP() << "SKARVENDEL_PARTICLES is off";
  ember_at(1, 1);
  frames(1);
  auto pool = cards();
  ASSERT_EQ(pool.size(), kParticlePool);
  EXPECT_EQ(stats().emitters, 1u);
  EXPECT_EQ(stats().particle_cards, 0u) << "fresh cards are placed from the next frame";
  EXPECT_EQ(visible(), 0u);
  // With 576 distinct slots all below 576, each number from 0 to 575 is taken exactly once.
  for (const auto& [slot, card] : pool) EXPECT_LT(slot, kParticlePool);
  frames(1);
  EXPECT_EQ(stats().particle_cards, 12u);
  EXPECT_EQ(visible(), 12u);
  EXPECT_EQ(cards().size(), kParticlePool) << "nothing more is spawned";
  scene().in_game = 0;
  frames(1);
  EXPECT_TRUE(cards().empty());
  EXPECT_EQ(stats().emitters, 0u);
  EXPECT_EQ(stats().particle_cards, 0u);
  scene().in_game = 1;
  frames(1);
  EXPECT_EQ(cards().size(), kParticlePool) << "a new pool on coming back";
}

TEST_F(ParticleApp, The2dModesHaveNoCards) {
  ember_at(1, 1);
  for (const std::uint8_t mode : {render_mode::kRenderClassic, render_mode::kRenderHd2d}) {
    SCOPED_TRACE(int{mode});
    app->world().insert_resource(render_mode::RenderMode{mode});
    // Two frames, because with a pool the cards would show only on the second.
    frames(2);
    EXPECT_TRUE(cards().empty());
    EXPECT_EQ(stats().particle_cards, 0u);
  }
}

TEST_F(ParticleApp, ThirtyEmbersGiveTwentyFourSlotsOfTwelveCards) {
  if (!particles_enabled()) GTEST_SKIP() << "SKARVENDEL_PARTICLES is off";
  // The embers stand at x = 0 to 14.5, all within range, so the six left out are dropped for want
  // of slots. 24 slots of 12 cards give the 288.
  for (int i = 0; i < 30; ++i) ember_at(0.5f * i, 0);
  scene().entities = {entity(1, 0, 0, 0, HostEntityFlagLocalHero)};
  frames(2);
  EXPECT_EQ(stats().emitters, 24u);
  EXPECT_EQ(stats().particle_cards, 288u);
  EXPECT_EQ(visible(), 288u);
  const auto& assets = app->world().resource<AtmosphereAssets>();
  for (const auto& [slot, card] : cards()) {
    if (card.visibility != engine::Visibility::Visible) continue;
    // Each emitter owns 24 consecutive card numbers and an ember uses the first 12, so the upper
    // half of each block stays hidden.
    EXPECT_LT(slot % 24, 12u);
    EXPECT_FALSE(card.material == assets.materials[static_cast<std::size_t>(CardMaterial::Mote)]) << "no motes";
  }
}

TEST_F(ParticleApp, ASplashLaysItsLastFourCardsFlatJustAboveTheRoot) {
  if (!particles_enabled()) GTEST_SKIP() << "SKARVENDEL_PARTICLES is off";
  scene().entities = {missile(9, 57, 1, 2.0f, 1), missile(10, 10, 1, 1, 1), missile(11, 65, 2, 1, 1),
                      missile(12, 1, std::numeric_limits<float>::quiet_NaN(), 1, 1)};
  frames(2);
  EXPECT_EQ(stats().emitters, 1u) << "only the splash: no portals, no broken record";
  EXPECT_EQ(stats().particle_cards, 12u);
  const auto pool = cards();
  // The splash is the only emitter and holds the first block, so its cards are numbers 0 to 11.
  for (std::uint64_t c = 0; c < 12; ++c) {
    SCOPED_TRACE(c);
    const engine::Transform& t = pool.at(c).transform;
    EXPECT_TRUE(std::isfinite(t.translation.x) && std::isfinite(t.scale.x));
    if (c < 8) {
      EXPECT_EQ(t.rotation, engine::Quat::identity()) << "faces the view";
      continue;
    }
    // The missile is 2 units up, but these cards follow the root: 0.3 + 0.015 = 0.315. The
    // rotation is -90 degrees about x, whose half angle gives -0.7071 and 0.7071.
    EXPECT_FLOAT_EQ(t.translation.y, root_height + 0.015f);
    EXPECT_FLOAT_EQ(t.rotation.x, -0.7071068f);
    EXPECT_FLOAT_EQ(t.rotation.w, 0.7071068f);
    EXPECT_FLOAT_EQ(t.scale.x, t.scale.z);
  }
}

TEST_F(ParticleApp, AReplayedTickSequenceGivesByteEqualCardsAndAPauseHoldsThem) {
  if (!particles_enabled()) GTEST_SKIP() << "SKARVENDEL_PARTICLES is off";
  // A frame sequence: a fire bolt and a lightning bolt crossing, a hearth, a warm light and the hero.
  const auto play = [&] {
    std::vector<std::vector<std::uint8_t>> frames_seen;
    ember_at(3, 3);
    for (std::uint32_t t = 0; t < 12; ++t) {
      // The tick is set outright and not counted on, so both runs see the same numbers, 100 to
      // 111.
      scene().tick = 100 + t;
      scene().entities = {entity(1, 0, 0, 0, HostEntityFlagLocalHero), missile(20, 1, 0.3f * t, 1, 2),
                          missile(21, 4, 4, 1, 4 - 0.4f * t)};
      scene().lights = {light({250, 150, 60})};
      app->update();
      frames_seen.push_back(transform_bytes());
    }
    return frames_seen;
  };
  const auto first = play();
  // A new app also starts without tracks. Missile positions left from the first run would give the
  // second one other trailing axes.
  TearDown();
  SetUp();
  const auto second = play();
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(first[i].size(), kParticlePool * sizeof(engine::Transform));
    EXPECT_EQ(std::memcmp(first[i].data(), second[i].data(), first[i].size()), 0);
  }
  // Without this, cards that stand still would pass the comparison of the two runs.
  EXPECT_NE(first[10], first[11]) << "the cards move with the tick";
  EXPECT_GT(stats().particle_cards, 0u);
  const auto held = transform_bytes();
  // The tick stays at 111 while three more updates run, so a card driven by frame count or clock
  // time would move here.
  frames(3, false);
  EXPECT_EQ(transform_bytes(), held) << "a paused core holds every card";
}

// Run by a second test entry with SKARVENDEL_PARTICLES set: the switch read at start keeps the pool away.
TEST_F(ParticleApp, TheSwitchTurnedOffLeavesNoCards) {
  if (particles_enabled()) GTEST_SKIP() << "SKARVENDEL_PARTICLES leaves the particles on";
  ember_at(1, 1);
  // One frame more than a pool needs to be spawned and placed, so the empty result is not just a
  // late start.
  frames(3);
  EXPECT_TRUE(cards().empty());
  EXPECT_EQ(stats().emitters, 0u);
  EXPECT_EQ(stats().particle_cards, 0u);
}

}  // namespace
}  // namespace skarvendel_host::app::atmosphere
