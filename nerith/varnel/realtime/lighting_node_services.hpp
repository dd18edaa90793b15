#pragma once
// What the realtime plugin's frame graph takes from the lighting pass: the node that records the lighting
// compute pass of every lit camera.
#include "varnel/realtime/frame.hpp"

namespace varnel::realtime {

// Builds the lighting bind groups and records the "varnel_lighting" compute pass of each lit camera.
inline void varnel_lighting_node(ecs::World& render) { render_varnel_lighting(render); }

}  // namespace varnel::realtime
