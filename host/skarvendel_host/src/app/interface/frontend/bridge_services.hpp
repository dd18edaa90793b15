#pragma once
// What the front end and its introduction take from the core bridges: the core's front-end record as a
// snapshot, none while the core gives no usable record.
#include <optional>

#include "app/frame/frontend_bridge/frontend_bridge.hpp"

namespace skarvendel_host::app::frontend {

inline std::optional<frontend_bridge::FrontendSnapshot> read_frontend_snapshot() {
  return frontend_bridge::read_core_frontend();
}

}  // namespace skarvendel_host::app::frontend
