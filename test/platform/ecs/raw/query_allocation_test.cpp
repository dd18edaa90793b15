// Iterating a query whose tables are matched allocates nothing, tables with is-a pairs included.
#include <gtest/gtest.h>

#include "ecs/raw/world.hpp"
#include "fixtures/allocations/allocation_counter.hpp"

namespace {

using namespace ecs::raw;

TEST(EcsQueryAllocations, IteratingAMatchedQueryAllocatesNothing) {
  World w;
  const EntityId pos = w.component_init({"Pos", 8, 4, {}});
  const EntityId vel = w.component_init({"Vel", 8, 4, {}});
  const EntityId tag = w.entity_init({"Tag", {}});
  w.add(vel, make_pair(kOnInstantiate, kInherit));
  const EntityId base = w.create();
  w.add(base, kPrefab);
  w.ensure(base, vel);
  for (int i = 0; i < 64; ++i) {
    const EntityId e = w.create();
    w.add(e, pos);
    if (i % 2) w.add(e, tag);
    if (i % 3) w.add(e, make_pair(kIsA, base));
  }
  const Query q = Query::from_terms({{pos, TermOper::And}, {vel, TermOper::Optional}});
  const std::size_t first = q.count(w);
  ASSERT_EQ(first, 64u);

  const std::uint64_t before = fixtures::allocation_count();
  std::size_t rows = 0, shared = 0;
  for (int round = 0; round < 10; ++round) {
    QueryIter it = q.iter(w);
    while (it.next()) {
      rows += it.count();
      if (it.field_is_shared(1)) shared += it.count();
    }
  }
  EXPECT_EQ(fixtures::allocation_count() - before, 0u);
  EXPECT_EQ(rows, 640u);
  EXPECT_GT(shared, 0u);
}

}  // namespace
