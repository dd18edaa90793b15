#pragma once
// The 3D loading screen (`LoadingPlugin`): when the core enters a level it covers the window until every
// model of the level has spawned and every mesh and texture the scene uses is prepared in the render world
// on three consecutive frames, and the 3D view drawn behind it has done its first frames' one-time GPU work
// (its pipelines made, every shadow map drawn once, the scene's textures read out; three consecutive
// frames without any, waited for at most kSettleSeconds), then opens its gate once for that level. While
// it holds a level the core driver does not advance a single-player game and drops the presses, text and
// pointer of its input; the releases and the host's one-shot requests (the view keys) wait for the first
// tick after the gate (a multiplayer game goes on with them alone). After a load failure, or once loading has taken 30 s, Enter opens the gate early. Outside a level
// the screen shows a one-line message while the core waits for its world or the front end launches a game.
// With SKARVENDEL_LOAD_TIMING on it logs the gate's opening, a timing line per frame until 12 s after and
// the end of those lines.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/frame/load_timing.hpp"
#include "app/interface/loading/readiness.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::loading {

struct LoadingScreenState {
  std::optional<ecs::Entity> root, status_text, bar_fill;
  bool level_key_set = false;
  std::array<std::uint8_t, 2> level_key{};  // level, level type
  bool showing = false;
  bool outside_visible = false;
  double start_time = 0;
  std::optional<LoadClock::time_point> gate_started;
  double timing_until = 0;
  double next_text_refresh = 0;
  std::string last_text;
  bool last_continue_mode = false;
  std::uint8_t stable_frames = 0;
  std::uint8_t settled_frames = 0;  // of the stable frames, the consecutive ones without one-time GPU work
  double ready_since = 0;           // when the stable frames began
};

inline constexpr double kContinueAfterSeconds = 30.0;
inline constexpr double kSettleSeconds = 3.0;
inline constexpr double kTimingWindowSeconds = 12.0;

struct LoadingSpawned {
  ecs::Entity root, status_text, bar_fill;
};
LoadingSpawned spawn_loading_screen(ecs::World& world);

// Once per frame in PostUpdate, before the interface is prepared.
void loading_screen_update(ecs::World& world);

// The core driver's question before its tick: does the screen hold the level the core plays?
bool loading_holds_core(const ecs::World& world);

struct LoadingPlugin : engine::NamedPlugin<LoadingPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::loading::LoadingPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::loading
