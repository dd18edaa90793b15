// Single-threaded, clock-free operating-system hooks for the entity world.
#include "nerith_flecs/os_hooks.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace nerith_flecs {
namespace {

// Gives the entity world operating-system callbacks that need no threads, locks or real clock. The
// small hooks return fixed values or do nothing; the exported ones run thread callbacks inline,
// count atomically and derive time from a shared counter. Installation loads the library defaults,
// copies the table, fills its null slots and hands the table back, so a hook supplied by the
// defaults stays in place.
void* null_join(ecs::raw::OsThread) { return nullptr; }
std::uint64_t zero_self() { return 0; }
ecs::raw::OsMutex one_mutex() { return 1; }
void no_mutex(ecs::raw::OsMutex) {}
ecs::raw::OsCond one_cond() { return 1; }
void no_cond(ecs::raw::OsCond) {}
void no_wait(ecs::raw::OsCond, ecs::raw::OsMutex) {}
void no_sleep(std::int32_t, std::int32_t) {}
void no_log(std::int32_t, const char*, std::int32_t, const char*) {}
ecs::raw::OsDl null_dlopen(const char*) { return 0; }
ecs::raw::OsProc null_dlproc(ecs::raw::OsDl, const char*) { return nullptr; }
void no_dlclose(ecs::raw::OsDl) {}
char* null_module_path(const char*) { return nullptr; }
void no_trace(const char*, std::size_t, const char*) {}

template <class Slot>
void fill(Slot& slot, Slot hook) {
  if (slot == nullptr) slot = hook;
}

}  // namespace

std::atomic<std::uint64_t>& clock_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

// The callback has finished, and its result is dropped, by the time the handle 1 is returned, so
// joining has nothing to wait for and gives null. The callback must not depend on work its creator
// does afterwards.
ecs::raw::OsThread os_api_thread_new(ecs::raw::OsThreadCallback callback, void* param) {
  if (callback != nullptr) callback(param);
  return 1;
}

// fetch_add gives the old value, so one is added to return the new count: a counter at 4 becomes
// 5, and 5 is returned. The three functions below follow the same pattern.
std::int32_t os_api_ainc(std::int32_t* counter) { return std::atomic_ref<std::int32_t>(*counter).fetch_add(1) + 1; }
std::int32_t os_api_adec(std::int32_t* counter) { return std::atomic_ref<std::int32_t>(*counter).fetch_sub(1) - 1; }
std::int64_t os_api_lainc(std::int64_t* counter) { return std::atomic_ref<std::int64_t>(*counter).fetch_add(1) + 1; }
std::int64_t os_api_ladec(std::int64_t* counter) { return std::atomic_ref<std::int64_t>(*counter).fetch_sub(1) - 1; }

std::uint64_t os_api_now() { return clock_counter().fetch_add(1000) + 1000; }

void os_api_get_time(ecs::raw::OsTime* time) {
  if (time == nullptr) return;
  const std::uint64_t v = clock_counter().fetch_add(1000) + 1000;
  // The counter is read as microseconds here: 1235000 gives 1 second and 235000000 nanoseconds.
  time->sec = static_cast<std::uint32_t>(v / 1000000);
  time->nanosec = static_cast<std::uint32_t>((v % 1000000) * 1000);
}

void os_api_abort() {
  std::fputs("ecs_os_api.abort_ invoked (stub)\n", stderr);
  std::fflush(stderr);
  std::abort();
}

void fill_empty_slots(ecs::raw::OsApi& api) {
  fill(api.thread_new_, &os_api_thread_new);
  fill(api.thread_join_, &null_join);
  fill(api.thread_self_, &zero_self);
  fill(api.task_new_, &os_api_thread_new);
  fill(api.task_join_, &null_join);
  fill(api.ainc_, &os_api_ainc);
  fill(api.adec_, &os_api_adec);
  fill(api.lainc_, &os_api_lainc);
  fill(api.ladec_, &os_api_ladec);
  fill(api.mutex_new_, &one_mutex);
  fill(api.mutex_free_, &no_mutex);
  fill(api.mutex_lock_, &no_mutex);
  fill(api.mutex_unlock_, &no_mutex);
  fill(api.cond_new_, &one_cond);
  fill(api.cond_free_, &no_cond);
  fill(api.cond_signal_, &no_cond);
  fill(api.cond_broadcast_, &no_cond);
  fill(api.cond_wait_, &no_wait);
  fill(api.sleep_, &no_sleep);
  fill(api.now_, &os_api_now);
  fill(api.get_time_, &os_api_get_time);
  fill(api.log_, &no_log);
  fill<void (*)()>(api.abort_, &os_api_abort);
  fill(api.dlopen_, &null_dlopen);
  fill(api.dlproc_, &null_dlproc);
  fill(api.dlclose_, &no_dlclose);
  fill(api.module_to_dl_, &null_module_path);
  fill(api.module_to_etc_, &null_module_path);
  fill(api.perf_trace_push_, &no_trace);
  fill(api.perf_trace_pop_, &no_trace);
}

void install_os_hooks() {
  static std::once_flag once;
  // The defaults must come first, because what they set decides which slots count as empty. The
  // table is a local copy, so the filled slots take effect only through the final set call.
  std::call_once(once, [] {
    ecs::raw::os_set_api_defaults();
    ecs::raw::OsApi api = ecs::raw::os_get_api();
    fill_empty_slots(api);
    ecs::raw::os_set_api(api);
  });
}

}  // namespace nerith_flecs
