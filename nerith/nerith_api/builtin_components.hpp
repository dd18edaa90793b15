#pragma once
// The runtime's built-in components and tags (fixture identity, scene objects, positions, drawables,
// sprites, animations, sounds, physics, lights, input, configuration, camera, render statistics),
// registered in one fixed order with their singleton and prefab-inheritance traits.

#include <cstdint>
#include <string_view>
#include <vector>

namespace nerith_api {

struct BuiltinField {
  std::string_view name;
  std::uint8_t type_code = 0;
  std::uint32_t offset = 0;
};

struct BuiltinComponent {
  std::string_view name;
  std::uint32_t size = 0;
  std::vector<BuiltinField> fields;  // empty for a tag
};

// The 87 registrations in order (two tags appear twice), and the two trait lists.
const std::vector<BuiltinComponent>& builtin_component_catalogue();
const std::vector<std::string_view>& builtin_singletons();
const std::vector<std::string_view>& builtin_inherited();

// Registers the whole catalogue in the entered runtime, then applies the traits.
void register_builtin_components();

}  // namespace nerith_api
