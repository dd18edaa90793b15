/*
 * Finds places where a wall or doorway meets clear floor, and turns relief templates into meshes
 * and materials for them. Walls are read from the floor grid: level_wall_runs collects the edges
 * between floor and non-floor cells, and level_doorways looks for short gaps between those edges.
 * find_wall_contacts takes runs and doorways as inputs and picks contacts by level type. On the
 * mesh side, transform_relief_triangle places template triangles, build_relief_mesh shades and
 * maps them, and relief_buffers_mesh makes the final mesh. The functions keep no state between
 * calls.
 */
#include "app/look/v2a_terrain/relief.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/look/v2a_env_art/mesh_builders.hpp"
#include "app/look/placement_order.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

namespace {

using v2a_env_art::kGridSize;
using v2a_env_art::LevelAnalysis;
using Vec3f = std::array<float, 3>;

constexpr float kPi = std::numbers::pi_v<float>;

// The town models whose doorway gets raised ground.
constexpr std::array<std::string_view, 4> kDoorwayModels = {"cathedral", "cottage2", "cottage5", "cottage3"};

// Row by row, with x running fastest. There is no bounds check, so callers test the range first.
std::size_t cell_index(int cx, int cz) {
  return static_cast<std::size_t>(cz) * kGridSize + static_cast<std::size_t>(cx);
}

// Cells outside the grid count as no floor, which is what gives floor at the grid's rim a wall on
// its outer side.
bool floor_at(const LevelAnalysis& analysis, int cx, int cz) {
  return cx >= 0 && cz >= 0 && cx < kGridSize && cz < kGridSize && analysis.floor[cell_index(cx, cz)] != 0;
}

Vec3f add(Vec3f a, Vec3f b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3f sub(Vec3f a, Vec3f b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f scaled(Vec3f a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3f cross(Vec3f a, Vec3f b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

// Eases from 0 to 1 with zero slope at both ends. The input is not clamped, so it has to lie in 0
// .. 1 already; 0.25 gives 0.15625.
float relief_smoothstep(float f) { return f * f * (3.0f - 2.0f * f); }

// Clear means floor, no water and a height within 0.03 of zero. Points off the grid are not clear.
bool is_clear_cell(const LevelAnalysis& analysis, float x, float z) {
  const float fx = std::floor(x), fz = std::floor(z);
  // The range is tested on the floats before the cast, since converting an out-of-range float to
  // int is undefined. Written as a negated "inside" test, it rejects NaN too. For example x = -0.2
  // floors to -1 and fails.
  if (!(fx >= 0.0f && fx <= kGridSize - 1 && fz >= 0.0f && fz <= kGridSize - 1)) return false;
  const std::size_t i = cell_index(static_cast<int>(fx), static_cast<int>(fz));
  return analysis.floor[i] != 0 && analysis.water[i] == 0 && std::fabs(analysis.height[i]) < 0.03f;
}

// Probes the centre, edge midpoints and corners of an axis-aligned square with half side r. Cells
// are one unit wide, so for r up to 1 no cell under the square is missed; a larger r could step
// over one.
bool is_clear_floor(const LevelAnalysis& analysis, float x, float z, float r) {
  const std::array<std::array<float, 2>, 9> offsets = {
      {{0, 0}, {r, 0}, {-r, 0}, {0, r}, {0, -r}, {r, r}, {r, -r}, {-r, r}, {-r, -r}}};
  for (const auto& o : offsets)
    if (!is_clear_cell(analysis, x + o[0], z + o[1])) return false;
  return true;
}

// Turns +z into (sin yaw, 0, cos yaw), so a quarter turn takes +z to +x. This is why headings in
// this code are computed as atan2(x, z), not atan2(z, x).
std::array<float, 3> rotate_y(float yaw, std::array<float, 3> v) {
  const float c = std::cos(yaw), s = std::sin(yaw);
  return {v[0] * c + v[2] * s, v[1], -v[0] * s + v[2] * c};
}

// ---- level walls and doorways

std::vector<WallRun> level_wall_runs(const CapturedLevel& /*captured*/, const LevelAnalysis& analysis) {
  // Orientation 0 is a line of constant x walked along z, orientation 1 a line of constant z
  // walked along x. Line c separates cells c - 1 and c, hence the inclusive upper bound that also
  // covers the far rim of the grid.
  std::vector<WallRun> runs;
  for (std::uint8_t orientation = 0; orientation < 2; ++orientation) {
    for (int c = 0; c <= kGridSize; ++c) {
      WallRun run{static_cast<float>(c), orientation, {}};
      int start = -1;
      // Goes one step past the last cell, where edge is false, to close a span that reaches the
      // rim. Edges at steps 3, 4 and 5 give the span 3 to 6. Spans come out ascending and
      // disjoint, which level_doorways relies on.
      for (int t = 0; t <= kGridSize; ++t) {
        bool edge = false;
        if (t < kGridSize) {
          // The cells on either side of the line at step t along it.
          const bool a = orientation == 0 ? floor_at(analysis, c - 1, t) : floor_at(analysis, t, c - 1);
          const bool b = orientation == 0 ? floor_at(analysis, c, t) : floor_at(analysis, t, c);
          // A wall lies where exactly one side is floor. Two floor cells or two empty cells have
          // no wall between them.
          edge = a != b;
        }
        if (edge && start < 0) start = t;
        if (!edge && start >= 0) {
          run.spans.push_back({static_cast<float>(start), static_cast<float>(t)});
          start = -1;
        }
      }
      if (!run.spans.empty()) runs.push_back(std::move(run));
    }
  }
  return runs;
}

// A doorway is a gap of one or two cells between neighbouring spans of the same line. Spans 2 to 5
// and 6 to 9 leave the gap 5 to 6, with its middle at 5.5.
std::vector<LevelDoorway> level_doorways(const CapturedLevel& /*captured*/, const LevelAnalysis& analysis) {
  std::vector<LevelDoorway> doorways;
  for (const WallRun& run : level_wall_runs({}, analysis)) {
    const int c = static_cast<int>(run.coordinate);
    for (std::size_t i = 1; i < run.spans.size(); ++i) {
      const int gap_start = static_cast<int>(run.spans[i - 1][1]), gap_end = static_cast<int>(run.spans[i][0]);
      if (gap_end - gap_start < 1 || gap_end - gap_start > 2) continue;
      bool open = true;
      for (int t = gap_start; t < gap_end; ++t) {
        const bool a = run.orientation == 0 ? floor_at(analysis, c - 1, t) : floor_at(analysis, t, c - 1);
        const bool b = run.orientation == 0 ? floor_at(analysis, c, t) : floor_at(analysis, t, c);
        // A gap can also appear where neither side is floor, so each step has to have floor on
        // both sides to count as a passage.
        open = open && a && b;
      }
      if (!open) continue;
      const float mid = (static_cast<float>(gap_start) + static_cast<float>(gap_end)) * 0.5f;
      // Counts the clear cells among the first three on one side of the line, at the middle of the
      // gap. The doorway faces the side with more of them, and a tie goes to the positive side.
      auto clear_out = [&](float side) {
        int count = 0;
        for (int k = 0; k < 3; ++k) {
          const float across = run.coordinate + side * (static_cast<float>(k) + 0.5f);
          count += run.orientation == 0 ? is_clear_cell(analysis, across, mid) : is_clear_cell(analysis, mid, across);
        }
        return count;
      };
      const float side = clear_out(-1.0f) > clear_out(1.0f) ? -1.0f : 1.0f;
      LevelDoorway d;
      if (run.orientation == 0) {
        d.position = {run.coordinate, 0.0f, mid};
        d.direction = {side, 0.0f, 0.0f};
      } else {
        d.position = {mid, 0.0f, run.coordinate};
        d.direction = {0.0f, 0.0f, side};
      }
      doorways.push_back(d);
    }
  }
  return doorways;
}

// ---- contacts

LocalDoorway model_local_doorway(const ContactInputs& in, const EnvModel& model) {
  const std::optional<std::filesystem::path> file =
      in.root ? std::optional<std::filesystem::path>(*in.root / model.glb) : std::nullopt;
  if (file && in.doorway_of) {
    if (const auto d = in.doorway_of(*file, model))
      return {d->position[0], d->position[2], std::atan2(d->direction[0], d->direction[2])};
  }
  if (model.contract) {
    for (const EnvSocket& s : model.contract->sockets)
      if (s.name == "doorway") return {s.at[0], s.at[2], std::atan2(s.direction[0], s.direction[2])};
  }
  if (file && in.anchors_of) {
    if (const auto anchors = in.anchors_of(*file)) {
      for (const ModelAnchor& a : *anchors)
        if (a.kind == 2) return {a.x, a.z, 0.0f};
    }
  }
  return {(model.bounds_min[0] + model.bounds_max[0]) * 0.5f, model.bounds_max[2], 0.0f};
}

namespace {

std::vector<WallContact> town_contacts(const ContactInputs& in) {
  std::vector<WallContact> contacts;
  for (const Place& place : in.analysis.places) {
    if (std::find(kDoorwayModels.begin(), kDoorwayModels.end(), place.model) == kDoorwayModels.end()) continue;
    const auto model = in.models.find(place.model);
    if (model == in.models.end()) continue;
    const LocalDoorway local = model_local_doorway(in, model->second);
    // The local doorway is scaled and then turned by the place's yaw, which is in degrees, before
    // the position is added. place.at holds x and z, so its second value goes to z.
    const float s = in.model_scale * place.scale;
    const float w = place.yaw * kPi / 180.0f;
    const Vec3f offset = rotate_y(w, {local.x * s, 0.0f, local.z * s});
    const Vec3f door = {place.at[0] + offset[0], 0.007f, place.at[1] + offset[2]};
    const float facing = w + local.angle;
    const Vec3f out = rotate_y(facing, {0.0f, 0.0f, 1.0f});
    // Requires clear floor in front of the door, 0.7 along its facing direction, and not at the
    // threshold itself.
    if (!is_clear_floor(in.analysis, door[0] + 0.7f * out[0], door[2] + 0.7f * out[2], 0.2f)) continue;
    contacts.push_back({door[0], 0.007f, door[2], facing});
  }
  // Keeps the first three in the order of the places, not the nearest three. Callers that want the
  // nearest have to sort, as the material benchmark does.
  if (contacts.size() > 3) contacts.resize(3);
  return contacts;
}

std::vector<WallContact> cathedral_contacts(const ContactInputs& in) {
  std::vector<LevelDoorway> doorways(in.doorways.begin(), in.doorways.end());
  // Sorts a copy, as the doorways belong to the caller. The first doorway that passes the floor
  // tests wins, so this function returns one contact at most.
  sort_nearest_first(doorways, in.reference, [](const LevelDoorway& d) { return d.position; });
  for (const LevelDoorway& d : doorways) {
    const auto& u = d.direction;
    // Steps back 0.06 against the doorway's direction. The two tests then cover roughly 0.3 to 1.4
    // and 2.0 to 2.8 ahead of that point.
    const Vec3f p = {d.position[0] - 0.06f * u[0], 0.007f - 0.06f * u[1], d.position[2] - 0.06f * u[2]};
    if (is_clear_floor(in.analysis, p[0] + 0.85f * u[0], p[2] + 0.85f * u[2], 0.55f) &&
        is_clear_floor(in.analysis, p[0] + 2.4f * u[0], p[2] + 2.4f * u[2], 0.4f))
      return {{p[0], p[1], p[2], std::atan2(u[0], u[2])}};
  }
  // Reached only when no doorway has enough clear floor in front of it: long straight walls serve
  // instead.
  std::vector<WallContact> candidates;
  for (const WallRun& run : in.wall_runs) {
    for (const auto& span : run.spans) {
      // The minimum length keeps the clamp below valid. Taking 1.35 off each end of a 4.5 span
      // still leaves lo 1.8 below hi, while a span under 2.7 would put lo above hi.
      if (!(span[1] - span[0] >= 4.5f)) continue;
      const float lo = span[0] + 1.35f, hi = span[1] - 1.35f;
      // Slides along the wall to the point nearest the reference while staying clear of its ends.
      // For a span from 2 to 8 the range is 3.35 to 6.65, so a reference at 1 gives 3.35.
      const float along = std::clamp(run.orientation == 0 ? in.reference[2] : in.reference[0], lo, hi);
      const float wx = run.orientation == 0 ? run.coordinate : along;
      const float wz = run.orientation == 0 ? along : run.coordinate;
      // Both sides are tried, since a run does not record which one is floor. The side without
      // floor fails the clearance tests.
      for (const float side : {1.0f, -1.0f}) {
        const float nx = run.orientation == 0 ? side : 0.0f, nz = run.orientation == 0 ? 0.0f : side;
        const float cx = wx + 0.12f * nx, cz = wz + 0.12f * nz;
        if (!is_clear_floor(in.analysis, cx + 0.9f * nx, cz + 0.9f * nz, 0.7f) ||
            !is_clear_floor(in.analysis, cx + 2.7f * nx, cz + 2.7f * nz, 0.6f))
          continue;
        candidates.push_back({cx, 0.007f, cz, std::atan2(nx, nz)});
      }
    }
  }
  sort_nearest_first(candidates, in.reference, [](const WallContact& c) { return Vec3f{c.x, c.y, c.z}; });
  if (candidates.size() > 1) candidates.resize(1);
  return candidates;
}

}  // namespace

// Other level types give an empty list, so callers have to handle having no contact.
std::vector<WallContact> find_wall_contacts(const ContactInputs& in) {
  if (in.level_type == 0) return town_contacts(in);
  if (in.level_type == 1) return cathedral_contacts(in);
  return {};
}

// ---- meshes

void push_relief_patch(ReliefBuffers& buffers, std::array<float, 3> centre, float a, float b, float yaw,
                       std::uint32_t n, std::uint32_t seed) {
  // Indices are offset by the vertices already present, so several patches can be appended to the
  // same buffers.
  const auto first = static_cast<std::uint32_t>(buffers.positions.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    const float theta = static_cast<float>(i) / static_cast<float>(n) * 2.0f * kPi;
    // The hash uses wrapping unsigned arithmetic and depends only on seed and i, so the same seed
    // repeats the same outline. The jitter it feeds ranges from 0.82 to 1.00 in steps of 0.01, and
    // the patch therefore stays within its a by b ellipse.
    const std::uint32_t k = relief_mix((seed * 0x8DA6B343u) ^ (i * 0xD8163841u));
    const float jitter = static_cast<float>(k % 19u) * 0.01f + 0.82f;
    const Vec3f p = add(centre, rotate_y(yaw, {std::cos(theta) * a * jitter, 0.0f, std::sin(theta) * b * jitter}));
    buffers.positions.push_back(p);
    buffers.normals.push_back({0.0f, 1.0f, 0.0f});
    buffers.uvs.push_back({p[0] * 0.55f, p[2] * 0.55f});
  }
  // A fan around the ring's first vertex: n = 5 gives three triangles, and n below 3 gives none. v
  // + 1 comes before v because the ring runs from +x towards +z, and the swapped order makes the
  // triangles face up.
  for (std::uint32_t v = first + 1; v + 1 < first + n; ++v) {
    buffers.indices.push_back(first);
    buffers.indices.push_back(v + 1);
    buffers.indices.push_back(v);
  }
}

// Scales, then turns, then moves. Scaling has to come first because the three factors differ and
// belong to the template's own axes. The indices in triangle must be valid for positions.
std::array<std::array<float, 3>, 3> transform_relief_triangle(const std::array<std::uint32_t, 3>& triangle,
                                                              std::span<const std::array<float, 3>> positions,
                                                              const ReliefInstance& instance) {
  std::array<Vec3f, 3> out{};
  for (std::size_t c = 0; c < 3; ++c) {
    const Vec3f& t = positions[triangle[c]];
    out[c] = add(rotate_y(instance.yaw, {t[0] * instance.sx, t[1] * instance.sy, t[2] * instance.sz}),
                 {instance.x, instance.y, instance.z});
  }
  return out;
}

engine::Mesh relief_buffers_mesh(const ReliefBuffers& buffers) {
  engine::Mesh mesh;
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, buffers.positions);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, buffers.normals);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, buffers.uvs);
  mesh.insert_indices(engine::Indices::u32(buffers.indices));
  return v2a_env_art::ensure_tangents(std::move(mesh));
}

// Each triangle gets three vertices of its own, so that faces keep hard edges and separate UV
// projections. Normals are computed after the transform, which makes them right under uneven
// scaling without any correction.
engine::Mesh build_relief_mesh(const ReliefTemplateLod& lod, std::span<const ReliefInstance> instances) {
  ReliefBuffers buffers;
  for (const ReliefInstance& instance : instances) {
    for (const auto& triangle : lod.triangles) {
      const auto v = transform_relief_triangle(triangle, lod.positions, instance);
      Vec3f n = cross(sub(v[1], v[0]), sub(v[2], v[0]));
      const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // A degenerate triangle gets a zero normal and is still written, so the mesh always has
      // three vertices and three indices per input triangle.
      n = length > 0.0f && std::isfinite(length) ? scaled(n, 1.0f / length) : Vec3f{0.0f, 0.0f, 0.0f};
      for (const Vec3f& p : v) {
        std::array<float, 2> uv;
        // Projects along the axis the face mostly looks down: mostly upward or downward faces use
        // x and z, and steep faces use height with z or x. This avoids stretching the texture on
        // the stones' sides.
        if (std::fabs(n[1]) > 0.4f)
          uv = {p[0], p[2]};
        else if (std::fabs(n[2]) < std::fabs(n[0]))
          uv = {p[2], -p[1]};
        else
          uv = {p[0], -p[1]};
        buffers.indices.push_back(static_cast<std::uint32_t>(buffers.positions.size()));
        buffers.positions.push_back(p);
        buffers.normals.push_back(n);
        // One texture repeat covers 1.8 units in level space, so neighbouring stones continue the
        // same pattern. A coordinate of 0.9 becomes 0.87.
        buffers.uvs.push_back({uv[0] / 1.8f + 0.37f, uv[1] / 1.8f + 0.37f});
      }
    }
  }
  return relief_buffers_mesh(buffers);
}

// A mesh without an index list counts as 0 triangles, even if it has vertices.
std::uint32_t triangle_count(const engine::Mesh& mesh) {
  const engine::Indices* indices = mesh.indices();
  return indices ? static_cast<std::uint32_t>(indices->len() / 3) : 0u;
}

// Works on a copy and clears what must not carry over from the ground: its parallax, glow,
// metalness, transparency and depth bias. Kinds 1 and 2 also replace the colour and are smoother.
// Any other kind, such as the benchmark's 0, keeps the base colour and is nearly matt.
engine::StandardMaterial relief_material(const engine::StandardMaterial& base, std::uint8_t kind) {
  engine::StandardMaterial m = base;
  m.depth_map.reset();
  m.parallax_depth_scale = 0.0f;
  m.emissive = engine::Color::linear_rgba(0.0f, 0.0f, 0.0f, 1.0f);
  m.emissive_texture.reset();
  m.metallic = 0.0f;
  m.reflectance = 0.25f;
  m.alpha_mode = engine::AlphaMode::opaque();
  m.depth_bias = 0;
  if (kind == 1) {
    m.perceptual_roughness = 0.52f;
    m.base_color = engine::Color::srgba(0.65f, 0.63f, 0.59f, 1.0f);
  } else if (kind == 2) {
    m.perceptual_roughness = 0.48f;
    m.base_color = engine::Color::srgba(0.30f, 0.035f, 0.02f, 1.0f);
  } else {
    m.perceptual_roughness = 0.95f;
  }
  return m;
}

}  // namespace skarvendel_host::app::v2a_env::terrain
