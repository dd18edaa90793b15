// The vertex step of the unit model build: mesh selection, then one tightly packed accessor per vertex
// stream (positions, normals, tangents, texture coordinates, colours, joints, weights). Which optional
// streams a mesh has is decided by its first vertex.

#include <algorithm>
#include <cmath>

#include "model/build_steps.hpp"

namespace v2a_convert::model {

using value::Kind;
using value::Value;

namespace {

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// Tells quantised positions from plain ones by how the number is stored, not by its value: an
// integer 1 counts, a floating-point 1.0 does not.
bool is_integer(const Value& v) { return v.kind() == Kind::Uint || v.kind() == Kind::Int; }

bool array_of(const Value& v, std::size_t length) { return v.is_array() && v.size() == length; }

// Joints and weights of one vertex from its local bone list.
struct Influences {
  std::uint64_t joints[4] = {0, 0, 0, 0};
  double weights[4] = {0, 0, 0, 0};
};

// Maps a vertex's local bone numbers through the mesh's bindings to names and from there to
// skeleton positions, then makes the weights sum to 1. For example, joints 3, 7, 3 with weights 2,
// 1, 1 are scaled to 0.5, 0.25, 0.25 and merged into joint 3 at 0.75 and joint 7 at 0.25.
Result<Influences> influences(const BuildState& s, const Value& vertex, const value::Array& bindings) {
  // The skeleton position of the bone that a binding names; an absent binding or name is the empty name.
  auto joint_of = [&](std::uint64_t local) -> std::uint64_t {
    const std::string* bone =
        local < bindings.size() ? bindings[static_cast<std::size_t>(local)]["BoneName"].as_string() : nullptr;
    const auto it = s.bone_index.find(bone != nullptr ? *bone : std::string());
    return it == s.bone_index.end() ? 0 : it->second;
  };
  Influences out;
  const value::Array* indices = vertex["BoneIndices"].as_array();
  const value::Array* weights = vertex["BoneWeights"].as_array();
  if (indices != nullptr && weights != nullptr) {
    // glTF's first joint set holds four influences, so further ones are ignored; the division
    // below makes up for their weight.
    const std::size_t n = std::min({indices->size(), weights->size(), std::size_t{4}});
    for (std::size_t i = 0; i < n; ++i) {
      out.joints[i] = joint_of((*indices)[i].as_u64().value_or(0));
      auto w = number((*weights)[i]);
      if (!w) return std::unexpected(w.error());
      out.weights[i] = *w;
    }
  } else {
    // A vertex without both lists follows the mesh's first binding rigidly.
    out.joints[0] = joint_of(0);
    out.weights[0] = 1;
  }
  const double total = out.weights[0] + out.weights[1] + out.weights[2] + out.weights[3];
  // With all weights zero the division would give NaN, so the vertex is tied fully to joint 0, the
  // first bone of the skeleton.
  if (total <= 0) {
    out.weights[0] = 1;
    out.joints[0] = 0;
  } else {
    for (double& w : out.weights) w /= total;
  }
  // Influences on one joint (bones missing from the skeleton all become joint 0) add their weights, so
  // that a joint appears once among the weighted ones, as glTF asks.
  for (std::size_t i = 0; i < 4; ++i) {
    if (out.weights[i] == 0) continue;
    for (std::size_t j = i + 1; j < 4; ++j) {
      if (out.weights[j] != 0 && out.joints[j] == out.joints[i]) {
        out.weights[i] += out.weights[j];
        out.weights[j] = 0;
      }
    }
  }
  // Runs after merging because that step empties slots; glTF wants joint 0 in slots without
  // weight.
  for (std::size_t i = 0; i < 4; ++i) {
    if (out.weights[i] == 0) out.joints[i] = 0;
  }
  return out;
}

}  // namespace

// Gathers all streams in plain arrays first and adds accessors only after the last vertex, so a
// bad vertex fails before this mesh has put anything into the document. An empty result means the
// mesh is skipped, not that it failed.
Result<std::optional<MeshStreams>> mesh_vertices(BuildState& s, const Value& mesh, bool attachment) {
  auto mesh_name = name(mesh, "Name");
  if (!mesh_name) return std::unexpected(mesh_name.error());
  if (mesh_name->starts_with("death_")) return std::nullopt;
  const Value& extended = mesh["ExtendedData"];
  // The comparison is made on an optional, so a mesh without this member is not equal to 16 and is
  // kept.
  if (extended["meshRenderLayer"].as_i64() == 16) return std::nullopt;
  auto vertices_of = arr(mesh["PrimaryVertexData"], "Vertices");
  if (!vertices_of) return std::unexpected(vertices_of.error());
  const value::Array& vertices = **vertices_of;
  if (vertices.empty()) return std::nullopt;

  const Value& first = vertices.front();
  // A present but unreadable normal or coordinate pair counts as a stream and fails in the loop,
  // while a first tangent or colour that is not an array of 4 just turns its stream off. Later
  // vertices must then supply every stream that was turned on.
  const bool has_normals = has_key(first, "Normal");
  const bool has_tangents = array_of(first["Tangent"], 4);
  const bool has_colours = array_of(first["DiffuseColor0"], 4);
  const bool has_uvs = has_key(first, "TextureCoordinates0");
  static const value::Array no_bindings;
  // Treating an attachment as having no bindings is what leaves out both joints and weights, even
  // if its mesh lists some.
  const value::Array* bindings = attachment ? nullptr : mesh["BoneBindings"].as_array();
  if (bindings == nullptr) bindings = &no_bindings;
  const bool has_bindings = !bindings->empty();
  const double vertex_scale = extended["VertexScale"].as_f64().value_or(1);
  // Maps the 16-bit range to the mesh's own extent and then to metres: with VertexScale 200 and
  // 0.01 metres per unit, 32767 becomes 2 metres.
  const double dequantise = vertex_scale / 32767 * s.scale;

  const std::size_t n = vertices.size();
  std::vector<double> positions, normals, tangents, uvs, weights;
  std::vector<std::uint8_t> colours, joints;
  positions.reserve(3 * n);
  if (has_normals) normals.reserve(3 * n);
  if (has_tangents) tangents.reserve(4 * n);
  if (has_uvs) uvs.reserve(2 * n);
  if (has_colours) colours.reserve(4 * n);
  if (has_bindings) {
    // Four joints of two bytes each make 8 bytes per vertex.
    joints.reserve(8 * n);
    weights.reserve(4 * n);
  }

  for (const Value& v : vertices) {
    auto position = vector(v["Position"]);
    if (!position) return std::unexpected(position.error());
    if (position->size() < 3) return fail("position too short");
    // The first component decides for all three. Floating-point positions are already in Granny
    // units, so VertexScale does not apply to them.
    const double multiplier = is_integer(v["Position"][0]) ? dequantise : s.scale;
    for (std::size_t k = 0; k < 3; ++k) positions.push_back((*position)[k] * multiplier);

    // This upward default also serves the tangent fallback below when the mesh has no normals.
    double normal[3] = {0, 1, 0};
    if (has_normals) {
      auto read = vector(v["Normal"]);
      if (!read) return std::unexpected(read.error());
      if (read->size() < 3) return fail("normal too short");
      std::copy_n(read->begin(), 3, normal);
      norm(normal);
      // norm leaves a zero vector as it is, but glTF normals must have unit length, so it is
      // replaced by straight up.
      if (normal[0] == 0 && normal[1] == 0 && normal[2] == 0) normal[1] = 1;
      normals.insert(normals.end(), normal, normal + 3);
    }
    if (has_tangents) {
      auto read = vector(v["Tangent"]);
      if (!read) return std::unexpected(read.error());
      if (read->size() != 4) return fail("invalid tangent");
      double t[3] = {(*read)[0], (*read)[1], (*read)[2]};
      norm(t);
      // A zero tangent is replaced by one perpendicular to the normal: its cross product with the
      // X axis, or with Z when the normal lies close to X and the product would nearly vanish.
      // Normal (0, 1, 0) gives (0, 0, -1).
      if (t[0] == 0 && t[1] == 0 && t[2] == 0) {
        const double a[3] = {std::abs(normal[0]) < 0.9 ? 1.0 : 0.0, 0, std::abs(normal[0]) < 0.9 ? 0.0 : 1.0};
        t[0] = normal[1] * a[2] - normal[2] * a[1];
        t[1] = normal[2] * a[0] - normal[0] * a[2];
        t[2] = normal[0] * a[1] - normal[1] * a[0];
        norm(t);
      }
      tangents.insert(tangents.end(), t, t + 3);
      // The fourth component is the handedness, which glTF allows to be only 1 or -1; zero counts
      // as 1.
      tangents.push_back((*read)[3] < 0 ? -1.0 : 1.0);
    }
    if (has_uvs) {
      auto read = vector(v["TextureCoordinates0"]);
      if (!read) return std::unexpected(read.error());
      if (read->size() != 2) return fail("invalid UV");
      uvs.push_back((*read)[0]);
      // The vertical coordinate is flipped, so 0.25 is stored as 0.75.
      uvs.push_back(1 - (*read)[1]);
    }
    if (has_colours) {
      const value::Array* colour = v["DiffuseColor0"].as_array();
      if (colour == nullptr || colour->size() != 4) return fail("invalid vertex color");
      for (const Value& c : *colour) {
        const auto byte = c.as_u64();
        // Refused and not clamped, as the value is stored in a single byte.
        if (!byte || *byte > 255) return fail("invalid vertex color");
        colours.push_back(static_cast<std::uint8_t>(*byte));
      }
    }
    if (has_bindings) {
      auto influence = influences(s, v, *bindings);
      if (!influence) return std::unexpected(influence.error());
      for (std::size_t i = 0; i < 4; ++i) {
        // Joints are 16-bit: a bone beyond that range cannot be addressed and is refused, not wrapped.
        if (influence->joints[i] > 0xFFFF) return fail("bone index beyond 16-bit joints");
        // Low byte first, as glTF buffers are little-endian: joint 300 is written as 2C 01.
        joints.push_back(static_cast<std::uint8_t>(influence->joints[i]));
        joints.push_back(static_cast<std::uint8_t>(influence->joints[i] >> 8));
        weights.push_back(influence->weights[i]);
      }
    }
  }

  MeshStreams out{*mesh_name, Value::object(), n};
  // Takes the accessor call's result directly, so a failed accessor leaves no attribute behind.
  auto put = [&](std::string_view attribute, Result<std::size_t> accessor) -> Result<void> {
    if (!accessor) return std::unexpected(accessor.error());
    out.attributes.set(attribute, Value(static_cast<std::uint64_t>(*accessor)));
    return {};
  };
  auto floats = [&](std::string_view attribute, const std::vector<double>& values, std::uint32_t components,
                    bool bounds) {
    return put(attribute, accessor_f32(s.g, std::span<const double>(values), components, bounds, ARRAY_BUFFER));
  };
  // Only positions ask for bounds, because glTF requires minimum and maximum on the POSITION
  // accessor.
  if (auto r = floats("POSITION", positions, 3, true); !r) return std::unexpected(r.error());
  if (has_normals) {
    if (auto r = floats("NORMAL", normals, 3, false); !r) return std::unexpected(r.error());
  }
  if (has_tangents) {
    if (auto r = floats("TANGENT", tangents, 4, false); !r) return std::unexpected(r.error());
  }
  if (has_uvs) {
    if (auto r = floats("TEXCOORD_0", uvs, 2, false); !r) return std::unexpected(r.error());
  }
  if (has_colours) {
    // Colours are marked as normalised, so a reader takes byte 255 as 1.0; joints below are plain
    // integers and must not be.
    if (auto r = put("COLOR_0", s.g.accessor(colours, gltf::UBYTE, n, 4, true, std::nullopt, ARRAY_BUFFER)); !r)
      return std::unexpected(r.error());
  }
  if (has_bindings) {
    if (auto r = put("JOINTS_0", s.g.accessor(joints, gltf::USHORT, n, 4, false, std::nullopt, ARRAY_BUFFER)); !r)
      return std::unexpected(r.error());
    if (auto r = floats("WEIGHTS_0", weights, 4, false); !r) return std::unexpected(r.error());
  }
  return std::optional<MeshStreams>(std::move(out));
}

}  // namespace v2a_convert::model
