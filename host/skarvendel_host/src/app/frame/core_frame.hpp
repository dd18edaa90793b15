#pragma once
// The core's per-frame records as the host's modules see them. The core driver (`host_plugin.hpp`)
// ticks the core in `CoreDriverSystems` and publishes the checked views of that tick as `CoreFrame`;
// modules that read them order their systems after that set. The views point into the core's memory:
// valid until the driver's next tick, so they are never kept across frames.
#include <optional>

#include "core/core_readers.hpp"
#include "core/frame_views.hpp"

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

}  // namespace skarvendel_host::app
