// Query expressions, matching, chunk iteration and deterministic order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ecs/raw/world.hpp"

namespace {

using namespace ecs::raw;

struct Fixture {
  World w;
  EntityId pos = w.component_init({"Pos", 8, 4, {}});
  EntityId vel = w.component_init({"Vel", 8, 4, {}});
  EntityId frozen = w.entity_init({"Frozen", {}});
  EntityId likes = w.entity_init({"Likes", {}});
};

std::vector<EntityId> collect(const World& w, const Query& q) {
  std::vector<EntityId> out;
  QueryIter it = q.iter(w);
  while (it.next())
    for (EntityId e : it.entities()) out.push_back(e);
  return out;
}

TEST(EcsQuery, ExpressionsSelectTheRightEntities) {
  Fixture f;
  World& w = f.w;
  const EntityId p = w.create();
  w.add(p, f.pos);
  const EntityId pv = w.create();
  w.add(pv, f.pos);
  w.add(pv, f.vel);
  const EntityId pf = w.create();
  w.add(pf, f.pos);
  w.add(pf, f.frozen);
  const EntityId target = w.entity_init({"Target", {}});
  const EntityId fan = w.create();
  w.add(fan, make_pair(f.likes, target));
  const EntityId child = w.create();
  w.add(child, make_pair(kChildOf, target));

  struct Case {
    const char* expr;
    std::vector<EntityId> expected;
  };
  const Case cases[] = {
      {"Pos", {p, pv, pf}},           {"Pos, Vel", {pv}},
      {"Pos, !Vel", {p, pf}},         {"Pos,!Vel,!Frozen", {p}},
      {"Pos, ?Vel", {p, pv, pf}},     {"(Likes, Target)", {fan}},
      {"(Likes, *)", {fan}},          {"(ChildOf, Target)", {child}},
      {" ( ChildOf , * ) ", {child}},
  };
  for (const Case& c : cases) {
    auto q = Query::parse(w, c.expr);
    ASSERT_TRUE(q.has_value()) << c.expr << ": " << q.error().message;
    auto got = collect(w, *q);
    std::sort(got.begin(), got.end());
    auto want = c.expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.expr;
  }
}

TEST(EcsQuery, BadExpressionsNameTheFault) {
  Fixture f;
  const std::pair<const char*, const char*> cases[] = {
      {"Missing", "unknown name in query expression: Missing"},
      {"Pos, (Likes", "unbalanced '(' in query expression"},
      {"Pos)", "unbalanced ')' in query expression"},
      {"Pos,,Vel", "empty term in query expression"},
      {"", "empty term in query expression"},
      {"(Likes)", "malformed pair in query expression: (Likes)"},
      {"Pos Vel", "malformed term in query expression: Pos Vel"},
  };
  for (auto [expr, message] : cases) {
    auto q = Query::parse(f.w, expr);
    ASSERT_FALSE(q.has_value()) << expr;
    EXPECT_EQ(q.error().message, message);
  }
}

TEST(EcsQuery, BatchesAreTablesWithTheirFieldColumns) {
  Fixture f;
  World& w = f.w;
  std::vector<EntityId> only_pos, both;
  for (int i = 0; i < 3; ++i) {
    const EntityId e = w.create();
    static_cast<float*>(w.ensure(e, f.pos))[0] = static_cast<float>(i);
    only_pos.push_back(e);
  }
  for (int i = 0; i < 2; ++i) {
    const EntityId e = w.create();
    static_cast<float*>(w.ensure(e, f.pos))[0] = 10.0f + static_cast<float>(i);
    w.add(e, f.vel);
    both.push_back(e);
  }
  auto q = Query::parse(w, "Pos, ?Vel, !Frozen");
  ASSERT_TRUE(q);
  QueryIter it = q->iter(w);
  ASSERT_TRUE(it.next());
  EXPECT_EQ(std::vector<EntityId>(it.entities().begin(), it.entities().end()), only_pos);
  EXPECT_EQ(it.field_size(0), 8u);
  EXPECT_EQ(it.field(1), nullptr);  // optional and absent
  EXPECT_EQ(it.field(2), nullptr);  // a Not term has no data
  const auto* xs = static_cast<const float*>(it.field(0));
  EXPECT_EQ(xs[2 * 2], 2.0f);
  ASSERT_TRUE(it.next());
  EXPECT_EQ(std::vector<EntityId>(it.entities().begin(), it.entities().end()), both);
  EXPECT_NE(it.field(1), nullptr);
  EXPECT_FALSE(it.next());
  EXPECT_FALSE(it.next());
  EXPECT_EQ(q->count(w), 5u);
}

TEST(EcsQuery, PrefabsAreLeftOutUnlessNamed) {
  Fixture f;
  World& w = f.w;
  const EntityId base = w.create();
  w.add(base, f.pos);
  w.add(base, kPrefab);
  const EntityId inst = w.create_with(make_pair(kIsA, base));
  EXPECT_EQ(collect(w, *Query::parse(w, "Pos")), std::vector<EntityId>{inst});
  EXPECT_EQ(collect(w, *Query::parse(w, "Pos, Prefab")), std::vector<EntityId>{base});
}

TEST(EcsQuery, InheritedFieldsAreSharedAndFollowTheBase) {
  Fixture f;
  World& w = f.w;
  w.add(f.vel, make_pair(kOnInstantiate, kInherit));
  const EntityId base = w.create();
  w.add(base, kPrefab);
  const auto q = Query::from_terms({{f.vel, TermOper::And}});
  EXPECT_EQ(q.count(w), 0u);
  const EntityId a = w.create_with(make_pair(kIsA, base));
  const EntityId b = w.create_with(make_pair(kIsA, base));
  EXPECT_EQ(q.count(w), 0u);  // the base holds no Vel yet
  static_cast<float*>(w.ensure(base, f.vel))[1] = 3.5f;
  QueryIter it = q.iter(w);
  ASSERT_TRUE(it.next());
  EXPECT_EQ(std::vector<EntityId>(it.entities().begin(), it.entities().end()), (std::vector<EntityId>{a, b}));
  EXPECT_TRUE(it.field_is_shared(0));
  EXPECT_EQ(static_cast<const float*>(it.field(0))[1], 3.5f);
  EXPECT_FALSE(it.next());
}

TEST(EcsQuery, NewTablesJoinAnExistingQuery) {
  Fixture f;
  World& w = f.w;
  auto q = *Query::parse(w, "Pos");
  EXPECT_EQ(q.count(w), 0u);
  const EntityId e = w.create();
  w.add(e, f.pos);
  EXPECT_EQ(q.count(w), 1u);
  w.add(e, f.vel);
  EXPECT_EQ(q.count(w), 1u);
  w.add(w.create(), f.pos);
  EXPECT_EQ(q.count(w), 2u);
}

// What a query yields, field by field: entities, and each field's address and whether it is shared.
struct Yield {
  std::vector<EntityId> entities;
  std::vector<const void*> fields;
  std::vector<bool> shared;
  friend bool operator==(const Yield&, const Yield&) = default;
};

Yield yield_of(const World& w, const Query& q) {
  Yield y;
  QueryIter it = q.iter(w);
  while (it.next()) {
    y.entities.insert(y.entities.end(), it.entities().begin(), it.entities().end());
    for (std::size_t f = 0; f < q.terms().size(); ++f) {
      y.fields.push_back(it.field(f));
      y.shared.push_back(it.field_is_shared(f));
    }
  }
  return y;
}

// A query kept across changes yields what a new query (which matches every table afresh) yields, after
// each change that can alter how tables with is-a pairs match: bases gaining and losing components,
// bases of bases, the inherit trait of a component, bases destroyed, new instances.
TEST(EcsQuery, AKeptQueryFollowsEveryChangeToIsABases) {
  Fixture f;
  World& w = f.w;
  w.add(f.vel, make_pair(kOnInstantiate, kInherit));
  const EntityId base = w.create();
  w.add(base, kPrefab);
  const EntityId root = w.create();
  w.add(root, kPrefab);
  const EntityId a = w.create_with(make_pair(kIsA, base));
  w.add(a, f.pos);
  const EntityId b = w.create_with(make_pair(kIsA, base));
  w.add(w.create(), f.pos);
  const std::vector<std::vector<Term>> term_sets = {
      {{f.vel, TermOper::And}},
      {{f.pos, TermOper::And}, {f.vel, TermOper::Not}},
      {{f.pos, TermOper::And}, {f.vel, TermOper::Optional}},
  };
  std::vector<Query> kept;
  for (const auto& terms : term_sets) kept.push_back(Query::from_terms(terms));

  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"nothing yet", [] {}},
      {"the base gains Vel", [&] { w.ensure(base, f.vel); }},
      {"the base loses Vel", [&] { w.remove(base, f.vel); }},
      {"the base gets a base of its own holding Vel",
       [&] {
         w.ensure(root, f.vel);
         w.add(base, make_pair(kIsA, root));
       }},
      {"that base loses Vel", [&] { w.remove(root, f.vel); }},
      {"and gains it again", [&] { w.ensure(root, f.vel); }},
      {"Vel is no longer inherited", [&] { w.remove(f.vel, make_pair(kOnInstantiate, kInherit)); }},
      {"Vel is inherited again", [&] { w.add(f.vel, make_pair(kOnInstantiate, kInherit)); }},
      {"a new instance", [&] { w.add(w.create_with(make_pair(kIsA, base)), f.pos); }},
      {"an instance gets Vel of its own", [&] { w.ensure(b, f.vel); }},
      {"the base of the base is destroyed", [&] { w.destroy(root); }},
      {"the base gains Vel again", [&] { w.ensure(base, f.vel); }},
      {"the base is destroyed", [&] { w.destroy(base); }},
  };
  for (const Step& step : steps) {
    step.change();
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const Yield fresh = yield_of(w, Query::from_terms(term_sets[i]));
      EXPECT_EQ(yield_of(w, kept[i]), fresh) << step.what << ", query " << i;
      EXPECT_EQ(yield_of(w, kept[i]), fresh) << step.what << ", query " << i << ", again";
    }
  }
  EXPECT_TRUE(w.is_alive(a));
}

// The same operations give the same entities in the same order on every run.
std::vector<EntityId> scripted_run() {
  World w;
  const EntityId a = w.component_init({"A", 4, 4, {}});
  const EntityId b = w.component_init({"B", 4, 4, {}});
  const EntityId c = w.entity_init({"C", {}});
  std::vector<EntityId> es;
  for (int i = 0; i < 200; ++i) {
    const EntityId e = w.create();
    es.push_back(e);
    w.add(e, a);
    if (i % 3 == 0) w.add(e, b);
    if (i % 7 == 0) w.add(e, c);
  }
  for (int i = 0; i < 200; i += 11) w.destroy(es[static_cast<std::size_t>(i)]);
  for (int i = 0; i < 40; ++i) w.add(w.create(), a);
  std::vector<EntityId> out;
  for (const char* expr : {"A", "A, !B", "A, B, ?C", "C"}) {
    QueryIter it = Query::parse(w, expr)->iter(w);
    while (it.next())
      for (EntityId e : it.entities()) out.push_back(e);
  }
  return out;
}

TEST(EcsQuery, OrderIsTheSameOnEveryRun) {
  const auto first = scripted_run();
  EXPECT_GT(first.size(), 221u);
  EXPECT_EQ(scripted_run(), first);
  EXPECT_EQ(scripted_run(), first);
}

}  // namespace
