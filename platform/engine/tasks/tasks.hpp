#pragma once
// Task pools on TBB: io(), compute() and async_compute(), each its own arena of worker threads.
//   auto task = TaskPools::compute().spawn([] { return 42; });   // runs on a worker
//   if (auto v = task.poll_once()) ...                           // the result once, when done
//   TaskPools::compute().scope([&](Scope& s) { s.spawn(a); s.spawn(b); });   // waits for both
// TaskPoolPlugin sizes the pools before first use; without it they start with default sizes.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/app/app.hpp"

namespace engine::inline tasks {

namespace detail {
struct Arena;
struct Group;
template <class T>
struct TaskState {
  std::mutex mutex;
  std::optional<T> value;
  std::exception_ptr error;
  std::atomic<bool> done{false};
};
template <>
struct TaskState<void> {
  std::mutex mutex;
  std::exception_ptr error;
  std::atomic<bool> done{false};
};
}  // namespace detail

// A handle to a spawned task. Dropping it does not stop the task; its result is then discarded.
template <class T>
class Task {
 public:
  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}
  bool is_finished() const { return state_ && state_->done.load(std::memory_order_acquire); }
  // The result when the task has finished and it was not taken yet; rethrows the task's exception.
  auto poll_once() {
    if constexpr (std::is_void_v<T>) {
      if (!is_finished() || taken_) return false;
      taken_ = true;
      if (state_->error) std::rethrow_exception(state_->error);
      return true;
    } else {
      std::optional<T> out;
      if (!is_finished() || taken_) return out;
      taken_ = true;
      if (state_->error) std::rethrow_exception(state_->error);
      std::lock_guard lock(state_->mutex);
      out = std::move(state_->value);
      return out;
    }
  }
  // Waits for the task (helping nothing else) and gives its result.
  auto block() {
    while (!is_finished()) std::this_thread::yield();
    if constexpr (std::is_void_v<T>)
      return static_cast<void>(poll_once());
    else
      return std::move(*poll_once());
  }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
  bool taken_ = false;
};

class TaskPool;

// Tasks spawned in a scope may borrow the caller's data: scope() returns when all have finished.
class Scope {
 public:
  void spawn(std::function<void()> fn);

 private:
  friend class TaskPool;
  explicit Scope(detail::Group& g) : group_(&g) {}
  detail::Group* group_;
};

class TaskPool {
 public:
  explicit TaskPool(int threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  int thread_count() const { return threads_; }

  template <class F>
  auto spawn(F&& fn) -> Task<std::invoke_result_t<std::decay_t<F>>> {
    using T = std::invoke_result_t<std::decay_t<F>>;
    auto state = std::make_shared<detail::TaskState<T>>();
    enqueue([state, f = std::decay_t<F>(std::forward<F>(fn))]() mutable {
      try {
        if constexpr (std::is_void_v<T>) {
          f();
        } else {
          auto v = f();
          std::lock_guard lock(state->mutex);
          state->value.emplace(std::move(v));
        }
      } catch (...) {
        state->error = std::current_exception();
      }
      state->done.store(true, std::memory_order_release);
    });
    return Task<T>(std::move(state));
  }
  void scope(const std::function<void(Scope&)>& fn);

 private:
  void enqueue(std::function<void()> fn);
  int threads_;
  std::unique_ptr<detail::Arena> arena_;
};

struct TaskPoolOptions {
  int io_threads = 0;             // 0: a quarter of the cores, at least 1, at most 4
  int async_compute_threads = 0;  // 0: a quarter of the cores, at least 1, at most 4
  int compute_threads = 0;        // 0: the remaining cores, at least 1
};

class TaskPools {
 public:
  static TaskPool& io();
  static TaskPool& compute();
  static TaskPool& async_compute();
  // Sizes the pools; only before their first use (later calls keep the existing pools).
  static void init(const TaskPoolOptions& options);
};

struct TaskPoolPlugin : NamedPlugin<TaskPoolPlugin> {
  static constexpr std::string_view kName = "engine::tasks::TaskPoolPlugin";
  TaskPoolOptions options;
  void build(App& app) override;
};

}  // namespace engine::inline tasks
