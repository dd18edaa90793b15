/*
 * Turns joints into skinning matrices and vertices into flat lists for the first-person meshes,
 * with no state kept between calls. The viewmodel's matrices are computed from its joints'
 * transforms and appended to the caller's list, while the lower body's are rewritten in place from
 * matrices that already hold a pose. Welding takes two steps: a map is built from one mesh's
 * positions, then other positions are looked up in it through the same quantized keys. Outputs
 * keep the order of their inputs, so index i means the same joint or vertex on both sides.
 */
#include "app/world/first_person/skinning.hpp"

#include <cmath>
#include <limits>

#include "app/world/first_person/joint_math.hpp"
#include "engine/transform/transform.hpp"

namespace skarvendel_host::app::first_person {

namespace {

// Widening to double before scaling keeps the float's digits: 0.123456 becomes 12345.6 and then
// 12346. Values that share a key are at most about 0.00001 apart, but close values can still
// straddle a rounding step: 0.0000149 gives 1 and 0.0000151 gives 2.
std::int64_t quantize(float value) {
  const double scaled = std::round(static_cast<double>(value) * 100000.0);
  // NaN would fail both range tests below, and casting it to an integer is undefined, so it has to
  // be caught first.
  if (std::isnan(scaled)) return 0;
  // 2^63; every double below it converts exactly.
  constexpr double kLimit = 9223372036854775808.0;
  // 2^63 itself does not fit the result type, hence the inclusive test; infinities saturate here
  // as well.
  if (scaled >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (scaled <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(scaled);
}

template <class Out, class Fn>
std::vector<Out> per_vertex(std::span<const ViewmodelVertex> vertices, Fn fn) {
  std::vector<Out> out;
  out.reserve(vertices.size());
  for (const ViewmodelVertex& v : vertices) out.push_back(fn(v));
  return out;
}

}  // namespace

// Appends without clearing, so several skins can share one output list. The start index shifts the
// lookup of tags and inverse binds but not of the globals: with a start of 40, the third global
// uses tag 42.
void viewmodel_joint_matrices(const ViewmodelSkinInput& input, std::vector<engine::Mat4>& out) {
  out.reserve(out.size() + input.joint_globals.size());
  for (std::size_t i = 0; i < input.joint_globals.size(); ++i) {
    const std::size_t t = input.start_index + i;
    const engine::Mat4 global = input.joint_globals[i].value_or(engine::Mat4::identity());
    engine::Mat4 base = input.base;
    if (input.mode == 2 && t < input.tags.size()) {
      const JointTag tag = input.tags[t];
      // Side 2 is refused explicitly, so an untagged joint keeps the base even if the active side
      // is also 2.
      if (tag.side != 2 && tag.side == input.active_side && tag.slot < input.overrides.size())
        base = input.overrides[tag.slot];
    }
    const engine::Mat4 inverse_bind =
        t < input.inverse_binds.size() ? input.inverse_binds[t] : engine::Mat4::identity();
    out.push_back(base * global * inverse_bind);
  }
}

bool body_joint_matrices(std::span<engine::Mat4> matrices, std::span<const LegJointClass> classes,
                         std::span<const engine::Mat4> references, const BodyLegMatrices& legs) {
  // Checked before the first write, so a refusal leaves the caller's pose intact.
  if (classes.size() != matrices.size() || references.size() != matrices.size()) return false;
  for (std::size_t j = 0; j < matrices.size(); ++j) {
    const LegJointClass& c = classes[j];
    engine::Mat4 s = translation_matrix(legs.body_offset);
    if (c) {
      const auto side = static_cast<std::size_t>(c->first);
      switch (c->second) {
        // The foot's matrix stays as posed, so the foot holds its place while the thigh and calf
        // move.
        case LegSegment::Foot: continue;
        case LegSegment::Thigh: s = legs.upper[side]; break;
        case LegSegment::Calf: s = legs.lower[side]; break;
      }
    }
    const engine::Mat4& l = references[j];
    // Read from the right: the posed result is taken into the reference's space, changed by s
    // there, and brought back. The leg matrices and the offset must therefore be given in the
    // space that l maps into.
    matrices[j] = inverse_affine(l) * s * l * matrices[j];
  }
  return true;
}

std::vector<std::string> collect_joint_names(const ecs::World& world, std::span<const ecs::Entity> joints) {
  std::vector<std::string> names;
  names.reserve(joints.size());
  for (const ecs::Entity joint : joints) {
    // A dead or unnamed joint still takes an entry, so names stay aligned with the skin's inverse
    // binds.
    const auto* name = world.is_alive(joint) ? world.get<engine::Name>(joint) : nullptr;
    names.push_back(name ? name->value : std::string());
  }
  return names;
}

std::vector<engine::Mat4> collect_joint_matrices(const ecs::World& world, std::span<const ecs::Entity> joints) {
  std::vector<engine::Mat4> matrices;
  matrices.reserve(joints.size());
  for (const ecs::Entity joint : joints) {
    const auto* global = world.is_alive(joint) ? world.get<engine::GlobalTransform>(joint) : nullptr;
    matrices.push_back(global ? engine::Mat4::from_affine(global->affine) : engine::Mat4::identity());
  }
  return matrices;
}

QuantizedPosition quantize_position(engine::Vec3 p) { return {quantize(p.x), quantize(p.y), quantize(p.z)}; }

std::size_t QuantizedPositionHash::operator()(const QuantizedPosition& q) const {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const std::int64_t v : q) {
    h ^= static_cast<std::uint64_t>(v);
    h *= 0x100000001b3ull;
    // Multiplication carries changes only toward the high bits; the shift folds them back into the
    // low ones.
    h ^= h >> 29;
  }
  return static_cast<std::size_t>(h);
}

VertexIndexMap build_vertex_index_map(std::span<const engine::Vec3> positions) {
  VertexIndexMap map;
  map.reserve(positions.size());
  // The size is read before the insertion and a repeated key inserts nothing, so the indices have
  // no gaps: positions A, B, A, C give A 0, B 1, C 2.
  for (const engine::Vec3& p : positions) map.try_emplace(quantize_position(p), static_cast<std::uint32_t>(map.size()));
  return map;
}

std::vector<std::uint32_t> vertex_index_lookup(std::span<const engine::Vec3> positions, const VertexIndexMap& map) {
  std::vector<std::uint32_t> out;
  out.reserve(positions.size());
  for (const engine::Vec3& p : positions) {
    const auto it = map.find(quantize_position(p));
    if (it == map.end()) return {};
    out.push_back(it->second);
  }
  return out;
}

std::vector<engine::Vec3> viewmodel_positions(std::span<const ViewmodelVertex> vertices) {
  return per_vertex<engine::Vec3>(vertices, [](const ViewmodelVertex& v) { return v.position; });
}
std::vector<engine::Vec3> viewmodel_normals(std::span<const ViewmodelVertex> vertices) {
  return per_vertex<engine::Vec3>(vertices, [](const ViewmodelVertex& v) { return v.normal; });
}
std::vector<engine::Vec2> viewmodel_uvs(std::span<const ViewmodelVertex> vertices) {
  return per_vertex<engine::Vec2>(vertices, [](const ViewmodelVertex& v) { return v.uv; });
}

std::vector<engine::Vec2> project_onto_axes(std::span<const engine::Vec3> points, engine::Vec3 u, engine::Vec3 v) {
  std::vector<engine::Vec2> out;
  out.reserve(points.size());
  for (const engine::Vec3& p : points)
    out.push_back({p.x * u.x + p.y * u.y + p.z * u.z, p.x * v.x + p.y * v.y + p.z * v.z});
  return out;
}

}  // namespace skarvendel_host::app::first_person
