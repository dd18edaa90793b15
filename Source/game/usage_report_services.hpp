#pragma once
// What the usage statistics' host takes from the graphics report, under the name the statistics use for it.
#include "host_interface/graphics_report.hpp"

namespace morvellian {

/// The graphics settings and device of the running game.
[[nodiscard]] inline GraphicsReport GetGraphicsReport()
{
	return ProbeGraphics();
}

} // namespace morvellian
