#pragma once
// Assets<T>: the store of one asset type (a resource). add() stores a value and gives a strong handle;
// insert() stores under an id; get_mut() hands out the value and queues Modified; remove() takes it
// out and queues Removed. AssetEvent<T> messages are written in Last for the frame's changes; an asset
// whose last strong handle was dropped is reported Unused and removed in the next PreUpdate.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/asset/handle.hpp"

namespace engine::inline asset {

template <class T>
struct AssetEvent {
  enum class Kind : std::uint8_t { Added, Modified, Removed, Unused, LoadedWithDependencies };
  Kind kind = Kind::Added;
  AssetId<T> id;
  static AssetEvent added(AssetId<T> id) { return {Kind::Added, id}; }
  static AssetEvent modified(AssetId<T> id) { return {Kind::Modified, id}; }
  static AssetEvent removed(AssetId<T> id) { return {Kind::Removed, id}; }
  static AssetEvent unused(AssetId<T> id) { return {Kind::Unused, id}; }
  static AssetEvent loaded_with_dependencies(AssetId<T> id) { return {Kind::LoadedWithDependencies, id}; }
  bool is(Kind k, AssetId<T> i) const { return kind == k && id == i; }
  friend bool operator==(const AssetEvent&, const AssetEvent&) = default;
};

template <class T>
class Assets {
 public:
  Assets() : provider_(std::make_shared<detail::HandleProvider>()) {}
  Assets(Assets&&) = default;
  Assets& operator=(Assets&&) = default;

  Handle<T> add(T value) {
    auto h = reserve_handle();
    insert(h.id(), std::move(value));
    return h;
  }
  // A strong handle to an id with no value yet (insert fills it later).
  Handle<T> reserve_handle() { return reserve_handle_with_path(std::nullopt); }
  Handle<T> reserve_handle_with_path(std::optional<AssetPath> path) {
    const auto i = provider_->reserve();
    return Handle<T>::from_strong(detail::make_strong(provider_, AssetId<T>::from_index(i), std::move(path)));
  }
  // Stores the value (Added, or Modified when one was there); false for a stale index id.
  bool insert(AssetId<T> id, T value) {
    bool replaced = false;
    if (auto i = id.index()) {
      if (!provider_->is_current(*i)) return false;
      if (i->index >= dense_.size()) dense_.resize(i->index + 1);
      auto& slot = dense_[i->index];
      replaced = slot.value.has_value();
      slot.generation = i->generation;
      slot.value = std::move(value);
    } else {
      auto [it, fresh] = by_uuid_.insert_or_assign(std::get<Uuid>(id.value), std::move(value));
      replaced = !fresh;
    }
    queued_.push_back(replaced ? AssetEvent<T>::modified(id) : AssetEvent<T>::added(id));
    return true;
  }
  bool contains(AssetId<T> id) const { return get(id) != nullptr; }
  const T* get(AssetId<T> id) const {
    if (auto i = id.index()) {
      if (i->index >= dense_.size()) return nullptr;
      auto& s = dense_[i->index];
      return s.value && s.generation == i->generation ? &*s.value : nullptr;
    }
    auto it = by_uuid_.find(std::get<Uuid>(id.value));
    return it == by_uuid_.end() ? nullptr : &it->second;
  }
  const T* get(const Handle<T>& h) const { return get(h.id()); }
  T* get_mut(AssetId<T> id) {
    auto* v = const_cast<T*>(std::as_const(*this).get(id));
    if (v) queued_.push_back(AssetEvent<T>::modified(id));
    return v;
  }
  T* get_mut(const Handle<T>& h) { return get_mut(h.id()); }
  std::optional<T> remove(AssetId<T> id) {
    std::optional<T> out;
    if (auto i = id.index()) {
      if (i->index < dense_.size() && dense_[i->index].generation == i->generation)
        out = std::exchange(dense_[i->index].value, std::nullopt);
    } else if (auto it = by_uuid_.find(std::get<Uuid>(id.value)); it != by_uuid_.end()) {
      out = std::move(it->second);
      by_uuid_.erase(it);
    }
    if (out) queued_.push_back(AssetEvent<T>::removed(id));
    return out;
  }
  // Another strong handle to an asset whose strong handle is still alive somewhere.
  std::optional<Handle<T>> get_strong_handle(AssetId<T> id) const {
    auto i = id.index();
    if (!i) return std::nullopt;
    auto s = std::static_pointer_cast<detail::StrongHandle>(provider_->find_strong(*i));
    if (!s) return std::nullopt;
    return Handle<T>::from_strong(std::move(s));
  }
  std::size_t len() const {
    std::size_t n = by_uuid_.size();
    for (auto& s : dense_) n += s.value.has_value();
    return n;
  }
  bool is_empty() const { return len() == 0; }
  // Ids and values, index ids first in index order.
  std::vector<std::pair<AssetId<T>, const T*>> iter() const {
    std::vector<std::pair<AssetId<T>, const T*>> out;
    for (std::uint32_t i = 0; i < dense_.size(); ++i)
      if (dense_[i].value) out.emplace_back(AssetId<T>::from_index({i, dense_[i].generation}), &*dense_[i].value);
    for (auto& [u, v] : by_uuid_) out.emplace_back(AssetId<T>::from_uuid(u), &v);
    return out;
  }

  // ---- used by the asset systems
  const std::shared_ptr<detail::HandleProvider>& provider() const { return provider_; }
  void queue_event(AssetEvent<T> e) { queued_.push_back(e); }
  std::vector<AssetEvent<T>> take_events() { return std::move(queued_); }
  // Reports Unused for every asset whose last strong handle was dropped, removes it and frees its index;
  // returns those ids.
  std::vector<AssetId<T>> handle_dropped() {
    std::vector<AssetId<T>> ids;
    for (auto i : provider_->take_dropped()) {
      const auto id = AssetId<T>::from_index(i);
      provider_->forget_strong(i);
      queued_.push_back(AssetEvent<T>::unused(id));
      remove(id);
      provider_->release(i);
      ids.push_back(id);
    }
    return ids;
  }

 private:
  struct Slot {
    std::uint32_t generation = 0;
    std::optional<T> value;
  };
  struct UuidHash {
    std::size_t operator()(const Uuid& u) const noexcept {
      return std::hash<std::uint64_t>()(u.high ^ (u.low * 0x9E3779B97F4A7C15ull));
    }
  };
  std::shared_ptr<detail::HandleProvider> provider_;
  std::vector<Slot> dense_;
  std::unordered_map<Uuid, T, UuidHash> by_uuid_;
  std::vector<AssetEvent<T>> queued_;
};

}  // namespace engine::inline asset
