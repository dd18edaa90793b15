#pragma once
// Geometry facts of the converted houses read straight from their GLB files (not through the scene loader):
//   scan_cottage_body_anchors(path)       a window and a doorway anchor from the box of the cottage's body
//                                         nodes (named "..._front..." or "...cottages_cottage...")
//   scan_doorway_opening(path, model)     the real doorway opening in the wall the doorway socket faces
//   read_glb_accessor(doc, bin, index)    a checked view of one accessor inside the binary chunk
//   find_doorway_gap(triangles, lo, hi, target)   the free run along the wall nearest the target
//   anchors_from_bounds(min, max)         the window and doorway anchors of a body box
// Every failure (unreadable file, wrong chunks, malformed glTF, accessors past the buffer, no gap) gives no
// result; an accessor past its buffer is refused with one warning per file. Pure functions of the file and
// the model: any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/assets/v2a_env/env_manifest.hpp"

namespace skarvendel_host::app::v2a_env_art {

// A measured doorway in model units: threshold point, horizontal outward unit normal, opening size and the
// depth of its throat.
struct DoorwayOpening {
  v2a_env::Vec3 threshold{};
  v2a_env::Vec3 normal{0.0f, 0.0f, 1.0f};
  float width = 0.0f, height = 0.0f, throat = 0.0f;
  friend bool operator==(const DoorwayOpening&, const DoorwayOpening&) = default;
};

using CottageAnchors = std::vector<v2a_env::LocalLightAnchor>;

// One accessor's bytes inside the binary chunk.
struct GlbAccessor {
  std::size_t offset = 0, span = 0, stride = 0, count = 0;
  std::uint32_t component_type = 0;
  std::uint32_t components = 1;  // 1 SCALAR, 3 VEC3
};
enum class AccessorFault : std::uint8_t { Malformed, PastBuffer };

std::optional<CottageAnchors> scan_cottage_body_anchors(const std::filesystem::path& path);
std::optional<DoorwayOpening> scan_doorway_opening(const std::filesystem::path& path, const v2a_env::EnvModel& model);
// The same scans of a GLB file's bytes; `name` stands for the file in the warning.
std::optional<CottageAnchors> cottage_body_anchors_of(std::vector<std::uint8_t> bytes);
std::optional<DoorwayOpening> doorway_opening_of(std::vector<std::uint8_t> bytes, const v2a_env::EnvModel& model,
                                                 std::string_view name);

// Accessor `index` of the document, checked against a binary chunk of `bin_size` bytes.
std::optional<GlbAccessor> read_glb_accessor(const nlohmann::json& doc, std::size_t bin_size, std::size_t index,
                                             AccessorFault* fault = nullptr);

// Two anchors (window, doorway) from a body box.
CottageAnchors anchors_from_bounds(const v2a_env::Vec3& min, const v2a_env::Vec3& max);

// A kept wall triangle projected to (along the wall, height).
using WallTriangle = std::array<std::array<float, 2>, 3>;
struct DoorwayGap {
  float centre = 0.0f, width = 0.0f, height = 0.0f;
  friend bool operator==(const DoorwayGap&, const DoorwayGap&) = default;
};
std::optional<DoorwayGap> find_doorway_gap(std::span<const WallTriangle> triangles, float lo, float hi, float target);

}  // namespace skarvendel_host::app::v2a_env_art
