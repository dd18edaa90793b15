#pragma once
// VarnelPlugins: the ray-traced lighting's plugins as one group, added in this order: the ray-traced
// scene (RaytracingScenePlugin), then the real-time lighting (VarnelLightingPlugin, library
// varnel_realtime).
//   app.add_plugins(varnel::VarnelPlugins::group());

#include <string_view>

#include "engine/app/app.hpp"
#include "varnel/realtime/plugin.hpp"
#include "varnel/scene/plugin.hpp"

namespace varnel {

struct VarnelPlugins {
  static constexpr std::string_view kName = "varnel::VarnelPlugins";
  static engine::PluginGroup group() {
    return engine::PluginGroup{}.add(scene::RaytracingScenePlugin{}).add(realtime::VarnelLightingPlugin{});
  }
};

}  // namespace varnel
