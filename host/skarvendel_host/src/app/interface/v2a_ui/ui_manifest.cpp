/*
 * Reads the manifest text by handing it to the shared JSON record reader.
 */
#include "app/interface/v2a_ui/ui_manifest.hpp"

namespace skarvendel_host::app::v2a_ui {

std::expected<Manifest, manifest::ReadError> read_ui_manifest(std::string_view text) {
  return manifest::read_json<Manifest>(text);
}

}  // namespace skarvendel_host::app::v2a_ui
