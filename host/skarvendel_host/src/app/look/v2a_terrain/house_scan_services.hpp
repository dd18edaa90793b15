#pragma once
// What the relief scene takes from the environment details' house scans: the anchor list of a model file,
// which it reads through the prefetch cache.
#include <filesystem>
#include <optional>

#include "app/look/v2a_env_art/house_scans.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

// The anchors of the model's glTF binary file (kind and local position each); none when it cannot be read.
inline std::optional<v2a_env_art::CottageAnchors> load_model_anchors(const std::filesystem::path& path) {
  return v2a_env_art::scan_cottage_body_anchors(path);
}

}  // namespace skarvendel_host::app::v2a_env::terrain
