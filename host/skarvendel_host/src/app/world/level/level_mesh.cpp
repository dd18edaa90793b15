/*
 * Takes the level part of a frame record from raw spans to data the engine can use.
 * `take_level_part` decides whether a revision is new and usable, asks `level_part_problem`, and
 * only then lets `split_level_upload` overwrite the kept copy, so a refusal leaves the earlier
 * level untouched. The two builders work apart from that state: each turns plain lists into a mesh
 * or a mip chain. The check must come before the split, because the split never refuses anything
 * and merely falls back to one undivided part.
 */
#include "app/world/level/level.hpp"

#include "app/world/level/mesh_attributes.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "app/frame/log.hpp"

namespace skarvendel_host::app::level {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::level";
// Counts the full-size level too, so there are at most five halvings and the smallest level is
// 1/32 of each side.
constexpr std::uint32_t kAtlasMaxLevels = 6;

std::uint8_t flags_of(const LevelVertex& v) { return v.bytes[32]; }

}  // namespace

// Copies with memcpy because the record is plain bytes with no promise of float alignment. The
// byte order is position 0, texture coordinates 12, normal 20, flags 32, shade 33; the texture
// coordinates come before the normal, unlike in `VertexFields`.
VertexFields read_vertex(const LevelVertex& v) {
  VertexFields f;
  std::memcpy(f.position.data(), v.bytes.data(), 12);
  std::memcpy(f.uv.data(), v.bytes.data() + 12, 8);
  std::memcpy(f.normal.data(), v.bytes.data() + 20, 12);
  f.flags = v.bytes[32];
  f.shade = v.bytes[33];
  return f;
}

// Hands on spans without copying, so the result is good only while the frame's lists live;
// `split_level_upload` makes the lasting copy.
LevelPart level_part_of(const core::HostFrameView& view) {
  return {view.level_revision, view.mesh_vertices, view.mesh_indices,
          view.atlas_pixels,   view.atlas_width,   view.atlas_height};
}

std::optional<std::string> level_part_problem(const core::HostFrameView& view) {
  const HostFrame* f = view.frame;
  // Without a frame record there are no stated counts to compare, and the lists are judged by
  // their contents alone.
  if (f && (f->meshVertexCount != view.mesh_vertices.size() || f->meshIndexCount != view.mesh_indices.size()))
    return fmt::format("its lists do not hold the {} vertices and {} indices it states", f->meshVertexCount,
                       f->meshIndexCount);
  const std::size_t n = view.mesh_vertices.size();
  for (std::size_t i = 0; i < view.mesh_indices.size(); ++i)
    if (view.mesh_indices[i] >= n) return fmt::format("index {} names vertex {} of {}", i, view.mesh_indices[i], n);
  for (std::size_t i = 0; i < n; ++i) {
    const VertexFields v = read_vertex(view.mesh_vertices[i]);
    // Infinities are refused as well as NaN, though the message speaks only of the latter.
    if (!std::isfinite(v.position[0]) || !std::isfinite(v.position[1]) || !std::isfinite(v.position[2]))
      return fmt::format("vertex {} has a position that is not a number", i);
  }
  return std::nullopt;
}

void split_level_upload(LevelUpload& upload, const LevelPart& part) {
  // The fallback below fills only the first pair of lists, so without these clears a second part
  // from an earlier level would linger.
  upload.vertices.clear();
  upload.indices.clear();
  upload.second_vertices.clear();
  upload.second_indices.clear();
  upload.revision = part.revision;

  const std::size_t n = part.vertices.size();
  // k is the first flagged vertex; left at n it means there is none, and the split is off.
  std::size_t k = n;
  for (std::size_t i = 0; i < n; ++i)
    if (flags_of(part.vertices[i]) & kVertexSecond) {
      k = i;
      break;
    }
  bool valid = k < n;
  // One unflagged vertex after k spoils the suffix, and the whole level then stays in one part.
  for (std::size_t i = k; valid && i < n; ++i) valid = (flags_of(part.vertices[i]) & kVertexSecond) != 0;
  // The triangle boundary: the first triangle that uses a vertex of the second part.
  std::size_t s = part.indices.size();
  if (valid) {
    // With k = 6 and indices 0 1 2, 3 4 5, 6 7 8 the third triangle is the first to reach the
    // suffix, so s = 6.
    for (std::size_t t = 0; t + 2 < part.indices.size(); t += 3) {
      if (part.indices[t] >= k || part.indices[t + 1] >= k || part.indices[t + 2] >= k) {
        s = t;
        break;
      }
    }
    for (std::size_t i = 0; valid && i < s; ++i) valid = part.indices[i] < k;
    // A triangle such as 5 6 7 with k = 6 straddles both parts and could be drawn from neither
    // list alone, so it cancels the split.
    for (std::size_t i = s; valid && i < part.indices.size(); ++i) valid = part.indices[i] >= k && part.indices[i] < n;
  }
  if (valid) {
    upload.vertices.assign(part.vertices.begin(), part.vertices.begin() + static_cast<std::ptrdiff_t>(k));
    upload.indices.assign(part.indices.begin(), part.indices.begin() + static_cast<std::ptrdiff_t>(s));
    upload.second_vertices.assign(part.vertices.begin() + static_cast<std::ptrdiff_t>(k), part.vertices.end());
    upload.second_indices.reserve(part.indices.size() - s);
    // The second list starts again at zero, so its indices are rebased: with k = 6, index 7
    // becomes 1.
    for (std::size_t i = s; i < part.indices.size(); ++i)
      upload.second_indices.push_back(part.indices[i] - static_cast<std::uint32_t>(k));
  } else {
    upload.vertices.assign(part.vertices.begin(), part.vertices.end());
    upload.indices.assign(part.indices.begin(), part.indices.end());
  }
  upload.atlas.assign(part.atlas.begin(), part.atlas.end());
  upload.atlas_width = part.atlas_width;
  upload.atlas_height = part.atlas_height;
  upload.pending = 1;
}

void take_level_part(LevelUpload& upload, const core::HostFrameView& view, LevelBuildStats* stats) {
  if (view.level_revision == upload.revision && !upload.vertices.empty()) return;
  // An empty `refused_revision` equals no revision, so this stops only a repeat of the one already
  // logged.
  if (upload.refused_revision == view.level_revision) return;
  if (auto problem = level_part_problem(view)) {
    upload.refused_revision = view.level_revision;
    if (stats) ++stats->refused;
    module_logger(kModule)->warn("level revision {} refused: {}; the previous level mesh stays", view.level_revision,
                                 *problem);
    return;
  }
  // Forgotten once a part is accepted, so a later bad part is logged again even under the same
  // number.
  upload.refused_revision.reset();
  split_level_upload(upload, level_part_of(view));
}

engine::Mesh build_triangle_mesh(std::span<const LevelVertex> vertices, std::span<const std::uint32_t> indices) {
  std::vector<engine::Vec3> positions, normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::array<float, 4>> colours;
  std::vector<std::uint8_t> flags;
  positions.reserve(vertices.size());
  normals.reserve(vertices.size());
  uvs.reserve(vertices.size());
  colours.reserve(vertices.size());
  flags.reserve(vertices.size());
  for (const LevelVertex& raw : vertices) {
    const VertexFields v = read_vertex(raw);
    positions.push_back({v.position[0], v.position[1], v.position[2]});
    // A bent normal without a usable length becomes zero here, not the default straight up.
    normals.push_back(level_vertex_normal(v, engine::Vec3{0, 0, 0}));
    uvs.push_back(v.uv);
    const float shade = shade_brightness(v.shade);
    colours.push_back({shade, shade, shade, 1.0f});
    flags.push_back(v.flags);
  }
  std::vector<std::uint32_t> kept;
  kept.reserve(indices.size() - indices.size() % 3);
  const std::size_t n = vertices.size();
  // Steps by whole triangles; one or two left-over indices at the end are ignored. Vertices of
  // dropped triangles stay in the attribute lists, so the kept indices need no renumbering.
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
    // Must precede the flag tests, which use these indices to read `flags`.
    if (a >= n || b >= n || c >= n) continue;
    // AND keeps the bit only if all three corners carry it, whereas the OR below needs just one.
    // Flags 0x20, 0x20, 0x00 pass both tests; 0x20, 0x01, 0x00 fail the second.
    if ((flags[a] & flags[b] & flags[c] & kVertexSkipAll) != 0) continue;
    if (((flags[a] | flags[b] | flags[c]) & kVertexSkip) != 0) continue;
    kept.insert(kept.end(), {a, b, c});
  }
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, normals);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, uvs);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_COLOR, colours);
  mesh.insert_indices(engine::Indices::u32(std::move(kept)));
  return mesh;
}

AtlasMips build_atlas_mips(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  AtlasMips out;
  out.bytes.assign(rgba.begin(), rgba.end());
  out.levels = 1;
  std::size_t level_start = 0;
  std::uint32_t w = width, h = height;
  // Stops before a side would be halved unevenly: 12 x 8 gives 6 x 4 and 3 x 2, then ends at three
  // levels because 3 is odd.
  while (out.levels < kAtlasMaxLevels && w >= 2 && h >= 2 && w % 2 == 0 && h % 2 == 0) {
    const std::uint32_t nw = w / 2, nh = h / 2;
    // The new level begins where the bytes end, so `rgba` must hold exactly width x height x 4
    // bytes for the offsets to fit. The resize may move the buffer, which is why the texel
    // pointers are taken afterwards.
    const std::size_t next_start = out.bytes.size();
    out.bytes.resize(next_start + std::size_t{nw} * nh * 4);
    for (std::uint32_t y = 0; y < nh; ++y) {
      for (std::uint32_t x = 0; x < nw; ++x) {
        std::uint32_t r = 0, g = 0, b = 0, count = 0;
        for (std::uint32_t dy = 0; dy < 2; ++dy) {
          for (std::uint32_t dx = 0; dx < 2; ++dx) {
            const std::uint8_t* t = out.bytes.data() + level_start + ((std::size_t{2 * y + dy} * w) + 2 * x + dx) * 4;
            // Texels below half alpha add no colour, so the hidden colour of cut-out areas does
            // not bleed into the edges.
            if (t[3] < 128) continue;
            r += t[0];
            g += t[1];
            b += t[2];
            ++count;
          }
        }
        std::uint8_t* o = out.bytes.data() + next_start + (std::size_t{y} * nw + x) * 4;
        if (count == 0) {
          o[0] = o[1] = o[2] = o[3] = 0;
          continue;
        }
        o[0] = static_cast<std::uint8_t>(r / count);
        o[1] = static_cast<std::uint8_t>(g / count);
        o[2] = static_cast<std::uint8_t>(b / count);
        // Alpha is all or nothing: source alphas 255, 200, 100 and 0 give count 2, hence 255 and
        // the mean colour of the first two. With count 1 the colour is kept but the alpha is 0.
        o[3] = count >= 2 ? 255 : 0;
      }
    }
    // The level just written is the source of the next one, so w and h must move on together with
    // its start.
    level_start = next_start;
    w = nw;
    h = nh;
    ++out.levels;
  }
  return out;
}

}  // namespace skarvendel_host::app::level
