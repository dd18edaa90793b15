/*
 * Cuts the part below the waist out of a skinned mesh and closes the opening. cut_lower_body_mesh
 * keeps whole triangles that pass the plane and weight tests, then build_waist_cap appends
 * triangles over the rim that the cut opened. Both share the source's vertices and one index list,
 * body first and cap after it, and the body's index count marks the border. extract_cap_mesh needs
 * that count to move the tail into a mesh of its own. Vertices at the same position are welded for
 * the rim search, so seams in the source do not pass for openings.
 */
#include "app/world/first_person/waist_cut.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/world/first_person/bone_names.hpp"
#include "app/world/first_person/joint_math.hpp"
#include "app/world/first_person/skinning.hpp"

namespace skarvendel_host::app::first_person {

namespace {

using engine::Mesh;
using engine::Vec2;
using engine::Vec3;

using JointIndices = std::array<std::uint16_t, 4>;
using JointWeights = std::array<float, 4>;

constexpr float kRimSlack = 0.00001f;
// Compared with cross products, so it bounds twice an area, in squared mesh units.
constexpr float kAreaFloor = 0.00000001f;

// An inverse bind maps mesh space into joint space, so the translation of its inverse is the
// joint's origin in the mesh at rest.
Vec3 rest_position(const engine::Mat4& inverse_bind) { return inverse_bind.to_affine().inverse().translation; }

std::vector<std::uint32_t> read_indices(const Mesh& mesh) {
  std::vector<std::uint32_t> out;
  if (const engine::Indices* indices = mesh.indices()) {
    out.reserve(indices->len());
    for (std::size_t i = 0; i < indices->len(); ++i) out.push_back(indices->get(i));
  } else {
    out.resize(mesh.count_vertices());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint32_t>(i);
  }
  // Drops an incomplete last triangle: 8 indices become 6.
  out.resize(out.size() - out.size() % 3);
  return out;
}

float cross2(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

// Ear clipping of one loop wound counter-clockwise; false (nothing appended) when a scan finds no ear.
bool clip_ears(std::vector<std::uint32_t> loop, std::vector<Vec2> points, std::vector<std::uint32_t>& out) {
  std::vector<std::uint32_t> triangles;
  // Each pass removes one corner and starts over, so a loop of n vertices ends as n - 2 triangles:
  // six vertices take three passes and give four.
  while (loop.size() > 3) {
    const std::size_t n = loop.size();
    bool clipped = false;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t prev = (i + n - 1) % n, next = (i + 1) % n;
      const Vec2 a = points[prev], b = points[i], c = points[next];
      // Only a corner that turns left can be an ear; straight and inward corners are passed over.
      if (!(cross2(b - a, c - b) > kAreaFloor)) continue;
      bool ear = true;
      for (std::size_t k = 0; k < n && ear; ++k) {
        if (k == prev || k == i || k == next) continue;
        const Vec2 q = points[k];
        // A vertex on an edge of the candidate counts as inside and blocks it, not just one in its
        // interior.
        if (cross2(b - a, q - a) >= -kAreaFloor && cross2(c - b, q - b) >= -kAreaFloor &&
            cross2(a - c, q - c) >= -kAreaFloor)
          ear = false;
      }
      if (!ear) continue;
      triangles.insert(triangles.end(), {loop[prev], loop[i], loop[next]});
      // The loop and its points are erased together, since they share one index.
      loop.erase(loop.begin() + static_cast<std::ptrdiff_t>(i));
      points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
      clipped = true;
      break;
    }
    if (!clipped) return false;
  }
  triangles.insert(triangles.end(), loop.begin(), loop.end());
  out.insert(out.end(), triangles.begin(), triangles.end());
  return true;
}

}  // namespace

// The fragment must be lower case, because only the joint names are lowered. The first match in
// joint order wins.
std::optional<Vec3> find_joint_rest_position(std::span<const std::string> joint_names,
                                             std::span<const engine::Mat4> inverse_binds, std::string_view fragment) {
  const std::size_t n = std::min(joint_names.size(), inverse_binds.size());
  for (std::size_t j = 0; j < n; ++j) {
    if (joint_names[j].empty()) continue;
    if (ascii_lowercase(joint_names[j]).find(fragment) != std::string::npos) return rest_position(inverse_binds[j]);
  }
  return std::nullopt;
}

// The normal points from the pelvis to the neck, so positive distances are above the cut. With the
// pelvis at height 1.0 and the neck at 1.5, the plane starts at 1.1; a matching spine joint then
// replaces the point, but the normal stays.
std::optional<WaistPlane> find_waist_cut_plane(std::span<const std::string> joint_names,
                                               std::span<const engine::Mat4> inverse_binds, Vec3 neck) {
  auto pelvis = find_joint_rest_position(joint_names, inverse_binds, "hips");
  if (!pelvis) pelvis = find_joint_rest_position(joint_names, inverse_binds, "pelvis");
  if (!pelvis) return std::nullopt;
  const Vec3 d = neck - *pelvis;
  // A neck that coincides with the pelvis gives no direction and therefore no plane.
  const float inverse_length = 1.0f / d.length();
  if (!std::isfinite(inverse_length) || !(inverse_length > 0)) return std::nullopt;
  WaistPlane plane{*pelvis + d * 0.2f, d * inverse_length};
  const std::size_t n = std::min(joint_names.size(), inverse_binds.size());
  for (std::size_t j = 0; j < n; ++j) {
    const std::string short_name = ascii_lowercase(short_bone_name(joint_names[j]));
    // The plain name or one starting with spine_01 matches; spine_02 does not move the plane.
    if (short_name == "spine" || (short_name.size() >= 8 && short_name.starts_with("spine_01"))) {
      plane.point = rest_position(inverse_binds[j]);
      break;
    }
  }
  return plane;
}

// All three vertices must pass. Triangles are never split, so the cut follows the mesh's own edges
// and its rim can be jagged below the plane.
bool keep_lower_body_triangle(const LowerBodyVertices& v, std::array<std::uint32_t, 3> triangle) {
  for (const std::uint32_t i : triangle) {
    if (v.plane) {
      if (i >= v.positions.size()) return false;
      // A vertex exactly on the plane is kept.
      if ((v.positions[i] - v.plane->point).dot(v.plane->normal) > 0) return false;
    }
    if (i >= v.joints.size() || i >= v.weights.size()) return false;
    const JointWeights& w = v.weights[i];
    const float sum = w[0] + w[1] + w[2] + w[3];
    // Written so that NaN fails too; a vertex without usable weight drops its triangle.
    if (!(sum > 0.00001f) || !std::isfinite(sum)) return false;
    float lower = 0;
    for (int k = 0; k < 4; ++k) {
      const std::uint16_t joint = v.joints[i][static_cast<std::size_t>(k)];
      if (joint < v.lower_flags.size() && v.lower_flags[joint]) lower += w[static_cast<std::size_t>(k)];
    }
    // Dividing by the sum admits weights that do not add up to 1. Weights 0.5, 0.4 and 0.1 with
    // the first two on lower joints give 0.9 and pass; a share of 0.8 fails.
    if (!(lower / sum >= 0.85f)) return false;
  }
  return true;
}

std::optional<CutMesh> cut_lower_body_mesh(const Mesh& source, const std::vector<bool>& lower_flags,
                                           const std::optional<WaistPlane>& plane) {
  if (source.primitive_topology() != engine::PrimitiveTopology::TriangleList || source.data_released())
    return std::nullopt;
  const auto joints = source.attribute_values<JointIndices>(Mesh::ATTRIBUTE_JOINT_INDEX);
  const auto weights = source.attribute_values<JointWeights>(Mesh::ATTRIBUTE_JOINT_WEIGHT);
  const auto positions = source.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
  if (!joints || !weights || !positions) return std::nullopt;

  const std::vector<std::uint32_t> indices = read_indices(source);
  const LowerBodyVertices vertices{*positions, *joints, *weights, lower_flags, plane};
  std::vector<std::uint32_t> kept;
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const std::array<std::uint32_t, 3> triangle{indices[t], indices[t + 1], indices[t + 2]};
    if (keep_lower_body_triangle(vertices, triangle)) kept.insert(kept.end(), triangle.begin(), triangle.end());
  }
  if (kept.empty()) return std::nullopt;
  // Must be taken before the cap is appended. Without a plane it equals the whole index count,
  // which extract_cap_mesh reads as no cap.
  const std::size_t body_index_count = kept.size();
  if (plane) build_waist_cap(*positions, indices, kept, *plane);
  // The copy keeps every source vertex, including those no longer drawn, so the kept indices stay
  // valid without renumbering.
  CutMesh cut{source, body_index_count};
  cut.mesh.insert_indices(engine::Indices::u32(std::move(kept)));
  return cut;
}

// Maps each vertex to one representative at its quantized position. If vertices 3, 7 and 9
// coincide and only 7 and 9 are used, all three map to 7. Preferring used vertices makes the cap
// share vertices, and so joint weights, with the body that remains.
WeldMap build_weld_map(std::span<const Vec3> positions, std::span<const std::uint32_t> used_triangles) {
  std::vector<bool> used(positions.size(), false);
  for (const std::uint32_t i : used_triangles)
    if (i < used.size()) used[i] = true;
  // Per key: the lowest used vertex, else the lowest vertex.
  std::unordered_map<QuantizedPosition, std::pair<std::uint32_t, bool>, QuantizedPositionHash> chosen;
  chosen.reserve(positions.size());
  std::vector<QuantizedPosition> keys(positions.size());
  for (std::uint32_t i = 0; i < positions.size(); ++i) {
    keys[i] = quantize_position(positions[i]);
    auto [it, inserted] = chosen.try_emplace(keys[i], i, used[i]);
    // A used vertex replaces an unused choice once; after that the entry stays, which makes it the
    // lowest used one.
    if (!inserted && !it->second.second && used[i]) it->second = {i, true};
  }
  WeldMap map(positions.size());
  for (std::uint32_t i = 0; i < positions.size(); ++i) map[i] = chosen.find(keys[i])->second.first;
  return map;
}

std::unordered_map<WeldedEdge, std::uint32_t> count_welded_edges(std::span<const std::uint32_t> triangles,
                                                                 const WeldMap& map) {
  std::unordered_map<WeldedEdge, std::uint32_t> counts;
  counts.reserve(triangles.size());
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    for (int e = 0; e < 3; ++e) {
      const std::uint32_t a = weld_representative(map, triangles[t + static_cast<std::size_t>(e)]);
      const std::uint32_t b = weld_representative(map, triangles[t + static_cast<std::size_t>((e + 1) % 3)]);
      // A side whose ends weld together has no length and would only add a false edge.
      if (a == b) continue;
      ++counts[welded_edge(a, b)];
    }
  }
  return counts;
}

// Finds the rim by comparing edge counts before and after the cut, joins the rim edges into closed
// loops and triangulates each loop on its own. It only appends to the kept list, so the body's
// triangles stay in front.
void build_waist_cap(std::span<const Vec3> positions, std::span<const std::uint32_t> indices,
                     std::vector<std::uint32_t>& kept, const WaistPlane& plane) {
  if (positions.empty()) return;
  // Indices past the positions cannot be welded; such triangles take no part in the rim.
  auto in_range = [&](std::span<const std::uint32_t> list) {
    std::vector<std::uint32_t> out;
    out.reserve(list.size());
    for (std::size_t t = 0; t + 2 < list.size(); t += 3)
      if (list[t] < positions.size() && list[t + 1] < positions.size() && list[t + 2] < positions.size())
        out.insert(out.end(), {list[t], list[t + 1], list[t + 2]});
    return out;
  };
  const std::vector<std::uint32_t> kept_triangles = in_range(kept), all_triangles = in_range(indices);
  // Both edge counts must use this one weld map, or their keys could not be compared.
  const WeldMap weld = build_weld_map(positions, kept_triangles);
  const auto kept_counts = count_welded_edges(kept_triangles, weld);
  const auto all_counts = count_welded_edges(all_triangles, weld);

  const Vec3 n = plane.normal;
  float low = std::numeric_limits<float>::infinity(), high = -low;
  for (const Vec3& p : positions) {
    // The extent is measured along the plane's normal over all vertices, also those cut away.
    const float d = p.dot(n);
    low = std::fmin(low, d);
    high = std::fmax(high, d);
  }
  // A mesh 1.8 long along the normal gives a band of 0.216 below the plane. Openings the weight
  // test leaves further down are not capped.
  const float band = 0.12f * (high - low);
  auto near_rim = [&](std::uint32_t v) {
    const float depth = (plane.point - positions[v]).dot(n);
    return depth >= -kRimSlack && depth <= band;
  };

  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> neighbours;
  for (const auto& [edge, count] : kept_counts) {
    if (count != 1) continue;
    const auto all = all_counts.find(edge);
    // One triangle side left of two means the cut opened this edge. An edge that had only one side
    // before was already a border of the source, such as a hem, and stays open.
    if (all == all_counts.end() || all->second != 2) continue;
    const auto a = static_cast<std::uint32_t>(edge >> 32), b = static_cast<std::uint32_t>(edge & 0xffffffffu);
    if (!near_rim(a) || !near_rim(b)) continue;
    neighbours[a].push_back(b);
    neighbours[b].push_back(a);
  }
  std::vector<std::uint32_t> starts;
  starts.reserve(neighbours.size());
  for (auto& [v, list] : neighbours) {
    std::sort(list.begin(), list.end());
    starts.push_back(v);
  }
  // The hash map's order is unspecified; sorting the starts and the neighbour lists makes the cap
  // the same for the same mesh.
  std::sort(starts.begin(), starts.end());

  // With the normal these axes form a right-handed frame, so a loop that is counter-clockwise in
  // them faces along the normal, up out of the waist.
  const Vec3 u_axis = orthonormal_to(n), v_axis = n.cross(u_axis);
  std::unordered_map<std::uint32_t, bool> visited;
  for (const std::uint32_t start : starts) {
    if (visited[start]) continue;
    std::vector<std::uint32_t> component, stack{start};
    visited[start] = true;
    while (!stack.empty()) {
      const std::uint32_t v = stack.back();
      stack.pop_back();
      component.push_back(v);
      for (const std::uint32_t w : neighbours[v])
        if (!visited[w]) {
          // Marked when pushed, not when popped, so that a vertex reached from two sides enters
          // the component once.
          visited[w] = true;
          stack.push_back(w);
        }
    }
    if (component.size() <= 2) continue;
    // Exactly two neighbours at each vertex makes the component a single ring. One with a branch
    // or a loose end gets no cap.
    if (!std::all_of(component.begin(), component.end(), [&](std::uint32_t v) { return neighbours[v].size() == 2; }))
      continue;

    std::vector<std::uint32_t> loop{start};
    std::uint32_t previous = start, current = neighbours[start][0];
    while (current != start && loop.size() <= component.size()) {
      loop.push_back(current);
      const auto& next = neighbours[current];
      // Steps to the neighbour it did not come from. In a ring 4, 9, 12, 7 the start 4 goes to its
      // lower neighbour 7, then 12, then 9, and is back at 4.
      const std::uint32_t step = next[0] == previous ? next[1] : next[0];
      previous = current;
      current = step;
    }
    if (loop.size() != component.size()) continue;

    std::vector<Vec2> points;
    points.reserve(loop.size());
    for (const std::uint32_t v : loop) points.push_back({positions[v].dot(u_axis), positions[v].dot(v_axis)});
    float area = 0;
    // The sum is twice the signed area of the loop, negative when it runs clockwise.
    for (std::size_t i = 0; i < points.size(); ++i) area += cross2(points[i], points[(i + 1) % points.size()]);
    if (!(std::fabs(area) >= kAreaFloor)) continue;
    if (area < 0) {
      // clip_ears needs counter-clockwise loops; both lists are reversed so that each point still
      // belongs to its vertex.
      std::reverse(loop.begin(), loop.end());
      std::reverse(points.begin(), points.end());
    }
    // A loop in which no ear is found adds nothing, and the remaining loops are still tried.
    clip_ears(std::move(loop), std::move(points), kept);
  }
}

// Copies the cap's vertices into a new mesh and shortens the cut's index list to the body. The
// count must be the one taken when this mesh was cut. Every refusal comes before the first change,
// so on none the cut is as it was.
std::optional<CapMesh> extract_cap_mesh(Mesh& cut, std::size_t body_index_count, Vec3 cap_normal) {
  const engine::Indices* indices = cut.indices();
  if (!indices || body_index_count >= indices->len() || cut.data_released()) return std::nullopt;
  const auto positions = cut.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
  const auto joints = cut.attribute_values<JointIndices>(Mesh::ATTRIBUTE_JOINT_INDEX);
  const auto weights = cut.attribute_values<JointWeights>(Mesh::ATTRIBUTE_JOINT_WEIGHT);
  if (!positions || !joints || !weights) return std::nullopt;
  const auto uvs = cut.attribute_values<Vec2>(Mesh::ATTRIBUTE_UV_0);

  std::unordered_map<std::uint32_t, std::uint32_t> renumbered;
  std::vector<std::uint32_t> cap_indices;
  std::vector<Vec3> cap_positions;
  std::vector<JointIndices> cap_joints;
  std::vector<JointWeights> cap_weights;
  std::vector<Vec2> source_uvs;
  for (std::size_t i = body_index_count; i < indices->len(); ++i) {
    const std::uint32_t v = indices->get(i);
    if (v >= positions->size() || v >= joints->size() || v >= weights->size()) return std::nullopt;
    // Vertices get new numbers in order of first use: cap indices 50, 12, 80, 50, 80, 31 become 0,
    // 1, 2, 0, 2, 3, with four vertices copied.
    auto [it, inserted] = renumbered.try_emplace(v, static_cast<std::uint32_t>(cap_positions.size()));
    if (inserted) {
      cap_positions.push_back((*positions)[v]);
      cap_joints.push_back((*joints)[v]);
      cap_weights.push_back((*weights)[v]);
      // Kept apart from the planar coordinates made below: these are the places in the source
      // texture, one per cap vertex, or an empty list if the source has none.
      if (uvs) source_uvs.push_back(v < uvs->size() ? (*uvs)[v] : Vec2{});
    }
    cap_indices.push_back(it->second);
  }

  const Vec3 u_axis = orthonormal_to(cap_normal), v_axis = cap_normal.cross(u_axis);
  const std::vector<Vec2> plane = project_onto_axes(cap_positions, u_axis, v_axis);
  Vec2 low{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  Vec2 high{-low.x, -low.y};
  for (const Vec2 p : plane) {
    low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y)};
    high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y)};
  }
  // The floor prevents division by zero when all points share a coordinate. Each axis is stretched
  // to 0..1 by itself: from -0.15 to 0.15 the span is 0.3, and a point at 0 gets 0.5.
  const float span_u = std::fmax(high.x - low.x, 0.00001f), span_v = std::fmax(high.y - low.y, 0.00001f);
  std::vector<Vec2> planar_uvs;
  planar_uvs.reserve(plane.size());
  for (const Vec2 p : plane) planar_uvs.push_back({(p.x - low.x) / span_u, (p.y - low.y) / span_v});

  const std::size_t count = cap_positions.size();
  Mesh mesh(engine::PrimitiveTopology::TriangleList, cut.asset_usage);
  mesh.insert_attribute(Mesh::ATTRIBUTE_POSITION, cap_positions);
  mesh.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(count, cap_normal));
  // The tangent follows the axis along which the first texture coordinate grows; the sign of 1
  // fits the second axis being normal cross tangent.
  mesh.insert_attribute(Mesh::ATTRIBUTE_TANGENT,
                        std::vector<engine::Vec4>(count, engine::Vec4{u_axis.x, u_axis.y, u_axis.z, 1.0f}));
  mesh.insert_attribute(Mesh::ATTRIBUTE_UV_0, planar_uvs);
  mesh.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX, cap_joints);
  mesh.insert_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT, cap_weights);
  mesh.insert_indices(engine::Indices::u32(std::move(cap_indices)));

  // The body's indices are copied out first, because they are read from the very list that
  // insert_indices replaces.
  std::vector<std::uint32_t> body;
  body.reserve(body_index_count);
  for (std::size_t i = 0; i < body_index_count; ++i) body.push_back(indices->get(i));
  cut.insert_indices(engine::Indices::u32(std::move(body)));
  return CapMesh{std::move(mesh), std::move(source_uvs)};
}

}  // namespace skarvendel_host::app::first_person
