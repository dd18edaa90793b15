/*
 * Maps the option text to a request: the two switch words are matched first, and other text must
 * be a quality name, which also enables ray tracing.
 */
#include "app/raytrace/rt_config.hpp"

#include "host_options.hpp"

namespace skarvendel_host::app::raytrace {

using skarvendel_host::rt_quality_from_name;

std::optional<RtConfig> rt_config_from_option(std::string_view value) {
  if (value == "off") return RtConfig{0, false};
  if (value == "on") return RtConfig{0, true};
  if (auto quality = rt_quality_from_name(value)) return RtConfig{*quality, true};
  return std::nullopt;
}

}  // namespace skarvendel_host::app::raytrace
