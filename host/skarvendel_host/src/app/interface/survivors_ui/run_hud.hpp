#pragma once
// The Survivors run panel at the top centre of the window during a run in the 3D view with the native
// HUD shown: the act, difficulty, phase timer and boss warning; kills, level, run time and unspent stat
// points; the keys the player may use; the cooperative gear status. Rebuilt only when a shown value or
// the window size changes.
//   act 2, hell, 75 s, boss due -> "ACT 2/5     HELL     01:15 / 04:00     BOSS"
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/survivors_ui_state/survivors_ui_state.hpp"
#include "ecs/world.hpp"
#include "engine/render/color.hpp"

namespace skarvendel_host::app::survivors_ui {

inline constexpr std::string_view kRunHudName = "Survivors run HUD";

struct RunHudLine {
  std::string text;
  float size = 0;  // before scaling
  engine::Color color;
};

// max(min(W / 1280, H / 720), 0.4), a NaN height quotient yielding the width quotient.
float run_hud_scale(std::array<float, 2> viewport);
std::string_view difficulty_label(std::uint32_t difficulty);
// The gear status line of a gear sync code; empty for 0 and codes above 4.
std::string_view gear_sync_line(std::uint32_t gear_sync);
// The panel's lines, top to bottom, empty ones left out.
std::vector<RunHudLine> run_hud_lines(const SurvivorsUiSnapshot& s);
// The panel's height before scaling: 92 with a gear status code, else 76.
float run_hud_height(const SurvivorsUiSnapshot& s);
// The key of the shown values; empty when the panel is not shown.
std::string run_hud_key(const SurvivorsUiState& s, bool shown);

void build_survivors_run_hud(ecs::World& world);

}  // namespace skarvendel_host::app::survivors_ui
