#pragma once
// The world's table of operating-system hooks. The world reaches threads, atomics, locks, clocks,
// logging, aborting and shared libraries only through these slots; a slot left null is not used (the
// world is single-threaded and falls back to std::abort for `abort_`). `os_set_api_defaults` fills only
// the memory slots: this world brings no thread, lock or clock implementation of its own.

#include <cstddef>
#include <cstdint>

namespace ecs::raw {

struct OsTime {
  std::uint32_t sec = 0;
  std::uint32_t nanosec = 0;
};

using OsThread = std::uintptr_t;
using OsMutex = std::uintptr_t;
using OsCond = std::uintptr_t;
using OsDl = std::uintptr_t;
using OsThreadCallback = void* (*)(void*);
using OsProc = void (*)();

struct OsApi {
  // Initialisation, finalisation and memory.
  void (*init_)() = nullptr;
  void (*fini_)() = nullptr;
  void* (*malloc_)(std::size_t) = nullptr;
  void (*free_)(void*) = nullptr;
  void* (*realloc_)(void*, std::size_t) = nullptr;
  void* (*calloc_)(std::size_t) = nullptr;
  char* (*strdup_)(const char*) = nullptr;
  // Threads and tasks.
  OsThread (*thread_new_)(OsThreadCallback, void*) = nullptr;
  void* (*thread_join_)(OsThread) = nullptr;
  std::uint64_t (*thread_self_)() = nullptr;
  OsThread (*task_new_)(OsThreadCallback, void*) = nullptr;
  void* (*task_join_)(OsThread) = nullptr;
  // Atomic counters: give the new value.
  std::int32_t (*ainc_)(std::int32_t*) = nullptr;
  std::int32_t (*adec_)(std::int32_t*) = nullptr;
  std::int64_t (*lainc_)(std::int64_t*) = nullptr;
  std::int64_t (*ladec_)(std::int64_t*) = nullptr;
  // Locks and condition variables.
  OsMutex (*mutex_new_)() = nullptr;
  void (*mutex_free_)(OsMutex) = nullptr;
  void (*mutex_lock_)(OsMutex) = nullptr;
  void (*mutex_unlock_)(OsMutex) = nullptr;
  OsCond (*cond_new_)() = nullptr;
  void (*cond_free_)(OsCond) = nullptr;
  void (*cond_signal_)(OsCond) = nullptr;
  void (*cond_broadcast_)(OsCond) = nullptr;
  void (*cond_wait_)(OsCond, OsMutex) = nullptr;
  // Sleeping and clocks (`now_` in nanoseconds).
  void (*sleep_)(std::int32_t sec, std::int32_t nanosec) = nullptr;
  std::uint64_t (*now_)() = nullptr;
  void (*get_time_)(OsTime*) = nullptr;
  // Logging and aborting.
  void (*log_)(std::int32_t level, const char* file, std::int32_t line, const char* msg) = nullptr;
  void (*abort_)() = nullptr;
  // Shared libraries and modules.
  OsDl (*dlopen_)(const char*) = nullptr;
  OsProc (*dlproc_)(OsDl, const char*) = nullptr;
  void (*dlclose_)(OsDl) = nullptr;
  char* (*module_to_dl_)(const char*) = nullptr;
  char* (*module_to_etc_)(const char*) = nullptr;
  // Performance tracing.
  void (*perf_trace_push_)(const char* file, std::size_t line, const char* name) = nullptr;
  void (*perf_trace_pop_)(const char* file, std::size_t line, const char* name) = nullptr;
  // Logging settings.
  std::int32_t log_level_ = -1;
  bool log_with_color_ = false;
};

// The process-wide table. Set it before creating worlds; worlds read it when they call a hook.
const OsApi& os_get_api();
void os_set_api(const OsApi& api);
// Fills the memory and strdup slots with the C library's functions; other slots are left as they are.
void os_set_api_defaults();

}  // namespace ecs::raw
