#pragma once
// The look file (TOML) and the look's text-driven changes.
//
// Reading: `read_look_settings` reads a TOML table as a whole `LookSettings` (absent keys from the v2a
// preset; unknown keys skipped; the first fault ends the read with a fixed message and the dotted key
// path on a last line "in `town.ambient`"). Writing: `look_settings_to_table` (the look table, every
// persistent field) and `look_settings_to_json` (the "look" member of capture.json; NaN and infinities
// as null). Changing: `merge_look_toml` lays a TOML overlay over the settings through the look table,
// `apply_look_set` applies one "KEY=VALUE" text (the "--look-set" option and the script's look
// command). Every change keeps `rt_active` and leaves the settings untouched on failure (the start-up look
// of the host options is options/look_options.hpp).
//   if (auto err = apply_look_set(look, "camera.fov=40")) log->error("{}", *err);
#include <nlohmann/json_fwd.hpp>
#include <toml++/toml.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/look/look_settings.hpp"

namespace skarvendel_host::app::look {

std::expected<LookSettings, std::string> read_look_settings(const toml::table& table);
std::expected<SceneLook, std::string> read_scene_look(const toml::node& value);

std::expected<toml::table, std::string> look_settings_to_table(const LookSettings& settings);
nlohmann::json look_settings_to_json(const LookSettings& settings);

// For each overlay entry in ascending key order: tables on both sides merge by the same rule, any other
// value replaces the base's (arrays whole) or is added.
void merge_toml_tables(toml::table& base, const toml::table& overlay);

// With `skipped`, the dotted paths of the text's keys that name no look value (the read skips them) are
// added to it, in the order of the keys.
std::expected<LookSettings, std::string> merge_look_toml(const LookSettings& settings, std::string_view text,
                                                         std::vector<std::string>* skipped = nullptr);

// Changes `settings` only on success; the error text otherwise.
std::optional<std::string> apply_look_set(LookSettings& settings, std::string_view argument);

// The TOML overlay that one "KEY=VALUE" builds: "[a.b]\nc = VALUE\n" for "a.b.c", the value quoted as a
// TOML basic string unless it is a TOML value itself.
std::string look_set_overlay(std::string_view key, std::string_view value);

}  // namespace skarvendel_host::app::look
