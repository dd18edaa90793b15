#include "engine/default_plugins.hpp"

namespace engine {

PluginGroup default_plugins() {
  PluginGroup g;
  g.add(TaskPoolPlugin{}).add(FrameCountPlugin{}).add(TimePlugin{}).add(TransformPlugin{}).add(VisibilityPlugin{});
  return g;
}

}  // namespace engine
