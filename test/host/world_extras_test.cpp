// World extras: the copy of the core's placement snapshot, the placement roots under the world root and
// the driver's refresh by render mode.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "app/world/entities/clips.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/entity_index.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "app/world/world_extras/class_models.hpp"
#include "app/world/world_extras/world_extras.hpp"
#include "engine/render/world_query.hpp"
#include "engine/scene/scene.hpp"
#include "fake_core.hpp"
#include "fake_core_app.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::world_extras {
namespace {

// Builds a placement with the identity basis and the translation (3, 0.5, 7), column by column:
// elements 0 to 2 are the first axis, 12 to 14 the translation. The entry keeps the raw `path`
// pointer for both paths, so the string has to outlive it; the tests pass literals or null.
PlacementSnapshotEntry entry(std::uint32_t mesh_id, const char* path, std::uint32_t link = 0) {
  PlacementSnapshotEntry e{};
  e.meshId = mesh_id;
  e.objectLink = link;
  // i % 5 == 0 picks 0, 5, 10 and 15, the diagonal of a 4x4 matrix.
  for (int i = 0; i < 16; ++i) e.matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  e.matrix[12] = 3;
  e.matrix[13] = 0.5f;
  e.matrix[14] = 7;
  e.meshPath = path;
  e.resolvedPath = path;
  return e;
}

TEST(WorldExtras, TheSnapshotIsCopiedWhenItsRevisionChangesAndItsLightingEveryTime) {
  std::vector<PlacementSnapshotEntry> entries = {entry(1, "/pack/a.glb"), entry(2, nullptr),
                                                 entry(3, "b.glb", 0x03000005)};
  entries[1].resolvedPath = nullptr;
  // The second axis flipped: a mirrored mesh.
  entries[2].matrix[5] = -2;
  // The first field is the key the model is later looked up by (1), the last the path expected in
  // `second`.
  HeroModelEntry hero{0x00000001, 8, "hd/3d/rogue/rogue.glb", "/pack/3d/rogue/rogue.glb"};
  PlacementSnapshot s{};
  s.revision = 4;
  s.placementCount = 3;
  // The snapshot only points at `entries` and `hero`, so both stay alive and unmoved until the
  // last refresh that reads them.
  s.placements = entries.data();
  s.environmentFlags = 0x3;
  s.ambient = 0.25f;
  s.exposure = 1.5f;
  s.heroModels = &hero;
  s.heroModelCount = 1;

  WorldExtras extras;
  refresh_world_extras(extras, s);
  // Three entries go in and the second has no path, so index 1 below is the third entry, b.glb.
  ASSERT_EQ(extras.placements.size(), 2u) << "an entry without a resolved path is left out";
  EXPECT_EQ(extras.placements[0].mesh_path, "/pack/a.glb");
  EXPECT_EQ(extras.placements[0].transform.translation, (engine::Vec3{3, 0.5f, 7}));
  EXPECT_EQ(extras.placements[1].object_link, 0x03000005u);
  // The matrix has the diagonal (1, -2, 1) and so the determinant -2. The scale becomes (-1, 2, 1)
  // and the rotation a half turn about z, diagonal (-1, -1, 1); their product is (1, -2, 1) again.
  // That is why x is negative although y was flipped.
  const engine::Transform& mirrored = extras.placements[1].transform;
  EXPECT_FLOAT_EQ(mirrored.scale.x, -1.0f) << "x carries the sign of the determinant";
  EXPECT_FLOAT_EQ(mirrored.scale.y, 2.0f);
  // A vector is transformed without the translation, so (0, 1, 0) gives the second axis alone and
  // y must be -2, not -1.5.
  const engine::Vec3 up = mirrored.compute_affine().transform_vector({0, 1, 0});
  EXPECT_NEAR(up.y, -2.0f, 1e-5f) << "the composition gives the matrix back";
  EXPECT_EQ(extras.revision, 4u);
  EXPECT_EQ(extras.placements_dirty, 1);
  EXPECT_EQ(extras.lighting.flags, 0x3u);
  EXPECT_FLOAT_EQ(extras.lighting.values[1], 1.5f);
  ASSERT_EQ(extras.object_models.size(), 1u);
  EXPECT_EQ(extras.object_models.at(1).second, "/pack/3d/rogue/rogue.glb");
  EXPECT_EQ(extras.models_dirty, 1);

  // The flags are cleared by hand, as a consumer would do; left at 1, they could not show whether
  // the second refresh set them again.
  extras.placements_dirty = 0;
  extras.models_dirty = 0;
  // Only the exposure differs now: the revision is still 4, so the placements count as unchanged
  // while the lighting must follow.
  s.exposure = 2.0f;
  refresh_world_extras(extras, s);
  EXPECT_EQ(extras.placements_dirty, 0) << "the same revision rebuilds nothing";
  EXPECT_EQ(extras.models_dirty, 0) << "the same models";
  EXPECT_FLOAT_EQ(extras.lighting.values[1], 2.0f) << "the lighting is copied every time";
}

TEST(WorldExtras, AnInstanceBecomesAnEntryWithItsTransformOrIsDropped) {
  // Writes the three basis vectors into the matrix columns: c = 2 fills elements 8, 9 and 10. The
  // fourth row and the translation keep the values `entry` gave them.
  auto set_axes = [](PlacementSnapshotEntry& e, engine::Vec3 x, engine::Vec3 y, engine::Vec3 z) {
    const engine::Vec3 axes[] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
      e.matrix[4 * c] = axes[c].x;
      e.matrix[4 * c + 1] = axes[c].y;
      e.matrix[4 * c + 2] = axes[c].z;
    }
  };
  // Compares component by component. A quaternion and its negation are the same rotation but would
  // not both pass, so the sign is pinned as well.
  auto expect_rotation = [](const engine::Transform& t, float x, float y, float z, float w) {
    EXPECT_NEAR(t.rotation.x, x, 1e-4f);
    EXPECT_NEAR(t.rotation.y, y, 1e-4f);
    EXPECT_NEAR(t.rotation.z, z, 1e-4f);
    EXPECT_NEAR(t.rotation.w, w, 1e-4f);
  };

  const auto plain = placement_instance_entry(entry(4, "/pack/a.glb", 0x03000002));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->transform.translation, (engine::Vec3{3, 0.5f, 7}));
  EXPECT_EQ(plain->transform.scale, (engine::Vec3{1, 1, 1}));
  expect_rotation(plain->transform, 0, 0, 0, 1);
  EXPECT_EQ(plain->mesh_id, 4u);
  EXPECT_EQ(plain->object_link, 0x03000002u);
  // Ground points are the x and z of the translation; the height 0.5 is dropped.
  EXPECT_EQ(placement_ground_points({*plain}), (std::vector<std::array<float, 2>>{{3, 7}}));

  // A flip along x needs no compensating rotation: the scale takes the sign directly and the
  // rotation stays the identity, for -2 as for 2.
  for (float sx : {-2.0f, 2.0f}) {
    PlacementSnapshotEntry e = entry(1, "m.glb");
    set_axes(e, {sx, 0, 0}, {0, 1, 0}, {0, 0, 1});
    const auto scaled = placement_instance_entry(e);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->transform.scale, (engine::Vec3{sx, 1, 1})) << "x carries the sign of the determinant";
    expect_rotation(scaled->transform, 0, 0, 0, 1);
  }

  PlacementSnapshotEntry turned = entry(1, "m.glb");
  // x goes to -z and z to x, a quarter turn about y with determinant 1. Its quaternion is (0, sin
  // 45°, 0, cos 45°), hence 0.7071 twice.
  set_axes(turned, {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
  const auto quarter = placement_instance_entry(turned);
  ASSERT_TRUE(quarter);
  expect_rotation(quarter->transform, 0, 0.70710678f, 0, 0.70710678f);

  // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD, whose encoding is EF BF BD,
  // and the placement is kept. The escape ends before "tree" because t is not a hex digit.
  const auto replaced = placement_instance_entry(entry(1, "pack/\xFFtree.glb"));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->mesh_path, "pack/\xEF\xBF\xBDtree.glb");

  EXPECT_FALSE(placement_instance_entry(entry(1, nullptr)));
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Elements 0, 5 and 10 lie on the diagonal, 12 and 14 are the x and z of the translation. One
  // value that is not finite is enough to drop the instance.
  for (int at : {0, 5, 10, 12, 14}) {
    for (float bad : {nan, inf}) {
      PlacementSnapshotEntry e = entry(1, "m.glb");
      e.matrix[at] = bad;
      EXPECT_FALSE(placement_instance_entry(e)) << "matrix value " << at << " " << bad;
    }
  }
  // The unused fourth row does not matter.
  PlacementSnapshotEntry unused = entry(1, "m.glb");
  // Element 3 is the end of the first column and thus in the fourth row, which an affine transform
  // does not use.
  unused.matrix[3] = nan;
  EXPECT_TRUE(placement_instance_entry(unused));

  // The cache keeps the entries that are not none, in order.
  std::vector<PlacementSnapshotEntry> entries = {entry(1, "a.glb"), entry(2, nullptr), entry(3, "b.glb")};
  entries[2].matrix[12] = nan;
  // Added before `data()` is taken below, since growing the vector may move its elements and leave
  // the snapshot with a dangling pointer.
  entries.push_back(entry(4, "c.glb"));
  PlacementSnapshot s{};
  s.revision = 1;
  s.placementCount = static_cast<std::uint32_t>(entries.size());
  s.placements = entries.data();
  WorldExtras extras;
  refresh_world_extras(extras, s);
  // Of the four entries, 2 has no path and 3 a NaN translation; 1 and 4 remain in their order.
  ASSERT_EQ(extras.placements.size(), 2u);
  EXPECT_EQ(extras.placements[0].mesh_id, 1u);
  EXPECT_EQ(extras.placements[1].mesh_id, 4u);
}

// However many slashes lead the path, they are all removed before the scheme is put in front, so
// absolute and relative spellings give the same asset. An empty path leaves the scheme alone.
TEST(WorldExtras, AssetPathsLoseTheirLeadingSlashes) {
  EXPECT_EQ(placement_asset_path("///pack/a.glb"), "abs://pack/a.glb");
  EXPECT_EQ(placement_asset_path("pack/a.glb"), "abs://pack/a.glb");
  EXPECT_EQ(placement_asset_path(""), "abs://");
}

// Resolves the object linked to a placement to a converted model while `on` is set.
class ObjectSource final : public v2a_models::ModelSource {
 public:
  std::string_view name() const override { return "v2a"; }
  std::optional<v2a_models::EntityModel> resolve(const HostEntity& e,
                                                 const v2a_models::ResolveContext&) const override {
    // Other kinds get no model, and neither does kind 3 once `on` is false. The flag is read on
    // each call, so the test can change the answer while the app holds the source.
    if (!on || e.kind != 3) return std::nullopt;
    v2a_models::EntityModel m;
    m.source = "v2a";
    m.asset_path = "v2a://objects/chest.glb";
    return m;
  }
  bool on = true;
};

class WorldExtrasAppTest : public FakeCoreAppTest {
 protected:
  // Lists the spawned placements in the order the query visits them. The tests index the result
  // and compare whole lists, so they depend on that order staying the same between updates.
  std::vector<ecs::Entity> roots() {
    std::vector<ecs::Entity> out;
    engine::render::detail::for_each<ecs::Entity, ecs::With<PlacementMesh>>(app_->world(),
                                                                            [&](ecs::Entity e) { out.push_back(e); });
    return out;
  }
};

TEST_F(WorldExtrasAppTest, PlacementsOfObjectsShownAsConvertedModelsAreLeftOut) {
  // The second placement's link equals the chest's id below; that match is what lets the converted
  // model take its place.
  std::vector<PlacementSnapshotEntry> entries = {entry(1, "/none/a.glb"), entry(2, "/none/b.glb", 0x03000001)};
  auto& s = fake_core::state();
  s.placements.revision = 1;
  s.placements.placementCount = 2;
  s.placements.placements = entries.data();
  HostEntity chest{};
  chest.id = 0x03000001;
  chest.kind = 3;
  s.entities_for_frame = {chest};
  // The frame holds a plain pointer and a count, so the vector is filled first and must not be
  // resized afterwards without setting both again.
  s.frame.entities = s.entities_for_frame.data();
  s.frame.entityCount = 1;
  auto& app = build(offscreen());
  auto source = std::make_shared<ObjectSource>();
  v2a_models::ModelSources sources;
  // The test keeps its own reference to the source, so that it can switch it off after the sources
  // have moved into the world.
  sources.add(source);
  // Inserted before the first update, so the first build of the placements already finds the chest
  // resolvable.
  app.world().insert_resource(std::move(sources));
  {
    LogCapture log;
    app.update();
    EXPECT_TRUE(log.contains("3D pack placements: 2 (revision 1)")) << "every entry counts, the skipped one too";
  }
  auto spawned = roots();
  // The chest resolves to a converted model, so its placement is not drawn a second time; only
  // mesh 1 is left.
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(app.world().get<engine::Name>(spawned[0])->value, "Placement mesh 1");
  EXPECT_TRUE(app.world().get<engine::SceneRoot>(spawned[0]));
  EXPECT_TRUE(app.world().get<WorldRoot>(app.world().get<engine::ChildOf>(spawned[0])->parent));

  app.update();
  // Whole entities are compared, not just their number: a rebuild would also end with one root.
  EXPECT_EQ(roots(), spawned) << "nothing changed: nothing rebuilt";

  // The model sources change: the object now resolves elsewhere, and its placement is spawned.
  source->on = false;
  // The switch inside the source changes no revision by itself, so it is raised by hand to
  // announce that objects may resolve differently. The placement revision stays 1, which shows
  // that the sources alone can cause the rebuild.
  ++app.world().resource_mut<v2a_models::ModelSources>().revision;
  app.update();
  spawned = roots();
  ASSERT_EQ(spawned.size(), 2u);
  // The placement of a linked object carries the object's id and kind, so it can be traced back to
  // the game entity; here it comes second, after mesh 1.
  const auto* link = app.world().get<entities::GameEntity>(spawned[1]);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->id, 0x03000001u);
  EXPECT_EQ(link->kind, 3);
}

// One app passes through three modes with the same data: classic copies neither list, HD 2D only
// the object models, 3D the placements too. The revision stays 2 throughout, so the last step also
// shows that a revision passed over in another mode is not taken as already copied.
TEST_F(WorldExtrasAppTest, TheRenderModeDecidesWhatTheDriverCopies) {
  std::vector<PlacementSnapshotEntry> entries = {entry(1, "/none/a.glb")};
  HeroModelEntry hero{1, 8, "hd/3d/rogue/rogue.glb", "/p/rogue.glb"};
  auto& s = fake_core::state();
  s.placements.revision = 2;
  s.placements.placementCount = 1;
  s.placements.placements = entries.data();
  s.placements.heroModels = &hero;
  s.placements.heroModelCount = 1;
  s.render_mode = render_mode::kRenderClassic;
  auto& app = build(offscreen());
  app.update();
  EXPECT_TRUE(app.world().resource<WorldExtras>().placements.empty()) << "the classic view leaves them alone";
  EXPECT_TRUE(app.world().resource<WorldExtras>().object_models.empty());
  s.render_mode = render_mode::kRenderHd2d;
  app.update();
  EXPECT_TRUE(app.world().resource<WorldExtras>().placements.empty());
  EXPECT_EQ(app.world().resource<WorldExtras>().object_models.size(), 1u) << "the HD 2D view takes the models";
  s.render_mode = render_mode::kRender3d;
  app.update();
  EXPECT_EQ(app.world().resource<WorldExtras>().placements.size(), 1u);
}

// The core's hero class models reach the packs' sources after the tick, and the local hero of that class is
// spawned with its pack's model; a later empty list empties both sources.
TEST_F(WorldExtrasAppTest, TheCoresClassModelsReachTheirPacksAndTheHero) {
  auto& s = fake_core::state();
  // Each row is class, pack and path. As the expectations show, pack 0 ends up in "hd3d" and pack
  // 2 in "free3d".
  s.class_models = {{0, 0, "/packs/hd/warrior/warrior.glb"},
                    {1, 2, "/packs/free/rogue/rogue.glb"},
                    {2, 0, "/packs/hd/Sorcerer/sorcerer.glb"}};
  HostEntity hero{};
  hero.id = 0x01000001;
  hero.kind = 0;
  // Type 0 is the class of the first row, so this hero should get the warrior model.
  hero.type = 0;
  hero.flags = HostEntityFlagLocalHero;
  s.entities_for_frame = {hero};
  s.frame.entities = s.entities_for_frame.data();
  s.frame.entityCount = 1;
  auto& app = build(offscreen());
  app.update();
  auto& w = app.world();
  const auto& kept = w.resource<ClassModelPaths>();
  // The flag is raised when the paths change and lowered once the sources have taken them; both
  // happen within one update.
  EXPECT_FALSE(kept.changed) << "installed in the same frame";
  ASSERT_EQ(kept.paths.size(), 2u) << "the sorcerer's folder is in another case";
  const auto& sources = w.resource<v2a_models::ModelSources>();
  // These pointers are used again after later updates, so the sources must be refilled in place
  // and not replaced by new objects.
  const auto* hd = dynamic_cast<const ClassModelSource*>(sources.find("hd3d"));
  const auto* free = dynamic_cast<const ClassModelSource*>(sources.find("free3d"));
  ASSERT_TRUE(hd && free);
  ASSERT_NE(hd->entry(0), nullptr);
  // The leading slash is gone, as with the placements' asset paths.
  EXPECT_EQ(hd->entry(0)->asset_path, "abs://packs/hd/warrior/warrior.glb");
  EXPECT_FLOAT_EQ(hd->entry(0)->scale, 0.738f);
  ASSERT_NE(free->entry(1), nullptr);
  EXPECT_EQ(free->entry(1)->asset_path, "abs://packs/free/rogue/rogue.glb");

  const ecs::Entity* shown = w.resource<entities::EntityIndex>().find(hero.id);
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(w.get<entities::Visual>(*shown)->model_root) << "the hero is drawn with its class model";
  EXPECT_TRUE(w.resource<entities::ModelAssets>().models.contains("abs://packs/hd/warrior/warrior.glb"));

  // From here on the core reports no class models, which has to clear what was installed earlier
  // and not just add nothing.
  s.class_models.clear();
  app.update();
  EXPECT_TRUE(w.resource<ClassModelPaths>().paths.empty());
  EXPECT_TRUE(hd->entries().empty());
  EXPECT_TRUE(free->entries().empty());
  // Looked up again after the update, since the index and the hero's entity may both have changed
  // meanwhile.
  const ecs::Entity* again = w.resource<entities::EntityIndex>().find(hero.id);
  ASSERT_NE(again, nullptr);
  // The hero still has an entity and a Visual, only without a model root.
  EXPECT_FALSE(w.get<entities::Visual>(*again)->model_root)
      << "a model gone from the core's list leaves the hero shown";

  // The same class in the free pack alone: the hero is drawn from the free pack.
  s.class_models = {{0, 2, "/packs/free/warrior/warrior.glb"}};
  app.update();
  ASSERT_NE(free->entry(0), nullptr);
  // The pack number decides which source is filled; the HD source stays empty, so nothing of the
  // first list is left over.
  EXPECT_EQ(hd->entry(0), nullptr);
  const ecs::Entity* freed = w.resource<entities::EntityIndex>().find(hero.id);
  ASSERT_NE(freed, nullptr);
  ASSERT_TRUE(w.get<entities::Visual>(*freed)->model_root);
  EXPECT_TRUE(w.resource<entities::ModelAssets>().models.contains("abs://packs/free/warrior/warrior.glb"));
}

}  // namespace
}  // namespace skarvendel_host::app::world_extras
