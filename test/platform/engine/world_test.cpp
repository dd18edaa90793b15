// The typed world: components, queries and filters, change detection, commands, hierarchy, resources,
// messages, observers and removal tracking.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "engine/render/world_query.hpp"

namespace {

using namespace engine;
using ecs::Entity;

struct Pos {
  float x = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};
struct Vel {
  float x = 0;
};
struct Tag {};
struct Other {};
struct Owned {
  std::unique_ptr<int> value;
};
struct Score {
  int value = 0;
  friend bool operator==(const Score&, const Score&) = default;
};

// Runs one system once in a fresh schedule of the world, commands applied at the end.
template <class F>
void run_once(ecs::World& w, F&& f) {
  ecs::Schedule s(ScheduleLabel::custom("Once"));
  s.add_systems(ecs::system(std::forward<F>(f)));
  s.run(w);
}

TEST(EngineWorld, ComponentsSurviveTableMovesAndDespawnFreesThem) {
  ecs::World w;
  auto shared = std::make_shared<int>(7);
  struct Holder {
    std::shared_ptr<int> p;
  };
  Entity a = w.spawn(Pos{1}, Holder{shared});
  Entity b = w.spawn(Pos{2});
  w.insert(a, Vel{3}, Tag{});
  w.insert(b, Owned{std::make_unique<int>(5)});
  w.remove<Tag>(a);
  ASSERT_NE(w.get<Holder>(a), nullptr);
  EXPECT_EQ(*w.get<Holder>(a)->p, 7);
  EXPECT_EQ(w.get<Pos>(a)->x, 1);
  EXPECT_EQ(*w.get<Owned>(b)->value, 5);
  EXPECT_FALSE(w.has<Tag>(a));
  EXPECT_EQ(shared.use_count(), 2);
  EXPECT_TRUE(w.despawn(a));
  EXPECT_EQ(shared.use_count(), 1);
  EXPECT_FALSE(w.is_alive(a));
  EXPECT_FALSE(w.despawn(a));
  // A reused index carries a new generation, so the old id stays dead.
  Entity c = w.spawn(Pos{9});
  EXPECT_EQ(c.index(), a.index());
  EXPECT_NE(c, a);
  EXPECT_EQ(w.get<Pos>(a), nullptr);
  EXPECT_EQ(w.get<Pos>(b)->x, 2);
}

// The entities a query yields, in order, from a state kept across changes or from a new one.
template <class... Items>
std::vector<std::uint64_t> yield_of(ecs::World& w, ecs::QueryState<Entity, Items...>& state) {
  std::vector<std::uint64_t> out;
  for (auto item : ecs::Query<Entity, Items...>(w, state, 0, w.current_tick()))
    out.push_back(std::get<0>(std::tuple(item)).bits);
  return out;
}

// A kept query state takes in the tables made after it, Or terms included, and yields what a new state
// yields, in the same order, while tables come, empty and fill again.
TEST(EngineQuery, AKeptStateYieldsWhatANewStateYields) {
  ecs::World w;
  ecs::QueryState<Entity, ecs::Or<ecs::With<Vel>, ecs::With<Tag>>> kept_or(w);
  ecs::QueryState<Entity, const Pos&, ecs::Without<Other>> kept_pos(w);
  std::vector<Entity> spawned;
  const std::vector<std::function<void()>> steps = {
      [] {},
      [&] { spawned.push_back(w.spawn(Pos{1})); },
      [&] { spawned.push_back(w.spawn(Pos{2}, Vel{1})); },
      [&] { spawned.push_back(w.spawn(Vel{3}, Tag{})); },
      [&] { w.insert(spawned[0], Tag{}); },
      [&] { w.insert(spawned[1], Other{}); },
      [&] { w.despawn(spawned[2]); },
      [&] { spawned.push_back(w.spawn(Pos{4}, Tag{}, Other{})); },
      [&] { w.remove<Other>(spawned[1]); },
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i]();
    ecs::QueryState<Entity, ecs::Or<ecs::With<Vel>, ecs::With<Tag>>> fresh_or(w);
    ecs::QueryState<Entity, const Pos&, ecs::Without<Other>> fresh_pos(w);
    EXPECT_EQ(yield_of(w, kept_or), yield_of(w, fresh_or)) << "step " << i;
    EXPECT_EQ(yield_of(w, kept_pos), yield_of(w, fresh_pos)) << "step " << i;
  }
  EXPECT_EQ(yield_of(w, kept_or).size(), 3u);
}

TEST(EngineQuery, FiltersSelectTheRightEntities) {
  ecs::World w;
  Entity p = w.spawn(Pos{1});
  Entity pv = w.spawn(Pos{2}, Vel{1});
  Entity pt = w.spawn(Pos{3}, Tag{});
  Entity vt = w.spawn(Vel{4}, Tag{});
  Entity o = w.spawn(Other{});

  auto collect = [&](auto q) {
    std::set<std::uint64_t> out;
    for (auto e : q) out.insert(std::get<0>(std::tuple(e)).bits);
    return out;
  };
  auto ids = [](std::initializer_list<Entity> es) {
    std::set<std::uint64_t> out;
    for (auto e : es) out.insert(e.bits);
    return out;
  };
  std::set<std::uint64_t> with_pos, with_tag, without_vel, or_vel_tag, all;
  run_once(w, [&](ecs::Query<Entity, const Pos&> a, ecs::Query<Entity, ecs::With<Tag>> b,
                  ecs::Query<Entity, ecs::With<Pos>, ecs::Without<Vel>> c,
                  ecs::Query<Entity, ecs::Or<ecs::With<Vel>, ecs::With<Tag>>> d, ecs::Query<Entity> e) {
    for (auto [x, pos] : a) with_pos.insert(x.bits), (void)pos;
    with_tag = collect(b);
    without_vel = collect(c);
    or_vel_tag = collect(d);
    all = collect(e);
  });
  EXPECT_EQ(with_pos, ids({p, pv, pt}));
  EXPECT_EQ(with_tag, ids({pt, vt}));
  EXPECT_EQ(without_vel, ids({p, pt}));
  EXPECT_EQ(or_vel_tag, ids({pv, pt, vt}));
  EXPECT_EQ(all, ids({p, pv, pt, vt, o}));

  // Opt and Has report presence per entity; get/contains/single look one entity up.
  run_once(w, [&](ecs::Query<Entity, ecs::Opt<Vel>, ecs::Has<Tag>, ecs::With<Pos>> q,
                  ecs::Query<const Pos&, ecs::With<Vel>> only, ecs::Query<const Pos&> many) {
    for (auto [e, vel, tag] : q) {
      EXPECT_EQ(vel != nullptr, e == pv);
      EXPECT_EQ(tag, e == pt);
    }
    auto one = only.single();
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->get().x, 2);
    EXPECT_FALSE(many.single().has_value());
    EXPECT_TRUE(only.contains(pv));
    EXPECT_FALSE(only.contains(p));
    EXPECT_FALSE(only.contains(vt));
    EXPECT_EQ(many.get(pt)->get().x, 3);
    EXPECT_FALSE(many.get(o).has_value());
  });
}

TEST(EngineQuery, ChangedAndAddedSeeOnlyNewWorkSinceTheSystemLastRan) {
  ecs::World w;
  Entity a = w.spawn(Pos{1});
  Entity b = w.spawn(Pos{2});
  ecs::Schedule s(ScheduleLabel::custom("Frame"));
  std::vector<std::size_t> changed, added;
  s.add_systems(ecs::system([&](ecs::Query<Entity, ecs::Changed<Pos>> c, ecs::Query<Entity, ecs::Added<Pos>> ad) {
    changed.push_back(c.count());
    added.push_back(ad.count());
  }));
  s.run(w);  // both new
  s.run(w);  // nothing
  w.get_mut<Pos>(a)->x = 5;
  s.run(w);             // one changed
  w.insert(b, Pos{2});  // re-insert counts as a change, not an addition
  Entity c = w.spawn(Pos{3});
  (void)c;
  s.run(w);
  EXPECT_EQ(changed, (std::vector<std::size_t>{2, 0, 1, 2}));
  EXPECT_EQ(added, (std::vector<std::size_t>{2, 0, 0, 1}));
}

TEST(EngineQuery, OldTicksNeverWrapRoundToLookNew) {
  ecs::World w;
  w.spawn(Pos{1});
  w.insert_resource(Vel{1});
  ecs::Schedule s(ScheduleLabel::custom("Frame"));
  std::vector<std::size_t> changed;
  std::vector<bool> res_changed;
  s.add_systems(ecs::system([&](ecs::Query<Entity, ecs::Changed<Pos>> q, ecs::Res<Vel> v) {
    changed.push_back(q.count());
    res_changed.push_back(v.is_changed());
  }));
  s.run(w);
  // More than 2^32 ticks in all, with the periodic check in between.
  for (int i = 0; i < 9; ++i) {
    w.skip_ticks(ecs::kTickCheckPeriod);
    w.maybe_check_change_ticks();
    s.run(w);
  }
  std::vector<std::size_t> expect(10, 0);
  expect[0] = 1;
  EXPECT_EQ(changed, expect);
  EXPECT_EQ(res_changed, (std::vector<bool>{true, false, false, false, false, false, false, false, false, false}));
}

// A component's add and change ticks are columns of their own: both travel with the row when it moves
// to another table, and the periodic check keeps both from wrapping round to look new.
TEST(EngineQuery, AddAndChangeTicksTravelWithTheirRowsAndNeverWrap) {
  ecs::World w;
  const Entity a = w.spawn(Pos{1});
  ecs::Schedule s(ScheduleLabel::custom("Frame"));
  std::vector<std::size_t> added, changed;
  s.add_systems(ecs::system([&](ecs::Query<Entity, ecs::Added<Pos>> ad, ecs::Query<Entity, ecs::Changed<Pos>> c) {
    added.push_back(ad.count());
    changed.push_back(c.count());
  }));
  s.run(w);
  w.insert(a, Vel{1});  // a's Pos moves to the table of (Pos, Vel) and keeps its ticks
  s.run(w);
  w.spawn(Pos{2}, Vel{2});
  s.run(w);
  for (int i = 0; i < 9; ++i) {  // more than 2^32 ticks in all
    w.skip_ticks(ecs::kTickCheckPeriod);
    w.maybe_check_change_ticks();
    s.run(w);
  }
  std::vector<std::size_t> expect(12, 0);
  expect[0] = expect[2] = 1;
  EXPECT_EQ(added, expect);
  EXPECT_EQ(changed, expect);
}

TEST(EngineQuery, MutMarksOnlyOnWriteAndSetIfNeqOnlyOnDifference) {
  ecs::World w;
  for (int i = 0; i < 3; ++i) w.spawn(Pos{float(i)});
  ecs::Schedule s(ScheduleLabel::custom("Frame"));
  int mode = 0;
  std::size_t seen = 0;
  s.add_systems(ecs::chain(
      [&](ecs::Query<ecs::Mut<Pos>> q) {
        for (auto p : q) {
          if (mode == 1) (void)p.get();                      // read only
          if (mode == 2) p.set_if_neq(Pos{p.get().x});       // same value
          if (mode == 3 && p->x == 1) p.set_if_neq(Pos{7});  // one new value
          if (mode == 4) p.get_mut();                        // mutable access
        }
      },
      [&](ecs::Query<Entity, ecs::Changed<Pos>> q) { seen = q.count(); }));
  s.run(w);
  std::vector<std::size_t> got;
  for (mode = 1; mode <= 4; ++mode) {
    s.run(w);
    got.push_back(seen);
  }
  EXPECT_EQ(got, (std::vector<std::size_t>{0, 0, 1, 3}));
}

TEST(EngineQuery, ForEachVisitsEveryMatchingRow) {
  ecs::World w;
  for (int i = 0; i < 1000; ++i) {
    Entity e = w.spawn(Pos{float(i)}, Vel{1});
    if (i % 3 == 0) w.insert(e, Tag{});
  }
  float sum = 0;
  std::size_t n = 0;
  run_once(w, [&](ecs::Query<ecs::Mut<Pos>, const Vel&> q, ecs::Query<const Pos&, ecs::With<Tag>> tagged) {
    q.for_each([](ecs::Mut<Pos> p, const Vel& v) { p.get_mut().x += v.x; });
    tagged.for_each([&](const Pos& p) {
      sum += p.x;
      ++n;
    });
  });
  EXPECT_EQ(n, 334u);
  float expect = 0;
  for (int i = 0; i < 1000; i += 3) expect += float(i) + 1;
  EXPECT_FLOAT_EQ(sum, expect);
}

// Chunk and row loops visit the rows for_each visits, table by table in the same order, and a mutable
// column handed out marks its chunk's rows changed (and only the rows of the tables it matched).
TEST(EngineQuery, ChunkAndRowLoopsMatchForEachAndStampTheirChunks) {
  ecs::World w;
  for (int i = 0; i < 1000; ++i) {
    Entity e = w.spawn(Pos{float(i)}, Vel{float(i % 5)});
    if (i % 3 == 0) w.insert(e, Tag{});
  }
  w.spawn(Pos{-1});  // no velocity: not matched, never stamped
  ecs::Schedule s(ScheduleLabel::custom("Frame"));
  int mode = 0;
  std::vector<float> seen_each, seen_chunk, seen_rows;
  std::vector<std::size_t> chunk_sizes;
  std::size_t changed = 0;
  s.add_systems(ecs::chain(
      [&](ecs::Query<const Pos&, const Vel&, ecs::Without<Tag>> q, ecs::Query<ecs::Mut<Pos>, const Vel&> m) {
        if (mode == 1) {
          q.for_each([&](const Pos& p, const Vel& v) { seen_each.push_back(p.x * 10 + v.x); });
          q.for_each_chunk([&](std::size_t n, const Pos* p, const Vel* v) {
            chunk_sizes.push_back(n);
            for (std::size_t i = 0; i < n; ++i) seen_chunk.push_back(p[i].x * 10 + v[i].x);
          });
          q.for_each_row([&](const Pos& p, const Vel& v) { seen_rows.push_back(p.x * 10 + v.x); });
        }
        if (mode == 2) m.for_each_row([](Pos& p, const Vel& v) { p.x += v.x; });
      },
      [&](ecs::Query<Entity, ecs::Changed<Pos>> q) { changed = q.count(); }));
  s.run(w);
  std::vector<std::size_t> changes;
  for (mode = 1; mode <= 2; ++mode) {
    s.run(w);
    changes.push_back(changed);
  }
  EXPECT_EQ(seen_chunk, seen_each);
  EXPECT_EQ(seen_rows, seen_each);
  EXPECT_EQ(seen_each.size(), 666u);
  EXPECT_EQ(chunk_sizes, std::vector<std::size_t>{666});
  EXPECT_EQ(changes, (std::vector<std::size_t>{0, 1000}));
  float sum = 0;
  run_once(w, [&](ecs::Query<const Pos&, ecs::With<Vel>> q) { q.for_each([&](const Pos& p) { sum += p.x; }); });
  float expect = 0;
  for (int i = 0; i < 1000; ++i) expect += float(i) + float(i % 5);
  EXPECT_FLOAT_EQ(sum, expect);
}

// A row loop stamps a whole table column once; Changed<T>, Mut<T>::is_changed, get() and the rows' own
// ticks read that stamp as the rows' own, a row that leaves the stamped table keeps it, a row that enters
// it does not take it, and a row changed after the stamp keeps its later tick.
TEST(EngineQuery, ChunkStampsCountAsTheRowsOwnWhereverTheRowsGo) {
  ecs::World w;
  std::vector<Entity> es;
  for (int i = 0; i < 40; ++i) {
    es.push_back(w.spawn(Pos{float(i)}, Vel{1}));
    if (i % 2 == 1) w.insert(es.back(), Tag{});  // odd rows in a second table, never stamped below
  }
  ecs::QueryState<ecs::Mut<Pos>, const Vel&, ecs::Without<Tag>> writer_state(w);
  ecs::QueryState<Entity, ecs::Changed<Pos>> changed_state(w);
  ecs::QueryState<Entity, ecs::Mut<Pos>> mut_state(w);
  const auto write_rows = [&] {
    const ecs::Tick t = w.increment_change_tick();
    ecs::Query<ecs::Mut<Pos>, const Vel&, ecs::Without<Tag>>(w, writer_state, t - 1, t)
        .for_each_row([](Pos& p, const Vel& v) { p.x += v.x; });
    return t;
  };
  // What a reader that last ran at `since` sees: by Changed<Pos>, by is_changed and by get().
  const auto seen = [&](ecs::Tick since) {
    const ecs::Tick t = w.increment_change_tick();
    std::set<std::uint64_t> by_filter, by_mut, by_get;
    for (Entity e : ecs::Query<Entity, ecs::Changed<Pos>>(w, changed_state, since, t)) by_filter.insert(e.bits);
    ecs::Query<Entity, ecs::Mut<Pos>>(w, mut_state, since, t).for_each([&](Entity e, ecs::Mut<Pos> p) {
      if (p.is_changed()) by_mut.insert(e.bits);
    });
    EXPECT_EQ(by_mut, by_filter);
    ecs::Query<Entity, ecs::Changed<Pos>> one(w, changed_state, since, t);
    for (Entity e : es)
      if (one.get(e)) by_get.insert(e.bits);
    EXPECT_EQ(by_get, by_filter);
    return by_filter;
  };
  const auto bits_of = [&](std::initializer_list<std::size_t> rows, bool evens) {
    std::set<std::uint64_t> out;
    for (std::size_t i = 0; evens && i < es.size(); i += 2) out.insert(es[i].bits);
    for (std::size_t i : rows) out.insert(es[i].bits);
    return out;
  };

  const ecs::Tick start = w.increment_change_tick();
  EXPECT_EQ(seen(start), bits_of({}, false));
  const ecs::Tick first = write_rows();
  EXPECT_EQ(seen(start), bits_of({}, true));
  EXPECT_EQ(seen(first), bits_of({}, false));  // a reader that ran after the loop sees nothing new

  // Stamp again, change row 4 on its own afterwards, then move row 1 into the stamped table.
  const ecs::Tick before = w.increment_change_tick();
  const ecs::Tick second = write_rows();
  const ecs::Tick later = w.increment_change_tick();
  ecs::Query<Entity, ecs::Mut<Pos>>(w, mut_state, later - 1, later).for_each([&](Entity e, ecs::Mut<Pos> p) {
    if (e == es[4]) p.get_mut().x = -4;
  });
  w.remove<Tag>(es[1]);
  EXPECT_EQ(seen(before), bits_of({}, true));
  EXPECT_EQ(w.cell<Pos>(es[2]).ticks->changed, second);
  EXPECT_EQ(w.cell<Pos>(es[4]).ticks->changed, later);
  EXPECT_EQ(w.cell<Pos>(es[1]).ticks->changed, w.cell<Pos>(es[3]).ticks->changed);  // never stamped

  // Row 1 now lies in the stamped table: the next loop stamps it with the rest; row 0 then leaves.
  const ecs::Tick third = write_rows();
  w.insert(es[0], Other{});
  EXPECT_EQ(seen(third - 1), bits_of({1}, true));
  EXPECT_EQ(w.cell<Pos>(es[0]).ticks->changed, third);
  EXPECT_FLOAT_EQ(w.get<Pos>(es[0])->x, 3.0f);
  EXPECT_FLOAT_EQ(w.get<Pos>(es[1])->x, 2.0f);
  EXPECT_FLOAT_EQ(w.get<Pos>(es[2])->x, 2.0f + 3.0f);
}

// A loop whose body folds the chunk stamps into the rows (any cell access does) goes on reading the
// stamped rows as changed, through Mut<T>::is_changed and through Changed<T>, in every table.
TEST(EngineQuery, AFoldInsideALoopKeepsTheStampedRowsChanged) {
  ecs::World w;
  std::vector<Entity> es;
  for (int i = 0; i < 30; ++i) {
    es.push_back(w.spawn(Pos{float(i)}, Vel{1}));
    if (i % 3 == 0) w.insert(es.back(), Tag{});
  }
  ecs::QueryState<ecs::Mut<Pos>, const Vel&> writer_state(w);
  ecs::QueryState<Entity, ecs::Mut<Pos>> mut_state(w);
  ecs::QueryState<Entity, ecs::Changed<Pos>> changed_state(w);
  const ecs::Tick since = w.increment_change_tick();
  const ecs::Tick stamped = w.increment_change_tick();
  ecs::Query<ecs::Mut<Pos>, const Vel&>(w, writer_state, stamped - 1, stamped).for_each_row([](Pos& p, const Vel& v) {
    p.x += v.x;
  });

  const ecs::Tick t = w.increment_change_tick();
  std::size_t by_mut = 0, by_filter = 0;
  ecs::Query<Entity, ecs::Mut<Pos>>(w, mut_state, since, t).for_each([&](Entity e, ecs::Mut<Pos> p) {
    if (e == es[1]) {
      EXPECT_EQ(w.cell<Pos>(es[0]).ticks->changed, stamped);  // folds every stamp
    }
    by_mut += p.is_changed() ? 1 : 0;
  });
  const ecs::Tick again = stamped + 1;
  ecs::Query<ecs::Mut<Pos>, const Vel&>(w, writer_state, again - 1, again).for_each_row([](Pos& p, const Vel& v) {
    p.x += v.x;
  });
  for (Entity e : ecs::Query<Entity, ecs::Changed<Pos>>(w, changed_state, since, t)) {
    if (by_filter == 2) (void)w.cell<Pos>(e);
    ++by_filter;
  }
  EXPECT_EQ(by_mut, es.size());
  EXPECT_EQ(by_filter, es.size());
  for (Entity e : es) EXPECT_EQ(w.cell<Pos>(e).ticks->changed, again);
}

TEST(EngineCommands, SpawningWhileIteratingIsSafeAndSeenAfterwards) {
  ecs::World w;
  for (int i = 0; i < 100; ++i) w.spawn();
  std::size_t during = 0;
  run_once(w, [&](ecs::Query<Entity> q, ecs::Commands c) {
    for (Entity e : q) {
      (void)e;
      c.spawn();
      c.spawn(Pos{1});
      ++during;
    }
  });
  EXPECT_EQ(during, 100u);
  std::size_t after = 0, with_pos = 0;
  run_once(w, [&](ecs::Query<Entity> q, ecs::Query<const Pos&> p) {
    after = q.count();
    with_pos = p.count();
  });
  EXPECT_EQ(after, 300u);
  EXPECT_EQ(with_pos, 100u);
}

TEST(EngineCommands, ApplyAtTheEndOfTheirSchedule) {
  ecs::World w;
  ecs::Schedule s(ScheduleLabel::custom("Frame"));
  Entity spawned{};
  std::size_t seen_later_in_schedule = 99;
  s.add_systems(ecs::chain(
      [&](ecs::Commands c) {
        spawned = c.spawn(Pos{4}, Tag{}).id();
        c.insert_resource(Vel{2});
      },
      [&](ecs::Query<const Pos&> q, ecs::OptRes<Vel> v) {
        seen_later_in_schedule = q.count();
        EXPECT_FALSE(v.has_value());
      }));
  s.run(w);
  EXPECT_EQ(seen_later_in_schedule, 0u);
  EXPECT_TRUE(w.has<Tag>(spawned));
  EXPECT_EQ(w.get<Pos>(spawned)->x, 4);
  EXPECT_EQ(w.resource<Vel>().x, 2);
  // Move-only values travel through the queue; removals apply in order.
  run_once(w, [&](ecs::Commands c) {
    c.entity(spawned).insert(Owned{std::make_unique<int>(8)}, Vel{1}).remove<Tag, Vel>();
  });
  EXPECT_EQ(*w.get<Owned>(spawned)->value, 8);
  EXPECT_FALSE(w.has<Tag>(spawned));
  EXPECT_FALSE(w.has<Vel>(spawned));
  EXPECT_TRUE(w.has<Pos>(spawned));
  // Commands on an entity despawned meanwhile are dropped.
  run_once(w, [&](ecs::Commands c) {
    c.entity(spawned).despawn();
    c.entity(spawned).insert(Vel{1});
  });
  EXPECT_FALSE(w.is_alive(spawned));
}

TEST(EngineHierarchy, ChildrenFollowChildOfAndDespawnTakesDescendants) {
  ecs::World w;
  Entity root{}, child{}, grandchild{}, other{};
  run_once(w, [&](ecs::Commands c) {
    root = c.spawn(Name("root")).id();
    auto kid = c.entity(root).with_child(Name("child"));
    child = kid.id();
    grandchild = kid.with_child(Name("grandchild")).id();
    other = c.spawn(Name("other")).id();
  });
  ASSERT_NE(w.get<ecs::Children>(root), nullptr);
  EXPECT_EQ(w.get<ecs::Children>(root)->list, std::vector<Entity>{child});
  EXPECT_EQ(w.get<ecs::ChildOf>(grandchild)->parent, child);
  EXPECT_EQ(w.get<Name>(grandchild)->as_str(), "grandchild");

  // Re-parenting moves the child between the Children lists; the empty list goes away.
  w.insert(grandchild, ecs::ChildOf{other});
  EXPECT_EQ(w.get<ecs::Children>(child), nullptr);
  EXPECT_EQ(w.get<ecs::Children>(other)->list, std::vector<Entity>{grandchild});
  w.insert(grandchild, ecs::ChildOf{child});

  // Despawning a child leaves its parent's list.
  Entity extra = w.spawn(ecs::ChildOf{root});
  EXPECT_EQ(w.get<ecs::Children>(root)->size(), 2u);
  w.despawn(extra);
  EXPECT_EQ(w.get<ecs::Children>(root)->list, std::vector<Entity>{child});

  // A link that would close a loop is refused.
  w.insert(root, ecs::ChildOf{grandchild});
  EXPECT_FALSE(w.has<ecs::ChildOf>(root));
  EXPECT_EQ(w.get<ecs::Children>(grandchild), nullptr);
  w.insert(child, ecs::ChildOf{child});
  EXPECT_FALSE(w.has<ecs::ChildOf>(child));
  w.insert(child, ecs::ChildOf{root});

  run_once(w, [&](ecs::Commands c) { c.entity(root).despawn(); });
  EXPECT_FALSE(w.is_alive(root));
  EXPECT_FALSE(w.is_alive(child));
  EXPECT_FALSE(w.is_alive(grandchild));
  EXPECT_TRUE(w.is_alive(other));
  EXPECT_EQ(w.get<ecs::Children>(other), nullptr);
}

TEST(EngineResources, ResMutMarksOnMutableAccessAndMissingResourcesFail) {
  ecs::World w;
  w.insert_resource(Score{1});
  ecs::Schedule s(ScheduleLabel::custom("Frame"));
  int mode = 0;
  std::vector<bool> changed;
  s.add_systems(ecs::chain(
      [&](ecs::ResMut<Score> r) {
        if (mode == 1) (void)r->value;
        if (mode == 2) r.set_if_neq(Score{1});
        if (mode == 3) r.get_mut().value = 2;
      },
      [&](ecs::Res<Score> r) { changed.push_back(r.is_changed()); }));
  for (mode = 0; mode <= 3; ++mode) s.run(w);
  EXPECT_EQ(changed, (std::vector<bool>{true, false, false, true}));

  ecs::Schedule missing(ScheduleLabel::custom("Missing"));
  missing.add_systems(ecs::system([](ecs::Res<Vel>) {}));
  EXPECT_THROW(missing.run(w), std::logic_error);
  EXPECT_TRUE(w.remove_resource<Score>());
  EXPECT_FALSE(w.contains_resource<Score>());
}

TEST(EngineResources, NonSendIsRefusedOffTheMainThread) {
  ecs::World w;
  w.insert_non_send_resource(Pos{3});
  EXPECT_EQ(w.get_non_send_resource<Pos>()->x, 3);
  bool threw = false;
  std::thread t([&] {
    try {
      w.get_non_send_resource<Pos>();
    } catch (const std::logic_error&) {
      threw = true;
    }
  });
  t.join();
  EXPECT_TRUE(threw);
  float seen = 0;
  run_once(w, [&](ecs::NonSendMut<Pos> p) {
    p.get_mut().x += 1;
    seen = p->x;
  });
  EXPECT_EQ(seen, 4);
}

TEST(EngineMessages, EachReaderSeesEveryMessageOnceWithinTwoFrames) {
  struct Hit {
    int n;
  };
  App app;
  app.add_message<Hit>();
  std::vector<int> late_reader, every_frame;
  int frame = 0;
  app.add_systems(Update, ecs::system([&](ecs::MessageWriter<Hit> wr) { wr.write(Hit{frame}); }));
  app.add_systems(PreUpdate, ecs::system([&](ecs::MessageReader<Hit> r) {
                    for (auto* h : r.read_ptrs()) every_frame.push_back(h->n);
                  }));
  app.add_systems(Last, ecs::system([&](ecs::MessageReader<Hit> r) {
                    if (frame % 3 == 2)
                      for (auto h : r.read()) late_reader.push_back(h.n);
                  }));
  for (frame = 0; frame < 6; ++frame) app.update();
  // PreUpdate sees the message of the frame before. Last reads every third frame, and by then the
  // messages of frames 0 and 3 have lived their two updates.
  EXPECT_EQ(every_frame, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(late_reader, (std::vector<int>{1, 2, 4, 5}));
}

TEST(EngineObservers, RunForGlobalAndEntityTriggersWithTheirTarget) {
  struct Ready {
    int id;
  };
  ecs::World w;
  std::vector<std::pair<int, std::uint64_t>> global;
  std::vector<int> scoped;
  w.add_observer([&](ecs::On<Ready> on, ecs::Commands c) {
    global.emplace_back(on.event().id, on.target().bits);
    c.spawn(Tag{});
  });
  Entity a = w.spawn(Pos{});
  Entity b = w.spawn(Pos{});
  run_once(w, [&](ecs::Commands c) { c.entity(a).observe([&](ecs::On<Ready> on) { scoped.push_back(on->id); }); });
  w.trigger(Ready{1});
  w.trigger_targets(Ready{2}, a);
  run_once(w, [&](ecs::Commands c) { c.trigger_targets(Ready{3}, b); });
  EXPECT_EQ(global.size(), 3u);
  EXPECT_EQ(global[1], (std::pair<int, std::uint64_t>{2, a.bits}));
  EXPECT_EQ(scoped, std::vector<int>{2});
  // The observer's commands applied right after it ran.
  std::size_t tags = 0;
  run_once(w, [&](ecs::Query<ecs::With<Tag>, Entity> q) { tags = q.count(); });
  EXPECT_EQ(tags, 3u);
  // An entity's observers go with it.
  w.despawn(a);
  Entity a2 = w.spawn();
  w.trigger_targets(Ready{4}, a2);
  EXPECT_EQ(scoped, std::vector<int>{2});
}

TEST(EngineRemovedComponents, ReportRemovalsAndDespawns) {
  App app;
  auto& w = app.world();
  Entity a = w.spawn(Pos{}), b = w.spawn(Pos{}), c = w.spawn(Vel{});
  std::vector<std::vector<Entity>> seen;
  app.add_systems(Update, ecs::system([&](ecs::RemovedComponents<Pos> r) { seen.push_back(r.read()); }));
  app.update();
  w.remove<Pos>(a);
  w.despawn(b);
  w.despawn(c);
  app.update();
  app.update();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].empty());
  EXPECT_EQ(seen[1], (std::vector<Entity>{a, b}));
  EXPECT_TRUE(seen[2].empty());
}

}  // namespace

namespace {

struct Weight {
  int value = 0;
};
struct Marked {};

// The direct world queries keep their state between calls: entities of tables made after the first
// call are still found, a nested call of the same query sees everything, despawned entities are gone.
TEST(WorldQuery, ACachedQuerySeesNewTablesAndNestedCalls) {
  ecs::World world;
  world.spawn(Weight{1});
  const auto sum = [&] {
    int total = 0;
    engine::render::detail::for_each<const Weight&>(world, [&](const Weight& w) { total += w.value; });
    return total;
  };
  EXPECT_EQ(sum(), 1);
  const ecs::Entity tagged = world.spawn(Weight{10}, Marked{});
  EXPECT_EQ(sum(), 11) << "a table made after the first call";
  int pairs = 0;
  engine::render::detail::for_each<const Weight&>(world, [&](const Weight&) {
    engine::render::detail::for_each<const Weight&>(world, [&](const Weight&) { ++pairs; });
  });
  EXPECT_EQ(pairs, 4);
  world.despawn(tagged);
  EXPECT_EQ(sum(), 1);
  world.spawn(Weight{100}, Marked{});
  EXPECT_EQ(sum(), 101);
}

}  // namespace
