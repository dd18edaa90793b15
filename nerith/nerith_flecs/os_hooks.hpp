#pragma once
// The runtime's operating-system hooks for the entity world: tasks run at once on the calling thread,
// locks and waits do nothing, and both clock hooks read one process-wide counter that advances by 1000
// per read. `install_os_hooks` puts them, once per process, into the slots the world's defaults leave
// empty.

#include <atomic>
#include <cstdint>

#include "ecs/raw/os_api.hpp"

namespace nerith_flecs {

void install_os_hooks();

// Step 3 of the installation: puts the runtime's hook into every listed slot of `api` that is empty.
void fill_empty_slots(ecs::raw::OsApi& api);

// The hooks themselves.
ecs::raw::OsThread os_api_thread_new(ecs::raw::OsThreadCallback callback, void* param);
std::int32_t os_api_ainc(std::int32_t* counter);
std::int32_t os_api_adec(std::int32_t* counter);
std::int64_t os_api_lainc(std::int64_t* counter);
std::int64_t os_api_ladec(std::int64_t* counter);
std::uint64_t os_api_now();
void os_api_get_time(ecs::raw::OsTime* time);
[[noreturn]] void os_api_abort();

// The clock counter shared by `os_api_now` and `os_api_get_time`.
std::atomic<std::uint64_t>& clock_counter();

}  // namespace nerith_flecs
