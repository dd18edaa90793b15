// Checked entity handles, relations, names and expression queries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nerith_host/components.hpp"
#include "nerith_host/entities.hpp"
#include "nerith_host/runtime.hpp"

namespace {

using namespace nerith_host;

// Exercises checked entity handles, relations and expression queries, and the messages with which
// misuse stops the process. Handles made by entity_named carry the runtime's id, and calls on them
// check it against the run in progress. A query goes through query_new, query_build and then
// query_next until it answers false; the entity and field accessors read the batch that the last
// query_next gave. Several tests split entities over tables on purpose, because batches and child
// lists follow tables.
RuntimeContext make_runtime() {
  auto r = runtime_new(0, 50000000);
  if (!r) std::abort();
  return std::move(*r);
}

// The single member takes 4 bytes, which the row distances and column sizes in the query tests
// rely on.
std::uint64_t component(const char* name) {
  auto c = register_flecs_struct({name, {"v"}, {6}});
  if (!c) std::abort();
  return *c;
}

EntityDescription named(std::string name) {
  EntityDescription d;
  d.name = std::move(name);
  return d;
}

TEST(Entities, NamedEntitiesAreFoundAgain) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([&] {
    const RuntimeEntity a = entity_named(named("Hero"), false, 0);
    const RuntimeEntity b = entity_named(named("Hero"), false, 0);
    EXPECT_EQ(a.entity, b.entity);
    EXPECT_EQ(a.runtime, rt.id);
    EXPECT_EQ(entity_name(a), "Hero");
    // The lookup also finds a plain named entity that is no component, and it answers 0 for an
    // unknown name.
    EXPECT_EQ(component_by_name("Hero"), a.entity);
    EXPECT_EQ(component_by_name("Nobody"), 0u);
    const RuntimeEntity anon = entity_named({}, false, 0);
    EXPECT_EQ(entity_name(anon), "");
    entity_set_name(anon, "Sidekick");
    EXPECT_EQ(component_by_name("Sidekick"), anon.entity);
    entity_set_name(anon, std::string("\xff\xfe", 2));
    EXPECT_EQ(entity_name(anon), "");  // not valid UTF-8
  }));
}

TEST(Entities, ComponentsPrefabsAndInstances) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const std::uint64_t c = component("Stat");
    EntityDescription d = named("Template");
    d.components = std::vector<std::uint64_t>{c};
    d.prefab = true;
    const RuntimeEntity prefab = entity_named(d, false, 0);
    EXPECT_TRUE(entity_has_component(prefab, c));
    EXPECT_TRUE(entity_has_component(prefab, ecs::raw::kPrefab));
    // Asking for a prefab without a component list leaves the entity without the Prefab tag, so
    // the list is needed for the flag to take effect.
    EntityDescription no_components;
    no_components.prefab = true;
    EXPECT_FALSE(entity_has_component(entity_named(no_components, false, 0), ecs::raw::kPrefab));
    // Here true asks for an instance of the given base; the name is ignored, and the link to the
    // base is an IsA pair. The Prefab tag itself does not pass on.
    const RuntimeEntity inst = entity_named(named("Ignored"), true, prefab.entity);
    EXPECT_EQ(entity_name(inst), "");
    EXPECT_EQ(entity_targets(inst, {RelationKind::IsA, 0}), std::vector<std::uint64_t>{prefab.entity});
    EXPECT_TRUE(entity_has_component(inst, c));
    EXPECT_FALSE(entity_has_component(inst, ecs::raw::kPrefab));
    entity_remove_component(inst, c);
    // owns asks about the instance's own components and leaves out what a base provides.
    EXPECT_FALSE(current_world().owns(inst.entity, c));
    void* p = entity_ensure_component(inst, c);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(entity_ensure_component(inst, *register_flecs_struct({"Tagged", {}, {}})), nullptr);
  }));
}

TEST(Entities, ParentsChildrenAndCustomPairs) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const RuntimeEntity parent = entity_named(named("Parent"), false, 0);
    const RuntimeEntity top = entity_named({}, false, 0);
    std::vector<std::uint64_t> kids;
    for (int i = 0; i < 3; ++i) {
      const RuntimeEntity k = entity_named({}, false, 0);
      entity_set_parent(k, parent.entity);
      kids.push_back(k.entity);
    }
    current_world().add(kids[1], component("Marked"));  // another table, listed after the first
    EXPECT_EQ(entity_children(parent), (std::vector<std::uint64_t>{kids[0], kids[2], kids[1]}));
    EXPECT_EQ(entity_parent(entity_from_raw(kids[0])), parent.entity);
    EXPECT_EQ(entity_targets(entity_from_raw(kids[0]), {RelationKind::ChildOf, 0}),
              std::vector<std::uint64_t>{parent.entity});
    EXPECT_TRUE(entity_targets(top, {RelationKind::ChildOf, 0}).empty());
    EXPECT_EQ(entity_parent(top), 0u);
    const std::uint64_t owes = entity_named(named("Owes"), false, 0).entity;
    // A custom relation names its own entity in the second field, where IsA and ChildOf pass 0,
    // and it may hold several targets at once.
    entity_add_relation(top, {RelationKind::Custom, owes}, kids[0]);
    entity_add_relation(top, {RelationKind::Custom, owes}, kids[2]);
    EXPECT_EQ(entity_targets(top, {RelationKind::Custom, owes}), (std::vector<std::uint64_t>{kids[0], kids[2]}));
    EXPECT_TRUE(entity_has_component(top, ecs::raw::make_pair(owes, kids[2])));
    entity_delete_raw(parent.entity);
    EXPECT_TRUE(entity_targets(top, {RelationKind::Custom, owes}).empty());  // the children went with the parent
  }));
}

TEST(Entities, RawIdsOfDeletedEntitiesStayReadable) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const RuntimeEntity e = entity_named({}, false, 0);
    entity_delete_raw(e.entity);
    // entity_raw_id checks the runtime but not whether the entity is alive. entity_check does look
    // at that, and it reports the result as an error value without stopping.
    EXPECT_EQ(entity_raw_id(e), e.entity);
    EXPECT_EQ(entity_check(e).error(), RuntimeError::StaleEntity);
  }));
}

TEST(Queries, BatchesFollowTablesAndEndWithFalse) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const std::uint64_t a = component("Alpha"), b = component("Beta"), extra = component("Extra");
    std::vector<std::uint64_t> first, second;
    for (int i = 0; i < 3; ++i) {
      const RuntimeEntity e = entity_named({}, false, 0);
      entity_add_component(e, a);
      entity_add_component(e, b);
      first.push_back(e.entity);
    }
    for (int i = 0; i < 2; ++i) {
      const RuntimeEntity e = entity_named({}, false, 0);
      entity_add_component(e, a);
      entity_add_component(e, b);
      // The extra component puts these two entities in a table of their own, so the query gives
      // two batches, of 3 and 2 rows.
      entity_add_component(e, extra);
      second.push_back(e.entity);
    }
    RuntimeQuery q = query_new(std::nullopt, "Alpha, Beta");
    EXPECT_FALSE(query_next(q));  // never built
    ASSERT_TRUE(query_build(q));
    ASSERT_TRUE(query_next(q));  // begins by itself
    EXPECT_EQ(query_entities(q), first);
    // Field numbers follow the terms of the expression from 0, so 1 is Beta.
    const auto rows = query_field_rows(q, 1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], current_world().get_mut(first[0], b));
    // Two rows of 4 bytes apart: the values of this batch lie next to each other, which is what
    // lets query_field_column hand them out as one column.
    EXPECT_EQ(static_cast<std::byte*>(rows[2]) - static_cast<std::byte*>(rows[0]), 8);
    const QueryColumn column = query_field_column(q, 1);  // the same values as one column
    EXPECT_EQ(column.data, rows[0]);
    EXPECT_EQ(column.size, 4u);
    EXPECT_EQ(column.count, 3u);
    EXPECT_FALSE(column.shared);
    EXPECT_EQ(std::vector<std::uint64_t>(query_entity_span(q).begin(), query_entity_span(q).end()), first);
    ASSERT_TRUE(query_next(q));
    EXPECT_EQ(query_entities(q), second);
    EXPECT_EQ(query_field_column(q, 0).count, 2u);
    EXPECT_FALSE(query_next(q));
    EXPECT_TRUE(query_entities(q).empty());
    EXPECT_FALSE(query_next(q));  // over until it is begun again
    query_iter_begin(q);          // a second iteration gives the same batches again
    ASSERT_TRUE(query_next(q));
    EXPECT_EQ(query_entities(q), first);
    query_drop(q);
    EXPECT_FALSE(query_next(q));
  }));
}

TEST(Queries, SharedFieldsGiveOneAddressPerRow) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const std::uint64_t c = component("Look");
    // Marking the component inheritable comes before the instances are made; they then share the
    // value of the base and get no copy.
    make_inheritable(c);
    EntityDescription d;
    d.components = std::vector<std::uint64_t>{c};
    d.prefab = true;
    const RuntimeEntity base = entity_named(d, false, 0);
    entity_named({}, true, base.entity);
    entity_named({}, true, base.entity);
    RuntimeQuery q = query_new(std::nullopt, "Look");
    ASSERT_TRUE(query_build(q));
    ASSERT_TRUE(query_next(q));
    const auto rows = query_field_rows(q, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], current_world().get_mut(base.entity, c));
    EXPECT_EQ(rows[1], rows[0]);
    // count gives the rows and not the values here. With shared set, data points at one value for
    // both rows, so moving on by size per row would leave it.
    const QueryColumn column = query_field_column(q, 0);
    EXPECT_EQ(column.data, rows[0]);
    EXPECT_EQ(column.count, 2u);
    EXPECT_TRUE(column.shared);
  }));
}

TEST(Queries, AttachedQueriesMarkTheirEntityAndBadExpressionsReport) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const RuntimeEntity holder = entity_named({}, false, 0);
    RuntimeQuery q = query_new(holder.entity, "Nothing");
    auto built = query_build(q);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message, "invalid query expression \"Nothing\": unknown name in query expression: Nothing");
    EXPECT_FALSE(query_next(q));
    // The failed build is not final: once the name exists, the same query builds. It then matches
    // no entity, so query_next is still false.
    component("Nothing");
    ASSERT_TRUE(query_build(q));
    EXPECT_TRUE(entity_has_component(holder, ecs::raw::make_pair(ecs::raw::kPoly, ecs::raw::kQuery)));
    EXPECT_FALSE(query_next(q));
  }));
}

// Two runtimes built by the same steps list the same entities in the same order.
std::vector<std::uint64_t> listing() {
  RuntimeContext rt = make_runtime();
  return *rt.run([] {
    const std::uint64_t a = component("A"), b = component("B");
    std::vector<RuntimeEntity> es;
    for (int i = 0; i < 100; ++i) {
      es.push_back(entity_named(named("e" + std::to_string(i)), false, 0));
      // Odd entities get A, even ones B, and multiples of 3 also A, so 6 has both and 9 gains
      // nothing new. This spreads them over several tables.
      entity_add_component(es.back(), i % 2 ? a : b);
      if (i % 3 == 0) entity_add_component(es.back(), a);
    }
    // Deleting every ninth entity, from 0 to 99, means that the order also has to repeat after
    // rows were taken out.
    for (int i = 0; i < 100; i += 9) entity_delete_raw(es[static_cast<std::size_t>(i)].entity);
    std::vector<std::uint64_t> out;
    for (const char* expr : {"A", "B, !A", "A, ?B"}) {
      RuntimeQuery q = query_new(std::nullopt, expr);
      if (!query_build(q)) std::abort();
      while (query_next(q))
        for (std::uint64_t e : query_entities(q)) out.push_back(e);
    }
    return out;
  });
}

TEST(Queries, TheSameStepsListTheSameOrder) {
  const auto first = listing();
  // Two empty lists would compare equal, so the first must hold something.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(listing(), first);
}

TEST(Queries, DroppingAfterCloseTouchesNothing) {
  RuntimeContext rt = make_runtime();
  // The query leaves the run as a value and outlives the world it was built in.
  RuntimeQuery q = *rt.run([] {
    component("A");
    RuntimeQuery made = query_new(std::nullopt, "A");
    if (!query_build(made)) std::abort();
    return made;
  });
  runtime_state_drop(rt);
  query_drop(q);
  EXPECT_TRUE(q.query.has_value());  // kept: the closed world took its queries with it
}

// EXPECT_DEATH runs its statement in a child process, so what is created or deleted there leaves
// rt as it was for the next check.
class EntitiesDeath : public ::testing::Test {
 protected:
  RuntimeContext rt = make_runtime();
};

TEST_F(EntitiesDeath, ForeignClosedAndStaleHandlesStop) {
  const RuntimeEntity e = *rt.run([] { return entity_named({}, false, 0); });
  EXPECT_DEATH((void)entity_parent(e), "entity is foreign, closed, or stale: WrongRuntime");
  RuntimeContext other = make_runtime();
  EXPECT_DEATH((void)other.run([&] { entity_parent(e); }), "entity is foreign, closed, or stale: WrongRuntime");
  EXPECT_DEATH((void)other.run([&] { entity_raw_id(e); }), "entity belongs to a different runtime");
  // The deletion happens in the child only, so e is still alive in this process when the runtime
  // is closed below.
  EXPECT_DEATH((void)rt.run([&] {
    entity_delete_raw(e.entity);
    entity_has_component(e, 1);
  }),
               "entity is foreign, closed, or stale: StaleEntity");
  runtime_state_drop(rt);
  // Entering the closed runtime's id with the world of other makes the ids match, so the closed
  // state is what is reported.
  EXPECT_DEATH(
      {
        ContextGuard guard(e.runtime, other.world.get(), other.resources);
        entity_parent(e);
      },
      "entity is foreign, closed, or stale: Closed");
  EXPECT_DEATH(
      {
        ContextGuard guard(e.runtime, other.world.get(), other.resources);
        entity_raw_id(e);
      },
      "entity runtime is closed");
}

TEST_F(EntitiesDeath, TextsWithNulStop) {
  // The length of 3 keeps the nul and the b, which the constructor without a length would drop.
  const std::string bad("a\0b", 3);
  EXPECT_DEATH((void)rt.run([&] { entity_named(named(bad), false, 0); }), "entity name contains nul");
  EXPECT_DEATH((void)rt.run([&] { entity_set_name(entity_named({}, false, 0), bad); }), "entity name contains nul");
  EXPECT_DEATH((void)rt.run([&] { component_by_name(bad); }), "component name contains nul");
  EXPECT_DEATH((void)rt.run([&] { query_new(std::nullopt, bad); }), "query expression contains nul");
  // entity_named would return the entity that holds the name; setting a name already held by
  // another entity stops instead.
  EXPECT_DEATH((void)rt.run([] {
    entity_named(named("Taken"), false, 0);
    entity_set_name(entity_named({}, false, 0), "Taken");
  }),
               "entity name already in use: Taken");
}

TEST_F(EntitiesDeath, QueriesOfAnotherRuntimeStop) {
  RuntimeQuery q = *rt.run([] { return query_new(std::nullopt, "A"); });
  RuntimeContext other = make_runtime();
  EXPECT_DEATH((void)other.run([&] { (void)query_build(q); }), "query belongs to a different runtime");
  EXPECT_DEATH((void)query_next(q), "query belongs to a different runtime");
}

TEST_F(EntitiesDeath, OperationsOutsideARunStop) {
  EXPECT_DEATH(entity_named({}, false, 0), "ECS operations require RuntimeContext::run");
  // The id 70 need not exist: the missing run is what stops the call.
  EXPECT_DEATH(entity_delete_raw(70), "ECS operations require RuntimeContext::run");
  EXPECT_DEATH(component_by_name("A"), "ECS operations require RuntimeContext::run");
}

}  // namespace

namespace {

TEST(Entities, ComponentDataIsTheEntitysOwnOrNone) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([&] {
    const std::uint64_t c = component("Carried");
    const RuntimeEntity with = entity_named({}, false, 0);
    const RuntimeEntity without = entity_named({}, false, 0);
    void* data = entity_ensure_component(with, c);
    // The lookup gives the same pointer that ensure returned, and null for an entity without the
    // component.
    EXPECT_EQ(entity_get_component(with, c), data);
    EXPECT_EQ(entity_get_component(without, c), nullptr);
    EXPECT_EQ(entity_check_runtime(with), with.entity);
  }));
}

}  // namespace
