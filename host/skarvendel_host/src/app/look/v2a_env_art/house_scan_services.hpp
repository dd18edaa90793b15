#pragma once
// What the start-up house prefetch takes from the house scans: the scans it runs through the model caches,
// the cottage body's anchor list of a model file and the doorway opening of a model file and its
// description.
#include <filesystem>
#include <optional>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/house_scans.hpp"

namespace skarvendel_host::app::v2a_env_art {

inline std::optional<CottageAnchors> scan_house_doorways(const std::filesystem::path& path) {
  return scan_cottage_body_anchors(path);
}

inline std::optional<DoorwayOpening> scan_house_doorways_keyed(const std::filesystem::path& path,
                                                               const v2a_env::EnvModel& model) {
  return scan_doorway_opening(path, model);
}

}  // namespace skarvendel_host::app::v2a_env_art
