#pragma once
// VarnelPlugins: the ray-traced lighting's plugins as one group, added in this order: the ray-traced
// scene (RaytracingScenePlugin). The lighting plugin joins the group once it exists.
//   app.add_plugins(varnel::VarnelPlugins::group());

#include <string_view>

#include "engine/app/app.hpp"
#include "varnel/scene/plugin.hpp"

namespace varnel {

struct VarnelPlugins {
  static constexpr std::string_view kName = "varnel::VarnelPlugins";
  static engine::PluginGroup group() { return engine::PluginGroup{}.add(scene::RaytracingScenePlugin{}); }
};

}  // namespace varnel
