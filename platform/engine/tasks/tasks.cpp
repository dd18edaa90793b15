/*
 * Runs the task pools on TBB, hiding its types behind Arena and Group so that the header does not
 * need them. Single tasks are enqueued into a pool's arena, while a scope runs a task group inside
 * it and waits. The three shared pools are made together, once, on first use or by
 * TaskPools::init.
 */
#include "engine/tasks/tasks.hpp"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <thread>

namespace engine::inline tasks {

namespace detail {
struct Arena {
  // No slot is kept for outside threads, so that enqueued tasks run on workers alone.
  explicit Arena(int threads) : arena(threads, 0) {}
  tbb::task_arena arena;
};
struct Group {
  tbb::task_group group;
};
}  // namespace detail

void Scope::spawn(std::function<void()> fn) { group_->group.run(std::move(fn)); }

TaskPool::TaskPool(int threads) : threads_(std::max(1, threads)), arena_(std::make_unique<detail::Arena>(threads_)) {}

TaskPool::~TaskPool() = default;

void TaskPool::enqueue(std::function<void()> fn) { arena_->arena.enqueue(std::move(fn)); }

void TaskPool::scope(const std::function<void(Scope&)>& fn) {
  arena_->arena.execute([&] {
    detail::Group g;
    Scope s(g);
    try {
      fn(s);
    } catch (...) {
      // Tasks already spawned may borrow data of the caller's frame, so they must finish before
      // the exception unwinds it.
      g.group.wait();
      throw;
    }
    g.group.wait();
  });
}

namespace {

struct Pools {
  std::once_flag once;
  TaskPoolOptions options;
  std::unique_ptr<TaskPool> io, compute, async_compute;
  void ensure() {
    std::call_once(once, [this] {
      const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
      // With 16 cores and no options, io and async_compute get 4 threads each and compute the
      // other 8. With 2 cores each pool gets 1, as the lower bounds apply.
      auto quarter = std::clamp(cores / 4, 1, 4);
      const int io_n = options.io_threads > 0 ? options.io_threads : quarter;
      const int async_n = options.async_compute_threads > 0 ? options.async_compute_threads : quarter;
      const int compute_n = options.compute_threads > 0 ? options.compute_threads : std::max(1, cores - io_n - async_n);
      io = std::make_unique<TaskPool>(io_n);
      async_compute = std::make_unique<TaskPool>(async_n);
      compute = std::make_unique<TaskPool>(compute_n);
    });
  }
};

Pools& pools() {
  static Pools p;
  return p;
}

}  // namespace

TaskPool& TaskPools::io() {
  pools().ensure();
  return *pools().io;
}
TaskPool& TaskPools::compute() {
  pools().ensure();
  return *pools().compute;
}
TaskPool& TaskPools::async_compute() {
  pools().ensure();
  return *pools().async_compute;
}
void TaskPools::init(const TaskPoolOptions& options) {
  auto& p = pools();
  // Options count only while no pool exists; afterwards ensure() does nothing and the existing
  // sizes stay.
  if (!p.io) p.options = options;
  p.ensure();
}

void TaskPoolPlugin::build(App&) { TaskPools::init(options); }

}  // namespace engine::inline tasks
