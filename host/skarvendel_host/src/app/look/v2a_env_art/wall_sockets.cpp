/*
 * Turns the level's wall triangles into merged axis-aligned spans, then walks each span at fixed
 * steps and probes the floor grid on both sides to learn which way the wall faces. Points that
 * pass become candidates, which the finders sort by a reproducible key and accept greedily under
 * spacing and count limits, so an earlier candidate blocks later ones near it. The socket and bay
 * finders run the niche search themselves and rank their pieces by its anchors, so a change to the
 * niche rules also moves piers, cornices and bays. No state is kept between calls.
 */
#include "app/look/v2a_env_art/wall_sockets.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "app/world/scene_routines/scene_routines.hpp"
#include "app/look/v2a_env_art/mesh_builders.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

using engine::Vec3;
using scene_routines::cell_hash;
using scene_routines::saturating_int;

using Point2 = GroundPoint;

float distance_3d(Vec3 a, Vec3 b) { return (a - b).length(); }

// The grid index of the point's tile; none off the grid.
std::optional<std::size_t> tile_index(Point2 p) {
  const std::int32_t c = saturating_int(p.x), r = saturating_int(p.z);
  if (c < 0 || r < 0 || c > 111 || r > 111) return std::nullopt;
  // The grid is 112 by 112 in row order with one world unit to a tile: row 2, column 3 gives 2 *
  // 112 + 3 = 227. Callers still compare the index with the size of their own array, which can be
  // shorter.
  return static_cast<std::size_t>(r) * 112 + static_cast<std::size_t>(c);
}

// `none` is the answer for an empty list and also a ceiling on every result. find_niche_anchors
// passes 12, so all points farther than that from raised floor share one clearance; the other
// callers pass infinity and see the true distance.
float nearest_raised(std::span<const Point2> raised, Point2 p, float none) {
  float best = none;
  for (const Point2& r : raised) best = std::min(best, distance_2d(p, r));
  return best;
}

// These two undo wall_point: for a point built from a line they return its position along the wall
// and the line's coordinate.
float along_of(const WallLine& line, Point2 p) { return line.along_x ? p.x : p.z; }
float across_of(const WallLine& line, Point2 p) { return line.along_x ? p.z : p.x; }

Vec3 at_height(Point2 p, float y) { return {p.x, y, p.z}; }
Vec3 flat(Point2 n) { return {n.x, 0, n.z}; }

bool wall_front_is_clear(std::span<const Point2> raised, const LevelTopology& topology, Point2 p, Point2 tangent,
                         Point2 normal) {
  // The raised points are copied into FixtureSpot form on each call, so every candidate tested
  // costs a pass over the whole list before is_wall_fixture_spot decides.
  std::vector<FixtureSpot> spots;
  spots.reserve(raised.size());
  for (const Point2& r : raised) spots.push_back({r.x, r.z});
  return is_wall_fixture_spot(spots, topology, p.x, p.z, tangent.x, tangent.z, normal.x, normal.z);
}

template <class T, class Key>
void stable_sort_by(std::vector<T>& items, Key key) {
  // Stability keeps items with equal keys in their input order, which repeatable results depend
  // on. The key runs again at each comparison, so it must give the same value for the same item.
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

// IEEE total order of floats as an integer key.
std::int64_t total_order(float v) {
  std::int32_t bits;
  std::memcpy(&bits, &v, 4);
  // The bits of negative floats grow with magnitude, so all but the sign are flipped to reverse
  // them: -2 then sorts below -1, and -0 (key -1) below +0 (key 0). A NaN gets a fixed place too,
  // whereas `<` on floats would break the ordering a sort needs.
  return bits < 0 ? static_cast<std::int64_t>(bits ^ 0x7FFFFFFF) : bits;
}

// The ordering class of a wall piece: 0 within 12 of a niche anchor, 1 within 8 of raised floor, else 2;
// then the squared distance that decided it.
struct PlacementClass {
  int group = 2;
  std::int64_t distance = 0;
};
PlacementClass placement_class(Point2 p, std::span<const WallAnchor> niches, std::span<const Point2> raised) {
  float dn = std::numeric_limits<float>::infinity(), dr = dn;
  for (const WallAnchor& n : niches) {
    const float dx = p.x - n.position.x, dz = p.z - n.position.z;
    dn = std::min(dn, dx * dx + dz * dz);
  }
  for (const Point2& r : raised) {
    const float dx = p.x - r.x, dz = p.z - r.z;
    dr = std::min(dr, dx * dx + dz * dz);
  }
  // The limits are squared to match dn and dr: 12 * 12 and 8 * 8. The niche test comes first, so a
  // point 10 from a niche and 1 from raised floor lands in group 0. With both lists empty the
  // distances are infinite and all points tie in group 2.
  if (dn < 144.0f) return {0, total_order(dn)};
  if (dr < 64.0f) return {1, total_order(dr)};
  return {2, total_order(std::min(dn, dr))};
}

// Every tile the square of half-size `half` around p touches lies on the grid with floor byte 0.
bool solid_square(const LevelTopology& t, Point2 p, float half) {
  // Flooring both edges finds every tile touched: x = 10.1 with half 0.24 spans 9.86 to 10.34, so
  // columns 9 and 10 are checked. An edge at -0.1 becomes column -1 and fails the bounds test.
  const std::int32_t c0 = saturating_int(std::floor(p.x - half)), c1 = saturating_int(std::floor(p.x + half));
  const std::int32_t r0 = saturating_int(std::floor(p.z - half)), r1 = saturating_int(std::floor(p.z + half));
  for (std::int32_t r = r0; r <= r1; ++r)
    for (std::int32_t c = c0; c <= c1; ++c) {
      if (c < 0 || r < 0 || c > 111 || r > 111) return false;
      const auto i = static_cast<std::size_t>(r) * 112 + static_cast<std::size_t>(c);
      // A tile without a grid entry counts as not solid here, while floor_byte reports it as 0,
      // the same as a tile without floor.
      if (i >= t.floor_cells.size() || t.floor_cells[i] != 0) return false;
    }
  return true;
}

}  // namespace

float distance_2d(GroundPoint a, GroundPoint b) { return std::hypot(a.x - b.x, a.z - b.z); }

std::uint8_t floor_byte(const LevelTopology& t, GroundPoint p) {
  const auto i = tile_index(p);
  return i && *i < t.floor_cells.size() ? t.floor_cells[*i] : 0;
}

bool open_tile(const LevelTopology& t, GroundPoint p) {
  const auto i = tile_index(p);
  return i && *i < t.floor_cells.size() && *i < t.blocked_cells.size() && t.floor_cells[*i] != 0 &&
         t.blocked_cells[*i] == 0;
}

std::vector<GroundPoint> raised_floor_points(const LevelGeometry& level) {
  std::vector<GroundPoint> out;
  // Height alone decides, so a vertex that belongs to no floor triangle counts as well. Repeated
  // vertices stay in the list, which does not alter a nearest distance.
  for (const Vec3& v : level.positions)
    if (std::abs(v.y) > 0.001f && std::abs(v.y) <= 0.5f) out.push_back({v.x, v.z});
  return out;
}

GroundPoint wall_tangent(const WallLine& line) { return line.along_x ? GroundPoint{1, 0} : GroundPoint{0, 1}; }
GroundPoint wall_axis_normal(const WallLine& line) { return line.along_x ? GroundPoint{0, 1} : GroundPoint{1, 0}; }
GroundPoint wall_point(const WallLine& line, float a) {
  return line.along_x ? GroundPoint{a, line.coordinate} : GroundPoint{line.coordinate, a};
}

LevelGeometry LevelGeometry::of(const v2a_env::CapturedLevel& captured) {
  LevelGeometry level;
  level.positions.reserve(captured.vertices.size());
  // Vertex order is kept because the indices copied below refer to these positions.
  for (const core::LevelMeshVertex& v : captured.vertices) level.positions.push_back(captured_vec3(v, 0));
  level.indices = captured.indices;
  level.level_type = captured.level_type;
  return level;
}

std::vector<WallLine> collect_wall_lines(const LevelGeometry& level, const WallInputs& inputs) {
  std::map<std::pair<bool, std::int32_t>, std::vector<WallSpan>> groups;
  for (const std::uint64_t t : inputs.wall_triangles) {
    // The division ignores an incomplete triple at the end of the index list, so a triangle number
    // that passes has all three of its indices in the list.
    if (t >= level.indices.size() / 3) continue;
    std::array<Vec3, 3> v;
    bool inside = true;
    for (std::size_t k = 0; k < 3 && inside; ++k) {
      const std::uint32_t i = level.indices[3 * t + k];
      inside = i < level.positions.size();
      if (inside) v[k] = level.positions[i];
    }
    if (!inside) continue;
    const float lo_x = std::min({v[0].x, v[1].x, v[2].x}), hi_x = std::max({v[0].x, v[1].x, v[2].x});
    const float lo_y = std::min({v[0].y, v[1].y, v[2].y}), hi_y = std::max({v[0].y, v[1].y, v[2].y});
    const float lo_z = std::min({v[0].z, v[1].z, v[2].z}), hi_z = std::max({v[0].z, v[1].z, v[2].z});
    // Keeps triangles that start near the floor and rise at least 0.7: one from 0 to 1.2 stays,
    // one from 0 to 0.3 goes. The negated form also rejects a NaN.
    if (!(lo_y <= 0.05f) || !(hi_y - lo_y >= 0.7f)) continue;
    bool along_x;
    float coordinate;
    WallSpan span;
    // A diagonal wall has extent in both x and z and is dropped. A triangle flat in both takes the
    // x branch, where the length test below removes it.
    if (hi_z - lo_z >= 0.01f) {
      if (!(hi_x - lo_x < 0.01f)) continue;
      along_x = false;
      coordinate = lo_x;
      span = {lo_z, hi_z};
    } else {
      along_x = true;
      coordinate = lo_z;
      span = {lo_x, hi_x};
    }
    if (!(span.end - span.start > 0.1f)) continue;
    // Rounding to centimetres joins triangles whose planes differ slightly: 12.299 and 12.301 both
    // give key 1230 and end up on one line at 12.30.
    groups[{along_x, saturating_int(std::round(coordinate * 100.0f))}].push_back(span);
  }
  std::vector<WallLine> lines;
  for (auto& [key, spans] : groups) {
    // The merge below compares each span only with the last one kept, so it needs them in order of
    // start.
    stable_sort_by(spans, [](const WallSpan& s) { return total_order(s.start); });
    WallLine line{static_cast<float>(key.second) / 100.0f, key.first, {}};
    for (const WallSpan& s : spans) {
      // Gaps up to 0.02 are bridged: 0 to 2 and 2.01 to 5 become 0 to 5. The max matters for a
      // span inside the previous one, as 1 to 2 in 0 to 4, which must not shorten it. The merged
      // spans are sorted and disjoint, which the door search relies on.
      if (!line.spans.empty() && s.start <= line.spans.back().end + 0.02f)
        line.spans.back().end = std::max(line.spans.back().end, s.end);
      else
        line.spans.push_back(s);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<WallAnchor> find_niche_anchors(const LevelGeometry& level, const WallInputs& inputs) {
  const std::vector<Point2> raised = raised_floor_points(level);
  struct Candidate {
    float clearance;
    std::uint32_t seed;
    WallAnchor anchor;
  };
  std::vector<Candidate> candidates;
  for (const WallLine& line : collect_wall_lines(level, inputs)) {
    const Point2 tangent = wall_tangent(line), axis = wall_axis_normal(line);
    // Two units at each end are left free: a span from 0 to 10 is probed at 2 and 7.5, and one
    // shorter than 4 not at all.
    for (const WallSpan& span : line.spans)
      for (float a = span.start + 2.0f; a <= span.end - 2.0f; a += 5.5f) {
        const Point2 p = wall_point(line, a);
        const std::uint8_t plus = floor_byte(inputs.topology, p + axis * 0.7f);
        const std::uint8_t minus = floor_byte(inputs.topology, p + axis * -0.7f);
        if (plus == minus) continue;
        const Point2 n = axis * (plus != 0 ? 1.0f : -1.0f);
        // Probes three points along the wall at three depths. For a wall along x at z = 10 facing
        // +z and a = 20, that is x 19.4, 20 and 20.6 at z 10.7, 11.5 and 12.3. Each byte must be
        // exactly 1, where the pier and sconce tests accept any non-zero floor.
        bool floor_before = true;
        for (const float s : {-0.6f, 0.0f, 0.6f})
          for (const float d : {0.7f, 1.5f, 2.3f})
            floor_before = floor_before && floor_byte(inputs.topology, p + tangent * s + n * d) == 1;
        if (!floor_before) continue;
        const float c = nearest_raised(raised, p, 12.0f);
        if (!(c >= 2.8f)) continue;
        // find_topology_sockets steps back by the same 0.18 to reach the wall plane, so the two
        // values must change together; a mismatch above 0.03 would lose the line and with it the
        // niche's flanks.
        const Point2 at = p + n * 0.18f;
        candidates.push_back(
            {c, cell_hash(saturating_int(at.x), saturating_int(at.z)), {at_height(at, 0.72f), flat(n)}});
      }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    const auto ka = total_order(a.clearance), kb = total_order(b.clearance);
    // Equal clearances, such as those capped at 12, are ordered by seed, and equal seeds keep the
    // order of the walk.
    return ka != kb ? ka < kb : a.seed < b.seed;
  });
  std::vector<WallAnchor> out;
  for (const Candidate& c : candidates) {
    if (out.size() == 2) break;
    // With two anchors at most, a candidate needs comparing with the first only. Both stand at the
    // same height, so this is the ground distance.
    if (out.empty() || distance_3d(c.anchor.position, out[0].position) >= 12.0f) out.push_back(c.anchor);
  }
  return out;
}

// Gathers every possible socket first and limits them only at the end. The niche pass must come
// before the wall runs, because the span cornices look through the sockets emitted so far to avoid
// doubling a niche's cornice.
std::vector<TopologySocket> find_topology_sockets(const LevelGeometry& level, const WallInputs& inputs) {
  const std::vector<WallAnchor> niches = find_niche_anchors(level, inputs);
  const std::vector<Point2> raised = raised_floor_points(level);
  const std::vector<WallLine> lines = collect_wall_lines(level, inputs);
  const LevelTopology& topology = inputs.topology;
  std::vector<TopologySocket> sockets;
  const auto emit = [&](Point2 p, Point2 n, float width, std::uint32_t seed, TopologySocketKind kind) {
    sockets.push_back({at_height(p, 0.0f), flat(n), width, seed, kind});
  };

  // Niche flanks: two piers and a cornice at the first width that fits the wall.
  for (const WallAnchor& niche : niches) {
    const Point2 n{niche.normal.x, niche.normal.z};
    const Point2 w = Point2{niche.position.x, niche.position.z} + n * -0.18f;
    // The tangent turns with the normal: facing +z it is +x, facing -z it is -x. Left and right,
    // and so the plain and the chipped pier, follow the way the niche faces.
    const Point2 t{n.z, -n.x};
    const WallLine* found = nullptr;
    const WallSpan* found_span = nullptr;
    for (const WallLine& line : lines) {
      if (!(std::abs(across_of(line, w) - line.coordinate) <= 0.03f)) continue;
      const float a = along_of(line, w);
      for (const WallSpan& s : line.spans)
        if (a >= s.start + 0.4f && a <= s.end - 0.4f) {
          found = &line;
          found_span = &s;
          break;
        }
      if (found) break;
    }
    if (!found) continue;
    // The widths are tried in this order and the first with room for both piers wins; 0.9 gives a
    // cornice 2 * 0.9 + 0.6 = 2.4 wide. If none fits, the niche gets no flanks.
    for (const float f : {0.9f, 0.76f, 1.08f}) {
      const Point2 left = w + t * -f, right = w + t * f;
      const auto fits = [&](Point2 e) {
        const float a = along_of(*found, e);
        return a >= found_span->start + 0.32f && a <= found_span->end - 0.32f &&
               wall_front_is_clear(raised, topology, e, t, n);
      };
      if (!fits(left) || !fits(right)) continue;
      // The piers are sunk 0.12 behind the wall plane while the cornice stays on it. The span pass
      // finds an existing cornice by its distance from the line, so shifting it by more than 0.03
      // could let a second one in.
      emit(left + n * -0.12f, n, 1.0f, 17, TopologySocketKind::Pier);
      emit(right + n * -0.12f, n, 1.0f, 17, TopologySocketKind::ChippedPier);
      emit(w, n, 2 * f + 0.6f, 0, TopologySocketKind::Cornice);
      break;
    }
  }

  for (const WallLine& line : lines) {
    const Point2 tangent = wall_tangent(line), axis = wall_axis_normal(line);
    for (const WallSpan& span : line.spans) {
      // Wall-run piers.
      for (float a = span.start + 0.48f; a <= span.end - 0.48f; a += 3.8f) {
        // A span from 0 to 8 is tried at 0.48 and 4.28; the next step, 8.08, is past 7.52.
        const Point2 p = wall_point(line, a);
        const bool plus = open_tile(topology, p + axis * 0.65f), minus = open_tile(topology, p + axis * -0.65f);
        // Open tiles on both sides, or on neither, leave no single side for the pier to face.
        if (plus == minus) continue;
        const Point2 n = axis * (plus ? 1.0f : -1.0f);
        if (!wall_front_is_clear(raised, topology, p, tangent, n)) continue;
        const std::uint32_t seed =
            cell_hash(saturating_int(std::trunc(p.x * 10.0f)), saturating_int(std::trunc(p.z * 10.0f)), 0xAFB2B5BBu);
        emit(p + n * -0.12f, n, 1.0f, seed, seed % 5 == 0 ? TopologySocketKind::ChippedPier : TopologySocketKind::Pier);
      }
      // The span's cornice, unless a niche cornice already stands on it.
      const float length = span.end - span.start;
      if (length > 1.4f) {
        // One cornice covers the whole span from its middle: a span from 2 to 8 gets one at 5 with
        // width 6.
        const Point2 m = wall_point(line, (span.start + span.end) * 0.5f);
        const bool plus = open_tile(topology, m + axis * 0.65f), minus = open_tile(topology, m + axis * -0.65f);
        const bool taken = std::any_of(sockets.begin(), sockets.end(), [&](const TopologySocket& s) {
          const Point2 q{s.position.x, s.position.z};
          const float along = along_of(line, q);
          return s.kind == TopologySocketKind::Cornice && std::abs(across_of(line, q) - line.coordinate) <= 0.03f &&
                 along >= span.start && along <= span.end;
        });
        if (plus != minus && !taken) emit(m, axis * (plus ? 1.0f : -1.0f), length, 0, TopologySocketKind::Cornice);
      }
    }
    // Door reveals in the gaps between long spans.
    for (std::size_t i = 0; i + 1 < line.spans.size(); ++i) {
      const WallSpan& a = line.spans[i];
      const WallSpan& b = line.spans[i + 1];
      const float gap = b.start - a.end;
      // Spans 0 to 3 and 4.2 to 7 leave a gap of 1.2 between lengths 3 and 2.8, so a reveal stands
      // at 3.6.
      if (!(gap >= 0.9f && gap <= 1.8f && a.end - a.start >= 2.2f && b.end - b.start >= 2.2f)) continue;
      const Point2 m = wall_point(line, (a.end + b.start) * 0.5f);
      if (!(nearest_raised(raised, m, std::numeric_limits<float>::infinity()) >= 2.5f)) continue;
      // The way must be open before, in and behind the gap. With both sides open, the reveal
      // simply faces along the line's axis normal.
      if (!open_tile(topology, m + axis * -0.72f) || !open_tile(topology, m) || !open_tile(topology, m + axis * 0.72f))
        continue;
      emit(m, axis, 1.0f, 0, TopologySocketKind::DoorReveal);
    }
  }

  // Nearest a niche first, then nearest raised floor, then the rest.
  struct Keyed {
    PlacementClass key;
    TopologySocket socket;
  };
  std::vector<Keyed> keyed;
  // The class is worked out once per socket, since it scans all niches and raised points and would
  // be costly inside the comparison.
  for (const TopologySocket& s : sockets)
    keyed.push_back({placement_class({s.position.x, s.position.z}, niches, raised), s});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.key.group, a.key.distance, a.socket.seed) < std::tie(b.key.group, b.key.distance, b.socket.seed);
  });
  // The limit, the spacing and the places taken so far for one group of kinds. A spacing of 0
  // turns the distance test off, as no distance is below it.
  struct Group {
    std::size_t most;
    float spacing;
    std::vector<Vec3> accepted;
  };
  std::array<Group, 3> groups = {{{40, 2.8f, {}}, {32, 0.0f, {}}, {8, 5.0f, {}}}};
  std::vector<TopologySocket> out;
  for (const Keyed& k : keyed) {
    // Plain and chipped piers share group 0, so they count against the same 40 and keep their
    // distance from each other.
    Group& g = groups[k.socket.kind == TopologySocketKind::Cornice      ? 1
                      : k.socket.kind == TopologySocketKind::DoorReveal ? 2
                                                                        : 0];
    // A full group skips the socket instead of ending the loop, because the other groups may still
    // have room.
    if (g.accepted.size() >= g.most) continue;
    if (std::any_of(g.accepted.begin(), g.accepted.end(),
                    [&](Vec3 a) { return distance_3d(a, k.socket.position) < g.spacing; }))
      continue;
    g.accepted.push_back(k.socket.position);
    out.push_back(k.socket);
  }
  return out;
}

std::vector<WallAnchor> find_wall_sconce_anchors(const LevelGeometry& level, const WallInputs& inputs) {
  const std::vector<Point2> raised = raised_floor_points(level);
  std::vector<std::pair<std::uint32_t, WallAnchor>> candidates;
  for (const WallLine& line : collect_wall_lines(level, inputs)) {
    const Point2 axis = wall_axis_normal(line);
    for (const WallSpan& span : line.spans)
      for (float a = span.start + 1.6f; a < span.end - 1.2f; a += 5.8f) {
        const Point2 p = wall_point(line, a);
        const bool plus = floor_byte(inputs.topology, p + axis * 0.7f) != 0;
        const bool minus = floor_byte(inputs.topology, p + axis * -0.7f) != 0;
        if (!plus && !minus) continue;
        if (nearest_raised(raised, p, std::numeric_limits<float>::infinity()) < 2.5f) continue;
        // A wall with floor on both sides is accepted here, unlike in the niche search, and its
        // sconce goes to the positive side.
        const Point2 n = axis * (plus ? 1.0f : -1.0f);
        const Point2 at = p + n * 0.22f;
        candidates.push_back(
            {cell_hash(saturating_int(at.x), saturating_int(at.z), 0x7917E8AFu), {at_height(at, 1.6f), flat(n)}});
      }
  }
  // Sorting by hash scatters the order over the level, so the cap of 64 does not favour the lines
  // collected first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<WallAnchor> out;
  for (const auto& [seed, anchor] : candidates) {
    if (out.size() == 64) break;
    if (std::all_of(out.begin(), out.end(),
                    [&](const WallAnchor& a) { return distance_3d(a.position, anchor.position) >= 5.2f; }))
      out.push_back(anchor);
  }
  return out;
}

std::vector<WallAnchor> wall_fire_anchors(std::span<const WallAnchor> sconces, std::span<const WallAnchor> niches) {
  std::vector<WallAnchor> out;
  // The distance includes height. Sconces at 1.6 and niches at 0.72 differ by 0.88, so a sconce
  // 3.7 away on the ground is about 3.803 away and stays, while one at 3.6 is dropped.
  for (const WallAnchor& a : sconces)
    if (std::none_of(niches.begin(), niches.end(),
                     [&](const WallAnchor& n) { return distance_3d(n.position, a.position) < 3.8f; }))
      out.push_back(a);
  return out;
}

std::vector<MasonryBay> find_masonry_bays(const LevelGeometry& level, const WallInputs& inputs) {
  const std::vector<WallAnchor> niches = find_niche_anchors(level, inputs);
  const std::vector<Point2> raised = raised_floor_points(level);
  struct Keyed {
    PlacementClass key;
    MasonryBay bay;
  };
  std::vector<Keyed> bays;
  for (const WallLine& line : collect_wall_lines(level, inputs))
    for (const WallSpan& span : line.spans)
      // A hair of tolerance keeps a span of exactly whole bays from losing its last one to rounding.
      for (float v = span.start + 1.35f; v + 1.35f <= span.end + 1e-4f; v += 2.7f) {
        if (nearest_raised(raised, wall_point(line, v), std::numeric_limits<float>::infinity()) < 2.5f) continue;
        const auto solid = [&](float across) {
          // The five squares reach 1.54 to either side of the centre. The gaps between them are
          // 0.17 wide, less than a tile, so no tile in that stretch goes unchecked.
          for (const float o : {-1.3f, -0.65f, 0.0f, 0.65f, 1.3f})
            if (!solid_square(inputs.topology, line.along_x ? Point2{v + o, across} : Point2{across, v + o}, 0.24f))
              return false;
          return true;
        };
        float across;
        // The negative side wins when both are solid. A centre 0.26 off the line with half depth
        // 0.24 puts the bay between 0.02 and 0.50 behind the wall plane.
        if (solid(line.coordinate - 0.26f))
          across = line.coordinate - 0.26f;
        else if (solid(line.coordinate + 0.26f))
          across = line.coordinate + 0.26f;
        else
          continue;
        const Point2 at = line.along_x ? Point2{v, across} : Point2{across, v};
        const MasonryBay bay{at.x, at.z, line.along_x ? 1.3f : 0.24f, line.along_x ? 0.24f : 1.3f, line.along_x};
        bays.push_back({placement_class(at, niches, raised), bay});
      }
  std::stable_sort(bays.begin(), bays.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.key.group, a.key.distance) < std::tie(b.key.group, b.key.distance);
  });
  std::vector<MasonryBay> out;
  for (const Keyed& k : bays) {
    if (out.size() == 8) break;
    // Neighbours on one span are 2.7 apart and pass; the test matters for bays from different
    // spans or lines.
    if (std::all_of(out.begin(), out.end(), [&](const MasonryBay& b) {
          return distance_2d({b.x, b.z}, {k.bay.x, k.bay.z}) >= 2.5f;
        }))
      out.push_back(k.bay);
  }
  return out;
}

}  // namespace skarvendel_host::app::v2a_env_art
