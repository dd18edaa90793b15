// Component schemas and replay classes, the built-in catalogue, and checkpoints and restore through the API.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "fixture_world.hpp"
#include "nerith_api/fixture_checkpoints.hpp"
#include "nerith_host/context.hpp"

namespace {

using namespace nerith_api;
using nerith_host::kFixtureRuntimeKey;
using nerith_host::runtime_resource;
using nerith_test::make_runtime;
using nerith_test::must;

// The class is derived from the component's name. "InputSocket" comes out as Interface although a
// plain "Socket" is a HostResource in the catalogue test below, so the input part of a name
// outweighs the socket part.
TEST(Schemas, ReplayClassesOfComponentsAndFields) {
  const struct {
    const char* name;
    ReplayClass c;
  } components[] = {{"PlayerInputState", ReplayClass::Interface}, {"NetworkEventQueue", ReplayClass::Network},
                    {"CachedSurface", ReplayClass::HostResource}, {"Health", ReplayClass::Simulated},
                    {"InputSocket", ReplayClass::Interface},      {"MouseCURSOR", ReplayClass::Interface},
                    {"NetworkMessageLog", ReplayClass::Network},  {"PhysicsWorldComponent", ReplayClass::HostResource}};
  for (const auto& c : components) EXPECT_EQ(component_replay_class(c.name), c.c) << c.name;
  // The name alone lifts this field to HostResource: with the same type code 2, "count" keeps its
  // component's class. The next line shows that capitals in the name make no difference.
  EXPECT_EQ(field_replay_class(ReplayClass::Simulated, "texture_id", 2), ReplayClass::HostResource);
  EXPECT_EQ(field_replay_class(ReplayClass::Simulated, "Texture_ID", 2), ReplayClass::HostResource);
  EXPECT_EQ(field_replay_class(ReplayClass::Simulated, "mesh_ptr", 3), ReplayClass::HostResource);
  EXPECT_EQ(field_replay_class(ReplayClass::Simulated, "handle", 23), ReplayClass::HostResource);
  // Neither the name nor the code points to a host resource here, so the field takes over the
  // class of its component.
  EXPECT_EQ(field_replay_class(ReplayClass::Network, "count", 2), ReplayClass::Network);
  EXPECT_EQ(field_replay_class(ReplayClass::HostResource, "count", 2), ReplayClass::HostResource);
}

TEST(Schemas, OffsetsRegistryAndListing) {
  auto rt = make_runtime();
  // The API calls find their world through the running context, hence the lambda. A failing ASSERT
  // inside it returns from the lambda alone, and gtest still marks the test as failed.
  ASSERT_TRUE(rt.run([] {
    // Codes 2 and 0 fit together in the 8 bytes of "Mixed" below, so here the third field ends by
    // byte 12; the fourth is aligned up to 16.
    EXPECT_EQ(natural_offsets({10, 2, 0, 9}), (std::vector<std::uint32_t>{0, 4, 8, 16}));
    const std::uint64_t a = must(register_component_schema("Mixed", {"b", "c"}, {2, 0}, {0, 4}, 8));
    // Registering a name again with the same resulting layout is accepted and returns the existing
    // id. The computed offsets are 0 and 4, the same as those spelled out in the first call.
    const std::uint64_t again = must(register_component_schema("Mixed", {"b", "c"}, {2, 0}, {0}, 8));
    EXPECT_EQ(a, again);
    // The offsets are given in descending order, y at 4 and x at 0, so that the listing below has
    // something to sort.
    const std::uint64_t z = must(register_component_schema("Alpha", {"y", "x"}, {8, 8}, {4, 0}, 8));
    // Another layout under a taken name is refused; the registry keeps the first.
    EXPECT_FALSE(register_component_schema("Alpha", {"only"}, {3}, {}, 8));
    const SchemaSnapshot snap = list_component_schemas();
    // Four registrations leave two schemas: the repeated "Mixed" shares its entry and the refused
    // "Alpha" adds none. "Mixed" comes first although "Alpha" precedes it alphabetically.
    ASSERT_EQ(snap.schemas.size(), 2u);
    EXPECT_EQ(snap.schemas[0].component, a);  // by component id
    EXPECT_EQ(snap.schemas[1].component, z);
    EXPECT_EQ(snap.schemas[0].fields[1].offset, 4u);  // computed, since one offset was given for two codes
    EXPECT_EQ(snap.schemas[1].fields[0].name, "x");   // fields by offset
    EXPECT_EQ(snap.schemas[1].fields[0].type_name, "f32");
    // Without type codes the fields are pointers of a component without layout.
    must(register_component_schema("Opaque", {"p"}, {}, {}, 0));
    // Taking the last entry relies on the order by component id, with "Opaque", registered last,
    // having the highest one. The entry is copied because the snapshot is a temporary.
    const auto opaque = list_component_schemas().schemas.back();
    EXPECT_EQ(opaque.fields[0].type_code, 23u);
    EXPECT_EQ(opaque.fields[0].class_, ReplayClass::HostResource);
    // An entity made without a description or a scope resolver sits at the top level.
    const RuntimeEntity e = entity_create(std::nullopt);
    EXPECT_EQ(nerith_host::current_world().parent(e.entity), 0u);
  }));
}

// The catalogue has 87 rows but 85 distinct names, so two rows repeat a name. Every row is
// compared with the one schema of its name, so repeated rows must agree in size and fields. Adding
// or removing a built-in component means adjusting these totals.
TEST(Catalogue, HoldsEveryRegistrationWithItsNameAndTraits) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    // Registration comes first, since the lookups by name and the schema listing below depend on
    // it.
    register_builtin_components();
    const auto& rows = builtin_component_catalogue();
    ASSERT_EQ(rows.size(), 87u);
    std::set<std::string_view> distinct;
    std::size_t with_fields = 0;
    for (const auto& r : rows) {
      distinct.insert(r.name);
      if (!r.fields.empty()) ++with_fields;
    }
    EXPECT_EQ(distinct.size(), 85u);
    // The other 32 rows have no fields and take the early continue in the loop below.
    EXPECT_EQ(with_fields, 55u);
    const SchemaSnapshot snap = list_component_schemas();
    EXPECT_EQ(snap.schemas.size(), 85u);
    ecs::raw::World& w = nerith_host::current_world();
    for (const auto& r : rows) {
      const std::uint64_t c = component_by_name(r.name);
      ASSERT_NE(c, 0u) << r.name;
      // Points into the snapshot, which outlives the loop. It stays null if no schema has the
      // row's name, and the assertion after the search stops the test before it is dereferenced.
      const nerith_host::SchemaDescription* s = nullptr;
      for (const auto& d : snap.schemas)
        if (d.name == r.name) s = &d;
      ASSERT_NE(s, nullptr) << r.name;
      EXPECT_EQ(s->component, c);
      EXPECT_EQ(s->size, r.size) << r.name;
      // This has to be a fatal check, because the loop below indexes the schema's fields by the
      // row's count.
      ASSERT_EQ(s->fields.size(), r.fields.size()) << r.name;
      for (std::size_t i = 0; i < r.fields.size(); ++i) {
        EXPECT_EQ(s->fields[i].name, r.fields[i].name) << r.name;
        EXPECT_EQ(s->fields[i].offset, r.fields[i].offset) << r.name;
        EXPECT_EQ(s->fields[i].type_code, r.fields[i].type_code) << r.name;
      }
      // The world's natural layout agrees with the declared offsets and size.
      const ecs::raw::TypeInfo* info = w.type_info(c);
      // A component without fields may have no type info at all or one of size 0. Either way there
      // are no members to compare.
      if (r.fields.empty()) {
        EXPECT_TRUE(info == nullptr || info->size == 0) << r.name;
        continue;
      }
      ASSERT_NE(info, nullptr) << r.name;
      EXPECT_EQ(info->size, r.size) << r.name;
      for (std::size_t i = 0; i < r.fields.size(); ++i)
        EXPECT_EQ(info->members[i].offset, r.fields[i].offset) << r.name;
    }
    // A name missing from the snapshot falls back to Simulated, so a lost Interface or
    // HostResource component shows up as a mismatch.
    const auto cls = [&](const char* name) {
      for (const auto& d : snap.schemas)
        if (d.name == name) return d.class_;
      return ReplayClass::Simulated;
    };
    EXPECT_EQ(cls("KeyboardInput"), ReplayClass::Interface);
    EXPECT_EQ(cls("MouseInput"), ReplayClass::Interface);
    EXPECT_EQ(cls("DirectionalInput"), ReplayClass::Interface);
    EXPECT_EQ(cls("Socket"), ReplayClass::HostResource);
    EXPECT_EQ(cls("PhysicsWorldComponent"), ReplayClass::HostResource);
    EXPECT_EQ(cls("FixtureEntityId"), ReplayClass::Simulated);
    // A singleton is stored as a component on its own entity, so the same id stands for both owner
    // and component. The keyboard test below reads its state through the same pairing.
    for (std::string_view name : builtin_singletons()) {
      const std::uint64_t c = component_by_name(name);
      EXPECT_TRUE(w.owns(c, c)) << name;
    }
    for (std::string_view name : builtin_inherited())
      EXPECT_TRUE(w.owns(component_by_name(name), ecs::raw::make_pair(ecs::raw::kOnInstantiate, ecs::raw::kInherit)))
          << name;
    // An inherited component set on a prefab is seen on its instance without a copy.
    const std::uint64_t position = component_by_name("Position");
    EntityDescription pd;
    pd.components = std::vector<std::uint64_t>{position};
    pd.prefab = true;
    const std::uint64_t prefab = entity_create(pd).entity;
    // Writes a marker into the first four bytes of the prefab's Position. Reading 41 through the
    // instance, which does not own the component, proves that the value comes from the prefab.
    static_cast<std::int32_t*>(w.get_mut(prefab, position))[0] = 41;
    const std::uint64_t instance = nerith_host::entity_named({}, true, prefab).entity;
    EXPECT_FALSE(w.owns(instance, position));
    EXPECT_EQ(static_cast<const std::int32_t*>(w.get(instance, position))[0], 41);
  }));
}

// A root with one entity carrying Position; ticks advance the fixture tick by hand.
struct Restorable {
  // Ids stay 0 until restorable() fills them in.
  std::uint64_t root = 0, mover = 0, position = 0;
};

// Must run inside a runtime's run(), as it works on the current world. The built-in components are
// registered before Position is looked up by name, and the mover is placed below the root, so it
// belongs to the tree that the tests checkpoint and restore.
Restorable restorable() {
  Restorable r;
  register_builtin_components();
  r.position = component_by_name("Position");
  EntityDescription rd;
  rd.name = "root";
  r.root = entity_create(rd).entity;
  r.mover = entity_create(EntityDescription{}).entity;
  entity_set_parent(entity_from_raw(r.mover), r.root);
  nerith_host::current_world().ensure(r.mover, r.position);
  return r;
}

// Builds an event without going through push_channel_event, so a test can choose tick and sequence
// freely instead of taking the running ones.
ReplayEvent custom(std::uint64_t tick, std::uint64_t sequence, std::string payload) {
  ReplayEvent e;
  e.tick = tick;
  e.sequence = sequence;
  e.payload.assign(payload.begin(), payload.end());
  return e;
}

// The replay handler receives nothing but the event, so it records payloads in a global. A test
// clears it before replaying.
std::vector<std::string> g_order;
std::expected<bool, std::string> note_order(const ReplayEvent& e) {
  g_order.emplace_back(e.payload.begin(), e.payload.end());
  return true;
}

// Walks one timeline through three restores: to a tick before the checkpoint, past it with a
// replay, and exactly onto it. The order matters, as the last one empties the event log.
TEST(RestoreThroughApi, RestoresTicksAndCutsTheLog) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const Restorable r = restorable();
    nerith_host::Timeline timeline;
    runtime_resource(kFixtureRuntimeKey)->tick = 10;
    nerith_host::insert_checkpoint(timeline, take_fixture_checkpoint(r.root, std::nullopt));
    EXPECT_EQ(timeline.checkpoints[0].header.tick, 10u);  // no tick given: the fixture tick
    // The tick is moved to 12, back to 11 and to 12 again, so the push order differs from the tick
    // order. "second" and "third" share tick 12 and are told apart by their sequence.
    runtime_resource(kFixtureRuntimeKey)->tick = 12;
    push_channel_event(ReplayEventKind::Custom, std::nullopt, "second");
    runtime_resource(kFixtureRuntimeKey)->tick = 11;
    push_channel_event(ReplayEventKind::Custom, std::nullopt, "first");
    runtime_resource(kFixtureRuntimeKey)->tick = 12;
    push_channel_event(ReplayEventKind::Custom, std::nullopt, "third");
    EXPECT_EQ(sync_timeline_events(timeline), 3u);

    const auto before = event_log_snapshot();
    // The sole checkpoint is at tick 10, so tick 5 cannot be reached. The refused restore must
    // leave the event log at its former size.
    auto early = restore_fixture_tick(timeline, 5, r.root);
    EXPECT_EQ(early.error(), "no fixture checkpoint at or before tick 5");
    EXPECT_EQ(event_log_snapshot().size(), before.size());

    g_order.clear();
    register_replay_handler(&note_order);
    // Starts from the checkpoint at 10 and replays the events at ticks 11, 12 and 12, which gives
    // the count of 3.
    auto replayed = restore_fixture_tick(timeline, 12, r.root);
    ASSERT_TRUE(replayed) << replayed.error();
    EXPECT_EQ(*replayed, 3u);
    EXPECT_EQ(g_order, (std::vector<std::string>{"first", "second", "third"}));  // tick, then sequence
    EXPECT_EQ(runtime_resource(kFixtureRuntimeKey)->replay_depth, 0u);

    // The target equals the checkpoint's tick, so nothing is replayed, and the events at 11 and 12
    // are cut from the log as lying in the future.
    auto exact = restore_fixture_tick(timeline, 10, r.root);
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact, 0u);
    EXPECT_TRUE(event_log_snapshot().empty());
    EXPECT_EQ(runtime_resource(kFixtureRuntimeKey)->tick, 10u);
    // The sequence counter continues after the checkpoint's: the replayed run numbers its events again.
    EXPECT_EQ(push_channel_event(ReplayEventKind::Custom, std::nullopt, "next"),
              timeline.checkpoints[0].header.sequence + 1);
  }));
}

TEST(RestoreThroughApi, OneShotKeysAreClearedAndInputReplaysAfterwards) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const Restorable r = restorable();
    const std::uint64_t kb = component_by_name("KeyboardInput");
    auto* keys = static_cast<std::uint8_t*>(nerith_host::current_world().get_mut(kb, kb));
    // Both keys are down when the checkpoint is taken, so zeros after the restore show that they
    // were cleared rather than merely copied back.
    keys[6] = keys[9] = 1;
    nerith_host::Timeline timeline;
    nerith_host::insert_checkpoint(timeline, take_fixture_checkpoint(r.root, 1));
    ASSERT_TRUE(restore_fixture_tick(timeline, 1, r.root));
    // The pointer is fetched anew, because one taken before the restore need not still refer to
    // the component's storage.
    keys = static_cast<std::uint8_t*>(nerith_host::current_world().get_mut(kb, kb));
    EXPECT_EQ(keys[6], 0u);
    EXPECT_EQ(keys[9], 0u);
    runtime_resource(kFixtureRuntimeKey)->tick = 2;
    push_channel_event(ReplayEventKind::Input, std::nullopt, "kind=attack_start");
    sync_timeline_events(timeline);
    // Comparing the expected with 1 fails on an error as well as on a wrong count. Byte 6 is set
    // afterwards, which shows that the clearing happens before the replay; the other way round it
    // would read 0.
    ASSERT_EQ(restore_fixture_tick(timeline, 2, r.root), 1u);
    EXPECT_EQ(static_cast<std::uint8_t*>(nerith_host::current_world().get_mut(kb, kb))[6], 1u);
  }));
}

// The mover relates to one target outside the root's tree and one inside it. Clearing deletes the
// outside target together with its child and keeps the inner one. The event log stays empty, so
// these deletions are not recorded as events.
TEST(RestoreThroughApi, OutsideRectRelationTargetsAreDeleted) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const Restorable r = restorable();
    ecs::raw::World& w = nerith_host::current_world();
    const std::uint64_t rect = component_by_name("RectRelationship");
    const std::uint64_t target = entity_create(EntityDescription{}).entity;
    const std::uint64_t target_child = entity_create(EntityDescription{}).entity;
    entity_set_parent(entity_from_raw(target_child), target);
    const std::uint64_t inner = entity_create(EntityDescription{}).entity;
    entity_set_parent(entity_from_raw(inner), r.root);
    w.add(r.mover, ecs::raw::make_pair(rect, target));
    w.add(r.mover, ecs::raw::make_pair(rect, inner));
    clear_fixture_relations(r.root);
    EXPECT_FALSE(w.is_alive(target));
    EXPECT_FALSE(w.is_alive(target_child));
    EXPECT_TRUE(w.is_alive(inner));
    EXPECT_TRUE(event_log_snapshot().empty());
  }));
}

TEST(RestoreThroughApi, PendingEventsFollowTheNewestCheckpoint) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    nerith_host::Timeline timeline;
    // The log is filled directly and out of order, with the tick 3 event last, so the sync has to
    // sort.
    runtime_resource(kFixtureRuntimeKey)->events = {custom(10, 4, "old"), custom(10, 5, "new"), custom(3, 1, "x")};
    EXPECT_EQ(sync_timeline_events(timeline), 3u);
    EXPECT_EQ(timeline.pending.front().tick, 3u);  // sorted
    nerith_host::FixtureCheckpoint cp;
    cp.header.tick = 10;
    cp.header.sequence = 4;
    nerith_host::insert_checkpoint(timeline, cp);
    // The checkpoint stands at tick 10, sequence 4. The event at exactly that position and the one
    // at tick 3 are dropped; (10, 5) has the same tick but a later sequence and remains.
    EXPECT_EQ(sync_timeline_events(timeline), 1u);
    EXPECT_EQ(timeline.pending[0].sequence, 5u);
  }));
}

}  // namespace
