#pragma once
// The core's frame record as the host's modules see it. The core driver (`host_plugin.hpp`) ticks the
// core in `CoreDriverSystems` and publishes the checked record of that tick as `CoreFrame`; modules that
// read it order their systems after that set. The record's memory is the core's: valid until the
// driver's next tick, so it is never kept across frames.
#include <cstdint>
#include <optional>
#include <span>

#include "hostinterface/host_api.hpp"

namespace skarvendel_host::app {

// A checked, read-only view of the core's frame record, valid until the next `HostTick`.
struct HostFrameView {
  const HostFrame* frame = nullptr;
  std::span<const HostEntity> entities;
  std::span<const HostLight> lights;
  std::span<const HostSoundEvent> sound_events;
};
// None when the record is missing, of another version or its counts are out of range.
std::optional<HostFrameView> view_core_frame(const HostFrame* frame);

// The frame record of this engine frame's tick; none before the first tick, after the core ended and
// when the record failed its check.
struct CoreFrame {
  std::optional<HostFrameView> view;
};

// The core driver's set in Update.
struct CoreDriverSystems {};

}  // namespace skarvendel_host::app
