#pragma once
// The host's top plugin and its per-frame core driver. `SkarvendelHostPlugin` adds the host modules,
// starts the game core with the argument list built from the options (keeping the `CoreHandle` as a
// main-thread resource until the app ends) and registers `drive_core_frame`: it hands the frame's
// `PendingInput` to the core, ticks the core with the host clock, follows its render mode, copies its
// Survivors state for the rolling origin, checks the frame record (`view_core_frame`; in the HD 2D mode
// also the HD frame and the hero poses), publishes the views as `CoreFrame` for the modules that run
// after it and copies what it keeps into `SceneState` (with the frame's sound events appended to its
// pending list), `CoreFrameRecord`, `GameAudio` (when the core's audio levels change) and `LevelUpload`
// (when the level revision changes). A malformed record is
// logged once, when its defects first show. When the core ends, the app exits with success; on the
// app's exit the core is shut down in Last.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/core_frame.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/core/core_readers.hpp"
#include "app/frame/core/core_start.hpp"
#include "engine/engine.hpp"
#include "app/frame/error.hpp"
#include "app/frame/options/host_options.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app {

// A failed core start, left by the plugin's build for the caller that assembled the app.
struct CoreStartFailure {
  Error error;
};

// The host clock: the real frame time in whole milliseconds for `HostTick`, the fraction below a millisecond
// carried to the next frame. The core paces its ticks by this time and itself drops what lies more than ten
// ticks behind, so a slow frame reaches it whole and the game keeps its speed at a few frames a second; only
// a stall of more than a second is cut, so that a networked game does not race through it afterwards.
struct HostClock {
  double carry_ms = 0;
};
inline constexpr double kMaxTickMs = 1000.0;
std::int32_t host_clock_step(HostClock& clock, double frame_ms);

// The core driver's own state.
struct CoreDriver {
  HostClock clock;
  HostTickResult last_result{};  // of the last tick; a held frame keeps it
  bool ended = false;
  std::uint64_t ticks = 0;
  std::string frame_problems, hd_problems, atlas_problems;  // the defects last logged, empty once whole
  core::GraphicsFacts graphics_facts;                       // last handed to the core's graphics report
  bool graphics_report_handed = false;
};

// Ticks the core once, publishes its frame record and copies what it holds (exclusive: it runs while the
// core waits).
void drive_core_frame(ecs::World& world);

// The most milliseconds the core may be given when an exact stop is `left` ticks away, its ticks `tick_ms`
// long and its clock `backlog_ms` past its next tick's time; none when it owes more ticks than that already.
std::optional<std::int32_t> exact_stop_step(std::uint32_t left, std::int32_t tick_ms, std::int32_t backlog_ms);

// Last, in `CoreShutdownSystems`: on the app's exit message, shuts the core down (the host's modules have
// let go of it by then).
void shut_down_core(ecs::Commands commands, ecs::MessageReader<engine::AppExit> exits);

// The host's debug hotkey: Ctrl+O, from the keyboard or the input record, toggles the camera rig's free
// orbit and logs "free orbit on" or "free orbit off".
struct DebugHotkeyState {
  keys::ChordHeld held;
};
void debug_hotkeys(ecs::World& world);

struct SkarvendelHostPlugin : engine::NamedPlugin<SkarvendelHostPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::SkarvendelHostPlugin";
  HostOptions options;
  std::filesystem::path program_dir;
  // The start-up look, resolved by the caller before the window opens; without it the build resolves it
  // from the options, and a failure is a start failure ("look settings: ...").
  std::optional<look::LookSettings> look;
  SkarvendelHostPlugin(HostOptions o, std::filesystem::path dir) : options(std::move(o)), program_dir(std::move(dir)) {}
  void build(engine::App& app) override;
};

// The start-failure message: logged, and shown in a message box when the run has a window. The advice to
// choose the data folder follows only a missing-data reason (the core's "Data File Error").
std::string start_failure_text(const std::string& error);

}  // namespace skarvendel_host::app
