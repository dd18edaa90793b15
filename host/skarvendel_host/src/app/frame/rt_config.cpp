/*
 * Looks the option value up by name and carries over only quality and the enabled flag; palette
 * and scale keep their defaults.
 */
#include "app/frame/rt_config.hpp"

#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::raytrace {

std::optional<RtConfig> parse_rt_option(std::string_view value) {
  const auto request = skarvendel_host::rt_request_from_name(value);
  if (!request) return std::nullopt;
  return RtConfig{.quality = request->quality, .enabled = request->enabled};
}

}  // namespace skarvendel_host::app::raytrace
