#pragma once
// Meshes: vertex attributes in slots, optional u16 or u32 indices, a primitive topology and the worlds
// that keep the data.
//   Mesh m(PrimitiveTopology::TriangleList);
//   m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>{...});   // or a flat list of floats
//   m.insert_indices(Indices::u32({0, 1, 2}));
//   auto positions = m.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);    // CPU readback
// Slots are named by MeshVertexAttribute (a name, a unique id and a vertex format): the standard ones
// below, or custom ones with ids of their own. Each attribute holds one element per vertex. A mesh
// whose asset_usage lacks MAIN_WORLD gives its data to the render world once uploaded; reading its
// attributes or indices after that is a programming error (std::logic_error).
// Mesh3d names the mesh an entity draws; Aabb is its local bounding box (computed by MeshPlugin in
// PostUpdate, set CalculateBounds, for entities with a mesh and no box, and again when the mesh or the
// entity's mesh changes).

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/math/math.hpp"
#include "engine/transform/transform.hpp"
#include "gpu/types.hpp"

namespace engine::inline mesh {

// Vertex formats are the GPU layer's (a plain header; the mesh module does not link the GPU layer).
using gpu::vertex_format_size;
using gpu::VertexFormat;
// Bytes of one component (4 for 32-bit formats, 2 and 1 for the narrow ones).
std::uint32_t vertex_format_component_size(VertexFormat f);
bool vertex_format_is_float(VertexFormat f);

struct MeshVertexAttribute {
  std::string_view name;
  std::uint64_t id = 0;
  VertexFormat format = VertexFormat::Float32;
  friend bool operator==(const MeshVertexAttribute& a, const MeshVertexAttribute& b) {
    return a.id == b.id && a.format == b.format;
  }
};

// One attribute's values: the vertex count is bytes / vertex_format_size(format).
struct VertexAttributeData {
  MeshVertexAttribute attribute;
  std::vector<std::uint8_t> bytes;
  std::size_t len() const { return bytes.size() / vertex_format_size(attribute.format); }
  friend bool operator==(const VertexAttributeData& a, const VertexAttributeData& b) {
    return a.attribute == b.attribute && a.bytes == b.bytes;
  }
};

struct Indices {
  std::variant<std::vector<std::uint16_t>, std::vector<std::uint32_t>> values;
  static Indices u16(std::vector<std::uint16_t> v) { return {std::move(v)}; }
  static Indices u32(std::vector<std::uint32_t> v) { return {std::move(v)}; }
  bool is_u16() const { return values.index() == 0; }
  std::size_t len() const {
    return std::visit([](auto& v) { return v.size(); }, values);
  }
  std::uint32_t get(std::size_t i) const {
    return std::visit([i](auto& v) { return static_cast<std::uint32_t>(v[i]); }, values);
  }
  std::span<const std::uint8_t> bytes() const {
    return std::visit(
        [](auto& v) {
          return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(v.data()),
                                               v.size() * sizeof(v[0]));
        },
        values);
  }
  friend bool operator==(const Indices&, const Indices&) = default;
};

enum class PrimitiveTopology : std::uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };

// Axis-aligned box in the entity's local space.
struct Aabb {
  Vec3 center{}, half_extents{};
  static Aabb from_min_max(Vec3 min, Vec3 max) { return {(min + max) * 0.5f, (max - min) * 0.5f}; }
  Vec3 min() const { return center - half_extents; }
  Vec3 max() const { return center + half_extents; }
  friend bool operator==(const Aabb&, const Aabb&) = default;
};

// One morph target of a mesh: a displacement per vertex of the positions and, when the target moves them,
// of the normals and the tangents' directions (empty otherwise).
struct MorphTarget {
  std::vector<Vec3> positions, normals, tangents;
  friend bool operator==(const MorphTarget&, const MorphTarget&) = default;
};

class Mesh {
 public:
  static constexpr MeshVertexAttribute ATTRIBUTE_POSITION{"Vertex_Position", 0, VertexFormat::Float32x3};
  static constexpr MeshVertexAttribute ATTRIBUTE_NORMAL{"Vertex_Normal", 1, VertexFormat::Float32x3};
  static constexpr MeshVertexAttribute ATTRIBUTE_UV_0{"Vertex_Uv", 2, VertexFormat::Float32x2};
  static constexpr MeshVertexAttribute ATTRIBUTE_UV_1{"Vertex_Uv_1", 3, VertexFormat::Float32x2};
  static constexpr MeshVertexAttribute ATTRIBUTE_TANGENT{"Vertex_Tangent", 4, VertexFormat::Float32x4};
  static constexpr MeshVertexAttribute ATTRIBUTE_COLOR{"Vertex_Color", 5, VertexFormat::Float32x4};
  static constexpr MeshVertexAttribute ATTRIBUTE_JOINT_WEIGHT{"Vertex_JointWeight", 6, VertexFormat::Float32x4};
  static constexpr MeshVertexAttribute ATTRIBUTE_JOINT_INDEX{"Vertex_JointIndex", 7, VertexFormat::Uint16x4};

  explicit Mesh(PrimitiveTopology topology = PrimitiveTopology::TriangleList,
                RenderAssetUsages usage = RenderAssetUsages::default_usages())
      : asset_usage(usage), topology_(topology) {}

  RenderAssetUsages asset_usage;
  // Whether the mesh may be given a ray-tracing structure (when its layout also allows one).
  bool enable_raytracing = true;
  PrimitiveTopology primitive_topology() const { return topology_; }

  // Stores the values under the slot, replacing what it held. T is one element of the format (Vec3 for
  // Float32x3, std::array<std::uint16_t, 4> for Uint16x4 ...) or one component of it (float for the
  // float formats: a flat list); the byte count must be a whole number of elements.
  template <class T>
  void insert_attribute(const MeshVertexAttribute& attribute, std::span<const T> values) {
    static_assert(std::is_trivially_copyable_v<T>);
    check_element<T>(attribute);
    const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
    insert_attribute_bytes(attribute, std::vector<std::uint8_t>(p, p + values.size_bytes()));
  }
  template <class T>
  void insert_attribute(const MeshVertexAttribute& attribute, const std::vector<T>& values) {
    insert_attribute(attribute, std::span<const T>(values));
  }
  template <class T>
  Mesh with_inserted_attribute(const MeshVertexAttribute& attribute, const std::vector<T>& values) && {
    insert_attribute(attribute, values);
    return std::move(*this);
  }
  void insert_attribute_bytes(const MeshVertexAttribute& attribute, std::vector<std::uint8_t> bytes);
  bool contains_attribute(const MeshVertexAttribute& attribute) const { return find(attribute.id) != nullptr; }
  std::optional<VertexAttributeData> remove_attribute(const MeshVertexAttribute& attribute);
  const VertexAttributeData* attribute(const MeshVertexAttribute& attribute) const;
  // The values as elements of T (sizeof(T) == the format's size); none when the slot is empty or holds
  // another format.
  template <class T>
  std::optional<std::span<const T>> attribute_values(const MeshVertexAttribute& attribute) const {
    const auto* a = this->attribute(attribute);
    if (!a || a->attribute.format != attribute.format || sizeof(T) != vertex_format_size(attribute.format))
      return std::nullopt;
    return std::span<const T>(reinterpret_cast<const T*>(a->bytes.data()), a->len());
  }
  // Every attribute, in the order of their ids.
  const std::vector<VertexAttributeData>& attributes() const;

  void insert_indices(Indices indices);
  Mesh with_inserted_indices(Indices indices) && {
    insert_indices(std::move(indices));
    return std::move(*this);
  }
  const Indices* indices() const;
  std::optional<Indices> remove_indices();

  // Vertices of the mesh: the element count of its attributes (of the first when they differ).
  std::size_t count_vertices() const;
  // Every attribute has the same element count and every index names a vertex.
  bool is_consistent() const;
  // The box around the positions; none without positions.
  std::optional<Aabb> compute_aabb() const;

  // The mesh's morph targets (kept as data: the renderer draws the mesh as it is, unmorphed). Each list
  // of a target holds one value per vertex or none; another count is a programming error
  // (std::invalid_argument).
  void set_morph_targets(std::vector<MorphTarget> targets);
  const std::vector<MorphTarget>& morph_targets() const { return morph_targets_; }

  // Whether the data went to the render world (asset_usage without MAIN_WORLD, after its upload).
  bool data_released() const { return released_; }
  // Drops the CPU data of a render-world-only mesh; the render layer calls it after uploading.
  void release_data();

  friend bool operator==(const Mesh&, const Mesh&) = default;

 private:
  template <class T>
  static void check_element(const MeshVertexAttribute& a) {
    const auto size = vertex_format_size(a.format), component = vertex_format_component_size(a.format);
    const bool whole = sizeof(T) == size;
    const bool flat = sizeof(T) == component && (std::is_floating_point_v<T> == vertex_format_is_float(a.format));
    if (!whole && !flat) throw std::invalid_argument("attribute values do not fit the attribute's vertex format");
  }
  void check_readable() const;
  const VertexAttributeData* find(std::uint64_t id) const;

  PrimitiveTopology topology_;
  std::vector<VertexAttributeData> attributes_;  // sorted by id
  std::vector<MorphTarget> morph_targets_;
  std::optional<Indices> indices_;
  bool released_ = false;
  std::optional<Aabb> released_aabb_;  // kept for bounds once the data went
  std::size_t released_vertices_ = 0;
};

// The mesh an entity draws (with a material component of the renderer that draws it).
// The morph target weights of a mesh entity whose mesh has morph targets: a glTF scene's primitive
// entities get their node's (or mesh's) default weights. Data only: nothing animates or draws them yet.
struct MeshMorphWeights {
  std::vector<float> weights;
  friend bool operator==(const MeshMorphWeights&, const MeshMorphWeights&) = default;
};

struct Mesh3d {
  using Required = std::tuple<Transform, Visibility>;
  Handle<Mesh> handle;
  Mesh3d() = default;
  explicit Mesh3d(Handle<Mesh> h) : handle(std::move(h)) {}
  friend bool operator==(const Mesh3d&, const Mesh3d&) = default;
};

// A 32-bit value of a mesh entity that its material's vertex stage reads (as the draw's instance index,
// gl_InstanceIndex); 0 without the component. Materials that do not read it ignore it.
struct MeshTag {
  std::uint32_t value = 0;
  friend bool operator==(const MeshTag&, const MeshTag&) = default;
};

struct MeshPlugin : NamedPlugin<MeshPlugin> {
  static constexpr std::string_view kName = "engine::mesh::MeshPlugin";
  void build(App& app) override;
};

}  // namespace engine::inline mesh
