/*
 * Turns the level analysis and the captured classic geometry into render meshes, a decal atlas and
 * two small per-level values. The blended ground and the water walk the analysis grid and emit
 * flat quads per cell, while the stairs and decals walk lists of captured triangles and copy their
 * vertices. Both routes gather parallel vertex arrays, finish in `mesh_of`, and return nothing
 * when no vertex was produced, so callers get no empty mesh. Grid rows run along z and columns
 * along x, one world unit per cell.
 */
#include "app/look/v2a_env_art/ground.hpp"

#include <algorithm>
#include <cmath>

#include "app/world/level/level.hpp"
#include "app/world/level/mesh_attributes.hpp"
#include "app/assets/v2a_env/env_mesh.hpp"
#include "app/look/v2a_env_art/mesh_builders.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

using engine::Vec2;
using engine::Vec3;
using engine::Vec4;

// The vertex arrays are parallel and must have equal lengths. Without `indices` each run of three
// vertices is a triangle; `uvs_b` is attached only when given, which here only the blended ground
// does.
engine::Mesh mesh_of(std::vector<Vec3> positions, std::vector<Vec3> normals, std::vector<Vec2> uvs,
                     std::vector<Vec4> colours, std::optional<std::vector<std::uint32_t>> indices,
                     std::optional<std::vector<Vec2>> uvs_b = std::nullopt) {
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, std::move(positions));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::move(normals));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, std::move(uvs));
  if (uvs_b) mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_1, std::move(*uvs_b));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_COLOR, std::move(colours));
  if (indices) mesh.insert_indices(engine::Indices::u32(std::move(*indices)));
  return mesh;
}

// The three vertex indices of a triangle when they are all valid.
std::optional<std::array<std::uint32_t, 3>> corners(const v2a_env::CapturedLevel& captured, std::uint64_t t) {
  // Tests the last of the three slots, so an incomplete triangle at the end is refused: with 7
  // indices, t = 1 needs slot 5 and passes, t = 2 needs slot 8 and fails.
  if (3 * t + 2 >= captured.indices.size()) return std::nullopt;
  std::array<std::uint32_t, 3> c{captured.indices[3 * t], captured.indices[3 * t + 1], captured.indices[3 * t + 2]};
  // One bad vertex index rejects the whole triangle, so callers can read all three vertices
  // without further checks.
  for (const std::uint32_t i : c)
    if (i >= captured.vertices.size()) return std::nullopt;
  return c;
}

Vec4 shade_colour(const level::VertexFields& v) {
  const float shade = level::shade_brightness(v.shade);
  return {shade, shade, shade, 1.0f};
}

float linear_of(float srgb) { return engine::Color::srgb_to_linear(srgb); }

}  // namespace

engine::Color measured_ground_tint(const v2a_env::Vec3& tint, const v2a_env::Vec3& albedo_mean,
                                   const v2a_env::Vec3& measured) {
  std::array<float, 3> out{};
  for (int c = 0; c < 3; ++c) {
    // The tint is sRGB in 0-1 and the other two are sRGB in 0-255; all become linear first,
    // because a ratio of encoded values would not be a ratio of light.
    const float a = linear_of(tint[c]), b = linear_of(albedo_mean[c] / 255.0f), m = linear_of(measured[c] / 255.0f);
    // A measured 128 over a mean of 64 is about 0.216 / 0.051 = 4.2 in linear form, so the cap of
    // 4 applies. The floor of 0.0001 prevents a division by zero for a black texture.
    out[c] = a * std::min(m / std::max(b, 0.0001f), 4.0f);
  }
  return engine::Color::linear_rgba(out[0], out[1], out[2], 1.0f);
}

std::optional<engine::Mesh> build_blended_ground_mesh(const LevelAnalysis& analysis, std::size_t k,
                                                      const v2a_env::EnvLevel& entry, float repeat,
                                                      std::optional<std::size_t> dirt) {
  // A subdivision of 0 would divide by zero in `step`; the upper bound limits a cell to 64 quads.
  const std::uint32_t s = std::clamp<std::uint32_t>(entry.ground_subdiv, 1, 8);
  const float step = 1.0f / static_cast<float>(s);
  const std::span<const v2a_env::GroundLayer> layers(entry.ground);
  std::vector<Vec3> positions, normals;
  std::vector<Vec2> uvs, uvs_b;
  std::vector<Vec4> colours;
  std::vector<std::uint32_t> indices;
  for (int r = 0; r < kGridSize; ++r)
    for (int c = 0; c < kGridSize; ++c) {
      const std::size_t cell = static_cast<std::size_t>(r) * kGridSize + static_cast<std::size_t>(c);
      // Water cells are left to `build_water_mesh`, so the two surfaces do not overlap.
      if (!analysis.floor[cell] || analysis.water[cell]) continue;
      const float h = analysis.height[cell];
      for (std::uint32_t a = 0; a < s; ++a)
        for (std::uint32_t b = 0; b < s; ++b) {
          const float x0 = static_cast<float>(c) + static_cast<float>(b) * step;
          const float z0 = static_cast<float>(r) + static_cast<float>(a) * step;
          const std::array<Vec2, 4> p{Vec2{x0, z0}, Vec2{x0 + step, z0}, Vec2{x0 + step, z0 + step},
                                      Vec2{x0, z0 + step}};
          std::array<float, 4> w{};
          for (int q = 0; q < 4; ++q) w[q] = ground_layer_blend_weight(analysis, k, layers, p[q].x, p[q].y);
          // A quad is dropped only when all four corners are practically invisible; a single
          // visible corner keeps it, so the weight can fade out across the quad instead of ending
          // at a hard edge.
          if (std::all_of(w.begin(), w.end(), [](float v) { return v <= 0.001f; })) continue;
          const auto v = static_cast<std::uint32_t>(positions.size());
          for (int q = 0; q < 4; ++q) {
            positions.push_back({p[q].x, h, p[q].y});
            normals.push_back({0, 1, 0});
            // Derived from the grid position and not from the quad, so the texture runs on
            // unbroken across cells. With offset 8 and repeat 4, x = 2 gives 2.5. `repeat` must
            // not be zero.
            uvs.push_back({(p[q].x + analysis.grid_offset[0]) / repeat, (p[q].y + analysis.grid_offset[1]) / repeat});
            colours.push_back({1, 1, 1, w[q]});
            uvs_b.push_back({dirt ? ground_layer_blend_weight(analysis, *dirt, layers, p[q].x, p[q].y) : 1.0f, 0.0f});
          }
          // The corners go round from (x0, z0) through +x to +z, so this order makes both
          // triangles face up, in agreement with the +y normal. Swapping two indices would turn a
          // triangle downwards.
          indices.insert(indices.end(), {v, v + 2, v + 1, v, v + 3, v + 2});
        }
    }
  if (positions.empty()) return std::nullopt;
  return ensure_tangents(mesh_of(std::move(positions), std::move(normals), std::move(uvs), std::move(colours),
                                 std::move(indices), std::move(uvs_b)));
}

std::optional<engine::Mesh> build_stairs_mesh(const v2a_env::CapturedLevel& captured,
                                              std::span<const std::uint64_t> triangles, float repeat,
                                              std::array<float, 2> offset) {
  std::vector<Vec3> positions, normals;
  std::vector<Vec2> uvs;
  std::vector<Vec4> colours;
  std::vector<std::uint32_t> indices;
  const v2a_env::PlanarRepeat planar{offset[0], offset[1], repeat, repeat, repeat};
  for (const std::uint64_t t : triangles) {
    const auto c = corners(captured, t);
    if (!c) continue;
    for (const std::uint32_t i : *c) {
      const level::VertexFields v = level::read_vertex(captured.vertices[i]);
      const float x = v.position[0], y = v.position[1], z = v.position[2];
      // Taken before the position is pushed, so it is the new vertex's own place. Vertices are not
      // shared between triangles, and the indices simply count up.
      indices.push_back(static_cast<std::uint32_t>(positions.size()));
      positions.push_back({x, y, z});
      normals.push_back({v.normal[0], v.normal[1], v.normal[2]});
      colours.push_back(shade_colour(v));
      // The projection receives the normal as well as the position; the classic texture coordinate
      // is only passed along in the vertex.
      const v2a_env::EnvMeshVertex e{x, y, z, v.uv[0], v.uv[1], v.normal[0], v.normal[1], v.normal[2]};
      const auto uv = v2a_env::planar_texture_coordinate(e, planar);
      uvs.push_back({uv[0], uv[1]});
    }
  }
  if (positions.empty()) return std::nullopt;
  return ensure_tangents(
      mesh_of(std::move(positions), std::move(normals), std::move(uvs), std::move(colours), std::move(indices)));
}

bool decal_texel_opaque(std::array<std::uint8_t, 4> texel, const LayerColour& colour) {
  if (texel[3] < 129) return false;
  const float r = texel[0], g = texel[1], b = texel[2];
  // The added 1 keeps the divisions below defined for a black texel or a black layer colour.
  const float st = (r + g + b) / 3.0f + 1.0f, sc = (colour.r + colour.g + colour.b) / 3.0f + 1.0f;
  const auto sq = [](float v) { return v * v; };
  // Sums a brightness difference and a hue difference weighted by 4. Against a grey layer of 128,
  // a grey texel of 200 gives (72 / 128)^2, about 0.32, and stays opaque; one of 180 gives about
  // 0.17 and is cut away.
  const float d = sq((st - sc) / 128.0f) +
                  4.0f * (sq(r / st - colour.r / sc) + sq(g / st - colour.g / sc) + sq(b / st - colour.b / sc));
  return d > 0.25f;
}

std::optional<FloorDecals> cut_floor_decals(const v2a_env::CapturedLevel& captured, const LevelAnalysis& analysis) {
  const std::uint32_t W = captured.atlas_width, H = captured.atlas_height;
  // The size test covers both the copy below and the texel reads in the loop, which do no checks
  // of their own.
  if (W == 0 || H == 0 || captured.atlas.size() < std::size_t{W} * H * 4 || analysis.decal_triangles.empty())
    return std::nullopt;
  FloorDecals out;
  out.atlas.assign(captured.atlas.begin(),
                   captured.atlas.begin() + static_cast<std::ptrdiff_t>(std::size_t{W} * H * 4));
  std::vector<Vec3> positions, normals;
  std::vector<Vec2> uvs;
  std::vector<Vec4> colours;
  const auto texel_of = [](float f, std::uint32_t n) {
    const float v = f * static_cast<float>(n);
    // A coordinate of 1.0 would land one past the end, so it is held at n - 1: for 256 texels, 0.5
    // gives 128 and 1.0 gives 255. Zero, negative and NaN give 0.
    return v > 0.0f ? std::min(static_cast<std::uint32_t>(v), n - 1) : 0u;
  };
  for (const std::uint64_t t : analysis.decal_triangles) {
    const auto c = corners(captured, t);
    if (!c) continue;
    std::array<level::VertexFields, 3> v;
    for (int i = 0; i < 3; ++i) v[i] = level::read_vertex(captured.vertices[(*c)[i]]);
    const float cx = (v[0].position[0] + v[1].position[0] + v[2].position[0]) / 3.0f;
    const float cz = (v[0].position[2] + v[1].position[2] + v[2].position[2]) / 3.0f;
    const auto cell_of = [](float f) { return static_cast<std::size_t>(std::clamp(std::trunc(f), 0.0f, 111.0f)); };
    // The triangle's centroid picks the cell whose layer colour it is compared with: a centroid at
    // x 12.7, z 40.3 reads row 40, column 12.
    const std::uint8_t l = analysis.layer[cell_of(cz) * kGridSize + cell_of(cx)];
    // Without a known ground colour there is nothing to compare with, so the triangle is left out
    // of the mesh and its texels stay as they were.
    if (l >= analysis.layer_colours.size() || !analysis.layer_colours[l].present) continue;
    const LayerColour& colour = analysis.layer_colours[l];
    float u0 = 1, u1 = 0, v0 = 1, v1 = 0;
    for (const auto& f : v) {
      u0 = std::min(u0, f.uv[0]), u1 = std::max(u1, f.uv[0]);
      v0 = std::min(v0, f.uv[1]), v1 = std::max(v1, f.uv[1]);
    }
    const auto clamp01 = [](float f) { return std::clamp(f, 0.0f, 1.0f); };
    const std::uint32_t x0 = texel_of(clamp01(u0), W), x1 = texel_of(clamp01(u1), W);
    const std::uint32_t y0 = texel_of(clamp01(v0), H), y1 = texel_of(clamp01(v1), H);
    // Covers the whole bounding rectangle of the triangle's texture coordinates, both ends
    // included, so texels outside the triangle itself are rewritten too.
    for (std::uint32_t y = y0; y <= y1; ++y)
      for (std::uint32_t x = x0; x <= x1; ++x) {
        const std::size_t i = (std::size_t{y} * W + x) * 4;
        const std::array<std::uint8_t, 4> texel{captured.atlas[i], captured.atlas[i + 1], captured.atlas[i + 2],
                                                captured.atlas[i + 3]};
        // The decision reads the captured atlas and not `out.atlas`, so alpha written for an
        // earlier triangle does not influence it. Where rectangles overlap, the last triangle's
        // layer colour decides.
        out.atlas[i + 3] = decal_texel_opaque(texel, colour) ? 255 : 0;
      }
    for (const auto& f : v) {
      positions.push_back({f.position[0], f.position[1], f.position[2]});
      normals.push_back({f.normal[0], f.normal[1], f.normal[2]});
      uvs.push_back({f.uv[0], f.uv[1]});
      colours.push_back(shade_colour(f));
    }
  }
  if (positions.empty()) return std::nullopt;
  out.mesh = mesh_of(std::move(positions), std::move(normals), std::move(uvs), std::move(colours), std::nullopt);
  return out;
}

std::optional<engine::Mesh> build_water_mesh(const LevelAnalysis& analysis) {
  std::vector<Vec3> positions, normals;
  std::vector<Vec2> uvs;
  std::vector<Vec4> colours;
  std::vector<std::uint32_t> indices;
  for (int r = 0; r < kGridSize; ++r)
    for (int c = 0; c < kGridSize; ++c) {
      const std::size_t cell = static_cast<std::size_t>(r) * kGridSize + static_cast<std::size_t>(c);
      if (!analysis.water[cell]) continue;
      const float h = analysis.height[cell], x = static_cast<float>(c), z = static_cast<float>(r);
      const auto v = static_cast<std::uint32_t>(positions.size());
      for (const Vec2 p : {Vec2{x, z}, Vec2{x + 1, z}, Vec2{x + 1, z + 1}, Vec2{x, z + 1}}) {
        positions.push_back({p.x, h, p.y});
        normals.push_back({0, 1, 0});
        // The texture coordinate is the grid position itself, so it advances by one per cell and
        // matches at shared edges.
        uvs.push_back({p.x, p.y});
        colours.push_back({1, 1, 1, 1});
      }
      indices.insert(indices.end(), {v, v + 2, v + 1, v, v + 3, v + 2});
    }
  if (positions.empty()) return std::nullopt;
  return mesh_of(std::move(positions), std::move(normals), std::move(uvs), std::move(colours), std::move(indices));
}

std::array<float, 2> rolling_patch_offset(std::uint32_t open_floor_value, std::uint8_t level_type) {
  // Relies on unsigned 32-bit wrap-around; the level type is widened first so that its product is
  // unsigned as well.
  const std::uint32_t h1 = (open_floor_value * 0x8DA6B343u) ^ (std::uint32_t{level_type} * 0xD8163841u);
  const std::uint32_t h2 = (h1 ^ (h1 >> 13)) * 0x85EBCA6Bu;
  const std::uint32_t h3 = h2 ^ (h2 >> 16);
  // Takes two separate groups of ten bits: an h3 of 0xC05 gives 5 from the low group and 3 from
  // the next. Equal inputs give equal offsets, and value 0 with type 0 gives (0, 0).
  return {static_cast<float>(h3 & 0x3FFu), static_cast<float>((h3 >> 10) & 0x3FFu)};
}

}  // namespace skarvendel_host::app::v2a_env_art
