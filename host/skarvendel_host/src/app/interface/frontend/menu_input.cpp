/*
 * Carries the player's input from keyboard, pads, mouse and wheel to the core's current menu
 * screen. `handle_frontend_input` takes a fresh snapshot, derives the front-end flags from it,
 * reconciles the local focus with the core's, applies movement, and sends commands stamped with
 * the snapshot's revision. It then wipes the pending input record, so input used by the menu isn't
 * acted on a second time by later readers. `update_frontend_modal_guard` keeps a separate flag
 * that silences the menu while a modal is open and until the keys that closed it are released.
 * Focus, scroll, pad bits and timers persist in `FrontendState` between runs.
 */
#include "app/interface/frontend/menu_input.hpp"

#include <algorithm>
#include <cstring>

#include "app/frame/brightness_calibration.hpp"
#include "app/interface/frontend/bridge_services.hpp"
#include "app/interface/frontend/intro/intro_state.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/script_state.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "app/frame/core/core_start.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "engine/window/window.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::frontend {

namespace {

using engine::GamepadButton;
using engine::KeyCode;
using engine::MouseButton;

// Raw pad bits of the input record and the navigation bit each gives.
constexpr std::uint32_t kPadSouth = 1u << 0, kPadEast = 1u << 1, kPadStart = 1u << 6, kPadLeftShoulder = 1u << 9,
                        kPadUp = 1u << 11, kPadDown = 1u << 12;

// Both boxes repeat rectangles that `layout_frontend_menu` draws in menu.cpp and must move
// together with them.
constexpr CanvasRect kReplayButton{1118, 795, 1502, 827};
constexpr CanvasRect kDeleteButton{466, 724, 635, 752};

std::uint32_t nav_bits_of_pad(std::uint32_t pad) {
  std::uint32_t f = 0;
  if (pad & kPadSouth) f |= kNavConfirm;
  if (pad & kPadEast) f |= kNavBack;
  if (pad & kPadUp) f |= kNavUp;
  if (pad & kPadDown) f |= kNavDown;
  if (pad & kPadStart) f |= kNavStart;
  return f;
}

// Reads the engine's own pad state, which the caller merges with the record's bits, so a button
// counts whichever route reports it.
std::uint32_t nav_bits_of_gamepads(const engine::ButtonInput<GamepadButton>* pads) {
  if (!pads) return 0;
  std::uint32_t f = 0;
  if (pads->pressed(GamepadButton::South)) f |= kNavConfirm;
  if (pads->pressed(GamepadButton::East)) f |= kNavBack;
  if (pads->pressed(GamepadButton::DPadUp)) f |= kNavUp;
  if (pads->pressed(GamepadButton::DPadDown)) f |= kNavDown;
  if (pads->pressed(GamepadButton::Start)) f |= kNavStart;
  return f;
}

}  // namespace

// Takes a slot in the window, not a row index; slot 1 spans y 381 to 424.
CanvasRect visible_row_rect(std::size_t k) {
  const float t = 333.0f + 48.0f * static_cast<float>(k);
  return {105, t, 635, t + 43};
}

// Edges count as inside, and the min and max let the two corners come in either order.
bool in_canvas_box(std::array<float, 2> p, const CanvasRect& r) {
  return p[0] >= std::min(r.x0, r.x1) && p[0] <= std::max(r.x0, r.x1) && p[1] >= std::min(r.y0, r.y1) &&
         p[1] <= std::max(r.y0, r.y1);
}

// Returns a slot, to which the caller must add `scroll` and then check against the row count,
// since short lists leave slots empty. The gaps belong to no row: y 378 lies between slot 0,
// ending at 376, and slot 1, starting at 381.
std::optional<std::size_t> visible_row_at(std::array<float, 2> p) {
  for (std::size_t k = 0; k < kVisibleRows; ++k)
    if (in_canvas_box(p, visible_row_rect(k))) return k;
  return std::nullopt;
}

// Moves the window by the least that brings the focus back in. With 8 visible rows, focus 10 and
// scroll 0 give scroll 3; focus 2 and scroll 5 give scroll 2.
void keep_focus_in_window(FrontendState& s) {
  if (s.scroll > s.focus) s.scroll = s.focus;
  if (s.focus >= s.scroll + kVisibleRows) s.scroll = s.focus - (kVisibleRows - 1);
}

// Compares `next` with the snapshot still held in `s`, so it must run before that one is replaced.
// While the core's selection stays the same, the local focus is left alone, so a move made here
// isn't undone by the next snapshot.
void follow_core_focus(FrontendState& s, const FrontendSnapshot& next) {
  const std::size_t rows = next.entries.size();
  const std::size_t c = std::min<std::size_t>(next.selected, rows ? rows - 1 : 0);
  if (next.revision != s.snapshot.revision || next.stage != s.snapshot.stage) {
    s.focus = c;
    s.scroll = c > kVisibleRows - 1 ? c - (kVisibleRows - 1) : 0;
    // Makes the next pointer reading count as a move, so a mouse at rest over an enabled row takes
    // the focus on the new screen.
    s.pointer_valid = false;
  } else if (next.selected != s.snapshot.selected) {
    s.focus = c;
    keep_focus_in_window(s);
  }
  // The focus stays on a row even when the rows shrink under an unchanged revision.
  if (s.focus >= rows) {
    s.focus = rows ? rows - 1 : 0;
    keep_focus_in_window(s);
  }
}

// Wraps around the ends and skips disabled rows. After n tries the search is back at its start, so
// a list with no other enabled row leaves the focus in place.
std::size_t step_focus(std::span<const FrontendEntry> rows, std::size_t focus, int step) {
  if (rows.empty()) return 0;
  const std::size_t n = rows.size();
  const std::size_t c = std::min(focus, n - 1);
  std::size_t r = c;
  for (std::size_t tries = 0; tries < n; ++tries) {
    // Adding n - 1 steps back without going below zero: from row 0 of 5, (0 + 4) % 5 is 4.
    r = step < 0 ? (r + n - 1) % n : (r + 1) % n;
    if (rows[r].enabled) return r;
  }
  return c;
}

// Unlike `step_focus` this never wraps. Positive notches go up. A notch that meets the list's end
// before an enabled row returns the last row reached, so the focus can't land on a disabled one at
// the edge.
std::size_t wheel_focus(std::span<const FrontendEntry> rows, std::size_t focus, int notches) {
  if (rows.empty()) return 0;
  std::size_t at = std::min(focus, rows.size() - 1);
  const bool up = notches > 0;
  for (int left = up ? notches : -notches; left > 0; --left) {
    std::size_t next = at;
    do {
      if (up ? next == 0 : next + 1 >= rows.size()) return at;
      next = up ? next - 1 : next + 1;
    } while (!rows[next].enabled);
    at = next;
  }
  return at;
}

// Resets the record to its defaults with no hovered tile. With `whole` false the pointer position
// survives, so later readers still know where the cursor is.
void clear_input_record(input::PendingInput& pending, bool whole) {
  HostInputRecord& r = pending.record;
  const std::int32_t x = r.pointerX, y = r.pointerY;
  r = HostInputRecord{};
  r.hoverTileX = r.hoverTileY = -1;
  r.options = input::kOptionNoHover;
  if (!whole) {
    r.pointerX = x;
    r.pointerY = y;
  }
}

void update_frontend_modal_guard(ecs::World& w) {
  auto* guard = w.get_resource_mut<FrontendModalGuard>();
  if (!guard) return;
  const auto* calibration = w.get_resource<brightness::BrightnessCalibrationState>();
  const bool open = calibration && calibration->open;
  const auto* keys = w.get_resource<engine::ButtonInput<KeyCode>>();
  const auto* mouse = w.get_resource<engine::ButtonInput<MouseButton>>();
  const auto* pads = w.get_resource<engine::ButtonInput<GamepadButton>>();
  const bool held = (keys && keys->any_pressed({KeyCode::Enter, KeyCode::Space, KeyCode::Escape})) ||
                    (mouse && mouse->any_pressed({MouseButton::Left, MouseButton::Right})) ||
                    (pads && pads->any_pressed({GamepadButton::South, GamepadButton::East, GamepadButton::Start}));
  // Suppose Enter closes the modal: `was_open` keeps the guard up on that run, then `held && hold`
  // keeps it up until Enter is released. A held key alone can't raise the guard, because `hold` is
  // set only by a run that was already active.
  const bool active = open || guard->was_open || (held && guard->hold);
  guard->active = active;
  guard->hold = active;
  guard->was_open = open;
}

void handle_frontend_input(ecs::World& w) {
  auto* state = w.get_resource_mut<FrontendState>();
  if (!state) return;
  FrontendState& s = *state;
  if (!w.contains_non_send<core::CoreHandle>()) {
    s.active = s.launching = s.mirrored = false;
    return;
  }
  // A failed read counts as an empty snapshot, so the flags below are worked out from default
  // values, not from the last screen.
  FrontendSnapshot next = read_frontend_snapshot().value_or(FrontendSnapshot{});
  static const HostOptions kNoOptions{};
  const auto* options_res = w.get_resource<HostOptions>();
  const HostOptions& options = options_res ? *options_res : kNoOptions;
  const auto* scene = w.get_resource<SceneState>();
  const bool in_game = scene && scene->in_game != 0;
  const auto* xr = w.get_resource<xr::XrInput>();

  s.launching = next.stage == FrontendScreenGameStart && !in_game;
  s.active = !options.vr && !(xr && xr->running) && !in_game && next.stage != FrontendScreenNone &&
             next.stage != FrontendScreenGameStart;
  // A text entry is mirrored whatever its stage number; other screens need a stage from 1 to 5 and
  // at least one row.
  s.mirrored = s.active && ((next.stage >= 1 && next.stage <= 5 && !next.entries.empty()) || is_text_entry(next));
  const WindowView window = primary_window_view(w);
  // Without exactly one window the configured size stands in, which gives the canvas mapping a
  // size to work with.
  s.viewport = window.count == 1 ? window.logical
                                 : std::array<float, 2>{static_cast<float>(options.window_width),
                                                        static_cast<float>(options.window_height)};
  follow_core_focus(s, next);
  s.snapshot = std::move(next);
  auto* pending = w.get_resource_mut<input::PendingInput>();
  const auto pad_nav = [&] {
    return nav_bits_of_pad(pending ? pending->record.padButtons : 0) |
           nav_bits_of_gamepads(w.get_resource<engine::ButtonInput<GamepadButton>>());
  };
  if (!s.mirrored) {
    // A pad button still held when a menu comes up (the one that left the game for it) is no fresh press.
    s.pad_flags = pad_nav();
    return;
  }

  // Stands in for a missing resource, so the code below can read and clear a record without null
  // checks.
  input::PendingInput scratch;
  input::PendingInput& in = pending ? *pending : scratch;
  auto* intro = w.get_resource_mut<intro::IntroState>();
  const auto* guard = w.get_resource<FrontendModalGuard>();
  if ((intro && (intro->playing || intro->input_held)) || (guard && guard->active)) {
    clear_input_record(in, true);
    return;
  }
  if (is_text_entry(s.snapshot)) {
    // The core edits the field: its keys and text stay in the record.
    s.pad_flags = pad_nav();
    return;
  }
  // Refers to the record that `clear_input_record` resets, so whatever is needed from it must be
  // read before that call.
  const HostInputRecord& r = in.record;
  const auto* keys = w.get_resource<engine::ButtonInput<KeyCode>>();
  const auto* mouse = w.get_resource<engine::ButtonInput<MouseButton>>();
  const auto pressed = [&](KeyCode k) { return menu_key_pressed(k, keys, r); };

  const std::uint32_t flags = pad_nav();
  // Keeps the bits that were up on the last run: with confirm held and down newly pressed, only
  // down is fresh. Holding a button therefore can't confirm twice.
  const std::uint32_t fresh = flags & ~s.pad_flags;
  s.pad_flags = flags;
  const auto* clock = w.get_resource<engine::Time>();
  const double now = clock ? clock->elapsed_secs_f64() : 0.0;

  std::optional<std::array<float, 2>> pointer;
  const auto* script = w.get_resource<script::ScriptRunState>();
  // Offscreen and scripted runs take the pointer from the input record instead of the window's
  // cursor.
  if (options.offscreen || (script && script->active)) {
    pointer = record_pointer_in_window(r, options, s.viewport);
  } else {
    pointer = window.cursor;
  }

  const CanvasTransform canvas = frontend_canvas(s.viewport);
  const std::span<const FrontendEntry> rows = s.snapshot.entries;
  bool moved = false;
  if (pointer) {
    const float dx = (*pointer)[0] - s.pointer[0], dy = (*pointer)[1] - s.pointer[1];
    // Movement within one unit of the stored position is ignored, so a resting mouse doesn't pull
    // the focus back after a key moved it. The stored position changes only on accepted moves, so
    // slow drift adds up: two steps of 0.6 the same way make 1.2 and count.
    if (!(s.pointer_valid && dx * dx + dy * dy <= 1.0f)) {
      s.pointer = *pointer;
      s.pointer_valid = true;
      if (const auto k = visible_row_at(window_to_canvas(canvas, *pointer))) {
        const std::size_t candidate = s.scroll + *k;
        if (candidate < rows.size() && rows[candidate].enabled && candidate != s.focus) {
          s.focus = candidate;
          moved = true;
        }
      }
    }
  }

  const bool up = pressed(KeyCode::ArrowUp) || (fresh & kNavUp);
  const bool down = pressed(KeyCode::ArrowDown) || (fresh & kNavDown);
  // Timed repeat covers held pad directions; `nav_repeat_at` is set by the previous step.
  const bool repeat = (flags & (kNavUp | kNavDown)) && now >= s.nav_repeat_at;
  const bool text_page = is_text_page(s.snapshot);
  // A text page's window of lines, moved by `lines` (positive: up) and kept within the text.
  const auto scroll_text = [&](int lines) {
    const std::size_t last = rows.size() > kTextPageLines ? rows.size() - kTextPageLines : 0;
    // Signed arithmetic lets a scroll of 0 less 3 lines become -3 and clamp to 0 instead of
    // wrapping.
    const auto at = static_cast<std::ptrdiff_t>(s.scroll) - lines;
    s.scroll = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(at, 0, static_cast<std::ptrdiff_t>(last)));
  };
  if (up || down || repeat) {
    // Up wins when both directions apply at once.
    const int step = up || (repeat && (flags & kNavUp)) ? -1 : 1;
    s.nav_repeat_at = now + (up || down ? kRepeatFirst : kRepeatNext);
    if (text_page) {
      scroll_text(-step);
    } else {
      s.focus = step_focus(rows, s.focus, step);
      keep_focus_in_window(s);
      moved = true;
    }
  }

  // The wheel steps a notch's worth of enabled rows; Page Up and Page Down a window's worth less one, Home and
  // End to the first and the last enabled row. Each stops at the list's ends.
  // A text page moves its lines the same way.
  const int page = static_cast<int>((text_page ? kTextPageLines : kVisibleRows) - 1);
  // Later tests override earlier ones, so End beats Home, Home beats the page keys, and those beat
  // the wheel. Home and End ask for as many notches as there are rows, which is enough to reach
  // either end from anywhere.
  int notches = r.wheelY;
  if (pressed(KeyCode::PageUp)) notches = page;
  if (pressed(KeyCode::PageDown)) notches = -page;
  if (pressed(KeyCode::Home)) notches = static_cast<int>(rows.size());
  if (pressed(KeyCode::End)) notches = -static_cast<int>(rows.size());
  if (text_page) {
    scroll_text(notches);
  } else if (notches != 0 && !rows.empty()) {
    const std::size_t wheeled = wheel_focus(rows, s.focus, notches);
    if (wheeled != s.focus) {
      s.focus = wheeled;
      keep_focus_in_window(s);
      moved = true;
    }
  }

  // Requires a pointer, so `on_canvas` holds a value wherever `click` is true.
  const bool click = ((mouse && mouse->just_pressed(MouseButton::Left)) || (r.buttonsPressed & input::kButtonLeft)) &&
                     pointer.has_value();
  const std::optional<std::array<float, 2>> on_canvas =
      pointer ? std::optional(window_to_canvas(canvas, *pointer)) : std::nullopt;
  // The pointer step above has usually moved the focus to the row under the cursor, so one click
  // both focuses and chooses. The `focus >= scroll` test comes first because the unsigned
  // subtraction would wrap otherwise.
  const bool on_focused = click && s.focus >= s.scroll && s.focus - s.scroll < kVisibleRows &&
                          in_canvas_box(*on_canvas, visible_row_rect(s.focus - s.scroll));
  const std::uint32_t revision = s.snapshot.revision;
  const auto focus_index = static_cast<std::uint32_t>(s.focus);

  if (s.snapshot.stage == FrontendScreenMainMenu && (pressed(KeyCode::KeyI) || (r.padButtons & kPadLeftShoulder) ||
                                                     (click && in_canvas_box(*on_canvas, kReplayButton)))) {
    // The core is told the current focus before the introduction takes over, since this path
    // returns ahead of the usual focus command.
    SubmitFrontendCommand(revision, FrontendCommandFocus, focus_index);
    if (intro) {
      intro->playing = true;
      intro->elapsed = intro->waited = 0;
      intro->armed = intro->voice_started = false;
    }
    s.intro_active = true;
    s.intro_frame = 0;
    clear_input_record(in, true);
    return;
  }

  bool accepted = false;
  // At most one command goes out per wait, and a refused one also starts the wait. Back outranks
  // Delete, which outranks Choose. Presses made during the wait are dropped, not queued.
  if (now >= s.command_ready_at) {
    bool called = false;
    if (pressed(KeyCode::Escape) || (fresh & kNavBack)) {
      called = true;
      accepted = SubmitFrontendCommand(revision, FrontendCommandBack, 0);
    } else if (can_delete_hero(s.snapshot, s.focus) &&
               (pressed(KeyCode::Delete) || (click && in_canvas_box(*on_canvas, kDeleteButton)))) {
      called = true;
      accepted = SubmitFrontendCommand(revision, FrontendCommandDelete, 0);
    } else if ((on_focused || pressed(KeyCode::Enter) || pressed(KeyCode::Space) ||
                (fresh & (kNavConfirm | kNavStart))) &&
               s.focus < rows.size() && rows[s.focus].enabled) {
      called = true;
      accepted = SubmitFrontendCommand(revision, FrontendCommandChoose, focus_index);
    }
    if (called) s.command_ready_at = now + kCommandWait;
  }
  // An accepted command makes a separate focus report unnecessary; a refused or absent one still
  // leaves the core to be told of the move.
  if (moved && !accepted) SubmitFrontendCommand(revision, FrontendCommandFocus, static_cast<std::uint32_t>(s.focus));
  clear_input_record(in, false);
}

}  // namespace skarvendel_host::app::frontend
