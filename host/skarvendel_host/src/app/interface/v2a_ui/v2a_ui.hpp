#pragma once
// The host-drawn HUD, inventory and store panels. `V2aUiPlugin` reads the converted interface layout
// once (`load_ui_layout`), inserts it as `NativeUi` with the HUD builder's state, the hero status history
// and the panels' state, and registers its seven systems around the core's tick: the HUD choice and the
// panel hand-over before it, the panels and the HUD built from its snapshot after it, the clicks after
// scripted input, and the release of the panels before the core shuts down.
#include "app/interface/v2a_ui/hud.hpp"
#include "app/interface/v2a_ui/native_panels.hpp"
#include "app/interface/v2a_ui/panel_input.hpp"
#include "app/interface/v2a_ui/status_history.hpp"
#include "app/interface/v2a_ui/ui_layout.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::v2a_ui {

// The native HUD's button system.
struct V2aHudSystems {};

struct V2aUiPlugin : engine::NamedPlugin<V2aUiPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::v2a_ui::V2aUiPlugin";
  void build(engine::App& app) override;
};

// After each core tick (also a held one): the hero's status and the info text of that tick.
void record_core_hero_status(ecs::World& world, std::uint32_t tick);

}  // namespace skarvendel_host::app::v2a_ui
