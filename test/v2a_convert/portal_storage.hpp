#pragma once
// The sequel's town-portal files as a storage holds them, for the portal export's tests: the unit (with
// a byte-order mark), its particle file naming three textures and a mesh among binary noise, the four
// textures the host needs in four encodings, the mesh stored only as its "_lod0" file, a dependency
// state file naming two animations, and references the storage lacks.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace v2a_convert_test {

struct PortalStorage {
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::map<std::string, std::vector<std::uint8_t>> grfl;    // the flat images of the Granny files
  std::map<std::string, std::vector<std::uint8_t>> granny;  // the Granny files a storage holds
};

inline constexpr const char* PORTAL_PARTICLE = "data/hd/vfx/particles/objects/town_portal.particles";
inline constexpr const char* PORTAL_MESH = "data/hd/vfx/meshes/portal_ring_lod0.model";

PortalStorage portal_storage();

}  // namespace v2a_convert_test
