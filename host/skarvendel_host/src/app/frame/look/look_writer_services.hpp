#pragma once
// What the look overrides take from the look file writer: the look table of the settings, every
// persistent key, that an overlay is merged into and checked against.
#include <expected>
#include <string>

#include <toml++/toml.h>

#include "app/frame/look/look_file.hpp"
#include "app/frame/look/look_settings.hpp"

namespace skarvendel_host::app::look {

inline std::expected<toml::table, std::string> write_look_settings_toml(const LookSettings& settings) {
  return look_settings_to_table(settings);
}

}  // namespace skarvendel_host::app::look
