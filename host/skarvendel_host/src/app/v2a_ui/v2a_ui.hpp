#pragma once
// The host-drawn HUD, inventory and store panels. `V2aUiPlugin` inserts the interface layout and the
// panels' state and registers its seven systems around the core's tick: the HUD choice and the panel
// hand-over before it, the panels built from its snapshot after it, the clicks after scripted input, and
// the release of the panels before the core shuts down. The layout reader and the systems' work join
// them with the converted interface layout; until then the layout is empty and the systems do nothing.
#include "engine/engine.hpp"

namespace skarvendel_host::app::v2a_ui {

// The converted interface layout (empty without one).
struct NativeUi {};
// The native HUD builder's own state.
struct HudState {};
// Which classic panels the host draws and where.
struct NativePanels {};

// The native HUD's button system.
struct V2aHudSystems {};

struct V2aUiPlugin : engine::NamedPlugin<V2aUiPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::v2a_ui::V2aUiPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::v2a_ui
