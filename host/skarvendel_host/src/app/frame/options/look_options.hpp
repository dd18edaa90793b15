#pragma once
// The start-up look of the host options: the preset of "--look", then the look file of "--look-file"
// (one warning line per key it skips, naming the file and the key), then every "--look-set" in order.
//   auto look = look_settings_from_options(options);
#include <expected>
#include <string>

#include "app/frame/look/look_settings.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::look {

std::expected<LookSettings, std::string> look_settings_from_options(const HostOptions& options);

}  // namespace skarvendel_host::app::look
