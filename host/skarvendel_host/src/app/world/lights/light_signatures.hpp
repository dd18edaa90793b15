#pragma once
// The light audit's compact text of one core light, for its "light-assign frame=" trace line (the texts
// joined by spaces): owner in hexadecimal, x and z to one decimal, radius, colour; the height is left out.
//   {owner 0x2a, x 10.26, z -3, radius 4, colour (255, 8, 0)} -> "2a@10.3,-3.0r4#ff0800"
#include <span>
#include <string>
#include <vector>

#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::lights {

std::vector<std::string> light_signatures(std::span<const HostLight> lights);

}  // namespace skarvendel_host::app::lights
