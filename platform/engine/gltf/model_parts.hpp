#pragma once
// What the glTF reader's sources share: tinygltf's model (with the options the reader builds it with),
// error results, checked accessor reads, and the steps that read each part of the model.

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/gltf/gltf.hpp"

namespace engine::inline gltf::detail {

using Fail = std::unexpected<std::string>;
inline Fail fail(std::string why) { return std::unexpected(std::move(why)); }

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
                                                       bool integer, const std::string& what);

// A relative path beside the glTF file: no scheme, no absolute path, no climbing out.
bool is_plain_relative(std::string_view uri);

struct ImageSink {
  const tinygltf::Model* model = nullptr;
};

// tinygltf's image callback: the bytes, checked against their buffer, are kept undecoded.
bool keep_image_bytes(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
                      const unsigned char* bytes, int size, void* user);

// The extensions whose "source" names a texture's KTX2 image: the converter's own, and the name its earlier
// builds wrote, which converted caches may still hold.
inline constexpr std::array<std::string_view, 2> kKtx2TextureExtensions = {"SKARVENDEL_texture_ktx2",
                                                                           "KHR_texture_basisu"};

// Materials and textures (images decoded in the colour space the materials give them).
std::expected<ParsedMaterial, std::string> parse_material(const tinygltf::Model& m, std::size_t i);
std::expected<void, std::string> parse_textures(const tinygltf::Model& m, ParsedGltf& out);

// Meshes.
std::expected<ParsedPrimitive, std::string> parse_primitive(const tinygltf::Model& m, std::size_t mesh_index,
                                                            std::size_t p, const GltfLoaderSettings& settings);
std::expected<void, std::string> parse_morph_weights(const tinygltf::Model& m, ParsedGltf& out);

// Cameras, lights, nodes, skins and animations.
std::expected<void, std::string> parse_cameras(const tinygltf::Model& m, ParsedGltf& out);
std::expected<void, std::string> parse_lights(const tinygltf::Model& m, ParsedGltf& out);
std::expected<void, std::string> parse_nodes(const tinygltf::Model& m, ParsedGltf& out);
std::expected<void, std::string> parse_skins(const tinygltf::Model& m, ParsedGltf& out);
void mark_animation_targets(const tinygltf::Model& m, ParsedGltf& out);
std::expected<void, std::string> parse_animations(const tinygltf::Model& m, ParsedGltf& out);

}  // namespace engine::inline gltf::detail
