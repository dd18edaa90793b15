/*
 * Turns one frame of keys, pad and pointer into at most one draft request. The handler refreshes
 * the shared SurvivorsUiState from the core, settles visibility, moves the focus, picks an action,
 * posts it and only then strips the input record. Slots map to actions in one place and
 * availability is judged in one place, so focus, clicks and keys follow the same rules. The cursor
 * function only reads the visibility the handler stored.
 */
#include "app/interface/survivors_ui/draft_input.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/frame/frontend_state/frontend_state.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/pause_menu_shown.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/script_state.hpp"
#include "app/frame/ui_records/ui_records.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "app/frame/core/core_start.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "engine/window/window.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::survivors_ui {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::survivors_ui";

using engine::KeyCode;
using engine::MouseButton;
using Kind = DraftAction::Kind;

// SDL game-controller button bits of the input record.
constexpr std::uint32_t kPadA = 1u << 0, kPadB = 1u << 1, kPadX = 1u << 2, kPadY = 1u << 3, kPadStart = 1u << 6,
                        kPadLeftShoulder = 1u << 9, kPadRightShoulder = 1u << 10, kPadUp = 1u << 11,
                        kPadDown = 1u << 12, kPadLeft = 1u << 13, kPadRight = 1u << 14;
constexpr std::int32_t kSdlEscape = 27;

bool in_box(std::array<float, 2> p, float x0, float y0, float x1, float y1) {
  return p[0] >= x0 && p[0] <= x1 && p[1] >= y0 && p[1] <= y1;
}

// The core's code of a request that reaches it.
std::uint32_t core_kind(Kind k) {
  switch (k) {
    case Kind::Choose: return 1;
    case Kind::Reroll: return 2;
    case Kind::Skip: return 3;
    case Kind::Banish: return 4;
    // Toggling banish mode changes only local state; the handler branches off before posting, so
    // the 0 below is not sent.
    case Kind::ToggleBanish: break;
  }
  return 0;
}

// Shift counts from the engine's key state or from the modifier bits of a key pressed in the input
// record, so Shift+1 is recognised from either source. The entry count is capped before the array
// is indexed.
bool shift_held(const engine::ButtonInput<KeyCode>* keys, const HostInputRecord& r) {
  if (keys && keys->any_pressed({KeyCode::ShiftLeft, KeyCode::ShiftRight})) return true;
  const std::uint32_t n = std::min<std::uint32_t>(r.keyCount, input::kMaxKeyEntries);
  for (std::uint32_t i = 0; i < n; ++i)
    if (r.keys[i].pressed != 0 && (r.keys[i].modifiers & keys::kShiftBits) != 0) return true;
  return false;
}

// Only presses count, not releases: letting go of a key must not switch the hint back from the
// pad.
bool any_key_or_button_pressed(const engine::ButtonInput<KeyCode>* keys, const engine::ButtonInput<MouseButton>* mouse,
                               const HostInputRecord& r) {
  if ((keys && !keys->get_just_pressed().empty()) || (mouse && !mouse->get_just_pressed().empty())) return true;
  if (r.buttonsPressed != 0) return true;
  const std::uint32_t n = std::min<std::uint32_t>(r.keyCount, input::kMaxKeyEntries);
  for (std::uint32_t i = 0; i < n; ++i)
    if (r.keys[i].pressed != 0) return true;
  return false;
}

// The record the core gets while the draft shows: the pointer, the releases of buttons and keys, and an
// Escape press when `escape`; nothing else.
void keep_only_releases(HostInputRecord& r, bool escape) {
  // Starts from an empty record, so whatever is not copied here, such as pad buttons and pressed
  // mouse buttons, is withheld from the core. Callers must have read all they need from `r` first.
  HostInputRecord out{};
  out.pointerX = r.pointerX;
  out.pointerY = r.pointerY;
  out.buttonsReleased = r.buttonsReleased;
  out.hoverTileX = out.hoverTileY = -1;
  const std::uint32_t n = std::min<std::uint32_t>(r.keyCount, input::kMaxKeyEntries);
  // Releases pass through so that a key pressed before the draft opened does not stay held for the
  // core.
  for (std::uint32_t i = 0; i < n; ++i)
    if (r.keys[i].pressed == 0) out.keys[out.keyCount++] = r.keys[i];
  // Escape is appended as a press only while the array has room for it.
  if (escape && out.keyCount < input::kMaxKeyEntries) out.keys[out.keyCount++] = HostKeyEntry{kSdlEscape, 0, 1, 0};
  out.options = input::kOptionNoHover;
  r = out;
}

std::vector<std::string> offer_names(const SurvivorsUiSnapshot& s) {
  std::vector<std::string> names;
  for (const SurvivorsUiOffer& o : s.offers) names.push_back(o.name);
  return names;
}

}  // namespace

frontend::CanvasTransform draft_canvas(std::array<float, 2> viewport) {
  const ui_records::CanvasMapping m = ui_records::survivors_canvas_mapping(viewport[0], viewport[1]);
  return {m.origin[0], m.origin[1], m.scale};
}

frontend::CanvasRect card_rect(std::uint32_t card) {
  const auto r = ui_records::survivors_card_rect(card);
  return {r[0], r[1], r[2], r[3]};
}

frontend::CanvasRect button_rect(std::uint32_t button) {
  const auto r = ui_records::survivors_button_rect(button);
  return {r[0], r[1], r[2], r[3]};
}

DraftAction slot_action(std::uint32_t slot, bool banish_mode) {
  switch (slot) {
    case 0:
    case 1:
    case 2: return banish_mode ? DraftAction::banish(slot) : DraftAction::choose(slot);
    case kRerollSlot: return DraftAction::reroll();
    case kSkipSlot: return DraftAction::skip();
    default: return DraftAction::toggle_banish();
  }
}

// Shared by focus movement, hit tests, the final check before posting and the screen's colouring;
// a rule changed here changes all of them.
bool action_available(const SurvivorsUiSnapshot& s, const DraftAction& a) {
  if (!s.active || s.busy) return false;
  // The bounds test comes first, so fewer than three offers simply makes the missing cards
  // unavailable.
  const bool card = a.card < s.offers.size() && s.offers[a.card].enabled;
  switch (a.kind) {
    case Kind::Choose: return card;
    // Needs a banish left and an enabled card; offers of kind 2 can be claimed but not banished.
    case Kind::Banish: return s.banishes > 0 && card && s.offers[a.card].kind != 2;
    case Kind::Reroll: return s.rerolls > 0;
    case Kind::Skip: return s.skips > 0;
    case Kind::ToggleBanish: return s.banishes > 0;
  }
  return false;
}

std::uint32_t move_draft_focus(const SurvivorsUiSnapshot& s, std::uint32_t focus, int step, bool banish_mode) {
  const std::uint32_t start = std::min(focus, kDraftSlots - 1);
  if (!s.active || s.busy) return start;
  // Stepping back adds 5 modulo 6, which keeps the unsigned slot from going below zero: from slot
  // 0, (0 + 5) % 6 is 5.
  const std::uint32_t stride = step < 0 ? kDraftSlots - 1 : 1;
  // Runs the full six steps, so the last one tests the starting slot itself.
  for (std::uint32_t k = 1, slot = start; k <= kDraftSlots; ++k) {
    slot = (slot + stride) % kDraftSlots;
    if (action_available(s, slot_action(slot, banish_mode))) return slot;
  }
  return start;
}

// Tests card i and button i in turn. Point (500, 680) misses the cards, which end at y 618, and
// falls in button 1 (482 to 798), giving the SKIP slot. An element whose action is unavailable
// counts as no hit, so hovering over it leaves the focus alone.
std::optional<std::pair<std::uint32_t, DraftAction>> hit_test_draft(const SurvivorsUiSnapshot& s,
                                                                    std::array<float, 2> p, bool banish) {
  std::optional<std::uint32_t> slot;
  for (std::uint32_t i = 0; i < 3 && !slot; ++i) {
    const frontend::CanvasRect c = card_rect(i), b = button_rect(i);
    if (in_box(p, c.x0, c.y0, c.x1, c.y1))
      slot = i;
    else if (in_box(p, b.x0, b.y0, b.x1, b.y1))
      slot = kRerollSlot + i;
  }
  if (!slot) return std::nullopt;
  const DraftAction a = slot_action(*slot, banish);
  if (!action_available(s, a)) return std::nullopt;
  return std::pair{*slot, a};
}

// Must run with the input record still complete, since it both reads the record and replaces it.
// Without a core the draft is hidden and the record is left as it is.
void handle_survivors_draft_input(ecs::World& w) {
  if (!w.contains_resource<SurvivorsUiState>()) return;
  const auto* core = w.get_non_send_resource<core::CoreHandle>();
  if (!core) {
    if (w.resource<SurvivorsUiState>().visible) w.resource_mut<SurvivorsUiState>().visible = false;
    return;
  }
  SurvivorsUiState& s = w.resource_mut<SurvivorsUiState>();
  SurvivorsUiSnapshot next =
      survivors_ui_bridge::copy_core_snapshot_for_survivors(*core).value_or(SurvivorsUiSnapshot{});

  static const HostOptions kNoOptions{};
  const auto* options_res = w.get_resource<HostOptions>();
  const HostOptions& options = options_res ? *options_res : kNoOptions;
  const auto* xr = w.get_resource<xr::XrInput>();
  const auto* scene = w.get_resource<SceneState>();
  const auto* pause = w.get_resource<pause_menu::PauseMenuShown>();
  const auto* guard = w.get_resource<frontend::FrontendModalGuard>();
  // The draft gives way to VR, the pause menu and any active modal guard, and stays hidden when
  // there is no SceneState.
  const bool visible = !options.vr && !(xr && xr->running) && scene && scene->in_game != 0 && next.active &&
                       !next.finished && !(pause && pause->active) && !(guard && guard->active);
  const auto* clock = w.get_resource<engine::Time>();
  const double now = clock ? clock->elapsed_secs_f64() : 0.0;
  auto log = module_logger(kModule);

  // Compares against the previous frame's snapshot and visibility, so it has to come before both
  // are overwritten below. Reappearing, for instance after the pause menu closes, resets the draft
  // just as a new revision does.
  if (next.revision != s.snapshot.revision || (visible && !s.visible)) {
    s.pending_action.reset();
    s.banish_mode = false;
    s.opened_at = now;
    s.focus = 0;
    log->info("Survivors draft UI: revision={} level={} rerolls={} skips={} banishes={} cards={}", next.revision,
              next.level, next.rerolls, next.skips, next.banishes, offer_names(next));
  }
  // An unanswered request would block input for good, so it lapses: one accepted at 10.0 s is
  // dropped once the clock passes 12.0 s. While the core reports busy it is kept. This reads
  // `next` before the move below empties it.
  if (s.pending_action && now - s.pending_action->second > kPendingExpiry && !next.busy) s.pending_action.reset();
  s.snapshot = std::move(next);
  s.visible = visible;
  const frontend::WindowView window = frontend::primary_window_view(w);
  s.viewport = window.count >= 1 ? window.logical
                                 : std::array<float, 2>{static_cast<float>(options.window_width),
                                                        static_cast<float>(options.window_height)};

  auto* pending = w.get_resource_mut<input::PendingInput>();
  input::PendingInput scratch;
  // Without a PendingInput resource a scratch record stands in: engine keys and mouse still work,
  // and the edits made to it are discarded.
  HostInputRecord& r = (pending ? *pending : scratch).record;
  if (!visible) {
    // Pad state is tracked while hidden too, so a button already held when the draft opens is not
    // taken for a new press.
    s.previous_pad_buttons = r.padButtons;
    return;
  }
  // Keeps only buttons that went down since the last frame: with A held (1) and B added (3), 3 &
  // ~1 leaves 2, which is B.
  const std::uint32_t pad = r.padButtons & ~s.previous_pad_buttons;
  s.previous_pad_buttons = r.padButtons;

  // The hint names the keys of the device the player last pressed something on.
  if (pad != 0)
    s.pad_in_use = true;
  else if (any_key_or_button_pressed(w.get_resource<engine::ButtonInput<KeyCode>>(),
                                     w.get_resource<engine::ButtonInput<MouseButton>>(), r))
    s.pad_in_use = false;

  std::optional<std::array<float, 2>> pointer;
  const auto* script = w.get_resource<script::ScriptRunState>();
  // Offscreen and scripted runs take the pointer from the input record instead of the window's
  // cursor.
  if (options.offscreen || (script && script->active))
    pointer = frontend::record_pointer_in_window(r, options, s.viewport);
  else
    pointer = window.cursor;

  const auto* keys = w.get_resource<engine::ButtonInput<KeyCode>>();
  const auto* mouse = w.get_resource<engine::ButtonInput<MouseButton>>();
  const auto pressed = [&](KeyCode k) { return frontend::menu_key_pressed(k, keys, r); };
  const SurvivorsUiSnapshot& snap = s.snapshot;
  const frontend::CanvasTransform canvas = draft_canvas(s.viewport);
  std::optional<DraftAction> action;

  // While the core is busy or a request is pending, neither focus nor action changes, so requests
  // go out one at a time.
  if (!snap.busy && !s.pending_action) {
    if (pointer) {
      const auto& last = s.last_pointer;
      const float dx = last ? (*pointer)[0] - (*last)[0] : 0, dy = last ? (*pointer)[1] - (*last)[1] : 0;
      // Hover takes the focus only after the pointer moves more than one pixel, so a resting mouse
      // does not undo key or pad movement. A move of (1, 0) is too small, (1, 1) is enough. The
      // reference point stays put until then, so slow drift adds up.
      if (!last || dx * dx + dy * dy > 1.0f) {
        s.last_pointer = pointer;
        if (const auto hit = hit_test_draft(snap, frontend::window_to_canvas(canvas, *pointer), s.banish_mode))
          s.focus = hit->first;
      }
    }
    if (pressed(KeyCode::ArrowLeft) || (pad & kPadLeft)) s.focus = move_draft_focus(snap, s.focus, -1, s.banish_mode);
    if (pressed(KeyCode::ArrowRight) || pressed(KeyCode::Tab) || (pad & kPadRight))
      s.focus = move_draft_focus(snap, s.focus, +1, s.banish_mode);
    // With two rows of three slots, up and down are the same jump: card 1 goes to (1 + 3) % 6 = 4,
    // and 4 goes back to 1. If the target is unavailable, the focus moves on forward from there.
    for (const bool vertical :
         {pressed(KeyCode::ArrowDown) || (pad & kPadDown) != 0, pressed(KeyCode::ArrowUp) || (pad & kPadUp) != 0}) {
      if (!vertical) continue;
      const std::uint32_t g = (s.focus + 3) % kDraftSlots;
      s.focus =
          action_available(snap, slot_action(g, s.banish_mode)) ? g : move_draft_focus(snap, g, +1, s.banish_mode);
    }

    // Focus may move at once, but actions wait out the settle time. A pad press in that time is
    // lost, not delayed, because its edge has already been consumed.
    if (now - s.opened_at >= kSettleSeconds) {
      const bool shift = shift_held(keys, r);
      const KeyCode digits[] = {KeyCode::Digit1, KeyCode::Digit2, KeyCode::Digit3};
      // From here on a later match overrides an earlier one, so with 1 and Enter in the same frame
      // Enter wins, and mouse clicks beat both.
      for (std::uint32_t i = 0; i < 3; ++i)
        if (pressed(digits[i])) action = shift ? DraftAction::banish(i) : slot_action(i, s.banish_mode);
      if (pressed(KeyCode::KeyR) || (pad & kPadRightShoulder)) action = DraftAction::reroll();
      if (pressed(KeyCode::Space) || (pad & kPadB)) action = DraftAction::skip();
      if (pressed(KeyCode::KeyB) || (pad & kPadLeftShoulder)) action = DraftAction::toggle_banish();
      if (pressed(KeyCode::Enter) || (pad & kPadA))
        action = slot_action(std::min(s.focus, kDraftSlots - 1), s.banish_mode);
      if (pad & kPadX) action = slot_action(1, s.banish_mode);
      if (pad & kPadY) action = slot_action(2, s.banish_mode);
      const auto hit_at = [&](bool banish) {
        return pointer ? hit_test_draft(snap, frontend::window_to_canvas(canvas, *pointer), banish) : std::nullopt;
      };
      if ((mouse && mouse->just_pressed(MouseButton::Left)) || (r.buttonsPressed & input::kButtonLeft)) {
        // A click discards an action chosen by key or pad in the same frame, even when it lands on
        // nothing.
        action.reset();
        if (const auto hit = hit_at(s.banish_mode)) action = hit->second;
      }
      if ((mouse && mouse->just_pressed(MouseButton::Right)) || (r.buttonsPressed & input::kButtonRight)) {
        action.reset();
        // The right button tests cards as banish whatever the mode; the kind check keeps it from
        // triggering REROLL, SKIP or BANISH.
        if (const auto hit = hit_at(true); hit && hit->second.kind == Kind::Banish) action = hit->second;
      }
    }
  }

  // Digits, letters and pad buttons set an action without checking it, so availability is tested
  // here for all sources.
  if (action && action_available(snap, *action)) {
    if (action->kind == Kind::ToggleBanish) {
      s.banish_mode = !s.banish_mode;
    } else {
      const bool accepted =
          HostPostSurvivorsChoice(static_cast<std::int32_t>(snap.revision), core_kind(action->kind), action->card);
      s.last_action = fmt::format("{}: {}", draft_action_text(*action), accepted ? "accepted" : "rejected");
      log->info("Survivors draft UI action: revision={} {}", snap.revision, s.last_action);
      // Only an accepted request blocks further input, until the revision changes or it expires. A
      // rejected one leaves banish mode as it was and the player can try again at once.
      if (accepted) {
        s.pending_action = std::pair{snap.revision, now};
        s.banish_mode = false;
      }
    }
  }

  const bool escape = (keys && keys->just_pressed(KeyCode::Escape)) || pressed(KeyCode::Escape) || (pad & kPadStart);
  // Comes last because everything above reads the full record, which `r` refers to in place.
  keep_only_releases(r, escape);
}

void show_cursor_for_draft(ecs::World& w) {
  const auto* s = w.get_resource<SurvivorsUiState>();
  if (!s || !s->visible) return;
  engine::render::detail::for_each<ecs::Mut<engine::CursorOptions>, ecs::With<engine::PrimaryWindow>>(
      w, [](ecs::Mut<engine::CursorOptions> cursor) {
        // Writes only when the cursor is hidden, so an already visible one is not touched each
        // frame.
        if (!cursor.get().visible) cursor.get_mut().visible = true;
      });
}

}  // namespace skarvendel_host::app::survivors_ui
