#pragma once
// What the script's view commands take from the look settings, under the names the script uses for them.
#include <optional>
#include <string>
#include <string_view>

#include "app/frame/look/look_file.hpp"
#include "app/frame/look/look_presets.hpp"

namespace skarvendel_host::app::script {

// Applies one "KEY=VALUE" text to the settings; the message when it is refused.
inline std::optional<std::string> apply_look_setting(look::LookSettings& settings, std::string_view text) {
  return look::apply_look_set(settings, text);
}

// The one-line summary of the settings ("look {}: tonemap {} ...").
inline std::string describe_look(const look::LookSettings& settings) { return look::look_summary(settings); }

}  // namespace skarvendel_host::app::script
