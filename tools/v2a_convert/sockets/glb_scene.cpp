/*
 * Decodes the bytes of a binary glTF file into the plain vectors, matrices and pointers that the
 * socket code computes with. parse_glb has to run first: its JSON is the document that the other
 * readers look things up in, and its binary span is what read_accessor decodes. Callers build
 * world matrices from the root down with node_local_matrix and mul_matrix, then map points through
 * transform_point. No state is kept between calls, and problems come back as an Error in the
 * result.
 */
#include "sockets/glb_scene.hpp"

#include <cstring>

#include "value/json_parse.hpp"

namespace v2a_convert::sockets {
namespace {

using value::Value;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// Little-endian read; the caller must have checked that at + 3 is in range. Bytes 10 01 00 00
// (hex) give 272. The 64-bit result lets parse_glb add header sizes to a length near 2^32 without
// wrapping.
std::uint64_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint64_t(b[at]) | std::uint64_t(b[at + 1]) << 8 | std::uint64_t(b[at + 2]) << 16 |
         std::uint64_t(b[at + 3]) << 24;
}

}  // namespace

Result<GlbDocument> parse_glb(std::span<const std::uint8_t> glb) {
  // Twenty bytes are the 12-byte file header plus the JSON chunk's length and type, so the reads
  // at 12 and 16 stay in range.
  if (glb.size() < 20 || std::memcmp(glb.data(), "glTF", 4) != 0 || std::memcmp(glb.data() + 16, "JSON", 4) != 0)
    return fail("invalid GLB");
  const std::uint64_t length = u32_at(glb, 12);
  if (20 + length > glb.size()) return fail("truncated GLB");
  auto json = value::parse_json(glb.subspan(20, static_cast<std::size_t>(length)));
  if (!json) return fail("invalid GLB JSON: " + json.error().text);
  // The second chunk header follows the JSON directly. With a JSON length of 100, the text fills
  // bytes 20 to 119, the next length sits at 120, its type at 124 and its data starts at 128.
  if (glb.size() < length + 28 || std::memcmp(glb.data() + length + 24, "BIN\0", 4) != 0)
    return fail("missing GLB binary chunk");
  GlbDocument document;
  document.json = std::move(*json);
  // This is a view into the caller's buffer, not a copy, so that buffer must outlive the document.
  document.bin = glb.subspan(static_cast<std::size_t>(length + 28));
  return document;
}

Result<std::vector<std::uint64_t>> scene_root_nodes(const Value& document) {
  // A file that names no default scene uses scene 0.
  const std::uint64_t scene = document["scene"].as_u64().value_or(0);
  const value::Array* nodes = document["scenes"][static_cast<std::size_t>(scene)]["nodes"].as_array();
  if (nodes == nullptr) return fail("missing nodes");
  std::vector<std::uint64_t> out;
  for (const Value& entry : *nodes) {
    const auto index = entry.as_u64();
    if (!index) return fail("invalid root node");
    out.push_back(*index);
  }
  return out;
}

Result<Matrix> node_local_matrix(const Value& node) {
  Matrix m{};
  // An explicit matrix wins; translation, rotation and scale are then not looked at.
  if (const value::Array* matrix = node["matrix"].as_array()) {
    if (matrix->size() != 16) return fail("invalid node matrix");
    for (std::size_t k = 0; k < 16; ++k) {
      const auto v = (*matrix)[k].as_f64();
      if (!v) return fail("invalid node matrix");
      // glTF stores matrices column by column, so this transposes into row-major order: k = 12,
      // the x translation, lands in m[3].
      m[4 * (k % 4) + k / 4] = *v;
    }
    return m;
  }
  // Each component falls back on its own, and the fallbacks used below add up to the identity
  // transform.
  const auto component = [&](std::string_view key, std::size_t i, double fallback) {
    return node[key][i].as_f64().value_or(fallback);
  };
  const double tx = component("translation", 0, 0), ty = component("translation", 1, 0),
               tz = component("translation", 2, 0);
  const double sx = component("scale", 0, 1), sy = component("scale", 1, 1), sz = component("scale", 2, 1);
  const double x = component("rotation", 0, 0), y = component("rotation", 1, 0), z = component("rotation", 2, 0),
               w = component("rotation", 3, 1);
  // Rotation matrix of the quaternion (x, y, z, w); the formula relies on unit length.
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  const double s[3] = {sx, sy, sz};
  const double t[3] = {tx, ty, tz};
  for (std::size_t row = 0; row < 3; ++row) {
    // Scaling the columns applies scale before rotation, and the translation in column 3 comes
    // last, which is the order glTF defines.
    for (std::size_t col = 0; col < 3; ++col) m[4 * row + col] = r[row][col] * s[col];
    m[4 * row + 3] = t[row];
  }
  m[15] = 1;
  return m;
}

// The order of arguments matters: the product applies local first and parent second, so a node's
// world matrix is its parent's world matrix times its own.
Matrix mul_matrix(const Matrix& parent, const Matrix& local) {
  Matrix out{};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) {
      double sum = 0;
      for (std::size_t k = 0; k < 4; ++k) sum += parent[4 * r + k] * local[4 * k + c];
      out[4 * r + c] = sum;
    }
  }
  return out;
}

// Treats m as affine: the bottom row is ignored and there is no perspective divide.
Vec3 transform_point(const Matrix& m, const Vec3& p) {
  Vec3 out{};
  for (std::size_t r = 0; r < 3; ++r)
    out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
  return out;
}

// Components that are not numbers keep their default one by one, so a caller can pass NaN to
// detect gaps later.
Vec3 read_vec3(const Value& v, const Vec3& defaults) {
  Vec3 out = defaults;
  for (std::size_t k = 0; k < 3; ++k) {
    if (const auto d = v[k].as_f64()) out[k] = *d;
  }
  return out;
}

Result<std::vector<const Value*>> mesh_primitives(const Value& document, const Value& node) {
  const auto mesh = node["mesh"].as_u64();
  // A node without a mesh, such as a pure group, is normal and gives an empty list instead of an
  // error.
  if (!mesh) return std::vector<const Value*>{};
  const value::Array* primitives = document["meshes"][static_cast<std::size_t>(*mesh)]["primitives"].as_array();
  if (primitives == nullptr) return fail("missing primitives");
  std::vector<const Value*> out;
  // The pointers refer into document, which must stay alive and unmodified while they are used.
  for (const Value& p : *primitives) out.push_back(&p);
  return out;
}

Result<AccessorData> read_accessor(const Value& document, std::span<const std::uint8_t> bin, std::uint64_t accessor) {
  const value::Array* accessors = document["accessors"].as_array();
  if (accessors == nullptr || accessor >= accessors->size()) return fail("invalid accessor");
  const Value& a = (*accessors)[static_cast<std::size_t>(accessor)];
  const auto view_index = a["bufferView"].as_u64();
  if (!view_index) return fail("invalid view");
  const Value& view = document["bufferViews"][static_cast<std::size_t>(*view_index)];
  const auto component = a["componentType"].as_u64();
  if (!component) return fail("missing component");
  std::uint64_t size = 0;
  switch (*component) {
    case 5121: size = 1; break;
    case 5123: size = 2; break;
    case 5125:
    case 5126: size = 4; break;
    default: return fail("unsupported accessor component");
  }
  const std::string* type = a["type"].as_string();
  std::uint64_t components = 0;
  if (type != nullptr && *type == "SCALAR")
    components = 1;
  else if (type != nullptr && *type == "VEC3")
    components = 3;
  else
    return fail("unsupported accessor type");
  const auto count = a["count"].as_u64();
  if (!count) return fail("missing count");
  // Without a byteStride the elements are tightly packed: VEC3 floats are 12 bytes apart.
  const std::uint64_t stride = view["byteStride"].as_u64().value_or(components * size);
  const std::uint64_t accessor_offset = a["byteOffset"].as_u64().value_or(0);
  const std::uint64_t view_offset = view["byteOffset"].as_u64().value_or(0);

  AccessorData out;
  // The count comes from the file, so the reservation is capped by the bytes present; a huge count
  // then ends in "truncated accessor" rather than a huge allocation.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, bin.size())));
  for (std::uint64_t v = 0; v < *count; ++v) {
    std::vector<double> element;
    element.reserve(static_cast<std::size_t>(components));
    for (std::uint64_t i = 0; i < components; ++i) {
      std::uint64_t position = 0, end = 0;
      // Offsets come from the file too, so each sum is checked for wrapping before the range test.
      // For floats with stride 24, accessor offset 12 and view offset 100, component 1 of element
      // 2 is at 48 + 12 + 100 + 4 = 164.
      if (__builtin_mul_overflow(v, stride, &position) ||
          __builtin_add_overflow(position, accessor_offset, &position) ||
          __builtin_add_overflow(position, view_offset, &position) ||
          __builtin_add_overflow(position, i * size, &position))
        return fail("accessor overflow");
      if (__builtin_add_overflow(position, size, &end) || end > bin.size()) return fail("truncated accessor");
      const std::uint8_t* p = bin.data() + position;
      double value = 0;
      switch (*component) {
        case 5121: value = p[0]; break;
        case 5123: value = static_cast<double>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8); break;
        case 5125: value = static_cast<double>(u32_at(bin, static_cast<std::size_t>(position))); break;
        // Only 5126 gets here, since the first switch refused other codes. The bits are copied
        // into a float to reinterpret them without breaking aliasing rules.
        default: {
          const std::uint32_t bits = static_cast<std::uint32_t>(u32_at(bin, static_cast<std::size_t>(position)));
          float f;
          std::memcpy(&f, &bits, 4);
          value = f;
        }
      }
      element.push_back(value);
    }
    out.push_back(std::move(element));
  }
  return out;
}

}  // namespace v2a_convert::sockets
