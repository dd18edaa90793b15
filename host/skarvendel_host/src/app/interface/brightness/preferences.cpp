/*
 * Turns display.json's text into `Preferences` with the shared manifest reader and hands its
 * `ReadError` back unchanged.
 */
#include "app/interface/brightness/preferences.hpp"

namespace skarvendel_host::app::brightness {

std::expected<Preferences, manifest::ReadError> read_preferences(std::string_view text) {
  return manifest::read_json<Preferences>(text);
}

}  // namespace skarvendel_host::app::brightness
