#pragma once
// The Survivors draft and run HUD. `SurvivorsUiPlugin` creates the interface state and registers the
// module's chain in `SurvivorsUiSystems`, after the front end and the pause menu. The draft input, the
// draft screen, the run HUD and the cursor join the chain with the Survivors interface; until then its
// systems do nothing.
#include <cstdint>

#include "engine/engine.hpp"

namespace skarvendel_host::app::survivors_ui {

// The Survivors interface's state; the core driver keeps `in_run` (1 while a run is on) after every tick.
struct SurvivorsUiState {
  std::uint8_t in_run = 0;
};

struct SurvivorsUiSystems {};

struct SurvivorsUiPlugin : engine::NamedPlugin<SurvivorsUiPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::survivors_ui::SurvivorsUiPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::survivors_ui
