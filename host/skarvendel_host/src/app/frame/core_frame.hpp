#pragma once
// The core's per-frame records as the host's modules see them. The core driver (app/host/host_plugin.hpp)
// ticks the core in `CoreDriverSystems` and publishes the checked views of that tick as `CoreFrame`;
// modules that read them order their systems after that set. The views point into the core's memory:
// valid until the driver's next tick, so they are never kept across frames. The core's handle, while it
// runs, and its shut-down set in Last are here too, so that modules need not include the driver.
#include <cstdint>
#include <optional>

#include "app/frame/core/core_readers.hpp"
#include "app/frame/core/core_start.hpp"
#include "app/frame/core/frame_views.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app {

using core::HdFrameView;
using core::HostFrameView;

// The records of this engine frame's tick: the frame record (none before the first tick, after the core
// ended and when the record failed its check) and, in the HD 2D mode, the HD frame for its presenter.
struct CoreFrame {
  std::optional<HostFrameView> view;
  std::optional<HdFrameView> hd;
};

// The poses of the heroes that hero models show, refreshed after every tick in the HD 2D mode.
struct CorePoseTable {
  core::PoseTable poses;
};

// The core driver's set in Update.
struct CoreDriverSystems {};

// The core's handle as the app keeps it; its presence means the core runs.
using EmbeddedCore = core::CoreHandle;
inline bool core_running(const ecs::World& world) { return world.contains_non_send<EmbeddedCore>(); }

// What the core handed over in this engine frame.
struct CoreFrameRecord {
  std::uint64_t presentation_generation = 0;  // changes whenever the core presents a new frame
  bool presented = false;
  std::uint32_t frame_tick = 0;  // tick stamped on the core's presented frame
  std::uint32_t current_tick = 0;
};

// The core's shut-down on the app's exit, in Last; systems that must let go of the core first run before it.
struct CoreShutdownSystems {};

}  // namespace skarvendel_host::app
