#pragma once
// The library's log: a logger named for it (target nerith_rt) over the default logger's present sinks
// and level, made at each use (the library logs rarely: the probe once a run, a skipped change at most
// once per entity).
#include <spdlog/spdlog.h>

namespace nerith_rt {

spdlog::logger module_log();

}  // namespace nerith_rt
