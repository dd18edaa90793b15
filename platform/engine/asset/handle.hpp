#pragma once
// Asset ids and handles.
//   AssetId<T>: an index with a generation (assets added or loaded at run time) or a fixed UUID.
//   Handle<T>: strong (keeps the asset alive; copies share one reference) or weak (the id alone).
//   When the last copy of an asset's strong handle is dropped, on any thread, the store reports the asset
//   Unused and removes it in the next frame.
// UntypedAssetId carries the asset type's key beside the id.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "ecs/type_info.hpp"
#include "engine/asset/path.hpp"

namespace engine::inline asset {

struct AssetIndex {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  friend bool operator==(const AssetIndex&, const AssetIndex&) = default;
  friend auto operator<=>(const AssetIndex&, const AssetIndex&) = default;
};

struct Uuid {
  std::uint64_t high = 0, low = 0;
  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;
  std::string to_string() const;
};

using AssetIdValue = std::variant<AssetIndex, Uuid>;

namespace detail {
using AssetTypeKey = ecs::detail::TypeKey;
std::string asset_id_debug(const AssetIdValue& v);
std::size_t asset_id_hash(const AssetIdValue& v);
}  // namespace detail

template <class T>
struct AssetId {
  AssetIdValue value = Uuid{};  // the default id of T, a fixed UUID
  static AssetId from_index(AssetIndex i) { return AssetId{i}; }
  static AssetId from_uuid(Uuid u) { return AssetId{u}; }
  bool is_index() const { return std::holds_alternative<AssetIndex>(value); }
  std::optional<AssetIndex> index() const {
    if (auto* i = std::get_if<AssetIndex>(&value)) return *i;
    return std::nullopt;
  }
  // "AssetId<Index{index: 3, generation: 1}>" or "AssetId<Uuid{...}>".
  std::string debug_text() const { return detail::asset_id_debug(value); }
  friend bool operator==(const AssetId&, const AssetId&) = default;
};

struct UntypedAssetId {
  detail::AssetTypeKey type = nullptr;
  AssetIdValue value = Uuid{};
  template <class T>
  UntypedAssetId(AssetId<T> id) : type(ecs::detail::type_key<T>()), value(id.value) {}
  UntypedAssetId() = default;
  UntypedAssetId(detail::AssetTypeKey t, AssetIdValue v) : type(t), value(v) {}
  template <class T>
  std::optional<AssetId<T>> typed() const {
    if (type != ecs::detail::type_key<T>()) return std::nullopt;
    return AssetId<T>{value};
  }
  std::string debug_text() const { return detail::asset_id_debug(value); }
  friend bool operator==(const UntypedAssetId&, const UntypedAssetId&) = default;
};

namespace detail {

// Per asset type: the index allocator and the list of indices whose last strong handle was dropped.
class HandleProvider {
 public:
  AssetIndex reserve() {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      const auto i = free_.back();
      free_.pop_back();
      return {i, generations_[i]};
    }
    generations_.push_back(0);
    return {static_cast<std::uint32_t>(generations_.size() - 1), 0};
  }
  // The index may be handed out again, with the next generation.
  void release(AssetIndex i) {
    std::lock_guard lock(mutex_);
    if (i.index >= generations_.size() || generations_[i.index] != i.generation) return;
    ++generations_[i.index];
    free_.push_back(i.index);
  }
  bool is_current(AssetIndex i) const {
    std::lock_guard lock(mutex_);
    return i.index < generations_.size() && generations_[i.index] == i.generation;
  }
  void dropped(AssetIndex i) {
    std::lock_guard lock(mutex_);
    dropped_.push_back(i);
  }
  std::vector<AssetIndex> take_dropped() {
    std::lock_guard lock(mutex_);
    return std::move(dropped_);
  }
  // Live strong handles by index, so that another strong handle to the same asset can be handed out.
  void remember(AssetIndex i, std::weak_ptr<void> strong) {
    std::lock_guard lock(mutex_);
    strong_[i.index] = {i.generation, std::move(strong)};
  }
  std::shared_ptr<void> find_strong(AssetIndex i) const {
    std::lock_guard lock(mutex_);
    auto it = strong_.find(i.index);
    if (it == strong_.end() || it->second.first != i.generation) return nullptr;
    return it->second.second.lock();
  }
  void forget_strong(AssetIndex i) {
    std::lock_guard lock(mutex_);
    auto it = strong_.find(i.index);
    if (it != strong_.end() && it->second.first == i.generation) strong_.erase(it);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint32_t> generations_;
  std::vector<std::uint32_t> free_;
  std::vector<AssetIndex> dropped_;
  std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::weak_ptr<void>>> strong_;
};

// The shared part of a strong handle; its destruction reports the drop to the provider.
struct StrongHandle {
  UntypedAssetId id;
  std::optional<AssetPath> path;
  std::weak_ptr<HandleProvider> provider;
  StrongHandle(UntypedAssetId i, std::optional<AssetPath> p, std::weak_ptr<HandleProvider> pr)
      : id(i), path(std::move(p)), provider(std::move(pr)) {}
  StrongHandle(const StrongHandle&) = delete;
  StrongHandle& operator=(const StrongHandle&) = delete;
  ~StrongHandle() {
    if (auto p = provider.lock())
      if (auto* i = std::get_if<AssetIndex>(&id.value)) p->dropped(*i);
  }
};

std::shared_ptr<StrongHandle> make_strong(const std::shared_ptr<HandleProvider>& provider, UntypedAssetId id,
                                          std::optional<AssetPath> path);

}  // namespace detail

template <class T>
class Handle {
 public:
  // The weak handle of T's default id.
  Handle() = default;
  static Handle weak_from(AssetId<T> id) { return Handle(id); }
  static Handle from_strong(std::shared_ptr<detail::StrongHandle> s) {
    Handle h(AssetId<T>{s->id.value});
    h.strong_ = std::move(s);
    return h;
  }
  AssetId<T> id() const { return id_; }
  UntypedAssetId untyped_id() const { return id_; }
  Handle weak() const { return Handle(id_); }
  bool is_strong() const { return strong_ != nullptr; }
  bool is_weak() const { return !strong_; }
  const AssetPath* path() const { return strong_ && strong_->path ? &*strong_->path : nullptr; }
  const std::shared_ptr<detail::StrongHandle>& strong() const { return strong_; }
  // Handles are equal when they name the same asset, strong or weak.
  friend bool operator==(const Handle& a, const Handle& b) { return a.id_ == b.id_; }

 private:
  explicit Handle(AssetId<T> id) : id_(id) {}
  AssetId<T> id_;
  std::shared_ptr<detail::StrongHandle> strong_;
};

}  // namespace engine::inline asset

template <>
struct std::hash<engine::UntypedAssetId> {
  std::size_t operator()(const engine::UntypedAssetId& id) const noexcept {
    return engine::asset::detail::asset_id_hash(id.value) ^ (std::hash<const void*>()(id.type) * 31);
  }
};
template <class T>
struct std::hash<engine::AssetId<T>> {
  std::size_t operator()(const engine::AssetId<T>& id) const noexcept {
    return engine::asset::detail::asset_id_hash(id.value);
  }
};
template <class T>
struct std::hash<engine::Handle<T>> {
  std::size_t operator()(const engine::Handle<T>& h) const noexcept { return std::hash<engine::AssetId<T>>()(h.id()); }
};
