#pragma once
// Views of the mirror's light and sound records: the entity, the component and a checked handle through
// which the mirror writes the record's fields by offset. The component is looked up by name on each build.
// Everything here needs the mirror's runtime entered.
#include <cstdint>
#include <optional>
#include <string_view>

#include "nerith_host/components.hpp"
#include "nerith_host/entities.hpp"

namespace skarvendel_host::mirror {

struct ComponentView {
  std::uint64_t entity = 0;
  std::uint64_t component = 0;
  std::optional<nerith_host::ComponentHandle> handle;
};

// The view of the entity's component named `name`. A foreign, closed or stale entity stops with "entity is
// foreign, closed, or stale"; outside a runtime scope it stops with "ECS operations require
// RuntimeContext::run".
ComponentView component_view(const nerith_host::RuntimeEntity& entity, std::string_view name);
ComponentView light_view(const nerith_host::RuntimeEntity& entity);  // "SkLight"
ComponentView sound_view(const nerith_host::RuntimeEntity& entity);  // "SkSound"

}  // namespace skarvendel_host::mirror
