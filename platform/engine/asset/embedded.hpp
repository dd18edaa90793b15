#pragma once
// The embedded-asset registry: bytes compiled into the program, served by the "embedded" asset source
// ("embedded://crate/module/file.ext"). An entry may be replaced (a module overriding a built-in shader)
// until it is first read; after that insert() keeps the entry that was served and returns false.
// EmbeddedAssets is a resource; copies share one registry, which is safe to use from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::inline asset {

class EmbeddedAssets {
 public:
  EmbeddedAssets() : registry_(std::make_shared<Registry>()) {}
  // Accepts the path with or without the "embedded://" prefix.
  bool insert(std::string_view path, std::vector<std::uint8_t> bytes) const;
  bool insert_text(std::string_view path, std::string_view text) const {
    return insert(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  // The entry's bytes; reading freezes the entry.
  std::optional<std::vector<std::uint8_t>> read(std::string_view path) const;
  bool contains(std::string_view path) const;
  bool was_read(std::string_view path) const;

 private:
  struct Entry {
    std::vector<std::uint8_t> bytes;
    bool read = false;
  };
  struct Registry {
    std::mutex mutex;
    std::map<std::string, Entry, std::less<>> entries;
  };
  static std::string_view key(std::string_view path);
  std::shared_ptr<Registry> registry_;
};

}  // namespace engine::inline asset
