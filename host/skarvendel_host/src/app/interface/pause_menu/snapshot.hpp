#pragma once
// The pause menu's whole visible state as one JSON object (schema 1), members in a fixed order: the
// builder's signature holds its compact text, and the capture record stores it under "pause_menu".
#include <array>
#include <cstddef>
#include <span>

#include <nlohmann/json.hpp>

#include "app/interface/pause_menu/pause_menu.hpp"
#include "app/frame/ui_records/ui_records.hpp"

namespace skarvendel_host::app::pause_menu {

nlohmann::ordered_json pause_menu_snapshot(const PauseMenuState& state);

// One object per layout row, appended to the array `out`: {"id", "label", "value", "enabled", "focused",
// "rect_canvas"}, the rectangle in window coordinates for the panel at `origin` drawn at `scale`.
void pause_row_json(std::span<const PauseMenuRow> rows, std::size_t focused, std::array<float, 2> origin, float scale,
                    nlohmann::ordered_json& out);

using ui_records::f32_json;

}  // namespace skarvendel_host::app::pause_menu
