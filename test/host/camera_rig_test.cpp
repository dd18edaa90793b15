// The camera rig: the third-person collision (its triangle cache, the sphere test and the sweep, with
// Embree's ray casts as the outside reference) and the rig's update in its three views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#include "app/world/camera/camera.hpp"
#include "app/world/camera/collision.hpp"
#include "app/world/level/level.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "embree_scene.hpp"

namespace skarvendel_host::app::camera {
namespace {

using engine::Vec3;
using level::LevelVertex;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The position fills the first 12 bytes and the flag byte sits at offset 32. The rest stays zero,
// so two vertices differ only in what a test sets.
LevelVertex vertex(Vec3 p, std::uint8_t flags = 0) {
  LevelVertex v{};
  const float xyz[3] = {p.x, p.y, p.z};
  std::memcpy(v.bytes.data(), xyz, sizeof xyz);
  v.bytes[32] = flags;
  return v;
}

// A level part: triangles, and a floor of flagged vertices far below that only gives the bounds.
struct Geometry {
  std::vector<LevelVertex> vertices;
  std::vector<std::uint32_t> indices;
  // The base is read before the vertices are pushed, so the three indices name this triangle's own
  // vertices. Nothing is shared between triangles, which keeps a flag on one from touching its
  // neighbours.
  void triangle(Vec3 a, Vec3 b, Vec3 c, std::uint8_t flags = 0) {
    const auto base = static_cast<std::uint32_t>(vertices.size());
    for (Vec3 p : {a, b, c}) vertices.push_back(vertex(p, flags));
    indices.insert(indices.end(), {base, base + 1, base + 2});
  }
  // Two triangles make a square at y = -50. Flag 0x08 widens the level's bounds without adding
  // triangles to the cache, so a test can move the level's edge out of reach and sweep against its
  // own geometry alone.
  void bounds(float extent) {
    triangle({-extent, -50, -extent}, {extent, -50, -extent}, {extent, -50, extent}, 0x08);
    triangle({-extent, -50, -extent}, {extent, -50, extent}, {-extent, -50, extent}, 0x08);
  }
  // A wall in the plane x = at, from z -5 to 5 and y -5 to 5.
  void wall_x(float at) {
    triangle({at, -5, -5}, {at, 5, -5}, {at, 5, 5});
    triangle({at, -5, -5}, {at, 5, 5}, {at, -5, 5});
  }
};

// The cache is built directly from the arrays, without a rig. The revision is only stored here;
// the rig compares it to decide on a rebuild.
CameraCollisionCache cache_of(const Geometry& g, std::uint32_t revision = 1) {
  CameraCollisionCache c;
  rebuild_collision_cache(c, revision, g.vertices, g.indices);
  return c;
}

TEST(CameraCollision, AChaseOfThreeWithAWallAtOneStopsJustShortOfIt) {
  Geometry g;
  g.bounds(20);
  g.wall_x(1);
  const CameraCollisionCache cache = cache_of(g);
  // The default radius puts the contact at 1 - 0.1 = 0.9. The upper limit has no slack because the
  // sweep must return a distance it found free, never one past the contact.
  const float r = camera_free_distance(cache, {0, 0, 0}, {3, 0, 0});
  EXPECT_GE(r, 0.85f);
  EXPECT_LE(r, 0.9f);
  EXPECT_NEAR(r, 0.9f, 0.05f / 128 + 1e-6f) << "within 0.05 / 128 of the contact distance";
  // The bounds reach 20 units out, so the level's edge cannot shorten this sweep either.
  EXPECT_FLOAT_EQ(camera_free_distance(cache, {0, 0, 0}, {-3, 0, 0}), 3.0f) << "nothing behind";
  EXPECT_FLOAT_EQ(camera_free_distance(CameraCollisionCache{}, {0, 0, 0}, {3, 0, 0}), 3.0f)
      << "an empty cache never shortens the chase";
}

TEST(CameraCollision, TheCacheLeavesOutTrianglesItCannotUse) {
  Geometry g;
  g.triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1});        // kept
  g.triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0x01);  // flagged
  g.triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0x10);  // flagged
  g.triangle({0, 0, 0}, {1, 0, 0}, {2, 0, 0});        // degenerate: a line
  g.triangle({0, 0, 0}, {kNaN, 0, 0}, {0, 0, 1});     // not finite
  // The triangle is dropped for its width, but its vertices are finite, so the bounds below still
  // reach x = 300.
  g.triangle({0, 0, 0}, {300, 0, 0}, {0, 0, 1});      // wider than 256 units
  // Six triangles give 18 vertices, so 99 is out of range while 0 and 1 are valid: one bad index
  // has to drop the whole triple.
  g.indices.insert(g.indices.end(), {0, 1, 99});      // an index past the vertices
  g.indices.insert(g.indices.end(), {0, 1});          // a trailing pair
  const CameraCollisionCache cache = cache_of(g, 7);
  EXPECT_TRUE(cache.built);
  EXPECT_EQ(cache.revision, 7u);
  // This and the grid check further down are ASSERTs because the code after them relies on them:
  // grid.at throws if the cell is missing.
  ASSERT_EQ(cache.triangles.size(), 1u);
  EXPECT_TRUE(cache.bounds_valid);
  EXPECT_FLOAT_EQ(cache.max_x, 300.0f) << "every finite vertex counts for the bounds";
  ASSERT_TRUE(cache.grid.contains({0, 0}));
  // A grid cell lists positions in the triangles vector. The one kept triangle has position 0.
  EXPECT_EQ(cache.grid.at({0, 0}), (std::vector<std::uint64_t>{0}));

  Geometry flagged;
  for (int i = 0; i < 3; ++i) flagged.triangle({0, 0, 0}, {4, 0, 0}, {0, 0, 4}, 0x08);
  const CameraCollisionCache edge_only = cache_of(flagged);
  EXPECT_TRUE(edge_only.triangles.empty());
  EXPECT_TRUE(edge_only.bounds_valid) << "flag 0x08 leaves bounds but no triangles";
  // The bounds run from 0 to 4 in x and z. A sphere of radius 0.1 at x = 0.05 reaches -0.05, past
  // the edge; the one at the middle stays 1.9 clear of it.
  EXPECT_TRUE(camera_sphere_blocked(edge_only, {0.05f, 0, 2}, 0.1f)) << "only the level's edge stops the camera";
  EXPECT_FALSE(camera_sphere_blocked(edge_only, {2, 0, 2}, 0.1f));
}

TEST(CameraCollision, SweepsAgreeWithEmbreesRayCastsAsTheRadiusShrinks) {
  // Single large triangles in random orientations, rays from random points towards their middle or past
  // them. A sphere of radius r stops r / |cos| before the plane the ray meets at an angle with cosine cos.
  std::mt19937 random(7);
  // The fixed seed repeats the same trials from run to run. The standard leaves the distribution's
  // method to the library, so another library may draw other trials; the count checks at the end
  // are therefore loose.
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  int hits = 0, misses = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const Vec3 centre{unit(random) * 5, unit(random) * 2, unit(random) * 5};
    Vec3 normal{unit(random), unit(random), unit(random)};
    // A very short vector is skipped, since scaling it to unit length would magnify its rounding
    // error.
    if (normal.length() < 0.2f) continue;
    normal = normal * (1.0f / normal.length());
    // The cross product needs an axis that is not nearly parallel to the normal. With a normal
    // close to the y axis, crossing with y would give almost zero and the division below would
    // blow up, so x is used there.
    Vec3 u = normal.cross(std::abs(normal.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0});
    u = u * (1.0f / u.length());
    // The normal and u are perpendicular unit vectors, so v is a unit vector already.
    const Vec3 v = normal.cross(u);
    Geometry g;
    g.bounds(60);
    // The corner offsets add up to zero (30 - 15 - 15 and 26 - 26), so centre is the middle of a
    // nearly equilateral triangle with sides of about 52. That is below the 256 limit, and its
    // edges lie about 15 from the middle, far from the points aimed at.
    g.triangle(centre + u * 30, centre + u * -15 + v * 26, centre + u * -15 + v * -26);
    const CameraCollisionCache cache = cache_of(g);
    // Embree gets the cache's triangles, not the raw geometry, so both sides test the same set and
    // the bounds floor is in neither.
    const host_test::EmbreeScene embree(cache.triangles);

    const bool towards = trial % 3 != 0;
    // The start lies 0.5 to 5.5 units from the plane, on the normal's side. Going on along the
    // normal, as every third trial does, therefore leads away from the triangle.
    const Vec3 start = centre + normal * (0.5f + 2.5f * (unit(random) + 1)) + u * unit(random) + v * unit(random);
    Vec3 target = towards ? centre + u * unit(random) + v * unit(random) : start + normal * 3;
    Vec3 d = target - start;
    const float length = 6.0f;
    d = d * (1.0f / d.length());
    const Vec3 wanted = start + d * length;
    const auto hit = embree.cast({start.x, start.y, start.z}, {d.x, d.y, d.z}, length);
    for (const float radius : {0.05f, 0.03f}) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << " radius " << radius);
      const float free = camera_free_distance(cache, start, wanted, radius);
      if (!hit) {
        EXPECT_FLOAT_EQ(free, length) << "Embree finds nothing in the way";
        continue;
      }
      // The absolute value makes the angle independent of which side the hit normal faces.
      const float cosine = std::abs(d.dot(Vec3{hit->normal[0], hit->normal[1], hit->normal[2]}));
      if (cosine < 0.3f) continue;  // grazing: the sweep's samples lie further apart than the sphere
      // At a cosine of 0.5, a radius of 0.05 touches the plane 0.1 before the ray does.
      const float contact = hit->distance - radius / cosine;
      EXPECT_LE(free, contact + 1e-4f);
      // Six units in 120 steps is 0.05 a step, and seven halvings divide that by 128, so the
      // result may fall about 0.0004 short of the contact.
      EXPECT_GE(free, contact - length / 120 / 128 - 1e-4f) << "within the sweep's bisection";
    }
    (hit ? hits : misses)++;
  }
  // These counts keep the test from passing on one kind of trial alone. A grazing trial still
  // counts as a hit, because its continue leaves only the loop over the radii.
  EXPECT_GT(hits, 100);
  EXPECT_GT(misses, 50);
}

TEST(CameraCollision, ClosestPointsByRegion) {
  // A right triangle in the plane y = 0 with legs of 2, so each expected value can be worked out
  // by hand. For "off edge bc", (2, 0, 2) is nearest to the middle of bc at (1, 0, 1): 1 + 1 = 2.
  const Vec3 a{0, 0, 0}, b{2, 0, 0}, c{0, 0, 2};
  struct Case {
    const char* name;
    Vec3 p;
    float d2;
  };
  const Case cases[] = {
      {"above the face", {0.5f, 3, 0.5f}, 9},
      {"beyond a", {-1, 0, -1}, 2},
      {"beyond b", {3, 0, -1}, 2},
      {"beyond c", {-1, 0, 3}, 2},
      {"off edge ab", {1, 0, -2}, 4},
      {"off edge bc", {2, 0, 2}, 2},
      {"off edge ca", {-2, 1, 1}, 5},
      {"on the face", {0.5f, 0, 0.5f}, 0},
  };
  for (const Case& k : cases) EXPECT_FLOAT_EQ(point_triangle_distance_squared(k.p, a, b, c), k.d2) << k.name;
}

// One rig, stepped with a scene of a hero and the camera options.
class RigTest : public ::testing::Test {
 protected:
  RigTest() {
    HostEntity hero{};
    hero.flags = HostEntityFlagLocalHero;
    scene.entities = {hero};
    scene.in_game = 1;
    scene.tick = 10;
    // 90 is the horizontal field of view in degrees, 5 makes the look factor 5 / 5 = 1, and 2.8 is
    // the wanted chase distance. Expected values in the tests below rest on these.
    scene.camera_options = {90.0f, 5.0f, 2.8f, 0, 0};
    // The input points at the fixture's scene, so a change to the scene shows in the next step
    // without being passed again.
    in.scene = &scene;
    in.dt = 0.016f;
    in.look_enabled = true;
  }
  // The input is not cleared between frames: a mouse movement or pressed key left in it acts again
  // on each step until the test resets it.
  RigView step(int frames = 1) {
    RigView v;
    for (int i = 0; i < frames; ++i) v = step_camera_rig(rig, cache, in);
    return v;
  }
  // 0 is the classic orbit, 1 first person and 2 third person.
  void view(std::uint8_t mode) { scene.camera_mode = mode; }

  SceneState scene;
  RigInput in;
  CameraRig rig;
  CameraCollisionCache cache;
};

TEST_F(RigTest, TheClassicOrbitConvergesToTheDefaults) {
  scene.in_game = 0;
  rig.yaw = 3;
  rig.pitch = 1.2f;
  rig.distance = 5;
  rig.zoom = 1.5f;
  // 400 frames of 0.016 make 6.4 seconds, enough for the easing to settle within the tolerances.
  const RigView v = step(400);
  EXPECT_NEAR(rig.yaw, kPi / 4, 1e-4f);
  EXPECT_NEAR(rig.pitch, 0.62f, 1e-4f);
  // The zoom multiplies the default distance: 26 * 1.5 = 39. The near plane below takes a quarter
  // of the smaller value, 26 / 4 = 6.5.
  EXPECT_NEAR(rig.distance, 26.0f * 1.5f, 1e-3f);
  EXPECT_NEAR(v.fov_y, 28.0f * kPi / 180, 1e-6f);
  EXPECT_FLOAT_EQ(v.near, 6.5f) << "a quarter of the smaller of the distance and the default";
}

TEST_F(RigTest, TheDistanceSnapsUntilTheFirstTick) {
  scene.in_game = 0;
  scene.tick = 0;
  rig.distance = 5;
  step();
  EXPECT_FLOAT_EQ(rig.distance, 26.0f) << "snapped";
  EXPECT_FALSE(rig.started);
  scene.tick = 1;
  // The distance is put back to 5 before each step, since this step is the one that sets started.
  // Only the step after it is checked for easing.
  rig.distance = 5;
  step();
  EXPECT_TRUE(rig.started);
  rig.distance = 5;
  step();
  EXPECT_LT(rig.distance, 26.0f) << "eased once started";
}

TEST_F(RigTest, WheelPitchLimitsAndKeysByView) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    float wheel;
    bool pixels;
    float mouse_y;
    bool q, home, free_orbit;
    std::uint32_t ui_flags;
    std::uint8_t render;
    float chase, zoom, pitch_low, pitch_high, shoulder;
  };
  // NaN in pitch_low marks a case that does not check the pitch.
  const float nan = kNaN;
  // One wheel line multiplies the chase distance by 0.88 (2.8 becomes 2.464) or the classic zoom
  // by 0.92. The mouse movements of 100000 are far beyond any limit, so the pitch ends exactly on
  // the clamp.
  const Case cases[] = {
      {"third person, one line", 2, 1, false, 0, false, false, false, 0, 0, 2.8f * 0.88f, 1, nan, nan, 1},
      {"third person, 40 pixels", 2, 40, true, 0, false, false, false, 0, 0, 2.8f * 0.88f, 1, nan, nan, 1},
      {"third person, a panel open", 2, 1, false, 0, false, false, false, 0x200, 0, 2.8f, 1, nan, nan, 1},
      {"third person, a panel without pointer", 2, 1, false, 0, false, false, false, 0x4000, 0, 2.8f * 0.88f, 1, nan,
       nan, 1},
      {"third person looks up to +30 degrees", 2, 0, false, -100000, false, false, false, 0, 0, 2.8f, 1, 0.52359879f,
       0.52359879f, 1},
      {"third person looks down to -70 degrees", 2, 0, false, 100000, false, false, false, 0, 0, 2.8f, 1, -1.22173047f,
       -1.22173047f, 1},
      {"first person up to 85 degrees", 1, 0, false, -100000, false, false, false, 0, 0, 2.8f, 1, 1.48352981f,
       1.48352981f, 1},
      {"first person ignores the wheel", 1, 1, false, 0, false, false, false, 0, 0, 2.8f, 1, nan, nan, 1},
      {"Q flips the shoulder in third person", 2, 0, false, 0, true, false, false, 0, 0, 2.8f, 1, nan, nan, -1},
      {"Q does nothing in first person", 1, 0, false, 0, true, false, false, 0, 0, 2.8f, 1, nan, nan, 1},
      {"classic view zooms in", 0, 1, false, 0, false, false, false, 0, 0, 2.8f, 0.92f, nan, nan, 1},
      {"classic view in the classic render mode", 0, 1, false, 0, false, false, false, 0, 1, 2.8f, 1, nan, nan, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case makes its single step enter the view afresh, so no zoom, pitch or
    // shoulder side carries over from the case before.
    rig = CameraRig{};
    cache = {};
    view(c.mode);
    in.wheel = c.pixels ? c.wheel / 40.0f : c.wheel;  // as the rig input gathers it
    in.mouse = {0, c.mouse_y};
    in.q_pressed = c.q;
    in.home_pressed = c.home;
    in.ui_flags = c.ui_flags;
    in.render_mode = c.render;
    rig.free_orbit = c.free_orbit;
    step();
    EXPECT_NEAR(rig.chase_distance, c.chase, 1e-5f);
    EXPECT_NEAR(rig.zoom, c.zoom, 1e-5f);
    if (!std::isnan(c.pitch_low)) {
      EXPECT_NEAR(rig.look_pitch, c.pitch_low, 1e-6f);
    }
    EXPECT_EQ(rig.shoulder_side, c.shoulder);
  }
}

TEST_F(RigTest, LookInputNeedsTheControlAndTheRenderMode) {
  view(1);
  // The first step enters the view and takes the heading from the hero's facing. It has to come
  // before the heading is read, or that change would mix with the mouse's.
  step();
  const float heading = rig.heading;
  in.mouse = {50, 0};
  in.look_enabled = false;
  step();
  EXPECT_FLOAT_EQ(rig.heading, heading) << "look input is held while the control is off";
  in.look_enabled = true;
  step();
  const float s = 5.0f / 5.0f;
  // Moving the mouse right lowers the heading: 50 * 0.0022 = 0.11 radians. The expected value is
  // wrapped as the rig wraps its own.
  EXPECT_NEAR(rig.heading, wrap_angle(heading - 50 * 0.0022f * s), 1e-5f);
  // Inverted Y and the stick's dead zone.
  scene.camera_options.flags = 4;
  in.mouse = {0, 10};
  const float pitch = rig.look_pitch;
  step();
  // With Y inverted, a positive mouse y raises the pitch; otherwise it lowers it.
  EXPECT_NEAR(rig.look_pitch, pitch + 10 * 0.0022f, 1e-6f);
  // The mouse is cleared so that only the stick could turn the view. Its deflection of 0.1 on both
  // axes has a length of about 0.14.
  in.mouse = {};
  in.stick = {0.1f, 0.1f};
  const float h = rig.heading;
  step();
  EXPECT_FLOAT_EQ(rig.heading, h) << "inside the dead zone";
}

TEST_F(RigTest, HomeResetsTheFreeOrbitAndTheMiddleButtonTurnsIt) {
  view(0);
  rig.free_orbit = true;
  rig.yaw = 2;
  rig.pitch = 1;
  rig.distance = 10;
  rig.zoom = 2;
  in.middle_held = true;
  in.mouse = {10, 1000};
  step();
  // The mouse's x turns the yaw by 0.006 radians a unit, from 2 to 1.94.
  EXPECT_NEAR(rig.yaw, 2 - 10 * 0.006f, 1e-6f);
  EXPECT_FLOAT_EQ(rig.pitch, 1.5f) << "clamped";
  // The mouse movement stays in the input, but without the button it must not turn the orbit, so
  // the reset values come out exact.
  in.middle_held = false;
  in.home_pressed = true;
  step();
  EXPECT_NEAR(rig.yaw, kPi / 4, 1e-6f);
  EXPECT_FLOAT_EQ(rig.pitch, 0.62f);
  EXPECT_FLOAT_EQ(rig.distance, 26);
  EXPECT_FLOAT_EQ(rig.zoom, 1);
  // home_pressed is still set here, so only the missing free orbit keeps the yaw from jumping to
  // its default.
  rig.free_orbit = false;
  rig.yaw = 2;
  step();
  EXPECT_NE(rig.yaw, kPi / 4) << "Home does nothing without free orbit: the orbit eases";
}

TEST_F(RigTest, EnteringAViewTakesTheHerosFacingAndLeavingKeepsThePitch) {
  scene.entities[0].direction = 3;
  view(2);
  step();
  EXPECT_TRUE(rig.third_person);
  // Direction 1 is heading 0 and each further step turns by -45 degrees, so direction 3 gives -90
  // degrees.
  EXPECT_NEAR(rig.heading, wrap_angle((1 - 3) * kPi / 4), 1e-6f) << "wrapped by the look step";
  EXPECT_FLOAT_EQ(rig.look_pitch, -0.28f);
  EXPECT_NEAR(rig.yaw, rig.heading + kPi, 1e-6f) << "the orbit later eases back from behind the hero";
  // Leaving third person must store this changed pitch in third_person_pitch, while first person
  // starts from its own -0.12.
  rig.look_pitch = -0.5f;
  view(1);
  step();
  EXPECT_TRUE(rig.first_person);
  EXPECT_FLOAT_EQ(rig.third_person_pitch, -0.5f);
  EXPECT_FLOAT_EQ(rig.look_pitch, -0.12f);
  // No hero, a pinned point or another render mode: the classic view.
  rig.look_at = Vec3{1, 2, 3};
  // The mode still asks for first person; the pinned point alone brings back the classic view, and
  // the focus is on it after a single step.
  step();
  EXPECT_FALSE(rig.first_person);
  EXPECT_EQ(rig.focus, (Vec3{1, 2, 3}));
}

TEST_F(RigTest, TheThirdPersonEyeComesInAtOnceAndEasesOut) {
  Geometry g;
  g.bounds(40);
  level::LevelUpload upload;
  upload.revision = 4;
  // A wall behind the hero (who faces +z with heading 0): the wanted eye lies at negative z.
  g.triangle({-5, -5, -1}, {5, -5, -1}, {5, 5, -1});
  g.triangle({-5, -5, -1}, {5, 5, -1}, {-5, 5, -1});
  upload.vertices = g.vertices;
  upload.indices = g.indices;
  in.level = &upload;
  scene.entities[0].direction = 1;     // heading 0
  scene.camera_options.view_mode = 1;  // orbit: no shoulder offset
  view(2);
  // Third person takes its starting pitch from this field. Level, the eye moves straight along z,
  // so the wall at -1 and the radius of 0.1 give 0.9; a tilted path would meet the wall further
  // out.
  rig.third_person_pitch = 0;
  step();
  EXPECT_EQ(cache.revision, 4u) << "built for the upload";
  EXPECT_NEAR(rig.resolved_distance, 0.9f, 0.001f) << "at the collision distance on the first frame";
  EXPECT_NEAR(rig.eye.z, -0.9f, 0.001f);
  // The wall goes: the eye eases out with a time constant of a quarter second.
  g = Geometry{};
  g.bounds(40);
  upload.vertices = g.vertices;
  upload.indices = g.indices;
  // The new revision is what makes the rig rebuild. With the old number, the cache would still
  // hold the wall.
  upload.revision = 5;
  step();
  EXPECT_EQ(cache.revision, 5u) << "rebuilt for the new revision";
  // Easing at a rate of 4 a second covers 1 - exp(-0.064), about 6.2 %, of the remaining 1.9 units
  // in one frame: from 0.9 to about 1.018.
  const float expected = 0.9f + (2.8f - 0.9f) * (1 - std::exp(-4 * 0.016f));
  EXPECT_NEAR(rig.resolved_distance, expected, 0.002f);
  // And comes back: the eye pulls in at once.
  upload = level::LevelUpload{};
  Geometry back;
  back.bounds(40);
  back.triangle({-5, -5, -1}, {5, -5, -1}, {5, 5, -1});
  back.triangle({-5, -5, -1}, {5, 5, -1}, {-5, 5, -1});
  upload.vertices = back.vertices;
  upload.indices = back.indices;
  upload.revision = 6;
  step();
  // The eye was already past 0.9 and returns there within one frame; easing inwards would leave it
  // behind the wall for a while.
  EXPECT_NEAR(rig.resolved_distance, 0.9f, 0.001f);
}

TEST_F(RigTest, TheRollingOriginShiftsTheStoredPoints) {
  view(0);
  rig.look_at = Vec3{10, 0, 10};
  rig.eye = {5, 1, 5};
  scene.rolling_origin = RollingOrigin{0, 0};
  step();
  EXPECT_EQ(*rig.look_at, (Vec3{10, 0, 10})) << "the first origin seen moves nothing";
  scene.rolling_origin = RollingOrigin{8, 0};
  step();
  // Stored points are relative to the origin, so moving it by +8 in x takes 8 from them: 10
  // becomes 2, and the eye's 5 becomes -3.
  EXPECT_EQ(*rig.look_at, (Vec3{2, 0, 10}));
  EXPECT_EQ(rig.eye, (Vec3{-3, 1, 5}));
}

TEST_F(RigTest, FirstPersonTurnsTheHorizontalFieldOfViewIntoTheVerticalOne) {
  view(1);
  const RigView v = step();
  EXPECT_TRUE(v.horizontal);
  EXPECT_FLOAT_EQ(v.near, 0.05f);
  const float aspect = 16.0f / 9.0f;
  // Half of 90 degrees has a tangent of 1, so the vertical angle is 2 * atan(9 / 16), about 58.7
  // degrees.
  EXPECT_NEAR(2 * std::atan(std::tan(v.half_horizontal_fov) / aspect), 2 * std::atan(1.0f / aspect), 1e-6f);
  EXPECT_EQ(v.eye, (rig.focus + Vec3{0, 0.62f, 0}));
  // Head bob while walking (animation 1) with the option on.
  scene.camera_options.flags = 1;
  scene.entities[0].animation = 1;
  // Frame 2 of 8 with no progress is a quarter of the cycle, where the sine is 1, so the bob is at
  // its full 0.012.
  scene.entities[0].frame = 2;
  scene.entities[0].frameCount = 8;
  scene.entities[0].frameProgress = 0;
  step();
  EXPECT_NEAR(rig.bob, std::sin(2 * kPi * 0.25f) * 0.012f, 1e-6f);
}

}  // namespace
}  // namespace skarvendel_host::app::camera
