// Inside the unit model build: the state that its steps share and the steps themselves (the vertex
// streams of one mesh, its primitives and materials, and the animation clips after the last mesh).
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gltf/gltf.hpp"
#include "model/build.hpp"
#include "model/helpers.hpp"

namespace v2a_convert::model {

struct BuildState {
  explicit BuildState(const TexturePng& callback) : texture_png(callback) {}

  gltf::Gltf g = gltf::Gltf::create(GENERATOR);
  double scale = 1;  // metres per Granny unit
  const value::Array* bones = nullptr;
  // Bone name to its position in "Bones"; a later bone of the same name wins.
  std::unordered_map<std::string, std::size_t> bone_index;
  // Node index of each bone, in bone order.
  std::vector<std::size_t> nodes;
  std::span<const Part> parts;
  const TexturePng& texture_png;
  // Material name to material index, and (lower-cased path, kind) to texture index or missing.
  std::map<std::string, std::size_t, std::less<>> materials;
  // Textured material index to its copy without textures, for meshes that have no texture coordinates.
  std::map<std::size_t, std::size_t> untextured;
  // What the build changed on its own, one line each (a texture dropped from a mesh without coordinates).
  std::vector<std::string> notes;
  std::map<std::pair<std::string, std::string>, std::optional<std::size_t>> textures;
};

// The attribute set of one mesh and its vertex count.
struct MeshStreams {
  std::string name;
  value::Value attributes;
  std::size_t vertices = 0;
};

// Nothing when the selection leaves the mesh out; attachment meshes get no joints or weights.
Result<std::optional<MeshStreams>> mesh_vertices(BuildState& s, const value::Value& mesh, bool attachment);
// The index of the new mesh record, or nothing when no triangle group made a primitive.
Result<std::optional<std::size_t>> mesh_primitives(BuildState& s, const value::Value& mesh, const MeshStreams& streams);
// Pulls the sequence to its end; the names of the clips written.
Result<std::vector<std::string>> write_clips(BuildState& s, AnimationSequence* animations);

}  // namespace v2a_convert::model
