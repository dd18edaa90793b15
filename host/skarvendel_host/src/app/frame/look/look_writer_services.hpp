#pragma once
// What the look overrides take from the look file writer: the look table of the settings, every
// persistent key, that an overlay is merged into and checked against, and the settings with a TOML
// overlay laid over them.
#include <expected>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "app/frame/look/look_file.hpp"
#include "app/frame/look/look_settings.hpp"

namespace skarvendel_host::app::look {

inline std::expected<toml::table, std::string> write_look_settings_toml(const LookSettings& settings) {
  return look_settings_to_table(settings);
}

inline std::expected<LookSettings, std::string> apply_look_toml(const LookSettings& settings, std::string_view text) {
  return merge_look_toml(settings, text);
}

}  // namespace skarvendel_host::app::look
