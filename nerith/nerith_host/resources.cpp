/*
 * Keeps a runtime's resource cells in a map keyed by descriptor address and stops the program on
 * conflicting access. runtime_resource_mut sets the order of calls: find, begin_init, the
 * initializer, end_init, a second find, then insert. The store is not borrowed while an
 * initializer runs, so one resource may create another, but not itself.
 */
#include "nerith_host/resources.hpp"

namespace nerith_host {

std::shared_ptr<detail::CellBase> RuntimeResources::find(const void* key) {
  if (borrow_ < 0) stop("runtime resource store is borrowed for writing");
  ++borrow_;
  auto it = map_.find(key);
  std::shared_ptr<detail::CellBase> cell = it == map_.end() ? nullptr : it->second;
  --borrow_;
  return cell;
}

void RuntimeResources::insert(const void* key, std::shared_ptr<detail::CellBase> cell) {
  if (borrow_ != 0) stop("runtime resource store is borrowed");
  borrow_ = -1;
  map_.emplace(key, std::move(cell));
  borrow_ = 0;
}

void RuntimeResources::begin_init(const void* key) {
  for (const void* k : initializing_)
    if (k == key) stop("recursive initialization of a runtime resource");
  initializing_.push_back(key);
}

void RuntimeResources::end_init(const void* key) { std::erase(initializing_, key); }

RuntimeResources::Map RuntimeResources::take_all() {
  if (borrow_ != 0) stop("runtime resource store is borrowed");
  // Each cell is checked before the map is moved, so a resource still held by a guard stops the
  // program first.
  for (auto& [key, cell] : map_)
    if (cell->borrow != 0) stop("runtime resource is already borrowed");
  Map out = std::move(map_);
  map_.clear();
  return out;
}

namespace detail {
std::shared_ptr<RuntimeResources> resources_or_stop() {
  std::shared_ptr<RuntimeResources> store = current_resources();
  if (!store) stop("runtime resources require RuntimeContext::run");
  return store;
}
}  // namespace detail

}  // namespace nerith_host
