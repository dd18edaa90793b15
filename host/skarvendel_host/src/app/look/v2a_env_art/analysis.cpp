/*
 * Turns a captured level's triangles into what is needed to redraw it with replacement art:
 * per-cell floor, water and ground layers, card and bridge positions, and lists saying which
 * original triangles are still drawn. `analyze_level` works in ordered steps over one grid of
 * cells. Triangles are first classified and their atlas colours summed per cell; those sums choose
 * the layers, the cards and finally the decals. Later steps rely on earlier ones: layer colours
 * need the smoothed layers, and the final lists need the hidden and card cells. Triangles are
 * named by their position in the index buffer throughout.
 */
#include "app/look/v2a_env_art/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace skarvendel_host::app::v2a_env_art {

namespace {

using v2a_env::Vec3;

struct Vertex {
  Vec3 position{};
  std::array<float, 2> uv{};
  std::uint32_t flags = 0;
};

// Position is read from bytes 0 to 11, texture coordinates from 12 to 19 and flags from 32 to 35.
// Copying with `memcpy` avoids any alignment demand on the record.
Vertex vertex_at(const core::LevelMeshVertex& record) {
  Vertex v;
  std::memcpy(v.position.data(), record.bytes.data(), 12);
  std::memcpy(v.uv.data(), record.bytes.data() + 12, 8);
  std::memcpy(&v.flags, record.bytes.data() + 32, 4);
  return v;
}

// Reads the level's floor atlas; an empty atlas (either side 0) gives no texels.
struct Atlas {
  std::span<const std::uint8_t> bytes;
  std::uint32_t width = 0, height = 0;

  bool empty() const { return width == 0 || height == 0; }

  // The texel under (u, v), clamped to the atlas; none when its bytes lie beyond the stored ones.
  const std::uint8_t* atlas_texel(float u, float v) const {
    auto clamp01 = [](float t) { return t > 0.0f ? std::min(t, 1.0f) : 0.0f; };  // NaN -> 0
    const double uu = clamp01(u), vv = clamp01(v);
    // A coordinate of exactly 1 would land one past the last column, hence the limit to width - 1.
    // That subtraction wraps for a width of 0, so callers test `empty()` first.
    const std::size_t column = std::min<std::size_t>(static_cast<std::size_t>(std::floor(uu * width)), width - 1);
    const std::size_t row = std::min<std::size_t>(static_cast<std::size_t>(std::floor(vv * height)), height - 1);
    const std::size_t at = 4 * (row * width + column);
    if (at + 4 > bytes.size()) return nullptr;
    return bytes.data() + at;
  }
};

// An alpha of exactly 128 still counts as transparent.
bool opaque(const std::uint8_t* t) { return t[3] > 128; }
Vec3 rgb(const std::uint8_t* t) { return {float(t[0]), float(t[1]), float(t[2])}; }

// The weights are expected to sum to 1, which keeps the result inside the triangle's texture area.
std::array<float, 2> mix_uv(const std::array<Vertex, 3>& v, float w0, float w1, float w2) {
  return {w0 * v[0].uv[0] + w1 * v[1].uv[0] + w2 * v[2].uv[0], w0 * v[0].uv[1] + w1 * v[1].uv[1] + w2 * v[2].uv[1]};
}

// The grid cell of a triangle's centroid, or none outside the grid.
std::optional<std::size_t> cell_of(const std::array<Vertex, 3>& v) {
  const float cx = (v[0].position[0] + v[1].position[0] + v[2].position[0]) / 3.0f;
  const float cz = (v[0].position[2] + v[1].position[2] + v[2].position[2]) / 3.0f;
  const float fx = std::floor(cx), fz = std::floor(cz);
  // Written as a negated range test so that a NaN centroid is rejected too. Cells are numbered row
  // by row: a centroid at x 3.7, z 5.2 is cell 5 x kGridSize + 3.
  if (!(fx >= 0.0f && fx < kGridSize && fz >= 0.0f && fz < kGridSize)) return std::nullopt;
  return static_cast<std::size_t>(fz) * kGridSize + static_cast<std::size_t>(fx);
}

struct ColourSum {
  float r = 0, g = 0, b = 0, opaque = 0;
  void add(const std::uint8_t* t) {
    r += t[0];
    g += t[1];
    b += t[2];
    opaque += 1;
  }
  // Divides by the number of added texels, so callers must check that `opaque` is above 0.
  Vec3 mean() const { return {r / opaque, g / opaque, b / opaque}; }
};

struct OverlaySum {
  ColourSum colour;
  // Counts transparent samples as well, so that `opaque / samples` is the share of the cell the
  // overlay covers.
  std::uint32_t samples = 0;
};

// One triangle of the level: its class, cell and vertices; `valid` is false when an index names a
// vertex that does not exist (such a triangle takes part in nothing).
struct Triangle {
  bool valid = false;
  TriangleClass cls = TriangleClass::Other;
  std::optional<std::size_t> cell;
  std::array<Vertex, 3> v{};
};

bool contains_text(const std::string& name, std::string_view text) { return name.find(text) != std::string::npos; }

float distance(const CellPoint& a, const CellPoint& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

}  // namespace

// The order of the tests is the priority: a triangle carrying both stair and water bits is a
// Stair. Exclusion needs its bit on all three corners, while the other flags take effect from a
// single corner. Only unflagged triangles are judged by shape.
TriangleClass classify_triangle(const std::array<Vec3, 3>& p, const std::array<std::uint32_t, 3>& flags) {
  const std::uint32_t any = flags[0] | flags[1] | flags[2];
  if ((flags[0] & flags[1] & flags[2] & kFlagExcluded) != 0) return TriangleClass::Excluded;
  if (any & kFlagStair) return TriangleClass::Stair;
  if (any & kFlagKeptA) return TriangleClass::KeptA;
  if (any & kFlagOverlay) return TriangleClass::Overlay;
  if (any & kFlagWater) return TriangleClass::Water;
  if (any & kFlagKeptB) return TriangleClass::KeptB;
  const Vec3 e1{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
  const Vec3 e2{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
  const Vec3 c{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const float inverse = 1.0f / std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  // A triangle without area has a zero cross product and an infinite inverse, so it ends as Other
  // before the normal is used.
  if (!(std::isfinite(inverse) && inverse > 0.0f)) return TriangleClass::Other;
  const float ny = c[1] * inverse;
  const float y0 = p[0][1], y1 = p[1][1], y2 = p[2][1];
  // The normal's absolute value is used, so the winding order does not matter.
  if (!(std::abs(ny) > 0.95f && std::abs(y0 - y1) < 0.02f && std::abs(y0 - y2) < 0.02f)) return TriangleClass::Other;
  // Height is taken from the first corner, the others being within 0.02 of it. A flat triangle at
  // 0.3 is Raised, and one at 0.8 is Other.
  if (std::abs(y0) < 0.001f) return TriangleClass::Ground;
  if (std::abs(y0) <= 0.5f) return TriangleClass::Raised;
  return TriangleClass::Other;
}

// Squared brightness difference plus four times the squared difference of the brightness-relative
// channels. A pure brightness gap of 64 gives about 0.25, and one of 128 about 1, while hue shifts
// count even at equal brightness. Adding 1 to each mean keeps black from dividing by zero.
float colour_distance(const Vec3& a, const Vec3& b) {
  const float la = (a[0] + a[1] + a[2]) / 3.0f + 1.0f, lb = (b[0] + b[1] + b[2]) / 3.0f + 1.0f;
  const float brightness = (la - lb) / 128.0f;
  float chroma = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float d = a[i] / la - b[i] / lb;
    chroma += d * d;
  }
  return brightness * brightness + 4.0f * chroma;
}

LevelAnalysis analyze_level(const v2a_env::CapturedLevel& captured, const v2a_env::EnvLevel& entry,
                            v2a_env::Priority priority, std::span<const CellPoint> placements) {
  LevelAnalysis out;
  const Atlas atlas{captured.atlas, captured.atlas_width, captured.atlas_height};
  const bool has_layers = !entry.ground.empty();
  const std::size_t layer_count = entry.ground.size();

  // 1. Classification, floor, water, heights and colour samples.
  std::vector<ColourSum> colours(kGridCells);
  std::vector<OverlaySum> overlays(kGridCells);
  // One or two leftover indices at the end are ignored.
  const std::size_t triangle_count = captured.indices.size() / 3;
  std::vector<Triangle> triangles(triangle_count);
  for (std::size_t t = 0; t < triangle_count; ++t) {
    Triangle& tri = triangles[t];
    tri.valid = true;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t index = captured.indices[3 * t + k];
      if (index >= captured.vertices.size()) {
        // The invalid triangle keeps its slot, so list positions go on matching the index buffer.
        tri.valid = false;
        break;
      }
      tri.v[k] = vertex_at(captured.vertices[index]);
    }
    if (!tri.valid) continue;
    tri.cls = classify_triangle({tri.v[0].position, tri.v[1].position, tri.v[2].position},
                                {tri.v[0].flags, tri.v[1].flags, tri.v[2].flags});
    tri.cell = cell_of(tri.v);
    // A triangle centred off the grid adds nothing to the cells but keeps its class, and step 9
    // still sorts it.
    if (!tri.cell) continue;
    const std::size_t c = *tri.cell;
    if (tri.cls == TriangleClass::Ground) {
      out.floor[c] = 1;
      out.height[c] = tri.v[0].position[1];
    } else if (tri.cls == TriangleClass::Water) {
      out.water[c] = 1;
    }
    if ((tri.cls == TriangleClass::Ground || tri.cls == TriangleClass::Water) && !atlas.empty()) {
      // One sample near the centre and one towards each corner; cells holding several triangles
      // pool their samples.
      static constexpr std::array<std::array<float, 3>, 4> kWeights = {
          {{0.34f, 0.33f, 0.33f}, {0.6f, 0.2f, 0.2f}, {0.2f, 0.6f, 0.2f}, {0.2f, 0.2f, 0.6f}}};
      for (const auto& w : kWeights) {
        const auto uv = mix_uv(tri.v, w[0], w[1], w[2]);
        if (const std::uint8_t* texel = atlas.atlas_texel(uv[0], uv[1]); texel && opaque(texel)) colours[c].add(texel);
      }
    } else if (tri.cls == TriangleClass::Overlay) {
      // Visits 36 points per triangle (8 + 7 + ... + 1). At j + k = 7 the first weight is 0, so
      // the outermost points lie on the edge and none falls outside.
      for (int j = 0; j < 8; ++j)
        for (int k = 0; j + k <= 7; ++k) {
          const float a = (j + 0.5f) / 8.0f, b = (k + 0.5f) / 8.0f;
          // Counted before the texel is looked up, so transparent or unreadable samples lower the
          // coverage.
          ++overlays[c].samples;
          if (atlas.empty()) continue;
          const auto uv = mix_uv(tri.v, 1.0f - a - b, a, b);
          if (const std::uint8_t* texel = atlas.atlas_texel(uv[0], uv[1]); texel && opaque(texel))
            overlays[c].colour.add(texel);
        }
    }
  }

  // 2. Ground layers: water cells take the bank layer, dry cells the nearest coloured layer.
  std::optional<std::size_t> bank;
  for (std::size_t i = 0; i < layer_count && !bank; ++i)
    if (contains_text(entry.ground[i].material, "river") || contains_text(entry.ground[i].material, "bank")) bank = i;
  for (std::size_t c = 0; c < kGridCells; ++c) {
    if (out.water[c]) {
      out.layer[c] = static_cast<std::uint8_t>(bank.value_or(0));
      // Water cells count as floor from here on, which is why `dry_floor` must test both maps.
      out.floor[c] = 1;
    } else if (colours[c].opaque > 0 && has_layers) {
      const Vec3 mean = colours[c].mean();
      std::optional<std::size_t> best;
      float best_distance = 0.0f;
      for (std::size_t i = 0; i < layer_count; ++i) {
        // Layers without a colour cannot be matched, and the bank layer is reserved for water. If
        // no layer qualifies, the cell gets layer 0; equal distances go to the earlier layer.
        if (!entry.ground[i].color || i == bank) continue;
        const float d = colour_distance(mean, *entry.ground[i].color);
        if (!best || d < best_distance) best = i, best_distance = d;
      }
      out.layer[c] = static_cast<std::uint8_t>(best.value_or(0));
    }
  }

  // 3. Smoothing: a dry floor cell takes its 3 x 3 block's majority layer when it has more than 4 votes.
  auto dry_floor = [&](std::size_t c) { return out.floor[c] == 1 && out.water[c] == 0; };
  for (std::uint32_t pass = 0; pass < entry.ground_smooth; ++pass) {
    // Votes are read from a copy, so the result of a pass does not depend on the scan order. The
    // grid's outermost ring is never changed, which keeps all neighbours within bounds.
    const std::vector<std::uint8_t> before = out.layer;
    for (int z = 1; z <= kGridSize - 2; ++z)
      for (int x = 1; x <= kGridSize - 2; ++x) {
        const std::size_t c = std::size_t(z) * kGridSize + x;
        if (!dry_floor(c)) continue;
        std::array<std::uint32_t, 16> votes{};
        for (int dz = -1; dz <= 1; ++dz)
          for (int dx = -1; dx <= 1; ++dx) {
            const std::size_t n = std::size_t(z + dz) * kGridSize + (x + dx);
            if (n == c || dry_floor(n)) ++votes[std::min<std::uint8_t>(before[n], 15)];
          }
        std::size_t mode = 0;
        for (std::size_t bin = 0; bin < votes.size(); ++bin)
          if (votes[bin] >= votes[mode]) mode = bin;
        // With at most nine votes, five or more cannot be tied, so how the search above settles
        // ties has no effect. A cell with five neighbours of layer 1 becomes layer 1.
        if (votes[mode] > 4) out.layer[c] = static_cast<std::uint8_t>(mode);
      }
    if (out.layer == before) break;  // a pass that changes nothing leaves every later pass unchanged too
  }

  // 4. Places kept under the priority, their hide rectangles and the hidden cells.
  if (!captured.open_floor) {
    // Under pack priority, a place is dropped when a placement point lies in one of its hide
    // rectangles. Rectangles name cells inclusively, so columns 3 to 5 span 3.0 to 6.0. A place
    // without rectangles is never dropped.
    const bool yield_to_pack = priority == v2a_env::Priority::Pack && !placements.empty();
    for (const v2a_env::Place& place : entry.place) {
      const bool covered = yield_to_pack && std::any_of(place.hide.begin(), place.hide.end(), [&](const auto& r) {
                             return std::any_of(placements.begin(), placements.end(), [&](const CellPoint& p) {
                               return float(r[0]) <= p[0] && p[0] <= float(r[2]) + 1.0f && float(r[1]) <= p[1] &&
                                      p[1] <= float(r[3]) + 1.0f;
                             });
                           });
      if (covered) continue;
      out.places.push_back(place);
      out.hide_rects.insert(out.hide_rects.end(), place.hide.begin(), place.hide.end());
    }
  }
  std::vector<std::uint8_t> hidden(kGridCells, 0);
  for (const auto& r : out.hide_rects)
    for (int z = std::max(r[1], 0); z <= std::min(r[3], kGridSize - 1); ++z)
      for (int x = std::max(r[0], 0); x <= std::min(r[2], kGridSize - 1); ++x)
        hidden[std::size_t(z) * kGridSize + x] = 1;

  // 5. Card scatter points: overlay cells become candidates by coverage, thinned by spacing.
  out.card_points.resize(entry.cards.size());
  std::vector<std::uint8_t> card_cell(kGridCells, 0);
  struct Candidate {
    std::size_t cell;
    float coverage;
    std::size_t cls;
  };
  std::vector<Candidate> candidates;
  for (std::size_t c = 0; c < kGridCells; ++c) {
    const OverlaySum& o = overlays[c];
    if (o.samples == 0 || hidden[c] || entry.cards.empty()) continue;
    // Class 0 stands when there is just one card class or no opaque sample to compare.
    std::size_t cls = 0;
    if (entry.cards.size() > 1 && o.colour.opaque > 0) {
      const Vec3 mean = o.colour.mean();
      float best = colour_distance(mean, entry.cards[0].color);
      for (std::size_t i = 1; i < entry.cards.size(); ++i)
        if (const float d = colour_distance(mean, entry.cards[i].color); d < best) best = d, cls = i;
    }
    // Leaving before the mark below keeps the original overlay triangles of a cell that has no
    // model to replace them.
    if (entry.cards[cls].models.empty()) continue;
    // Marked before the coverage test, so step 9 drops this cell's overlay triangles even when it
    // is too sparse for a card.
    card_cell[c] = 1;
    // With 27 of 36 samples opaque, the coverage is 0.75.
    const float coverage = o.colour.opaque / float(o.samples);
    if (entry.cards[cls].min_coverage <= coverage) candidates.push_back({c, coverage, cls});
  }
  // Densest cells go first and so win the spacing contest; the stable sort leaves equal ones in
  // cell order, making the result repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.coverage > b.coverage; });
  for (const Candidate& cand : candidates) {
    const CellPoint centre{float(cand.cell % kGridSize) + 0.5f, float(cand.cell / kGridSize) + 0.5f};
    // Keeps cards one cell clear of structures: a rectangle over columns 4 to 6 rejects centres
    // between 3 and 8, which are columns 3 to 7.
    const bool near_structure = std::any_of(out.hide_rects.begin(), out.hide_rects.end(), [&](const auto& r) {
      return float(r[0]) - 1.0f < centre[0] && centre[0] < float(r[2]) + 2.0f && float(r[1]) - 1.0f < centre[1] &&
             centre[1] < float(r[3]) + 2.0f;
    });
    if (near_structure) continue;
    bool crowded = false;
    for (std::size_t cls = 0; cls < out.card_points.size() && !crowded; ++cls) {
      // The class's own spacing applies among its own cards. Against other classes the limit is 1,
      // which directly neighbouring cells pass because their centres are exactly 1 apart.
      const float threshold = cls == cand.cls ? entry.cards[cls].spacing : 1.0f;
      for (const CellPoint& p : out.card_points[cls])
        if (distance(p, centre) < threshold) {
          crowded = true;
          break;
        }
    }
    if (!crowded) out.card_points[cand.cls].push_back(centre);
  }

  // 6. Bridge candidates: dry cells between water on both sides, merged when close.
  if (entry.bridge) {
    auto water_at = [&](int x, int z) { return out.water[std::size_t(z) * kGridSize + x] != 0; };
    for (int z = 1; z <= kGridSize - 2; ++z)
      for (int x = 1; x <= kGridSize - 2; ++x) {
        if (water_at(x, z)) continue;
        // The z direction is tested first, so a cell with water on all four sides counts as water
        // in z.
        const std::uint8_t in_z = water_at(x, z - 1) && water_at(x, z + 1) ? 1 : 0;
        if (!in_z && !(water_at(x - 1, z) && water_at(x + 1, z))) continue;
        const BridgeCandidate cand{float(x) + 0.5f, float(z) + 0.5f, in_z};
        // Only candidates with the same water direction merge, so crossings at right angles stay
        // apart.
        const auto near = std::find_if(out.bridges.begin(), out.bridges.end(), [&](const BridgeCandidate& b) {
          return b.water_in_z == in_z && std::hypot(b.x - cand.x, b.z - cand.z) < 2.5f;
        });
        if (near == out.bridges.end()) {
          out.bridges.push_back(cand);
        } else {
          // The midpoint gives the newest cell half the weight: centres 4.5, 5.5 and 6.5 merge to
          // 5.0 and then 5.75.
          near->x = (near->x + cand.x) / 2.0f;
          near->z = (near->z + cand.z) / 2.0f;
        }
      }
  }

  // 7. Each layer's classic colour from its dry cells.
  std::vector<ColourSum> totals(layer_count);
  for (std::size_t c = 0; c < kGridCells; ++c) {
    if (out.water[c] || out.layer[c] >= layer_count) continue;
    // Adds sums rather than means, so cells with more opaque samples weigh more. This must follow
    // the smoothing, or colours would be credited to layers the cells no longer have.
    ColourSum& t = totals[out.layer[c]];
    t.r += colours[c].r;
    t.g += colours[c].g;
    t.b += colours[c].b;
    t.opaque += colours[c].opaque;
  }
  out.layer_colours.resize(layer_count);
  for (std::size_t i = 0; i < layer_count; ++i)
    if (totals[i].opaque > 0) {
      const Vec3 m = totals[i].mean();
      out.layer_colours[i] = {1, m[0], m[1], m[2]};
    }

  // 8. Floor decals: ground triangles whose classic texture departs from their layer's colour.
  auto layer_present = [&](std::size_t c) {
    // The bound is checked before the lookup; without ground layers it fails for every cell, so no
    // decals arise.
    return out.layer[c] < layer_count && out.layer_colours[out.layer[c]].present == 1;
  };
  std::vector<std::uint32_t> mismatches(kGridCells, 0), samples(kGridCells, 0);
  if (!atlas.empty())
    for (const Triangle& tri : triangles) {
      if (!tri.valid || tri.cls != TriangleClass::Ground || !tri.cell || !layer_present(*tri.cell)) continue;
      const std::size_t c = *tri.cell;
      const LayerColour& lc = out.layer_colours[out.layer[c]];
      for (int k = 0; k < 8; ++k)
        for (int l = 0; l <= 7 - k; ++l) {
          // The offset 0.33 keeps all 36 points strictly inside, as a + b reaches at most 0.9575.
          const float a = (k + 0.33f) / 8.0f, b = (l + 0.33f) / 8.0f;
          const auto uv = mix_uv(tri.v, 1.0f - a - b, a, b);
          const std::uint8_t* texel = atlas.atlas_texel(uv[0], uv[1]);
          if (!texel || !opaque(texel)) continue;
          ++samples[c];
          if (colour_distance(rgb(texel), {lc.r, lc.g, lc.b}) > 0.25f) ++mismatches[c];
        }
    }
  for (std::size_t t = 0; t < triangle_count; ++t) {
    const Triangle& tri = triangles[t];
    if (!tri.valid || tri.cls != TriangleClass::Ground || !tri.cell) continue;
    const std::size_t c = *tri.cell;
    // The tally belongs to the cell, so all of its ground triangles become decals together. With
    // 72 samples, 8 mismatches are enough and 7 are not.
    if (samples[c] > 0 && float(mismatches[c]) > 0.1f * float(samples[c])) out.decal_triangles.push_back(t);
  }

  // 9. The triangle lists by each class's fate.
  for (std::size_t t = 0; t < triangle_count; ++t) {
    const Triangle& tri = triangles[t];
    if (!tri.valid) continue;
    // A triangle without a cell can never be hidden.
    const bool is_hidden = tri.cell && hidden[*tri.cell];
    // Only overlay, raised and other triangles pass through here; stairs and the two kept classes
    // are listed even inside a hidden rectangle.
    auto drop_if_hidden_else = [&](std::vector<std::uint64_t>& list) {
      if (is_hidden)
        ++out.hidden_triangles;
      else
        list.push_back(t);
    };
    switch (tri.cls) {
      case TriangleClass::Excluded: break;
      case TriangleClass::Stair: (has_layers ? out.stair_triangles : out.kept_triangles).push_back(t); break;
      case TriangleClass::KeptA:
      case TriangleClass::KeptB: out.kept_triangles.push_back(t); break;
      case TriangleClass::Overlay:
        // Overlay triangles replaced by cards are left out without being counted as hidden.
        if (!(tri.cell && card_cell[*tri.cell])) drop_if_hidden_else(out.kept_triangles);
        break;
      case TriangleClass::Water:
        if (!entry.water) out.kept_triangles.push_back(t);
        break;
      case TriangleClass::Ground:
        // With layers the ground is redrawn, and its odd triangles survive through
        // `decal_triangles`; without layers that list is empty, so no triangle is in both.
        if (!has_layers) out.kept_triangles.push_back(t);
        break;
      case TriangleClass::Raised: drop_if_hidden_else(out.kept_triangles); break;
      case TriangleClass::Other: drop_if_hidden_else(entry.walls ? out.wall_triangles : out.kept_triangles); break;
    }
  }

  // 10. The open floor's offset.
  if (captured.open_floor) out.grid_offset = {float(captured.open_floor->first), float(captured.open_floor->second)};
  return out;
}

}  // namespace skarvendel_host::app::v2a_env_art
