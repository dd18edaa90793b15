/*
 * Finds one named component of an entity and wraps it in the handle through which the mirror's
 * writers set fields by offset. The mirror builds a view anew for each record it writes and keeps
 * none.
 */
#include "app/frame/mirror/component_views.hpp"

namespace skarvendel_host::mirror {

ComponentView component_view(const nerith_host::RuntimeEntity& entity, std::string_view name) {
  ComponentView view;
  void* data = nerith_host::entity_get_component(entity, nerith_host::component_by_name(name));
  const std::uint64_t id = nerith_host::entity_check_runtime(entity);
  view.handle = nerith_host::component_handle_new(data, id, nerith_host::component_by_name(name));
  view.entity = nerith_host::entity_check_runtime(entity);
  view.component = nerith_host::component_by_name(name);
  return view;
}

ComponentView light_view(const nerith_host::RuntimeEntity& entity) { return component_view(entity, "SkLight"); }
ComponentView sound_view(const nerith_host::RuntimeEntity& entity) { return component_view(entity, "SkSound"); }

}  // namespace skarvendel_host::mirror
