#pragma once
// Clicks on the host-drawn HUD and panels, turned into the core's input. `send_panel_clicks` makes a
// click on the inventory or store panel an interaction command that the core accepts only for the
// snapshot it was made from; `press_hud_buttons` makes a click on a HUD button a key press (released two
// frames later) or the run/walk toggle. Either way the click is taken from the record the core gets, so a
// click is a host command or core input, never both.
//   right click on inventory slot 19 at 30 % across, 60 % down, Shift held: {2, 19, 0.3, 0.6}, modifiers 1
#include <cstdint>
#include <optional>
#include <vector>

#include "app/world/input/input.hpp"
#include "app/frame/pause_menu_shown.hpp"
#include "app/frame/scene_state.hpp"
#include "app/interface/v2a_ui/native_panels.hpp"
#include "app/interface/v2a_ui/ui_layout.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::v2a_ui {

struct PanelCommand {
  std::uint32_t type = 0;
  std::int32_t index = 0;
  float x = 0, y = 0;
  friend bool operator==(const PanelCommand&, const PanelCommand&) = default;
};

// What a frame's pointer does on the panels: nothing (the click is not theirs), or a click taken from the
// core with the command it sends, if any.
struct PanelClick {
  std::optional<PanelCommand> command;
};
std::optional<PanelClick> panel_click(const NativePanels& panels, const NativeUi& ui, engine::Vec2 canvas,
                                      const HostInputRecord& record);
// Takes the click from the record: no hover, the left and right buttons released, no wheel.
void take_click(HostInputRecord& record);
// Modifier bits of the command: bit 0 Shift, bit 1 Control.
std::int32_t command_modifiers(const engine::ButtonInput<engine::KeyCode>* keys);

struct PendingRelease {
  std::uint32_t sdl_key = 0;
  std::uint8_t frames_left = 0;
};
// One frame of the HUD buttons over the record; true when it changed the record. While a host overlay (the
// pause menu) holds the pointer only the pending releases are delivered.
bool press_hud_buttons_on(const NativeUi& ui, std::uint32_t classic_panel_flags, bool overlay_holds_pointer,
                          HostInputRecord& record, std::vector<PendingRelease>& pending_releases);

// Update, after scripted input.
void send_panel_clicks(ecs::World& world);
// Update, in V2aHudSystems.
void press_hud_buttons(ecs::Res<NativeUi> ui, ecs::OptRes<GameUi> game_ui,
                       ecs::OptRes<pause_menu::PauseMenuShown> pause_menu, ecs::ResMut<input::PendingInput> input,
                       ecs::Local<std::vector<PendingRelease>> pending_releases);

}  // namespace skarvendel_host::app::v2a_ui
