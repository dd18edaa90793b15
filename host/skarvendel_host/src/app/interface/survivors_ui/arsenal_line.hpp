#pragma once
// The Survivors draft screen's arsenal line: "ARSENAL {count}/6" with the number of weapons, then
// "  ·  " and the listed gifts (the draft lists the passive gifts) as "{name} {rank}" joined by "  ·  "
// when there are any.
//   count 1, {Iron Skin 2} -> "ARSENAL 1/6  ·  Iron Skin 2";  count 0, {} -> "ARSENAL 0/6"
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/frame/survivors_ui_bridge/survivors_ui_bridge.hpp"

namespace skarvendel_host::app::survivors_ui {

std::vector<std::string> arsenal_entry_texts(std::span<const survivors_ui_bridge::SurvivorsUiWeapon> arsenal);
std::string arsenal_line(std::uint32_t count, std::span<const survivors_ui_bridge::SurvivorsUiWeapon> arsenal);

}  // namespace skarvendel_host::app::survivors_ui
