#pragma once
// The Survivors draft and run HUD. `SurvivorsUiPlugin` creates `SurvivorsUiState` and runs, every frame in
// `SurvivorsUiSystems` after the front end and the pause menu, the chain: the draft's input
// (draft_input.hpp), the soul-ascension draft screen (draft_screen.hpp), the run HUD (run_hud.hpp) and the
// cursor kept visible while the draft shows.
#include "app/frame/survivors_ui_state/survivors_ui_state.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::survivors_ui {

struct SurvivorsUiSystems {};

struct SurvivorsUiPlugin : engine::NamedPlugin<SurvivorsUiPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::survivors_ui::SurvivorsUiPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::survivors_ui
