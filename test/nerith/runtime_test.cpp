// Runtime creation, runs, ticks, nesting, stop and close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <thread>

#include "nerith_host/fixture_records.hpp"
#include "nerith_host/runtime.hpp"

namespace {

using namespace nerith_host;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The second argument counts nanoseconds, so the step is 50,000,000 ns = 0.05 s. A plain helper
// that returns a value cannot use ASSERT_TRUE, hence the abort on failure.
RuntimeContext make_runtime() {
  auto r = runtime_new(0, 50000000);
  if (!r) std::abort();
  return std::move(*r);
}

TEST(Runtime, IdsStartAtOneAndAreNeverReused) {
  // In a fresh process: the first runtime gets 1, the next 2, and a refused step consumes none.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the test binary again for the child, so its id counter has not been
  // moved by other tests. The child's findings come back through the exit code alone.
  EXPECT_EXIT(
      {
        bool ok = !runtime_new(0, 0).has_value();
        auto a = runtime_new(0, 1);
        auto b = runtime_new(1, 0);
        ok = ok && a && b && a->id.value == 1 && b->id.value == 2;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, "fast");
}

TEST(Runtime, FixedStepMustBePositiveAndFinite) {
  auto zero = runtime_new(0, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), RuntimeError::InvalidFixedStep);
  EXPECT_EQ(runtime_error_name(zero.error()), "InvalidFixedStep");
  auto huge = runtime_new(kMax, 0);
  ASSERT_TRUE(huge);  // 2^64 seconds is a large but finite float
  auto one_ns = runtime_new(0, 1);
  ASSERT_TRUE(one_ns);
  EXPECT_EQ(one_ns->fixed_step.nanoseconds, 1u);
  EXPECT_EQ(one_ns->tick, 0u);
  EXPECT_FALSE(one_ns->stopped);
  EXPECT_FALSE(one_ns->last_failure);
  EXPECT_EQ(debug_string(RuntimeId{7}), "RuntimeId(7)");
}

TEST(Runtime, ExhaustedIdsAreRefused) {
  // The exchange returns the old counter value. It is put back before the first assertion, because
  // a failing ASSERT leaves the test at once and would leave later tests with no ids.
  const std::uint64_t saved = detail::runtime_id_counter_exchange(kMax);
  auto r = runtime_new(0, 1);
  detail::runtime_id_counter_exchange(saved);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RuntimeError::RuntimeIdsExhausted);
}

TEST(Runtime, ATickAdvancesEpochFixtureTickAndCount) {
  RuntimeContext rt = make_runtime();
  auto before = rt.run([] { return defer_epoch(); });
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, 0u);
  auto ticked = runtime_tick(rt);
  ASSERT_TRUE(ticked);
  EXPECT_TRUE(*ticked);
  EXPECT_EQ(rt.tick, 1u);
  auto after = rt.run([] { return std::pair{defer_epoch(), runtime_resource(kFixtureRuntimeKey)->tick}; });
  ASSERT_TRUE(after);
  // One tick moves the epoch twice, 0 to 1 before the systems run and 1 to 2 after them, so an
  // even value means that no tick is in progress.
  EXPECT_EQ(after->first, 2u);
  EXPECT_EQ(after->second, 1u);
}

TEST(Runtime, SystemsSeeTheStepAndAnOddEpoch) {
  RuntimeContext rt = make_runtime();
  float seen = 0;
  std::uint64_t epoch = 0;
  ASSERT_TRUE(rt.run([&] {
    // The world keeps this system and its references to `seen` and `epoch`, so it may only be
    // ticked while both locals are alive.
    current_world().add_system([&](ecs::raw::World&, float dt) {
      seen = dt;
      epoch = defer_epoch();
    });
  }));
  ASSERT_TRUE(runtime_tick(rt));
  EXPECT_FLOAT_EQ(seen, 0.05f);
  EXPECT_EQ(epoch, 1u);
}

TEST(Runtime, ReplayDepthHoldsTheFixtureTick) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] { runtime_resource(kFixtureRuntimeKey)->replay_depth = 1; }));
  ASSERT_TRUE(runtime_tick(rt));
  // The runtime's own count goes on; a replay depth above zero holds back only the fixture's
  // counter.
  EXPECT_EQ(rt.tick, 1u);
  auto fixture_tick = rt.run([] { return runtime_resource(kFixtureRuntimeKey)->tick; });
  EXPECT_EQ(*fixture_tick, 0u);
}

TEST(Runtime, FixtureTickSaturates) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] { runtime_resource(kFixtureRuntimeKey)->tick = kMax; }));
  ASSERT_TRUE(runtime_tick(rt));
  // An ordinary increment would wrap to 0 here. The runtime's own counter behaves differently at
  // its maximum: the tick is refused with TickOverflow.
  EXPECT_EQ(*rt.run([] { return runtime_resource(kFixtureRuntimeKey)->tick; }), kMax);
}

TEST(Runtime, AQuittingWorldCountsItsTickThenStops) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] { current_world().quit(); }));
  // The result has two layers: an error means the tick was refused or failed, while a value of
  // false means it completed and was the last one.
  auto last = runtime_tick(rt);
  ASSERT_TRUE(last);
  EXPECT_FALSE(*last);
  EXPECT_EQ(rt.tick, 1u);
  EXPECT_TRUE(rt.stopped);
  auto next = runtime_tick(rt);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), RuntimeError::Stopped);
  auto run = rt.run([] { return 1; });
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), RuntimeError::Stopped);
}

TEST(Runtime, TickOverflowChangesNothing) {
  RuntimeContext rt = make_runtime();
  rt.tick = kMax;
  auto r = runtime_tick(rt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RuntimeError::TickOverflow);
  EXPECT_EQ(rt.tick, kMax);
  // The epoch is still 0, so the overflow is detected before the tick touches the world's state.
  // That this run succeeds also shows that the refusal does not stop the runtime.
  EXPECT_EQ(*rt.run([] { return defer_epoch(); }), 0u);
}

TEST(Runtime, CallbackFailuresStopTheRuntime) {
  RuntimeContext rt = make_runtime();
  // The failure is reported through a resource, not by the return value or an exception. It is
  // looked at after the callback returns, and the 5 is then discarded in favour of the error.
  auto r = rt.run([] {
    runtime_resource(kCallbackFailureKey)->text = "system failed";
    return 5;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RuntimeError::CallbackFailed);
  EXPECT_TRUE(rt.stopped);
  EXPECT_EQ(rt.last_failure, "system failed");

  RuntimeContext ticking = make_runtime();
  ASSERT_TRUE(ticking.run([] {
    current_world().add_system(
        [](ecs::raw::World&, float) { runtime_resource(kCallbackFailureKey)->text = "in tick"; });
  }));
  auto t = runtime_tick(ticking);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), RuntimeError::CallbackFailed);
  // A failed tick is not counted, unlike the last tick of a quitting world.
  EXPECT_EQ(ticking.tick, 0u);
  EXPECT_EQ(ticking.last_failure, "in tick");
  EXPECT_EQ(runtime_tick(ticking).error(), RuntimeError::Stopped);
}

TEST(Runtime, ClosedRuntimesRefuseRunsAndTicks) {
  RuntimeContext rt = make_runtime();
  const RuntimeId id = rt.id;
  // Gives the drop something to clear, so that the check for empty names below means something.
  rt.names["entry"] = {};
  EXPECT_TRUE(runtime_is_open(id));
  runtime_state_drop(rt);
  EXPECT_FALSE(runtime_is_open(id));
  EXPECT_TRUE(rt.names.empty());
  EXPECT_EQ(rt.world, nullptr);
  EXPECT_EQ(rt.run([] { return 0; }).error(), RuntimeError::Closed);
  EXPECT_EQ(runtime_tick(rt).error(), RuntimeError::Closed);
  runtime_state_drop(rt);  // harmless
  // Ids start at 1; 0 is what current_runtime_id gives outside a run.
  EXPECT_FALSE(runtime_is_open(RuntimeId{0}));
}

TEST(Runtime, RunsNestAndRestoreTheOuterRuntime) {
  RuntimeContext outer = make_runtime();
  RuntimeContext inner = make_runtime();
  EXPECT_EQ(current_runtime_id().value, 0u);
  auto r = outer.run([&] {
    const RuntimeId before = current_runtime_id();
    auto nested = inner.run([] { return current_runtime_id(); });
    // The third and fourth values are read after the inner run has ended, so they show that both
    // the id and the world went back to the outer runtime.
    return std::tuple{before, *nested, current_runtime_id(), &current_world()};
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<0>(*r), outer.id);
  EXPECT_EQ(std::get<1>(*r), inner.id);
  EXPECT_EQ(std::get<2>(*r), outer.id);
  EXPECT_EQ(std::get<3>(*r), outer.world.get());
  EXPECT_EQ(current_runtime_id().value, 0u);
}

TEST(Runtime, TheContextIsRestoredWhenCodeUnwinds) {
  RuntimeContext rt = make_runtime();
  // The exception passes through run to the caller and is not turned into a RuntimeError.
  EXPECT_THROW((void)rt.run([]() -> int { throw 1; }), int);
  EXPECT_FALSE(context_is_active());
}

TEST(Runtime, ARuntimeIsOpenOnlyOnItsOwnThread) {
  RuntimeContext rt = make_runtime();
  // Both locals start with values that fail the checks below, so a thread body that did nothing
  // could not pass. The join comes before they are read.
  bool open_elsewhere = true;
  std::uint64_t id_elsewhere = 1;
  std::thread([&] {
    open_elsewhere = runtime_is_open(rt.id);
    auto own = runtime_new(0, 1);
    id_elsewhere = own ? own->id.value : 0;
  }).join();
  EXPECT_FALSE(open_elsewhere);
  EXPECT_GT(id_elsewhere, rt.id.value);  // one counter for the whole process
  EXPECT_TRUE(runtime_is_open(rt.id));
}

TEST(RuntimeDeath, WorldAccessOutsideARunStops) {
  EXPECT_DEATH(current_world(), "ECS operations require RuntimeContext::run");
  EXPECT_DEATH(defer_epoch(), "runtime resources require RuntimeContext::run");
}

TEST(RuntimeDeath, AnExhaustedDeferEpochStops) {
  RuntimeContext rt = make_runtime();
  // With the epoch at its maximum the next advance would wrap to 0. This ends the process, where
  // an exhausted tick counter only returns an error.
  ASSERT_TRUE(rt.run([] { runtime_resource(kDeferEpochKey)->value = kMax; }));
  EXPECT_DEATH((void)runtime_tick(rt), "defer epoch exhausted");
}

}  // namespace
