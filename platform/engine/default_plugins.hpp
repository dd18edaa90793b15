#pragma once
// The engine's standard plugins: task pools, frame count, time, transforms and visibility, then what the
// engine libraries linked into the program add. A library registers an extension with
// register_default_plugins(rank, fn) from a static initializer in a header its users include; the
// extensions run in rank order (ties in registration order) on every default_plugins() group.
// Ranks: input, window, assets and images 100-199; render, camera, interface and screenshots 300.

#include "engine/app/app.hpp"
#include "engine/tasks/tasks.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"

namespace engine {

PluginGroup default_plugins();

using DefaultPluginsExtension = void (*)(PluginGroup&);
// Adds an extension once (the same function again is ignored); returns true for use as an initializer.
bool register_default_plugins(int rank, DefaultPluginsExtension fn);

}  // namespace engine
