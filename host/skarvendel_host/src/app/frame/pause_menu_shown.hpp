#pragma once
// The host's pause menu as the modules below it see it: whether it is shown this frame, whether the game
// it pauses is a multiplayer one (an open menu does not stop that game), and its system set, after which
// the front-end and Survivors chains run. The pause menu (app/interface/pause_menu) keeps `PauseMenuShown`
// up to date from the core's game status; a missing one counts as closed, in a single-player game.
namespace skarvendel_host::app::pause_menu {

struct PauseMenuShown {
  bool active = false;
  bool multiplayer = false;
};

struct PauseMenuSystems {};

}  // namespace skarvendel_host::app::pause_menu
