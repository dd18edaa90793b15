// Fixture ids, checkpoint capture and the rebuilding of a fixture from a checkpoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "fixture_world.hpp"
#include "nerith_api/fixture_checkpoints.hpp"
#include "nerith_host/context.hpp"
#include "nerith_host/entities.hpp"

namespace {

using namespace nerith_host;
using nerith_test::checkpoint_bytes;
using nerith_test::make_runtime;
using nerith_test::must;

// Looked up by name at each call rather than cached, because each test makes its own runtime and
// registers the catalogue in it; an id kept from one runtime need not fit the next.
std::uint64_t fixture_component() { return component_by_name(kFixtureEntityIdName); }

// Makes the entity first and parents it in a second step. With a null name the description keeps
// its default, which gives an unnamed child. The result is the raw id, without the rest of the
// RuntimeEntity handle.
std::uint64_t child_of(std::uint64_t parent, const char* name = nullptr) {
  EntityDescription d;
  if (name != nullptr) d.name = name;
  const RuntimeEntity e = entity_named(d, false, 0);
  entity_set_parent(e, parent);
  return e.entity;
}

// Writes one member at a byte offset inside the component, adding the component to the entity when
// it lacks it. T is deduced from the argument, so callers spell out std::int32_t{...} to fix how
// many bytes are written. For a pointer just the pointer is stored, so what it points at has to
// outlive the component.
template <class T>
void set_value(std::uint64_t e, std::uint64_t c, std::uint32_t offset, T v) {
  // ensure, unlike get, gives storage even for a component the entity did not have; tests use this
  // to add Health or Position without a separate add.
  auto* p = static_cast<std::byte*>(current_world().ensure(e, c));
  std::memcpy(p + offset, &v, sizeof v);
}

// Reads one member by byte offset. A missing component yields T{}, so 0 or null does not tell
// "absent" from "present and zero"; tests that care about presence ask owns instead. An inherited
// value is read as well, so a result does not prove that the entity holds the component itself.
template <class T>
T get_value(std::uint64_t e, std::uint64_t c, std::uint32_t offset) {
  T v{};
  const auto* p = static_cast<const std::byte*>(current_world().get(e, c));
  if (p != nullptr) std::memcpy(&v, p + offset, sizeof v);
  return v;
}

// Stores the two 64-bit words of the 128-bit id, high word at offset 0 and low word at 8. It
// writes the component directly and leaves the id maps untouched, so component and maps can
// disagree afterwards, which is the state a copied entity is in.
void write_id(std::uint64_t e, FixtureId id) {
  set_value(e, fixture_component(), 0, fixture_id_high(id));
  set_value(e, fixture_component(), 8, fixture_id_low(id));
}

// Sets the runtime's counter by hand to reach its edges: the first id, the step from the low word
// into the high one, and the greatest 128-bit value.
TEST(FixtureIds, CounterStartsAtOneCrossesWordsAndSaturates) {
  RuntimeContext rt = make_runtime();
  // current_world and runtime_resource take no runtime argument, so the work is done inside run. A
  // fatal ASSERT in the lambda returns from the lambda, not from the test body.
  ASSERT_TRUE(rt.run([] {
    nerith_api::register_builtin_components();
    const std::uint64_t a = entity_named({}, false, 0).entity;
    EXPECT_EQ(ensure_fixture_id(a, fixture_component()), FixtureId{1});
    EXPECT_EQ(ensure_fixture_id(a, fixture_component()), FixtureId{1});  // kept
    // The low word at offset 8 holds the 1, which shows that the id is written into the component
    // and not just into the maps.
    EXPECT_EQ(get_value<std::uint64_t>(a, fixture_component(), 8), 1u);

    // 2^64 - 1 fills the low word. b takes that value, then the counter carries, so c gets 2^64:
    // high word 1, low word 0.
    runtime_resource(kFixtureRuntimeKey)->next_fixture_id = FixtureId{~std::uint64_t{0}};
    const std::uint64_t b = entity_named({}, false, 0).entity, c = entity_named({}, false, 0).entity;
    EXPECT_EQ(ensure_fixture_id(b, fixture_component()), FixtureId{~std::uint64_t{0}});
    const FixtureId crossed = ensure_fixture_id(c, fixture_component());
    EXPECT_EQ(fixture_id_high(crossed), 1u);
    EXPECT_EQ(fixture_id_low(crossed), 0u);
    EXPECT_EQ(fixture_id_text(crossed), "18446744073709551616");

    // The greatest id is given out without moving the counter: adding one would wrap it to 0, the
    // value checkpoints use for "no root" and "no parent". So d and e both read the same id.
    runtime_resource(kFixtureRuntimeKey)->next_fixture_id = ~FixtureId{0};
    const std::uint64_t d = entity_named({}, false, 0).entity, e = entity_named({}, false, 0).entity;
    EXPECT_EQ(ensure_fixture_id(d, fixture_component()), ~FixtureId{0});
    EXPECT_EQ(ensure_fixture_id(e, fixture_component()), ~FixtureId{0});
    EXPECT_EQ(runtime_resource(kFixtureRuntimeKey)->next_fixture_id, ~FixtureId{0});
  }));
}

// Follows the two maps, id to entity and entity to id, through a duplicated id, a move of an id to
// another entity, and a forget. After each step neither map may keep an entry that the other
// lacks.
TEST(FixtureIds, CopiedIdIsReplacedAndMapsStayInverse) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    nerith_api::register_builtin_components();
    const std::uint64_t a = entity_named({}, false, 0).entity, b = entity_named({}, false, 0).entity;
    // ida is 1 and the replacement made for b is 2, which is why the next new id further down is
    // 3.
    const FixtureId ida = ensure_fixture_id(a, fixture_component());
    write_id(b, ida);  // as a copied entity would carry it
    // b's component says 1, but the maps give 1 to a, so the id is not accepted for b and a new
    // one is made. The entity already in the maps keeps its id.
    const FixtureId idb = ensure_fixture_id(b, fixture_component());
    EXPECT_NE(idb, ida);
    EXPECT_EQ(ensure_fixture_id(a, fixture_component()), ida);
    EXPECT_EQ(entity_of_fixture(ida), a);
    EXPECT_EQ(entity_of_fixture(idb), b);
    // Assigning a's id to b moves it: a is forgotten, b's old id too.
    ASSERT_TRUE(assign_fixture_id(b, fixture_component(), ida));
    EXPECT_EQ(entity_of_fixture(ida), b);
    EXPECT_FALSE(fixture_id_of(a).has_value());
    EXPECT_FALSE(entity_of_fixture(idb).has_value());
    // Forgetting by entity must clear the opposite direction too; otherwise ida would still lead
    // to b.
    forget_fixture_entity(b);
    EXPECT_FALSE(entity_of_fixture(ida).has_value());
    // Without a FixtureEntityId value the id is kept in the maps only; assigning then fails.
    EXPECT_EQ(ensure_fixture_id(a, 0), FixtureId{3});
    // Id 9 belongs to no entity here, so the missing component is the one reason for the refusal,
    // and the message names both the component and the entity.
    auto failed = assign_fixture_id(a, 0, 9);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), fmt::format("failed to acquire fixture id component 0 for entity {}", a));
  }));
}

// A replayed creation assigns the id it recorded: the counter rises above it, so the next new entity gets
// an id of its own (a restore sets the counter from the checkpoint, which predates the replayed creation).
TEST(FixtureIds, AnAssignedIdRaisesTheCounterAboveIt) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    nerith_api::register_builtin_components();
    runtime_resource(kFixtureRuntimeKey)->next_fixture_id = 5;  // as a restore of a checkpoint up to id 4
    const std::uint64_t replayed = entity_named({}, false, 0).entity;
    // The assigned 5 equals the counter. Had the counter stayed at 5, the next ensure would give 5
    // again and take it from the replayed entity; instead it goes to 6.
    ASSERT_TRUE(assign_fixture_id(replayed, fixture_component(), 5));  // the creation replayed after it
    const std::uint64_t fresh = entity_named({}, false, 0).entity;
    const FixtureId id = ensure_fixture_id(fresh, fixture_component());
    EXPECT_EQ(id, FixtureId{6});
    EXPECT_EQ(entity_of_fixture(5), replayed);
    EXPECT_EQ(entity_of_fixture(id), fresh);
    // A lower assigned id leaves the counter where it is; the highest id keeps it saturated.
    ASSERT_TRUE(assign_fixture_id(entity_named({}, false, 0).entity, fixture_component(), 2));
    // fresh took 6 and moved the counter to 7; assigning 2 must not pull it back to 3, or ids 5
    // and 6 would be handed out a second time.
    EXPECT_EQ(runtime_resource(kFixtureRuntimeKey)->next_fixture_id, FixtureId{7});
    ASSERT_TRUE(assign_fixture_id(entity_named({}, false, 0).entity, fixture_component(), ~FixtureId{0}));
    EXPECT_EQ(runtime_resource(kFixtureRuntimeKey)->next_fixture_id, ~FixtureId{0});
  }));
}

// Ids of the scene's top entity, of two built-in components, and of one entity that has no parent
// and so must stay out of a capture. They have meaning just in the runtime that build_scene ran
// in.
struct Scene {
  std::uint64_t root = 0, position = 0, health = 0, outside = 0;
};

// Builds a tree with known row counts. `entities` includes the root, so the loop makes one fewer;
// the outside entity comes on top of that number.
Scene build_scene(int entities) {
  Scene s;
  nerith_api::register_builtin_components();
  s.position = component_by_name("Position");
  s.health = component_by_name("Health");
  s.root = entity_named(EntityDescription{std::string("root"), std::nullopt, false, false}, false, 0).entity;
  std::vector<std::uint64_t> made;
  for (int i = 0; i < entities - 1; ++i) {
    // The first ten entities hang from the root, later ones from one of those ten: e37 goes under
    // e7. From i = 10 on, made has at least ten entries, so the index i % 10 is in range.
    const std::uint64_t parent = i < 10 ? s.root : made[static_cast<std::size_t>(i % 10)];
    const std::string name = "e" + std::to_string(i);
    const std::uint64_t e = child_of(parent, name.c_str());
    set_value(e, s.position, 0, std::int32_t{i});
    set_value(e, s.position, 4, std::int32_t{-i});
    // Every third entity gets Health, so two component tables with different row counts come out
    // of one scene.
    if (i % 3 == 0) set_value(e, s.health, 0, std::int32_t{100 + i});
    made.push_back(e);
  }
  s.outside = entity_named({}, false, 0).entity;
  // The outside entity has a Position too, so a capture that walked component tables without
  // checking the root would show one row too many.
  set_value(s.outside, s.position, 0, std::int32_t{7});
  return s;
}

// Captures an unchanged world twice and compares the contents byte for byte, then checks the row
// counts against those that build_scene yields.
TEST(FixtureCapture, ThousandEntitiesCaptureTwiceToTheSameBytes) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const Scene s = build_scene(1000);
    const FixtureCheckpoint first = nerith_api::take_fixture_checkpoint(s.root, 5);
    const FixtureCheckpoint second = nerith_api::take_fixture_checkpoint(s.root, 5);
    EXPECT_EQ(first.ids.size(), 1000u);
    EXPECT_EQ(first.header.entity_count, 1000u);
    // The bytes leave out the header's sequence, which differs between the captures by design.
    // World ids can be included because both captures come from the same world.
    EXPECT_EQ(checkpoint_bytes(first, true), checkpoint_bytes(second, true));
    EXPECT_EQ(second.header.sequence, first.header.sequence + 1);
    // The root comes first in both ids and records, and its parent id is 0 since nothing above it
    // is captured.
    EXPECT_EQ(first.root_fixture_id, first.ids.front());
    EXPECT_EQ(first.records.front().entity, s.root);
    EXPECT_EQ(first.records.front().parent_fixture_id, FixtureId{0});
    // The entity outside the root has no id and no row.
    EXPECT_FALSE(fixture_id_of(s.outside).has_value());
    // Position has 999 rows, for i from 0 to 998, as the root has none. Health has the 333
    // multiples of 3 from 0 to 996. The entity id component gets no chunk: the ids travel in ids,
    // records and each chunk's fixture_ids.
    for (const ComponentChunk& c : first.chunks) {
      if (c.name == "Position") {
        EXPECT_EQ(c.fixture_ids.size(), 999u);
      }
      if (c.name == "Health") {
        EXPECT_EQ(c.fixture_ids.size(), 333u);
      }
      EXPECT_NE(c.name, "FixtureEntityId");
      EXPECT_NE(c.name, "KeyboardInput");  // Interface class
    }
    // A capture also leaves its mark on the runtime: the root and tick it was taken with, and one
    // stored header per capture, here two.
    auto fixture = runtime_resource(kFixtureRuntimeKey);
    EXPECT_EQ(fixture->root, s.root);
    EXPECT_EQ(fixture->tick, 5u);
    EXPECT_EQ(fixture->headers.size(), 2u);
  }));
}

// A query entity is skipped along with everything beneath it, although "under_query" carries no
// query mark of its own.
TEST(FixtureCapture, QueriesUnderTheRootAreLeftOutWithTheirChildren) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    nerith_api::register_builtin_components();
    const std::uint64_t root = entity_named({}, false, 0).entity;
    const std::uint64_t kept = child_of(root, "kept");
    const std::uint64_t query = child_of(root, "query");
    // The (Poly, Query) pair is what marks an entity as a query; the name given to it plays no
    // part.
    current_world().add(query, ecs::raw::make_pair(ecs::raw::kPoly, ecs::raw::kQuery));
    child_of(query, "under_query");
    const FixtureCheckpoint cp = nerith_api::take_fixture_checkpoint(root, 0);
    ASSERT_EQ(cp.records.size(), 2u);
    EXPECT_EQ(cp.records[1].entity, kept);
    // A root that is a query itself gives nothing.
    const FixtureCheckpoint none = nerith_api::take_fixture_checkpoint(query, 0);
    EXPECT_TRUE(none.ids.empty());
    EXPECT_EQ(none.root_fixture_id, FixtureId{0});
  }));
}

// A component with a string, a vec<u32> and a list, and a u8 between them.
std::uint64_t register_blobby() {
  // In memory the label pointer is at offset 0, the u8 at 8 and the vec pointer at 16, within 32
  // bytes in total. A captured row has no padding: the members start at 0, 8, 9 and 17, and the
  // row ends at 25.
  return must(
      nerith_api::register_component_schema("Blobby", {"label", "small", "values", "bytes"}, {11, 0, 15, 12}, {}, 32));
}

// Checks how pointers turn into (offset, length) references into a chunk's blob, and how a restore
// turns those references back into memory of its own.
TEST(FixtureCapture, BlobMembersAndTheirReferences) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    nerith_api::register_builtin_components();
    const std::uint64_t blobby = register_blobby();
    const std::uint64_t root = entity_named({}, false, 0).entity;
    const std::uint64_t a = child_of(root, "a"), b = child_of(root, "b");
    // Static storage, because the components hold bare pointers to these arrays while the capture
    // reads them.
    static char text[] = "hello";
    static char empty[] = "";
    static std::uint32_t unknown_array[3] = {1, 2, 3};
    set_value(a, blobby, 0, static_cast<char*>(text));
    set_value(a, blobby, 8, std::uint8_t{9});
    set_value(a, blobby, 16, static_cast<std::uint32_t*>(unknown_array));  // not made by a restore
    set_value(b, blobby, 0, static_cast<char*>(empty));
    FixtureCheckpoint cp = nerith_api::take_fixture_checkpoint(root, 0);
    const ComponentChunk* chunk = nullptr;
    for (const ComponentChunk& c : cp.chunks)
      if (c.name == "Blobby") chunk = &c;
    ASSERT_NE(chunk, nullptr);
    // Strings, vecs and lists each take an 8-byte reference, two 32-bit words for offset and
    // length; the u8 takes its single byte.
    EXPECT_EQ(chunk->row_size, 8u + 1u + 8u + 8u);
    ASSERT_EQ(chunk->members.size(), 4u);
    EXPECT_TRUE(chunk->members[0].blob);
    EXPECT_FALSE(chunk->members[1].blob);
    EXPECT_EQ(chunk->members[2].row_offset, 9u);
    EXPECT_EQ(std::string(chunk->blob.begin(), chunk->blob.end()), "hello");
    // Rows are stored end to end, a's at bytes 0 to 24 and b's at 25 to 49. "hello" is referenced
    // as (0, 5), so the length begins at byte 4 of the row.
    const std::vector<std::uint8_t> row_a(chunk->rows.begin(), chunk->rows.begin() + 25);
    EXPECT_EQ(row_a[4], 5u);                                                                     // length of "hello"
    EXPECT_EQ(row_a[8], 9u);                                                                     // the u8
    for (int i = 9; i < 25; ++i) EXPECT_EQ(row_a[static_cast<std::size_t>(i)], 0u) << i;         // unknown array: empty
    for (int i = 25; i < 50; ++i) EXPECT_EQ(chunk->rows[static_cast<std::size_t>(i)], 0u) << i;  // "" gives (0, 0)

    // A restored vec<u32> of 12 bytes becomes 3 elements whose length later captures know.
    ComponentChunk& writable = const_cast<ComponentChunk&>(*chunk);
    const std::uint32_t values[3] = {10, 20, 30};
    // The blob holds the 5 bytes of "hello", so the appended array starts at 5 and its reference
    // is (5, 12). The offset has to be taken before the insert.
    const std::size_t at = writable.blob.size();
    writable.blob.insert(writable.blob.end(), reinterpret_cast<const std::uint8_t*>(values),
                         reinterpret_cast<const std::uint8_t*>(values) + 12);
    const std::uint32_t ref[2] = {static_cast<std::uint32_t>(at), 12};
    // Byte 9 of the first row is where a's reference for `values` begins, right after the 8-byte
    // label and the u8.
    std::memcpy(writable.rows.data() + 9, ref, 8);
    ASSERT_TRUE(apply_fixture_checkpoint(root, fixture_component(), cp));
    // The records are root, a, b in that order. The lookup goes through the fixture id because the
    // restore rebuilds the children and may give them other entity ids.
    const std::uint64_t a2 = *entity_of_fixture(cp.records[1].fixture_id);
    const auto* restored = get_value<const std::uint32_t*>(a2, blobby, 16);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored[2], 30u);
    EXPECT_STREQ(get_value<const char*>(a2, blobby, 0), "hello");
    const std::uint64_t b2 = *entity_of_fixture(cp.records[2].fixture_id);
    EXPECT_EQ(get_value<const char*>(b2, blobby, 0), nullptr);  // captured empty: null
    const FixtureCheckpoint again = nerith_api::take_fixture_checkpoint(root, 0);
    for (const ComponentChunk& c : again.chunks)
      if (c.name == "Blobby") {
        // "hello" plus three 4-byte elements. The first capture had just the 5 bytes, since the
        // length of an array not made by a restore is unknown.
        EXPECT_EQ(c.blob.size(), 5u + 12u);
      }
  }));
}

// Changes a captured fixture in several ways, restores it and checks that structure, values, links
// from outside and the runtime's own bookkeeping match the checkpoint.
TEST(FixtureRestore, RebuildsEntitiesRelationsAndValues) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    nerith_api::register_builtin_components();
    const std::uint64_t position = component_by_name("Position");
    const std::uint64_t health = component_by_name("Health");
    // The relation is an entity outside the root, so it is not rebuilt and its id can be used in
    // pairs before and after the restore.
    const std::uint64_t likes =
        entity_named(EntityDescription{std::string("Likes"), std::nullopt, false, false}, false, 0).entity;
    const std::uint64_t root = entity_named({}, false, 0).entity;
    const std::uint64_t door = child_of(root, "door");
    const std::uint64_t knob = child_of(door, "knob");
    const std::uint64_t prefab = child_of(root, "template");
    set_value(prefab, health, 0, std::int32_t{50});
    const std::uint64_t outsider = entity_named({}, false, 0).entity;
    current_world().add(outsider, ecs::raw::make_pair(ecs::raw::kIsA, prefab));  // instance outside the fixture
    current_world().add(knob, ecs::raw::make_pair(likes, door));
    set_value(door, position, 0, std::int32_t{3});
    set_value(knob, position, 4, std::int32_t{-4});
    // The query sits under the root but is left out of the checkpoint. The restore must still
    // spare it, unlike "late", which is missing from the checkpoint because it did not exist yet.
    const std::uint64_t query = child_of(root, "query");
    current_world().add(query, ecs::raw::make_pair(ecs::raw::kPoly, ecs::raw::kQuery));
    const FixtureCheckpoint cp = nerith_api::take_fixture_checkpoint(root, 12);
    // The ids are read after the capture because the capture is what assigns them; nothing before
    // it gave these entities one.
    const FixtureId door_id = *fixture_id_of(door), knob_id = *fixture_id_of(knob);

    // Changes after the checkpoint.
    const std::uint64_t late = child_of(root, "late");
    const FixtureId late_id = ensure_fixture_id(late, fixture_component());
    set_value(door, health, 0, std::int32_t{1});
    set_value(door, position, 0, std::int32_t{99});
    // A value far from the right one, so that the check for 5 below shows the counter being
    // recomputed and not merely left alone.
    runtime_resource(kFixtureRuntimeKey)->next_fixture_id = 500;

    ASSERT_TRUE(apply_fixture_checkpoint(root, fixture_component(), cp));
    ecs::raw::World& w = current_world();
    EXPECT_TRUE(w.is_alive(query));
    EXPECT_FALSE(w.is_alive(late));
    EXPECT_FALSE(entity_of_fixture(late_id).has_value());
    const std::uint64_t door2 = *entity_of_fixture(door_id), knob2 = *entity_of_fixture(knob_id);
    EXPECT_EQ(w.name(door2), "door");
    EXPECT_EQ(w.parent(knob2), door2);
    EXPECT_EQ(w.parent(door2), root);
    // The pair's target has to be the rebuilt door. Copying the raw target from the checkpoint
    // would not do if the door came back under another id.
    EXPECT_TRUE(w.owns(knob2, ecs::raw::make_pair(likes, door2)));
    EXPECT_EQ(get_value<std::int32_t>(door2, position, 0), 3);
    EXPECT_EQ(get_value<std::int32_t>(knob2, position, 4), -4);
    EXPECT_FALSE(w.owns(door2, health));  // added after the checkpoint
    // The id component is put back by the restore itself, as no chunk carries it.
    EXPECT_TRUE(w.owns(door2, fixture_component()));
    FixtureId template_id = 0;
    for (const FixtureEntityRecord& r : cp.records)
      if (r.name == "template") template_id = r.fixture_id;
    const std::uint64_t prefab2 = *entity_of_fixture(template_id);
    EXPECT_TRUE(w.owns(outsider, ecs::raw::make_pair(ecs::raw::kIsA, prefab2)));
    auto fixture = runtime_resource(kFixtureRuntimeKey);
    EXPECT_EQ(fixture->tick, 12u);
    // The depth returns to 0 once the restore is done, so later changes do not count as part of a
    // replay.
    EXPECT_EQ(fixture->replay_depth, 0u);
    // The records are root, door, knob and template with ids 1 to 4, so the counter becomes 5.
    // Three are created because the existing root is reused. The outsider's is-a link is counted
    // apart from the one `likes` pair.
    EXPECT_EQ(fixture->next_fixture_id, FixtureId{5});  // one above the checkpoint's greatest
    EXPECT_EQ(fixture->statistics.counters[0], 4u);     // records
    EXPECT_EQ(fixture->statistics.counters[1], 3u);     // created
    EXPECT_EQ(fixture->statistics.counters[3], 1u);     // pairs
    EXPECT_EQ(fixture->statistics.counters[7], 1u);     // external is-a links
    EXPECT_EQ(fixture->replay_summary, "Position=2,Health=1");
  }));
}

// Gives the id of the first record with this name, or 0 when none has it. Names are compared
// exactly and need not be unique in a checkpoint.
FixtureId fixture_id_named(const FixtureCheckpoint& cp, std::string_view name) {
  for (const FixtureEntityRecord& r : cp.records)
    if (r.name == name) return r.fixture_id;
  return 0;
}

// A restore gives the fixture back whole: an instance inherits from its prefab again (it gets no copy of
// its own, so later changes to the prefab show) and the prefab keeps its prefab tag.
TEST(FixtureRestore, InheritedValuesAndPrefabTagsComeBackAsTheyWere) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    nerith_api::register_builtin_components();
    const std::uint64_t health = component_by_name("Health");
    const std::uint64_t position = component_by_name("Position");
    ecs::raw::World& w = current_world();
    w.add(health, ecs::raw::make_pair(ecs::raw::kOnInstantiate, ecs::raw::kInherit));  // shared, not copied
    const std::uint64_t root = entity_named({}, false, 0).entity;
    const std::uint64_t prefab = child_of(root, "template");
    w.add(prefab, ecs::raw::kPrefab);
    set_value(prefab, health, 0, std::int32_t{50});
    const std::uint64_t instance = child_of(root, "instance");
    w.add(instance, ecs::raw::make_pair(ecs::raw::kIsA, prefab));
    const std::uint64_t a = child_of(root, "a");
    set_value(a, position, 0, std::int32_t{1});
    // Guards the rest of the test: if the instance had its own copy already, the checks after the
    // restore would say nothing about inheritance.
    ASSERT_FALSE(w.owns(instance, health)) << "inherited, not copied";
    const FixtureCheckpoint cp = nerith_api::take_fixture_checkpoint(root, 3);

    ASSERT_TRUE(apply_fixture_checkpoint(root, fixture_component(), cp));
    const std::uint64_t prefab2 = *entity_of_fixture(fixture_id_named(cp, "template"));
    const std::uint64_t instance2 = *entity_of_fixture(fixture_id_named(cp, "instance"));
    EXPECT_TRUE(w.owns(prefab2, ecs::raw::kPrefab)) << "the prefab keeps its tag";
    EXPECT_FALSE(w.owns(instance2, health)) << "the instance inherits again";
    // Just the prefab is written. The instance reads 75 through its is-a link; a copy made during
    // the restore would still read 50.
    set_value(prefab2, health, 0, std::int32_t{75});
    EXPECT_EQ(get_value<std::int32_t>(instance2, health, 0), 75) << "a later change to the prefab shows";
  }));
}

// Checks that rebuilt entities get back their exact ids, index and generation both, so ids held
// elsewhere stay usable after a restore.
TEST(FixtureRestore, EntitiesComeBackUnderTheirCapturedIds) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    nerith_api::register_builtin_components();
    ecs::raw::World& w = current_world();
    const std::uint64_t health = component_by_name("Health");
    const std::uint64_t likes =
        entity_named(EntityDescription{std::string("Likes"), std::nullopt, false, false}, false, 0).entity;
    const std::uint64_t root = entity_named({}, false, 0).entity;
    // Pre-order: root, shelf, instance, knob, template; the instance's base comes after it.
    const std::uint64_t shelf = child_of(root, "shelf");
    const std::uint64_t instance = child_of(shelf, "instance");
    const std::uint64_t knob = child_of(shelf, "knob");
    const std::uint64_t prefab = child_of(root, "template");
    set_value(prefab, health, 0, std::int32_t{50});
    w.add(instance, ecs::raw::make_pair(ecs::raw::kIsA, prefab));
    w.add(knob, ecs::raw::make_pair(likes, shelf));
    const std::uint64_t outsider = entity_named({}, false, 0).entity;
    w.add(outsider, ecs::raw::make_pair(ecs::raw::kIsA, prefab));
    const FixtureCheckpoint cp = nerith_api::take_fixture_checkpoint(root, 3);
    ASSERT_EQ(cp.records.size(), 5u);
    // The instance is record 2 and its prefab record 4, so a restore working in record order meets
    // the is-a link before the record of its target.
    EXPECT_EQ(cp.records[2].entity, instance);

    // Later changes that the restore undoes; deleting and making entities spends their generations.
    w.destroy(shelf);
    child_of(root, "late");
    ASSERT_TRUE(apply_fixture_checkpoint(root, fixture_component(), cp));

    for (const FixtureEntityRecord& r : cp.records) {
      EXPECT_EQ(entity_of_fixture(r.fixture_id), r.entity) << r.name;
      EXPECT_TRUE(w.is_alive(r.entity)) << r.name;
    }
    // The handles from before the restore are used on purpose here: they must name the rebuilt
    // entities.
    EXPECT_EQ(w.parent(knob), shelf);
    EXPECT_EQ(w.parent(instance), shelf);
    EXPECT_TRUE(w.owns(knob, ecs::raw::make_pair(likes, shelf)));
    EXPECT_TRUE(w.owns(instance, ecs::raw::make_pair(ecs::raw::kIsA, prefab)));
    EXPECT_EQ(get_value<std::int32_t>(instance, health, 0), 50);
    EXPECT_TRUE(w.owns(outsider, ecs::raw::make_pair(ecs::raw::kIsA, prefab)));
    // Capturing again gives the same records, entity ids and raw relation targets included (the order
    // of siblings follows the world's tables and may differ).
    const FixtureCheckpoint again = nerith_api::take_fixture_checkpoint(root, 3);
    ASSERT_EQ(again.records.size(), cp.records.size());
    for (const FixtureEntityRecord& r : cp.records) {
      // Records are matched by fixture id, not by position. The comparison that follows then
      // covers the whole record, including its world ids.
      auto same = std::find_if(again.records.begin(), again.records.end(),
                               [&](const FixtureEntityRecord& a) { return a.fixture_id == r.fixture_id; });
      ASSERT_NE(same, again.records.end()) << r.name;
      EXPECT_EQ(*same, r) << r.name;
    }
    auto fixture = runtime_resource(kFixtureRuntimeKey);
    // Of the five records the root is reused, so four are created, and each of those four gets its
    // captured id. One is-a link lies inside the fixture; the outsider's is the external one.
    EXPECT_EQ(fixture->statistics.counters[1], 4u);  // created
    EXPECT_EQ(fixture->statistics.counters[2], 1u);  // is-a links
    EXPECT_EQ(fixture->statistics.counters[6], 4u);  // recreated under their ids
    EXPECT_EQ(fixture->statistics.counters[7], 1u);  // external is-a links
  }));
}

// Covers the cases where a captured id cannot be given back: its index belongs to another entity,
// or the entity itself still lives outside the fixture. Links must then follow the fixture id
// instead of the old entity id.
TEST(FixtureRestore, AnEntityWhoseIdIsInUseComesBackUnderANewOne) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    nerith_api::register_builtin_components();
    ecs::raw::World& w = current_world();
    const std::uint64_t position = component_by_name("Position");
    const std::uint64_t likes =
        entity_named(EntityDescription{std::string("Likes"), std::nullopt, false, false}, false, 0).entity;
    const std::uint64_t root = entity_named({}, false, 0).entity;
    const std::uint64_t door = child_of(root, "door");
    const std::uint64_t hinge = child_of(door, "hinge");
    const std::uint64_t fan = child_of(root, "fan");
    const std::uint64_t lamp = child_of(root, "lamp");
    const std::uint64_t tail = child_of(root, "tail");
    // fan points at the door by an ordinary relation and by is-a, since both kinds of target have
    // to be translated to the new id.
    w.add(fan, ecs::raw::make_pair(likes, door));
    w.add(fan, ecs::raw::make_pair(ecs::raw::kIsA, door));
    set_value(door, position, 0, std::int32_t{11});
    const FixtureCheckpoint cp = nerith_api::take_fixture_checkpoint(root, 0);
    const FixtureId door_id = *fixture_id_of(door);

    // The door is deleted and an entity outside the fixture takes its index; the door is made again
    // under its fixture id, with an instance outside the fixture; the lamp moves out of the fixture and
    // keeps its id.
    w.destroy(door);
    const std::uint64_t taker = entity_named({}, false, 0).entity;
    // Pins the setup: taker has the door's index with another generation. If the world had handed
    // out a different index, the door's id would be free and the case would not be tested.
    ASSERT_EQ(ecs::raw::entity_index(taker), ecs::raw::entity_index(door));
    ASSERT_NE(taker, door);
    const std::uint64_t door_again = child_of(root, "door");
    ASSERT_TRUE(assign_fixture_id(door_again, fixture_component(), door_id));
    const std::uint64_t instance = entity_named({}, false, 0).entity;
    w.add(instance, ecs::raw::make_pair(ecs::raw::kIsA, door_again));
    // Removing the parent pair leaves the lamp alive with its old id but outside the root, so the
    // restore must make a second lamp and not take this one back.
    w.remove(lamp, ecs::raw::make_pair(ecs::raw::kChildOf, root));

    ASSERT_TRUE(apply_fixture_checkpoint(root, fixture_component(), cp));
    const std::uint64_t door2 = *entity_of_fixture(door_id);
    const std::uint64_t lamp2 = *entity_of_fixture(fixture_id_named(cp, "lamp"));
    EXPECT_NE(ecs::raw::entity_index(door2), ecs::raw::entity_index(door));
    EXPECT_NE(lamp2, lamp);
    // The entities outside the fixture are left as they are.
    EXPECT_TRUE(w.is_alive(taker));
    // An empty type shows that no name, parent or component meant for the door landed on the
    // entity that now has its index.
    EXPECT_TRUE(w.type(taker).empty());
    EXPECT_TRUE(w.is_alive(lamp));
    EXPECT_EQ(w.parent(lamp), 0u);
    EXPECT_EQ(fixture_id_of(taker), std::nullopt);
    // What named the door names the rebuilt door, not the entity that holds its old index.
    EXPECT_EQ(w.target(fan, likes, 0), door2);
    EXPECT_EQ(w.target(fan, ecs::raw::kIsA, 0), door2);
    EXPECT_EQ(w.target(instance, ecs::raw::kIsA, 0), door2);
    EXPECT_EQ(get_value<std::int32_t>(door2, position, 0), 11);
    EXPECT_EQ(w.name(door2), "door");
    // The others keep their ids, the door's child too.
    EXPECT_EQ(entity_of_fixture(fixture_id_named(cp, "hinge")), hinge);
    EXPECT_EQ(entity_of_fixture(fixture_id_named(cp, "fan")), fan);
    EXPECT_EQ(entity_of_fixture(fixture_id_named(cp, "tail")), tail);
    // The hinge comes back under its own old id, but its parent is the door's new one: keeping an
    // id is decided per entity, not per subtree.
    EXPECT_EQ(w.parent(hinge), door2);
    auto fixture = runtime_resource(kFixtureRuntimeKey);
    // Six records less the reused root give 5 created. Hinge, fan and tail regain their ids, which
    // makes 3; door and lamp get new ones.
    EXPECT_EQ(fixture->statistics.counters[1], 5u);  // created
    EXPECT_EQ(fixture->statistics.counters[6], 3u);  // recreated under their ids
    EXPECT_EQ(fixture->statistics.counters[7], 1u);  // the outside instance follows the door
  }));
}

// A checkpoint with ids but no records or chunks has no parents and no names to restore, so the
// non-root ids become unnamed direct children of the root.
TEST(FixtureRestore, IdsOnlyCheckpointPlacesEverythingUnderTheRoot) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    nerith_api::register_builtin_components();
    const std::uint64_t root = entity_named({}, false, 0).entity;
    FixtureCheckpoint cp;
    cp.ids = {7, 8, 9};
    cp.root_fixture_id = 7;
    ASSERT_TRUE(apply_fixture_checkpoint(root, fixture_component(), cp));
    // Two children for three ids, because 7 is the root's id and is assigned to the existing root
    // instead of a new entity.
    EXPECT_EQ(current_world().children(root).size(), 2u);
    EXPECT_EQ(current_world().parent(*entity_of_fixture(9)), root);
    EXPECT_EQ(current_world().name(*entity_of_fixture(8)), "");
    EXPECT_EQ(*fixture_id_of(root), FixtureId{7});
  }));
}

// Breaks one thing at a time in a valid checkpoint and compares the whole error text, so a case
// fails if a different check refuses it first.
TEST(FixtureRestore, MalformedCheckpointsAreRefusedWithTheirText) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    nerith_api::register_builtin_components();
    const std::uint64_t blobby = register_blobby();
    const std::uint64_t root = entity_named({}, false, 0).entity;
    const std::uint64_t a = child_of(root, "a");
    static char text[] = "hi";
    set_value(a, blobby, 0, static_cast<char*>(text));
    const FixtureCheckpoint good = nerith_api::take_fixture_checkpoint(root, 0);
    std::size_t chunk_index = 0;
    // An index is kept rather than a pointer because each case edits its own copy of the
    // checkpoint.
    for (std::size_t i = 0; i < good.chunks.size(); ++i)
      if (good.chunks[i].name == "Blobby") chunk_index = i;

    // `mutate` is a plain function pointer, so its lambdas cannot capture; the chunk index is
    // passed in for that reason.
    struct Case {
      const char* what;
      void (*mutate)(FixtureCheckpoint&, std::size_t);
      std::string expected;
    };
    // The one Blobby row has 25 bytes and its blob is the two bytes of "hi". Dropping a byte
    // leaves 24; a length of 3 runs past the blob; a slot at 20 would end at 28. A reference needs
    // 8 bytes, so slots of 4 and 9 are too short and too long. Ids 66 and 77 belong to no record.
    const std::vector<Case> cases = {
        {"no root id", [](FixtureCheckpoint& c, std::size_t) { c.root_fixture_id = 0; },
         "checkpoint root entity is zero"},
        {"no root record", [](FixtureCheckpoint& c, std::size_t) { c.records.erase(c.records.begin()); },
         "checkpoint is missing a root entity record"},
        {"short rows", [](FixtureCheckpoint& c, std::size_t i) { c.chunks[i].rows.pop_back(); },
         "component chunk Blobby has invalid row data length: expected 25, got 24"},
        {"blob past the end", [](FixtureCheckpoint& c, std::size_t i) { c.chunks[i].rows[4] = 3; },
         "blob range 0..3 is invalid for field label"},
        {"interior nul", [](FixtureCheckpoint& c, std::size_t i) { c.chunks[i].blob[1] = 0; },
         "string field label contains interior nul"},
        {"unaligned vec",
         [](FixtureCheckpoint& c, std::size_t i) {
           // The label's reference is still (0, 2) and now covers bytes 1 and 2, which contain no
           // nul, so it passes. The vec's reference (0, 3) lies within the blob too, leaving the
           // element size as the one thing wrong: 3 is no multiple of 4.
           c.chunks[i].blob.assign({1, 2, 3});
           const std::uint32_t ref[2] = {0, 3};
           std::memcpy(c.chunks[i].rows.data() + 9, ref, 8);
         },
         "list member blob size 3 is not aligned to element size 4"},
        {"missing member", [](FixtureCheckpoint& c, std::size_t i) { c.chunks[i].members[1].name = "gone"; },
         "missing member gone in component schema Blobby"},
        {"slot past the row", [](FixtureCheckpoint& c, std::size_t i) { c.chunks[i].members[3].row_offset = 20; },
         "field bytes row range 20..28 exceeds row size 25"},
        {"short blob ref", [](FixtureCheckpoint& c, std::size_t i) { c.chunks[i].members[0].slot_size = 4; },
         "failed to decode blob ref for field label"},
        {"long blob ref", [](FixtureCheckpoint& c, std::size_t i) { c.chunks[i].members[0].slot_size = 9; },
         "blob ref for field label has trailing bytes"},
        {"unknown schema", [](FixtureCheckpoint& c, std::size_t i) { c.chunks[i].component = 1; },
         "missing component schema for Blobby"},
        {"unknown parent", [](FixtureCheckpoint& c, std::size_t) { c.records[1].parent_fixture_id = 77; },
         "missing runtime parent entity for fixture id 77"},
        {"unknown row owner", [](FixtureCheckpoint& c, std::size_t i) { c.chunks[i].fixture_ids[0] = 66; },
         "missing runtime entity for component Blobby fixture 66"},
    };
    for (const Case& c : cases) {
      // Each case starts from the unchanged checkpoint but uses the same root, so it also runs on
      // whatever the refused restores before it left there.
      FixtureCheckpoint bad = good;
      c.mutate(bad, chunk_index);
      auto r = apply_fixture_checkpoint(root, fixture_component(), bad);
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.expected) << c.what;
      // An early return on error must undo the replay depth as well; otherwise the runtime would
      // go on as if still replaying.
      EXPECT_EQ(runtime_resource(kFixtureRuntimeKey)->replay_depth, 0u) << c.what;
    }
    // A zero-length reference at any offset is accepted.
    FixtureCheckpoint zero = good;
    // Offset 1000 is far past the two-byte blob, but with length 0 nothing is read from it, so the
    // range check lets it pass.
    const std::uint32_t ref[2] = {1000, 0};
    std::memcpy(zero.chunks[chunk_index].rows.data(), ref, 8);
    EXPECT_TRUE(apply_fixture_checkpoint(root, fixture_component(), zero));
  }));
}

}  // namespace
