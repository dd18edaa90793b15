#pragma once
// The Survivors draft and run HUD. `SurvivorsUiPlugin` creates the interface state and registers the
// module's chain in `SurvivorsUiSystems`, after the front end and the pause menu. The draft input, the
// draft screen, the run HUD and the cursor join the chain with the Survivors interface; until then its
// systems do nothing.
#include "engine/engine.hpp"

namespace skarvendel_host::app::survivors_ui {

// The Survivors interface's state.
struct SurvivorsUiState {};

struct SurvivorsUiSystems {};

struct SurvivorsUiPlugin : engine::NamedPlugin<SurvivorsUiPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::survivors_ui::SurvivorsUiPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::survivors_ui
