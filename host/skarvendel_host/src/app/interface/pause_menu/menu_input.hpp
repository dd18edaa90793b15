#pragma once
// The pause menu's input system (`handle_pause_menu_input`, first of the menu's chain) and the rows of
// the current page as the state and the host resources give them.
#include <cstdint>
#include <vector>

#include "app/interface/pause_menu/pause_menu.hpp"

namespace skarvendel_host::app::pause_menu {

// The last value handed to HostSetHostMenu: 1 the host draws the game menu, 0 the core, 2 never sent.
struct HostMenuHandOver {
  std::uint8_t sent = 2;
};

void handle_pause_menu_input(ecs::World& world);

// The catalogue's rows for the state's page (with the Controller page's rows), from the state and the
// look, ray-tracing, render-scale, window and scene resources and the classic-motion switch.
std::vector<PauseMenuRow> build_page_rows(ecs::World& world, PauseMenuState& state);

}  // namespace skarvendel_host::app::pause_menu
