// Reading a GLB or glTF file into ParsedGltf: the container is checked here before tinygltf parses the
// JSON, and every buffer view and accessor against the data it reads; the parts of the model are read
// by the steps in model_parts.hpp.

#include <fstream>

#include "engine/gltf/model_parts.hpp"

// tinygltf's implementation, built with the options model_parts.hpp sets for its declarations.
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace engine::inline gltf {

namespace detail {

namespace {

// Elements an accessor may make the loader allocate (components times count), whatever the file claims.
constexpr std::uint64_t kMaxAccessorValues = std::uint64_t{1} << 26;

// Assembles a little-endian value byte by byte, so neither the host's byte order nor the alignment
// of p matters. Four readable bytes are the caller's duty. Bytes 02 00 00 00 give 2.
std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Looks at the magic bytes alone; fewer than four bytes count as not binary, which sends them down
// the JSON path in parse_gltf.
bool is_glb(std::span<const std::uint8_t> b) { return b.size() >= 4 && std::memcmp(b.data(), "glTF", 4) == 0; }

// The GLB container: header, a JSON chunk, an optional BIN chunk, and chunks of other types (skipped).
// Each chunk must lie wholly inside the length the header gives, and that length inside the file.
std::expected<void, std::string> check_glb(std::span<const std::uint8_t> b) {
  // The header is 12 bytes: magic, version and total length. This test has to come before the
  // reads at offsets 4 and 8.
  if (b.size() < 12) return fail("not a GLB file: shorter than its header");
  const auto version = read_u32(b.data() + 4), length = read_u32(b.data() + 8);
  if (version != 2) return fail(fmt::format("GLB version {} is not 2", version));
  // A file longer than its stated length is accepted. The bytes after it are not checked, and
  // parse_gltf hands the parser the stated length too.
  if (length > b.size()) return fail(fmt::format("GLB header gives {} bytes but the file has {}", length, b.size()));
  // 20 is the 12-byte header plus the 8-byte header of the JSON chunk.
  if (length < 20) return fail("GLB has no JSON chunk");
  // Offsets and sizes are 64-bit, so at + 8 + size cannot wrap even for a chunk size close to
  // 2^32.
  std::uint64_t at = 12;
  for (int chunk = 0; at < length; ++chunk) {
    // Chunks must fill the length exactly: one to seven bytes left over are too few for a chunk
    // header and fail here.
    if (at + 8 > length) return fail(fmt::format("GLB chunk {} header runs past the end of the file", chunk));
    const std::uint64_t size = read_u32(b.data() + at), type = read_u32(b.data() + at + 4);
    if (at + 8 + size > length)
      return fail(fmt::format("GLB chunk {} of {} bytes runs past the end of the file", chunk, size));
    if (chunk == 0 && type != 0x4E4F534A) return fail("GLB first chunk is not JSON");
    if (chunk == 0 && size == 0) return fail("GLB JSON chunk is empty");
    // JSON comes first and BIN, if present, second. Other chunk types are accepted from the third
    // place on, where a second JSON or BIN chunk is refused.
    if (chunk == 1 && type != 0x004E4942) return fail("GLB second chunk is not BIN");
    if (chunk >= 1 && type == 0x4E4F534A) return fail("GLB has more than one JSON chunk");
    if (chunk >= 2 && type == 0x004E4942) return fail("GLB has more than one BIN chunk");
    if (size % 4 != 0) return fail(fmt::format("GLB chunk {} length {} is not a multiple of 4", chunk, size));
    // Moves on by at least 8 bytes, so the loop ends even when chunks are empty. A first chunk of
    // 20 bytes puts the next header at 12 + 8 + 20 = 40.
    at += 8 + size;
  }
  return {};
}

// ---- accessors

std::uint32_t component_size(int type) {
  // 0 means a type that is not supported; read_accessor tests for it before using the size.
  // Doubles and signed 32-bit integers end up there.
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

// As above, 0 marks an unknown shape. MAT2 and VEC4 both give 4, so a caller's shape(4) admits
// either.
std::uint32_t components_of(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT2: return 4;
    case TINYGLTF_TYPE_MAT3: return 9;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
  }
}

// One component as a float: normalised integers to 0..1 (or -1..1), others by value.
float component_float(const std::uint8_t* p, int type, bool normalized) {
  // Reads as many bytes from p as component_size gives for the type; the caller must have checked
  // that they are there.
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float f;
      // Copied instead of read through a float pointer, since the data may lie at any alignment.
      std::memcpy(&f, p, 4);
      return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? p[0] / 255.0f : p[0];
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const auto v = static_cast<std::int8_t>(p[0]);
      // The signed range has one more negative value than positive: -128 / 127 is about -1.008, so
      // it is clamped to -1.
      return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      const std::uint16_t v = static_cast<std::uint16_t>(p[0] | p[1] << 8);
      return normalized ? v / 65535.0f : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      const auto v = static_cast<std::int16_t>(p[0] | p[1] << 8);
      return normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    // A float holds integers exactly up to 2^24, so larger values are rounded here. That is why
    // AccessorData keeps a separate uints list for integer reads.
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return static_cast<float>(read_u32(p));
    default: return 0;
  }
}

// Handles the unsigned types alone. read_accessor refuses the others before calling this, both for
// integer accessors and for sparse indices, so the 0 in the default case is not taken for data.
std::uint32_t component_uint(const std::uint8_t* p, int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[0];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return static_cast<std::uint32_t>(p[0] | p[1] << 8);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return read_u32(p);
    default: return 0;
  }
}

// Where the elements of an accessor-like record lie: `count` elements of `element` bytes, `stride`
// apart, from `base`; checked to stay inside the buffer view and its buffer.
struct Span {
  const std::uint8_t* base = nullptr;
  std::uint64_t stride = 0, element = 0, count = 0;
  // Does no check of its own: i must be below count, for which view_span has proved the range. The
  // pointer leads into the model's buffer, so a Span must not outlive the model.
  const std::uint8_t* at(std::uint64_t i) const { return base + i * stride; }
};

// Resolves a buffer view to a pointer and proves that every element can be read, before the caller
// touches or allocates anything. The indices come straight from the file, so each is checked
// before use.
std::expected<Span, std::string> view_span(const tinygltf::Model& m, int view_index, std::uint64_t offset,
                                           std::uint64_t count, std::uint64_t element, bool strided,
                                           const std::string& what) {
  if (view_index < 0 || static_cast<std::size_t>(view_index) >= m.bufferViews.size())
    return fail(fmt::format("{} names buffer view {}, which does not exist", what, view_index));
  const auto& view = m.bufferViews[static_cast<std::size_t>(view_index)];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= m.buffers.size())
    return fail(fmt::format("{}: buffer view {} names buffer {}, which does not exist", what, view_index, view.buffer));
  const auto& buffer = m.buffers[static_cast<std::size_t>(view.buffer)];
  // A byteStride of 0 means tightly packed, so the element size is used. Sparse indices and values
  // pass strided as false and are read as packed whatever the view says.
  const std::uint64_t stride = strided && view.byteStride ? view.byteStride : element;
  if (stride < element)
    return fail(fmt::format("{}: byte stride {} is smaller than an element ({})", what, stride, element));
  // The length is compared with what remains after the offset, because adding the two could wrap;
  // the first test keeps the subtraction from going below zero.
  if (view.byteOffset > buffer.data.size() || view.byteLength > buffer.data.size() - view.byteOffset)
    return fail(fmt::format("{}: buffer view {} lies outside its buffer", what, view_index));
  // The last element needs its own bytes but not a full stride. Three 12-byte elements at stride
  // 32 and offset 12 need 2 * 32 + 12 + 12 = 88 bytes, so a view of 88 passes and one of 87 fails.
  std::uint64_t need = 0;
  if (count > 0 && (__builtin_mul_overflow(count - 1, stride, &need) || __builtin_add_overflow(need, element, &need) ||
                    __builtin_add_overflow(need, offset, &need)))
    return fail(fmt::format("{}: the data's size overflows", what));
  if (need > view.byteLength) return fail(fmt::format("{} reads past the end of buffer view {}", what, view_index));
  return Span{buffer.data.data() + view.byteOffset + offset, stride, element, count};
}

}  // namespace

// Checks type, shape, size and place in that order, then copies the dense data, then lets sparse
// entries overwrite single elements. The result is tightly packed, with component c of element i
// at i * components + c, whatever the stride in the file.
std::expected<AccessorData, std::string> read_accessor(const tinygltf::Model& m, int index, std::uint32_t allowed,
                                                       bool integer, const std::string& what) {
  if (index < 0 || static_cast<std::size_t>(index) >= m.accessors.size())
    return fail(fmt::format("{} names accessor {}, which does not exist", what, index));
  const auto& a = m.accessors[static_cast<std::size_t>(index)];
  const std::string name = fmt::format("{} (accessor {})", what, index);
  const auto cs = component_size(a.componentType), nc = components_of(a.type);
  if (!cs || !nc) return fail(fmt::format("{} has an unknown component type or shape", name));
  // Each allowed component count is one bit: shape(3) is 8, so a VEC3 accessor passes when that
  // bit is set.
  if (!(allowed & shape(nc))) return fail(fmt::format("{} has {} components per element", name, nc));
  const bool unsigned_int = a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                            a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                            a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
  if (integer && !unsigned_int) return fail(fmt::format("{} does not hold unsigned integers", name));
  if (a.count == 0) return fail(fmt::format("{} is empty", name));
  // The limit of 2^26 values is about 256 MiB of floats. It matters most for a sparse accessor
  // without a buffer view, whose count is not tied to any data in the file.
  if (std::uint64_t{a.count} * nc > kMaxAccessorValues)
    return fail(fmt::format("{} has too many elements ({})", name, a.count));
  // The data's place is checked before anything is allocated for it, so that a count the file cannot
  // hold costs nothing.
  std::optional<Span> dense;
  if (a.bufferView >= 0) {
    auto span = view_span(m, a.bufferView, a.byteOffset, a.count, std::uint64_t{cs} * nc, true, name);
    if (!span) return std::unexpected(span.error());
    dense = *span;
  } else if (!a.sparse.isSparse) {
    return fail(fmt::format("{} has no data", name));
  }
  AccessorData out;
  out.components = nc;
  out.count = a.count;
  const std::uint64_t total = std::uint64_t{a.count} * nc;
  // The zeros matter when there is no buffer view: glTF then defines the elements as zero before
  // sparse values are applied.
  out.floats.assign(total, 0.0f);
  if (integer) out.uints.assign(total, 0);
  // Writes one element to its packed place. The floats are filled for integer accessors too, so
  // both lists have the same layout.
  auto store = [&](std::uint64_t element, const std::uint8_t* p) {
    for (std::uint32_t c = 0; c < nc; ++c) {
      const auto* q = p + std::uint64_t{c} * cs;
      out.floats[element * nc + c] = component_float(q, a.componentType, a.normalized);
      if (integer) out.uints[element * nc + c] = component_uint(q, a.componentType);
    }
  };
  if (dense)
    for (std::uint64_t i = 0; i < a.count; ++i) store(i, dense->at(i));
  if (a.sparse.isSparse) {
    const auto n = a.sparse.count;
    // A sparse block may replace at most as many elements as the accessor has, and at least one.
    // This also makes the casts of n to unsigned below valid.
    if (n < 1 || static_cast<std::uint64_t>(n) > a.count)
      return fail(fmt::format("{} has a sparse count of {}", name, n));
    const auto ics = component_size(a.sparse.indices.componentType);
    if (!ics || a.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_BYTE ||
        a.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_SHORT ||
        a.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
      return fail(fmt::format("{} has sparse indices of an invalid type", name));
    // These offsets are signed, so a negative one has to be refused before the cast turns it into
    // a huge unsigned value.
    if (a.sparse.indices.byteOffset < 0 || a.sparse.values.byteOffset < 0)
      return fail(fmt::format("{} has a negative sparse offset", name));
    auto idx = view_span(m, a.sparse.indices.bufferView, static_cast<std::uint64_t>(a.sparse.indices.byteOffset),
                         static_cast<std::uint64_t>(n), ics, false, name + " sparse indices");
    if (!idx) return std::unexpected(idx.error());
    auto values = view_span(m, a.sparse.values.bufferView, static_cast<std::uint64_t>(a.sparse.values.byteOffset),
                            static_cast<std::uint64_t>(n), std::uint64_t{cs} * nc, false, name + " sparse values");
    if (!values) return std::unexpected(values.error());
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(n); ++i) {
      const auto target = component_uint(idx->at(i), a.sparse.indices.componentType);
      // The index is data from the file and decides where store writes, so it is checked before
      // each write. If an index occurs twice, the later value stays.
      if (target >= a.count) return fail(fmt::format("{} has a sparse index past its elements", name));
      store(target, values->at(i));
    }
  }
  return out;
}

bool is_plain_relative(std::string_view uri) {
  // Refusing any colon rules out schemes such as "data:" and "http:" as well as drive letters; the
  // rest of the decision is is_contained_path's.
  return uri.find(':') == std::string_view::npos && is_contained_path(uri);
}

namespace {

// Runs the reading steps in the order their results are needed and stops at the first error.
// Materials come before textures, cameras and lights before nodes, and nodes before animation
// targets, animations and scenes.
std::expected<ParsedGltf, std::string> parse_model(const tinygltf::Model& m, const GltfLoaderSettings& settings) {
  // Only required extensions can fail the file; one that is merely listed as used does not stop
  // the load.
  for (auto& ext : m.extensionsRequired)
    if (ext != "KHR_materials_unlit" && ext != "KHR_materials_emissive_strength" &&
        std::find(kKtx2TextureExtensions.begin(), kKtx2TextureExtensions.end(), ext) == kKtx2TextureExtensions.end())
      return fail(fmt::format("the file requires the unsupported extension {}", ext));
  ParsedGltf out;
  out.extras = m.extras_json_string;
  for (std::size_t i = 0; i < m.materials.size(); ++i) {
    auto mat = parse_material(m, i);
    if (!mat) return std::unexpected(mat.error());
    out.materials.push_back(std::move(*mat));
  }
  if (auto ok = parse_textures(m, out); !ok) return std::unexpected(ok.error());
  for (std::size_t i = 0; i < m.meshes.size(); ++i) {
    ParsedMesh mesh;
    mesh.name = m.meshes[i].name;
    for (std::size_t p = 0; p < m.meshes[i].primitives.size(); ++p) {
      // A primitive of a mode that draws nothing here is left out with a warning; the rest of the file
      // still loads. A damaged primitive fails the file.
      const int mode = m.meshes[i].primitives[p].mode;
      // -1 is tinygltf's value for a mode that is not given, so it is passed on to
      // parse_primitive. Leaving a primitive out shifts the ones after it, so positions in
      // mesh.primitives can differ from those in the file.
      if (mode != -1 && (mode < TINYGLTF_MODE_POINTS || mode > TINYGLTF_MODE_TRIANGLE_FAN)) {
        out.warnings.push_back(
            fmt::format("primitive {} of mesh {} has the unknown mode {} and is left out", p, i, mode));
        continue;
      }
      auto prim = parse_primitive(m, i, p, settings);
      if (!prim) return std::unexpected(prim.error());
      mesh.primitives.push_back(std::move(*prim));
    }
    // The mesh is kept even if all its primitives were left out, because nodes refer to meshes by
    // index.
    out.meshes.push_back(std::move(mesh));
  }
  if (auto ok = parse_cameras(m, out); !ok) return std::unexpected(ok.error());
  if (auto ok = parse_lights(m, out); !ok) return std::unexpected(ok.error());
  if (auto ok = parse_nodes(m, out); !ok) return std::unexpected(ok.error());
  if (auto ok = parse_morph_weights(m, out); !ok) return std::unexpected(ok.error());
  if (auto ok = parse_skins(m, out); !ok) return std::unexpected(ok.error());
  // Sets the target ids that parse_animations reads from the nodes, and depends on parse_nodes
  // having ruled out cycles.
  mark_animation_targets(m, out);
  if (auto ok = parse_animations(m, out); !ok) return std::unexpected(ok.error());
  for (std::size_t s = 0; s < m.scenes.size(); ++s) {
    ParsedScene scene;
    scene.name = m.scenes[s].name;
    for (int n : m.scenes[s].nodes) {
      if (n < 0 || static_cast<std::size_t>(n) >= out.nodes.size())
        return fail(fmt::format("scene {} names node {}, which does not exist", s, n));
      // A scene's roots must be parentless and listed once; otherwise a walk from the roots would
      // reach a node twice.
      if (out.nodes[static_cast<std::size_t>(n)].parent)
        return fail(fmt::format("scene {} lists node {}, which has a parent", s, n));
      if (std::find(scene.roots.begin(), scene.roots.end(), static_cast<std::uint32_t>(n)) != scene.roots.end())
        return fail(fmt::format("scene {} lists node {} twice", s, n));
      scene.roots.push_back(static_cast<std::uint32_t>(n));
    }
    out.scenes.push_back(std::move(scene));
  }
  // A negative value means the file names no default scene, and default_scene is then left unset.
  if (m.defaultScene >= 0) {
    if (static_cast<std::size_t>(m.defaultScene) >= out.scenes.size())
      return fail(fmt::format("the default scene {} does not exist", m.defaultScene));
    out.default_scene = static_cast<std::uint32_t>(m.defaultScene);
  }
  return out;
}

// Passed to tinygltf as the user pointer of the file callbacks. The reader is borrowed from the
// caller of parse_gltf; last_error carries a failure reason past tinygltf, since the existence
// callback can return no more than true or false.
struct NeighbourFiles {
  const GltfFileReader* reader = nullptr;
  std::string last_error;
};

bool neighbour_exists(const std::string& path, void* user) {
  auto* files = static_cast<NeighbourFiles*>(user);
  // Whether it can be read is found out by reading it; a missing file's reason is kept for the error.
  if (files->reader == nullptr || !*files->reader) return false;
  if (!is_plain_relative(path)) {
    files->last_error = fmt::format("the buffer path \"{}\" leaves the file's folder", path);
    return false;
  }
  // The whole file is read just to answer the question, and read_neighbour reads it again for its
  // contents.
  auto bytes = (*files->reader)(path);
  if (!bytes) files->last_error = bytes.error();
  return bytes.has_value();
}

// Returned unchanged, so that "~" or variables in a path are not expanded and the path checked is
// the path read.
std::string neighbour_path(const std::string& path, void*) { return path; }

bool read_neighbour(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  auto* files = static_cast<NeighbourFiles*>(user);
  // Repeats the path check, so the rule holds for this callback by itself and not only after
  // neighbour_exists.
  if (files->reader == nullptr || !*files->reader || !is_plain_relative(path)) {
    if (err) *err += fmt::format("the buffer file \"{}\" cannot be read here", path);
    return false;
  }
  auto bytes = (*files->reader)(path);
  if (!bytes) {
    if (err) *err += bytes.error();
    return false;
  }
  out->assign(bytes->begin(), bytes->end());
  return true;
}

// Fills the write slot of the callbacks and reports failure if it is used.
bool write_nothing(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "writing is not done here";
  return false;
}

}  // namespace

}  // namespace detail

// Tells GLB from JSON by content, checks the container, lets tinygltf build its model, then
// converts that with parse_model. Failures, including exceptions from either stage, come back as
// an error string.
std::expected<ParsedGltf, std::string> parse_gltf(std::span<const std::uint8_t> bytes,
                                                  const GltfLoaderSettings& settings, const GltfFileReader& files) {
  using namespace detail;
  // tinygltf takes the length as an unsigned int, so a larger size would be cut short by the cast
  // below.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return fail("glTF file larger than 4 GiB");
  const bool binary = is_glb(bytes);
  if (binary) {
    if (auto ok = check_glb(bytes); !ok) return std::unexpected(ok.error());
  }
  tinygltf::TinyGLTF reader;
  tinygltf::Model model;
  // The sink, like the neighbours below, is handed over by address and must live until loading is
  // done.
  ImageSink sink{&model};
  reader.SetImageLoader(&keep_image_bytes, &sink);
  // Makes tinygltf keep the raw JSON of extras, from which parse_model fills out.extras.
  reader.SetStoreOriginalJSONForExtrasAndExtensions(true);
  // Buffers in files beside a .gltf file come through the caller's reader, confined to its folder.
  NeighbourFiles neighbours{&files, {}};
  reader.SetFsCallbacks(
      tinygltf::FsCallbacks{&neighbour_exists, &neighbour_path, &read_neighbour, &write_nothing, &neighbours});
  std::string err, warn;
  bool ok = false;
  try {
    if (binary) {
      // Only the length the header gives belongs to the file.
      ok = reader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), read_u32(bytes.data() + 8), "");
    } else {
      if (bytes.empty()) return fail("empty glTF file");
      ok = reader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<unsigned int>(bytes.size()), "");
    }
  } catch (const std::exception& e) {
    return fail(fmt::format("invalid glTF: {}", e.what()));
  }
  if (!ok) {
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    // A buffer file that is missing is named with the reader's own reason.
    if (!neighbours.last_error.empty())
      return fail("a buffer of the glTF file cannot be read: " + neighbours.last_error);
    return fail(err.empty() ? "invalid glTF" : "invalid glTF: " + err);
  }
  try {
    // Kept in its own try block because the conversion allocates and can throw as well.
    return parse_model(model, settings);
  } catch (const std::exception& e) {
    return fail(fmt::format("invalid glTF: {}", e.what()));
  }
}

}  // namespace engine::inline gltf
