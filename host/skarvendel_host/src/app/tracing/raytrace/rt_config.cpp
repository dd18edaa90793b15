/*
 * Turns the value of the ray-tracing option into a starting RtConfig.
 */
#include "app/frame/rt_config.hpp"

#include "host_options.hpp"

namespace skarvendel_host::app::raytrace {

using skarvendel_host::rt_quality_from_name;

std::optional<RtConfig> parse_rt_option(std::string_view value) {
  if (value == "off") return RtConfig{.quality = 0, .enabled = false};
  if (value == "on") return RtConfig{.quality = 0, .enabled = true};
  // A quality name also switches ray tracing on; unknown text gives nullopt, which stays distinct
  // from "off".
  if (auto quality = rt_quality_from_name(value)) return RtConfig{.quality = *quality, .enabled = true};
  return std::nullopt;
}

}  // namespace skarvendel_host::app::raytrace
