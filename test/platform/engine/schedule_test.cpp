// Schedule ordering: topological order with registration ties, sets and chains, conditions, cycles.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace {

using namespace engine;

// Builds small schedules, runs them on a bare world or through an App, and compares what ran with
// an expected record. The ordering cases share one global log: each step instantiation appends its
// letter, and run clears the log first, so letters from one case never reach the next. The later
// tests count or log into captured locals instead, which must outlive the runs.
std::vector<std::string> g_ran;
template <char C>
void step() {
  g_ran.push_back(std::string(1, C));
}
// Each instantiation is a function of its own, so its address identifies one system: after(b)
// finds the system made from b even if b is registered later.
constexpr auto a = &step<'a'>;
constexpr auto b = &step<'b'>;
constexpr auto c = &step<'c'>;
constexpr auto d = &step<'d'>;
constexpr auto e = &step<'e'>;

struct SetX {};
struct SetY {};
struct SetZ {};
enum class Phase { One, Two };

// Gives the letters in the order the systems ran, so "cba" means c ran first.
std::string run(ecs::Schedule& s) {
  ecs::World w;
  g_ran.clear();
  s.run(w);
  std::string out;
  for (auto& r : g_ran) out += r;
  return out;
}

TEST(EngineScheduleOrder, ConstraintsAndRegistrationTies) {
  struct Case {
    const char* what;
    std::function<void(ecs::Schedule&)> setup;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"registration order without constraints", [](auto& s) { s.add_systems(systems(c, a, b)); }, "cab"},
      {"before and after",
       [](auto& s) {
         // b is named here before it is registered. The two constraints give c, b, a, the reverse
         // of the a, b, c that registration would leave for a missed constraint.
         s.add_systems(system(a).after(b));
         s.add_systems(system(b));
         s.add_systems(system(c).before(b));
       },
       "cba"},
      {"chain", [](auto& s) { s.add_systems(chain(c, b, a)); }, "cba"},
      {"nested chain of groups", [](auto& s) { s.add_systems(chain(systems(d, c), systems(b, a))); }, "dcba"},
      {"set before set",
       [](auto& s) {
         // Only a has to wait. At the start b and c are both free and b was registered first;
         // after b, a is free too and goes ahead of c, hence "bac".
         s.configure_sets(set<SetX>().after<SetY>());
         s.add_systems(system(a).in_set<SetX>());
         s.add_systems(system(b).in_set<SetY>());
         s.add_systems(system(c));
       },
       "bac"},
      {"chained sets",
       [](auto& s) {
         s.configure_sets(chain_sets<SetZ, SetY, SetX>());
         s.add_systems(system(a).in_set<SetX>());
         s.add_systems(system(b).in_set<SetY>());
         s.add_systems(system(e).in_set<SetZ>());
       },
       "eba"},
      {"constraint on an outer set reaches members of inner sets",
       [](auto& s) {
         // a joins only SetZ, so b's constraint on SetX reaches it through the nesting alone.
         // Without that, registration order would give "ab".
         s.configure_sets(set<SetZ>().in_set<SetX>());
         s.add_systems(system(a).in_set<SetZ>());
         s.add_systems(system(b).before<SetX>());
       },
       "ba"},
      {"enum sets",
       [](auto& s) {
         // The chain follows the argument order, not the order of the enum's values, so the system
         // in Two runs first.
         s.configure_sets(chain_sets(Phase::Two, Phase::One));
         s.add_systems(system(a).in_set(Phase::One));
         s.add_systems(system(b).in_set(Phase::Two));
       },
       "ba"},
      {"group constraint reaches every member",
       [](auto& s) {
         // If the constraint held for a alone, b would be free at once and the result would be
         // "bca".
         s.add_systems(systems(a, b).after(c));
         s.add_systems(system(c));
       },
       "cab"},
  };
  for (auto& k : cases) {
    ecs::Schedule s(ScheduleLabel::custom("T"));
    k.setup(s);
    EXPECT_EQ(run(s), k.expect) << k.what;
  }
}

TEST(EngineScheduleOrder, CycleIsReportedWithItsSystems) {
  ecs::Schedule s(ScheduleLabel::custom("T"));
  // The constraints refer to the function pointers; the strings are the names expected in the
  // error text.
  s.add_systems(system(a, "first").before(b));
  s.add_systems(system(b, "second").before(a));
  s.add_systems(system(c, "free"));
  try {
    // Building is enough to find the cycle, so no system has to run.
    s.build();
    FAIL() << "no cycle reported";
  } catch (const std::logic_error& err) {
    const std::string msg = err.what();
    EXPECT_NE(msg.find("first"), std::string::npos);
    EXPECT_NE(msg.find("second"), std::string::npos);
    // c takes no part in the cycle, so its name must stay out of the message.
    EXPECT_EQ(msg.find("free"), std::string::npos);
  }
}

struct Flag {
  bool on = false;
};
struct Ping {};

TEST(EngineRunConditions, SystemAndSetConditions) {
  App app;
  app.add_message<Ping>();
  int plain = 0, with_res = 0, on_ping = 0, in_set = 0, evaluated = 0;
  app.add_systems(Update, system([&] { ++plain; }));
  app.add_systems(Update, system([&] { ++with_res; }).run_if(resource_exists<Flag>()));
  app.add_systems(Update, system([&] { ++on_ping; }).run_if(on_message<Ping>()));
  // OptRes lets the condition run in the first frame, when no Flag exists yet, and answer false.
  app.configure_sets(Update, set<SetX>().run_if([&](ecs::OptRes<Flag> f) {
    ++evaluated;
    return f && f->on;
  }));
  // The four frames see no Flag, Flag off, Flag on and Flag on. The group's own condition and the
  // set's condition must both hold, so two members run in two frames, giving 4.
  app.add_systems(Update, systems([&] { ++in_set; }, [&] { ++in_set; }).in_set<SetX>().run_if(resource_exists<Flag>()));
  app.update();
  app.insert_resource(Flag{false});
  app.world().write_message(Ping{});
  app.update();
  app.insert_resource(Flag{true});
  app.update();
  app.update();
  EXPECT_EQ(plain, 4);
  EXPECT_EQ(with_res, 3);
  EXPECT_EQ(on_ping, 1);
  EXPECT_EQ(in_set, 4);
  // A set's condition is evaluated once per frame, however many members the set has.
  EXPECT_EQ(evaluated, 4);
}

TEST(EngineSchedules, LocalStateBelongsToOneSystem) {
  ecs::World w;
  ecs::Schedule s(ScheduleLabel::custom("T"));
  std::vector<int> seen;
  // Both systems are made from this one lambda. Each gets its own n starting at 0, so two runs log
  // 1, 1, 2, 2; a shared counter would log 1, 2, 3, 4.
  auto counter = [&](ecs::Local<int> n) { seen.push_back(++*n); };
  s.add_systems(system(counter));
  s.add_systems(system(counter));
  s.run(w);
  s.run(w);
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 2, 2}));
}

TEST(EngineSchedules, SystemsAddedToARunningScheduleRunFromTheNextFrame) {
  App app;
  int added_runs = 0;
  bool once = false;
  app.add_systems(Update, system([&](ecs::World& w) {
                    // Without this guard each frame would add another system, and the three
                    // updates would count 0 + 1 + 2 = 3 runs instead of 2.
                    if (once) return;
                    once = true;
                    w.schedules().entry(Update).add_systems(system([&] { ++added_runs; }));
                  }));
  app.update();
  EXPECT_EQ(added_runs, 0);
  app.update();
  app.update();
  EXPECT_EQ(added_runs, 2);
}

TEST(EngineSchedules, CustomScheduleRunsAfterItsAnchor) {
  App app;
  std::vector<std::string> seen;
  const auto mark = ScheduleLabel::custom("TimingMark", "s_update");
  EXPECT_TRUE(app.world().resource_mut<MainScheduleOrder>().insert_after(Update, mark));
  // An anchor that is not in the order makes the insertion fail, so mark keeps its single place
  // and logs once per frame.
  EXPECT_FALSE(app.world().resource_mut<MainScheduleOrder>().insert_after(ScheduleLabel::custom("Nope"), mark));
  EXPECT_EQ(mark, ScheduleLabel::custom("TimingMark", "s_update"));
  // The second string is part of a label's identity, so the same name with another one is a
  // different schedule.
  EXPECT_NE(mark, ScheduleLabel::custom("TimingMark", "s_last"));
  app.add_systems(Update, system([&] { seen.push_back("update"); }));
  app.add_systems(mark, system([&] { seen.push_back("mark"); }));
  app.add_systems(PostUpdate, system([&] { seen.push_back("post"); }));
  app.add_systems(Startup, system([&] { seen.push_back("startup"); }));
  app.update();
  app.update();
  // Startup runs in the first update only, and ahead of Update although its system was added last.
  EXPECT_EQ(seen, (std::vector<std::string>{"startup", "update", "mark", "post", "update", "mark", "post"}));
}

}  // namespace
