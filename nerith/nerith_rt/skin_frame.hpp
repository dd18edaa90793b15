#pragma once
// The hand-over from the skinned proxies (main world) to the GPU skinning pass (render world): each
// frame's joint matrices, one job per proxy that is re-posed, and the rest-pose vertices of every source
// mesh those jobs name. The rest arrays are immutable once built and shared by reference counting
// between the proxy template, both worlds' copies of the frame and the pass's upload cache; the pass
// tells a changed rest array by its identity, never by its contents.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/math/math.hpp"
#include "engine/mesh/mesh.hpp"

namespace nerith_rt {

using MeshId = engine::AssetId<engine::Mesh>;

// One source vertex in its rest pose, as the skinning program reads it (a storage array of stride 80).
struct RestVertex {
  float position[4];  // x, y, z, 1
  float normal[4];    // x, y, z, 0
  float tangent[4];   // x, y, z and the handedness sign (copied to the output as it is)
  float uv[2];        // first texture-coordinate set
  // The four joint indices as 16-bit values: word 0 = j0 + j1 * 65536, word 1 = j2 + j3 * 65536.
  std::uint32_t joints[2];
  float weights[4];  // normalised to sum 1 (or 1, 0, 0, 0)
};
static_assert(sizeof(RestVertex) == 80, "the skinning program reads rest vertices with stride 80");

using RestArray = std::shared_ptr<const std::vector<RestVertex>>;

// One proxy to re-pose this frame.
struct SkinJob {
  MeshId proxy_mesh;               // destination: the proxy's own mesh
  MeshId source_mesh;              // key of the rest data in `rest_sources`
  std::uint32_t joint_offset = 0;  // first matrix of the job in `joint_matrices`
  std::uint32_t joint_count = 0;   // at least 1
  std::uint32_t vertex_count = 0;  // the template's vertex count
  friend bool operator==(const SkinJob&, const SkinJob&) = default;
};

// Rebuilt every frame in the main world and copied whole into the render world at extraction.
struct SkinFrame {
  std::vector<engine::Mat4> joint_matrices;  // world transform x inverse bind pose, column-major
  std::vector<SkinJob> jobs;
  std::vector<std::pair<MeshId, RestArray>> rest_sources;  // each source mesh at most once
  void clear() {
    joint_matrices.clear();
    jobs.clear();
    rest_sources.clear();
  }
};

}  // namespace nerith_rt
