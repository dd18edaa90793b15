/*
 * Turns pointer input over the host-drawn panels into commands for the core, and clicks on the HUD
 * into key presses, then edits the frame's input record so that the core does not act on the same
 * click. `panel_click` only decides, using the rectangles and snapshot kept in `NativePanels`;
 * `send_panel_clicks` sends the command and lets `take_click` strip the record. The HUD path works
 * on the record directly and carries key releases over to later frames.
 */
#include "app/interface/v2a_ui/panel_input.hpp"

#include "app/frame/keys/host_keys.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/time_travel/time_travel.hpp"
#include "app/interface/v2a_ui/hud.hpp"
#include "app/interface/v2a_ui/inventory_geometry_services.hpp"
#include "app/frame/core/core_start.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_ui {

namespace {

constexpr std::uint32_t kLeftRight = input::kButtonLeft | input::kButtonRight;
constexpr std::uint32_t kClassicPanelWithoutHud = 0x10;

// Right and bottom edges are excluded, so a point on the border of two adjoining slots belongs to
// one of them: x = 10 with w = 28 covers 10 up to, but not including, 38.
bool in_slot_rect(const SnapshotSlotRect& r, float x, float y) {
  return r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h;
}

bool in_close_button(const PanelPlacement& p, const PanelDescription& d, float x, float y) {
  return corners_contain(p.map({d.close_origin[0], d.close_origin[1], kCloseButtonSide, kCloseButtonSide}), x, y);
}

// When the record is full the entry is dropped and the caller is not told.
void add_key(HostInputRecord& record, std::uint32_t key, bool down) {
  if (record.keyCount >= input::kMaxKeyEntries) return;
  record.keys[record.keyCount++] =
      HostKeyEntry{static_cast<std::int32_t>(key), 0, down ? std::uint8_t{1} : std::uint8_t{0}, 0};
}

}  // namespace

// There are three outcomes: no value leaves the input to the core, a click without a command is
// swallowed with no effect, and a click with a command is swallowed and sent.
std::optional<PanelClick> panel_click(const NativePanels& panels, const NativeUi& ui, engine::Vec2 canvas,
                                      const HostInputRecord& record) {
  if (!panels.snapshot) return std::nullopt;
  const InteractionSnapshot& s = *panels.snapshot;
  const float px = static_cast<float>(record.pointerX), py = static_cast<float>(record.pointerY);
  const bool in_inventory = panels.inventory_rect && corners_contain(*panels.inventory_rect, px, py);
  const bool in_store = panels.store_rect && corners_contain(*panels.store_rect, px, py);
  // While the host draws the inventory, the snapshot's own slot rectangles are covered too, so a
  // click there does not reach the core.
  const bool on_classic_slot =
      panels.inventory_rect && std::ranges::any_of(s.slotRects, [&](const auto& r) { return in_slot_rect(r, px, py); });
  // With the store drawn, the pointer is claimed wherever it is, even outside both panels.
  if (!in_inventory && !in_store && !panels.store_rect && !on_classic_slot) return std::nullopt;

  const bool left = (record.buttonsPressed & input::kButtonLeft) != 0;
  const bool right = (record.buttonsPressed & input::kButtonRight) != 0;
  PanelClick click;
  // The store is tested first and wins where the panels overlap. The wheel counts only in a frame
  // without a left press.
  if (in_store) {
    const auto shop = ui.panels.find("shop");
    if (left) {
      // The placement is recomputed with the window size of the last build, so it agrees with what
      // is on screen rather than with a newer size.
      if (shop != ui.panels.end() &&
          in_close_button(place_panel(shop->second, panels.viewport, canvas, PanelCorner::TopLeft), shop->second, px,
                          py)) {
        click.command = PanelCommand{InteractionStoreBack, 0, 0, 0};
      } else {
        for (const StoreLineHitbox& line : panels.store_lines)
          if (corners_contain(line.rect, px, py)) {
            click.command = PanelCommand{InteractionStoreSelect, static_cast<std::int32_t>(line.line), 0, 0};
            break;
          }
      }
    } else if (record.wheelY != 0 && s.storeHasScrollbar != 0) {
      click.command = PanelCommand{InteractionStoreStep, record.wheelY, 0, 0};
    }
  } else if (in_inventory) {
    if (const PanelDescription* inventory = find_inventory_panel(ui)) {
      const PanelPlacement p = place_panel(*inventory, panels.viewport, canvas, PanelCorner::TopRight);
      if (left && in_close_button(p, *inventory, px, py)) {
        click.command = PanelCommand{InteractionCloseInventory, 0, 0, 0};
      } else if (left || right) {
        const auto geometry = inventory_geometry(*inventory);
        const auto [qx, qy] = p.to_panel(px, py);
        const auto slot = geometry ? slot_at(*geometry, qx, qy) : std::nullopt;
        if (slot) {
          // Dereferenced unchecked, which relies on `slot_at` returning only slots that have a
          // rectangle. The command carries the position inside the slot as fractions: a slot
          // starting at 100 and 28 wide, hit at 107, gives 0.25. Left wins if both buttons are
          // pressed.
          const auto r = *slot_rect(*geometry, *slot);
          click.command = PanelCommand{left ? InteractionClick : InteractionUse, static_cast<std::int32_t>(*slot),
                                       (qx - r[0]) / r[2], (qy - r[1]) / r[3]};
        }
      }
    }
  } else if (panels.store_rect && left) {
    // The pointer is on neither panel here: a left press leaves the store, a right press is merely
    // swallowed.
    click.command = PanelCommand{InteractionStoreLeave, 0, 0, 0};
  }
  return click;
}

void take_click(HostInputRecord& record) {
  record.options |= input::kOptionNoHover;
  record.hoverTileX = record.hoverTileY = -1;
  record.hoverTarget = 0;
  // Must come before `buttonsHeld` is cleared: a held left or right button is reported as
  // released, so the core does not go on treating it as down. Other buttons keep their state.
  record.buttonsReleased |= record.buttonsHeld & kLeftRight;
  record.buttonsHeld &= ~kLeftRight;
  record.buttonsPressed &= ~kLeftRight;
  record.wheelX = record.wheelY = 0;
}

std::int32_t command_modifiers(const engine::ButtonInput<engine::KeyCode>* keys) {
  if (keys == nullptr) return 0;
  const std::uint16_t held = keys::sdl_modifiers(*keys);
  // Shift gives 1, control 2 and both together 3.
  return ((held & keys::kShiftBits) ? 1 : 0) | ((held & keys::kControlBits) ? 2 : 0);
}

bool press_hud_buttons_on(const NativeUi& ui, std::uint32_t classic_panel_flags, bool overlay_holds_pointer,
                          HostInputRecord& record, std::vector<PendingRelease>& pending_releases) {
  bool changed = false;
  // Runs before the early returns, so a pressed key still goes up if the HUD is hidden or the
  // pause menu opens meanwhile. A release stored with 2 drops to 1 on the next call and is sent on
  // the one after.
  for (auto it = pending_releases.begin(); it != pending_releases.end();) {
    if (it->frames_left > 0) --it->frames_left;
    if (it->frames_left > 0) {
      ++it;
      continue;
    }
    add_key(record, it->sdl_key, false);
    changed = true;
    it = pending_releases.erase(it);
  }
  if (!ui.active || overlay_holds_pointer || (classic_panel_flags & kClassicPanelWithoutHud) != 0) return changed;
  const float px = static_cast<float>(record.pointerX), py = static_cast<float>(record.pointerY);
  const bool on_bar = corners_contain(ui.hud_rect, px, py);
  const bool on_overlay = ui.overlay_rect_shown && corners_contain(ui.overlay_rect, px, py);
  if (!on_bar && !on_overlay) return changed;
  // Only the bar suppresses hovering; the overlay takes the buttons but leaves the hover target.
  if (on_bar) {
    record.hoverTileX = record.hoverTileY = -1;
    record.hoverTarget = 0;
    record.options |= input::kOptionNoHover;
  }
  if (const HudButton* button = button_at(ui, px, py); button && (record.buttonsPressed & input::kButtonLeft)) {
    // A button without a key toggles running. A key with no SDL counterpart sends nothing, yet the
    // click is still taken.
    if (!button->key) {
      record.options |= input::kOptionToggleRun;
    } else if (const auto sdl = keys::keycode_to_sdl(*button->key)) {
      add_key(record, *sdl, true);
      pending_releases.push_back({*sdl, 2});
    }
  }
  record.buttonsHeld &= ~kLeftRight;
  record.buttonsPressed &= ~kLeftRight;
  // Releases are removed as well, unlike in `take_click`, so the core sees no left or right button
  // activity from the HUD.
  record.buttonsReleased &= ~kLeftRight;
  return true;
}

void send_panel_clicks(ecs::World& world) {
  if (!world.contains_non_send<core::CoreHandle>()) return;
  const auto* timeline = world.get_resource<time_travel::CoreTimeline>();
  if (timeline == nullptr || time_travel::timeline_paused(*timeline)) return;
  const auto* ui = world.get_resource<NativeUi>();
  const auto* panels = world.get_resource<NativePanels>();
  const auto* options = world.get_resource<HostOptions>();
  if (ui == nullptr || panels == nullptr || options == nullptr || !ui->active || !panels->snapshot) return;
  auto* input = world.get_resource<input::PendingInput>();
  if (input == nullptr) return;
  const auto click = panel_click(*panels, *ui, interface_canvas(*options), input->record);
  if (!click) return;
  if (const auto& c = click->command) {
    // The command names the revision of the snapshot the click was judged against.
    const bool accepted =
        ApplyInteractionCommand(panels->snapshot->revision, c->type, c->index, c->x, c->y,
                                command_modifiers(world.get_resource<engine::ButtonInput<engine::KeyCode>>()));
    module_logger(kModule)->debug("native panel action={} target={} accepted={}", c->type, c->index, accepted);
  }
  // The click is taken even if the core refused the command or there was none to send.
  take_click(world.resource_mut<input::PendingInput>().record);
}

void press_hud_buttons(ecs::Res<NativeUi> ui, ecs::OptRes<GameUi> game_ui,
                       ecs::OptRes<pause_menu::PauseMenuShown> pause_menu, ecs::ResMut<input::PendingInput> input,
                       ecs::Local<std::vector<PendingRelease>> pending_releases) {
  // Works on a copy and writes it back only after a change. `pending_releases` is local to the
  // system and must last between runs, or keys would stay down.
  HostInputRecord record = input->record;
  if (press_hud_buttons_on(*ui, game_ui ? game_ui->panel_flags : 0, pause_menu && pause_menu->active, record,
                           *pending_releases))
    input.get_mut().record = record;
}

}  // namespace skarvendel_host::app::v2a_ui
