// The process-wide hook table of the world.
#include "ecs/raw/os_api.hpp"

#include <cstdlib>
#include <cstring>

namespace ecs::raw {
namespace {

// A function-local static, built on the first call, so code that runs during static initialisation
// elsewhere finds a ready table.
OsApi& api_storage() {
  static OsApi api;
  return api;
}

void* default_malloc(std::size_t size) { return std::malloc(size); }
void default_free(void* p) { std::free(p); }
void* default_realloc(void* p, std::size_t size) { return std::realloc(p, size); }
void* default_calloc(std::size_t size) { return std::calloc(1, size); }

// Null gives null; "abc" takes 4 bytes with its terminator.
char* default_strdup(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

const OsApi& os_get_api() { return api_storage(); }

// Replaces every slot, nulls included, so defaults filled in earlier are lost unless `api` carries
// them; call os_set_api_defaults afterwards to fill the gaps.
void os_set_api(const OsApi& api) { api_storage() = api; }

void os_set_api_defaults() {
  OsApi& api = api_storage();
  if (api.malloc_ == nullptr) api.malloc_ = &default_malloc;
  if (api.free_ == nullptr) api.free_ = &default_free;
  if (api.realloc_ == nullptr) api.realloc_ = &default_realloc;
  if (api.calloc_ == nullptr) api.calloc_ = &default_calloc;
  if (api.strdup_ == nullptr) api.strdup_ = &default_strdup;
}

}  // namespace ecs::raw
