#pragma once
// What the relief scene takes from the environment details' house scans: the anchor list and the doorway
// opening of a model file, which it reads through the prefetch cache.
#include <filesystem>
#include <optional>

#include "app/look/v2a_env_art/house_scans.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

// The anchors of the model's glTF binary file (kind and local position each); none when it cannot be read.
inline std::optional<v2a_env_art::CottageAnchors> load_model_anchors(const std::filesystem::path& path) {
  return v2a_env_art::scan_cottage_body_anchors(path);
}

// The doorway opening of the model's glTF binary file (threshold and outward normal in the model's own frame,
// with its sizes); none when the file cannot be read or names no doorway.
inline std::optional<v2a_env_art::DoorwayOpening> load_model_doorway(const std::filesystem::path& path,
                                                                     const v2a_env::EnvModel& model) {
  return v2a_env_art::scan_doorway_opening(path, model);
}

}  // namespace skarvendel_host::app::v2a_env::terrain
