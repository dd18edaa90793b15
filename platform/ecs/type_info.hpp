#pragma once
// Compile-time type identity for the typed layer: a dense per-process index per type, a stable key and a
// readable name (the qualified C++ type name, used as debug name of sets, systems and resources).

#include <atomic>
#include <cstdint>
#include <string_view>

namespace ecs::detail {

template <class T>
constexpr std::string_view type_name() {
  std::string_view p = __PRETTY_FUNCTION__;
  const auto start = p.find("T = ") + 4;
  auto end = p.find_first_of(";]", start);
  return p.substr(start, end - start);
}

inline std::uint32_t next_type_index() {
  static std::atomic<std::uint32_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

// Dense index, assigned on first use; used to index per-world tables without hashing.
template <class T>
std::uint32_t type_index() {
  static const std::uint32_t index = next_type_index();
  return index;
}

using TypeKey = const void*;
template <class T>
struct TypeKeyTag {
  static constexpr char tag = 0;
};
template <class T>
constexpr TypeKey type_key() {
  return &TypeKeyTag<T>::tag;
}

}  // namespace ecs::detail
