#pragma once
// A bounded pool of short-lived worker threads for batches of independent jobs (the town prefetch's
// decoders, the HD 2D texture loads):
//   run_bounded(count, limit, job)   job(0) .. job(count - 1), each once, on at most `limit` threads with
//                                    the calling thread among them; returns when every job has ended
//   worker_limit()                   the machine's hardware threads, at least 1 and at most 8
#include <cstddef>
#include <functional>

namespace skarvendel_host::app::workers {

struct PoolRun {
  std::size_t threads = 0;  // threads that took jobs, the caller's included
  bool ok = true;           // false when a job threw (the other jobs still ran)
};

PoolRun run_bounded(std::size_t count, std::size_t limit, const std::function<void(std::size_t)>& job);
std::size_t worker_limit();

}  // namespace skarvendel_host::app::workers
