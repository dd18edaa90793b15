/*
 * Gives one text for each core light in the order of the input, with nothing filtered or sorted,
 * so a light of radius 0 keeps its place too.
 */
#include "app/world/lights/light_signatures.hpp"

#include <fmt/format.h>

#include "app/frame/plain_number.hpp"

namespace skarvendel_host::app::lights {

std::vector<std::string> light_signatures(std::span<const HostLight> lights) {
  std::vector<std::string> out;
  out.reserve(lights.size());
  for (const HostLight& l : lights)
    out.push_back(fmt::format("{:x}@{:.1f},{:.1f}r{}#{:02x}{:02x}{:02x}", l.owner, l.x, l.z, plain_float(l.radius),
                              l.red, l.green, l.blue));
  return out;
}

}  // namespace skarvendel_host::app::lights
