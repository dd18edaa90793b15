/*
 * Runs a batch by letting threads draw indices from one shared atomic counter, so no index is
 * handed out twice and a slow job holds up only its own thread. A throwing job clears a shared
 * flag and its thread goes on.
 */
#include "app/frame/workers/bounded_pool.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace skarvendel_host::app::workers {

PoolRun run_bounded(std::size_t count, std::size_t limit, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        job(i);
      } catch (...) {
        ok.store(false);
      }
    }
  };
  PoolRun run;
  // The caller is one of these: 3 jobs with limit 8 give 3 threads, 2 of them started here.
  const std::size_t threads = std::min(std::max<std::size_t>(limit, 1), count);
  {
    // The inner block's end joins the threads, so `ok` is read only after their last job.
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        pool.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // the threads started, the caller's among them, take the remaining jobs
      }
    }
    run.threads = pool.size() + (count > 0 ? 1 : 0);
    work();
  }
  run.ok = ok.load();
  return run;
}

std::size_t worker_limit() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8); }

}  // namespace skarvendel_host::app::workers
