/*
 * Lists the core's pad bindings as menu rows and turns presses on the pad into rebind requests.
 * reload_bindings fills the state with the visible entries, and append_controller_rows then makes
 * rows whose actions come back through run_pad_action. A PadBinding action starts a capture in
 * PauseMenuState, and capture_step carries it on with each frame's input until a key, one button
 * or a pair of buttons ends it. The pad side of a capture reads pad_held, so
 * handle_pause_menu_input has to set that from pad_mask first.
 */
#include "app/interface/pause_menu/bindings.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "app/interface/pause_menu/operations.hpp"

namespace skarvendel_host::app::pause_menu {

namespace {

constexpr double kStatusSeconds = 4.0;

// Pad button code of each raw controller bit (SDL order); 0 for bits without one (Guide).
constexpr std::uint32_t kCodeOfRawBit[15] = {4, 5, 6, 7, 13, 0, 12, 8, 9, 10, 11, 14, 15, 16, 17};

// The mask must not be zero: countr_zero would then give 32, which is no button code.
std::uint32_t lowest_code(std::uint32_t mask) { return static_cast<std::uint32_t>(std::countr_zero(mask)); }

// The entry's name up to its first NUL, with invalid UTF-8 replaced.
std::string entry_name(const KeyBindingEntry& e) {
  // The name may fill its whole array without a NUL, so the search is bounded by the array's size.
  const std::size_t n = strnlen(e.name, sizeof e.name);
  std::string out;
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(e.name[i]);
    // Sequence length from the lead byte; 0 for a byte that cannot start a character, such as a
    // stray continuation byte.
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(e.name[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(e.name + i, len);
      i += len;
    } else {
      // Skips one byte, not the length the lead byte promised, so a good character right after a
      // broken one is kept: 0xE9 0x41 gives U+FFFD and then "A".
      out += "\uFFFD";
      ++i;
    }
  }
  return out;
}

void set_status(PauseMenuState& s, std::string text, double now) { s.status = {std::move(text), now + kStatusSeconds}; }

// Takes the raw buttons as already seen. The menu does not update previous_pad_buttons while a
// capture runs, so a button still held at its end would otherwise count as a new press and work
// the menu on the next frame.
void end_capture(PauseMenuState& s, std::string status, double now, const HostInputRecord& record) {
  s.capture.phase = kCaptureNone;
  set_status(s, std::move(status), now);
  s.previous_pad_buttons = record.padButtons;
}

// Button 0 with modifier 0 clears the binding. The capture ends whether or not the core accepts
// the request.
void send_rebind(PauseMenuState& s, std::uint32_t button, std::uint32_t modifier, double now,
                 const HostInputRecord& record) {
  const bool accepted = HostRebindKey(s.capture.binding, button, modifier);
  const char* text = !accepted                      ? "Could not save binding."
                     : button == 0 && modifier == 0 ? "Binding cleared."
                                                    : "Binding saved.";
  end_capture(s, text, now, record);
}

}  // namespace

// Raw bit 0 becomes code 4, so raw 0x1 gives mask 0x10. Raw bits whose code is 0 are dropped; the
// triggers are not in the raw word and fill codes 2 and 3.
std::uint32_t pad_mask(std::uint32_t raw, std::int16_t left_trigger, std::int16_t right_trigger) {
  std::uint32_t mask = 0;
  for (std::uint32_t bit = 0; bit < std::size(kCodeOfRawBit); ++bit)
    if ((raw >> bit & 1) && kCodeOfRawBit[bit]) mask |= 1u << kCodeOfRawBit[bit];
  if (left_trigger >= kTriggerHeld) mask |= 1u << 2;
  if (right_trigger >= kTriggerHeld) mask |= 1u << 3;
  return mask;
}

// Counts 0 and 5 give one page, 6 gives two. The result is at least 1, so callers can subtract 1
// or wrap by it.
std::uint32_t binding_pages(std::uint32_t count) { return (std::max<std::uint32_t>(count, 1) + 4) / 5; }

// A page past the end leaves the list empty, since first is then not below end.
void reload_bindings(PauseMenuState& s) {
  s.binding_count = std::min(HostKeyBindingCount(), kMaxBindings);
  s.bindings.clear();
  const std::uint32_t first = s.binding_page * 5, end = std::min(first + 5, s.binding_count);
  for (std::uint32_t i = first; i < end; ++i) {
    KeyBindingEntry e{};
    if (HostGetKeyBinding(i, &e, sizeof e)) s.bindings.push_back(e);
  }
}

void append_controller_rows(PauseMenuState& s, std::vector<PauseMenuRow>& rows) {
  if (s.page.kind != PauseMenuPage::Kind::Controller) return;
  // build_option_rows has already added a Back row; it goes out here and in again at the end, so
  // that it stays last in the focus order.
  std::erase_if(rows, [](const PauseMenuRow& r) { return r.key == "back"; });
  const std::uint32_t pages = binding_pages(s.binding_count);
  s.binding_page = std::min(s.binding_page, pages - 1);

  PauseMenuRow style;
  style.key = "pad_style";
  style.label = "Controller style";
  style.kind = RowKind::Choice;
  style.value_text = std::string(pad_style_name(s.pad_style));
  style.action = {ActionKind::ChangePadStyle};
  style.rect = {95, 275, 1105, 325};
  rows.push_back(std::move(style));

  for (std::size_t i = 0; i < s.bindings.size() && i < 5; ++i) {
    const KeyBindingEntry& e = s.bindings[i];
    const std::uint32_t index = s.binding_page * 5 + static_cast<std::uint32_t>(i);
    PauseMenuRow r;
    r.key = "pad_binding";
    r.label = entry_name(e);
    r.kind = RowKind::Choice;
    r.value_text = s.capture.phase != kCaptureNone && s.capture.binding == index
                       ? "Press a button\u2026"
                       : binding_value_text(s.pad_style, e.button, e.modifier);
    r.action = {ActionKind::PadBinding, MenuRequestKind::ResumeGame, {}, index};
    r.enabled = e.available != 0;
    // Rows are 50 high and 51 apart: the fifth spans 534 to 584 and ends above the page row at
    // 590.
    const float y = 330 + 51 * static_cast<float>(i);
    r.rect = {95, y, 1105, y + 50};
    rows.push_back(std::move(r));
  }

  PauseMenuRow page;
  page.key = "pad_page";
  page.label = "Bindings page";
  page.kind = RowKind::Choice;
  page.value_text = s.binding_count == 0 ? "Unavailable" : fmt::format("{} / {}", s.binding_page + 1, pages);
  page.action = {ActionKind::PadPage};
  page.enabled = s.binding_count > 5;
  page.rect = {95, 590, 1105, 640};
  rows.push_back(std::move(page));

  PauseMenuRow back;
  back.key = "back";
  back.label = "Back";
  back.kind = RowKind::Button;
  back.action = {ActionKind::Back};
  back.rect = {405, 860, 795, 926};
  rows.push_back(std::move(back));
}

bool run_pad_action(PauseMenuState& s, const PauseMenuAction& action, int d, double now) {
  switch (action.kind) {
    case ActionKind::ChangePadStyle: s.pad_style = static_cast<std::uint8_t>(wrap(s.pad_style + d, 3)); return true;
    case ActionKind::PadPage:
      s.binding_page = static_cast<std::uint32_t>(
          wrap(static_cast<int>(s.binding_page) + d, static_cast<int>(binding_pages(s.binding_count))));
      return true;
    case ActionKind::PadBinding:
      s.capture = {now, action.binding, 0, kCaptureWaiting};
      // Deadline 0 means the text does not expire, so the prompt stays up until the capture sets a
      // deadline.
      s.status = {"Release buttons; press one or hold one and press another. Hold right face to cancel, left to clear.",
                  0};
      return true;
    default: return false;
  }
}

// Goes from waiting to armed to a first button. Keyboard keys are checked before the pad in each
// phase, so Escape and Delete work even while buttons are held.
void capture_step(PauseMenuState& s, const HostInputRecord& record, double now) {
  if (s.capture.phase == kCaptureNone) return;
  if (frame_key_pressed(record, engine::KeyCode::Escape)) return end_capture(s, "Binding cancelled.", now, record);
  if (frame_key_pressed(record, engine::KeyCode::Delete) || frame_key_pressed(record, engine::KeyCode::Backspace)) {
    const bool accepted = HostRebindKey(s.capture.binding, 0, 0);
    return end_capture(s, accepted ? "Binding cleared." : "Could not clear binding.", now, record);
  }
  const std::uint32_t held = s.pad_held;
  CaptureState& c = s.capture;
  if (c.phase == kCaptureWaiting) {
    // The button that activated the row may still be down; without this wait it would be captured
    // as the new binding.
    if (held == 0) c.phase = kCaptureArmed;
  } else if (c.first == 0) {
    if (held != 0) {
      // Of several buttons pressed in one frame the lowest code becomes the first: codes 4 and 6
      // together give first 4, and if both are still held next frame, button 6 with modifier 4 is
      // sent.
      c.first = lowest_code(held);
      c.start = now;
    }
  } else {
    const std::uint32_t first_bit = 1u << c.first;
    if (const std::uint32_t others = held & ~first_bit)
      return send_rebind(s, lowest_code(others), c.first, now, record);
    // Codes 5 and 6 can still be bound by a short press: code 5 held from 10.0 to 10.5 is bound,
    // but still down at 11.5 it cancels. Other codes have no hold action and go on waiting for a
    // second button or the release.
    if ((held & first_bit) && now - c.start >= kHoldSeconds) {
      if (c.first == 5) return end_capture(s, "Binding cancelled.", now, record);
      if (c.first == 6) return send_rebind(s, 0, 0, now, record);
    } else if (held == 0) {
      return send_rebind(s, c.first, 0, now, record);
    }
  }
  s.status.deadline = now + kStatusSeconds;
}

}  // namespace skarvendel_host::app::pause_menu
