/*
 * Derives attachment points for a building from its GLB in two independent passes over the same
 * node walk. The walk multiplies matrices down the tree and calls a visitor, which collects
 * results through captured references and may hand a value on to the children. One pass grows a
 * box around the facade nodes and places sockets at fixed proportions of it. The other flattens
 * wall triangles into two dimensions, samples them along a line to find a gap, then probes upwards
 * for its top. The second pass can take the first one's sockets as input, and it undoes the 0.18
 * offset their doorway light was given. Any error stops the walk and is returned to the caller.
 */
#include "sockets/sockets.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "sockets/glb_scene.hpp"

namespace v2a_convert::sockets {
namespace {

using value::Array;
using value::Value;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

bool finite(const Vec3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Visits every node below the scene's roots, parents before children, with its world matrix and the
// value that its parent handed down; `visit` returns the value for the node's children.
template <class Carry>
using Visit = std::function<Result<Carry>(const Value& node, const Matrix& world, const Carry& inherited)>;

template <class Carry>
Result<void> walk_node(const Value& document, std::uint64_t index, const Matrix& parent, const Carry& inherited,
                       std::size_t depth, const Visit<Carry>& visit) {
  // Roots have depth 0. The limit bounds the recursion and also ends it when a node lists itself
  // or an ancestor as a child.
  if (depth > MAX_NODE_DEPTH) return fail("GLB hierarchy exceeds socket traversal limit");
  const Array* nodes = document["nodes"].as_array();
  if (nodes == nullptr || index >= nodes->size()) return fail("invalid node index");
  const Value& node = (*nodes)[static_cast<std::size_t>(index)];
  auto local = node_local_matrix(node);
  if (!local) return std::unexpected(local.error());
  const Matrix world = mul_matrix(parent, *local);
  // The visitor runs before the children because its result is what they inherit; siblings all
  // receive the same value.
  auto carry = visit(node, world, inherited);
  if (!carry) return std::unexpected(carry.error());
  if (const Array* children = node["children"].as_array()) {
    for (const Value& child : *children) {
      const auto c = child.as_u64();
      if (!c) return fail("invalid child");
      if (auto done = walk_node(document, *c, world, *carry, depth + 1, visit); !done) return done;
    }
  }
  return {};
}

template <class Carry>
Result<void> walk_scene(const Value& document, const Carry& start, const Visit<Carry>& visit) {
  auto roots = scene_root_nodes(document);
  if (!roots) return std::unexpected(roots.error());
  for (std::uint64_t root : *roots) {
    if (auto done = walk_node(document, root, IDENTITY, start, 0, visit); !done) return done;
  }
  return {};
}

// Starts inverted, so the first point replaces both ends on every axis. The flag tells an
// untouched box from a real one.
struct FacadeBounds {
  Vec3 lo{INF, INF, INF};
  Vec3 hi{-INF, -INF, -INF};
  bool found = false;
};

Result<bool> gather_facade_bounds(const Value& document, const Value& node, const Matrix& world, bool inherited,
                                  FacadeBounds& bounds) {
  const std::string* name = node["name"].as_string();
  const std::string_view text = name != nullptr ? std::string_view(*name) : std::string_view();
  // Once a node matches, its whole subtree counts whatever the names below it are. A node that
  // does not match returns false, and its children are still tested by their own names.
  const bool contributes = inherited || text.find("_front") != std::string_view::npos ||
                           text.find("cottages_cottage") != std::string_view::npos;
  if (!contributes) return false;
  auto primitives = mesh_primitives(document, node);
  if (!primitives) return std::unexpected(primitives.error());
  for (const Value* primitive : *primitives) {
    const auto position = (*primitive)["attributes"]["POSITION"].as_u64();
    if (!position) return fail("missing position");
    // The box comes from the accessor's declared min and max, so no vertex data is decoded here.
    const Value& accessor = document["accessors"][static_cast<std::size_t>(*position)];
    // NaN defaults make a missing limit fail the finite test below instead of quietly counting as
    // zero.
    const Vec3 min = read_vec3(accessor["min"], {NaN, NaN, NaN});
    const Vec3 max = read_vec3(accessor["max"], {NaN, NaN, NaN});
    // All eight corners are needed because a rotation can turn any of them into an extreme. The
    // bits of corner pick the axes: 5 (binary 101) takes max x, min y and max z.
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 p = transform_point(
          world, {corner & 1 ? max[0] : min[0], corner & 2 ? max[1] : min[1], corner & 4 ? max[2] : min[2]});
      if (!finite(p)) return fail("invalid facade bounds");
      for (std::size_t axis = 0; axis < 3; ++axis) {
        bounds.lo[axis] = std::min(bounds.lo[axis], p[axis]);
        bounds.hi[axis] = std::max(bounds.hi[axis], p[axis]);
      }
      bounds.found = true;
    }
  }
  return true;
}

Value numbers(std::initializer_list<double> values) {
  Array out;
  for (double v : values) out.emplace_back(v);
  return Value(std::move(out));
}

// Builds the elements from int rather than double, for directions that are whole axis vectors.
Value integers(std::initializer_list<int> values) {
  Array out;
  for (int v : values) out.emplace_back(v);
  return Value(std::move(out));
}

// Horizontal coordinates relative to a wall: across is the distance along the normal, along runs
// at right angles to it. For normal (0, 1) they are z and x; for (1, 0) they are x and -z. Both
// are true distances only while (nx, nz) has unit length.
struct WallFrame {
  double nx = 0, nz = 1;  // the wall's unit normal in the horizontal plane
  double off = 0;         // the wall is the plane n . p = off
  double e = 0;           // the along-wall coordinate the opening should be nearest to
  double along(const Vec3& p) const { return nz * p[0] - nx * p[2]; }
  double across(const Vec3& p) const { return nx * p[0] + nz * p[2]; }
};

// Vertices of a triangle in wall coordinates (along the wall, height).
struct WallTriangle {
  std::array<std::array<double, 2>, 3> v;
};

// Converting a negative, NaN or too large double to an integer is undefined, so these are caught
// first. NaN fails the > 0 test and gives 0; values from 2^64 up give the maximum, which the later
// check against the position count rejects.
std::uint64_t index_of(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

Result<void> gather_wall_triangles(const GlbDocument& glb, const Value& node, const Matrix& world,
                                   const WallFrame& frame, std::vector<WallTriangle>& out) {
  auto primitives = mesh_primitives(glb.json, node);
  if (!primitives) return std::unexpected(primitives.error());
  for (const Value* primitive : *primitives) {
    // Mode 4 is a triangle list, which is also glTF's default when the mode is absent. Strips,
    // fans, lines and points are skipped without an error.
    if (const auto mode = (*primitive)["mode"].as_u64(); mode && *mode != 4) continue;
    const auto position = (*primitive)["attributes"]["POSITION"].as_u64();
    if (!position) return fail("missing positions");
    auto positions = read_accessor(glb.json, glb.bin, *position);
    if (!positions) return std::unexpected(positions.error());
    std::vector<std::uint64_t> indices;
    if (const auto index_accessor = (*primitive)["indices"].as_u64()) {
      auto read = read_accessor(glb.json, glb.bin, *index_accessor);
      if (!read) return std::unexpected(read.error());
      indices.reserve(read->size());
      for (const auto& element : *read) indices.push_back(index_of(element.front()));
    } else {
      indices.resize(positions->size());
      // Without an index accessor the vertices are used in stored order, three to a triangle.
      for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    }
    // One or two leftover indices at the end form no triangle and are ignored.
    for (std::size_t first = 0; first + 3 <= indices.size(); first += 3) {
      WallTriangle triangle{};
      bool kept = true;
      for (std::size_t k = 0; k < 3 && kept; ++k) {
        const std::uint64_t index = indices[first + k];
        if (index >= positions->size()) return fail("index outside positions");
        const auto& element = (*positions)[static_cast<std::size_t>(index)];
        if (element.size() != 3) return fail("position is not vec3");
        const Vec3 p = transform_point(world, {element[0], element[1], element[2]});
        const double d = frame.across(p);
        // A triangle is kept only if all three vertices lie strictly inside the band. With off = 4
        // that means a distance between 3.25 and 4.25, so a floor slab reaching deep into the
        // building drops out.
        if (!finite(p) || !(frame.off - 0.75 < d && d < frame.off + 0.25)) {
          kept = false;
          break;
        }
        triangle.v[k] = {frame.along(p), p[1]};
      }
      if (kept) out.push_back(triangle);
    }
  }
  return {};
}

// Solves for the barycentric weights of b and c; the point is inside when both are non-negative
// and their sum is at most 1. For a = (0, 0), b = (2, 0), c = (0, 2) and the point (0.5, 0.5), det
// is 4 and both weights are 0.25. Dividing by the signed det makes the winding irrelevant.
bool inside(const WallTriangle& t, double u, double y) {
  const auto& [a, b, c] = t.v;
  const double det = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  // Triangles seen edge-on, such as those at right angles to the wall, have almost no area in wall
  // coordinates and cover nothing. This also avoids dividing by zero.
  if (std::fabs(det) <= 1e-5) return false;
  const double beta = ((u - a[0]) * (c[1] - a[1]) - (y - a[1]) * (c[0] - a[0])) / det;
  const double gamma = ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (u - a[0])) / det;
  // The small tolerance keeps a sample on an edge shared by two triangles from slipping between
  // them.
  return beta >= -0.0001 && gamma >= -0.0001 && beta + gamma <= 1.0001;
}

bool covered(const std::vector<WallTriangle>& triangles, double u, double y) {
  return std::any_of(triangles.begin(), triangles.end(), [&](const WallTriangle& t) { return inside(t, u, y); });
}

}  // namespace

Result<std::vector<Value>> generate_facade_sockets(std::span<const std::uint8_t> bytes) {
  auto glb = parse_glb(bytes);
  if (!glb) return std::unexpected(glb.error());
  FacadeBounds bounds;
  const Visit<bool> visit = [&](const Value& node, const Matrix& world, const bool& inherited) {
    return gather_facade_bounds(glb->json, node, world, inherited, bounds);
  };
  if (auto walked = walk_scene<bool>(glb->json, false, visit); !walked) return std::unexpected(walked.error());
  std::vector<Value> out;
  // A model without facade nodes is not an error; it simply gets no sockets.
  if (!bounds.found) return out;
  const auto [x0, y0, z0] = bounds.lo;
  const auto [x1, y1, z1] = bounds.hi;
  (void)y0;
  // The lights hang 0.35 below the top of the facade, held between 1.0 and 1.9: a top of 2.0 gives
  // 1.65, a top of 6 gives 1.9.
  const double yl = std::clamp(y1 - 0.35, 1.0, 1.9);
  const auto light = [&](const char* name, const char* purpose, Value at, Value direction, int lumens,
                         const char* occlusion) {
    Value s = Value::object();
    s.set("at", std::move(at));
    s.set("direction", std::move(direction));
    s.set("name", name);
    s.set("occlusion", occlusion);
    s.set("position_source", "exported_front_wall_bounds");
    s.set("power_lumens", lumens);
    s.set("purpose", purpose);
    s.set("radius_tiles", 4.5);
    return s;
  };
  // Left of the centre by 19 % of the width and 0.18 in front of the +Z face. For x from -5 to 5
  // this gives x = -1.9. measure_door_aperture subtracts the same 0.18 to get back to the wall, so
  // the two values must change together.
  out.push_back(light("doorway_spill", "doorway", numbers({(x0 + x1) * 0.5 - 0.19 * (x1 - x0), yl, z1 + 0.18}),
                      integers({0, 0, 1}), 60000, "door_reveal"));
  // Sits on the +X side instead, shifted by 19 % of the depth towards the front.
  out.push_back(light("window_spill", "window", numbers({x1 + 0.18, yl, (z0 + z1) * 0.5 + 0.19 * (z1 - z0)}),
                      integers({1, 0, 0}), 28000, "window_reveal"));
  Value debris = Value::object();
  debris.set("at", numbers({x1, 0.0, z1}));
  debris.set("direction", integers({0, 0, 1}));
  debris.set("name", "wall_base_debris");
  debris.set("position_source", "exported_front_wall_bounds");
  debris.set("purpose", "debris");
  out.push_back(std::move(debris));
  return out;
}

Result<Value> measure_door_aperture(std::span<const std::uint8_t> bytes, const std::array<double, 3>& bounds_min,
                                    const std::array<double, 3>& bounds_max, std::span<const Value> sockets) {
  auto glb = parse_glb(bytes);
  if (!glb) return std::unexpected(glb.error());
  const double corners[4][2] = {{bounds_min[0], bounds_min[2]},
                                {bounds_min[0], bounds_max[2]},
                                {bounds_max[0], bounds_min[2]},
                                {bounds_max[0], bounds_max[2]}};
  WallFrame frame;
  const Value* doorway = nullptr;
  for (const Value& socket : sockets) {
    const std::string* purpose = socket.is_object() ? socket["purpose"].as_string() : nullptr;
    if (purpose != nullptr && *purpose == "doorway") {
      doorway = &socket;
      break;
    }
  }
  if (doorway != nullptr) {
    // Only the horizontal part of the direction is used, scaled to unit length.
    const Vec3 v = read_vec3((*doorway)["direction"], {0, 0, 1});
    double h = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    // The negated comparison also catches a NaN length, which h < 1e-8 would let through.
    if (!(h >= 1e-8)) h = 1e-8;
    frame.nx = v[0] / h;
    frame.nz = v[2] / h;
    const Vec3 a = read_vec3((*doorway)["at"], {0, 0, 0});
    frame.off = frame.across(a) - 0.18;
    frame.e = frame.along(a);
  } else {
    // With no doorway socket the normal stays (0, 1), so off becomes the largest z of the corners,
    // and e stays 0, which favours the opening nearest to that coordinate.
    frame.off = -INF;
    for (const auto& c : corners) frame.off = std::max(frame.off, frame.across({c[0], 0, c[1]}));
  }

  std::vector<WallTriangle> triangles;
  // Every node takes part here, not just the facade ones, since the wall band does the selecting;
  // the carried value is unused.
  const Visit<bool> visit = [&](const Value& node, const Matrix& world, const bool&) -> Result<bool> {
    if (auto gathered = gather_wall_triangles(*glb, node, world, frame, triangles); !gathered)
      return std::unexpected(gathered.error());
    return true;
  };
  if (auto walked = walk_scene<bool>(glb->json, true, visit); !walked) return std::unexpected(walked.error());
  if (triangles.empty()) return Value();

  double umin = INF, umax = -INF;
  for (const auto& c : corners) {
    const double u = frame.along({c[0], 0, c[1]});
    umin = std::min(umin, u);
    umax = std::max(umax, u);
  }
  // The scan stays 0.3 inside the footprint's extent along the wall.
  const double lo = umin + 0.3, hi = umax - 0.3;
  const double span = std::ceil((hi - lo) / 0.05);
  // Negative or NaN spans give 0 steps, which keeps the cast defined. The cap of 1200 steps limits
  // the scan to 60 m.
  const std::uint64_t steps = span > 0 ? static_cast<std::uint64_t>(std::min(span, 1200.0)) : 0;

  struct Run {
    double start, end;
  };
  bool open = false;
  double open_at = 0;
  std::optional<Run> chosen;
  for (std::uint64_t j = 0; j <= steps; ++j) {
    const double s = std::min(lo + 0.05 * static_cast<double>(j), hi);
    // A sample is open only if neither height hits a triangle, so a window with wall below it does
    // not count. The last step is treated as covered to close a run that is still open.
    const bool is_covered = j == steps || covered(triangles, s, 0.30) || covered(triangles, s, 1.25);
    if (!is_covered) {
      if (!open) open_at = s;
      open = true;
      continue;
    }
    if (!open) continue;
    const Run run{open_at, s};
    open = false;
    const double width = run.end - run.start;
    // Besides the width limits, a run must stay clear of both scan ends by more than 0.15;
    // otherwise it may be open space beside the wall, not a hole in it.
    if (!(0.75 <= width && width <= 3.6 && run.start > lo + 0.15 && run.end < hi - 0.15)) continue;
    const auto distance = [&](const Run& r) { return std::fabs((r.start + r.end) / 2 - frame.e); };
    // The strict comparison keeps the earlier run on a tie. A run from -2.4 to -1.4 has its centre
    // at -1.9, right at a doorway light with that coordinate.
    if (!chosen || distance(run) < distance(*chosen)) chosen = run;
  }
  if (!chosen) return Value();

  const double centre = (chosen->start + chosen->end) / 2;
  const double width = chosen->end - chosen->start;
  double height = 1.3;
  // Probes upwards at the centre of the opening in steps of 0.05. With a lintel starting at 2.12,
  // the first covered sample is about 2.15 and the reported height about 2.10, the last open one.
  // If nothing covers it, the loop ends at the cap and height_capped is set.
  while (height < 5.8) {
    if (covered(triangles, centre, height)) break;
    height += 0.05;
  }
  const double width_m = std::max(width - 0.08, 0.65);
  Value socket = Value::object();
  // Inverts across and along to return to model space: off times the normal plus centre times the
  // wall direction (nz, -nx). For normal (0, 1), off 4 and centre -1.9 the result is x = -1.9, z =
  // 4.
  socket.set("at", numbers({frame.off * frame.nx + centre * frame.nz, 0.02, frame.off * frame.nz - centre * frame.nx}));
  // Depth follows the width within limits: an opening of 2.0 has width_m 1.92 and depth 1.248,
  // while one of 1.0 is raised to 0.65.
  socket.set("depth_m", std::clamp(0.65 * width_m, 0.65, 1.4));
  socket.set("depth_policy", "authored_interior_proxy");
  socket.set("direction", numbers({frame.nx, 0.0, frame.nz}));
  socket.set("height_capped", height >= 5.8);
  socket.set("height_m", std::max(height - 0.05, 1.3));
  socket.set("name", "native_door_aperture");
  socket.set("occlusion", "measured_door_opening");
  socket.set("position_source", "transformed_mesh_coverage_0.30_1.25m_step0.05");
  socket.set("power_lumens", 0);
  socket.set("purpose", "aperture");
  socket.set("width_m", width_m);
  return socket;
}

}  // namespace v2a_convert::sockets
