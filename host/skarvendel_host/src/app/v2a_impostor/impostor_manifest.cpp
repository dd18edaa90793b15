/*
 * Converts the impostor manifest from and to JSON; a failed read comes back as a ReadError, and
 * writing uses canonical JSON.
 */
#include "app/v2a_impostor/impostor_manifest.hpp"

namespace skarvendel_host::app::v2a_impostor {

std::expected<Manifest, manifest::ReadError> read_impostor_manifest(std::string_view text) {
  return manifest::read_json<Manifest>(text);
}

std::string write_impostor_manifest(const Manifest& manifest) { return manifest::to_canonical_json(manifest); }

}  // namespace skarvendel_host::app::v2a_impostor
