#pragma once
// The host's top plugin and its per-frame core driver. `SkarvendelHostPlugin` adds the host modules,
// starts the game core with the argument list built from the options (keeping the `CoreHandle` as a
// main-thread resource until the app ends) and registers `drive_core_frame`, which ticks the core with
// the host clock, checks the frame record (`view_core_frame`), publishes it as `CoreFrame` for the
// modules that run after it and copies it into `SceneState` and `CoreFrameRecord`. When the core ends,
// the app exits with success.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core_frame.hpp"
#include "core/core_start.hpp"
#include "engine/engine.hpp"
#include "error.hpp"
#include "host_options.hpp"
#include "hostinterface/host_api.hpp"

namespace skarvendel_host::app {

// The core's handle as the app keeps it; its presence means the core runs.
using EmbeddedCore = core::CoreHandle;

// A failed core start, left by the plugin's build for the caller that assembled the app.
struct CoreStartFailure {
  Error error;
};

// What the core handed over in this engine frame.
struct CoreFrameRecord {
  std::vector<HostSoundEvent> sound_events;  // of this engine frame only; the audio module takes them out
  std::uint64_t presentation_generation = 0; // changes whenever the core presents a new frame
  bool presented = false;
  std::uint32_t frame_tick = 0;              // tick stamped on the core's presented frame
  std::uint32_t current_tick = 0;
};

// The host clock: engine frame time in whole milliseconds for `HostTick`, each step capped, the
// fraction below a millisecond carried to the next frame.
struct HostClock {
  double carry_ms = 0;
};
inline constexpr double kMaxTickMs = 100.0;
std::int32_t host_clock_step(HostClock& clock, double frame_ms);

// The core driver's own state.
struct CoreDriver {
  HostClock clock;
  bool ended = false;
  std::uint64_t ticks = 0;
};

// The host system set of the entity presenters; the core driver runs before it.
struct EntitySystems {};

// Ticks the core once, publishes its frame record and copies what it holds (exclusive: it runs while the
// core waits).
void drive_core_frame(ecs::World& world);

struct SkarvendelHostPlugin : engine::NamedPlugin<SkarvendelHostPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::SkarvendelHostPlugin";
  HostOptions options;
  std::filesystem::path program_dir;
  SkarvendelHostPlugin(HostOptions o, std::filesystem::path dir) : options(std::move(o)), program_dir(std::move(dir)) {}
  void build(engine::App& app) override;
};

// The start-failure message: logged, and shown in a message box when the run has a window.
std::string start_failure_text(const std::string& error);

}  // namespace skarvendel_host::app
