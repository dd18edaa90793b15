#pragma once
// The engine's standard plugins, as far as they exist: task pools, frame count, time, transforms and
// visibility. Later milestones add input, window, assets, images, render, camera, interface nodes and
// screenshots to the group.

#include "engine/app.hpp"
#include "engine/tasks.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"

namespace engine {

PluginGroup default_plugins();

// Sets TimeUpdateStrategy::manual(step) after the time plugin has been built (for tests and tools).
struct ManualTimePlugin : NamedPlugin<ManualTimePlugin> {
  static constexpr std::string_view kName = "engine::time::ManualTimePlugin";
  Duration step{std::chrono::milliseconds(16)};
  void build(App& app) override { app.insert_resource(TimeUpdateStrategy::manual(step)); }
};

}  // namespace engine
