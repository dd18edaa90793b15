/*
 * Converts the environment choice between TOML text and typed values. Reading parses the whole
 * text, then checks the keys one by one and returns at the first misfit, so a caller gets a full
 * record or an error text. Both directions use the same two lowercase spellings, which lets
 * written text be read back unchanged.
 */
#include "app/assets/v2a_env/settings.hpp"

#include "bounded_toml/bounded_toml.hpp"

namespace skarvendel_host::app::v2a_env {

std::string_view priority_text(Priority p) { return p == Priority::Pack ? "pack" : "v2a"; }
std::string_view priority_name(Priority p) { return p == Priority::Pack ? "Pack" : "V2a"; }

std::expected<Priority, std::string> priority_from_text(std::string_view text) {
  if (text == "v2a") return Priority::V2a;
  if (text == "pack") return Priority::Pack;
  return std::unexpected("unknown variant `" + std::string(text) + "`, expected `v2a` or `pack`");
}

std::expected<Saved, std::string> read_saved(std::string_view text) {
  toml::table doc;
  try {
    // The TOML reader itself refuses a key given twice.
    doc = bounded_toml::parse(text);
  } catch (const toml::parse_error& e) {
    return std::unexpected(std::string(e.description()));
  }
  Saved s;
  // A key that is absent leaves its optional empty, so the caller can tell "not saved" from "saved
  // as false".
  for (auto&& [key, value] : doc) {
    if (key.str() == "enabled") {
      auto b = value.value<bool>();
      // The type test makes `enabled = 1` an error instead of a converted true.
      if (!value.is_boolean() || !b) return std::unexpected("enabled: expected a boolean");
      s.enabled = *b;
    } else if (key.str() == "priority") {
      std::string name;
      // Both `priority = "pack"` and `priority = { pack = {} }` give the name pack; the value
      // inside the table is not looked at.
      if (value.is_string()) {
        name = *value.value<std::string>();
      } else if (auto* t = value.as_table(); t && t->size() == 1) {
        // A variant may also be written as a table of one key naming it.
        name = std::string(t->begin()->first.str());
      } else {
        return std::unexpected("priority: expected `v2a` or `pack`");
      }
      auto p = priority_from_text(name);
      if (!p) return std::unexpected("priority: " + p.error());
      s.priority = *p;
    }
  }
  return s;
}

std::string saved_text(bool enabled, Priority priority) {
  return std::string("enabled = ") + (enabled ? "true" : "false") + "\npriority = \"" +
         std::string(priority_text(priority)) + "\"\n";
}

}  // namespace skarvendel_host::app::v2a_env
