/*
 * Wires the menu into the app: resources first, then the systems that use them across start-up,
 * each update and the end of the frame. The exit system only queues its work, which runs later
 * with access to the whole world.
 */
#include "app/interface/pause_menu/pause_menu.hpp"

#include <cstdlib>

#include "app/frame/core_frame.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/interface/pause_menu/art.hpp"
#include "app/interface/pause_menu/menu_input.hpp"
#include "app/interface/pause_menu/saved_settings.hpp"
#include "app/interface/pause_menu/screens.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::pause_menu {

namespace {

// On the app's exit, the drawing of the game menu goes back to the core (before the core shuts down).
void release_core_menu(ecs::Commands commands, ecs::MessageReader<engine::AppExit> exits) {
  if (exits.is_empty()) return;
  exits.clear();
  // The check for the core handle happens when the command runs, so without a core in the world
  // the host call is skipped.
  commands.queue([](ecs::World& world) {
    if (world.contains_non_send<core::CoreHandle>()) HostSetHostMenu(false);
  });
}

// Builds the registered name from the function's own name, so renaming a function also renames its
// system.
#define SK_PAUSE_MENU_SYSTEM(fn) ecs::system(&fn, "skarvendel_host::app::pause_menu::" #fn)

}  // namespace

void PauseMenuPlugin::build(engine::App& app) {
  const auto& options = app.world().resource<HostOptions>();
  const auto& server = app.world().resource<engine::AssetServer>();
  app.insert_resource(load_pause_menu_art(server, options, std::getenv("HOME")));
  app.init_resource<PauseMenuState>();
  app.init_resource<PauseMenuShown>();
  app.init_resource<HostMenuHandOver>();
  app.init_resource<look::LookSettings>();
  app.add_systems(engine::PostStartup, SK_PAUSE_MENU_SYSTEM(load_saved_graphics));
  app.add_systems(engine::Update,
                  ecs::chain(SK_PAUSE_MENU_SYSTEM(handle_pause_menu_input), SK_PAUSE_MENU_SYSTEM(build_pause_menu),
                             SK_PAUSE_MENU_SYSTEM(sync_pause_menu_pointer))
                      .in_set<PauseMenuSystems>());
  // Must stay ahead of the shutdown set, since the hand-back needs the core still running.
  app.add_systems(engine::Last, SK_PAUSE_MENU_SYSTEM(release_core_menu).before<CoreShutdownSystems>());
}

}  // namespace skarvendel_host::app::pause_menu
