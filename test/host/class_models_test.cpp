// Hero class models of the 3D packs: the path test, the kept table and their install into the model
// sources "hd3d" and "free3d".
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/world/world_extras/class_models.hpp"

namespace skarvendel_host::app::world_extras {
namespace {

// The kept flag and the scale are checked separately because they follow different rules. A path
// under "Warrior" is refused for the case of its folder yet still gets 0.738, and
// "warrior/plate_warrior.glb" gets 0.82 because its file name does not begin with the class name.
// A refused path therefore still has a scale. The rows holding the byte 0xFF, which UTF-8 does not
// use, must be refused as well.
TEST(ClassModels, PathTestKeepsOnlyNamesUnderTheirClassFolder) {
  struct Case {
    const char* path;
    bool kept;
    float scale;
  };
  const Case cases[] = {
      {"/packs/hd/warrior/warrior_plate.glb", true, 0.738f},
      {"/packs/hd/rogue/rogue.glb", true, 0.82f},
      {"/C:/packs/sorcerer/sorcerer_a.glb", true, 0.82f},
      {"warrior/warrior.tar.glb", true, 0.738f},
      {"/packs/hd/Warrior/warrior.glb", false, 0.738f},
      {"/packs/hd/warrior/plate_warrior.glb", false, 0.82f},
      {"/packs/hd/rogue/Rogue.glb", false, 0.82f},
      {"/packs/hd/mage/mage.glb", false, 0.82f},
      {"rogue.glb", false, 0.82f},
      {"/packs/rogue/\xff.glb", false, 0.82f},
      {"/packs/rogue\xff/rogue.glb", false, 0.82f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_class_model_path(c.path), c.kept);
    EXPECT_FLOAT_EQ(class_model_scale(c.path), c.scale);
  }
}

// Six entries leave two. Key 0 comes twice, and the later entry wins with its flags as well as its
// path, giving 2 and "/b/warrior/warrior_2.glb". Key 2 has a null path, key 3 a capital in its
// folder and key 4 a file not named after its class, so none of these gets a row.
TEST(ClassModels, CollectionKeepsPassingPathsAndTheLaterOfAKey) {
  const std::vector<ClassModelEntry> core = {
      {0, 0, "/a/warrior/warrior.glb"}, {1, 2, "/a/rogue/rogue.glb"},       {2, 0, nullptr},
      {3, 0, "/a/Warrior/warrior.glb"}, {0, 2, "/b/warrior/warrior_2.glb"}, {4, 0, "/a/rogue/x.glb"},
  };
  const auto kept = collect_class_model_paths(core);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.at(0), (std::pair<std::int32_t, std::string>{2, "/b/warrior/warrior_2.glb"}));
  EXPECT_EQ(kept.at(1), (std::pair<std::int32_t, std::string>{2, "/a/rogue/rogue.glb"}));
}

// The fixture shares ownership of both sources with the world, so a test can read what the install
// wrote without looking the sources up again.
struct Packs {
  ecs::World world;
  std::shared_ptr<ClassModelSource> hd = std::make_shared<ClassModelSource>("hd3d");
  std::shared_ptr<ClassModelSource> free = std::make_shared<ClassModelSource>("free3d");

  explicit Packs(bool with_free) {
    v2a_models::ModelSources sources;
    sources.add(hd);
    // Without this registration the free source still exists but the install cannot reach it, so
    // its entries stay empty.
    if (with_free) sources.add(free);
    world.insert_resource(std::move(sources));
    world.insert_resource(ClassModelPaths{});
  }
  void set(std::map<std::int32_t, std::pair<std::int32_t, std::string>> paths) {
    auto& kept = world.resource_mut<ClassModelPaths>();
    kept.paths = std::move(paths);
    // The install acts on this flag and not on the contents of the table, so a new table must
    // raise it.
    kept.changed = true;
  }
};

TEST(ClassModels, InstallHandsEachPackItsEntriesOnlyAfterAChange) {
  Packs packs(true);
  packs.set({{0, {0, "/C:/packs/sorcerer/sorcerer_a.glb"}},
             {1, {2, "//free/warrior/warrior_plate.glb"}},
             {2, {3, "/free/rogue/rogue.glb"}}});
  install_class_model_packs(packs.world);
  // The install lowers the flag itself, which makes the second call below a call without a change.
  EXPECT_FALSE(packs.world.resource<ClassModelPaths>().changed);

  ASSERT_EQ(packs.hd->entries().size(), 1u);
  const v2a_models::EntityModel* sorcerer = packs.hd->entry(0);
  ASSERT_NE(sorcerer, nullptr);
  EXPECT_EQ(sorcerer->asset_path, "abs://C:/packs/sorcerer/sorcerer_a.glb");
  EXPECT_EQ(sorcerer->source, "hd3d");
  EXPECT_FLOAT_EQ(sorcerer->scale, 0.82f);
  EXPECT_FALSE(sorcerer->clip.has_value());
  EXPECT_TRUE(sorcerer->clips.empty());

  ASSERT_EQ(packs.free->entries().size(), 2u);
  EXPECT_EQ(packs.free->entry(1)->asset_path, "abs://free/warrior/warrior_plate.glb");
  EXPECT_EQ(packs.free->entry(1)->source, "free3d");
  EXPECT_FLOAT_EQ(packs.free->entry(1)->scale, 0.738f);
  EXPECT_EQ(packs.free->entry(2)->source, "free3d");  // flags 3 carry bit value 2

  // Without a change nothing is replaced, even when the table differs.
  packs.world.resource_mut<ClassModelPaths>().paths.clear();
  install_class_model_packs(packs.world);
  EXPECT_EQ(packs.hd->entries().size(), 1u);
  EXPECT_EQ(packs.free->entries().size(), 2u);

  // An empty kept set after a change empties both sources.
  packs.set({});
  install_class_model_packs(packs.world);
  EXPECT_TRUE(packs.hd->entries().empty());
  EXPECT_TRUE(packs.free->entries().empty());
}

TEST(ClassModels, WithoutAFreeSourceFreeEntriesAreDroppedAndHdIsStillUpdated) {
  Packs packs(false);
  packs.set({{0, {0, "/a/rogue/rogue.glb"}}, {1, {2, "/a/warrior/warrior.glb"}}});
  install_class_model_packs(packs.world);
  // A size of 1 also shows that the free entry, key 1, was not handed to the HD source instead.
  ASSERT_EQ(packs.hd->entries().size(), 1u);
  EXPECT_EQ(packs.hd->entry(0)->asset_path, "abs://a/rogue/rogue.glb");
  EXPECT_TRUE(packs.free->entries().empty());
}

}  // namespace
}  // namespace skarvendel_host::app::world_extras
