#pragma once
// The host's pause menu as the modules below it see it: whether it is shown this frame, and its system
// set, after which the front-end and Survivors chains run. The pause menu (app/interface/pause_menu) keeps
// `PauseMenuShown` up to date; a missing one counts as closed.
namespace skarvendel_host::app::pause_menu {

struct PauseMenuShown {
  bool active = false;
};

struct PauseMenuSystems {};

}  // namespace skarvendel_host::app::pause_menu
