#pragma once
// The host's pause menu as other modules see it: whether it is open, and its system set, after which
// the front-end and Survivors chains run. A missing `PauseMenuState` counts as closed.
namespace skarvendel_host::app::pause_menu {

struct PauseMenuState {
  bool open = false;
};

struct PauseMenuSystems {};

}  // namespace skarvendel_host::app::pause_menu
