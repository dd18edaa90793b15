/*
 * Reads a house's GLB bytes, checks the container, parses its JSON and walks the scene graph with
 * accumulated world matrices. Two scans share that path. One boxes the declared position bounds of
 * the cottage's body nodes and turns the box into two anchors, without touching the binary chunk;
 * the other collects the triangles near the wall the doorway faces, flattens them to wall
 * coordinates and looks for a free gap. Failures travel upwards as an empty optional or as false
 * from the walk, and a single false ends the whole scan. Nothing is kept between calls.
 */
#include "app/look/v2a_env_art/house_scans.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>

#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env::details";
using json = nlohmann::json;
using v2a_env::Vec3;
using Mat4 = std::array<float, 16>;  // column-major

constexpr Mat4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Nesting bound for the walk, with roots at depth 1. It also ends a document whose children form a
// cycle, which would otherwise recurse without end.
constexpr int kMaxDepth = 64;
// Tested on entry to a node, not per triangle, so one node can carry the list past this number;
// the next node visited then fails the walk.
constexpr std::size_t kMaxKeptTriangles = 100000;
// Bounds the declared count, which sets how large the index list of a primitive can grow.
constexpr std::size_t kMaxAccessorCount = 1500000;

// Gives a times b, so b applies first: walk passes the parent's world matrix as a and the node's
// local one as b.
Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 m{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
      m[c * 4 + r] = s;
    }
  return m;
}

// Treats the matrix as affine: the bottom row is ignored and nothing is divided by w.
Vec3 transform_point(const Mat4& m, const Vec3& p) {
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

bool finite3(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Takes a non-negative JSON integer only; 2.0, -1, a string or null gives none. Callers pass null
// for a missing key, so absence fails here too.
std::optional<std::size_t> index_of(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::size_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// `n` finite numbers, or none.
template <std::size_t N>
std::optional<std::array<float, N>> numbers(const json& v) {
  if (!v.is_array() || v.size() != N) return std::nullopt;
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    if (!v[i].is_number()) return std::nullopt;
    // The finiteness test follows the narrowing to float, so 1e300, finite as a double, is refused
    // as well.
    out[i] = v[i].get<float>();
    if (!std::isfinite(out[i])) return std::nullopt;
  }
  return out;
}

// The node's local matrix; none for a malformed transform.
std::optional<Mat4> local_matrix(const json& node) {
  // A matrix, when present, is used alone: translation, rotation and scale are then not looked at.
  if (const auto m = node.find("matrix"); m != node.end()) return numbers<16>(*m);
  std::array<float, 3> t{0, 0, 0}, s{1, 1, 1};
  // Defaults for absent parts, the quaternion being x, y, z, w. A part that is present but
  // malformed gives none instead of falling back to these.
  std::array<float, 4> q{0, 0, 0, 1};
  if (const auto it = node.find("translation"); it != node.end()) {
    const auto v = numbers<3>(*it);
    if (!v) return std::nullopt;
    t = *v;
  }
  if (const auto it = node.find("rotation"); it != node.end()) {
    const auto v = numbers<4>(*it);
    if (!v) return std::nullopt;
    q = *v;
  }
  if (const auto it = node.find("scale"); it != node.end()) {
    const auto v = numbers<3>(*it);
    if (!v) return std::nullopt;
    s = *v;
  }
  // The terms are listed column by column to match the matrix layout. The formula is a pure
  // rotation for a unit quaternion, which glTF requires.
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const std::array<float, 9> r = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                                  2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                                  2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
  // Scaling each column by its own axis factor gives rotation times scale, so a point is scaled,
  // then rotated, then moved by the translation in elements 12 to 14.
  Mat4 m{};
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) m[c * 4 + row] = r[c * 3 + row] * s[c];
  m[12] = t[0];
  m[13] = t[1];
  m[14] = t[2];
  m[15] = 1;
  return m;
}

// Owns the file's bytes beside the parsed document. The span from bin() points into those bytes,
// so it must not outlive this object.
struct Glb {
  json doc;
  std::vector<std::uint8_t> bytes;
  std::size_t bin_start = 0;  // 0: no binary chunk
  std::span<const std::uint8_t> bin() const {
    return bin_start ? std::span(bytes).subspan(bin_start) : std::span<const std::uint8_t>{};
  }
};

// Little-endian, put together byte by byte so that alignment and the host's byte order don't
// matter. The caller must have checked that four bytes exist at the offset.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// Only a failed open gives none. An empty file gives an empty vector, which parse_glb then refuses
// by its size.
std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Works by fixed offsets: the JSON chunk's length at 12, its tag at 16 and its data from 20. The
// cottage scan passes need_bin as false and so accepts a file without a binary chunk.
std::optional<Glb> parse_glb(std::vector<std::uint8_t> bytes, bool need_bin) {
  Glb glb;
  glb.bytes = std::move(bytes);
  const std::vector<std::uint8_t>& b = glb.bytes;
  if (b.size() < 20 || std::memcmp(b.data(), "glTF", 4) != 0 || std::memcmp(b.data() + 16, "JSON", 4) != 0)
    return std::nullopt;
  const std::size_t j = u32_at(b, 12);
  // Compared by subtraction, since the size is known to be at least 20 here; adding a huge length
  // could wrap where size_t is 32 bits.
  if (b.size() - 20 < j) return std::nullopt;
  if (need_bin) {
    // With a JSON length of 100, the next chunk has its length at 120, its tag at 124 and its data
    // from 128.
    if (b.size() - 20 - j < 8 || std::memcmp(b.data() + 24 + j, "BIN\0", 4) != 0) return std::nullopt;
    glb.bin_start = 28 + j;
  }
  // The last argument turns parse exceptions off; bad JSON comes back as a discarded value and is
  // refused below.
  glb.doc = json::parse(b.begin() + 20, b.begin() + 20 + static_cast<std::ptrdiff_t>(j), nullptr, false);
  if (glb.doc.is_discarded() || !glb.doc.is_object()) return std::nullopt;
  return glb;
}

// The scene's root nodes; none when the document's nodes or the roots are malformed.
std::optional<std::vector<std::size_t>> scene_roots(const json& doc) {
  const auto nodes = doc.find("nodes");
  if (nodes == doc.end() || !nodes->is_array()) return std::nullopt;
  std::size_t scene = 0;
  // A missing or malformed scene entry falls back to scene 0, while a well-formed index past the
  // end fails.
  if (const auto s = doc.find("scene"); s != doc.end())
    if (const auto i = index_of(*s)) scene = *i;
  const auto scenes = doc.find("scenes");
  if (scenes == doc.end() || !scenes->is_array() || scene >= scenes->size() || !(*scenes)[scene].is_object())
    return std::nullopt;
  const auto roots = (*scenes)[scene].find("nodes");
  if (roots == (*scenes)[scene].end() || !roots->is_array()) return std::nullopt;
  std::vector<std::size_t> out;
  for (const json& r : *roots) {
    const auto i = index_of(r);
    if (!i) return std::nullopt;
    out.push_back(*i);
  }
  return out;
}

// Depth-first over the scene: `visit(node, world, inherited)` returns false to fail the walk, and the flag
// it hands on to the node's children through `inherited`.
template <class Visit>
bool walk(const json& doc, std::size_t index, const Mat4& parent, int depth, bool inherited, Visit& visit) {
  // The key must exist for this const lookup. walk_scene sees to that by calling scene_roots
  // first, which also checks that it is an array.
  const json& nodes = doc["nodes"];
  if (depth > kMaxDepth || index >= nodes.size() || !nodes[index].is_object()) return false;
  const json& node = nodes[index];
  const auto local = local_matrix(node);
  if (!local) return false;
  const Mat4 world = multiply(parent, *local);
  // A separate flag for each node: what visit sets here reaches the node's descendants but not its
  // siblings or parent.
  bool flag = inherited;
  if (!visit(node, world, flag)) return false;
  if (const auto children = node.find("children"); children != node.end()) {
    if (!children->is_array()) return false;
    for (const json& c : *children) {
      const auto ci = index_of(c);
      if (!ci || !walk(doc, *ci, world, depth + 1, flag, visit)) return false;
    }
  }
  return true;
}

// An empty root list succeeds without a single visit, so callers must cope with having gathered
// nothing.
template <class Visit>
bool walk_scene(const json& doc, Visit&& visit) {
  const auto roots = scene_roots(doc);
  if (!roots) return false;
  for (const std::size_t r : *roots)
    if (!walk(doc, r, kIdentity, 1, false, visit)) return false;
  return true;
}

// The primitives of a node's mesh; none for a malformed mesh reference.
const json* mesh_primitives(const json& doc, const json& node) {
  // The caller must have checked that the node has a mesh key. The pointer returned refers into
  // the document and lasts only as long as it does.
  const auto mi = index_of(node["mesh"]);
  const auto meshes = doc.find("meshes");
  if (!mi || meshes == doc.end() || !meshes->is_array() || *mi >= meshes->size()) return nullptr;
  const json& mesh = (*meshes)[*mi];
  // On a mesh that is not an object, find returns end, so that case fails here without a test of
  // its own.
  const auto prims = mesh.find("primitives");
  if (prims == mesh.end() || !prims->is_array()) return nullptr;
  return &*prims;
}

// Case-sensitive substring match. A node with no name, or one that isn't a string, is just not
// part of the body; it does not fail the walk.
bool is_body_name(const json& node) {
  const auto name = node.find("name");
  if (name == node.end() || !name->is_string()) return false;
  const std::string& n = name->get_ref<const std::string&>();
  return n.find("_front") != std::string::npos || n.find("cottages_cottage") != std::string::npos;
}

// Kept corners of the cottage body's position boxes.
bool walk_cottage_nodes(const json& doc, std::vector<Vec3>& corners) {
  return walk_scene(doc, [&](const json& node, const Mat4& world, bool& body) {
    // Once a node matches, the meshes below it count as body whatever they are called.
    if (!body) body = is_body_name(node);
    if (!body || !node.contains("mesh")) return true;
    const json* prims = mesh_primitives(doc, node);
    if (!prims) return false;
    for (const json& prim : *prims) {
      const auto attributes = prim.find("attributes");
      if (attributes == prim.end() || !attributes->is_object()) return false;
      const auto position = attributes->find("POSITION");
      if (position == attributes->end()) return false;
      const auto ai = index_of(*position);
      const auto accessors = doc.find("accessors");
      if (!ai || accessors == doc.end() || !accessors->is_array() || *ai >= accessors->size()) return false;
      const json& acc = (*accessors)[*ai];
      // The box is taken from the accessor's declared min and max, which is why this scan needs no
      // vertex data.
      if (!acc.is_object() || !acc.contains("min") || !acc.contains("max")) return false;
      const auto lo = numbers<3>(acc["min"]), hi = numbers<3>(acc["max"]);
      if (!lo || !hi) return false;
      // Bits 0, 1 and 2 of k choose max over min for x, y and z, so k = 5 is (max x, min y, max
      // z). All eight are needed because a rotation can make any corner the extreme one.
      for (int k = 0; k < 8; ++k) {
        const Vec3 c = transform_point(
            world, {(k & 1) ? (*hi)[0] : (*lo)[0], (k & 2) ? (*hi)[1] : (*lo)[1], (k & 4) ? (*hi)[2] : (*lo)[2]});
        if (finite3(c)) corners.push_back(c);
      }
    }
    return true;
  });
}

// The wall to search: n is its horizontal outward normal, t the direction along it, b its distance
// along n, u_min to u_max the model's extent along t, and target the spot along t where the
// doorway is expected.
struct WallFrame {
  Vec3 n{0, 0, 1}, t{1, 0, 0};
  float b = 0, u_min = 0, u_max = 0, target = 0;
};

// Test ok before using the result. A zero vector gives an infinite inverse, a NaN gives NaN and an
// overflowing length gives 0; each clears the flag.
Vec3 normalised(const Vec3& v, bool& ok) {
  const float inv = 1.0f / std::sqrt(dot(v, v));
  ok = std::isfinite(inv) && inv > 0.0f;
  return {v[0] * inv, v[1] * inv, v[2] * inv};
}

std::optional<WallFrame> wall_frame(const v2a_env::EnvModel& model) {
  const v2a_env::EnvSocket* socket = nullptr;
  if (model.contract)
    for (const v2a_env::EnvSocket& s : model.contract->sockets)
      if (s.purpose == "doorway") {
        socket = &s;
        break;
      }
  WallFrame f;
  if (socket) {
    bool ok = false;
    const Vec3 d = normalised(socket->direction, ok);
    if (ok) {
      // Dropping y makes the wall vertical. A direction straight up or down leaves nothing
      // horizontal, ok turns false and the default normal +z stays.
      const Vec3 flat = normalised({d[0], 0.0f, d[2]}, ok);
      if (ok) f.n = flat;
    }
  }
  // A quarter turn of n about the y axis: (0, 0, 1) gives (1, 0, 0), and (1, 0, 0) gives (0, 0,
  // -1).
  f.t = {f.n[2], 0.0f, -f.n[0]};
  const std::array<Vec3, 4> corners = {
      Vec3{model.bounds_min[0], 0, model.bounds_min[2]}, Vec3{model.bounds_max[0], 0, model.bounds_min[2]},
      Vec3{model.bounds_min[0], 0, model.bounds_max[2]}, Vec3{model.bounds_max[0], 0, model.bounds_max[2]}};
  // fmin and fmax return the other operand when one is NaN, so the first real corner value
  // replaces this start. If none does, the range stays NaN and the test below gives no frame.
  float u_min = std::numeric_limits<float>::quiet_NaN(), u_max = u_min, depth = u_min;
  for (const Vec3& c : corners) {
    u_min = std::fmin(u_min, dot(c, f.t));
    u_max = std::fmax(u_max, dot(c, f.t));
    depth = std::fmax(depth, dot(c, f.n));
  }
  if (!std::isfinite(u_min) || !std::isfinite(u_max)) return std::nullopt;
  f.u_min = u_min;
  f.u_max = u_max;
  // The socket is taken to stand 0.18 in front of the wall: at z = 5.18 facing +z it puts the
  // plane at 5.0. Without a socket, the bounds' furthest reach along n is the plane.
  f.b = socket ? dot(socket->at, f.n) - 0.18f : depth;
  f.target = socket ? dot(socket->at, f.t) : 0.0f;
  return f;
}

float cross2(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// Barycentric test in (along the wall, height). The small slack makes points on a shared edge
// count as covered, so seams don't read as openings. Either winding works, because the sign of d
// cancels in both quotients.
bool covers(const WallTriangle& tri, float u, float y) {
  const float ux = tri[1][0] - tri[0][0], uy = tri[1][1] - tri[0][1];
  const float vx = tri[2][0] - tri[0][0], vy = tri[2][1] - tri[0][1];
  const float d = cross2(ux, uy, vx, vy);
  // Written as a negated comparison so that a NaN area is refused along with a near-zero one.
  if (!(std::fabs(d) >= 1e-5f)) return false;
  const float px = u - tri[0][0], py = y - tri[0][1];
  const float w1 = cross2(px, py, vx, vy) / d, w2 = cross2(ux, uy, px, py) / d;
  return w1 >= -0.0001f && w2 >= -0.0001f && w1 + w2 <= 1.0001f;
}

bool covered(std::span<const WallTriangle> triangles, float u, float y) {
  return std::any_of(triangles.begin(), triangles.end(), [&](const WallTriangle& t) { return covers(t, u, y); });
}

// Copied with memcpy because the offset need not be aligned for a float. The caller guarantees the
// four bytes.
float read_f32(std::span<const std::uint8_t> bin, std::size_t at) {
  float v;
  std::memcpy(&v, bin.data() + at, 4);
  return v;
}

// Widens one, two or four little-endian bytes to 32 bits. Types other than 5121 and 5123 take the
// four-byte path, so float accessors must be ruled out before the call.
std::uint32_t read_index(std::span<const std::uint8_t> bin, std::size_t at, std::uint32_t type) {
  if (type == 5121) return bin[at];
  if (type == 5123) return std::uint32_t{bin[at]} | std::uint32_t{bin[at + 1]} << 8;
  return std::uint32_t{bin[at]} | std::uint32_t{bin[at + 1]} << 8 | std::uint32_t{bin[at + 2]} << 16 |
         std::uint32_t{bin[at + 3]} << 24;
}

}  // namespace

CottageAnchors anchors_from_bounds(const Vec3& min, const Vec3& max) {
  // Height is 0.35 below the top, at most 1.9 and at least 1.0, with the lower limit applied last:
  // a top at 3.0 gives 1.9, a top at 1.2 gives 1.0.
  const float y = std::max(std::min(max[1] - 0.35f, 1.9f), 1.0f);
  // The window goes on the +x side and the doorway on the +z side, each 0.18 outside the box and
  // 0.19 of the side's length off its middle. For x and z from 0 to 10, the window is at (10.18,
  // 6.9) and the doorway at (3.1, 10.18).
  return {
      {{max[0] + 0.18f, y, (min[2] + max[2]) / 2.0f + 0.19f * (max[2] - min[2])}, v2a_env::LocalLightKind::Window},
      {{(min[0] + max[0]) / 2.0f - 0.19f * (max[0] - min[0]), y, max[2] + 0.18f}, v2a_env::LocalLightKind::Doorway}};
}

std::optional<CottageAnchors> scan_cottage_body_anchors(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return cottage_body_anchors_of(std::move(*bytes));
}

std::optional<CottageAnchors> cottage_body_anchors_of(std::vector<std::uint8_t> bytes) {
  const auto glb = parse_glb(std::move(bytes), false);
  if (!glb) return std::nullopt;
  std::vector<Vec3> corners;
  // A scene with no body node walks without failure but leaves no corners, which also means no
  // result.
  if (!walk_cottage_nodes(glb->doc, corners) || corners.empty()) return std::nullopt;
  Vec3 lo = corners[0], hi = corners[0];
  for (const Vec3& c : corners)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], c[k]);
      hi[k] = std::max(hi[k], c[k]);
    }
  if (!finite3(lo) || !finite3(hi)) return std::nullopt;
  return anchors_from_bounds(lo, hi);
}

// On success, each element from 0 to count - 1 lies inside bin_size, so callers can read offset +
// k * stride without checking again. The fault is written only on failure.
std::optional<GlbAccessor> read_glb_accessor(const json& doc, std::size_t bin_size, std::size_t index,
                                             AccessorFault* fault) {
  const auto fail = [&](AccessorFault f) -> std::optional<GlbAccessor> {
    if (fault) *fault = f;
    return std::nullopt;
  };
  const auto accessors = doc.find("accessors");
  const auto views = doc.find("bufferViews");
  if (accessors == doc.end() || !accessors->is_array() || index >= accessors->size() || views == doc.end() ||
      !views->is_array())
    return fail(AccessorFault::Malformed);
  const json& acc = (*accessors)[index];
  if (!acc.is_object()) return fail(AccessorFault::Malformed);
  const auto vi = index_of(acc.value("bufferView", json()));
  if (!vi || *vi >= views->size() || !(*views)[*vi].is_object()) return fail(AccessorFault::Malformed);
  const json& view = (*views)[*vi];
  // Buffer 0 is the one a GLB keeps in its binary chunk; views of other buffers can't be read from
  // these bytes.
  if (index_of(view.value("buffer", json())) != std::optional<std::size_t>(0)) return fail(AccessorFault::Malformed);
  GlbAccessor a;
  const json type = acc.value("componentType", json());
  // 0 stands for a missing or non-integer type and falls into the default case below.
  a.component_type = type.is_number_unsigned() ? type.get<std::uint32_t>() : 0;
  std::size_t size = 0;
  switch (a.component_type) {
    case 5121: size = 1; break;
    case 5123: size = 2; break;
    case 5125:
    case 5126: size = 4; break;
    default: return fail(AccessorFault::Malformed);
  }
  const json shape = acc.value("type", json());
  if (shape == "SCALAR")
    a.components = 1;
  else if (shape == "VEC3")
    a.components = 3;
  else
    return fail(AccessorFault::Malformed);
  const std::size_t element = size * a.components;
  const auto offset_of = [](const json& o) -> std::optional<std::size_t> {
    // An absent offset means 0, while a negative or non-integer one is malformed.
    if (!o.contains("byteOffset")) return 0;
    return index_of(o["byteOffset"]);
  };
  const auto view_offset = offset_of(view), acc_offset = offset_of(acc);
  if (!view_offset || !acc_offset || *view_offset > std::numeric_limits<std::size_t>::max() - *acc_offset)
    return fail(AccessorFault::Malformed);
  a.offset = *view_offset + *acc_offset;
  a.stride = element;
  // Elements are tightly packed unless the view gives an integer stride. A stride shorter than an
  // element, 0 included, is refused below.
  if (const auto stride = view.find("byteStride"); stride != view.end() && stride->is_number_integer()) {
    const auto s = index_of(*stride);
    if (!s) return fail(AccessorFault::Malformed);
    a.stride = *s;
  }
  const auto count = index_of(acc.value("count", json()));
  if (!count || *count < 1 || *count > kMaxAccessorCount || a.stride < element) return fail(AccessorFault::Malformed);
  a.count = *count;
  // Keeps the span calculation below from wrapping. The divisor is 1 for a single element, where
  // count - 1 would be 0.
  if (a.stride > (std::numeric_limits<std::size_t>::max() - element) / (a.count - 1 == 0 ? 1 : a.count - 1))
    return fail(AccessorFault::Malformed);
  // The last element needs only its own bytes, not a full stride: 3 elements of 12 bytes at stride
  // 16 span 2 * 16 + 12 = 44.
  a.span = a.stride * (a.count - 1) + element;
  // The offset is tested first so that the subtraction can't wrap.
  if (a.offset > bin_size || a.span > bin_size - a.offset) return fail(AccessorFault::PastBuffer);
  return a;
}

std::optional<DoorwayGap> find_doorway_gap(std::span<const WallTriangle> triangles, float lo, float hi, float target) {
  const float q = std::ceil((hi - lo) / 0.05f);
  // NaN is replaced before the cast, which would be undefined for it. A reversed range gives 0
  // steps, and 1200 steps cover at most 60 units.
  const std::size_t steps = std::isnan(q) ? 0 : static_cast<std::size_t>(std::clamp(q, 0.0f, 1200.0f));
  const auto sample = [&](std::size_t j) { return std::fmin(lo + 0.05f * static_cast<float>(j), hi); };
  struct Run {
    float start, end;
  };
  std::vector<Run> candidates;
  bool in_run = false;
  float run_start = 0.0f;
  for (std::size_t j = 0; j <= steps; ++j) {
    const float u = sample(j);
    // The final sample counts as blocked whatever covers it, which closes a run still open at the
    // end of the range.
    const bool blocked = j == steps || covered(triangles, u, 0.3f) || covered(triangles, u, 1.25f);
    if (!blocked) {
      if (!in_run) run_start = u;
      in_run = true;
      continue;
    }
    if (in_run) {
      const float width = u - run_start;
      // Here u is the first blocked sample: free from 2.00 and blocked at 3.00 gives a width of
      // 1.00. Runs within 0.15 of either end are dropped, since they may be the wall's end and not
      // an opening.
      if (width >= 0.75f && width <= 3.6f && run_start > lo + 0.15f && u < hi - 0.15f)
        candidates.push_back({run_start, u});
      in_run = false;
    }
  }
  if (candidates.empty()) return std::nullopt;
  // Stable, so of two runs equally far from the target the one with the lower position wins.
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Run& a, const Run& b) {
    return std::fabs((a.start + a.end) / 2.0f - target) < std::fabs((b.start + b.end) / 2.0f - target);
  });
  DoorwayGap gap{(candidates[0].start + candidates[0].end) / 2.0f, candidates[0].end - candidates[0].start, 5.8f};
  if (!triangles.empty())
    for (int k = 0;; ++k) {
      // Climbs the column at the gap's centre until something covers it, and that height becomes
      // the lintel. If nothing does below 5.8, the preset 5.8 stays.
      const float y = 1.3f + 0.05f * static_cast<float>(k);
      if (!(y < 5.8f)) break;
      if (covered(triangles, gap.centre, y)) {
        gap.height = y;
        break;
      }
    }
  return gap;
}

std::optional<DoorwayOpening> scan_doorway_opening(const std::filesystem::path& path, const v2a_env::EnvModel& model) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return doorway_opening_of(std::move(*bytes), model, path.string());
}

std::optional<DoorwayOpening> doorway_opening_of(std::vector<std::uint8_t> bytes, const v2a_env::EnvModel& model,
                                                 std::string_view name) {
  const auto glb = parse_glb(std::move(bytes), true);
  if (!glb) return std::nullopt;
  const auto frame = wall_frame(model);
  if (!frame) return std::nullopt;
  const json& doc = glb->doc;
  const std::span<const std::uint8_t> bin = glb->bin();
  std::vector<WallTriangle> kept;
  bool past_buffer = false;
  const bool walked = walk_scene(doc, [&](const json& node, const Mat4& world, bool&) {
    if (kept.size() > kMaxKeptTriangles) return false;
    if (!node.contains("mesh")) return true;
    const json* prims = mesh_primitives(doc, node);
    if (!prims) return false;
    for (const json& prim : *prims) {
      if (!prim.is_object()) return false;
      // Only triangle lists are gathered, mode 4 being glTF's default when the key is absent.
      // Other modes are skipped without failing the scan.
      if (const auto mode = prim.find("mode"); mode != prim.end() && mode->is_number_integer() && *mode != 4) continue;
      const auto attributes = prim.find("attributes");
      if (attributes == prim.end() || !attributes->is_object()) return false;
      const auto pi = index_of(attributes->value("POSITION", json()));
      if (!pi) return false;
      AccessorFault fault{};
      const auto positions = read_glb_accessor(doc, bin.size(), *pi, &fault);
      if (!positions) {
        past_buffer = past_buffer || fault == AccessorFault::PastBuffer;
        return false;
      }
      // An unexpected position format skips the primitive, whereas index data that isn't scalar
      // integers fails the whole scan below.
      if (positions->component_type != 5126 || positions->components != 3) continue;
      std::vector<std::uint32_t> indices;
      if (const auto ii = prim.find("indices"); ii != prim.end() && ii->is_number_integer()) {
        const auto idx = index_of(*ii);
        if (!idx) return false;
        const auto acc = read_glb_accessor(doc, bin.size(), *idx, &fault);
        if (!acc) {
          past_buffer = past_buffer || fault == AccessorFault::PastBuffer;
          return false;
        }
        if (acc->components != 1 || acc->component_type == 5126) return false;
        for (std::size_t k = 0; k < acc->count; ++k)
          indices.push_back(read_index(bin, acc->offset + k * acc->stride, acc->component_type));
      } else {
        for (std::size_t k = 0; k < positions->count; ++k) indices.push_back(static_cast<std::uint32_t>(k));
      }
      const auto vertex = [&](std::uint32_t i) -> std::optional<Vec3> {
        const std::size_t at = positions->offset + std::size_t{i} * positions->stride;
        if (at + 12 > positions->offset + positions->span) return std::nullopt;
        const Vec3 p = transform_point(world, {read_f32(bin, at), read_f32(bin, at + 4), read_f32(bin, at + 8)});
        if (!finite3(p)) return std::nullopt;
        return p;
      };
      for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
        std::array<Vec3, 3> v;
        bool ok = true;
        for (int c = 0; c < 3 && ok; ++c) {
          const std::uint32_t i = indices[k + static_cast<std::size_t>(c)];
          // An index past the positions or a non-finite corner drops just this triangle; the rest
          // of the mesh still counts.
          const auto p = i < positions->count ? vertex(i) : std::nullopt;
          ok = p.has_value();
          if (ok) v[static_cast<std::size_t>(c)] = *p;
        }
        if (!ok) continue;
        // All three corners must lie in a slab around the wall plane: with b = 5, strictly between
        // 4.25 and 5.25. A triangle reaching out of it is dropped whole, not clipped.
        const bool near_wall = std::all_of(v.begin(), v.end(), [&](const Vec3& p) {
          const float d = dot(p, frame->n);
          return frame->b - 0.75f < d && d < frame->b + 0.25f;
        });
        if (!near_wall) continue;
        WallTriangle t;
        // Depth along n is dropped here, so surfaces at different depths within the slab block the
        // same opening.
        for (std::size_t c = 0; c < 3; ++c) t[c] = {dot(v[c], frame->t), v[c][1]};
        const float area2 = cross2(t[1][0] - t[0][0], t[1][1] - t[0][1], t[2][0] - t[0][0], t[2][1] - t[0][1]);
        // Floors and side walls seen edge-on project to a line and could cover nothing, so they
        // aren't kept.
        if (std::fabs(area2) > 1e-5f) kept.push_back(t);
      }
    }
    return true;
  });
  // Logged before the early return so that a failed walk still reports it. The first bad accessor
  // ends the walk, hence at most one warning per call.
  if (past_buffer) module_logger(kModule)->warn("V2A doorway scan: {}: an accessor lies past the binary chunk", name);
  if (!walked) return std::nullopt;
  // Leaves out 0.3 at each end of the model's extent, on top of the margin find_doorway_gap keeps
  // itself.
  const auto gap = find_doorway_gap(kept, frame->u_min + 0.3f, frame->u_max - 0.3f, frame->target);
  if (!gap) return std::nullopt;
  DoorwayOpening o;
  o.normal = frame->n;
  // The opening is a little smaller than the gap, with lower limits. A gap 1.00 wide gives width
  // 0.92 and throat 0.65, raised from 0.598; a gap 2.08 wide gives 2.00 and 1.30.
  o.width = std::max(gap->width - 0.08f, 0.65f);
  o.height = std::max(gap->height - 0.05f, 1.3f);
  o.throat = std::min(std::max(0.65f * o.width, 0.65f), 1.4f);
  // Turns wall coordinates back into model space. Both n and t are horizontal, so the height is 0
  // until the lift of 0.02 below.
  for (int k = 0; k < 3; ++k) o.threshold[k] = frame->b * frame->n[k] + gap->centre * frame->t[k];
  o.threshold[1] += 0.02f;
  return o;
}

}  // namespace skarvendel_host::app::v2a_env_art
