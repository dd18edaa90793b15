/*
 * Reads the pause menu's manifest records from JSON text through the shared record reader.
 */
#include "app/interface/pause_menu/art_manifest.hpp"

namespace skarvendel_host::app::pause_menu {

std::expected<Manifest, manifest::ReadError> read_art_manifest(std::string_view text) {
  return manifest::read_json<Manifest>(text);
}

}  // namespace skarvendel_host::app::pause_menu
