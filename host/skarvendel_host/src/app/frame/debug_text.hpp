#pragma once
// Values in the debug form the host's report lines use: a float as the shortest text that reads back,
// whole numbers with ".0" (4 -> "4.0"); a vector as "Vec3(1.0, 2.5, -3.0)".
#include <fmt/format.h>

#include <string>

#include "engine/math/math.hpp"

namespace skarvendel_host {

inline std::string debug_float(float v) {
  std::string text = fmt::format("{}", v);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

inline std::string debug_vec3(engine::Vec3 v) {
  return "Vec3(" + debug_float(v.x) + ", " + debug_float(v.y) + ", " + debug_float(v.z) + ")";
}

}  // namespace skarvendel_host
