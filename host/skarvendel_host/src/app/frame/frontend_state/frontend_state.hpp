#pragma once
// The front end's state: the copy of the core's front-end record taken this frame, the host menu's focus,
// scroll, flags and timers, and the entities of the stage, the camera, the menu and the preview. The
// guard keeps a key that closes the brightness calibration from reaching the menu. `frontend_state_json`
// is the front end's object in the state dump of scripted runs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "ecs/world.hpp"
#include "app/frame/frontend_bridge/frontend_bridge.hpp"

namespace skarvendel_host::app::frontend {

using frontend_bridge::FrontendEntry;
using frontend_bridge::FrontendSnapshot;

// The menu shows a window of this many rows.
inline constexpr std::size_t kVisibleRows = 8;
// A text page shows this many of its lines.
inline constexpr std::size_t kTextPageLines = 13;

// Navigation bits of `FrontendState::pad_flags`.
inline constexpr std::uint32_t kNavConfirm = 1, kNavBack = 2, kNavUp = 4, kNavDown = 8, kNavStart = 16;

struct FrontendState {
  std::optional<std::pair<std::uint32_t, std::uint64_t>> preview_key;  // class, model-source revision
  FrontendSnapshot snapshot;
  std::string menu_signature;
  std::size_t focus = 0;
  std::size_t scroll = 0;  // first row of the visible window (a text page's first line shown)
  std::optional<ecs::Entity> menu_root;
  std::array<float, 2> viewport{0, 0};  // logical window size used for layout
  std::optional<ecs::Entity> camp_camera, camp_stage, preview_root;
  std::array<float, 2> pointer{0, 0};  // pointer last used for hovering, logical pixels
  double nav_repeat_at = 0;            // a held pad direction steps again from this clock time
  double command_ready_at = 0;         // no select, back or delete before this clock time
  std::uint32_t intro_frame = 0;
  std::uint32_t portrait_frame = 0;
  std::uint32_t pad_flags = 0;  // navigation bits of the previous frame
  bool active = false;          // the host front end is in charge of a core front-end screen
  bool launching = false;       // the core left its menus for a game that is not up yet
  bool mirrored = false;        // the host draws the core's screen and takes its input
  bool intro_active = false;
  bool portrait_animated = false;
  bool pointer_valid = false;
};

struct FrontendModalGuard {
  bool active = false;    // front-end input is swallowed this frame
  bool was_open = false;  // the calibration screen was open in the previous frame
  bool hold = false;      // the guard carries over while a confirm or back input stays held
};

// {"active", "launching", "mirrored", "intro_active", "portrait_animated", "intro_frame",
// "portrait_frame", "stage", "revision", "focus", "scroll", "title", "subtitle", "hero", "class", "entries"}.
nlohmann::json frontend_state_json(const FrontendState& s);

}  // namespace skarvendel_host::app::frontend
