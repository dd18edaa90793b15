/*
 * Keeps file contents in memory under path keys, guarded by one mutex in a registry behind a
 * pointer, which is why const methods can add and change entries. An entry can be replaced until
 * its first read and is fixed from then on.
 */
#include "engine/asset/embedded.hpp"

namespace engine::inline asset {

std::string_view EmbeddedAssets::key(std::string_view path) {
  constexpr std::string_view kPrefix = "embedded://";
  if (path.substr(0, kPrefix.size()) == kPrefix) path.remove_prefix(kPrefix.size());
  return path;
}

bool EmbeddedAssets::insert(std::string_view path, std::vector<std::uint8_t> bytes) const {
  std::lock_guard lock(registry_->mutex);
  auto k = key(path);
  auto it = registry_->entries.find(k);
  if (it == registry_->entries.end()) {
    registry_->entries.emplace(std::string(k), Entry{std::move(bytes), false});
    return true;
  }
  // Once served, the entry stays: whatever was built from it must not disagree with a later read.
  if (it->second.read) return false;
  it->second.bytes = std::move(bytes);
  return true;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::read(std::string_view path) const {
  std::lock_guard lock(registry_->mutex);
  auto it = registry_->entries.find(key(path));
  if (it == registry_->entries.end()) return std::nullopt;
  // Set under the same lock as the copy returned below, so no insert can replace the bytes in
  // between.
  it->second.read = true;
  return it->second.bytes;
}

bool EmbeddedAssets::contains(std::string_view path) const {
  std::lock_guard lock(registry_->mutex);
  return registry_->entries.find(key(path)) != registry_->entries.end();
}

bool EmbeddedAssets::was_read(std::string_view path) const {
  std::lock_guard lock(registry_->mutex);
  auto it = registry_->entries.find(key(path));
  return it != registry_->entries.end() && it->second.read;
}

}  // namespace engine::inline asset
