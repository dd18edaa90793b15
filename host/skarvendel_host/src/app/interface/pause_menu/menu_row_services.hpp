#pragma once
// What the pause menu's row operations take from the menu's model: the row record of an options page.
#include "app/interface/pause_menu/pause_menu.hpp"

namespace skarvendel_host::app::pause_menu {

// One row of an options page: its option key, label, value text, action, hit rectangle and enabled flag.
using OptionRow = PauseMenuRow;

}  // namespace skarvendel_host::app::pause_menu
