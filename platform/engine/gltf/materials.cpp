// Images, samplers, materials and textures of a glTF model: the image bytes tinygltf hands over are kept
// and decoded (or, for KTX2, checked) once the materials tell each texture's colour space.

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>

#include <fmt/format.h>

#include <cstring>
#include <limits>
#include <optional>

#include "engine/gltf/model_parts.hpp"
#include "ktx2/ktx2.hpp"

namespace engine::inline gltf::detail {

namespace {

// Converts glTF materials, samplers and textures into engine form, choosing image decoders by the
// leading bytes. Image bytes pass through in two steps: a tinygltf callback stores them undecoded
// while the model loads, and the texture pass decodes them later. Materials must be parsed before
// textures, because the colour space of a texture follows from the material slots that use it.
// Texture indices are checked while materials are parsed, so the texture pass can use them
// directly. Failures come back as error text that names the material, texture or image by its
// index.
bool is_png(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t magic[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return b.size() >= 8 && std::memcmp(b.data(), magic, 8) == 0;
}
bool is_jpeg(std::span<const std::uint8_t> b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

ImageSamplerDescriptor sampler_of(const tinygltf::Model& m, int index) {
  // Linear filtering with repeat wrapping is the result for a texture without a sampler (index -1)
  // and for an index past the list, which is not treated as an error.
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
  // glTF packs two choices into one value: the filter within a mip level and the filter between
  // levels. NEAREST_MIPMAP_LINEAR thus means nearest texels, blended between levels. The two
  // values without a mipmap part pick the nearest level, and an unset filter keeps the linear
  // defaults.
  switch (s.minFilter) {
    case TINYGLTF_TEXTURE_FILTER_NEAREST:
    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST:
      d.min_filter = FilterMode::Nearest;
      d.mipmap_filter = FilterMode::Nearest;
      break;
    case TINYGLTF_TEXTURE_FILTER_LINEAR:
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
  // stb_image takes the length as an int, so a larger size has to be refused before the casts
  // below.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return fail("JPEG too large");
  int w = 0, h = 0, n = 0;
  // Reads just the header, so the dimensions can be judged before memory for the texels is
  // allocated.
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n)) return fail("invalid JPEG");
  // The limit is 1 GiB of RGBA texels: 16384 x 16384 x 4 is exactly 2^30 and still passes. The
  // product is taken in 64 bits, since it can overflow an int.
  if (w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) * 4 > (std::uint64_t{1} << 30))
    return fail(fmt::format("JPEG too large: {} x {}", w, h));
  // The last argument asks for four channels whatever the file holds, which is why sizes below use
  // 4 and not n. The buffer belongs to stb_image and must be freed once copied.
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

// The format is told from the content alone; a declared MIME type or file extension plays no part.
std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes, const ImageLoaderSettings& s) {
  if (ktx2::has_identifier(bytes)) return decode_ktx2(bytes, s);
  if (is_png(bytes)) return decode_png(bytes, s);
  if (is_jpeg(bytes)) return decode_jpeg(bytes, s);
  return fail("not a PNG, JPEG or KTX2 image");
}

std::optional<std::uint32_t> texture_index(const tinygltf::Model& m, int index, const std::string& what,
                                           std::string& error) {
  // A negative index is glTF's "no texture" and is no error. An index past the list also returns
  // nothing but fills the error text, so the caller must look at that to tell the two apart. Only
  // the first error is kept.
  if (index < 0) return std::nullopt;
  if (static_cast<std::size_t>(index) >= m.textures.size()) {
    if (error.empty()) error = fmt::format("{} names texture {}, which does not exist", what, index);
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(index);
}

// The texture's image: its source, else the KTX2 image one of those extensions names (-1: none).
int texture_source(const tinygltf::Texture& texture) {
  if (texture.source >= 0) return texture.source;
  for (std::string_view name : kKtx2TextureExtensions) {
    const auto found = texture.extensions.find(std::string(name));
    // The extension's value comes straight from the file, so its source must be present and an
    // integer before it is used; otherwise the next extension name is tried.
    if (found != texture.extensions.end() && found->second.Has("source") && found->second.Get("source").IsInt())
      return found->second.Get("source").GetNumberAsInt();
  }
  return -1;
}

}  // namespace

// tinygltf's image callback: the bytes are checked to lie inside their buffer and kept as they are;
// they are decoded once the materials tell each texture's colour space.
bool keep_image_bytes(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
                      const unsigned char* bytes, int size, void* user) {
  const auto* sink = static_cast<const ImageSink*>(user);
  // Only images stored in a buffer view need the range check. Offset and length are compared in
  // two steps so that their sum cannot overflow: with 100 bytes of data and offset 90, a length of
  // 20 fails because only 10 bytes remain. This has to come before the copy below, which reads the
  // bytes.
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
  // Marks the content as undecoded file bytes rather than texels.
  image->as_is = true;
  return true;
}

std::expected<ParsedMaterial, std::string> parse_material(const tinygltf::Model& m, std::size_t i) {
  const auto& src = m.materials[i];
  const std::string what = fmt::format("material {}", i);
  ParsedMaterial out;
  out.name = src.name;
  StandardMaterial& mat = out.material;
  const auto& pbr = src.pbrMetallicRoughness;
  // A factor list of another length leaves the engine's default colour in place. The factors are
  // linear values, hence linear_rgba.
  if (pbr.baseColorFactor.size() == 4)
    mat.base_color =
        Color::linear_rgba(static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
                           static_cast<float>(pbr.baseColorFactor[2]), static_cast<float>(pbr.baseColorFactor[3]));
  mat.metallic = static_cast<float>(pbr.metallicFactor);
  mat.perceptual_roughness = static_cast<float>(pbr.roughnessFactor);
  // Multiplies the emissive factor, so a factor of 0.5 with strength 4 gives 2.0, brighter than
  // the factor alone can express. It stays 1 without the extension or with a value that is no
  // number.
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
  // Other modes, OPAQUE among them, leave the material's default alpha mode as it is.
  if (src.alphaMode == "MASK")
    mat.alpha_mode = AlphaMode::mask(static_cast<float>(src.alphaCutoff));
  else if (src.alphaMode == "BLEND")
    mat.alpha_mode = AlphaMode::blend();
  mat.double_sided = src.doubleSided;
  // Without a cull mode both faces are drawn; otherwise back faces could vanish despite the
  // double_sided flag.
  if (src.doubleSided) mat.cull_mode.reset();
  mat.unlit = src.extensions.count("KHR_materials_unlit") != 0;
  std::string error;
  out.base_color = texture_index(m, pbr.baseColorTexture.index, what, error);
  out.metallic_roughness = texture_index(m, pbr.metallicRoughnessTexture.index, what, error);
  out.normal_map = texture_index(m, src.normalTexture.index, what, error);
  out.occlusion = texture_index(m, src.occlusionTexture.index, what, error);
  out.emissive = texture_index(m, src.emissiveTexture.index, what, error);
  // The lookups above share one error string, so it is enough to test it once after the last of
  // them.
  if (!error.empty()) return fail(error);
  return out;
}

std::expected<void, std::string> parse_textures(const tinygltf::Model& m, ParsedGltf& out) {
  // Colour textures are sRGB; a texture used only for data (normals, metallic-roughness, occlusion) is
  // linear.
  std::vector<bool> srgb(m.textures.size(), false);
  // Needs out.materials to be complete. One colour use is enough: a texture that serves as both
  // base colour and normal map is treated as sRGB.
  for (auto& mat : out.materials) {
    if (mat.base_color) srgb[*mat.base_color] = true;
    if (mat.emissive) srgb[*mat.emissive] = true;
  }
  for (std::size_t t = 0; t < m.textures.size(); ++t) {
    const auto& tex = m.textures[t];
    const int source = texture_source(tex);
    if (source < 0 || static_cast<std::size_t>(source) >= m.images.size())
      return fail(fmt::format("texture {} names image {}, which does not exist", t, source));
    // Images are decoded once per texture, not per image, since two textures may share an image
    // but differ in sampler or colour space.
    const auto& img = m.images[static_cast<std::size_t>(source)];
    ImageLoaderSettings s;
    s.is_srgb = srgb[t];
    s.sampler = ImageSampler{sampler_of(m, tex.sampler)};
    ParsedTexture parsed;
    parsed.name = img.name;
    // No bytes but a URI means that the image is a separate file. It is only noted here, with its
    // texture index, and loaded later by the asset loader.
    if (img.image.empty() && !img.uri.empty()) {
      if (!is_plain_relative(img.uri)) return fail(fmt::format("image {} has the unsafe path \"{}\"", source, img.uri));
      out.external_images.emplace_back(static_cast<std::uint32_t>(t), img.uri);
    } else {
      auto decoded = decode_image(img.image, s);
      if (!decoded)
        return fail(fmt::format("image {}{} does not decode: {}", source, img.name.empty() ? "" : " (" + img.name + ")",
                                decoded.error()));
      // Set again after decoding, so the texture's own sampler applies whichever decoder ran.
      decoded->sampler = s.sampler;
      parsed.image = std::move(*decoded);
    }
    // Also pushed for external images, with an empty image, so that out.textures keeps the
    // numbering of the glTF textures.
    out.textures.push_back(std::move(parsed));
  }
  return {};
}

}  // namespace engine::inline gltf::detail
