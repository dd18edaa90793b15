#pragma once
// The core's own SDL event type: level transitions post their progress as events of this type, and the
// embedded core's event poll takes only these from SDL's queue (the host's window owns the rest).
#include <cstdint>

namespace morvellian {

/// Registers the core's custom event type once (display set-up); a failed registration is fatal.
void RegisterCoreEventType();
/// The registered type; 0 before registration.
[[nodiscard]] uint16_t CoreEventType();
[[nodiscard]] bool IsCoreEventType(uint32_t type);

} // namespace morvellian
