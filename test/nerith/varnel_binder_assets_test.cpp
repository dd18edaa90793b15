// The scene binder's slot allocators and its material and texture tables, without a device.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "varnel_log_capture.hpp"
#include "varnel/scene/binder/assets.hpp"
#include "varnel/scene/binder/instances.hpp"
#include "varnel/scene/binder/slot_allocator.hpp"

namespace {

using varnel_test::LogCapture;

using namespace varnel::scene::binder;
using Table = BindingArrayAllocator<char, int>;

// The name is what a failing check prints through SCOPED_TRACE. The function gets a table of its
// own, so the cases do not depend on their order.
struct SlotCase {
  const char* name;
  std::function<void(Table&)> run;
};

// Each case starts from A, B, C acquired (capacity 10) with values 1, 2, 3 and `dirty` cleared.
TEST(BindingArrayAllocator, CaseTable) {
  const std::vector<SlotCase> cases = {
      {"held keys are acquired again without a change",
       [](Table& t) {
         // The setup already holds A once, so this second acquire raises the count from 1 to 2 and
         // hands back the same slot.
         EXPECT_EQ(t.acquire('A', 10, 9), 0u);
         EXPECT_EQ(t.slots()[0].ref_count, 2u);
         EXPECT_EQ(t.slots()[0].value, 1);  // the passed value is ignored
         EXPECT_FALSE(t.dirty());
       }},
      {"C released, then D takes its slot",
       [](Table& t) {
         t.release('C');
         EXPECT_TRUE(t.slots()[2].empty());
         // The emptied slot stays in the array, because closing the gap would shift the ids that
         // other holders have stored.
         EXPECT_EQ(t.slots().size(), 3u);
         // Reading the flag also clears it, so the dirty state checked below comes from D alone.
         EXPECT_TRUE(t.take_dirty());
         EXPECT_EQ(t.acquire('D', 10, 4), 2u);
         EXPECT_TRUE(t.dirty());
       }},
      {"a second holder's release only lowers the count",
       [](Table& t) {
         t.acquire('A', 10, 1);
         t.release('A');
         EXPECT_EQ(t.slots()[0].ref_count, 1u);
         EXPECT_FALSE(t.slots()[0].empty());
         EXPECT_FALSE(t.dirty());
       }},
      {"capacity 3 refuses a new key, not a held one",
       [](Table& t) {
         // Ids 0 to 2 are handed out and none is free, so capacity 3 leaves 3 - 3 = 0.
         EXPECT_EQ(t.room(3), 0u);
         EXPECT_EQ(t.acquire('D', 3, 4), std::nullopt);
         EXPECT_FALSE(t.contains('D'));
         EXPECT_EQ(t.acquire('B', 3, 0), 1u);
         EXPECT_FALSE(t.dirty());
       }},
      {"room counts freed ids and never goes below them",
       [](Table& t) {
         t.release('B');
         EXPECT_EQ(t.room(3), 1u);
         EXPECT_EQ(t.room(2), 1u);  // next id 3 is past capacity 2: only the freed id
         EXPECT_EQ(t.room(0), 1u);
         // E gets B's old id 1 although the next fresh id, 3, is past capacity 2: a freed id can
         // be reused whatever the capacity.
         EXPECT_EQ(t.acquire('E', 2, 5), 1u);
         EXPECT_EQ(t.room(2), 0u);
       }},
      {"freed ids come back last freed first",
       [](Table& t) {
         t.release('A');
         t.release('C');
         // C's id 2 was freed after A's id 0 and is taken first. Once both are used up, F has to
         // open the fresh id 3.
         EXPECT_EQ(t.acquire('D', 10, 4), 2u);
         EXPECT_EQ(t.acquire('E', 10, 5), 0u);
         EXPECT_EQ(t.acquire('F', 10, 6), 3u);
       }},
      {"replace keeps slot and holders, sets dirty; on a free key it does nothing",
       [](Table& t) {
         // A second holder on B lets the case show that replacing the value leaves the count at 2.
         t.acquire('B', 10, 0);
         t.replace('Z', 7);
         EXPECT_FALSE(t.dirty());
         t.replace('B', 7);
         EXPECT_EQ(t.slots()[1].value, 7);
         EXPECT_EQ(t.slots()[1].ref_count, 2u);
         EXPECT_EQ(t.slot_of('B'), 1u);
         EXPECT_TRUE(t.dirty());
       }},
      {"release and replace of unknown keys are no-ops",
       [](Table& t) {
         t.release('Z');
         t.release('Z');
         EXPECT_FALSE(t.dirty());
         // Had an unknown key put an id on the free list, the room would now be above 0.
         EXPECT_EQ(t.room(3), 0u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table t;
    EXPECT_EQ(t.acquire('A', 10, 1), 0u);
    EXPECT_EQ(t.acquire('B', 10, 2), 1u);
    EXPECT_EQ(t.acquire('C', 10, 3), 2u);
    // The three acquires set the flag. Clearing it here lets a case's own checks see only what the
    // case did.
    EXPECT_TRUE(t.take_dirty());
    c.run(t);
  }
}

TEST(IdAllocator, UnassignFreesTheIdForTheNextKey) {
  IdAllocator<int> ids;
  EXPECT_EQ(ids.get_or_assign(10), 0u);
  EXPECT_EQ(ids.get_or_assign(11), 1u);
  EXPECT_EQ(ids.get_or_assign(10), 0u);
  // The result tells whether the key held an id; key 12 was not assigned one.
  EXPECT_FALSE(ids.unassign(12));
  EXPECT_TRUE(ids.unassign(10));
  EXPECT_EQ(ids.get(10), std::nullopt);
  EXPECT_EQ(ids.get_or_assign(13), 0u);
  // Key 13 has used up the freed id 0, so key 14 gets the next fresh one, 2.
  EXPECT_EQ(ids.get_or_assign(14), 2u);
}

// The asset tables with prepared images 1..n and an instance table that nothing refers to.
class AssetTables : public ::testing::Test {
 protected:
  static ImageId image(std::uint32_t i) { return ImageId::from_index({i, 1}); }
  static MaterialId material(std::uint32_t i) { return MaterialId::from_index({i, 1}); }
  static std::optional<engine::Handle<engine::Image>> handle(std::uint32_t i) {
    return engine::Handle<engine::Image>::weak_from(image(i));
  }
  // The texture number is derived from the image's index, so a slot's content shows which image it
  // came from: image 1 gives 101.
  void prepare(std::uint32_t i) {
    engine::GpuImage g;
    g.texture = 100 + i;
    images.images[image(i)] = g;
  }
  // Storing the copy is not enough: the binder is told of the change through the list. A second
  // call with the same id replaces the copy.
  void put(std::uint32_t id, engine::StandardMaterial m) {
    extracted.copies[material(id)] = std::move(m);
    extracted.changed.push_back(material(id));
  }
  void remove(std::uint32_t id) {
    extracted.copies.erase(material(id));
    extracted.removed.push_back(material(id));
  }
  // Runs one binder frame, materials before textures. The change lists describe a single frame and
  // are emptied afterwards, while the copies stay, so a material that has to wait can be tried
  // again without being put again.
  void frame(std::vector<ImageId> re_prepared = {}) {
    binder.update_materials(extracted, instances, images);
    binder.update_textures(extracted, instances, images, re_prepared);
    extracted.changed.clear();
    extracted.removed.clear();
  }
  // The material must already have an id, because the optional is dereferenced unchecked. Tests of
  // waiting materials ask material_id first.
  const Material& record(std::uint32_t id) { return binder.materials()[*binder.material_id(material(id))]; }

  AssetBinder binder;
  instances::SceneInstances instances;
  ExtractedMaterials extracted;
  engine::GpuImages images;
};

TEST_F(AssetTables, MaterialWithoutTexturesHoldsNoSlot) {
  put(1, {});
  frame();
  EXPECT_EQ(binder.material_id(material(1)), 0u);
  EXPECT_EQ(record(1).base_color_texture_id, TEXTURE_MAP_NONE);
  EXPECT_EQ(record(1).normal_map_texture_id, TEXTURE_MAP_NONE);
  EXPECT_TRUE(binder.textures().slots().empty());
  // The new record sits at index 0 and is the only one marked for upload.
  EXPECT_EQ(binder.materials().marked(), std::vector<std::size_t>{0});
}

TEST_F(AssetTables, SharedImageCountsOnceAndIsHeldTwice) {
  prepare(1);
  engine::StandardMaterial m;
  m.base_color_texture = handle(1);
  m.emissive_texture = handle(1);
  // Two fields name the same image, which needs one slot, so the count is 1 and not 2.
  EXPECT_EQ(binder.count_new_textures(material_images(m)), 1u);
  put(1, m);
  frame();
  EXPECT_EQ(record(1).base_color_texture_id, 0u);
  EXPECT_EQ(record(1).emissive_texture_id, 0u);
  // Each field that names the image holds one reference, so the slot becomes free only after both
  // are given back.
  EXPECT_EQ(binder.textures().slots()[0].ref_count, 2u);
  EXPECT_EQ(binder.textures().slots()[0].value->texture, 101u);
  EXPECT_EQ(binder.count_new_textures(material_images(m)), 0u);
}

TEST_F(AssetTables, ChangingImagesKeepsTheSharedSlotAndFreesTheDropped) {
  for (std::uint32_t i = 1; i <= 3; ++i) prepare(i);
  engine::StandardMaterial ab;
  ab.base_color_texture = handle(1);  // A
  ab.emissive_texture = handle(2);    // B
  put(1, ab);
  frame();
  ASSERT_EQ(record(1).emissive_texture_id, 1u);
  // Clears the flag left by the first binding.
  binder.textures().take_dirty();
  engine::StandardMaterial bc;
  bc.base_color_texture = handle(2);  // B
  bc.emissive_texture = handle(3);    // C
  // The material goes from images 1 and 2 to images 2 and 3. The new images are acquired before
  // the old ones are released: otherwise slot 0 would already be free and C would land there
  // instead of in slot 2.
  put(1, bc);
  frame();
  EXPECT_EQ(record(1).base_color_texture_id, 1u);  // B kept its slot
  EXPECT_EQ(record(1).emissive_texture_id, 2u);    // C a new one
  EXPECT_TRUE(binder.textures().slots()[0].empty());
  EXPECT_FALSE(binder.textures().contains(image(1)));
  EXPECT_EQ(binder.textures().slots()[1].ref_count, 1u);
  // Three ids were opened and one is free again, so the room is capacity - 3 + 1.
  EXPECT_EQ(binder.textures().room(TEXTURE_TABLE_CAPACITY), TEXTURE_TABLE_CAPACITY - 2);
}

TEST_F(AssetTables, MaterialWaitsForItsImageAndUploadsTheFrameItIsPrepared) {
  engine::StandardMaterial m;
  m.base_color_texture = handle(1);
  put(1, m);
  frame();
  EXPECT_EQ(binder.material_id(material(1)), std::nullopt);
  EXPECT_TRUE(binder.is_pending(material(1)));
  // A frame with empty change lists must not lose the waiting material.
  frame();
  EXPECT_TRUE(binder.is_pending(material(1)));
  prepare(1);
  // Nothing is listed as changed here, so the upload comes from the binder's own set of waiting
  // materials.
  frame({image(1)});
  EXPECT_EQ(binder.material_id(material(1)), 0u);
  EXPECT_FALSE(binder.is_pending(material(1)));
  EXPECT_EQ(record(1).base_color_texture_id, 0u);
}

TEST_F(AssetTables, ReImportedImageKeepsItsSlotAndDirtiesTheTable) {
  prepare(1);
  engine::StandardMaterial m;
  m.base_color_texture = handle(1);
  put(1, m);
  frame();
  binder.textures().take_dirty();
  // With the marks cleared, the last check can show that the material record was not written
  // again.
  binder.materials().clear_marks();
  images.images.erase(image(1));
  frame({image(1)});  // not prepared yet: the slot keeps the old texture
  EXPECT_EQ(binder.textures().slots()[0].value->texture, 101u);
  EXPECT_FALSE(binder.textures().dirty());
  engine::GpuImage g;
  g.texture = 555;
  images.images[image(1)] = g;
  // No image is named this time, so the binder itself has to remember the one it could not refresh
  // last frame.
  frame();  // retried
  EXPECT_EQ(binder.textures().slots()[0].value->texture, 555u);
  EXPECT_TRUE(binder.textures().dirty());
  EXPECT_EQ(binder.textures().slot_of(image(1)), 0u);
  // The material stores the slot number and not the texture. As the slot is the same, its record
  // is still right.
  EXPECT_TRUE(binder.materials().marked().empty());
}

TEST_F(AssetTables, RemovedIndexIsReusedAndUnchangedUploadsNothing) {
  put(1, {});
  put(2, {});
  frame();
  remove(1);
  frame();
  EXPECT_EQ(binder.material_id(material(1)), std::nullopt);
  engine::StandardMaterial red;
  red.base_color = engine::Color::linear_rgba(1, 0, 0);
  put(3, red);
  frame();
  // Index 0 was given up by material 1, while material 2 keeps index 1.
  EXPECT_EQ(binder.material_id(material(3)), 0u);
  EXPECT_EQ(binder.materials()[0].base_color[1], 0.0f);
  binder.materials().clear_marks();
  // The material is listed as changed, but its record comes out equal to the stored one, so
  // nothing is marked.
  put(3, red);
  frame();
  EXPECT_TRUE(binder.materials().marked().empty());
}

TEST_F(AssetTables, FullTextureTableParksTheNextMaterialAndWarnsOnce) {
  LogCapture log;
  // Material i (1..5000) holds image i alone.
  for (std::uint32_t i = 1; i <= TEXTURE_TABLE_CAPACITY + 2; ++i) prepare(i);
  // One image for each material, so this many materials fill the table exactly.
  for (std::uint32_t i = 1; i <= TEXTURE_TABLE_CAPACITY; ++i) {
    engine::StandardMaterial m;
    m.base_color_texture = handle(i);
    put(i, m);
  }
  frame();
  ASSERT_EQ(binder.textures().room(TEXTURE_TABLE_CAPACITY), 0u);
  for (std::uint32_t i = TEXTURE_TABLE_CAPACITY + 1; i <= TEXTURE_TABLE_CAPACITY + 2; ++i) {
    engine::StandardMaterial m;
    m.base_color_texture = handle(i);
    put(i, m);
  }
  frame();
  // The second frame tries both parked materials again and must not repeat the warning.
  frame();
  EXPECT_TRUE(binder.is_pending(material(TEXTURE_TABLE_CAPACITY + 1)));
  EXPECT_TRUE(binder.is_pending(material(TEXTURE_TABLE_CAPACITY + 2)));
  EXPECT_EQ(log.count(std::string(kTextureLimitWarning)), 1u);
  EXPECT_NE(log.text.str().find("Varnel scene needs more than 5000 textures."), std::string::npos);

  // A material sharing an image already held needs no new slot and uploads while the table is full.
  engine::StandardMaterial shared;
  shared.base_color_texture = handle(7);
  put(9000, shared);
  frame();
  EXPECT_EQ(record(9000).base_color_texture_id, *binder.textures().slot_of(image(7)));

  // Removing material 3 frees image 3's slot; one parked material uploads in that same frame.
  remove(3);
  frame();
  const bool first = binder.material_id(material(TEXTURE_TABLE_CAPACITY + 1)).has_value();
  const bool second = binder.material_id(material(TEXTURE_TABLE_CAPACITY + 2)).has_value();
  // Which parked material is tried first is left open. One slot was freed, so exactly one of the
  // two may upload.
  EXPECT_NE(first, second);
  const std::uint32_t uploaded = first ? TEXTURE_TABLE_CAPACITY + 1 : TEXTURE_TABLE_CAPACITY + 2;
  // Slots count from 0 and images from 1, which puts image 3 in slot 2.
  EXPECT_EQ(record(uploaded).base_color_texture_id, 2u);  // image 3's slot
  // The material still parked has now failed in several frames, yet the warning was logged a
  // single time.
  EXPECT_EQ(log.count(std::string(kTextureLimitWarning)), 1u);
}

}  // namespace
