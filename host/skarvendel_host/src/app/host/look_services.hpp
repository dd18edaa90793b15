#pragma once
// What the host plugin takes from the look settings: the start-up look of the host options.
#include <expected>
#include <string>

#include "app/frame/options/look_options.hpp"

namespace skarvendel_host::app::look {

// The preset, then the look file, then every "--look-set" in order; the first failure's text otherwise.
inline std::expected<LookSettings, std::string> resolve_look_settings(const HostOptions& options) {
  return look_settings_from_options(options);
}

}  // namespace skarvendel_host::app::look
