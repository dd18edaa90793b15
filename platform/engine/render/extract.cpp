/*
 * Holds the parts of extraction that need no template: naming plugins, reaching the main world,
 * counting copies and adding systems to ExtractSchedule.
 */
#include "engine/render/extract.hpp"

namespace engine::inline render::detail {

std::string extract_plugin_name(std::string_view kind, std::string_view type) {
  return "engine::render::" + std::string(kind) + "<" + std::string(type) + ">";
}

ecs::World* extraction_main_world(ecs::World& render) {
  auto* m = render.get_resource<MainWorld>();
  return m ? m->world : nullptr;
}

ExtractStats& extract_stats(ecs::World& render) {
  // Made on first use, so extractors need not set it up.
  if (!render.contains_resource<ExtractStats>()) render.insert_resource(ExtractStats{});
  return render.resource_mut<ExtractStats>();
}

void add_extraction(App& app, ecs::SystemConfigs system) {
  // Without a render app the system is dropped.
  if (auto* sub = app.render_app()) sub->world().schedules().entry(ExtractSchedule).add_systems(std::move(system));
}

}  // namespace engine::inline render::detail
