// The town-portal export of the "portal" command. The sequel's portal unit names a particle effect file,
// which names the textures and meshes the effect draws; the simulation itself is not decoded (the host
// animates the portal). Every texture it names, and the gradient the host's portal material needs, is
// exported as a PNG at native size, every mesh as a static GLB with the particle placeholder material,
// and the manifest "vfx/town_portal/portal.resolved.json" records them with the SHA-256 of every source
// read, the unit's references that the storage lacks, the game build and the digests of the code that
// made them. All outputs are returned in memory under paths relative to the cache's "glb" folder.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "storage/asset_access.hpp"
#include "value/value.hpp"

namespace v2a_convert::vfx {

inline constexpr std::string_view UNIT = "data/hd/objects/vfx_only/town_portal.json";
inline constexpr std::string_view HOST_TEXTURE = "data/hd/vfx/textures/gradient/t_fx_portal_gradient_03.texture";
inline constexpr std::string_view TEXTURE_FOLDER = "vfx/town_portal/textures/";
inline constexpr std::string_view MESH_FOLDER = "vfx/town_portal/meshes/";
inline constexpr std::string_view MANIFEST = "vfx/town_portal/portal.resolved.json";

struct PortalOutput {
  std::map<std::string, std::vector<std::uint8_t>> files;  // relative path to bytes, the manifest among them
  value::Value manifest;
};

std::expected<PortalOutput, Error> build_town_portal(storage::AssetAccess& access, std::string_view game_build);

// The "stale_unit_references" entries: {"category", "requested"} for every (category, requested path)
// pair whose path the listing cannot resolve (as itself or its level-0 model file, compared lower-cased
// with "/"), in order, the texts as given.
value::Value collect_stale_references(std::vector<std::pair<std::string, std::string>> references,
                                      const storage::Listing& listing);

// The resource names that stand as text in a particle file: from every "data/hd/" on (letters folded to
// small ones, '\' read as '/'), the shortest run of letters, digits, '_', '.', '/' and '-' that ends at
// the first ".texture", ".model", ".particles", ".json", ".skeleton" or ".animation" after it. Sorted,
// without duplicates.
std::vector<std::string> embedded_resources(std::span<const std::uint8_t> particle);

}  // namespace v2a_convert::vfx
