// The runtime's operating-system hooks for the entity world.
#include <gtest/gtest.h>

#include "ecs/raw/os_api.hpp"
#include "nerith_flecs/os_hooks.hpp"
#include "nerith_host/runtime.hpp"

namespace {

using namespace nerith_flecs;

// Value-initialising the table leaves each slot null, so a hook found here afterwards was put
// there by fill_empty_slots.
TEST(OsHooks, EmptySlotsGetTheSingleThreadedHooks) {
  ecs::raw::OsApi api{};
  fill_empty_slots(api);
  static int calls = 0;
  // The static keeps its value when the test is repeated in one process, so it is set back to 0
  // before use.
  calls = 0;
  ASSERT_NE(api.thread_new_, nullptr);
  EXPECT_EQ(api.thread_new_(
                [](void* p) -> void* {
                  ++*static_cast<int*>(p);
                  return nullptr;
                },
                &calls),
            1u);
  EXPECT_EQ(calls, 1);  // ran before thread_new_ returned
  // A null callback is accepted and still gives handle 1, so the hook must not call through it.
  EXPECT_EQ(api.task_new_(nullptr, nullptr), 1u);
  EXPECT_EQ(api.thread_join_(1), nullptr);
  EXPECT_EQ(api.thread_self_(), 0u);
  EXPECT_EQ(api.mutex_new_(), 1u);
  EXPECT_EQ(api.cond_new_(), 1u);
  EXPECT_EQ(api.dlopen_("libanything.so"), 0u);
  EXPECT_EQ(api.dlproc_(0, "symbol"), nullptr);
  EXPECT_EQ(api.module_to_dl_("module"), nullptr);
  EXPECT_EQ(api.module_to_etc_("module"), nullptr);
  // These calls carry no expectation: returning is the check. No other thread exists to signal, so
  // a condition wait that really blocked would hang the test here.
  api.mutex_lock_(1);
  api.cond_wait_(1, 1);
  api.sleep_(1, 0);  // returns at once
  api.log_(0, "file", 1, "message");
  api.perf_trace_push_("file", 1, "name");
  api.perf_trace_pop_("file", 1, "name");
  EXPECT_EQ(api.malloc_, nullptr);  // memory slots are not the runtime's
  EXPECT_EQ(api.strdup_, nullptr);
  std::int32_t c32 = 5;
  // The atomic hooks return the value after the change: 5 gives 6, then 5 again.
  EXPECT_EQ(api.ainc_(&c32), 6);
  EXPECT_EQ(api.adec_(&c32), 5);
  std::int64_t c64 = 1;
  EXPECT_EQ(api.ladec_(&c64), 0);
  EXPECT_EQ(api.lainc_(&c64), 1);
}

TEST(OsHooks, ClockHooksShareOneCounter) {
  ecs::raw::OsApi api{};
  fill_empty_slots(api);
  // The counter outlives a single table, so it is zeroed to make the readings exact. Each reading
  // adds 1000 first and returns the sum.
  clock_counter().store(0);
  EXPECT_EQ(api.now_(), 1000u);
  EXPECT_EQ(api.now_(), 2000u);
  ecs::raw::OsTime t{};
  api.get_time_(&t);
  EXPECT_EQ(t.sec, 0u);
  // The third reading brings the counter to 3000 microseconds, which is 0 s and 3000 * 1000 ns.
  EXPECT_EQ(t.nanosec, 3000000u);
  // A null target is ignored and does not advance the counter, which stays at 3000.
  api.get_time_(nullptr);
  EXPECT_EQ(clock_counter().load(), 3000u);
  clock_counter().store(1500000);
  // 1500000 + 1000 = 1501000 microseconds, split into 1 s and 501000 * 1000 ns.
  api.get_time_(&t);
  EXPECT_EQ(t.sec, 1u);
  EXPECT_EQ(t.nanosec, 501000000u);
}

TEST(OsHooks, FilledSlotsKeepTheirHooks) {
  ecs::raw::OsApi api{};
  auto mine = [] { return std::uint64_t{77}; };
  api.now_ = mine;
  fill_empty_slots(api);
  EXPECT_EQ(api.now_(), 77u);
  EXPECT_NE(api.get_time_, nullptr);
}

TEST(OsHooks, InstallationHappensOncePerProcess) {
  ASSERT_TRUE(nerith_host::runtime_new(0, 1000000).has_value());
  ecs::raw::OsApi api = ecs::raw::os_get_api();
  EXPECT_EQ(api.now_, &os_api_now);
  EXPECT_NE(api.strdup_, nullptr);  // the world's own defaults stay
  auto mine = [](std::int32_t, std::int32_t) {};
  api.sleep_ = mine;
  ecs::raw::os_set_api(api);
  ASSERT_TRUE(nerith_host::runtime_new(0, 1000000).has_value());
  install_os_hooks();
  // The cast turns the lambda into its plain function pointer, so two pointers are compared.
  EXPECT_EQ(ecs::raw::os_get_api().sleep_, static_cast<void (*)(std::int32_t, std::int32_t)>(mine));
}

// The expected text is a regular expression, hence the escaped parentheses. The abort happens in a
// child process.
TEST(OsHooksDeath, AbortStopsWithItsText) { EXPECT_DEATH(os_api_abort(), "ecs_os_api.abort_ invoked \\(stub\\)"); }

}  // namespace
