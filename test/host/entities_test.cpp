// The entities of the 3D view: the core's sprite atlas taken into the entity art and its changed
// rectangles uploaded, the placeholders and frame placement of the sprite quads, the material cache, and
// the presenters on a headless app (one root and quad per core entity, still scenes writing nothing,
// quads facing the camera).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "app/world/art/entity_art.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/outline.hpp"
#include "nerith_look/outline.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/input/pick_tests.hpp"
#include "app/world/input/pointer_hover.hpp"
#include "app/world/portal_visual.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_world.hpp"
#include "engine/render/world_query.hpp"
#include "gpu/null_backend.hpp"
#include "headless_app_test.hpp"
#include "script_test_support.hpp"

namespace skarvendel_host::app::entities {
namespace {

using script_test::entity;

// A page of `w` x `h` with every byte set to `fill`, its revision and dirty rectangle.
struct Page {
  // The pixels are declared before the view because the constructor fills them first and then
  // hands them to the view.
  std::vector<std::uint8_t> pixels;
  core::AtlasFrameView view;
  Page(std::uint32_t w, std::uint32_t h, std::uint32_t revision, std::uint8_t fill = 7)
      : pixels(std::size_t{w} * h * 4, fill) {
    view.revision = revision;
    view.width = w;
    view.height = h;
    view.pixels = pixels;
  }
  // Returns the page itself so that the call can be chained. A page on which this is not called
  // keeps the view's default rectangle.
  Page& dirty(std::int32_t x, std::int32_t y, std::int32_t dw, std::int32_t dh) {
    view.dirty_x = x;
    view.dirty_y = y;
    view.dirty_width = dw;
    view.dirty_height = dh;
    return *this;
  }
};

// The x, y, w and h are the rectangle on the atlas page, while sw and sh are the size of the
// source frame. The anchor is the middle column, 16 rows above the bottom: 32 x 62 gives (16, 46).
// A source height under 16 wraps round in 16 bits, so 0 gives 65520; the test with the empty frame
// looks only at sizes.
HostAtlasSpriteQuad quad(std::uint32_t id, float x, float y, float w, float h, std::uint16_t sw, std::uint16_t sh) {
  HostAtlasSpriteQuad q{};
  q.entityId = id;
  q.x = x;
  q.y = y;
  q.width = w;
  q.height = h;
  q.spriteWidth = sw;
  q.spriteHeight = sh;
  q.anchorX = static_cast<std::uint16_t>(sw / 2);
  q.anchorY = static_cast<std::uint16_t>(sh - 16);
  return q;
}

TEST(EntityArt, TheAtlasIsRebuiltOnceThenPatchedByItsClampedDirtyRectangle) {
  art::EntityArt a;
  Page first(2048, 64, 1);
  art::update_entity_art(a, first.view);
  EXPECT_TRUE(a.atlas_rebuild) << "the first atlas";
  EXPECT_TRUE(a.pending_patches.empty());
  EXPECT_EQ(a.atlas_pixels.size(), first.pixels.size());

  // The rectangle handed in, and after it the patch expected for it on the 2048 x 64 page.
  struct Case {
    const char* what;
    std::int32_t x, y, w, h;
    std::uint32_t px, py, pw, ph;
  };
  // A rectangle is cut at the page's edge: from x = 2000 only 2048 - 2000 = 48 columns are left.
  // In the case past 32 bits, 100 + 0x7FFFFFFF does not fit a signed 32-bit sum, and the patch
  // still has to be 2048 - 100 = 1948 wide. An empty or negative rectangle cannot be cut to
  // something useful, so the whole page is taken.
  const Case cases[] = {
      {"a rectangle inside", 10, 4, 20, 8, 10, 4, 20, 8},
      {"past the right edge: 48 wide", 2000, 0, 100, 2, 2000, 0, 48, 2},
      {"width 0: the whole atlas", 5, 5, 0, 3, 0, 0, 2048, 64},
      {"x + width past 32 bits", 100, 1, 0x7FFFFFFF, 1, 100, 1, 1948, 1},
      {"a negative x: the whole atlas", -4, 0, 8, 8, 0, 0, 2048, 64},
  };
  std::uint32_t revision = 1;
  for (const Case& c : cases) {
    a.pending_patches.clear();
    ++revision;
    // Each page is filled with its own revision number, 2 to 6. A byte read back from the stored
    // atlas thus tells which page it came from.
    Page next(2048, 64, revision, static_cast<std::uint8_t>(revision));
    next.dirty(c.x, c.y, c.w, c.h);
    art::update_entity_art(a, next.view);
    ASSERT_EQ(a.pending_patches.size(), 1u) << c.what;
    const art::AtlasPatch& p = a.pending_patches[0];
    EXPECT_EQ((std::array{p.x, p.y, p.width, p.height}), (std::array{c.px, c.py, c.pw, c.ph})) << c.what;
    EXPECT_EQ(p.pixels.size(), std::size_t{c.pw} * c.ph * 4) << c.what;
    // Looks at the patch's first pixel in the stored atlas, at (row * 2048 + column) * 4, to see
    // that the store was changed along with the queued patch.
    EXPECT_EQ(a.atlas_pixels[(std::size_t{c.py} * 2048 + c.px) * 4], static_cast<std::uint8_t>(revision)) << c.what;
  }

  a.pending_patches.clear();
  Page again(2048, 64, revision);
  // A valid rectangle is given here, so it is the repeated revision alone that keeps the patch
  // from being queued.
  again.dirty(0, 0, 4, 4);
  art::update_entity_art(a, again.view);
  EXPECT_TRUE(a.pending_patches.empty()) << "the same revision twice gives no second patch";

  // An empty patch stands for one still waiting, and the flag is cleared so that only the coming
  // update can set it. A patch cut from a page of the old size has no place in an atlas of the new
  // one.
  a.pending_patches.push_back({});
  a.atlas_rebuild = false;
  Page bigger(2048, 128, revision + 1);
  art::update_entity_art(a, bigger.view);
  EXPECT_TRUE(a.atlas_rebuild) << "a new size rebuilds";
  EXPECT_TRUE(a.pending_patches.empty()) << "and drops the patches still pending";
}

TEST(EntityArt, APageOfTheWrongLengthIsLeftButItsQuadsAreTakenAndStillFramesKeepTheGeneration) {
  art::EntityArt a;
  Page page(64, 64, 1);
  art::update_entity_art(a, page.view);
  const std::vector<HostAtlasSpriteQuad> quads{quad(0x2000001, 3, 5, 30, 60, 32, 62)};
  Page short_page(64, 64, 2);
  // The length no longer matches 64 x 64 x 4 = 16384 bytes. The view is set again because it does
  // not follow the resize by itself.
  short_page.pixels.resize(100);
  short_page.view.pixels = short_page.pixels;
  short_page.view.quads = quads;
  const auto generation = a.art_generation;
  art::update_entity_art(a, short_page.view);
  EXPECT_EQ(a.atlas_revision, 1u) << "the atlas and its revision stay";
  EXPECT_EQ(a.sprite_quads.size(), 1u) << "the quads are still taken";
  // The generation goes up by one for the new quads, although the page itself was refused. The
  // same view given again below changes nothing and must not raise it.
  EXPECT_EQ(a.art_generation, generation + 1);
  art::update_entity_art(a, short_page.view);
  EXPECT_EQ(a.art_generation, generation + 1) << "an identical frame leaves the generation";

  EXPECT_EQ(art::resolve_entity_art(a, 0x2000001).kind, art::ArtKind::None) << "no atlas image yet";
  // An empty handle is enough here: resolving needs the atlas image to be set, and does not look
  // at the pixels behind it.
  a.atlas_image = engine::Handle<engine::Image>{};
  const art::ResolvedArt r = art::resolve_entity_art(a, 0x2000001);
  EXPECT_EQ(r.kind, art::ArtKind::Atlas);
  // The texture rectangle comes from the quad's place on the 64 x 64 page, 30 wide and starting at
  // row 5. The size and anchor below come from the source frame, 32 x 62, so a frame packed
  // smaller on the page still gets its full size in the world.
  EXPECT_FLOAT_EQ(r.uv_scale.x, 30.0f / 64);
  EXPECT_FLOAT_EQ(r.uv_offset.y, 5.0f / 64);
  EXPECT_EQ(r.size, (engine::Vec2{32, 62}));
  EXPECT_EQ(r.anchor, (engine::Vec2{16, 46}));
  EXPECT_EQ(art::resolve_entity_art(a, 0x2000002).kind, art::ArtKind::None) << "an entity without a quad";
}

TEST(Billboards, PlaceholderSpritesAndTheirMaterials) {
  const auto player = placeholder_pixels(0);
  // Reads one RGBA pixel of a placeholder, whose rows are 32 pixels wide and run from the top
  // down.
  auto at = [](const std::vector<std::uint8_t>& p, int row, int column) {
    const std::size_t i = (static_cast<std::size_t>(row) * 32 + column) * 4;
    return std::array{p[i], p[i + 1], p[i + 2], p[i + 3]};
  };
  EXPECT_EQ(at(player, 0, 16)[3], 0) << "the top centre is transparent";
  EXPECT_EQ(at(player, 10, 16), (std::array<std::uint8_t, 4>{138, 172, 255, 255})) << "the head, blue clamped";
  const auto item = placeholder_pixels(4);
  // Blue is used because it stays below 255 here: 80 * 1.3 = 104, and the tolerance of 0.02 allows
  // about 1.6 steps for rounding. A clamped channel would hide the brightness factor.
  EXPECT_NEAR(at(item, 31, 15)[2] / 80.0, 1.3, 0.02) << "the blob's centre (blue: red and green clamp)";
  EXPECT_EQ(placeholder_pixels(3).size(), 32u * 64 * 4);

  const engine::Handle<engine::Image> image;
  // The arguments are the entity kind, the style and the image. Styles are 0 for plain, 1 for
  // highlighted and 2 for dimmed.
  const auto missile = placeholder_material(5, 0, image);
  EXPECT_TRUE(missile.unlit);
  EXPECT_EQ(missile.emissive, engine::Color::linear_rgba(6.0f, 2.5f, 0.6f, 1.0f));
  const auto dimmed = placeholder_material(1, 2, image);
  EXPECT_EQ(dimmed.base_color, engine::Color::srgba(0.35f, 0.3f, 0.3f, 1.0f));
  EXPECT_FALSE(dimmed.emissive_texture);
  EXPECT_EQ(placeholder_material(1, 1, image).emissive, engine::Color::linear_rgba(0.9f, 0.25f, 0.2f, 1.0f));
}

TEST(Billboards, FramesStandOnTheirAnchorAtTheClassicPixelScale) {
  struct Case {
    const char* what;
    engine::Vec2 size, anchor;
    float sx, sy, height, offset;
  };
  // The width is divided by 45.254833 pixels per tile and the height by 39.191837. The quad's
  // centre is lifted by the anchor row less half the height: the hero's 80 - 48 = 32 pixels, the
  // potion's 40 - 20 = 20. The sideways offset is half the width less the anchor column. For a
  // size of 0, taken as 1 x 1 with its anchor at 0, that gives -0.5 pixels up and 0.5 across.
  const Case cases[] = {
      {"a 40 x 40 potion anchored at its bottom centre", {40, 40}, {20, 40}, 0.883883f, 1.020621f, 0.510310f, 0},
      {"a frame of size 0 is 1 x 1",
       {0, 0},
       {0, 0},
       1 / 45.254833f,
       1 / 39.191837f,
       -0.5f / 39.191837f,
       0.5f / 45.254833f},
      {"a hero: anchor 16 above the bottom", {96, 96}, {48, 80}, 2.121320f, 2.449490f, 32 / 39.191837f, 0},
  };
  for (const Case& c : cases) {
    const QuadPlacement p = frame_placement(c.size, c.anchor);
    EXPECT_NEAR(p.scale.x, c.sx, 1e-5) << c.what;
    EXPECT_NEAR(p.scale.y, c.sy, 1e-5) << c.what;
    EXPECT_NEAR(p.height, c.height, 1e-5) << c.what;
    EXPECT_NEAR(p.offset, c.offset, 1e-5) << c.what;
  }
  EXPECT_EQ(placeholder_placement(5).height, 0.0f) << "a missile's placeholder is centred";
  EXPECT_FLOAT_EQ(placeholder_placement(2).height, 0.875f) << "a towner stands on the ground";
}

TEST(Billboards, FramesShareMaterialsByStyleAndUnusedOnesAreDropped) {
  SpriteFrame frame;
  frame.uv_scale = {0.25f, 0.5f};
  // The key is made from the frame, the kind and the style. What it leaves out decides what can be
  // shared: the plain and the dimmed style give the same key, so a dead monster's quad needs no
  // second material.
  const auto plain = frame_material_key(frame, 1, 0);
  EXPECT_EQ(plain, frame_material_key(frame, 1, 2)) << "two plain and dimmed quads share";
  EXPECT_FALSE(plain == frame_material_key(frame, 1, 1)) << "a highlighted one does not";
  EXPECT_FALSE(plain == frame_material_key(frame, 5, 0)) << "nor a missile";
  SpriteFrame moved = frame;
  // The place on the page is part of the quad's key and not of the material's. An animation that
  // steps through the atlas thus changes quads while its material stays the same.
  moved.uv_offset.x = 0.5f;
  EXPECT_EQ(plain, frame_material_key(moved, 1, 0)) << "another rectangle keeps the material";
  EXPECT_FALSE(quad_mesh_key(frame) == quad_mesh_key(moved)) << "but not the quad";
  SpriteFrame tinted = frame;
  tinted.tint = {1, 0.5f, 0.5f};
  EXPECT_FALSE(plain == frame_material_key(tinted, 1, 0)) << "another tint";

  BillboardMaterialCache cache;
  count_billboard_run(cache);
  // Each entry holds a handle and the run in which it was last used, here run 1. Empty handles do,
  // as only the age counts.
  cache.materials[plain] = {{}, cache.runs};
  cache.meshes[quad_mesh_key(frame)] = {{}, cache.runs};
  while (cache.runs < 480) count_billboard_run(cache);
  // The entry has gone unused for 479 runs at this point and for 719 at the next check. Only
  // counting the runs does the dropping; nothing else in the test touches the cache.
  EXPECT_EQ(cache.materials.size(), 1u) << "used in run 1, kept at run 480";
  EXPECT_EQ(cache.meshes.size(), 1u);
  while (cache.runs < 720) count_billboard_run(cache);
  EXPECT_TRUE(cache.materials.empty()) << "dropped at the check of run 720";
  EXPECT_TRUE(cache.meshes.empty());
}

// The presenters on a headless app: the art and entity plugins, a world root, a scene and a camera rig.
class EntityAppTest : public host_test::HeadlessAppTest {
 protected:
  // Puts the scene and the camera rig in place and adds the plugins and a world root on top of the
  // base class's app. The clock moves 16 ms with each update, so results do not depend on the
  // machine's speed.
  void SetUp() override {
    HeadlessAppTest::SetUp();
    add_manual_clock(std::chrono::milliseconds(16));
    app->init_resource<SceneState>();
    app->init_resource<camera::CameraRig>();
    app->add_plugins(art::ArtPlugin{}, EntityPlugin{});
    app->world().spawn(WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
  }
  SceneState& scene() { return app->world().resource_mut<SceneState>(); }
  // The number of writes made in the latest frame, not a running total, so a test can read it
  // after each update.
  std::uint64_t writes() { return app->world().resource<EntityWriteStats>().frame_writes; }
  // Counts the quads in the world itself and not the entries in the index, so a quad left behind
  // by a removed entity would show up.
  std::size_t billboards() {
    std::size_t n = 0;
    engine::render::detail::for_each<const BillboardQuad&>(app->world(), [&](const BillboardQuad&) { ++n; });
    return n;
  }
};

// The hundred monsters stand in a 10 x 10 grid from (10.5, 20.5). The kind is in the top byte of
// each id and the number, from 1, in the lower bits, so the entity at place i has the number i +
// 1.
TEST_F(EntityAppTest, AStillSceneOfAHundredEntitiesWritesNothingAfterTheFirstFrame) {
  for (std::uint32_t i = 0; i < 100; ++i)
    scene().entities.push_back(entity((1u << 24) | (i + 1), 1, 10.5f + i % 10, 20.5f + i / 10));
  scene().tick = 5;
  app->update();
  EXPECT_GT(writes(), 0u);
  EXPECT_EQ(billboards(), 100u);
  EXPECT_EQ(app->world().resource<EntityIndex>().by_core_id.size(), 100u);
  for (int frame = 0; frame < 3; ++frame) {
    // The tick stays at 5, so these frames have no new core data. A write here would mark
    // components as changed and cause work in every still frame.
    app->update();
    EXPECT_EQ(writes(), 0u) << "frame " << frame;
  }

  // One moves, one dies, one leaves.
  scene().entities[0].x += 1;
  scene().entities[1].flags = HostEntityFlagDead;
  scene().entities.pop_back();
  scene().tick = 6;
  app->update();
  EXPECT_EQ(billboards(), 99u);
  EXPECT_FALSE(app->world().resource<EntityIndex>().find((1u << 24) | 100));
  const ecs::Entity moved = *app->world().resource<EntityIndex>().find((1u << 24) | 1);
  // The first monster started at x = 10.5, and its root has arrived at the new place after a
  // single update.
  EXPECT_FLOAT_EQ(app->world().get<engine::Transform>(moved)->translation.x, 11.5f);
  const ecs::Entity dead = *app->world().resource<EntityIndex>().find((1u << 24) | 2);
  const Visual* visual = app->world().get<Visual>(dead);
  ASSERT_TRUE(visual);
  EXPECT_EQ(app->world().get<BillboardQuad>(visual->billboard)->style, 2);
  EXPECT_EQ(app->world().get<engine::MeshMaterial3d<engine::StandardMaterial>>(visual->billboard)->handle,
            app->world().resource<BillboardAssets>().placeholder(1, 2))
      << "a dead monster's placeholder is dimmed";
  // The standing placeholder of a monster is 1.55 high, and 0.35 * 1.55 = 0.5425. The centre is
  // then raised by half of that, 0.27125, which keeps the lower edge on the ground.
  const auto* lying = app->world().get<engine::Transform>(visual->billboard);
  EXPECT_FLOAT_EQ(lying->scale.y, 0.5425f) << "and lies at 35 % of its standing height";
  EXPECT_FLOAT_EQ(lying->translation.y, 0.27125f);
  app->update();
  EXPECT_EQ(writes(), 0u);
}

// The last two arguments of the helper are the flags and the type. Kind 5 with type 10 or 65
// becomes a portal. The two monsters of type 5 differ only in the variant, so their sizes can be
// compared further down.
TEST_F(EntityAppTest, RootsShowPortalsAndPlaceholdersByKindAndAnUnchangedFrameIsSkipped) {
  HostEntity unique = entity(0x1000002, 1, 8.5f, 5.5f, 0, 5);
  unique.variant = 3;
  HostEntity odd = entity(0x7000001, 7, 9.5f, 5.5f);
  scene().entities = {entity(0x5000001, 5, 5.5f, 5.5f, 0, 10),
                      entity(0x5000002, 5, 6.5f, 5.5f, 0, 65),
                      entity(0x3000001, 3, 7.5f, 5.5f, 0, 5),
                      unique,
                      entity(0x1000003, 1, 8.5f, 6.5f, 0, 5),
                      odd,
                      entity(0x3000002, 3, 7.5f, 6.5f, HostEntityFlagHidden, 1)};
  scene().tick = 3;
  app->update();
  auto& world = app->world();
  const auto& index = world.resource<EntityIndex>();
  const ecs::Entity town = *index.find(0x5000001), red = *index.find(0x5000002);
  ASSERT_TRUE(world.get<portal::PortalVisual>(town));
  EXPECT_FALSE(world.get<portal::PortalVisual>(town)->red) << "the town portal is class 0";
  EXPECT_TRUE(world.get<portal::PortalVisual>(red)->red);
  // An entity that never had a child may lack the component altogether, so a missing list and an
  // empty one both pass.
  const auto* kids = world.get<ecs::Children>(town);
  EXPECT_TRUE(!kids || kids->list.empty()) << "a portal root has no child";
  EXPECT_EQ(world.get<engine::Name>(*index.find(0x1000002))->value, "Monster 0x1000002 type 5");
  EXPECT_FALSE(index.find(0x7000001)) << "kinds past the corpse are ignored";
  EXPECT_EQ(*world.get<engine::Visibility>(*index.find(0x3000002)), engine::Visibility::Hidden) << "a door out of view";

  struct Size {
    std::uint32_t id;
    float width, height, lift;
  };
  // The monster with variant 3 is 1.25 times the common one: 1.05 * 1.25 = 1.3125 wide and 1.55 *
  // 1.25 = 1.9375 high. Each lift is half the height, so the placeholders stand on the ground.
  for (const Size& s : {Size{0x3000001, 0.9f, 0.9f, 0.45f}, Size{0x1000002, 1.3125f, 1.9375f, 0.96875f},
                        Size{0x1000003, 1.05f, 1.55f, 0.775f}}) {
    const ecs::Entity quad = world.get<Visual>(*index.find(s.id))->billboard;
    const auto& t = *world.get<engine::Transform>(quad);
    EXPECT_FLOAT_EQ(t.scale.x, s.width) << std::hex << s.id;
    EXPECT_FLOAT_EQ(t.scale.y, s.height) << std::hex << s.id;
    EXPECT_FLOAT_EQ(t.translation.y, s.lift) << std::hex << s.id;
  }

  // A changed list in the same core frame is not looked at; the next frame is.
  scene().entities[2].x = 1.5f;
  app->update();
  EXPECT_FLOAT_EQ(world.get<MotionTarget>(*index.find(0x3000001))->position.x, 7.5f);
  scene().tick = 4;
  app->update();
  EXPECT_FLOAT_EQ(world.get<MotionTarget>(*index.find(0x3000001))->position.x, 1.5f);
}

TEST_F(EntityAppTest, HiddenEntitiesAndDoorsShowNothingAndQuadsFaceTheCameraYaw) {
  // The scene's tick is left at its default, and the first update takes the list all the same.
  // Object type 1 is a door and type 5 a chest; only the chest gets a visible placeholder.
  scene().entities = {entity(1, 0, 5.5f, 5.5f), entity(0x2000001, 2, 6.5f, 5.5f, HostEntityFlagHidden),
                      entity(0x3000001, 3, 7.5f, 5.5f, 0, 1), entity(0x3000002, 3, 8.5f, 5.5f, 0, 5)};
  app->update();
  const auto& index = app->world().resource<EntityIndex>();
  auto visibility = [&](std::uint32_t id) { return *app->world().get<engine::Visibility>(*index.find(id)); };
  EXPECT_EQ(visibility(1), engine::Visibility::Inherited);
  EXPECT_EQ(visibility(0x2000001), engine::Visibility::Hidden) << "a towner without a sprite";
  EXPECT_EQ(visibility(0x3000001), engine::Visibility::Hidden) << "a door";
  EXPECT_EQ(visibility(0x3000002), engine::Visibility::Inherited) << "a chest";

  const ecs::Entity quad_entity = app->world().get<Visual>(*index.find(1))->billboard;
  // The sideways offset is set by hand. It survives the updates below because the tick does not
  // change, so nothing builds the quad anew from its frame.
  app->world().get_mut<BillboardQuad>(quad_entity)->offset = 0.3f;
  struct Case {
    float yaw, x, z;
  };
  // The offset turns with the camera, so that the sprite moves along the screen's horizontal. The
  // x axis turned by the yaw is (cos, 0, -sin): 0.3 stays on x at yaw 0 and becomes -0.3 on z at a
  // quarter turn.
  for (const Case& c : {Case{0, 0.3f, 0}, Case{std::numbers::pi_v<float> / 2, 0, -0.3f}}) {
    app->world().resource_mut<camera::CameraRig>().yaw = c.yaw;
    app->update();
    const auto& t = *app->world().get<engine::Transform>(quad_entity);
    EXPECT_NEAR(t.translation.x, c.x, 1e-6) << c.yaw;
    EXPECT_NEAR(t.translation.z, c.z, 1e-6) << c.yaw;
    EXPECT_EQ(t.rotation, engine::Quat::from_rotation_y(c.yaw));
  }
}

TEST_F(EntityAppTest, TheHoveredSpriteGetsAnOutlineInItsKindsColour) {
  scene().entities = {entity(0x1000001, 1, 6.5f, 5.5f, HostEntityFlagUnderCursor), entity(0x1000002, 1, 7.5f, 5.5f)};
  const std::vector<HostAtlasSpriteQuad> quads{quad(0x1000001, 1, 1, 40, 60, 40, 60),
                                               quad(0x1000002, 1, 1, 40, 60, 40, 60)};
  Page page(256, 256, 1);
  page.view.quads = quads;
  art::update_entity_art(app->world().resource_mut<art::EntityArt>(), page.view);
  scene().tick = 1;
  app->update();
  app->update();
  // The outline is a child of the entity's quad, so it is found by going from the id to the root,
  // to its quad and through the quad's children. No value means that none was ever made; a hidden
  // outline is still found.
  const auto outline_of = [&](std::uint32_t id) -> std::optional<ecs::Entity> {
    const ecs::Entity quad = app->world().get<Visual>(*app->world().resource<EntityIndex>().find(id))->billboard;
    if (const auto* kids = app->world().get<ecs::Children>(quad))
      for (ecs::Entity k : kids->list)
        if (app->world().get<outline::SpriteOutline>(k)) return k;
    return std::nullopt;
  };
  const auto shown = [&](ecs::Entity e) {
    return *app->world().get<engine::Visibility>(e) != engine::Visibility::Hidden;
  };
  const auto hovered = outline_of(0x1000001);
  ASSERT_TRUE(hovered);
  EXPECT_TRUE(shown(*hovered));
  EXPECT_FALSE(outline_of(0x1000002)) << "only the hovered entity";
  const auto* t = app->world().get<engine::Transform>(*hovered);
  // The card is a child of the quad and inherits its scale, so its own scale is only the ratio to
  // the frame: (40 + 2 * 16) / 40 = 1.8 across and (60 + 2 * 16) / 60 upwards. The margin leaves
  // room for the line outside the sprite's edge.
  EXPECT_FLOAT_EQ(t->scale.x, 72.0f / 40) << "16 source pixels on each side";
  EXPECT_FLOAT_EQ(t->scale.y, 92.0f / 60);
  EXPECT_GT(t->translation.z, 0.0f) << "just in front of the sprite";
  using nerith_look::outline::SpriteOutlineMaterial;
  const auto& materials = app->world().resource<engine::Assets<SpriteOutlineMaterial>>();
  const auto* m = materials.get(app->world().get<engine::MeshMaterial3d<SpriteOutlineMaterial>>(*hovered)->handle);
  ASSERT_TRUE(m);
  // The material holds its colour in linear values, so the sRGB colour has to be converted before
  // the two are compared.
  EXPECT_EQ(m->colour, engine::Color::srgba(0.86f, 0.12f, 0.08f, 1.0f).to_linear_array()) << "the monster colour";
  EXPECT_EQ(m->size, (std::array<float, 4>{40, 60, 1.0f, 16.0f})) << "frame size, width 4 as one pixel, margin";
  // The outline has to sample the same image as the sprite it surrounds, and that image is
  // recorded on the parent quad.
  const ecs::Entity billboard = app->world().get<ecs::ChildOf>(*hovered)->parent;
  EXPECT_EQ(m->atlas, app->world().get<BillboardQuad>(billboard)->frame_image) << "cut from the frame's image";
  app->update();
  EXPECT_EQ(writes(), 0u) << "a still hover writes nothing";

  // The hover moves on: the outline is hidden, not removed; with outlines off none shows.
  scene().entities[0].flags = 0;
  scene().tick = 2;
  app->update();
  EXPECT_FALSE(shown(*hovered));
  scene().entities[0].flags = HostEntityFlagUnderCursor;
  scene().tick = 3;
  app->update();
  // Getting the same entity back shows that a hover coming and going does not spawn a new card
  // each time. The card was only hidden while the hover was away.
  EXPECT_EQ(outline_of(0x1000001), hovered) << "reused";
  EXPECT_TRUE(shown(*hovered));
  // The tick is left at 3, so the switch has to work without a new core frame.
  app->world().resource_mut<outline::HoverOutlineSettings>().enabled = false;
  app->update();
  EXPECT_FALSE(shown(*hovered));
}

// A sprite frame of 0 x 0 source pixels is outlined as 1 x 1: the card's scale and the material's size.
TEST_F(EntityAppTest, AnEmptySpriteFrameIsOutlinedAsOnePixel) {
  scene().entities = {entity(0x1000001, 1, 6.5f, 5.5f, HostEntityFlagUnderCursor)};
  // The rectangle on the page is a normal 40 x 60; only the source size is 0 x 0. Scaling by the
  // ratio to the frame would then divide by 0.
  const std::vector<HostAtlasSpriteQuad> quads{quad(0x1000001, 1, 1, 40, 60, 0, 0)};
  Page page(256, 256, 1);
  page.view.quads = quads;
  art::update_entity_art(app->world().resource_mut<art::EntityArt>(), page.view);
  scene().tick = 1;
  app->update();
  app->update();
  const ecs::Entity billboard =
      app->world().get<Visual>(*app->world().resource<EntityIndex>().find(0x1000001))->billboard;
  std::optional<ecs::Entity> card;
  if (const auto* kids = app->world().get<ecs::Children>(billboard))
    for (ecs::Entity k : kids->list)
      if (app->world().get<outline::SpriteOutline>(k)) card = k;
  ASSERT_TRUE(card);
  // With the size taken as 1 the scale is (1 + 2 * 16) / 1 = 33 on both axes.
  EXPECT_FLOAT_EQ(app->world().get<engine::Transform>(*card)->scale.x, 33.0f);
  EXPECT_FLOAT_EQ(app->world().get<engine::Transform>(*card)->scale.y, 33.0f);
  using nerith_look::outline::SpriteOutlineMaterial;
  const auto* m = app->world().resource<engine::Assets<SpriteOutlineMaterial>>().get(
      app->world().get<engine::MeshMaterial3d<SpriteOutlineMaterial>>(*card)->handle);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size[0], 1.0f);
  EXPECT_EQ(m->size[1], 1.0f);
}

TEST_F(EntityAppTest, QuadsShowTheirAtlasFrameAndOnlyChangedRectanglesAreUploaded) {
  scene().entities = {entity(0x2000001, 2, 6.5f, 5.5f), entity(0x2000002, 2, 7.5f, 5.5f)};
  // Both towners point at the same page rectangle, which is what lets them share a material below.
  const std::vector<HostAtlasSpriteQuad> quads{quad(0x2000001, 1, 1, 40, 60, 40, 60),
                                               quad(0x2000002, 1, 1, 40, 60, 40, 60)};
  Page page(256, 256, 1);
  page.view.quads = quads;
  auto& art_store = app->world().resource_mut<art::EntityArt>();
  art::update_entity_art(art_store, page.view);
  scene().tick = 1;
  app->update();
  app->update();  // the image reaches the render world
  const auto& stats = app->world().resource<art::AtlasUploadStats>();
  EXPECT_EQ(stats.rebuilds, 1u);
  EXPECT_EQ(stats.total_bytes, 256u * 256 * 4) << "the first page whole";

  const auto& index = app->world().resource<EntityIndex>();
  const ecs::Entity a = app->world().get<Visual>(*index.find(0x2000001))->billboard;
  const ecs::Entity b = app->world().get<Visual>(*index.find(0x2000002))->billboard;
  const auto* qa = app->world().get<BillboardQuad>(a);
  // The quad takes the atlas image only once it exists, so its presence is checked before it is
  // read.
  ASSERT_TRUE(qa->frame_image);
  EXPECT_EQ(*qa->frame_image, *app->world().resource<art::EntityArt>().atlas_image);
  EXPECT_EQ(app->world().get<engine::MeshMaterial3d<engine::StandardMaterial>>(a)->handle,
            app->world().get<engine::MeshMaterial3d<engine::StandardMaterial>>(b)->handle)
      << "one frame, one material";
  EXPECT_NEAR(app->world().get<engine::Transform>(a)->scale.x, 40 / 45.254833f, 1e-5);

  app->update();
  EXPECT_EQ(app->world().resource<art::AtlasUploadStats>().frame_bytes, 0u) << "a still frame uploads nothing";

  Page patched(256, 256, 2);
  // The new page has the same size and the next revision, so this rectangle is queued as a patch
  // instead of causing a rebuild. Its upload is 10 * 4 pixels of 4 bytes, 160 bytes.
  patched.dirty(8, 16, 10, 4);
  patched.view.quads = quads;
  art::update_entity_art(app->world().resource_mut<art::EntityArt>(), patched.view);
  app->update();
  EXPECT_EQ(app->world().resource<art::AtlasUploadStats>().frame_bytes, 10u * 4 * 4) << "only the rectangle";
  // The queue is in the render world, apart from the main world's statistics. It has to be empty
  // after the frame, or the same patch would be written again in the next one. Its byte count is
  // also 160, so the first page, sent whole, is not part of it.
  const auto* queue = app->render_app()->world().get_resource<art::RenderAtlasPatches>();
  ASSERT_TRUE(queue);
  EXPECT_TRUE(queue->patches.empty()) << "written into the texture";
  EXPECT_EQ(queue->written_bytes, 10u * 4 * 4);
}

// A hero standing still, a hero cycling through the frames of its animation, and a hero whose frame
// lands in a new cell of the page on every tick (the core packs its page anew when it is full): over many
// ticks the materials, quads and the renderer's bind groups and buffers stay bounded.
TEST_F(EntityAppTest, AnimatingAndRepackedFramesKeepMaterialsAndGpuObjectsBounded) {
  struct Case {
    const char* what;
    int frames;  // distinct cells before the cycle repeats; 0: a new cell every tick
  };
  for (const Case c : {Case{"standing", 1}, Case{"animating", 8}, Case{"repacked", 0}}) {
    SCOPED_TRACE(c.what);
    // Each case starts with a new app, because assets and GPU objects left by the case before
    // would distort the counts.
    TearDown();
    SetUp();
    scene().entities = {entity(0x1000001, 0, 6.5f, 5.5f)};
    Page page(1024, 1024, 1);
    std::vector<HostAtlasSpriteQuad> quads{quad(0x1000001, 1, 1, 40, 60, 40, 60)};
    page.view.quads = quads;
    // Puts the frame in a cell of 42 x 62 pixels, 24 to a row and 16 rows, and runs one frame. The
    // last cell ends at 1 + 42 * 23 + 40 = 1007 across and 1 + 62 * 15 + 60 = 991 down, inside the
    // 1024 page. There are 384 cells, so the repacked case begins to reuse them from tick 384. The
    // page's revision stays at 1 and only the quads change.
    const auto frame_at = [&](std::uint32_t tick) {
      const std::uint32_t cell = c.frames ? tick % static_cast<std::uint32_t>(c.frames) : tick;
      quads[0].x = static_cast<float>(1 + 42 * (cell % 24));
      quads[0].y = static_cast<float>(1 + 62 * ((cell / 24) % 16));
      page.view.quads = quads;
      art::update_entity_art(app->world().resource_mut<art::EntityArt>(), page.view);
      scene().tick = tick;
      app->update();
    };
    const auto materials = [&] { return app->world().resource<engine::Assets<engine::StandardMaterial>>().len(); };
    const auto meshes = [&] { return app->world().resource<engine::Assets<engine::Mesh>>().len(); };
    // The test backend counts its live objects. The cast gives no pointer when another renderer is
    // running, and the test then stops here.
    auto* null = dynamic_cast<gpu::NullRenderer*>(engine::app_renderer(*app));
    ASSERT_TRUE(null);
    std::uint32_t tick = 1;
    // Sixteen ticks take the eight-frame animation through its cycle twice, so everything it needs
    // exists before the base counts are taken.
    for (; tick <= 16; ++tick) frame_at(tick);
    const std::size_t materials0 = materials(), meshes0 = meshes();
    const std::size_t groups0 = null->bind_group_count(), buffers0 = null->buffer_count();
    for (; tick <= 400; ++tick) frame_at(tick);
    EXPECT_EQ(materials(), materials0) << "one material for the hero's image";
    // The repacked case makes quads that are not used again for a long time, so a number of idle
    // ones may be kept. The bound is fixed, whereas 384 more ticks without any dropping would go
    // on adding quads.
    EXPECT_LE(meshes(), meshes0 + kIdleQuadLimit);
    EXPECT_LE(null->bind_group_count(), groups0 + 4);
    EXPECT_LE(null->buffer_count(), buffers0 + 2 * kIdleQuadLimit + 8);
    if (c.frames) {
      // An animation that repeats must settle completely: after the warm-up neither a quad nor a
      // buffer is added, so the looser bounds above are only for the repacked case.
      EXPECT_EQ(meshes(), meshes0) << "a quad per cell, made once";
      EXPECT_EQ(null->buffer_count(), buffers0);
    }
  }
}

TEST(AtlasUpload, PatchesPastTheTextureAreDroppedAndWaitForTheTexture) {
  // The backend is chosen through the environment, so this has to come before the app is made. The
  // inner block ends the app's life before the variable is removed again.
  setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
  {
    engine::App app;
    app.add_plugins(host_test::headless_plugins());
    app.add_plugins(art::ArtPlugin{});
    auto& art_store = app.world().resource_mut<art::EntityArt>();
    Page page(64, 32, 1);
    art::update_entity_art(art_store, page.view);
    auto& render = app.render_app()->world();
    // One frame has to run first so that the render world learns which atlas image the queue
    // belongs to; the check below depends on it.
    app.update();
    auto& queue = render.resource_mut<art::RenderAtlasPatches>();
    ASSERT_TRUE(queue.atlas_id);
    // Queued before the texture exists: all written, in order, once it does.
    const auto bytes = [](std::uint32_t w, std::uint32_t h) {
      return std::vector<std::uint8_t>(std::size_t{w} * h * 4, 1);
    };
    // The page is 64 x 32. The patch at (60, 30) ends exactly at the edges with 4 x 2 pixels, and
    // with 4 x 3 it would reach row 33. Of the five, the first and the third fit, which is 256 +
    // 32 = 288 bytes.
    queue.patches = {{bytes(64, 1), 0, 0, 64, 1},
                     {bytes(65, 1), 0, 0, 65, 1},
                     {bytes(4, 2), 60, 30, 4, 2},
                     {bytes(4, 3), 60, 30, 4, 3},
                     {{}, 0, 0, 0, 0}};
    // The counter keeps adding up, so only the difference across the direct call below is
    // compared.
    const auto before = queue.written_bytes;
    art::upload_atlas_patches(render);
    EXPECT_EQ(render.resource<art::RenderAtlasPatches>().written_bytes - before, 64u * 4 + 4u * 2 * 4)
        << "x + width equal to the width is written; one more, or past the bottom, is dropped";
    EXPECT_TRUE(render.resource<art::RenderAtlasPatches>().patches.empty());
  }
  unsetenv("SKARVENDEL_GPU_BACKEND");
}

// --- Pointer hover picking ---

engine::Ray3d ray(engine::Vec3 from, engine::Vec3 to) { return *engine::Ray3d::from(from, to - from); }

// Builds a mesh hit as the ray cast would report it. The entity is 0 for world geometry. Leaving
// out the opacity means that it was not tested, and an item hit is then judged by the item's small
// box.
input::PointerHit hit(std::uint32_t entity, engine::Vec3 point, engine::Vec3 normal, float distance,
                      std::optional<bool> sprite_opaque = std::nullopt, bool blocks = false) {
  input::PointerHit h;
  h.entity = entity;
  h.point = point;
  h.normal = normal;
  h.distance = distance;
  h.sprite_opaque = sprite_opaque;
  h.blocks = blocks;
  return h;
}

TEST(PointerHover, TheRayPicksTheEntityOrTheTileUnderTheGroundPoint) {
  using input::PointerHit;
  // The door and the monster share a tile, so that only the rule between them decides the pick.
  // The item and the monster behind it stand one tile apart along the slanted ray.
  const HostEntity door = entity(0x3000001, 3, 10.5f, 10.5f, 0, 1);
  const HostEntity monster = entity(0x1000001, 1, 10.5f, 10.5f);
  const HostEntity dead = entity(0x1000002, 1, 20.5f, 20.5f, HostEntityFlagDead);
  const HostEntity item = entity(0x4000001, 4, 30.5f, 30.5f);
  const HostEntity behind = entity(0x1000003, 1, 29.5f, 29.5f);
  const std::vector<HostEntity> entities{door, monster, dead, item, behind};
  struct Case {
    const char* what;
    engine::Ray3d ray;
    std::vector<PointerHit> hits;
    std::int32_t tile_x, tile_y;
    std::uint32_t entity;
  };
  // Expected tiles of -1 mean that no tile is given. A tile is the ground point rounded down:
  // (5.2, 7.9) is tile (5, 7). The slanted ray reaches the ground at about (29.3, 29.3), hence
  // tile 29 whichever entity wins. The wall hit at x = 8.0 lies right on a tile border, so a step
  // against the face's normal is what settles on tile 8.
  const Case cases[] = {
      {"the ground alone gives its tile", ray({5.2f, 10, 7.9f}, {5.2f, 0, 7.9f}), {}, 5, 7, 0},
      {"a monster standing in a doorway wins over the door",
       ray({10.5f, 10, 10.5f}, {10.5f, 0, 10.5f}),
       {},
       10,
       10,
       monster.id},
      {"a quad hit names its entity",
       ray({40.5f, 10, 40.5f}, {40.5f, 0, 40.5f}),
       {hit(monster.id, {40.5f, 1, 40.5f}, {0, 0, 1}, 9)},
       40,
       40,
       monster.id},
      {"a dead monster's quad is passed over, nor has it a box",
       ray({20.5f, 10, 20.5f}, {20.5f, 0, 20.5f}),
       {hit(dead.id, {20.5f, 1, 20.5f}, {0, 0, 1}, 9)},
       20,
       20,
       0},
      {"an item hit outside its small box lets the monster behind be picked",
       ray({31.5f, 10, 31.5f}, {29.5f, 0.8f, 29.5f}),
       {hit(item.id, {31.0f, 2.0f, 31.0f}, {0, 0, 1}, 8), hit(behind.id, {29.6f, 1, 29.6f}, {0, 0, 1}, 9.5f)},
       29,
       29,
       behind.id},
      {"a ray along the ground has no ground tile; a raised wall hit gives the tile behind its face",
       ray({0.5f, 1, 50.5f}, {9.5f, 1, 50.5f}),
       {hit(0, {8.0f, 1, 50.5f}, {-1, 0, 0}, 7.5f)},
       8,
       50,
       0},
      {"a ground point at tile (-1, 5) is not sent", ray({-0.5f, 10, 5.5f}, {-0.5f, 0, 5.5f}), {}, -1, -1, 0},
  };
  for (const Case& c : cases) {
    const input::PointerHover h = input::pick_pointer_hover(c.ray, c.hits, entities);
    // The tile fields count only when there is a tile, so they are read behind this test.
    const bool sent = h.has_tile();
    EXPECT_EQ(sent ? h.tile_x : -1, c.tile_x) << c.what;
    EXPECT_EQ(sent ? h.tile_y : -1, c.tile_y) << c.what;
    EXPECT_EQ(h.entity, c.entity) << c.what;
  }
  // The tile and the entity are decided apart from each other, so a point outside the map loses
  // the first and keeps the second.
  const std::vector<HostEntity> off_map{entity(0x1000004, 1, -0.5f, 5.5f)};
  const auto h = input::pick_pointer_hover(ray({-0.5f, 10, 5.5f}, {-0.5f, 0, 5.5f}), {}, off_map);
  EXPECT_FALSE(h.has_tile());
  EXPECT_EQ(h.entity, 0x1000004u) << "a monster off the map's tiles is still the hover entity";
}

TEST(PointerHover, SpriteOpacityBlockingAndFadedWallsAndTheCrowdDecide) {
  const HostEntity item = entity(0x4000001, 4, 30.5f, 30.5f);
  const HostEntity behind = entity(0x1000003, 1, 29.5f, 29.5f);
  const HostEntity walled = entity(0x1000004, 1, 60.5f, 60.5f);
  const HostEntity quad = entity(0x1000005, 1, 70.5f, 70.5f);
  const HostEntity crowd = entity(0x1000006, 1, 70.5f, 70.5f);
  const std::vector<HostEntity> entities{item, behind, walled, quad, crowd};
  // The ids of monsters drawn by the crowd, which have no quad of their own to be hit. This array
  // has to outlive the cases that point to it.
  const std::uint32_t crowd_ids[] = {crowd.id};
  const engine::Ray3d item_ray = ray({31.5f, 10, 31.5f}, {29.5f, 0.8f, 29.5f});
  // The ray falls from height 10 and comes to the ground at about z = 60.9, in tile 60. The wall
  // hit 3 units along it is at about z = 56.9, in tile 56. The tile alone thus shows whether the
  // wall was passed through.
  const engine::Ray3d wall_ray = ray({60.5f, 10, 55.5f}, {60.5f, 0.8f, 60.5f});
  const engine::Vec3 wall_point = wall_ray.get_point(3);
  struct Case {
    const char* what;
    engine::Ray3d ray;
    std::vector<input::PointerHit> hits;
    input::HoverScene scene;
    std::int32_t tile_x, tile_y;
    std::uint32_t entity;
  };
  // The first faded hero is about 1.3 from the ray, the second 20 tiles to the side, so only the
  // first lets the wall be passed. In the crowd cases the quad is hit at height 0.5, 9.5 along the
  // ray. A box reaching higher than that is entered sooner, yet it competes with the quad only
  // when its monster is listed in the crowd.
  const Case cases[] = {
      {"a transparent corner of an item sprite in front of a monster: the monster is picked",
       item_ray,
       {hit(item.id, {30.6f, 0.5f, 30.6f}, {0, 0, 1}, 8, false), hit(behind.id, {29.6f, 1, 29.6f}, {0, 0, 1}, 9.5f)},
       {},
       29,
       29,
       behind.id},
      {"an opaque part of an item sprite is picked, even outside the item's small box",
       item_ray,
       {hit(item.id, {31.0f, 2.0f, 31.0f}, {0, 0, 1}, 8, true), hit(behind.id, {29.6f, 1, 29.6f}, {0, 0, 1}, 9.5f)},
       {},
       29,
       29,
       item.id},
      {"a blocking wall in front of a monster's box hides it; the tile lies behind the wall's face",
       wall_ray,
       {hit(0, wall_point, {0, 0, -1}, 3, std::nullopt, true)},
       {},
       60,
       56,
       0},
      {"geometry that does not block leaves the monster's box to be picked",
       wall_ray,
       {hit(0, wall_point, {0, 0, -1}, 3)},
       {},
       60,
       56,
       walled.id},
      {"a wall faded for the hero near the ray is passed through: box and ground tile",
       wall_ray,
       {hit(0, wall_point, {0, 0, -1}, 3, std::nullopt, true)},
       {.faded_hero = engine::Vec3{60.5f, 0.75f, 59.0f}, .crowd = {}},
       60,
       60,
       walled.id},
      {"a faded wall far from the hero still blocks",
       wall_ray,
       {hit(0, wall_point, {0, 0, -1}, 3, std::nullopt, true)},
       {.faded_hero = engine::Vec3{40.5f, 0.75f, 59.0f}, .crowd = {}},
       60,
       56,
       0},
      {"a quad hit gives way to a nearer box of a crowd-drawn monster",
       ray({70.5f, 10, 70.5f}, {70.5f, 0, 70.5f}),
       {hit(quad.id, {70.5f, 0.5f, 70.5f}, {0, 1, 0}, 9.5f)},
       {.faded_hero = std::nullopt, .crowd = crowd_ids},
       70,
       70,
       crowd.id},
      {"without the crowd the quad hit stands",
       ray({70.5f, 10, 70.5f}, {70.5f, 0, 70.5f}),
       {hit(quad.id, {70.5f, 0.5f, 70.5f}, {0, 1, 0}, 9.5f)},
       {},
       70,
       70,
       quad.id},
  };
  for (const Case& c : cases) {
    const input::PointerHover h = input::pick_pointer_hover(c.ray, c.hits, entities, c.scene);
    EXPECT_EQ(h.has_tile() ? h.tile_x : -1, c.tile_x) << c.what;
    EXPECT_EQ(h.has_tile() ? h.tile_y : -1, c.tile_y) << c.what;
    EXPECT_EQ(h.entity, c.entity) << c.what;
  }

  // Third-person mouse-look: the ray starts 0.35 before its closest approach to the raised anchor.
  const engine::Ray3d look = ray({0, 2.55f, 10}, {0, 2.55f, 0});
  const engine::Ray3d shifted = input::third_person_ray(look, {0, 2, 4});
  EXPECT_NEAR(shifted.origin.z, 4.35f, 1e-5);
  EXPECT_EQ(shifted.direction, look.direction);
  EXPECT_EQ(input::third_person_ray(look, {0, 2, 10.2f}).origin, look.origin) << "an anchor behind stays put";

  // The fade counts from an eased amount above one half.
  EXPECT_FALSE(input::occlusion_fade_shows(0.5f));
  EXPECT_TRUE(input::occlusion_fade_shows(0.6f));
  EXPECT_TRUE(input::occlusion_fade_shows(3.0f));
  EXPECT_FALSE(input::occlusion_fade_shows(-1.0f));
  EXPECT_FALSE(input::occlusion_fade_shows(std::nanf("")));
}

TEST(PointerHover, AnItemSpriteIsOpaqueWhereA5By5BlockHasAnOpaqueTexel) {
  // One texel at (5, 5) has alpha 128 and one at (7, 0) has 127, the two sides of the threshold.
  // All the others are clear.
  engine::Image image = engine::Image::new_fill(8, 8, {0, 0, 0, 0}, engine::TextureFormat::Rgba8UnormSrgb);
  (*image.data)[(5 * 8 + 5) * 4 + 3] = 128;
  (*image.data)[(0 * 8 + 7) * 4 + 3] = 127;
  // Gives the texture coordinates of a pixel's centre, so that rounding cannot move the lookup to
  // the pixel beside it.
  const auto at = [](float x, float y) { return engine::Vec2{(x + 0.5f) / 8, (y + 0.5f) / 8}; };
  EXPECT_EQ(input::sprite_opaque_near(image, at(3, 3)), true) << "texel (5, 5) is two away";
  // The block round (7, 7) is cut at the image's edge and still covers columns and rows 5 to 7, so
  // it takes in the opaque texel.
  EXPECT_EQ(input::sprite_opaque_near(image, at(7, 7)), true);
  EXPECT_EQ(input::sprite_opaque_near(image, at(2, 2)), false) << "three away";
  EXPECT_EQ(input::sprite_opaque_near(image, at(7, 0)), false) << "alpha 127 is clear";
  EXPECT_EQ(input::sprite_opaque_near(image, {-0.1f, 1.2f}), false) << "past the edges nothing is opaque";
  engine::Image bare = image;
  bare.data.reset();
  // No value is a different answer from false: the caller is told that opacity is unknown, not
  // that the sprite is clear there.
  EXPECT_EQ(input::sprite_opaque_near(bare, at(5, 5)), std::nullopt) << "no pixels: not testable";
  EXPECT_EQ(input::sprite_opaque_near(engine::Image::new_fill(0, 0, {0, 0, 0, 255}, engine::TextureFormat::Rgba8Unorm),
                                      {0.5f, 0.5f}),
            std::nullopt)
      << "no size";
  EXPECT_EQ(input::sprite_opaque_near(
                engine::Image::new_fill(8, 8, {255, 255, 255, 255}, engine::TextureFormat::R8Unorm), at(5, 5)),
            true)
      << "a format without alpha is opaque";

  // Through a quad's texture coordinates: its top left quarter is opaque.
  engine::Image corner = engine::Image::new_fill(16, 16, {0, 0, 0, 0}, engine::TextureFormat::Rgba8UnormSrgb);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) (*corner.data)[(y * 16 + x) * 4 + 3] = 255;
  const engine::Mesh quad = quad_mesh({1, 1}, {0, 0});  // corners (-0.5, -0.5), (0.5, -0.5), (0.5, 0.5), (-0.5, 0.5)
  engine::RayMeshHit top_left;  // triangle 1 (corners 0, 2, 3) near corner 3, the texture's top left
  top_left.triangle_index = 1;
  // The weights go to the triangle's corners in their order. With 0.9 on corner 3 the texture
  // coordinates come to about (0.05, 0.05), which is texel (0, 0). The other hit has 0.9 on corner
  // 1 and comes to about (0.95, 0.95), texel (15, 15).
  top_left.barycentric = {0.05f, 0.05f, 0.9f};
  EXPECT_EQ(input::texture_opaque_at(quad, corner, top_left), true);
  engine::RayMeshHit bottom_right;  // triangle 0 (corners 0, 1, 2) near corner 1
  bottom_right.barycentric = {0.05f, 0.9f, 0.05f};
  EXPECT_EQ(input::texture_opaque_at(quad, corner, bottom_right), false);
  engine::RayMeshHit past = top_left;
  // A quad has only triangles 0 and 1. An index past them must give no value instead of reading
  // beyond the index list.
  past.triangle_index = 2;
  EXPECT_EQ(input::texture_opaque_at(quad, corner, past), std::nullopt) << "no such triangle";
}

// The tests picking runs on each candidate: the 5 x 5 opacity block in any uncompressed format, the owner
// walk up the hierarchy, the ray cast's filter and the autoplay's nearest monster.
TEST(PickTests, OpacityBlocksOwnersFiltersAndTheNearestMonster) {
  struct Opacity {
    const char* what;
    engine::TextureFormat format;
    std::uint32_t size;
    float u, v;
    std::optional<bool> want;
  };
  // One opaque texel at (5, 5) of an 8 x 8 image; the hit pixel is floor(u * 8).
  const auto px = [](float p) { return (p + 0.5f) / 8; };
  // The formats differ in where alpha is stored and how it is encoded, so each needs its own way
  // of reading. For px(8) the coordinate is 1.0625, pixel 8, just outside the image and three rows
  // from the opaque texel. The format without alpha has all bytes at 0 and still counts as opaque.
  const Opacity cases[] = {
      {"two pixels away", engine::TextureFormat::Rgba8Unorm, 8, px(3), px(3), true},
      {"three pixels away", engine::TextureFormat::Rgba8Unorm, 8, px(2), px(5), false},
      {"two away in 32-bit floats", engine::TextureFormat::Rgba32Float, 8, px(7), px(3), true},
      {"three away in 16-bit floats", engine::TextureFormat::Rgba16Float, 8, px(5), px(8), false},
      {"no alpha channel", engine::TextureFormat::Rg8Unorm, 8, px(0), px(0), true},
      {"a compressed format cannot be read", engine::TextureFormat::Bc1RgbaUnorm, 8, px(5), px(5), false},
      {"zero size", engine::TextureFormat::Rgba8Unorm, 0, 0.5f, 0.5f, std::nullopt},
      {"NaN lands on pixel 0", engine::TextureFormat::Rgba8Unorm, 8, std::numeric_limits<float>::quiet_NaN(), 0.0f,
       false},
  };
  for (const Opacity& c : cases) {
    engine::Image image;
    image.format = c.format;
    image.size = {c.size, c.size, 1};
    // Bytes per texel, with 0 for the compressed format, which has no single texels to address.
    std::size_t bytes = 4;
    if (c.format == engine::TextureFormat::Rgba32Float) bytes = 16;
    if (c.format == engine::TextureFormat::Rgba16Float) bytes = 8;
    if (c.format == engine::TextureFormat::Rg8Unorm) bytes = 2;
    if (c.format == engine::TextureFormat::Bc1RgbaUnorm) bytes = 0;
    // The compressed image gets 32 bytes: 8 x 8 texels are four blocks of 4 x 4, at 8 bytes each.
    // An image of size 0 gets an empty buffer.
    image.data = std::vector<std::uint8_t>(bytes ? c.size * c.size * bytes : 32, 0);
    const std::size_t at = (5 * 8 + 5) * bytes;
    if (c.format == engine::TextureFormat::Rgba32Float) {
      // Alpha is the fourth float of a 16-byte texel and so starts at byte 12. The half float
      // takes bytes 6 and 7, and as 1.0 is 0x3C00 with its low byte first, only byte 7 has to be
      // set.
      const float one = 1.0f;
      std::memcpy(image.data->data() + at + 12, &one, 4);
    } else if (c.format == engine::TextureFormat::Rgba16Float) {
      (*image.data)[at + 7] = 0x3C;  // half 1.0
    } else if (bytes == 4 && c.size) {
      (*image.data)[at + 3] = 255;
    }
    EXPECT_EQ(input::sprite_hit_test(c.size, c.size, c.u, c.v, image), c.want) << c.what;
  }
  engine::Image clear = engine::Image::new_fill(8, 8, {255, 255, 255, 0}, engine::TextureFormat::Rgba8Unorm);
  // Only 10 of the 256 bytes are handed over, less than the first row of 32. Every row of the
  // block round (5, 5) lies past that end, so it has to count as clear.
  EXPECT_EQ(input::sprite_hit_test(8, 8, 0.5f, 0.5f, clear), false) << "a fully transparent sprite";
  EXPECT_FALSE(input::mask_row_hit({5, 5}, 8, 8, std::span<const std::uint8_t>((*clear.data).data(), 10), 0))
      << "a short buffer is read no further than its end";

  // The owner: the entity or one of its 15 nearest ancestors.
  ecs::World world;
  const ecs::Entity owner = world.spawn(entities::GameEntity{0x1000007, 1, 0});
  std::vector<ecs::Entity> chain{owner};
  // Builds a line of descendants in which chain[n] has the owner n steps above it. The limit can
  // then be tested on both sides with n = 15 and n = 16.
  for (int i = 0; i < 16; ++i) {
    const ecs::Entity child = world.spawn();
    world.insert(child, ecs::ChildOf{chain.back()});
    chain.push_back(child);
  }
  EXPECT_EQ(input::ancestor_game_entity(world, chain[15]), 0x1000007u) << "15 ancestors up";
  EXPECT_EQ(input::ancestor_game_entity(world, chain[16]), std::nullopt) << "the 16th ancestor is too far";
  const ecs::Entity loose = world.spawn();
  EXPECT_EQ(input::ancestor_game_entity(world, loose), std::nullopt);

  // The ray cast's filter: owned meshes, marked meshes or meshes below marked entities; never a core
  // entity of another kind than a monster itself.
  const ecs::Entity marked = world.spawn(ecs::Name("wall"));
  const ecs::Entity under_marked = world.spawn();
  world.insert(under_marked, ecs::ChildOf{marked});
  const ecs::Entity towner = world.spawn(entities::GameEntity{0x2000001, 2, 0});
  // Here any entity with a name counts as marked. The test holds the world by reference, so it has
  // to be used while the world exists.
  const input::EntityTest markers[] = {[&](ecs::Entity e) { return world.get<ecs::Name>(e) != nullptr; }};
  // This one has no marker and passes through its owner, three steps up. The marked entity and its
  // child pass without an owner, and the loose one has neither.
  EXPECT_TRUE(input::pick_filter(world, chain[3], markers));
  EXPECT_TRUE(input::pick_filter(world, marked, markers));
  EXPECT_TRUE(input::pick_filter(world, under_marked, markers));
  EXPECT_FALSE(input::pick_filter(world, loose, markers));
  EXPECT_FALSE(input::pick_filter(world, towner, markers));
  EXPECT_TRUE(input::pick_filter(world, owner, markers)) << "a monster's own entity";

  std::unordered_map<std::uint32_t, ecs::Entity> index{{0x2000001, towner}};
  const HostEntity towner_record = entity(0x2000001, 2, 0, 0);
  const HostEntity monster_record = entity(0x1000009, 1, 0, 0);
  // Accepts every entity, so the results below depend only on whether the record leads to a living
  // entity.
  const input::EntityTest anything = [](ecs::Entity) { return true; };
  EXPECT_TRUE(input::entity_has_marker(&index, towner_record, world, anything, false));
  // The monster is missing from the index, so the marker test never gets an entity to look at. The
  // last argument is the answer used when there is no index at all, as the next call shows.
  EXPECT_FALSE(input::entity_has_marker(&index, monster_record, world, anything, false));
  EXPECT_TRUE(input::entity_has_marker(nullptr, monster_record, world, anything, true));
  // The index still names the towner after this. Looking it up is therefore not enough, and the
  // entity has to be checked for being alive.
  world.despawn(towner);
  EXPECT_FALSE(input::entity_has_marker(&index, towner_record, world, anything, false)) << "a despawned entity";

  // The autoplay's target: the nearest living monster, the earlier record on a tie.
  const std::vector<HostEntity> records = {
      entity(0x1000001, 1, 3, 0, HostEntityFlagDead),
      entity(0x2000001, 2, 1, 0),
      entity(0x1000002, 1, 0, 4),
      entity(0x1000003, 1, 4, 0),
      entity(0x1000004, 1, 2, 0, HostEntityFlagHidden),
      entity(0x1000005, 1, std::nanf(""), 0),
  };
  // Searches from (0, 0) and turns the result into an id, with 0 for no target. The second
  // argument asks for the target to be in view.
  const auto target = [&](float r, bool view) {
    const HostEntity* t = input::nearest_autoplay_target(records, 0, 0, r, view);
    return t ? t->id : 0u;
  };
  EXPECT_EQ(target(18, true), 0x1000002u) << "two at distance 4: the earlier record";
  EXPECT_EQ(target(30, false), 0x1000004u) << "without the view requirement the hidden one at 2 is nearer";
  EXPECT_EQ(target(3.9f, true), 0u) << "none within the radius; the dying one never";
  EXPECT_EQ(target(4, true), 0x1000002u) << "the radius counts";
}

TEST(PointerHover, TheCameraRayGoesThroughThePointer) {
  // The field of view is 0.5 from top to bottom and the aspect ratio 2, which matches the 800 x
  // 400 view used below.
  const engine::Mat4 projection = engine::Projection::perspective(0.5f, 2.0f, 0.1f, 100).clip_from_view();
  const engine::Affine3 eye{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, 4, 5}};
  const auto centre = input::camera_ray(eye, projection, {800, 400}, {400, 200});
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->direction.z, -1, 1e-5);
  EXPECT_EQ(centre->origin, (engine::Vec3{3, 4, 5}));
  const auto corner = input::camera_ray(eye, projection, {800, 400}, {800, 0});
  ASSERT_TRUE(corner);
  // Dividing by the depth gives the tangent of the angle: tan(0.25), about 0.255, at the top edge,
  // and twice that at the right edge because the view is twice as wide as high. Pointer rows grow
  // downwards, so row 0 has to give a ray that points up.
  const float t = std::tan(0.25f);
  EXPECT_NEAR(corner->direction.y / -corner->direction.z, t, 1e-4) << "the top edge at half the field of view";
  EXPECT_NEAR(corner->direction.x / -corner->direction.z, 2 * t, 1e-4) << "the right edge by the aspect ratio";
  // A width of 0 would mean a division by 0 when the pointer is turned into a position in the
  // view.
  EXPECT_FALSE(input::camera_ray(eye, projection, {0, 400}, {0, 0})) << "a view without a size";
}

TEST(ViewProjection, AWorldPointMapsToTheInterfacePixelItIsSeenAt) {
  // A camera at (0, 0, 10) looking down -z: the origin is the view's centre, a point up and right of it
  // lands up and right of the interface's centre.
  const engine::Affine3 eye{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 10}};
  // The camera's own aspect ratio is set to 1, unlike the view's, so the check below can tell
  // which of the two was used.
  const engine::Projection projection = engine::Projection::perspective(0.8f, 1.0f, 0.1f, 100);
  const engine::Mat4 clip = input::projection_for_view(projection, {1280, 720});
  EXPECT_NEAR(clip.y_axis.y / clip.x_axis.x, 1280.0f / 720, 1e-4) << "the view's aspect ratio, not the camera's";
  // The interface is 640 x 480 while the view is 1280 x 720. The result goes straight to interface
  // pixels, so the view's centre lands on (320, 240).
  const auto m = input::view_projection(eye, clip, {640, 480});
  // The matrix is stored by columns, so the terms of a row are four places apart. The depth row is
  // left out, as only the pixel matters, and dividing by w makes far points draw together.
  auto project = [&](engine::Vec3 p) {
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    return engine::Vec2{x / w, y / w};
  };
  const engine::Vec2 centre = project({0, 0, 0});
  EXPECT_NEAR(centre.x, 320, 1e-3);
  EXPECT_NEAR(centre.y, 240, 1e-3);
  const engine::Vec2 up_right = project({1, 1, 0});
  EXPECT_GT(up_right.x, 320);
  EXPECT_LT(up_right.y, 240) << "interface rows grow downwards";
  // Half the field of view is 0.4 and the origin is 10 away, so the view's top edge there is about
  // 4.23 up. That point has to land on interface row 0.
  const float edge = 10 * std::tan(0.4f);  // the top of the view at the origin's depth
  EXPECT_NEAR(project({0, edge, 0}).y, 0, 1e-2);
}

}  // namespace
}  // namespace skarvendel_host::app::entities
