/*
 * Sets up the native interface's resources, places its systems around the core tick and records
 * the hero's status for each tick. In a frame the theme is chosen and the panels are synced, the
 * core runs, the inventory and HUD are built from the result, then panel clicks are sent and HUD
 * buttons pressed.
 */
#include "app/interface/v2a_ui/v2a_ui.hpp"

#include "app/frame/core_frame.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/script_state.hpp"
#include "app/frame/core/core_readers.hpp"
#include "app/interface/v2a_ui/core_bridge_services.hpp"
#include "app/interface/v2a_ui/frontend_helper_services.hpp"

namespace skarvendel_host::app::v2a_ui {

// The name is made from the function's own spelling, so renaming a system changes its registered
// name too.
#define SK_V2A_UI_SYSTEM(fn) ecs::system(&fn, "skarvendel_host::app::v2a_ui::" #fn)

void V2aUiPlugin::build(engine::App& app) {
  // The options and the asset server must be in the world before this plugin is built, since the
  // layout is loaded right here.
  const auto& options = app.world().resource<HostOptions>();
  const auto& server = app.world().resource<engine::AssetServer>();
  app.insert_resource(load_ui_layout(server, options));
  app.init_resource<HudState>();
  app.init_resource<NativePanels>();
  app.init_resource<HeroStatusHistory>();
  app.add_systems(engine::Update, SK_V2A_UI_SYSTEM(select_hud_theme).before<CoreDriverSystems>());
  app.add_systems(engine::Update,
                  SK_V2A_UI_SYSTEM(sync_native_panels).after(&select_hud_theme).before<CoreDriverSystems>());
  app.add_systems(engine::Update,
                  SK_V2A_UI_SYSTEM(build_v2a_inventory).after<CoreDriverSystems>().before<input::InputSystems>());
  app.add_systems(engine::Update,
                  SK_V2A_UI_SYSTEM(send_panel_clicks).after<script::ScriptSystems>().before(&press_hud_buttons));
  app.add_systems(engine::Last, SK_V2A_UI_SYSTEM(release_native_panels).before<CoreShutdownSystems>());
  app.add_systems(engine::Update, SK_V2A_UI_SYSTEM(build_v2a_hud).after<CoreDriverSystems>());
  app.add_systems(engine::Update, SK_V2A_UI_SYSTEM(press_hud_buttons)
                                      .in_set<V2aHudSystems>()
                                      .after(&build_v2a_hud)
                                      .after<input::InputSystems>()
                                      .after<script::ScriptSystems>());
}

void record_core_hero_status(ecs::World& world, std::uint32_t tick) {
  auto* history = world.get_resource_mut<HeroStatusHistory>();
  if (history == nullptr) return;
  HeroStatus status{};
  HostGetHeroStatus(&status);
  push_hud_status(*history, tick, status);
  core::InfoText info = read_info_text();
  // The text goes into the newest sample, so the status must be pushed first; `back()` on an empty
  // deque is undefined.
  history->samples.back().info_text = std::move(info.text);
  history->samples.back().info_flags = info.colour_flags;
}

}  // namespace skarvendel_host::app::v2a_ui
