// Mesh primitives of a glTF model: vertex attributes, indices (strips, fans and loops unrolled to lists),
// morph targets, and the default weights of the targets.

#include <fmt/format.h>

#include <algorithm>

#include "engine/gltf/model_parts.hpp"

namespace engine::inline gltf::detail {

namespace {

// The indices of a strip, fan or loop as the list of its lines or triangles (strips keep every
// triangle's winding: odd ones swap their first two corners).
std::vector<std::uint32_t> unrolled_indices(int mode, const std::vector<std::uint32_t>& in) {
  std::vector<std::uint32_t> out;
  const std::size_t n = in.size();
  switch (mode) {
    case TINYGLTF_MODE_LINE_STRIP:
    case TINYGLTF_MODE_LINE_LOOP:
      // Each point is joined to the next: 5, 6, 7 becomes 5-6, 6-7, and a loop adds 7-5 to close
      // the ring. Writing i + 1 < n rather than i < n - 1 matters because n is unsigned and would
      // wrap for an empty list.
      for (std::size_t i = 0; i + 1 < n; ++i) out.insert(out.end(), {in[i], in[i + 1]});
      if (mode == TINYGLTF_MODE_LINE_LOOP && n >= 2) out.insert(out.end(), {in[n - 1], in[0]});
      break;
    case TINYGLTF_MODE_TRIANGLE_STRIP:
      // Indices a, b, c, d give the triangles a b c and c b d. Fewer than three indices give none.
      for (std::size_t i = 0; i + 2 < n; ++i) {
        if (i % 2 == 0)
          out.insert(out.end(), {in[i], in[i + 1], in[i + 2]});
        else
          out.insert(out.end(), {in[i + 1], in[i], in[i + 2]});
      }
      break;
    case TINYGLTF_MODE_TRIANGLE_FAN:
      // The first index is shared by all triangles: a, b, c, d gives a b c and a c d.
      for (std::size_t i = 1; i + 1 < n; ++i) out.insert(out.end(), {in[0], in[i], in[i + 1]});
      break;
    default: out = in;
  }
  return out;
}

}  // namespace

std::expected<ParsedPrimitive, std::string> parse_primitive(const tinygltf::Model& m, std::size_t mesh_index,
                                                            std::size_t p, const GltfLoaderSettings& settings) {
  const auto& src = m.meshes[mesh_index].primitives[p];
  const std::string what = fmt::format("primitive {} of mesh {}", p, mesh_index);
  // Strips, fans and loops become lists (their indices unrolled below), so that every primitive draws
  // with the list topologies.
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  // A mode of -1 is one the model leaves unset, and it is drawn as triangles, which is glTF's
  // default.
  switch (src.mode) {
    case TINYGLTF_MODE_POINTS: topology = PrimitiveTopology::PointList; break;
    case TINYGLTF_MODE_LINE:
    case TINYGLTF_MODE_LINE_STRIP:
    case TINYGLTF_MODE_LINE_LOOP: topology = PrimitiveTopology::LineList; break;
    case TINYGLTF_MODE_TRIANGLES:
    case TINYGLTF_MODE_TRIANGLE_STRIP:
    case TINYGLTF_MODE_TRIANGLE_FAN:
    case -1: topology = PrimitiveTopology::TriangleList; break;
    default: return fail(fmt::format("{} has the unknown mode {}", what, src.mode));
  }
  auto position = src.attributes.find("POSITION");
  if (position == src.attributes.end()) return fail(fmt::format("{} has no positions", what));
  ParsedPrimitive out;
  out.mesh = Mesh(topology, settings.load_meshes);
  auto positions = read_accessor(m, position->second, shape(3), false, what + " positions");
  if (!positions) return std::unexpected(positions.error());
  // The position count sets the vertex count, and the other attributes, the morph targets and the
  // indices below are all checked against it.
  const std::uint64_t vertices = positions->count;
  out.mesh.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions->floats);
  // Counts the targets as listed in the file, including those that displace nothing this code
  // reads, because the weights are matched to this number.
  out.morph_target_count = static_cast<std::uint32_t>(src.targets.size());

  // One row of the table below: the glTF name, the engine attribute it fills, the accepted
  // component counts as a bit set, and whether the values are read as integers.
  struct Optional {
    const char* name;
    MeshVertexAttribute attribute;
    std::uint32_t shapes;
    bool integer;
  };
  // Only joint indices are read as integers; the rest arrive as floats. COLOR_0 accepts two
  // shapes, as glTF allows colours with or without alpha.
  const Optional optional[] = {{"NORMAL", Mesh::ATTRIBUTE_NORMAL, shape(3), false},
                               {"TEXCOORD_0", Mesh::ATTRIBUTE_UV_0, shape(2), false},
                               {"TEXCOORD_1", Mesh::ATTRIBUTE_UV_1, shape(2), false},
                               {"TANGENT", Mesh::ATTRIBUTE_TANGENT, shape(4), false},
                               {"COLOR_0", Mesh::ATTRIBUTE_COLOR, shape(3) | shape(4), false},
                               {"JOINTS_0", Mesh::ATTRIBUTE_JOINT_INDEX, shape(4), true},
                               {"WEIGHTS_0", Mesh::ATTRIBUTE_JOINT_WEIGHT, shape(4), false}};
  for (const auto& o : optional) {
    auto it = src.attributes.find(o.name);
    // An absent attribute is simply skipped, while one that is present but unreadable fails the
    // whole primitive.
    if (it == src.attributes.end()) continue;
    auto data = read_accessor(m, it->second, o.shapes, o.integer, fmt::format("{} {}", what, o.name));
    if (!data) return std::unexpected(data.error());
    if (data->count != vertices)
      return fail(fmt::format("{} has {} {} values for {} vertices", what, data->count, o.name, vertices));
    if (o.attribute == Mesh::ATTRIBUTE_JOINT_INDEX) {
      std::vector<std::uint16_t> joints(data->uints.size());
      for (std::size_t i = 0; i < joints.size(); ++i) {
        // Joint indices are stored in 16 bits, so a larger value is refused; the cast would
        // otherwise wrap 65536 to joint 0.
        if (data->uints[i] > 0xFFFF) return fail(fmt::format("{} has a joint index above 65535", what));
        joints[i] = static_cast<std::uint16_t>(data->uints[i]);
      }
      out.mesh.insert_attribute(o.attribute, joints);
    } else if (o.attribute == Mesh::ATTRIBUTE_COLOR && data->components == 3) {
      // The mesh gets four components per colour, so RGB values are widened with an alpha of 1:
      // (0.2, 0.4, 0.6) becomes (0.2, 0.4, 0.6, 1).
      std::vector<float> rgba;
      rgba.reserve(vertices * 4);
      for (std::uint64_t v = 0; v < vertices; ++v) {
        rgba.insert(rgba.end(), data->floats.begin() + static_cast<std::ptrdiff_t>(v * 3),
                    data->floats.begin() + static_cast<std::ptrdiff_t>(v * 3 + 3));
        rgba.push_back(1.0f);
      }
      out.mesh.insert_attribute(o.attribute, rgba);
    } else {
      out.mesh.insert_attribute(o.attribute, data->floats);
    }
  }
  // Morph targets: per-vertex displacements of the positions, normals and tangents (three components each).
  std::vector<MorphTarget> targets;
  for (std::size_t t = 0; t < src.targets.size(); ++t) {
    MorphTarget target;
    for (const auto& [name, accessor] : src.targets[t]) {
      // Picks the list that this attribute fills. Tangent displacements have three components,
      // unlike the four of a base tangent.
      std::vector<Vec3>* into = name == "POSITION"  ? &target.positions
                                : name == "NORMAL"  ? &target.normals
                                : name == "TANGENT" ? &target.tangents
                                                    : nullptr;
      if (into == nullptr) continue;  // other attributes do not morph here
      auto data = read_accessor(m, accessor, shape(3), false, fmt::format("{} morph target {} {}", what, t, name));
      if (!data) return std::unexpected(data.error());
      if (data->count != vertices)
        return fail(fmt::format("{} has {} {} values in morph target {} for {} vertices", what, data->count, name, t,
                                vertices));
      into->resize(static_cast<std::size_t>(vertices));
      for (std::size_t v = 0; v < into->size(); ++v)
        (*into)[v] = Vec3(data->floats[v * 3], data->floats[v * 3 + 1], data->floats[v * 3 + 2]);
    }
    // Pushed even if no known attribute was found, so that target t keeps its place and the list
    // agrees with morph_target_count.
    targets.push_back(std::move(target));
  }
  const bool joined = src.mode == TINYGLTF_MODE_LINE_STRIP || src.mode == TINYGLTF_MODE_LINE_LOOP ||
                      src.mode == TINYGLTF_MODE_TRIANGLE_STRIP || src.mode == TINYGLTF_MODE_TRIANGLE_FAN;
  // A plain list without indices stays unindexed. A strip, fan or loop always needs them, since
  // its shared vertices can be repeated in a list only through indices.
  if (src.indices >= 0 || joined) {
    std::vector<std::uint32_t> indices;
    bool wide = true;
    if (src.indices >= 0) {
      auto idx = read_accessor(m, src.indices, shape(1), true, what + " indices");
      if (!idx) return std::unexpected(idx.error());
      // Checked before unrolling, which only copies values, so the unrolled list is in range as
      // well.
      for (auto i : idx->uints)
        if (i >= vertices) return fail(fmt::format("{} has the index {} past its {} vertices", what, i, vertices));
      // Keeps the width the file chose: 8 and 16 bit indices end up as 16 bit, and 32 bit ones
      // stay 32 bit even if their values are small.
      wide = m.accessors[static_cast<std::size_t>(src.indices)].componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
      indices = std::move(idx->uints);
    } else {
      // Without indices the vertices are taken in order, 0 to vertices - 1, and then unrolled like
      // given ones. The wide flag stays set, so these are stored in 32 bits.
      indices.resize(static_cast<std::size_t>(vertices));
      for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>(i);
    }
    if (joined) indices = unrolled_indices(src.mode, indices);
    // With up to 65535 vertices the highest index is 65534, which fits 16 bits. Narrowing is
    // therefore lossless once the range check above has passed.
    if (wide || vertices > 0xFFFF) {
      out.mesh.insert_indices(Indices::u32(std::move(indices)));
    } else {
      std::vector<std::uint16_t> narrow(indices.begin(), indices.end());
      out.mesh.insert_indices(Indices::u16(std::move(narrow)));
    }
  }
  // A negative index means no material. The field then stays empty, and the asset loader puts the
  // default material in its place.
  if (src.material >= 0) {
    if (static_cast<std::size_t>(src.material) >= m.materials.size())
      return fail(fmt::format("{} names material {}, which does not exist", what, src.material));
    out.material = static_cast<std::uint32_t>(src.material);
  }
  if (!targets.empty()) out.mesh.set_morph_targets(std::move(targets));
  return out;
}

// The default weights of each mesh's morph targets (the mesh's, zeros without them), and a node's own
// weights for its mesh; each list as long as the mesh's targets.
std::expected<void, std::string> parse_morph_weights(const tinygltf::Model& m, ParsedGltf& out) {
  // Expects out.meshes to follow the order of the model's meshes, since the weights are read from
  // the model at the same index.
  for (std::size_t i = 0; i < out.meshes.size(); ++i) {
    ParsedMesh& mesh = out.meshes[i];
    std::size_t targets = 0;
    for (const ParsedPrimitive& p : mesh.primitives) {
      // Primitives without targets may stand beside morphing ones: counts of 0, 3 and 3 give 3 for
      // the mesh, while 2 and 3 fail. One weight list serves the whole mesh, so the counts have to
      // agree.
      if (targets != 0 && p.morph_target_count != 0 && p.morph_target_count != targets)
        return fail(fmt::format("the primitives of mesh {} have different counts of morph targets", i));
      targets = std::max<std::size_t>(targets, p.morph_target_count);
    }
    for (double w : m.meshes[i].weights) mesh.weights.push_back(static_cast<float>(w));
    // With no targets either, this leaves the list empty and the size check below still passes.
    if (mesh.weights.empty()) mesh.weights.assign(targets, 0.0f);
    if (mesh.weights.size() != targets)
      return fail(fmt::format("mesh {} has {} weights for {} morph targets", i, mesh.weights.size(), targets));
  }
  // Runs after the mesh loop, because by then each mesh's weight list is as long as its target
  // count and can be used as the measure.
  for (std::size_t i = 0; i < out.nodes.size(); ++i) {
    const ParsedNode& node = out.nodes[i];
    if (node.weights.empty()) continue;
    // Weights on a node without a mesh are an error too; that test comes first, so the mesh index
    // is read only when there is one.
    if (!node.mesh || node.weights.size() != out.meshes[*node.mesh].weights.size())
      return fail(fmt::format("node {} has weights that its mesh's morph targets do not take", i));
  }
  return {};
}

}  // namespace engine::inline gltf::detail
