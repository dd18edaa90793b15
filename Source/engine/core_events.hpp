#pragma once
// The core's own SDL event types: level transitions post their progress as events of the first, and the
// embedded core's event poll takes only these from SDL's queue (the host's window owns the rest); the
// second carries the pointer part of each host input record to the game thread (host_interface/host_input).
#include <cstdint>

namespace morvellian {

/// Registers the core's custom event types once (display set-up); a failed registration is fatal.
void RegisterCoreEventType();
/// The registered types; 0 before registration.
[[nodiscard]] uint16_t CoreEventType();
[[nodiscard]] uint16_t HostPointerEventType();
[[nodiscard]] bool IsCoreEventType(uint32_t type);
[[nodiscard]] bool IsHostPointerEventType(uint32_t type);

} // namespace morvellian
