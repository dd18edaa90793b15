// Reading a GLB or glTF file into ParsedGltf: the container is checked here before tinygltf parses the
// JSON; every buffer view, accessor and index is checked against the data it reads; images are decoded
// (or, for KTX2, checked) by the loader's own image callback.

#include <fstream>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "engine/gltf/gltf.hpp"
#include "ktx2/ktx2.hpp"

namespace engine::inline gltf {

namespace {

using Fail = std::unexpected<std::string>;
Fail fail(std::string why) { return std::unexpected(std::move(why)); }

// Elements an accessor may make the loader allocate (components times count), whatever the file claims.
constexpr std::uint64_t kMaxAccessorValues = std::uint64_t{1} << 26;

std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool is_glb(std::span<const std::uint8_t> b) { return b.size() >= 4 && std::memcmp(b.data(), "glTF", 4) == 0; }
bool is_png(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t magic[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return b.size() >= 8 && std::memcmp(b.data(), magic, 8) == 0;
}
bool is_jpeg(std::span<const std::uint8_t> b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

// The GLB container: header, a JSON chunk, an optional BIN chunk, and chunks of other types (skipped).
// Each chunk must lie wholly inside the length the header gives, and that length inside the file.
std::expected<void, std::string> check_glb(std::span<const std::uint8_t> b) {
  if (b.size() < 12) return fail("not a GLB file: shorter than its header");
  const auto version = read_u32(b.data() + 4), length = read_u32(b.data() + 8);
  if (version != 2) return fail(fmt::format("GLB version {} is not 2", version));
  if (length > b.size()) return fail(fmt::format("GLB header gives {} bytes but the file has {}", length, b.size()));
  if (length < 20) return fail("GLB has no JSON chunk");
  std::uint64_t at = 12;
  for (int chunk = 0; at < length; ++chunk) {
    if (at + 8 > length) return fail(fmt::format("GLB chunk {} header runs past the end of the file", chunk));
    const std::uint64_t size = read_u32(b.data() + at), type = read_u32(b.data() + at + 4);
    if (at + 8 + size > length)
      return fail(fmt::format("GLB chunk {} of {} bytes runs past the end of the file", chunk, size));
    if (chunk == 0 && type != 0x4E4F534A) return fail("GLB first chunk is not JSON");
    if (chunk == 0 && size == 0) return fail("GLB JSON chunk is empty");
    if (chunk == 1 && type != 0x004E4942) return fail("GLB second chunk is not BIN");
    if (chunk >= 1 && type == 0x4E4F534A) return fail("GLB has more than one JSON chunk");
    if (chunk >= 2 && type == 0x004E4942) return fail("GLB has more than one BIN chunk");
    if (size % 4 != 0) return fail(fmt::format("GLB chunk {} length {} is not a multiple of 4", chunk, size));
    at += 8 + size;
  }
  return {};
}

// ---- accessors

std::uint32_t component_size(int type) {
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
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? p[0] / 255.0f : p[0];
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const auto v = static_cast<std::int8_t>(p[0]);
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
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return static_cast<float>(read_u32(p));
    default: return 0;
  }
}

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
  const std::uint8_t* at(std::uint64_t i) const { return base + i * stride; }
};

std::expected<Span, std::string> view_span(const tinygltf::Model& m, int view_index, std::uint64_t offset,
                                           std::uint64_t count, std::uint64_t element, bool strided,
                                           const std::string& what) {
  if (view_index < 0 || static_cast<std::size_t>(view_index) >= m.bufferViews.size())
    return fail(fmt::format("{} names buffer view {}, which does not exist", what, view_index));
  const auto& view = m.bufferViews[static_cast<std::size_t>(view_index)];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= m.buffers.size())
    return fail(fmt::format("{}: buffer view {} names buffer {}, which does not exist", what, view_index, view.buffer));
  const auto& buffer = m.buffers[static_cast<std::size_t>(view.buffer)];
  const std::uint64_t stride = strided && view.byteStride ? view.byteStride : element;
  if (stride < element)
    return fail(fmt::format("{}: byte stride {} is smaller than an element ({})", what, stride, element));
  if (view.byteOffset > buffer.data.size() || view.byteLength > buffer.data.size() - view.byteOffset)
    return fail(fmt::format("{}: buffer view {} lies outside its buffer", what, view_index));
  std::uint64_t need = 0;
  if (count > 0 && (__builtin_mul_overflow(count - 1, stride, &need) || __builtin_add_overflow(need, element, &need) ||
                    __builtin_add_overflow(need, offset, &need)))
    return fail(fmt::format("{}: the data's size overflows", what));
  if (need > view.byteLength) return fail(fmt::format("{} reads past the end of buffer view {}", what, view_index));
  return Span{buffer.data.data() + view.byteOffset + offset, stride, element, count};
}

struct AccessorData {
  std::uint32_t components = 0;
  std::uint64_t count = 0;
  std::vector<float> floats;
  std::vector<std::uint32_t> uints;  // integer accessors only
};

constexpr std::uint32_t shape(std::uint32_t components) { return std::uint32_t{1} << components; }

// Reads an accessor whole (sparse substitutions applied), checking its component count against
// `allowed` (a set of shape() bits) and, when `integer` is set, that it holds unsigned integers.
std::expected<AccessorData, std::string> read_accessor(const tinygltf::Model& m, int index, std::uint32_t allowed,
                                                       bool integer, const std::string& what) {
  if (index < 0 || static_cast<std::size_t>(index) >= m.accessors.size())
    return fail(fmt::format("{} names accessor {}, which does not exist", what, index));
  const auto& a = m.accessors[static_cast<std::size_t>(index)];
  const std::string name = fmt::format("{} (accessor {})", what, index);
  const auto cs = component_size(a.componentType), nc = components_of(a.type);
  if (!cs || !nc) return fail(fmt::format("{} has an unknown component type or shape", name));
  if (!(allowed & shape(nc))) return fail(fmt::format("{} has {} components per element", name, nc));
  const bool unsigned_int = a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                            a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                            a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
  if (integer && !unsigned_int) return fail(fmt::format("{} does not hold unsigned integers", name));
  if (a.count == 0) return fail(fmt::format("{} is empty", name));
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
  out.floats.assign(total, 0.0f);
  if (integer) out.uints.assign(total, 0);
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
    if (n < 1 || static_cast<std::uint64_t>(n) > a.count)
      return fail(fmt::format("{} has a sparse count of {}", name, n));
    const auto ics = component_size(a.sparse.indices.componentType);
    if (!ics || a.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_BYTE ||
        a.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_SHORT ||
        a.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
      return fail(fmt::format("{} has sparse indices of an invalid type", name));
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
      if (target >= a.count) return fail(fmt::format("{} has a sparse index past its elements", name));
      store(target, values->at(i));
    }
  }
  return out;
}

// ---- images

struct ImageSink {
  const tinygltf::Model* model = nullptr;
};

// tinygltf's image callback: the bytes are checked to lie inside their buffer and kept as they are;
// they are decoded once the materials tell each texture's colour space.
bool keep_image_bytes(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
                      const unsigned char* bytes, int size, void* user) {
  const auto* sink = static_cast<const ImageSink*>(user);
  if (image->bufferView >= 0) {
    const auto& m = *sink->model;
    const auto v = static_cast<std::size_t>(image->bufferView);
    const bool inside =
        v < m.bufferViews.size() && m.bufferViews[v].buffer >= 0 &&
        static_cast<std::size_t>(m.bufferViews[v].buffer) < m.buffers.size() &&
        m.bufferViews[v].byteOffset <= m.buffers[static_cast<std::size_t>(m.bufferViews[v].buffer)].data.size() &&
        m.bufferViews[v].byteLength <=
            m.buffers[static_cast<std::size_t>(m.bufferViews[v].buffer)].data.size() - m.bufferViews[v].byteOffset;
    if (!inside) {
      if (err) *err += fmt::format("image {} lies outside its buffer", index);
      return false;
    }
  }
  if (size < 0) return false;
  image->image.assign(bytes, bytes + size);
  image->as_is = true;
  return true;
}

ImageSamplerDescriptor sampler_of(const tinygltf::Model& m, int index) {
  ImageSamplerDescriptor d = ImageSamplerDescriptor::linear();
  d.address_mode_u = d.address_mode_v = AddressMode::Repeat;
  if (index < 0 || static_cast<std::size_t>(index) >= m.samplers.size()) return d;
  const auto& s = m.samplers[static_cast<std::size_t>(index)];
  auto wrap = [](int w) {
    switch (w) {
      case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE: return AddressMode::ClampToEdge;
      case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT: return AddressMode::MirrorRepeat;
      default: return AddressMode::Repeat;
    }
  };
  d.address_mode_u = wrap(s.wrapS);
  d.address_mode_v = wrap(s.wrapT);
  if (s.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST) d.mag_filter = FilterMode::Nearest;
  switch (s.minFilter) {
    case TINYGLTF_TEXTURE_FILTER_NEAREST:
      d.min_filter = FilterMode::Nearest;
      d.mipmap_filter = FilterMode::Nearest;
      break;
    case TINYGLTF_TEXTURE_FILTER_LINEAR:
      d.min_filter = FilterMode::Linear;
      d.mipmap_filter = FilterMode::Nearest;
      break;
    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST:
      d.min_filter = FilterMode::Nearest;
      d.mipmap_filter = FilterMode::Nearest;
      break;
    case TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST:
      d.min_filter = FilterMode::Linear;
      d.mipmap_filter = FilterMode::Nearest;
      break;
    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR:
      d.min_filter = FilterMode::Nearest;
      d.mipmap_filter = FilterMode::Linear;
      break;
    default: break;
  }
  return d;
}

std::expected<Image, std::string> decode_jpeg(std::span<const std::uint8_t> bytes, const ImageLoaderSettings& s) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return fail("JPEG too large");
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n)) return fail("invalid JPEG");
  if (w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) * 4 > (std::uint64_t{1} << 30))
    return fail(fmt::format("JPEG too large: {} x {}", w, h));
  stbi_uc* texels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
  if (!texels) return fail(fmt::format("invalid JPEG: {}", stbi_failure_reason()));
  Image img;
  img.size = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1};
  img.format = s.is_srgb ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Rgba8Unorm;
  img.data = std::vector<std::uint8_t>(texels, texels + std::size_t(w) * std::size_t(h) * 4);
  stbi_image_free(texels);
  img.sampler = s.sampler;
  return img;
}

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes, const ImageLoaderSettings& s) {
  if (ktx2::has_identifier(bytes)) return decode_ktx2(bytes, s);
  if (is_png(bytes)) return decode_png(bytes, s);
  if (is_jpeg(bytes)) return decode_jpeg(bytes, s);
  return fail("not a PNG, JPEG or KTX2 image");
}

// A relative path beside the glTF file: no scheme, no absolute path, no climbing out.
bool is_plain_relative(std::string_view uri) {
  return uri.find(':') == std::string_view::npos && is_contained_path(uri);
}

// ---- materials

std::optional<std::uint32_t> texture_index(const tinygltf::Model& m, int index, const std::string& what,
                                           std::string& error) {
  if (index < 0) return std::nullopt;
  if (static_cast<std::size_t>(index) >= m.textures.size()) {
    if (error.empty()) error = fmt::format("{} names texture {}, which does not exist", what, index);
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(index);
}

std::expected<ParsedMaterial, std::string> parse_material(const tinygltf::Model& m, std::size_t i) {
  const auto& src = m.materials[i];
  const std::string what = fmt::format("material {}", i);
  ParsedMaterial out;
  out.name = src.name;
  StandardMaterial& mat = out.material;
  const auto& pbr = src.pbrMetallicRoughness;
  if (pbr.baseColorFactor.size() == 4)
    mat.base_color =
        Color::linear_rgba(static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
                           static_cast<float>(pbr.baseColorFactor[2]), static_cast<float>(pbr.baseColorFactor[3]));
  mat.metallic = static_cast<float>(pbr.metallicFactor);
  mat.perceptual_roughness = static_cast<float>(pbr.roughnessFactor);
  float strength = 1.0f;
  if (auto it = src.extensions.find("KHR_materials_emissive_strength");
      it != src.extensions.end() && it->second.IsObject()) {
    const auto& v = it->second.Get("emissiveStrength");
    if (v.IsNumber()) strength = static_cast<float>(v.GetNumberAsDouble());
  }
  if (src.emissiveFactor.size() == 3)
    mat.emissive = Color::linear_rgba(static_cast<float>(src.emissiveFactor[0]) * strength,
                                      static_cast<float>(src.emissiveFactor[1]) * strength,
                                      static_cast<float>(src.emissiveFactor[2]) * strength, 1.0f);
  if (src.alphaMode == "MASK")
    mat.alpha_mode = AlphaMode::mask(static_cast<float>(src.alphaCutoff));
  else if (src.alphaMode == "BLEND")
    mat.alpha_mode = AlphaMode::blend();
  mat.double_sided = src.doubleSided;
  if (src.doubleSided) mat.cull_mode.reset();
  mat.unlit = src.extensions.count("KHR_materials_unlit") != 0;
  std::string error;
  out.base_color = texture_index(m, pbr.baseColorTexture.index, what, error);
  out.metallic_roughness = texture_index(m, pbr.metallicRoughnessTexture.index, what, error);
  out.normal_map = texture_index(m, src.normalTexture.index, what, error);
  out.occlusion = texture_index(m, src.occlusionTexture.index, what, error);
  out.emissive = texture_index(m, src.emissiveTexture.index, what, error);
  if (!error.empty()) return fail(error);
  return out;
}

// ---- meshes

// The indices of a strip, fan or loop as the list of its lines or triangles (strips keep every
// triangle's winding: odd ones swap their first two corners).
std::vector<std::uint32_t> unrolled_indices(int mode, const std::vector<std::uint32_t>& in) {
  std::vector<std::uint32_t> out;
  const std::size_t n = in.size();
  switch (mode) {
    case TINYGLTF_MODE_LINE_STRIP:
    case TINYGLTF_MODE_LINE_LOOP:
      for (std::size_t i = 0; i + 1 < n; ++i) out.insert(out.end(), {in[i], in[i + 1]});
      if (mode == TINYGLTF_MODE_LINE_LOOP && n >= 2) out.insert(out.end(), {in[n - 1], in[0]});
      break;
    case TINYGLTF_MODE_TRIANGLE_STRIP:
      for (std::size_t i = 0; i + 2 < n; ++i) {
        if (i % 2 == 0)
          out.insert(out.end(), {in[i], in[i + 1], in[i + 2]});
        else
          out.insert(out.end(), {in[i + 1], in[i], in[i + 2]});
      }
      break;
    case TINYGLTF_MODE_TRIANGLE_FAN:
      for (std::size_t i = 1; i + 1 < n; ++i) out.insert(out.end(), {in[0], in[i], in[i + 1]});
      break;
    default: out = in;
  }
  return out;
}

std::expected<ParsedPrimitive, std::string> parse_primitive(const tinygltf::Model& m, std::size_t mesh_index,
                                                            std::size_t p, const GltfLoaderSettings& settings) {
  const auto& src = m.meshes[mesh_index].primitives[p];
  const std::string what = fmt::format("primitive {} of mesh {}", p, mesh_index);
  // Strips, fans and loops become lists (their indices unrolled below), so that every primitive draws
  // with the list topologies.
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  switch (src.mode) {
    case TINYGLTF_MODE_POINTS: topology = PrimitiveTopology::PointList; break;
    case TINYGLTF_MODE_LINE:
    case TINYGLTF_MODE_LINE_STRIP:
    case TINYGLTF_MODE_LINE_LOOP: topology = PrimitiveTopology::LineList; break;
    case TINYGLTF_MODE_TRIANGLES:
    case TINYGLTF_MODE_TRIANGLE_STRIP:
    case TINYGLTF_MODE_TRIANGLE_FAN:
    case -1: topology = PrimitiveTopology::TriangleList; break;
    default: return fail(fmt::format("{} has the unknown mode {}", what, src.mode));
  }
  auto position = src.attributes.find("POSITION");
  if (position == src.attributes.end()) return fail(fmt::format("{} has no positions", what));
  ParsedPrimitive out;
  out.mesh = Mesh(topology, settings.load_meshes);
  auto positions = read_accessor(m, position->second, shape(3), false, what + " positions");
  if (!positions) return std::unexpected(positions.error());
  const std::uint64_t vertices = positions->count;
  out.mesh.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions->floats);
  out.morph_target_count = static_cast<std::uint32_t>(src.targets.size());

  struct Optional {
    const char* name;
    MeshVertexAttribute attribute;
    std::uint32_t shapes;
    bool integer;
  };
  const Optional optional[] = {{"NORMAL", Mesh::ATTRIBUTE_NORMAL, shape(3), false},
                               {"TEXCOORD_0", Mesh::ATTRIBUTE_UV_0, shape(2), false},
                               {"TEXCOORD_1", Mesh::ATTRIBUTE_UV_1, shape(2), false},
                               {"TANGENT", Mesh::ATTRIBUTE_TANGENT, shape(4), false},
                               {"COLOR_0", Mesh::ATTRIBUTE_COLOR, shape(3) | shape(4), false},
                               {"JOINTS_0", Mesh::ATTRIBUTE_JOINT_INDEX, shape(4), true},
                               {"WEIGHTS_0", Mesh::ATTRIBUTE_JOINT_WEIGHT, shape(4), false}};
  for (const auto& o : optional) {
    auto it = src.attributes.find(o.name);
    if (it == src.attributes.end()) continue;
    auto data = read_accessor(m, it->second, o.shapes, o.integer, fmt::format("{} {}", what, o.name));
    if (!data) return std::unexpected(data.error());
    if (data->count != vertices)
      return fail(fmt::format("{} has {} {} values for {} vertices", what, data->count, o.name, vertices));
    if (o.attribute == Mesh::ATTRIBUTE_JOINT_INDEX) {
      std::vector<std::uint16_t> joints(data->uints.size());
      for (std::size_t i = 0; i < joints.size(); ++i) {
        if (data->uints[i] > 0xFFFF) return fail(fmt::format("{} has a joint index above 65535", what));
        joints[i] = static_cast<std::uint16_t>(data->uints[i]);
      }
      out.mesh.insert_attribute(o.attribute, joints);
    } else if (o.attribute == Mesh::ATTRIBUTE_COLOR && data->components == 3) {
      std::vector<float> rgba;
      rgba.reserve(vertices * 4);
      for (std::uint64_t v = 0; v < vertices; ++v) {
        rgba.insert(rgba.end(), data->floats.begin() + static_cast<std::ptrdiff_t>(v * 3),
                    data->floats.begin() + static_cast<std::ptrdiff_t>(v * 3 + 3));
        rgba.push_back(1.0f);
      }
      out.mesh.insert_attribute(o.attribute, rgba);
    } else {
      out.mesh.insert_attribute(o.attribute, data->floats);
    }
  }
  // Morph targets: per-vertex displacements of the positions, normals and tangents (three components each).
  std::vector<MorphTarget> targets;
  for (std::size_t t = 0; t < src.targets.size(); ++t) {
    MorphTarget target;
    for (const auto& [name, accessor] : src.targets[t]) {
      std::vector<Vec3>* into = name == "POSITION"  ? &target.positions
                                : name == "NORMAL"  ? &target.normals
                                : name == "TANGENT" ? &target.tangents
                                                    : nullptr;
      if (into == nullptr) continue;  // other attributes do not morph here
      auto data = read_accessor(m, accessor, shape(3), false, fmt::format("{} morph target {} {}", what, t, name));
      if (!data) return std::unexpected(data.error());
      if (data->count != vertices)
        return fail(fmt::format("{} has {} {} values in morph target {} for {} vertices", what, data->count, name, t,
                                vertices));
      into->resize(static_cast<std::size_t>(vertices));
      for (std::size_t v = 0; v < into->size(); ++v)
        (*into)[v] = Vec3(data->floats[v * 3], data->floats[v * 3 + 1], data->floats[v * 3 + 2]);
    }
    targets.push_back(std::move(target));
  }
  const bool joined = src.mode == TINYGLTF_MODE_LINE_STRIP || src.mode == TINYGLTF_MODE_LINE_LOOP ||
                      src.mode == TINYGLTF_MODE_TRIANGLE_STRIP || src.mode == TINYGLTF_MODE_TRIANGLE_FAN;
  if (src.indices >= 0 || joined) {
    std::vector<std::uint32_t> indices;
    bool wide = true;
    if (src.indices >= 0) {
      auto idx = read_accessor(m, src.indices, shape(1), true, what + " indices");
      if (!idx) return std::unexpected(idx.error());
      for (auto i : idx->uints)
        if (i >= vertices) return fail(fmt::format("{} has the index {} past its {} vertices", what, i, vertices));
      wide = m.accessors[static_cast<std::size_t>(src.indices)].componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
      indices = std::move(idx->uints);
    } else {
      indices.resize(static_cast<std::size_t>(vertices));
      for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>(i);
    }
    if (joined) indices = unrolled_indices(src.mode, indices);
    if (wide || vertices > 0xFFFF) {
      out.mesh.insert_indices(Indices::u32(std::move(indices)));
    } else {
      std::vector<std::uint16_t> narrow(indices.begin(), indices.end());
      out.mesh.insert_indices(Indices::u16(std::move(narrow)));
    }
  }
  if (src.material >= 0) {
    if (static_cast<std::size_t>(src.material) >= m.materials.size())
      return fail(fmt::format("{} names material {}, which does not exist", what, src.material));
    out.material = static_cast<std::uint32_t>(src.material);
  }
  if (!targets.empty()) out.mesh.set_morph_targets(std::move(targets));
  return out;
}

// ---- cameras and lights

std::expected<void, std::string> parse_cameras(const tinygltf::Model& m, ParsedGltf& out) {
  for (std::size_t c = 0; c < m.cameras.size(); ++c) {
    const auto& src = m.cameras[c];
    GltfCamera camera;
    camera.name = src.name;
    if (src.type == "perspective") {
      const auto& p = src.perspective;
      if (!(p.yfov > 0) || !(p.znear > 0) || p.zfar < 0 || (p.zfar > 0 && p.zfar <= p.znear))
        return fail(fmt::format("camera {} has an invalid perspective", c));
      camera.perspective = true;
      camera.yfov = static_cast<float>(p.yfov);
      camera.aspect_ratio = static_cast<float>(p.aspectRatio);
      camera.znear = static_cast<float>(p.znear);
      camera.zfar = static_cast<float>(p.zfar);
    } else if (src.type == "orthographic") {
      const auto& o = src.orthographic;
      if (o.xmag == 0 || o.ymag == 0 || o.znear < 0 || !(o.zfar > o.znear))
        return fail(fmt::format("camera {} has an invalid orthographic projection", c));
      camera.xmag = static_cast<float>(o.xmag);
      camera.ymag = static_cast<float>(o.ymag);
      camera.znear = static_cast<float>(o.znear);
      camera.zfar = static_cast<float>(o.zfar);
    } else {
      return fail(fmt::format("camera {} has the unknown type \"{}\"", c, src.type));
    }
    out.cameras.push_back(std::move(camera));
  }
  return {};
}

// KHR_lights_punctual: the file's lights, which nodes name in their own extension.
std::expected<void, std::string> parse_lights(const tinygltf::Model& m, ParsedGltf& out) {
  for (std::size_t l = 0; l < m.lights.size(); ++l) {
    const auto& src = m.lights[l];
    GltfLight light;
    light.name = src.name;
    if (src.type == "point")
      light.kind = GltfLight::Kind::Point;
    else if (src.type == "spot")
      light.kind = GltfLight::Kind::Spot;
    else if (src.type == "directional")
      light.kind = GltfLight::Kind::Directional;
    else
      return fail(fmt::format("light {} has the unknown type \"{}\"", l, src.type));
    if (src.color.size() == 3) {
      light.color = Color::linear_rgba(static_cast<float>(src.color[0]), static_cast<float>(src.color[1]),
                                       static_cast<float>(src.color[2]));
    } else if (!src.color.empty()) {
      return fail(fmt::format("light {} has a colour of {} components", l, src.color.size()));
    }
    light.intensity = static_cast<float>(src.intensity);
    if (src.range > 0) light.range = static_cast<float>(src.range);
    light.inner_cone_angle = static_cast<float>(src.spot.innerConeAngle);
    light.outer_cone_angle = static_cast<float>(src.spot.outerConeAngle);
    if (!(light.intensity >= 0) || src.range < 0 ||
        (light.kind == GltfLight::Kind::Spot &&
         !(light.inner_cone_angle >= 0 && light.inner_cone_angle < light.outer_cone_angle &&
           light.outer_cone_angle <= 1.5707964f)))
      return fail(fmt::format("light {} has invalid values", l));
    out.lights.push_back(std::move(light));
  }
  return {};
}

// ---- nodes

Transform node_transform(const tinygltf::Node& n) {
  Transform t;
  if (n.matrix.size() == 16) {
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(n.matrix[static_cast<std::size_t>(i)]);
    Mat4::from_cols_array(m).to_affine().to_scale_rotation_translation(t.scale, t.rotation, t.translation);
    return t;
  }
  if (n.translation.size() == 3)
    t.translation = {static_cast<float>(n.translation[0]), static_cast<float>(n.translation[1]),
                     static_cast<float>(n.translation[2])};
  if (n.rotation.size() == 4)
    t.rotation = Quat{static_cast<float>(n.rotation[0]), static_cast<float>(n.rotation[1]),
                      static_cast<float>(n.rotation[2]), static_cast<float>(n.rotation[3])}
                     .normalize();
  if (n.scale.size() == 3)
    t.scale = {static_cast<float>(n.scale[0]), static_cast<float>(n.scale[1]), static_cast<float>(n.scale[2])};
  return t;
}

std::expected<void, std::string> parse_nodes(const tinygltf::Model& m, ParsedGltf& out) {
  const std::size_t count = m.nodes.size();
  out.nodes.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& src = m.nodes[i];
    auto& n = out.nodes[i];
    n.name = src.name;
    n.transform = node_transform(src);
    if (src.mesh >= 0) {
      if (static_cast<std::size_t>(src.mesh) >= m.meshes.size())
        return fail(fmt::format("node {} names mesh {}, which does not exist", i, src.mesh));
      n.mesh = static_cast<std::uint32_t>(src.mesh);
    }
    if (src.skin >= 0) {
      if (static_cast<std::size_t>(src.skin) >= m.skins.size())
        return fail(fmt::format("node {} names skin {}, which does not exist", i, src.skin));
      n.skin = static_cast<std::uint32_t>(src.skin);
    }
    if (src.camera >= 0) {
      if (static_cast<std::size_t>(src.camera) >= out.cameras.size())
        return fail(fmt::format("node {} names camera {}, which does not exist", i, src.camera));
      n.camera = static_cast<std::uint32_t>(src.camera);
    }
    if (auto ext = src.extensions.find("KHR_lights_punctual"); ext != src.extensions.end()) {
      const auto& light = ext->second.Get("light");
      if (!light.IsInt() || light.GetNumberAsInt() < 0 ||
          static_cast<std::size_t>(light.GetNumberAsInt()) >= out.lights.size())
        return fail(fmt::format("node {} names a light that does not exist", i));
      n.light = static_cast<std::uint32_t>(light.GetNumberAsInt());
    }
    for (double w : src.weights) n.weights.push_back(static_cast<float>(w));
    for (int c : src.children) {
      if (c < 0 || static_cast<std::size_t>(c) >= count)
        return fail(fmt::format("node {} names child {}, which does not exist", i, c));
      auto& child = out.nodes[static_cast<std::size_t>(c)];
      if (child.parent) return fail(fmt::format("node {} has more than one parent", c));
      child.parent = static_cast<std::uint32_t>(i);
      n.children.push_back(static_cast<std::uint32_t>(c));
    }
  }
  // Every chain of parents must end: a node above itself would make the hierarchy endless.
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t steps = 0;
    for (auto at = out.nodes[i].parent; at; at = out.nodes[*at].parent)
      if (++steps > count) return fail(fmt::format("node {} is its own ancestor", i));
  }
  return {};
}

// The default weights of each mesh's morph targets (the mesh's, zeros without them), and a node's own
// weights for its mesh; each list as long as the mesh's targets.
std::expected<void, std::string> parse_morph_weights(const tinygltf::Model& m, ParsedGltf& out) {
  for (std::size_t i = 0; i < out.meshes.size(); ++i) {
    ParsedMesh& mesh = out.meshes[i];
    std::size_t targets = 0;
    for (const ParsedPrimitive& p : mesh.primitives) {
      if (targets != 0 && p.morph_target_count != 0 && p.morph_target_count != targets)
        return fail(fmt::format("the primitives of mesh {} have different counts of morph targets", i));
      targets = std::max<std::size_t>(targets, p.morph_target_count);
    }
    for (double w : m.meshes[i].weights) mesh.weights.push_back(static_cast<float>(w));
    if (mesh.weights.empty()) mesh.weights.assign(targets, 0.0f);
    if (mesh.weights.size() != targets)
      return fail(fmt::format("mesh {} has {} weights for {} morph targets", i, mesh.weights.size(), targets));
  }
  for (std::size_t i = 0; i < out.nodes.size(); ++i) {
    const ParsedNode& node = out.nodes[i];
    if (node.weights.empty()) continue;
    if (!node.mesh || node.weights.size() != out.meshes[*node.mesh].weights.size())
      return fail(fmt::format("node {} has weights that its mesh's morph targets do not take", i));
  }
  return {};
}

std::expected<void, std::string> parse_skins(const tinygltf::Model& m, ParsedGltf& out) {
  for (std::size_t s = 0; s < m.skins.size(); ++s) {
    const auto& src = m.skins[s];
    const std::string what = fmt::format("skin {}", s);
    ParsedSkin skin;
    skin.name = src.name;
    if (src.joints.empty()) return fail(what + " has no joints");
    for (int j : src.joints) {
      if (j < 0 || static_cast<std::size_t>(j) >= m.nodes.size())
        return fail(fmt::format("{} names joint {}, which does not exist", what, j));
      skin.joints.push_back(static_cast<std::uint32_t>(j));
    }
    if (src.inverseBindMatrices >= 0) {
      auto data = read_accessor(m, src.inverseBindMatrices, shape(16), false, what + " inverse bind matrices");
      if (!data) return std::unexpected(data.error());
      if (data->count < skin.joints.size())
        return fail(
            fmt::format("{} has {} inverse bind matrices for {} joints", what, data->count, skin.joints.size()));
      for (std::size_t j = 0; j < skin.joints.size(); ++j)
        skin.inverse_bind_matrices.push_back(Mat4::from_cols_array(&data->floats[j * 16]));
    } else {
      skin.inverse_bind_matrices.assign(skin.joints.size(), Mat4::identity());
    }
    out.skins.push_back(std::move(skin));
  }
  return {};
}

// Animation roots are the topmost nodes above animated nodes; each node under one is named by the path
// of display names from it.
void mark_animation_targets(const tinygltf::Model& m, ParsedGltf& out) {
  std::unordered_set<std::uint32_t> roots;
  for (auto& a : m.animations)
    for (auto& c : a.channels) {
      if (c.target_node < 0 || static_cast<std::size_t>(c.target_node) >= out.nodes.size()) continue;
      auto at = static_cast<std::uint32_t>(c.target_node);
      while (out.nodes[at].parent) at = *out.nodes[at].parent;
      roots.insert(at);
    }
  for (std::uint32_t root = 0; root < out.nodes.size(); ++root) {
    if (!roots.count(root)) continue;
    out.nodes[root].is_animation_root = true;
    std::vector<std::pair<std::uint32_t, std::vector<std::string>>> stack{{root, {gltf_node_name(out, root)}}};
    while (!stack.empty()) {
      auto [node, path] = std::move(stack.back());
      stack.pop_back();
      out.nodes[node].target = AnimationTargetId::from_names(path);
      // Children of one name are told apart by their place among their namesakes ("leg", "leg#1" ...),
      // so that a channel moves its own node only; uniquely named nodes keep their plain names.
      std::map<std::string, int> seen;
      for (auto c : out.nodes[node].children) {
        auto child_path = path;
        const std::string name = gltf_node_name(out, c);
        const int before = seen[name]++;
        child_path.push_back(before == 0 ? name : fmt::format("{}#{}", name, before));
        stack.emplace_back(c, std::move(child_path));
      }
    }
  }
}

std::expected<void, std::string> parse_animations(const tinygltf::Model& m, ParsedGltf& out) {
  for (std::size_t a = 0; a < m.animations.size(); ++a) {
    const auto& src = m.animations[a];
    ParsedAnimation anim;
    anim.name = src.name;
    for (std::size_t c = 0; c < src.channels.size(); ++c) {
      const auto& ch = src.channels[c];
      const std::string what = fmt::format("channel {} of animation {}", c, a);
      if (ch.target_path == "weights") continue;  // morph targets are not loaded
      VariableCurve curve;
      std::uint32_t values_shape = shape(3);
      if (ch.target_path == "translation") {
        curve.property = AnimatedProperty::Translation;
      } else if (ch.target_path == "rotation") {
        curve.property = AnimatedProperty::Rotation;
        values_shape = shape(4);
      } else if (ch.target_path == "scale") {
        curve.property = AnimatedProperty::Scale;
      } else {
        return fail(fmt::format("{} animates the unknown property \"{}\"", what, ch.target_path));
      }
      if (ch.target_node < 0 || static_cast<std::size_t>(ch.target_node) >= out.nodes.size())
        return fail(fmt::format("{} targets node {}, which does not exist", what, ch.target_node));
      if (ch.sampler < 0 || static_cast<std::size_t>(ch.sampler) >= src.samplers.size())
        return fail(fmt::format("{} names sampler {}, which does not exist", what, ch.sampler));
      const auto& sampler = src.samplers[static_cast<std::size_t>(ch.sampler)];
      if (sampler.interpolation == "STEP")
        curve.interpolation = Interpolation::Step;
      else if (sampler.interpolation == "CUBICSPLINE")
        curve.interpolation = Interpolation::CubicSpline;
      else if (sampler.interpolation.empty() || sampler.interpolation == "LINEAR")
        curve.interpolation = Interpolation::Linear;
      else
        return fail(fmt::format("{} has the unknown interpolation \"{}\"", what, sampler.interpolation));
      auto times = read_accessor(m, sampler.input, shape(1), false, what + " key times");
      if (!times) return std::unexpected(times.error());
      auto values = read_accessor(m, sampler.output, values_shape, false, what + " values");
      if (!values) return std::unexpected(values.error());
      for (std::size_t k = 0; k < times->floats.size(); ++k)
        if (!std::isfinite(times->floats[k]) || (k > 0 && times->floats[k] < times->floats[k - 1]))
          return fail(fmt::format("{} has key times that are not finite and ascending", what));
      curve.times = std::move(times->floats);
      curve.values = std::move(values->floats);
      if (!curve.is_valid())
        return fail(fmt::format("{} has {} values for {} key times", what, values->count, curve.times.size()));
      const auto& target = out.nodes[static_cast<std::size_t>(ch.target_node)].target;
      if (target) anim.clip.add_curve_to_target(*target, std::move(curve));
    }
    out.animations.push_back(std::move(anim));
  }
  return {};
}

// The extensions whose "source" names a texture's KTX2 image: the converter's own, and the name its earlier
// builds wrote, which converted caches may still hold.
constexpr std::array<std::string_view, 2> kKtx2TextureExtensions = {"SKARVENDEL_texture_ktx2", "KHR_texture_basisu"};

// The texture's image: its source, else the KTX2 image one of those extensions names (-1: none).
int texture_source(const tinygltf::Texture& texture) {
  if (texture.source >= 0) return texture.source;
  for (std::string_view name : kKtx2TextureExtensions) {
    const auto found = texture.extensions.find(std::string(name));
    if (found != texture.extensions.end() && found->second.Has("source") && found->second.Get("source").IsInt())
      return found->second.Get("source").GetNumberAsInt();
  }
  return -1;
}

std::expected<void, std::string> parse_textures(const tinygltf::Model& m, ParsedGltf& out) {
  // Colour textures are sRGB; a texture used only for data (normals, metallic-roughness, occlusion) is
  // linear.
  std::vector<bool> srgb(m.textures.size(), false);
  for (auto& mat : out.materials) {
    if (mat.base_color) srgb[*mat.base_color] = true;
    if (mat.emissive) srgb[*mat.emissive] = true;
  }
  for (std::size_t t = 0; t < m.textures.size(); ++t) {
    const auto& tex = m.textures[t];
    const int source = texture_source(tex);
    if (source < 0 || static_cast<std::size_t>(source) >= m.images.size())
      return fail(fmt::format("texture {} names image {}, which does not exist", t, source));
    const auto& img = m.images[static_cast<std::size_t>(source)];
    ImageLoaderSettings s;
    s.is_srgb = srgb[t];
    s.sampler = ImageSampler{sampler_of(m, tex.sampler)};
    ParsedTexture parsed;
    parsed.name = img.name;
    if (img.image.empty() && !img.uri.empty()) {
      if (!is_plain_relative(img.uri)) return fail(fmt::format("image {} has the unsafe path \"{}\"", source, img.uri));
      out.external_images.emplace_back(static_cast<std::uint32_t>(t), img.uri);
    } else {
      auto decoded = decode_image(img.image, s);
      if (!decoded)
        return fail(fmt::format("image {}{} does not decode: {}", source, img.name.empty() ? "" : " (" + img.name + ")",
                                decoded.error()));
      decoded->sampler = s.sampler;
      parsed.image = std::move(*decoded);
    }
    out.textures.push_back(std::move(parsed));
  }
  return {};
}

std::expected<ParsedGltf, std::string> parse_model(const tinygltf::Model& m, const GltfLoaderSettings& settings) {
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
      if (mode != -1 && (mode < TINYGLTF_MODE_POINTS || mode > TINYGLTF_MODE_TRIANGLE_FAN)) {
        out.warnings.push_back(
            fmt::format("primitive {} of mesh {} has the unknown mode {} and is left out", p, i, mode));
        continue;
      }
      auto prim = parse_primitive(m, i, p, settings);
      if (!prim) return std::unexpected(prim.error());
      mesh.primitives.push_back(std::move(*prim));
    }
    out.meshes.push_back(std::move(mesh));
  }
  if (auto ok = parse_cameras(m, out); !ok) return std::unexpected(ok.error());
  if (auto ok = parse_lights(m, out); !ok) return std::unexpected(ok.error());
  if (auto ok = parse_nodes(m, out); !ok) return std::unexpected(ok.error());
  if (auto ok = parse_morph_weights(m, out); !ok) return std::unexpected(ok.error());
  if (auto ok = parse_skins(m, out); !ok) return std::unexpected(ok.error());
  mark_animation_targets(m, out);
  if (auto ok = parse_animations(m, out); !ok) return std::unexpected(ok.error());
  for (std::size_t s = 0; s < m.scenes.size(); ++s) {
    ParsedScene scene;
    scene.name = m.scenes[s].name;
    for (int n : m.scenes[s].nodes) {
      if (n < 0 || static_cast<std::size_t>(n) >= out.nodes.size())
        return fail(fmt::format("scene {} names node {}, which does not exist", s, n));
      if (out.nodes[static_cast<std::size_t>(n)].parent)
        return fail(fmt::format("scene {} lists node {}, which has a parent", s, n));
      if (std::find(scene.roots.begin(), scene.roots.end(), static_cast<std::uint32_t>(n)) != scene.roots.end())
        return fail(fmt::format("scene {} lists node {} twice", s, n));
      scene.roots.push_back(static_cast<std::uint32_t>(n));
    }
    out.scenes.push_back(std::move(scene));
  }
  if (m.defaultScene >= 0) {
    if (static_cast<std::size_t>(m.defaultScene) >= out.scenes.size())
      return fail(fmt::format("the default scene {} does not exist", m.defaultScene));
    out.default_scene = static_cast<std::uint32_t>(m.defaultScene);
  }
  return out;
}

}  // namespace

namespace {
std::string node_display_name(const std::string& name, std::uint32_t index) {
  return name.empty() ? fmt::format("GltfNode{}", index) : name;
}
}  // namespace

std::string gltf_node_name(const ParsedGltf& gltf, std::uint32_t node) {
  return node_display_name(node < gltf.nodes.size() ? gltf.nodes[node].name : std::string(), node);
}
std::string gltf_node_name(const GltfNode& node) { return node_display_name(node.name, node.index); }

namespace {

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
  auto bytes = (*files->reader)(path);
  if (!bytes) files->last_error = bytes.error();
  return bytes.has_value();
}

std::string neighbour_path(const std::string& path, void*) { return path; }

bool read_neighbour(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  auto* files = static_cast<NeighbourFiles*>(user);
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

bool write_nothing(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "writing is not done here";
  return false;
}

}  // namespace

std::expected<ParsedGltf, std::string> parse_gltf(std::span<const std::uint8_t> bytes,
                                                  const GltfLoaderSettings& settings, const GltfFileReader& files) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return fail("glTF file larger than 4 GiB");
  const bool binary = is_glb(bytes);
  if (binary) {
    if (auto ok = check_glb(bytes); !ok) return std::unexpected(ok.error());
  }
  tinygltf::TinyGLTF reader;
  tinygltf::Model model;
  ImageSink sink{&model};
  reader.SetImageLoader(&keep_image_bytes, &sink);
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
    return parse_model(model, settings);
  } catch (const std::exception& e) {
    return fail(fmt::format("invalid glTF: {}", e.what()));
  }
}

}  // namespace engine::inline gltf
