#pragma once
// Components described at run time (a name, member names and one-byte type codes), the runtime's table
// of interned names and its owned arrays, and checked component handles with typed field access by byte
// offset. Everything here needs an entered runtime.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <memory>
#include <unordered_set>
#include <vector>

#include "nerith_host/context.hpp"
#include "nerith_host/resources.hpp"
#include "nerith_host/stop.hpp"

namespace nerith_host {

inline constexpr std::size_t kMaxStructMembers = 32;

struct StructSchema {
  std::string name;
  std::vector<std::string> member_names;
  std::vector<std::uint8_t> type_codes;
};

// Registers the component, or gives the existing one of that name. An existing component whose layout
// differs from the schema's is refused with an error.
std::expected<std::uint64_t, Error> register_flecs_struct(StructSchema schema);

// The interned, NUL-terminated copy of a name; stable until the runtime closes.
const char* intern_c_string(std::string_view name);

void make_singleton(std::uint64_t component);
void make_inheritable(std::uint64_t component);
void* singleton_data_ptr(std::uint64_t component);

struct ComponentHandle {
  std::optional<std::uint64_t> deferred_epoch;
  RuntimeId runtime;
  void* data = nullptr;
  std::uint64_t entity = 0;
  std::uint64_t component = 0;
};

ComponentHandle component_handle_new(void* data, std::uint64_t entity, std::uint64_t component);
void* component_data_ptr(const ComponentHandle& handle);

// Field access at a byte offset. A field that does not lie wholly within the component stops the program.
std::uint8_t component_get_u8(const ComponentHandle& handle, std::uint32_t offset);
std::uint16_t component_get_u16(const ComponentHandle& handle, std::uint32_t offset);
std::uint32_t component_get_u32(const ComponentHandle& handle, std::uint32_t offset);
float component_get_f32(const ComponentHandle& handle, std::uint32_t offset);
void component_set_u8(const ComponentHandle& handle, std::uint32_t offset, std::uint8_t value);
void component_set_i16(const ComponentHandle& handle, std::uint32_t offset, std::int16_t value);
void component_set_i32(const ComponentHandle& handle, std::uint32_t offset, std::int32_t value);
void component_set_f32(const ComponentHandle& handle, std::uint32_t offset, float value);

// A runtime-owned array of `count` elements of `width` bytes (1, 2, 4 or 8), uninitialised, freed when
// the runtime closes; null for a count of 0.
void* runtime_alloc_array(std::size_t width, std::size_t count);

// Runtime resources of this module.
struct InternedNames {
  std::unordered_set<std::string> names;  // nodes never move, so each copy keeps its address
};
struct RuntimeAllocation {
  std::size_t alignment = 0;
  std::size_t size = 0;
};
class RuntimeAllocations {
 public:
  RuntimeAllocations() = default;
  RuntimeAllocations(RuntimeAllocations&& o) noexcept : arrays(std::move(o.arrays)) { o.arrays.clear(); }
  RuntimeAllocations& operator=(RuntimeAllocations&&) = delete;
  ~RuntimeAllocations();
  std::map<void*, RuntimeAllocation> arrays;
};
inline constexpr RuntimeResourceKey<InternedNames> kInternedNamesKey{[] { return InternedNames{}; }};
inline constexpr RuntimeResourceKey<RuntimeAllocations> kRuntimeAllocationsKey{[] { return RuntimeAllocations{}; }};

}  // namespace nerith_host
