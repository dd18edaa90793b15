// Runtime resources: lazy creation, per-runtime values, borrows and release at close.
#include <gtest/gtest.h>

#include <cstdlib>

#include "nerith_host/resources.hpp"
#include "nerith_host/runtime.hpp"

namespace {

using namespace nerith_host;

// Aborts on failure because the fatal gtest assertions need a function returning void.
RuntimeContext make_runtime() {
  auto r = runtime_new(0, 50000000);
  if (!r) std::abort();
  return std::move(*r);
}

struct Counter {
  int value = 10;
};
struct Other {
  int value = 0;
};
struct Derived {
  int copied = 0;
};
struct SelfMade {
  int v = 0;
};
// Counts living instances. The move constructor has to count as well, since a moved-from object
// still runs the destructor. Declaring it also removes the implicit copy, so no instance goes
// uncounted.
struct Tracked {
  static inline int live = 0;
  Tracked() { ++live; }
  Tracked(Tracked&&) noexcept { ++live; }
  ~Tracked() { --live; }
};

constexpr RuntimeResourceKey<Counter> kCounter{[] { return Counter{}; }};
constexpr RuntimeResourceKey<Other> kOther{[] { return Other{}; }};
// Reads another resource while its own is being created, so initialisers can nest.
constexpr RuntimeResourceKey<Derived> kDerived{[] { return Derived{runtime_resource(kCounter)->value}; }};
extern const RuntimeResourceKey<SelfMade> kSelfMade;
// Its initialiser asks for the very resource being created.
constexpr RuntimeResourceKey<SelfMade> kSelfMade{[] { return SelfMade{runtime_resource(kSelfMade)->v}; }};
constexpr RuntimeResourceKey<Tracked> kTracked{[] { return Tracked{}; }};

TEST(Resources, CreatedOnFirstUseAndKeptPerRuntime) {
  RuntimeContext a = make_runtime();
  RuntimeContext b = make_runtime();
  ASSERT_TRUE(a.run([] {
    auto c = runtime_resource(kCounter);
    EXPECT_EQ(c->value, 10);
    c->value = 11;
  }));
  // The change outlives the run call that made it, yet stays within runtime a.
  EXPECT_EQ(*a.run([] { return runtime_resource(kCounter)->value; }), 11);
  EXPECT_EQ(*b.run([] { return runtime_resource(kCounter)->value; }), 10);
}

TEST(Resources, ASecondBorrowOfTheSameResourceIsAnError) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    // This borrow must stay alive while the second is tried. It ends with the lambda, so the later
    // run can borrow again.
    auto first = runtime_resource_mut(kCounter);
    ASSERT_TRUE(first);
    auto second = runtime_resource_mut(kCounter);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "runtime resource is already borrowed");
    auto other = runtime_resource_mut(kOther);
    EXPECT_TRUE(other);
  }));
  EXPECT_TRUE(rt.run([] { return runtime_resource_mut(kCounter).has_value(); }).value());
}

TEST(Resources, InitializersMayUseOtherResources) {
  RuntimeContext rt = make_runtime();
  // The counter is changed before kDerived is first used, because the copy is taken at creation.
  ASSERT_TRUE(rt.run([] { runtime_resource(kCounter)->value = 33; }));
  EXPECT_EQ(*rt.run([] { return runtime_resource(kDerived)->copied; }), 33);
}

TEST(Resources, ClosingDropsEveryResource) {
  Tracked::live = 0;
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] { runtime_resource(kTracked); }));
  // Temporaries moved from during creation are gone again, leaving one instance.
  EXPECT_EQ(Tracked::live, 1);
  // Dropping the state releases the resources at once, while rt itself is still in scope.
  runtime_state_drop(rt);
  EXPECT_EQ(Tracked::live, 0);
}

TEST(ResourcesDeath, MisuseStops) {
  // Outside run there is no current runtime to hold the resource.
  EXPECT_DEATH(runtime_resource(kCounter), "runtime resources require RuntimeContext::run");
  RuntimeContext rt = make_runtime();
  EXPECT_DEATH((void)rt.run([] { runtime_resource(kSelfMade); }), "recursive initialization of a runtime resource");
  EXPECT_DEATH((void)rt.run([] {
    // The borrow needs a name: a temporary would be released at the end of its statement.
    auto held = runtime_resource(kCounter);
    runtime_resource(kCounter);
  }),
               "runtime resource is already borrowed");
}

}  // namespace
