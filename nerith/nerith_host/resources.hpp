#pragma once
// Typed values that belong to one runtime, created on first use and reached by a static key while the
// runtime is entered. Exclusivity is a run-time borrow flag per value.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nerith_host/context.hpp"
#include "nerith_host/stop.hpp"

namespace nerith_host {

// One static descriptor per resource; its address is the resource's identity.
template <class T>
struct RuntimeResourceKey {
  T (*init)();
};

namespace detail {

template <class T>
inline const char type_token = 0;

struct CellBase {
  explicit CellBase(const void* t) : type(t) {}
  virtual ~CellBase() = default;
  const void* type;
  std::int32_t borrow = 0;  // 0 free, > 0 shared, -1 writing
};

template <class T>
struct Cell final : CellBase {
  explicit Cell(T v) : CellBase(&type_token<T>), value(std::move(v)) {}
  T value;
};

}  // namespace detail

class RuntimeResources {
 public:
  using Map = std::unordered_map<const void*, std::shared_ptr<detail::CellBase>>;

  std::shared_ptr<detail::CellBase> find(const void* key);
  void insert(const void* key, std::shared_ptr<detail::CellBase> cell);
  // Takes every resource out of the store (for writing; a borrowed store stops the program).
  Map take_all();
  std::size_t size() const { return map_.size(); }
  // Marks a key whose initializer is running; a nested start for the same key stops the program.
  void begin_init(const void* key);
  void end_init(const void* key);

 private:
  Map map_;
  std::vector<const void*> initializing_;
  std::int32_t borrow_ = 0;
};

struct ResourceError {
  std::string message;
};

// A writing borrow of one resource; releases it when dropped and keeps the value alive meanwhile.
template <class T>
class ResourceGuard {
 public:
  explicit ResourceGuard(std::shared_ptr<detail::Cell<T>> cell) : cell_(std::move(cell)) { cell_->borrow = -1; }
  ResourceGuard(ResourceGuard&& o) noexcept : cell_(std::move(o.cell_)) {}
  ResourceGuard& operator=(ResourceGuard&&) = delete;
  ~ResourceGuard() {
    if (cell_) cell_->borrow = 0;
  }
  T& operator*() const { return cell_->value; }
  T* operator->() const { return &cell_->value; }

 private:
  std::shared_ptr<detail::Cell<T>> cell_;
};

namespace detail {
std::shared_ptr<RuntimeResources> resources_or_stop();
}

template <class T>
std::expected<ResourceGuard<T>, ResourceError> runtime_resource_mut(const RuntimeResourceKey<T>& key) {
  std::shared_ptr<detail::CellBase> cell;
  {
    std::shared_ptr<RuntimeResources> store = detail::resources_or_stop();
    cell = store->find(&key);
    if (cell && cell->type != &detail::type_token<T>) stop("runtime resource type mismatch");
    if (!cell) {
      store->begin_init(&key);
      auto fresh = std::make_shared<detail::Cell<T>>(key.init());
      store->end_init(&key);
      if (store->find(&key)) stop("recursive initialization of a runtime resource");
      store->insert(&key, fresh);
      cell = std::move(fresh);
    }
  }
  if (cell->borrow != 0) return std::unexpected(ResourceError{"runtime resource is already borrowed"});
  return ResourceGuard<T>(std::static_pointer_cast<detail::Cell<T>>(std::move(cell)));
}

// The same, taking a borrowed resource as the fatal fault it is.
template <class T>
ResourceGuard<T> runtime_resource(const RuntimeResourceKey<T>& key) {
  auto guard = runtime_resource_mut(key);
  if (!guard) stop(guard.error().message);
  return std::move(*guard);
}

}  // namespace nerith_host
