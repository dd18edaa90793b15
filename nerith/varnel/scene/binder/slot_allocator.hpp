#pragma once
// The two small containers that hand out the scene binder's table indices and keep them stable:
//   IdAllocator<K>: a dense 32-bit id per key; freed ids are reused, the most recently freed first.
//   BindingArrayAllocator<K, V>: the same ids as slots of a binding array, each holding a value and a
//   count of holders; a slot empties (and its id is freed) when its last holder lets go. `dirty` is set
//   whenever a binding array would show a difference (a slot filled, emptied or its value replaced).
// Acquiring a new key checks the caller's capacity; a key already held is always acquired again.
// Callers ask room() (or contains()) first: a positive room guarantees the next new acquire succeeds.
//   BindingArrayAllocator<gpu::BufferId, gpu::BufferId> slabs;
//   if (slabs.contains(id) || slabs.room(500) > 0) slot = *slabs.acquire(id, 500, id);

#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varnel::scene::binder {

template <class K>
class IdAllocator {
 public:
  std::uint32_t get_or_assign(const K& key) {
    if (auto it = ids_.find(key); it != ids_.end()) return it->second;
    std::uint32_t id;
    if (!free_ids.empty()) {
      id = free_ids.back();
      free_ids.pop_back();
    } else {
      id = next_id_++;
    }
    ids_.emplace(key, id);
    return id;
  }
  bool unassign(const K& key) {
    auto it = ids_.find(key);
    if (it == ids_.end()) return false;
    free_ids.push_back(it->second);
    ids_.erase(it);
    return true;
  }
  std::optional<std::uint32_t> get(const K& key) const {
    auto it = ids_.find(key);
    return it == ids_.end() ? std::nullopt : std::optional(it->second);
  }
  // How many further keys could still get an id below `capacity`: the never-used ids below it plus the
  // freed ones.
  std::uint32_t room(std::uint32_t capacity) const {
    const std::uint32_t fresh = next_id_ < capacity ? capacity - next_id_ : 0;
    return fresh + static_cast<std::uint32_t>(free_ids.size());
  }
  std::uint32_t next_id() const { return next_id_; }
  const std::unordered_map<K, std::uint32_t>& ids() const { return ids_; }

 private:
  std::vector<std::uint32_t> free_ids;
  std::uint32_t next_id_ = 0;
  std::unordered_map<K, std::uint32_t> ids_;
};

template <class V>
struct BindingArraySlot {
  std::optional<V> value;  // none: an empty slot
  std::uint32_t ref_count = 0;
  bool empty() const { return !value.has_value(); }
};

template <class K, class V>
class BindingArrayAllocator {
 public:
  // One more holder of `key`'s slot; a new slot stores `value`, a held one keeps its own. None when the
  // key is new and no room is left below `capacity` (nothing changes then).
  std::optional<std::uint32_t> acquire(const K& key, std::uint32_t capacity, V value) {
    std::uint32_t id;
    if (auto held = ids_.get(key)) {
      id = *held;
    } else {
      if (ids_.room(capacity) == 0) return std::nullopt;
      id = ids_.get_or_assign(key);
    }
    if (slots_.size() <= id) slots_.resize(std::size_t{id} + 1);
    auto& slot = slots_[id];
    if (!slot.empty()) {
      if (slot.ref_count != std::numeric_limits<std::uint32_t>::max()) ++slot.ref_count;
      return id;
    }
    slot.value = std::move(value);
    slot.ref_count = 1;
    dirty_ = true;
    return id;
  }
  // One holder fewer; the last one empties the slot and frees its id.
  void release(const K& key) {
    auto id = ids_.get(key);
    if (!id || *id >= slots_.size()) return;
    auto& slot = slots_[*id];
    if (slot.empty()) return;
    if (slot.ref_count > 1) {
      --slot.ref_count;
      return;
    }
    slot = {};
    ids_.unassign(key);
    dirty_ = true;
  }
  // A new value for a held slot, same id and holders.
  void replace(const K& key, V value) {
    auto id = ids_.get(key);
    if (!id || *id >= slots_.size() || slots_[*id].empty()) return;
    slots_[*id].value = std::move(value);
    dirty_ = true;
  }
  bool contains(const K& key) const { return ids_.get(key).has_value(); }
  std::optional<std::uint32_t> slot_of(const K& key) const { return ids_.get(key); }
  std::uint32_t room(std::uint32_t capacity) const { return ids_.room(capacity); }
  // In slot order; one more than the highest slot ever handed out, never shrinking.
  const std::vector<BindingArraySlot<V>>& slots() const { return slots_; }
  bool dirty() const { return dirty_; }
  bool take_dirty() { return std::exchange(dirty_, false); }

 private:
  IdAllocator<K> ids_;
  std::vector<BindingArraySlot<V>> slots_;
  bool dirty_ = false;
};

}  // namespace varnel::scene::binder
