/*
 * Builds ground and wall meshes for the level art from the level analysis and the captured level.
 * A ground layer gets a weight at any point from cell coverage, noise and patches; its mesh
 * samples that weight on a fine lattice and keeps the parts where it reaches 0.5. Walls are
 * rebuilt from chosen captured triangles, with winding, texture coordinates and shade worked out
 * per face. The builders gather vertices in MeshData, whose finish step adds tangents last. A
 * layer index k addresses both the analysis's cells and the layer list, so the two must keep the
 * same order.
 */
#include "app/look/v2a_env_art/mesh_builders.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "app/world/level/mesh_attributes.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

using engine::Vec2;
using engine::Vec3;
using engine::Vec4;

// Saturating float to lattice integer; NaN gives 0.
float smooth(float t) { return (3.0f - 2.0f * t) * t * t; }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The negated test refuses NaN too, and it comes before the casts, which would be undefined out of
// range. Cells run row by row: x = 3.7, z = 2.1 is 2 * kGridSize + 3.
bool grid_cell(float x, float z, std::size_t& cell) {
  const float c = std::floor(x), r = std::floor(z);
  if (!(c >= 0 && c < kGridSize && r >= 0 && r < kGridSize)) return false;
  cell = static_cast<std::size_t>(r) * kGridSize + static_cast<std::size_t>(c);
  return true;
}

// The layer's patch term (noise blobs of the given frequency and coverage); `edge` and `width` shape the
// threshold of the sharp and the soft weight.
float patch_weight(const v2a_env::GroundLayer& layer, std::size_t k, float X, float Z, float edge, float width) {
  if (!layer.patch) return 0.0f;
  const float f = (*layer.patch)[0], coverage = (*layer.patch)[1];
  // The shift by layer index keeps two layers with equal patch settings from getting the same
  // blobs.
  const float F = X * f, G = Z * f, o = 31.7f * static_cast<float>(k);
  const float P = 0.6f * value_noise(F + o, G + o) + 0.3f * value_noise(2.7f * F + o, 2.7f * G + o) +
                  0.1f * value_noise(7.1f * F + o, 7.1f * G + o);
  // More coverage lowers the threshold. With coverage 0.4, edge 0.06 and width 0.12, the weight
  // rises from 0 at P = 0.54 to 1 at 0.66 and passes 0.5 at 0.60, which is 1 - coverage.
  return smooth(clamp01((P - (1.0f - coverage - edge)) / width));
}

// A NaN patch weight leaves the layer's own weight standing.
float max_unless_nan(float d, float p) { return std::isnan(p) ? d : std::max(d, p); }

// The four vertex lists must stay equally long, one entry in each per vertex, because the indices
// address them all.
struct MeshData {
  std::vector<Vec3> positions, normals;
  std::vector<Vec2> uvs;
  std::vector<Vec4> colours;
  std::vector<std::uint32_t> indices;

  // Callable only on an rvalue because it moves the indices out. Tangents come last, as they are
  // derived from the other attributes.
  engine::Mesh finish() && {
    engine::Mesh mesh;
    mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
    mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, normals);
    mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, uvs);
    mesh.insert_attribute(engine::Mesh::ATTRIBUTE_COLOR, colours);
    mesh.insert_indices(engine::Indices::u32(std::move(indices)));
    return ensure_tangents(std::move(mesh));
  }
};

float cross2(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
float distance2(Vec2 a, Vec2 b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

struct Corner {
  Vec2 p;
  float w;
};

// The part of a triangle where the weight is at least 0.5.
std::vector<Vec2> clip_to_half(const std::array<Corner, 3>& tri) {
  // Goes round the edges, keeping corners at 0.5 or more and adding a point where an edge crosses
  // 0.5. One corner inside gives a triangle, two give a quad, none gives nothing; the input's
  // winding is kept.
  std::vector<Vec2> out;
  auto emit = [&](Vec2 p) {
    if (out.empty() || distance2(out.back(), p) > 1e-10f) out.push_back(p);
  };
  for (int e = 0; e < 3; ++e) {
    const Corner& a = tri[e];
    const Corner& b = tri[(e + 1) % 3];
    if (a.w >= 0.5f) emit(a.p);
    if ((a.w >= 0.5f) != (b.w >= 0.5f)) {
      // The two weights lie on different sides of 0.5, so the divisor isn't zero. Weights 0.2 and
      // 0.8 put the crossing halfway.
      const float t = clamp01((0.5f - a.w) / (b.w - a.w));
      emit(a.p + (b.p - a.p) * t);
    }
  }
  // The last point can coincide with the first when a crossing falls on a corner.
  if (out.size() > 1 && distance2(out.back(), out.front()) <= 1e-10f) out.pop_back();
  return out;
}

}  // namespace

// The vertex is raw bytes, so each float is copied out. The caller must pass an offset with 12
// bytes behind it; the walls use 0 for the position and 20 for the normal.
Vec3 captured_vec3(const core::LevelMeshVertex& v, std::size_t offset) {
  Vec3 out;
  std::memcpy(&out.x, v.bytes.data() + offset, 4);
  std::memcpy(&out.y, v.bytes.data() + offset + 4, 4);
  std::memcpy(&out.z, v.bytes.data() + offset + 8, 4);
  return out;
}

// Gives each vertex a tangent across its normal plus a handedness sign. A mesh lacking positions,
// normals or texture coordinates comes back unchanged. Normals and texture coordinates are read by
// position index, so they must be as long as the positions.
engine::Mesh ensure_tangents(engine::Mesh mesh) {
  const auto positions = mesh.attribute_values<Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  const auto normals = mesh.attribute_values<Vec3>(engine::Mesh::ATTRIBUTE_NORMAL);
  const auto uvs = mesh.attribute_values<Vec2>(engine::Mesh::ATTRIBUTE_UV_0);
  if (!positions || !normals || !uvs) return mesh;
  const std::size_t count = positions->size();
  std::vector<Vec4> base(count);
  // Existing tangents are used only when there is exactly one per vertex.
  if (const auto existing = mesh.attribute_values<Vec4>(engine::Mesh::ATTRIBUTE_TANGENT);
      existing && existing->size() == count)
    base.assign(existing->begin(), existing->end());
  std::vector<Vec3> t1(count), t2(count);
  const engine::Indices* indices = mesh.indices();
  const std::size_t corners = indices ? indices->len() : count;
  for (std::size_t i = 0; i + 2 < corners; i += 3) {
    const std::uint32_t i0 = indices ? indices->get(i) : std::uint32_t(i);
    const std::uint32_t i1 = indices ? indices->get(i + 1) : std::uint32_t(i + 1);
    const std::uint32_t i2 = indices ? indices->get(i + 2) : std::uint32_t(i + 2);
    const Vec3 e1 = (*positions)[i1] - (*positions)[i0], e2 = (*positions)[i2] - (*positions)[i0];
    const Vec2 a = (*uvs)[i1] - (*uvs)[i0], b = (*uvs)[i2] - (*uvs)[i0];
    const float det = a.x * b.y - b.x * a.y;
    // A triangle without area in texture space has no tangent direction and would divide by almost
    // zero, so it adds nothing.
    if (std::abs(det) <= 1e-10f) continue;
    // s points where u grows and t where v grows. With edges along x and z and texture steps (1,
    // 0) and (0, 1), s is the x edge and t the z edge.
    const Vec3 s = (e1 * b.y - e2 * a.y) * (1.0f / det);
    const Vec3 t = (e2 * a.x - e1 * b.x) * (1.0f / det);
    for (std::uint32_t v : {i0, i1, i2}) {
      // Summed per vertex, so a vertex shared by several triangles gets a blend of their
      // directions.
      t1[v] += s;
      t2[v] += t;
    }
  }
  std::vector<Vec4> tangents(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Vec3 raw_n = (*normals)[i];
    const float n_len = raw_n.length();
    const Vec3 n = (n_len > 0.0f && std::isfinite(n_len)) ? raw_n * (1.0f / n_len) : Vec3{};
    const Vec3 b3{base[i].x, base[i].y, base[i].z};
    // A usable existing tangent wins over the summed one. The step below removes its part along
    // the normal, which leaves it lying in the surface.
    Vec3 t = b3.length_squared() > 0.01f ? b3 : t1[i];
    t = t - n * n.dot(t);
    const float t_len = t.length();
    t = (t_len > 0.0f && std::isfinite(t_len)) ? t * (1.0f / t_len) : Vec3{};
    // The sign is -1 where the texture is mirrored, so that a bitangent rebuilt from normal and
    // tangent points the right way.
    const float w = n.cross(t).dot(t2[i]) < 0.0f ? -1.0f : 1.0f;
    tangents[i] = {t.x, t.y, t.z, w};
  }
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_TANGENT, tangents);
  return mesh;
}

// The layer's share among the four cells around the point, weighted bilinearly between cell
// centres. At (2.5, 2.5) only cell (2, 2) counts; at (3.0, 2.5) columns 2 and 3 count half each.
float layer_coverage(const LevelAnalysis& a, std::size_t k, float x, float z) {
  const float sx = x - 0.5f, sz = z - 0.5f;
  const float c0 = std::floor(sx), r0 = std::floor(sz);
  const float fx = sx - c0, fz = sz - r0;
  const std::array<std::array<float, 3>, 4> cells = {{{c0, r0, (1 - fx) * (1 - fz)},
                                                      {c0 + 1, r0, fx * (1 - fz)},
                                                      {c0, r0 + 1, (1 - fx) * fz},
                                                      {c0 + 1, r0 + 1, fx * fz}}};
  float covered = 0.0f, total = 0.0f;
  for (const auto& [c, r, w] : cells) {
    std::size_t cell = 0;
    // Cells outside the grid or without floor leave both sums, so a layer doesn't thin out at the
    // level's edge.
    if (!grid_cell(c, r, cell) || !a.floor[cell]) continue;
    total += w;
    if (a.layer[cell] == k) covered += w;
  }
  return total > 0.0f ? covered / total : 0.0f;
}

// Appends the layer when the contract has the material and no layer uses it yet. A second call
// changes nothing, and existing layers keep their indices.
void ensure_cobble_layer(std::vector<v2a_env::GroundLayer>& layers, const v2a_env::EnvFile& contract) {
  if (!contract.materials.contains("a1_cobble") ||
      std::any_of(layers.begin(), layers.end(),
                  [](const v2a_env::GroundLayer& g) { return g.material == "a1_cobble"; }))
    return;
  v2a_env::GroundLayer cobble;
  cobble.material = "a1_cobble";
  cobble.noise = 0.55f;
  layers.push_back(std::move(cobble));
}

std::optional<float> cobble_plaza_weight(const LevelAnalysis& a, float x, float z) {
  std::size_t cell = 0;
  // Tested before the fountains, so a point off the floor or on water gets 0 even in a level
  // without one. None tells the weight functions to use the ordinary layer rules instead.
  if (!grid_cell(x, z, cell) || !a.floor[cell] || a.water[cell]) return 0.0f;
  if (std::none_of(a.places.begin(), a.places.end(), [](const v2a_env::Place& p) { return p.model == "fountain"; }))
    return std::nullopt;
  return scene_routines::fountain_clearance(x, z, a.places, 0.0f).mask;
}

namespace {

// The weight both layer weights share where they have one: 1 for the base layer, the cobble plaza's
// around fountains.
std::optional<float> fixed_weight(const LevelAnalysis& a, std::size_t k, std::span<const v2a_env::GroundLayer> layers,
                                  float x, float z) {
  // The base layer has full weight everywhere, so clipping never cuts into it.
  if (k == 0) return 1.0f;
  if (layers[k].material == "a1_cobble") return cobble_plaza_weight(a, x, z);
  return std::nullopt;
}

}  // namespace

float ground_layer_weight(const LevelAnalysis& a, std::size_t k, std::span<const v2a_env::GroundLayer> layers, float x,
                          float z) {
  if (const auto w = fixed_weight(a, k, layers, x, z)) return *w;
  const v2a_env::GroundLayer& layer = layers[k];
  const float X = x + a.grid_offset[0], Z = z + a.grid_offset[1];
  const float g = layer_coverage(a, k, x, z);
  float d = 0.0f;
  // Full and zero coverage bypass the noise, which therefore moves only the borders between
  // layers.
  if (g >= 1.0f) {
    d = 1.0f;
  } else if (g > 0.0f) {
    const float n = 0.65f * value_noise(1.7f * X, 1.7f * Z) + 0.35f * value_noise(4.3f * X, 4.3f * Z);
    const float v = g + (n - 0.5f) * layer.noise;
    // Rises from 0 at v = 0.42 to 1 at 0.58 and passes 0.5 at v = 0.5, the value
    // build_ground_layer_mesh clips at.
    d = smooth(clamp01((v - 0.42f) / 0.16f));
  }
  return max_unless_nan(d, patch_weight(layer, k, X, Z, 0.06f, 0.12f));
}

float ground_layer_blend_weight(const LevelAnalysis& a, std::size_t k, std::span<const v2a_env::GroundLayer> layers,
                                float x, float z) {
  if (const auto w = fixed_weight(a, k, layers, x, z)) return *w;
  const v2a_env::GroundLayer& layer = layers[k];
  const float X = x + a.grid_offset[0], Z = z + a.grid_offset[1];
  const float g = layer_coverage(a, k, x, z);
  const float n = value_noise(1.7f * X, 1.7f * Z);
  // The factor 4g(1 - g) is 1 at half coverage and 0 at none or full, so the noise fades towards
  // both ends. For g = 0.5, n = 1 and noise 0.55 the result is 0.5495.
  const float d = clamp01(g + (n - 0.5f) * layer.noise * 0.18f * 4.0f * g * (1.0f - g));
  return max_unless_nan(d, patch_weight(layer, k, X, Z, 0.15f, 0.3f));
}

std::optional<engine::Mesh> build_ground_layer_mesh(const LevelAnalysis& a, std::size_t k,
                                                    const v2a_env::EnvLevel& entry, float repeat) {
  // At least 1, because s is a divisor below.
  const std::uint32_t s = std::clamp<std::uint32_t>(entry.ground_subdiv, 1, 8);
  const float step = 1.0f / static_cast<float>(s);
  MeshData m;
  // Sub-cell corners are shared by up to four sub-cells: each one's weight is evaluated once, at the
  // corner's position (cell + sub-cell * step) on the lattice of all corners.
  const std::size_t side = std::size_t{kGridSize} * s + 1;
  std::vector<float> weights(side * side);
  std::vector<std::uint8_t> known(side * side, 0);
  const auto corner = [&](std::size_t i, std::size_t j) {
    const Vec2 p{float(i / s) + float(i % s) * step, float(j / s) + float(j % s) * step};
    const std::size_t at = j * side + i;
    if (!known[at]) {
      weights[at] = ground_layer_weight(a, k, entry.ground, p.x, p.y);
      known[at] = 1;
    }
    return Corner{p, weights[at]};
  };
  for (int r = 0; r < kGridSize; ++r)
    for (int c = 0; c < kGridSize; ++c) {
      const std::size_t cell = std::size_t(r) * kGridSize + c;
      // Cells whose water value is 1 get ground only when the level entry has water.
      if (!a.floor[cell] || (a.water[cell] == 1 && !entry.water)) continue;
      const float y = a.height[cell];
      for (std::uint32_t sa = 0; sa < s; ++sa)
        for (std::uint32_t sb = 0; sb < s; ++sb) {
          const std::size_t i = std::size_t(c) * s + sb, j = std::size_t(r) * s + sa;
          const Corner p0 = corner(i, j), p1 = corner(i + 1, j), p2 = corner(i + 1, j + 1), p3 = corner(i, j + 1);
          // This corner order makes the triangles' cross product point to +y, in line with the
          // normals written below.
          for (const std::array<Corner, 3>& tri : {std::array{p0, p2, p1}, std::array{p0, p3, p2}}) {
            const std::vector<Vec2> q = clip_to_half(tri);
            if (q.size() < 3) continue;
            float area = 0.0f;
            for (std::size_t i = 1; i + 1 < q.size(); ++i) area += cross2(q[i] - q[0], q[i + 1] - q[0]);
            // Slivers are dropped before their vertices are added, so they leave none behind.
            if (!(std::abs(area) > 1e-9f)) continue;
            const auto first = static_cast<std::uint32_t>(m.positions.size());
            for (const Vec2& p : q) {
              m.positions.push_back({p.x, y, p.y});
              m.normals.push_back({0, 1, 0});
              // Texture coordinates include the grid offset: x = 2 with offset 10 and repeat 4
              // gives 3. The repeat must not be 0.
              m.uvs.push_back({(p.x + a.grid_offset[0]) / repeat, (p.y + a.grid_offset[1]) / repeat});
              m.colours.push_back({1, 1, 1, 1});
            }
            for (std::size_t i = 1; i + 1 < q.size(); ++i) {
              // The polygon becomes a fan from its first point; a fan triangle without area is
              // left out while its points stay.
              if (!(std::abs(cross2(q[i] - q[0], q[i + 1] - q[0])) > 1e-9f)) continue;
              m.indices.insert(m.indices.end(), {first, first + std::uint32_t(i), first + std::uint32_t(i + 1)});
            }
          }
        }
    }
  if (m.indices.empty()) return std::nullopt;
  return std::move(m).finish();
}

// One flat quad of 112 by 112 at height 0. The open floor's position shifts only the texture, not
// the vertices.
engine::Mesh build_rolling_ground_mesh(std::pair<std::int64_t, std::int64_t> open_floor, float repeat) {
  const float ox = static_cast<float>(open_floor.first), oz = static_cast<float>(open_floor.second);
  MeshData m;
  for (const Vec2 p : {Vec2{0, 0}, Vec2{112, 0}, Vec2{112, 112}, Vec2{0, 112}}) {
    m.positions.push_back({p.x, 0, p.y});
    m.normals.push_back({0, 1, 0});
    m.uvs.push_back({(ox + p.x) / repeat, (oz + p.y) / repeat});
    m.colours.push_back({1, 1, 1, 1});
  }
  m.indices = {0, 2, 1, 0, 3, 2};
  return std::move(m).finish();
}

std::optional<engine::Mesh> build_walls_mesh(const v2a_env::CapturedLevel& captured,
                                             std::span<const std::uint64_t> triangles, float repeat, float crop) {
  if (triangles.empty()) return std::nullopt;
  // A smaller crop narrows the horizontal repeat on upright faces: repeat 4 with crop 0.5 repeats
  // every 2 units.
  const float rh = repeat * std::clamp(crop, 0.5f, 1.0f);
  MeshData m;
  for (const std::uint64_t t : triangles) {
    // Triangles outside the captured index list, or naming a vertex that doesn't exist, are
    // skipped and the rest is still built.
    if (3 * t + 2 >= captured.indices.size()) continue;
    std::array<std::uint32_t, 3> corner{captured.indices[3 * t], captured.indices[3 * t + 1],
                                        captured.indices[3 * t + 2]};
    if (std::any_of(corner.begin(), corner.end(), [&](std::uint32_t i) { return i >= captured.vertices.size(); }))
      continue;
    const auto pos = [&](std::uint32_t i) { return captured_vec3(captured.vertices[i], 0); };
    const auto nrm = [&](std::uint32_t i) { return captured_vec3(captured.vertices[i], 20); };
    Vec3 face = (pos(corner[1]) - pos(corner[0])).cross(pos(corner[2]) - pos(corner[0]));
    const float face_len = face.length();
    face = (face_len > 0.0f && std::isfinite(face_len)) ? face * (1.0f / face_len) : Vec3{};
    const Vec3 sum = nrm(corner[0]) + nrm(corner[1]) + nrm(corner[2]);
    // When the face points against its stored normals, swapping two corners turns the winding and
    // face is negated to match. Normals that nearly cancel out have no say.
    if (sum.length_squared() > 0.01f && sum.dot(face) < 0.0f) {
      std::swap(corner[1], corner[2]);
      face = -face;
    }
    // Counts faces within roughly 45 degrees of level, whether they look up or down.
    const bool top = std::abs(face.y) > 0.7f;
    for (const std::uint32_t i : corner) {
      const Vec3 p = pos(i), n = nrm(i);
      // Each corner becomes a vertex of its own, because texture coordinates and shade depend on
      // the face it belongs to.
      m.indices.push_back(static_cast<std::uint32_t>(m.positions.size()));
      m.positions.push_back(p);
      m.normals.push_back(n.length_squared() > 0.01f ? n.normalize_or_zero() : face);
      // Level faces are mapped from above. Upright ones take z along the wall when they face
      // mostly along x, else x, with v falling as height rises.
      if (top)
        m.uvs.push_back({p.x / repeat, p.z / repeat});
      else
        m.uvs.push_back({(std::abs(face.z) < std::abs(face.x) ? p.z : p.x) / rh, -p.y / repeat});
      const std::uint8_t shade_byte = captured.vertices[i].bytes[33];
      float shade = level::shade_brightness(shade_byte);
      // Level faces are darkened, so a shade of 0.8 becomes 0.28.
      if (top) shade *= 0.35f;
      m.colours.push_back({shade, shade, shade, 1});
    }
  }
  if (m.indices.empty()) return std::nullopt;
  return std::move(m).finish();
}

}  // namespace skarvendel_host::app::v2a_env_art
