/*
 * Sets up the panels' three resources and orders seven systems by explicit constraints, not by the
 * sequence of the calls. In Update, press_hud_buttons comes last of the chain: it waits for the
 * HUD builder, the input systems, the scripts and send_panel_clicks.
 */
#include "app/v2a_ui/v2a_ui.hpp"

#include "app/core_frame.hpp"
#include "app/host_plugin.hpp"
#include "app/input/input.hpp"
#include "app/script/script.hpp"

namespace skarvendel_host::app::v2a_ui {

namespace {

void select_hud_theme() {}
void sync_native_panels() {}
void build_v2a_inventory() {}
void send_panel_clicks() {}
void release_native_panels() {}
void build_v2a_hud() {}
void press_hud_buttons() {}

// `#fn` turns the function name into text and joins it to the prefix, so build_v2a_hud is
// registered as "skarvendel_host::app::v2a_ui::build_v2a_hud" and a renamed function changes its
// label too.
#define SK_V2A_UI_SYSTEM(fn) ecs::system(&fn, "skarvendel_host::app::v2a_ui::" #fn)

}  // namespace

void V2aUiPlugin::build(engine::App& app) {
  app.insert_resource(NativeUi{});
  app.init_resource<HudState>();
  app.init_resource<NativePanels>();
  app.add_systems(engine::Update, SK_V2A_UI_SYSTEM(select_hud_theme).before<CoreDriverSystems>());
  app.add_systems(engine::Update,
                  SK_V2A_UI_SYSTEM(sync_native_panels).after(&select_hud_theme).before<CoreDriverSystems>());
  app.add_systems(engine::Update,
                  SK_V2A_UI_SYSTEM(build_v2a_inventory).after<CoreDriverSystems>().before<input::InputSystems>());
  // Both click systems follow the scripts; only the explicit `before` settles which of the two
  // goes first.
  app.add_systems(engine::Update,
                  SK_V2A_UI_SYSTEM(send_panel_clicks).after<script::ScriptSystems>().before(&press_hud_buttons));
  app.add_systems(engine::Last, SK_V2A_UI_SYSTEM(release_native_panels).before(&shut_down_core));
  app.add_systems(engine::Update, SK_V2A_UI_SYSTEM(build_v2a_hud).after<CoreDriverSystems>());
  app.add_systems(engine::Update, SK_V2A_UI_SYSTEM(press_hud_buttons)
                                      .in_set<V2aHudSystems>()
                                      .after(&build_v2a_hud)
                                      .after<input::InputSystems>()
                                      .after<script::ScriptSystems>());
}

}  // namespace skarvendel_host::app::v2a_ui
