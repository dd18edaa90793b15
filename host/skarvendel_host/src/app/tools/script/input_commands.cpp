// The script's pointer, button, key, text, tile and walking commands: they act only on the host input
// record and the runner's timed queues.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/frame/keys/host_keys.hpp"
#include "app/world/input/input.hpp"
#include "app/tools/script/runner_internal.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::script {

namespace {

// Converts to an integer by dropping the fraction (-3.7 gives -3) and clamping at both ends. NaN
// must be tested first: it fails both range comparisons and would reach the cast, which is
// undefined for it.
std::int32_t saturate(float v) {
  if (std::isnan(v)) return 0;
  // As a float this constant rounds to 2147483648, so the test catches the first value too large
  // for the cast.
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::optional<std::int32_t> sdl_code(engine::KeyCode key) {
  if (auto code = keys::keycode_to_sdl(key)) return static_cast<std::int32_t>(*code);
  return std::nullopt;
}

// The point inside the view rectangle less a 24-pixel margin, or none.
std::optional<std::pair<std::int32_t, std::int32_t>> inside_margin(const view_2d::View2dLayout& layout, float x,
                                                                   float y) {
  const auto& v = layout.view;
  // Written as a negated "inside" test so that a NaN coordinate is rejected too. With the view at
  // x 0 and 640 wide, x passes from 24 up to but not including 616.
  if (!(x >= static_cast<float>(v.x) + 24 && y >= static_cast<float>(v.y) + 24 &&
        x < static_cast<float>(v.x) + v.width - 24 && y < static_cast<float>(v.y) + v.height - 24))
    return std::nullopt;
  return std::pair{saturate(x), saturate(y)};
}

float distance(std::pair<float, float> a, std::pair<float, float> b) {
  return std::hypot(b.first - a.first, b.second - a.second);
}

std::pair<float, float> direction(std::pair<float, float> from, std::pair<float, float> to, float length) {
  const float inverse = 1.0f / length;
  // A zero length gives an infinite inverse; the result is then no direction rather than NaN
  // components.
  if (!(inverse > 0) || !std::isfinite(inverse)) return {0, 0};
  return {(to.first - from.first) * inverse, (to.second - from.second) * inverse};
}

// Turns in radians off the straight line, indexed by the stuck count: straight first, then left
// and right by growing angles.
constexpr float kDetours[] = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -1.5f};

// One pass of a walk that repeats by postponing itself. The runner carries the attempt count,
// starting level, last position and stuck count from pass to pass.
Outcome walk_2d(Frame& f, const command::WalkTo& c) {
  ScriptRunner& r = f.runner;
  // Escape is tapped before any walking while one of these is open. This branch leaves the attempt
  // count alone, so it uses up none of the walk's tries.
  if (f.ui_word & (HostUiFlagStore | HostUiFlagQuestText | HostUiFlagGameMenu)) {
    if (auto escape = sdl_code(engine::KeyCode::Escape)) f.tap_key(*escape);
    return f.postpone(0.6f);
  }
  const std::uint8_t level = f.scene ? f.scene->level_number : 0;
  bool ended = false;
  // The first pass records the level. A later pass on another level ends the walk, since the
  // target tile belongs to the level it started on.
  if (r.attempts == 0)
    r.walk_level = level;
  else if (!r.walk_level || *r.walk_level != level)
    ended = true;
  if (!ended) {
    const auto p = reference_point(f.scene);
    const std::pair<float, float> t{static_cast<float>(c.x) + 0.5f, static_cast<float>(c.y) + 0.5f};
    // Less than half a tile since the last pass counts as stuck. Progress does not lower the
    // count, so a detour angle stays in use until the next stuck pass; at 7 the index wraps to
    // straight ahead.
    if (r.walk_last && distance(*r.walk_last, p) < 0.5f) ++r.stuck_steps;
    r.walk_last = p;
    const std::size_t index = r.stuck_steps % std::size(kDetours);
    const float angle = kDetours[index];
    const float d = distance(p, t);
    const auto dir = direction(p, t, d);
    const float hold = std::min(c.seconds, 2.0f);
    // A tile in view is clicked, not held: the hero walks its path onto the tile and stands there, as a
    // trigger needs. A held button walks on toward whatever tile lies under the pointer while the view
    // scrolls with the hero, and so runs past the target.
    float press = hold;
    std::optional<std::pair<std::int32_t, std::int32_t>> point;
    // Only the straight heading clicks the target itself; a detour has to aim elsewhere.
    if (index == 0 && f.layout) point = tile_to_screen(*f.layout, t.first, t.second);
    if (point) press = kClickRelease;
    if (!point && f.layout) {
      // Rotates the unit direction by the detour angle. The turned target lies as far away as the
      // real one, and the search below looks at most 8 tiles along it.
      const std::pair<float, float> turned{std::cos(angle) * dir.first - std::sin(angle) * dir.second,
                                           std::sin(angle) * dir.first + std::cos(angle) * dir.second};
      point = find_click_point_toward(*f.layout, p, {p.first + d * turned.first, p.second + d * turned.second}, 8.0f);
    }
    if (point) {
      f.input.pointerX = point->first;
      f.input.pointerY = point->second;
      f.queue_press(kButtonLeft, kTargetPressDelay, press);
    }
    // Farther than 0.75 tile from the centre means another pass, up to 24 times. After that the
    // step completes even if the hero has not arrived. The wait uses the full hold time even when
    // the press was a short click.
    if (d > 0.75f && r.attempts < 24) {
      ++r.attempts;
      return f.postpone(hold + 0.4f);
    }
  }
  // Cleared so that the next walk starts on the straight heading with no old position to compare
  // against.
  r.stuck_steps = 0;
  r.walk_last.reset();
  return Outcome::Completed;
}

}  // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> tile_to_screen(const view_2d::View2dLayout& layout, float tx,
                                                                    float ty) {
  const auto [x, y] = layout.map(tx, ty);
  return inside_margin(layout, x, y);
}

std::optional<std::pair<std::int32_t, std::int32_t>> find_click_point_toward(const view_2d::View2dLayout& layout,
                                                                             std::pair<float, float> from,
                                                                             std::pair<float, float> to,
                                                                             float max_distance) {
  const float l = distance(from, to);
  const float s = std::min(l, max_distance);
  if (!(s > 0.5f)) return std::nullopt;
  // Divides by the full distance, not the limited one, so that t counts in tiles.
  const auto dir = direction(from, to, l);
  for (float t = s;; t -= 0.5f) {
    const auto [x, y] = layout.map(from.first + t * dir.first, from.second + t * dir.second);
    if (auto p = inside_margin(layout, x, y); p && !layout.blocked_at(x, y)) return std::pair{saturate(x), saturate(y)};
    if (!(t - 0.5f > 0.5f)) break;
  }
  return std::nullopt;
}

Outcome run(Frame& f, const command::Pointer& c) {
  f.input.pointerX = c.x;
  f.input.pointerY = c.y;
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Click& c) {
  // Without a position the click lands wherever the pointer already is.
  if (c.position) std::tie(f.input.pointerX, f.input.pointerY) = *c.position;
  f.input.buttonsHeld |= c.button;
  f.input.buttonsPressed |= c.button;
  f.queue_release(c.button, kClickRelease);
  return Outcome::Completed;
}

// Unlike a click, this queues no release; a later release step has to end it.
Outcome run(Frame& f, const command::Hold& c) {
  f.input.buttonsHeld |= c.button;
  f.input.buttonsPressed |= c.button;
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Release& c) {
  f.input.buttonsReleased |= c.button;
  f.input.buttonsHeld &= ~c.button;
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Ctrl& c) {
  // Kept for the key command, which reads it to tell a chord from a camera hotkey.
  f.runner.ctrl_held = c.down;
  if (auto code = sdl_code(engine::KeyCode::ControlLeft))
    f.push_key_event(*code, c.down ? std::uint16_t{0x0040} : std::uint16_t{0}, c.down);  // left Control
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Key& c) {
  // With Control held the key is a chord (Ctrl+T: ray tracing), as the window's input tells them apart.
  const bool camera_key = (c.key == engine::KeyCode::KeyF || c.key == engine::KeyCode::KeyT) && !f.runner.ctrl_held;
  // The hotkey applies only in the 3D view, in game, with no interface flag but the automap set.
  // Otherwise the key falls through to an ordinary tap.
  if (camera_key && !f.view_2d && f.scene && f.scene->in_game && (f.ui_word & ~HostUiFlagAutomap) == 0) {
    f.input.options |= c.key == engine::KeyCode::KeyF ? input::kOptionToggleView : input::kOptionCycleView;
    module_logger(kModule)->info("script: camera hotkey {} (camera mode {})",
                                 c.key == engine::KeyCode::KeyF ? "KeyF" : "KeyT", f.scene->camera_mode);
    return Outcome::Completed;
  }
  if (auto code = sdl_code(c.key)) f.tap_key(*code);
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Text& c) {
  input::append_text_input(f.input.text, c.text);
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Tile& c) {
  if (f.view_2d) {
    const auto p = f.layout ? tile_to_screen(*f.layout, static_cast<float>(c.x) + 0.5f, static_cast<float>(c.y) + 0.5f)
                            : std::nullopt;
    // A tile off the view only logs a warning; the pointer stays put and the script goes on.
    if (!p) {
      module_logger(kModule)->warn("script: tile {},{} is outside the 2D view", c.x, c.y);
      return Outcome::Completed;
    }
    std::tie(f.input.pointerX, f.input.pointerY) = *p;
    // Hover is button 0: the pointer moves and nothing is pressed.
    if (c.button) f.queue_press(c.button, kTargetPressDelay, kClickRelease);
    return Outcome::Completed;
  }
  f.target_in_3d(c.x, c.y, 0, kHoverFrames, c.button, kClickRelease);
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::WalkTo& c) {
  if (f.view_2d) return walk_2d(f, c);
  // Seconds become frames at 60 a second, so 2.5 gives 150. fmax also turns NaN into 1.
  const float wanted = std::fmax(c.seconds * 60.0f, 1.0f);
  // The negated test keeps values too large for 32 bits away from the cast.
  std::uint32_t frames = !(wanted < 4294967295.0f) ? 0xFFFFFFFFu : static_cast<std::uint32_t>(wanted);
  if (frames < 3) frames = 2;
  f.target_in_3d(c.x, c.y, 0, frames, kButtonLeft, c.seconds);
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Pad& c) {
  ScriptRunner& r = f.runner;
  using Action = command::Pad::Action;
  const std::uint32_t bit = 1u << c.index;
  r.pad_driven = true;
  switch (c.action) {
    case Action::Hold: r.pad_buttons |= bit; break;
    case Action::Release: r.pad_buttons &= ~bit; break;
    case Action::Tap:
      r.pad_buttons |= bit;
      // The tap's release is timed on the runner's clock, so the button stays down after this step
      // completes.
      r.pad_release_queue.emplace_back(r.clock + kClickRelease, bit);
      break;
    case Action::Axes:
      // A trigger has one axis and uses only x. A stick fills two neighbours: index 2 writes axes
      // 2 and 3.
      if (c.index >= 4) {
        r.pad_axes[c.index] = input::trigger_axis(c.x);
      } else {
        r.pad_axes[c.index] = input::stick_axis(c.x);
        r.pad_axes[c.index + 1] = input::stick_axis(c.y);
      }
      break;
  }
  return Outcome::Completed;
}

}  // namespace skarvendel_host::app::script
