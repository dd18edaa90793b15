// Reads arbitrary bytes as a converted house's GLB file, with and without a doorway socket. A scan never
// reads past the bytes; what it finds is finite: two anchors, or an opening whose normal is a horizontal
// unit vector and whose size keeps the scan's limits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/look/v2a_env_art/house_scans.hpp"

namespace art = skarvendel_host::app::v2a_env_art;

namespace {

bool finite(const skarvendel_host::app::v2a_env::Vec3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  if (const auto anchors = art::cottage_body_anchors_of(bytes)) {
    if (anchors->size() != 2) std::abort();
    for (const auto& a : *anchors)
      if (!finite(a.at) || a.at[1] < 1.0f || a.at[1] > 1.9f) std::abort();
  }
  skarvendel_host::app::v2a_env::EnvModel model{"house.glb", {-5, 0, -4}, {5, 4, 4}, {}};
  for (const bool socket : {false, true}) {
    if (socket) {
      model.contract.emplace();
      model.contract->sockets.push_back({"door", {0.5f, 1.9f, 4.18f}, {0, 0, 1}, "doorway", {}});
    }
    const auto o = art::doorway_opening_of(bytes, model, "fuzz.glb");
    if (!o) continue;
    const float length = std::hypot(o->normal[0], o->normal[2]);
    if (!finite(o->threshold) || !finite(o->normal) || o->normal[1] != 0.0f || std::fabs(length - 1.0f) > 1e-4f ||
        !(o->width >= 0.65f) || !(o->height >= 1.3f) || !(o->throat >= 0.65f && o->throat <= 1.4f))
      std::abort();
  }
  return 0;
}
