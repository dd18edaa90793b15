// The GLB builder: a glTF 2.0 document held as a value tree together with its single binary buffer.
// Callers append records through add, bytes through view, accessor and image, and finish the builder
// into GLB bytes. The builder guarantees 4-byte aligned buffer views, the record shapes of views,
// accessors, images, samplers and textures, and a valid GLB container; it does not check glTF semantics.
// A KTX2 image is the source of its texture through the project's SKARVENDEL_texture_ktx2 extension (core
// glTF names PNG and JPEG images only), which the document then declares used and required. The images hold
// BC1 to BC5 blocks as they are, not the supercompressed data that KHR_texture_basisu names, so that
// extension would misstate them; earlier builds wrote it, and its "source" is still read.
// An empty binary buffer is left out (no "buffers" entry, no binary chunk), and with it the then empty
// buffer views and the accessors' and images' references to them; a scene without nodes is written
// without its "nodes" key, since glTF allows neither an empty buffer nor an empty node list.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "value/value.hpp"

namespace v2a_convert::gltf {

inline constexpr std::uint32_t UBYTE = 5121;
inline constexpr std::uint32_t USHORT = 5123;
inline constexpr std::uint32_t UINT = 5125;
inline constexpr std::uint32_t FLOAT = 5126;

template <class T>
using Result = std::expected<T, Error>;

struct Bounds {
  std::vector<double> min;
  std::vector<double> max;
};

class Gltf {
 public:
  static Gltf create(std::string_view generator);

  // Appends a record to a top-level array of the document and returns its index.
  Result<std::size_t> add(std::string_view key, value::Value record);
  // Appends a 4-byte aligned buffer view of the bytes.
  Result<std::size_t> view(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> target = {});
  // Appends a buffer view and an accessor over tightly packed bytes of the given shape.
  Result<std::size_t> accessor(std::span<const std::uint8_t> bytes, std::uint32_t component_type, std::uint64_t count,
                               std::uint32_t components, bool normalized, const std::optional<Bounds>& bounds = {},
                               std::optional<std::uint32_t> target = {});
  // Embeds an encoded PNG or KTX2 image and returns the index of a texture that uses it.
  Result<std::size_t> image(std::span<const std::uint8_t> bytes, std::string_view name);
  // Writes the GLB; consumes the builder: std::move(builder).finish().
  Result<std::vector<std::uint8_t>> finish() &&;

  value::Value doc;
  std::vector<std::uint8_t> bin;

 private:
  Gltf() = default;
};

// The texture extension whose "source" names a KTX2 image of block-compressed levels.
inline constexpr std::string_view KTX2_TEXTURE_EXTENSION = "SKARVENDEL_texture_ktx2";
// The name earlier builds gave the same record; read, never written.
inline constexpr std::string_view LEGACY_KTX2_TEXTURE_EXTENSION = "KHR_texture_basisu";

// Adds the extension to the document's "extensionsUsed" (and with `required` to its "extensionsRequired")
// unless it is there already.
void declare_extension(value::Value& doc, std::string_view name, bool required);
// The image a texture record shows: its "source", else the source of its KTX2 extension (either name).
std::optional<std::uint64_t> texture_source(const value::Value& texture);
// The member that holds a texture record's image index ("source" of the record or of its KTX2
// extension), for callers that renumber images; null when there is none.
value::Value* texture_source_member(value::Value& texture);

}  // namespace v2a_convert::gltf
