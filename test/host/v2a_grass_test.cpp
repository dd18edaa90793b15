// The town's grass on the Null back-end: the tuft meshes' blades, the switches, the wind vector's steps and
// the colony pool (range, nearest 640, entities standing on sites, shadow casters, ray-traced lighting,
// leaving the town).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "app/tracing/raytrace/perf.hpp"
#include "app/frame/rt_config.hpp"
#include "app/look/v2a_env_art/grass_colonies.hpp"
#include "engine/render/world_query.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

using engine::Vec3;

// A blade is six vertices in three rows of two (root 0 and 1, middle 2 and 3, tip 4 and 5) joined
// by four triangles. Variant 0 with 24 blades therefore has 144 vertices and 288 indices. The v
// texture coordinate is the pin, the weight with which the wind moves a vertex.
TEST(GrassTufts, EachVariantHasItsBladesWithStillRootsAndLinearShadedColours) {
  struct Case {
    std::uint64_t variant;
    bool sparse;
    std::size_t blades;  // counting seed heads and side leaves
    // The pin expected at the tip of the first blade; 0 means the variant does not sway.
    float sway;
  };
  const Case cases[] = {{0, false, 24, 1.0f}, {1, false, 48, 0.7f}, {2, false, 24, 0.45f}, {3, false, 48, 0.5f},
                        {4, false, 9, 0.0f},  {5, false, 9, 0.0f},  {1, true, 5, 0.7f},    {4, true, 5, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "variant " << c.variant << (c.sparse ? " sparse" : " full"));
    const TuftBuffers b = build_grass_tuft(c.variant, c.sparse);
    ASSERT_EQ(b.positions.size(), 6 * c.blades);
    ASSERT_EQ(b.indices.size(), 12 * c.blades);
    ASSERT_EQ(b.uvs.size(), b.positions.size());
    for (std::size_t k = 0; k < c.blades; ++k) {
      const std::size_t f = 6 * k;
      // The root row stands on the ground (a seed head starts up the stem) and has pin 0.
      EXPECT_EQ(b.uvs[f].y, 0.0f);
      // Both root vertices need pin 0, or the wind would slide the blade over the ground.
      EXPECT_EQ(b.uvs[f + 1].y, 0.0f);
      EXPECT_EQ(b.uvs[f].x, 0.0f);
      EXPECT_EQ(b.uvs[f + 1].x, 1.0f);
      // The middle row takes 0.55 of the tip's pin, so the blade curves instead of tilting as a
      // stiff board. For variant 1 that is 0.55 * 0.7 = 0.385.
      EXPECT_NEAR(b.uvs[f + 3].y, 0.55f * b.uvs[f + 5].y, 1e-6f);
      // The tip row is lighter than the root row by (0.62 + 0.38) / 0.62.
      EXPECT_NEAR(b.colours[f + 4].x / b.colours[f].x, 1.0f / 0.62f, 1e-4f);
      EXPECT_EQ(b.colours[f].w, 1.0f);
      EXPECT_GT(b.positions[f + 4].y, b.positions[f].y);
      // Two triangles join root and middle, two join middle and tip. The indices count from the
      // blade's own first vertex, so blade 1 starts at vertex 6 and index 12.
      const std::uint32_t rel[] = {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4};
      for (int i = 0; i < 12; ++i) EXPECT_EQ(b.indices[12 * k + i], f + rel[i]);
    }
    // The blades of the table (not the extras) carry the variant's sway weight at their tips.
    EXPECT_FLOAT_EQ(b.uvs[5].y, c.sway);
    const engine::Mesh m = build_grass_tuft_mesh(c.variant, c.sparse);
    EXPECT_EQ(m.count_vertices(), b.positions.size());
    EXPECT_FALSE(m.attribute(engine::Mesh::ATTRIBUTE_TANGENT));
  }
  // Variant 0's first blade by the hash: the tip is the base leant 0.10 along L and raised by h.
  const TuftBuffers b = build_grass_tuft(0, false);
  // Repeats the builder's hash for variant 0, blade 0, where both products are 0 and the added
  // constants alone remain. The type must stay 32 bits wide and unsigned, since the multiplication
  // relies on wrapping.
  std::uint32_t e = (0u * 0x31771A67u + 0xDF8EE6D5u) ^ (0u * 0x4BBB72EBu + 0xD8163841u);
  e ^= e >> 13;
  e *= 0x85EBCA6Bu;
  e ^= e >> 16;
  // Different bits of the one hash give the angle (0 to 6.27) and the distance from the clump's
  // centre (0 to 0.2574); the next line takes the height (0.13 to 0.263) from higher bits.
  const float theta = static_cast<float>(e % 628) * 0.01f, r = static_cast<float>((e >> 9) % 100) * 0.0026f;
  const float h = static_cast<float>((e >> 20) % 20) * 0.007f + 0.13f;
  // The mean of the two tip vertices cancels the blade's width and leaves its centre line.
  const Vec3 tip_centre = (b.positions[4] + b.positions[5]) * 0.5f;
  // The root sits at r * (cos, sin) and the lean of 0.10 runs along (-sin, cos), at right angles
  // to the direction out from the centre.
  EXPECT_NEAR(tip_centre.x, r * std::cos(theta) - 0.10f * std::sin(theta), 1e-5f);
  EXPECT_NEAR(tip_centre.y, h, 1e-5f);
  EXPECT_NEAR(tip_centre.z, r * std::sin(theta) + 0.10f * std::cos(theta), 1e-5f);
  // Variant 5 is flat: every tip 0.025 high.
  const TuftBuffers flat = build_grass_tuft(5, false);
  for (std::size_t k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(flat.positions[6 * k + 4].y, 0.025f);
}

// The second and third vectors are both straight up, which leaves nothing to take a sideways
// normal from. The fallback is up, where normalising a zero vector would give NaN.
TEST(GrassTufts, ABladeWithoutASideHasTheUpNormal) {
  TuftBuffers b;
  append_grass_blade(b, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}, 0.01f, {0.5f, 0.5f, 0.5f}, 1.0f);
  for (const Vec3& n : b.normals) EXPECT_EQ(n, (Vec3{0, 1, 0}));
}

// The value is compared as a whole, ignoring case but not spaces, and whatever is not recognised
// leaves the switch on. An unset variable and an empty one therefore both mean on.
TEST(GrassSettings, OnlyExactZeroOrOffInAnyCaseTurnsASwitchOff) {
  const std::pair<const char*, bool> cases[] = {{nullptr, true}, {"0", false},    {"off", false}, {"OFF", false},
                                                {"oFf", false},  {"false", true}, {"no", true},   {" 0", true},
                                                {"off ", true},  {"1", true},     {"", true},     {"\xff", true}};
  for (const auto& [value, on] : cases) EXPECT_EQ(grass_switch_on(value), on) << (value ? value : "(unset)");
  ::setenv("SK_V2A_GRASS_SHADOWS", "OFF", 1);
  ::setenv("SK_V2A_GRASS_PREPASS", "false", 1);
  ::unsetenv("SK_V2A_GRASS");
  // The order is grass, prepass, shadows. "false" is not an off word, so the prepass stays on
  // while "OFF" stops the shadows. The environment belongs to the whole process, so the variables
  // are removed again before other tests can read them.
  EXPECT_EQ(read_grass_settings(), (GrassSettings{true, true, false}));
  ::unsetenv("SK_V2A_GRASS_SHADOWS");
  ::unsetenv("SK_V2A_GRASS_PREPASS");
}

// The vector holds the time, two sway amplitudes and the time of the previous step. Time is the
// tick times 0.05, so tick 20 is 1.0.
TEST(GrassWindStep, TheWindFollowsTheTickAndCatchesUpBetweenTicks) {
  std::array<float, 4> w{0, 0, 0, 0};
  // The first step moves the time on and keeps the old one, still 0, in the last element.
  w = next_grass_wind(w, 20, false);
  EXPECT_EQ(w, (std::array<float, 4>{1.0f, 0.018f, 0.009f, 0.0f}));
  w = next_grass_wind(w, 20, false);  // same tick: w catches up, then nothing changes
  EXPECT_EQ(w, (std::array<float, 4>{1.0f, 0.018f, 0.009f, 1.0f}));
  // Once both times agree, a repeated tick returns its input unchanged, so the wind stands still
  // while the game does.
  EXPECT_EQ(next_grass_wind(w, 20, false), w);
  // The last argument stills the wind by zeroing both amplitudes; the time still advances, to
  // 1.05.
  EXPECT_EQ(next_grass_wind(w, 21, true), (std::array<float, 4>{21.0f * 0.05f, 0.0f, 0.0f, 1.0f}));
  // The CPU bend: no offset at the root, none in height, the full sine pair at pin 1.
  EXPECT_EQ(grass_wind_offset(3, 4, 0, 1, 0.018f, 0.009f), (Vec3{0, 0, 0}));
  const Vec3 o = grass_wind_offset(3, 4, 1, 1, 0.018f, 0.009f);
  // 4.11 + 3.32 + 1.6 = 9.03: the position enters the phase, so neighbouring clumps do not sway in
  // step.
  const float phase = 3 * 1.37f + 4 * 0.83f + 1.6f;
  EXPECT_NEAR(o.x, std::sin(phase) * 0.018f + std::sin(phase * 1.91f + 0.6f) * 0.009f, 1e-7f);
  EXPECT_EQ(o.y, 0.0f);
  // z is a fixed share of x, so a blade swings to and fro along one line.
  EXPECT_FLOAT_EQ(o.z, o.x * 0.57f);
}

// A copy of one slot's components, so a test can keep it while later frames change the world.
struct SlotView {
  std::uint64_t index;
  engine::Transform transform;
  engine::Visibility visibility;
  bool casts;
};

// The host app's grass over a hand-made field, focus (50, 50) from the camera anchor.
struct GrassApp {
  RenderTestApp t{gpu::Backends::null(), false, true, true};
  // Builds a town scene at tick 1 with its sites given by hand, so the expected slots follow from
  // the test's own coordinates. The settings go in before the plugin is added and are thus in
  // place when it builds.
  explicit GrassApp(std::vector<GrassSite> sites, GrassSettings settings = {}) {
    t.app.insert_resource(settings);
    t.app.add_plugins(GrassPlugin{});
    v2a_env::V2aEnvState env;
    env.enabled = true;
    t.world().insert_resource(std::move(env));
    SceneState scene;
    scene.in_game = 1;
    scene.tick = 1;
    scene.anchor = {50, 0, 50};
    t.world().insert_resource(std::move(scene));
    // Replaces the field's sites directly; no ground is scattered for these tests.
    t.world().resource_mut<GrassField>().sites = std::move(sites);
    t.world().spawn(level::LevelMesh{}, engine::Transform{}, engine::Visibility::Inherited);
  }
  // A change made through this reference shows in the slots after the next run().
  SceneState& scene() { return t.world().resource_mut<SceneState>(); }
  void run(int frames = 2) {
    for (int i = 0; i < frames; ++i) t.app.update();
  }
  std::map<std::uint64_t, SlotView> slots() {
    std::map<std::uint64_t, SlotView> out;
    engine::render::detail::for_each<const GrassSlot&, const engine::Transform&, const engine::Visibility&,
                                     ecs::Has<engine::NotShadowCaster>>(t.world(), [&](auto item) {
      auto& [slot, transform, visibility, no_shadow] = item;
      // A slot casts a shadow when it lacks the NotShadowCaster marker, hence the negation.
      out[slot.index] = {slot.index, transform, visibility, !no_shadow};
    });
    return out;
  }
  std::vector<SlotView> shown() {
    std::vector<SlotView> out;
    // The map is ordered by slot index, so shown[0] is the shown slot with the lowest index.
    // Several tests rely on this to find the nearest site.
    for (auto& [i, s] : slots())
      if (s.visibility != engine::Visibility::Hidden) out.push_back(s);
    return out;
  }
  const GrassSceneStats& stats() { return t.world().resource<GrassSceneStats>(); }
  std::array<float, 4> wind() {
    const auto& a = t.world().resource<GrassAssets>();
    // Reads the wind from the material itself. The handle is dereferenced unchecked, so call this
    // after run() and with the grass switched on.
    return t.world().resource<engine::Assets<GrassMaterial>>().get(*a.grass_material)->extension.wind;
  }
};

GrassSite site_at(float x, float z, std::uint64_t variant = 0, float scale = 1.0f) {
  return {variant, x, 0.006f, z, 0.0f, scale};
}

// The first site is exactly 22 from the focus and drops out. The second is 21.5 away, halfway
// through the last unit, so its height is halved (0.8 * 0.5 = 0.4) while its width keeps the full
// 0.8.
TEST(GrassColonies, TheRangeEndsStrictlyAt22UnitsAndBladesGrowOverTheLastUnit) {
  GrassApp g({site_at(72.0f, 50.0f), site_at(50.0f, 71.5f, 2, 0.8f)});
  g.run();
  const auto shown = g.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].transform.translation, (Vec3{50.0f, 0.006f, 71.5f}));
  EXPECT_FLOAT_EQ(shown[0].transform.scale.y, 0.8f * 0.5f);
  EXPECT_FLOAT_EQ(shown[0].transform.scale.x, 0.8f);
  // The whole pool exists even when one slot is in use; the rest are hidden.
  EXPECT_EQ(g.slots().size(), kGrassColonyPool);
  EXPECT_EQ(g.stats(), (GrassSceneStats{2, 1, 96, 0, 0, 0}));  // variant 2: 24 blades, 4 triangles each
}

TEST(GrassColonies, ThePoolShowsTheNearest640Sites) {
  std::vector<GrassSite> sites;
  for (int i = 0; i < 700; ++i) {
    // The spiral runs from radius 14 at i = 0 to 0.02 at i = 699. That is inside the range of 22,
    // so the pool's size alone decides who is left out.
    const float angle = static_cast<float>(i) * 0.37f, r = 0.02f * static_cast<float>(700 - i);  // nearest last
    sites.push_back(site_at(50.0f + r * std::cos(angle), 50.0f + r * std::sin(angle)));
  }
  GrassApp g(sites);
  g.run();
  const auto slots = g.slots();
  ASSERT_EQ(slots.size(), kGrassColonyPool);
  // Together with the size above, this shows that the indices run from 0 to 639 without a gap.
  EXPECT_EQ(slots.rbegin()->first, kGrassColonyPool - 1);
  const auto shown = g.shown();
  ASSERT_EQ(shown.size(), 640u);
  // Slot i holds the i-th nearest site, so the 60 farthest (the first 60 of the field) are left out.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const GrassSite& s = sites[699 - i];
    EXPECT_EQ(shown[i].transform.translation, (Vec3{s.x, s.y, s.z})) << i;
  }
  EXPECT_EQ(g.stats().clumps, 640u);
  EXPECT_EQ(g.stats().shadow_clumps, kGrassShadowCasters);  // all within 8 units of the focus
  std::size_t casting = 0;
  for (const auto& [i, s] : slots) casting += s.casts;
  EXPECT_EQ(casting, kGrassShadowCasters);
  EXPECT_TRUE(slots.at(0).casts);
  // Slot 639 holds site 60 at radius 0.02 * 640 = 12.8, beyond the shadow distance.
  EXPECT_FALSE(slots.at(639).casts);
}

// The keep-away distance depends on the entity's kind: for a monster it ends between 0.6 and 0.8,
// for an item between 0.85 and 0.95, and an object hides nothing even at 0.1. The site is 5 units
// from the focus, so range plays no part.
TEST(GrassColonies, EntitiesStandingOnASiteHideIt) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    float distance;
    bool shown;
  };
  const Case cases[] = {{"monster at 0.6", 1, 0.6f, false}, {"monster at 0.8", 1, 0.8f, true},
                        {"item at 0.85", 4, 0.85f, false},  {"item at 0.95", 4, 0.95f, true},
                        {"object at 0.1", 3, 0.1f, true},   {"towner at 0.7", 2, 0.7f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh app for each case, so no entity or hidden slot carries over.
    GrassApp g({site_at(55.0f, 50.0f)});
    ::HostEntity e{};
    e.kind = c.kind;
    e.x = 55.0f + c.distance;
    e.z = 50.0f;
    g.scene().entities.push_back(e);
    g.run();
    EXPECT_EQ(g.shown().size(), c.shown ? 1u : 0u);
  }
}

TEST(GrassColonies, ShadowsOffOrRayTracedLightingLeaveNoCasters) {
  struct Case {
    const char* name;
    bool shadows, rt;
  };
  for (const Case& c : {Case{"shadows off", false, false}, Case{"ray-traced lighting", true, true}}) {
    SCOPED_TRACE(c.name);
    GrassApp g({site_at(51.0f, 50.0f, 1), site_at(52.0f, 50.0f, 4)}, GrassSettings{true, true, c.shadows});
    look::LookSettings look;
    look.rt_active = c.rt;
    g.t.world().insert_resource(look);
    g.run();
    for (const auto& [i, s] : g.slots()) EXPECT_FALSE(s.casts) << i;
    const GrassSceneStats& st = g.stats();
    EXPECT_EQ(st.shadow_clumps, 0u);
    EXPECT_EQ(st.clumps, 2u);
    // Variant 1 has 48 blades and variant 4 has 9, at four triangles each.
    EXPECT_EQ(st.triangles, 192u + 36u);
    EXPECT_EQ(st.rt_clumps, c.rt ? 2u : 0u);
    // Each silhouette has the five blades of a sparse tuft: 2 * 5 * 4 = 40 triangles.
    EXPECT_EQ(st.rt_triangles, c.rt ? 40u : 0u);
    const auto w = g.wind();
    // Ray-traced lighting also stills the wind, with both amplitudes at 0.
    EXPECT_EQ(w[1], c.rt ? 0.0f : 0.018f);
    EXPECT_EQ(w[2], c.rt ? 0.0f : 0.009f);
  }
}

TEST(GrassColonies, LeavingTheTownHidesEverySlotInOneRunAndReturningShowsThem) {
  GrassApp g({site_at(51.0f, 50.0f), site_at(53.0f, 50.0f)});
  g.run();
  ASSERT_EQ(g.shown().size(), 2u);
  g.scene().level_type = 1;
  g.run(1);
  EXPECT_TRUE(g.shown().empty());
  // The sites stay counted outside the town, while every figure about drawn grass falls to 0.
  EXPECT_EQ(g.stats(), (GrassSceneStats{2, 0, 0, 0, 0, 0}));
  g.scene().level_type = 0;
  g.run(1);
  EXPECT_EQ(g.shown().size(), 2u);
  // The grass switch off: nothing is built or shown.
  GrassApp off({site_at(51.0f, 50.0f)}, GrassSettings{false, true, true});
  off.run();
  EXPECT_TRUE(off.slots().empty());
  // The tuft meshes are not even built when the switch is off, though the field still reports its
  // site.
  EXPECT_FALSE(off.t.world().resource<GrassAssets>().tufts[0]);
  EXPECT_EQ(off.stats().sites, 1u);
}

// From the focus at 50 the site at 80 is 30 away and out of range. From 66 the sites are 15 and 14
// away, so both show and the farther one of before takes slot 0.
TEST(GrassColonies, SlotsFollowTheFocusAndTheSilhouetteTakesTheVariant) {
  GrassApp g({site_at(51.0f, 50.0f, 3), site_at(80.0f, 50.0f, 5)});
  g.run();
  ASSERT_EQ(g.shown().size(), 1u);
  g.scene().anchor = {66, 0, 50};  // far enough to select anew in the same tick
  g.run(1);
  const auto shown = g.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].transform.translation.x, 80.0f);  // now the nearest
  const auto& a = g.t.world().resource<GrassAssets>();
  std::map<std::uint64_t, engine::Handle<engine::Mesh>> proxy_of;
  engine::render::detail::for_each<const GrassSlot&, const engine::Mesh3d&>(g.t.world(), [&](auto item) {
    auto& [slot, mesh] = item;
    if (slot.index == 0) {
      // Reusing a slot for another site must change both its mesh and its silhouette, or the
      // ray-traced shape would belong to the old variant.
      EXPECT_EQ(mesh.handle, *a.tufts[5]);
      EXPECT_EQ(g.t.world().get<GrassRtProxy>(slot.silhouette)->mesh, *a.silhouettes[5]);
    }
  });
}

// Slot index -> the ray-tracing mesh of its silhouette, for the silhouettes that have one.
std::map<std::uint64_t, engine::Handle<engine::Mesh>> traced_silhouettes(GrassApp& g) {
  std::map<std::uint64_t, engine::Handle<engine::Mesh>> out;
  engine::render::detail::for_each<const GrassSlot&>(g.t.world(), [&](const GrassSlot& slot) {
    // The silhouette is an entity of its own that the slot points to. One without a ray-tracing
    // mesh is left out of the map.
    if (const auto* m = g.t.world().get<raytrace::RaytracingMesh3d>(slot.silhouette)) out[slot.index] = m->handle;
  });
  return out;
}

// Support stays true and the switch alone varies. Inserting a resource replaces the earlier one,
// so the call can be repeated, and it takes effect at the next run().
void set_ray_tracing(GrassApp& g, bool on) {
  g.t.world().insert_resource(raytrace::RtConfig{.quality = 0, .enabled = on});
  g.t.world().insert_resource(raytrace::RtSupport{true});
}

TEST(GrassRtProxies, OnlyShownSlotsKeepTheirSilhouetteWhileRayTracingIsActive) {
  GrassApp g({site_at(51.0f, 50.0f, 1), site_at(52.0f, 50.0f, 4)});
  g.run();
  EXPECT_TRUE(traced_silhouettes(g).empty()) << "no ray-tracing resources: inactive";
  set_ray_tracing(g, true);
  g.run(1);
  const auto& a = g.t.world().resource<GrassAssets>();
  // The nearest site comes first: slot 0 has variant 1 at distance 1, slot 1 has variant 4 at
  // distance 2.
  EXPECT_EQ(traced_silhouettes(g),
            (std::map<std::uint64_t, engine::Handle<engine::Mesh>>{{0, *a.silhouettes[1]}, {1, *a.silhouettes[4]}}))
      << "the 638 hidden slots stay out";
  // Supported but switched off, then on again: gone in one frame and back in one frame.
  set_ray_tracing(g, false);
  g.run(1);
  EXPECT_TRUE(traced_silhouettes(g).empty());
  set_ray_tracing(g, true);
  g.run(1);
  EXPECT_EQ(traced_silhouettes(g).size(), 2u);
  // The support going away counts as off.
  g.t.world().remove_resource<raytrace::RtSupport>();
  // The configuration still says enabled here, so the support is checked on its own.
  g.run(1);
  EXPECT_TRUE(traced_silhouettes(g).empty());
  g.t.world().insert_resource(raytrace::RtSupport{true});
  g.run(1);
  // Leaving the town hides every slot, and with them their silhouettes leave the ray-traced scene.
  g.scene().level_type = 1;
  g.run(1);
  EXPECT_TRUE(traced_silhouettes(g).empty());
}

TEST(GrassRtProxies, AChangedVariantGivesTheNewMeshAndAMissingOrHiddenParentRemovesIt) {
  GrassApp g({site_at(51.0f, 50.0f, 3), site_at(80.0f, 50.0f, 5)});
  set_ray_tracing(g, true);
  g.run();
  const auto& a = g.t.world().resource<GrassAssets>();
  ASSERT_EQ(traced_silhouettes(g), (std::map<std::uint64_t, engine::Handle<engine::Mesh>>{{0, *a.silhouettes[3]}}));
  g.scene().anchor = {66, 0, 50};  // slot 0 now holds the variant-5 site
  g.run(1);
  EXPECT_EQ(traced_silhouettes(g).at(0), *a.silhouettes[5]);

  // Hand-made silhouettes: under a shown, a hidden and a despawned parent, and with no parent at all.
  ecs::World& w = g.t.world();
  // A mesh other than the one the proxies start with, so the check at the end can tell a replaced
  // mesh from one left alone.
  const auto mesh = *a.silhouettes[2];
  const ecs::Entity shown = w.spawn(engine::Visibility::Visible), hidden = w.spawn(engine::Visibility::Hidden);
  const ecs::Entity gone = w.spawn(engine::Visibility::Inherited), bare = w.spawn(engine::Transform{});
  struct Case {
    const char* name;
    std::optional<ecs::Entity> parent;
    bool kept;
  };
  const Case cases[] = {{"shown parent", shown, true},
                        {"hidden parent", hidden, false},
                        {"parent without visibility", bare, false},
                        {"despawned parent", gone, false},
                        {"no parent", std::nullopt, false}};
  w.despawn(gone);  // before the link, which would otherwise take the child along
  std::vector<ecs::Entity> proxies;
  for (const Case& c : cases) {
    // Each proxy starts with a ray-tracing mesh, so a case that is not kept proves a removal and
    // not merely that none was added.
    const ecs::Entity e = w.spawn(GrassRtProxy{mesh}, raytrace::RaytracingMesh3d{*a.silhouettes[0]});
    if (c.parent) w.insert(e, ecs::ChildOf{*c.parent});
    proxies.push_back(e);
  }
  g.run(1);
  for (std::size_t i = 0; i < proxies.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Losing its parent costs a proxy its ray-tracing mesh, not its life.
    ASSERT_TRUE(w.is_alive(proxies[i]));
    const auto* m = w.get<raytrace::RaytracingMesh3d>(proxies[i]);
    EXPECT_EQ(m != nullptr, cases[i].kept);
    if (m) {
      EXPECT_EQ(m->handle, mesh) << "the proxy's mesh replaces another one";
    }
  }
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
