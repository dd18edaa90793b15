#pragma once
// Where a placed house's details go, worked out in model units before anything is spawned:
//   house_kind(name)                           the cathedral, the forge, a cottage ("cottage..."), or other
//   aperture_from_light_anchor(anchors, out)   each anchor as an aperture facing away from the place's
//                                              origin along its dominant horizontal axis
//   collect_apertures(place, model, path)      the place's own lights, else the contract's window and
//                                              doorway sockets, else (cottages) the body scan or the bounds
//   chamber_box(opening, model)                the lit chamber behind a measured doorway
// The model path's scans go through the prefetch caches, so each file is scanned once per process.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/house_scans.hpp"

namespace skarvendel_host::app::v2a_env_art {

enum class HouseKind : std::uint8_t { Other, Cathedral, Forge, Cottage };
// Byte-wise: exactly "cathedral", exactly "forge", or at least 7 bytes beginning with "cottage".
HouseKind house_kind(std::string_view model_name);

struct DetailAperture {
  v2a_env::Vec3 position{};  // model units
  v2a_env::LocalLightKind kind = v2a_env::LocalLightKind::Window;
  v2a_env::Vec3 normal{};
  friend bool operator==(const DetailAperture&, const DetailAperture&) = default;
};

// Appends one aperture per anchor: (sign x, 0, 0) when |x| > |z|, else (0, 0, sign z), the sign taken
// from the sign bit (-0 counts as negative).
void aperture_from_light_anchor(std::vector<v2a_env::LocalLightAnchor> anchors, std::vector<DetailAperture>& out);

std::vector<DetailAperture> collect_apertures(const v2a_env::Place& place, const v2a_env::EnvModel& model,
                                              const std::optional<std::filesystem::path>& model_path);

// The chamber in doorway space (x along t = (n.z, 0, -n.x), y up, z along n), model units: lateral
// centre c, width W, height h, length L and throat k (the chamber's back lies at -k).
struct ChamberBox {
  float centre = 0, width = 0, height = 0, length = 0, throat = 0;
  friend bool operator==(const ChamberBox&, const ChamberBox&) = default;
};
ChamberBox chamber_box(const DoorwayOpening& opening, const v2a_env::EnvModel& model);

}  // namespace skarvendel_host::app::v2a_env_art
