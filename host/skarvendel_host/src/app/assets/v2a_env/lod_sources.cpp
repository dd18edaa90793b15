/*
 * Copies entries one for one without sorting or checking them, so distances and duplicates come
 * through as given.
 */
#include "app/assets/v2a_env/lod_sources.hpp"

namespace skarvendel_host::app::v2a_env {

std::vector<LodSource> lod_sources(std::span<const EnvLod> lods) {
  std::vector<LodSource> out;
  if (lods.size() < 2) return out;
  out.reserve(lods.size());
  for (const EnvLod& l : lods) out.push_back({"v2a://" + l.glb, l.distance_tiles, l.triangles});
  return out;
}

}  // namespace skarvendel_host::app::v2a_env
