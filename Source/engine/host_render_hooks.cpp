/*
 * Defines the global pointer to the render hooks, initially null.
 */
#include "engine/host_render_hooks.hpp"

namespace morvellian {

const HostRenderHooks *InstalledHostRenderHooks = nullptr;

} // namespace morvellian
