// Terrain texture layers and the texture path from a sequel texture to a glTF image.
//   convert_terrain_material  one recipe material: its albedo (named, or the "Albedo" of a biome's
//                             terrain layer), the normal and ORM textures beside it, each decoded,
//                             prepared, scaled and encoded as PNG for "env/terrain/", an optional height
//                             map from the albedo alpha, and the material object of the manifest
//   fetch_model_texture       one texture of a model material: the sequel's own blocks as KTX2 where the
//                             slot allows it, else a prepared RGBA PNG (ORM alpha made opaque, normals
//                             rebuilt, albedo alpha kept)
//   encode_png_resized        scale so that the longer edge is at most the limit, then encode RGBA PNG
// Terrain layers keep ORM alpha (it carries height) and make albedo alpha opaque; model textures do the
// opposite. Nothing is written here: the files come back with their relative paths.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "model/build.hpp"
#include "storage/asset_access.hpp"
#include "texture/texture.hpp"
#include "value/value.hpp"

namespace v2a_convert::environment {

template <class T>
using Result = std::expected<T, Error>;
using FileMap = std::map<std::string, std::vector<std::uint8_t>>;

struct TerrainMaterial {
  value::Value material;
  FileMap files;  // relative path to PNG bytes
};

Result<TerrainMaterial> convert_terrain_material(storage::AssetAccess& access, const value::Value& material,
                                                 std::uint32_t limit);
// KTX2 or PNG bytes; a limit of 0 counts as 1.
Result<std::vector<std::uint8_t>> fetch_model_texture(storage::AssetAccess& access, std::string_view path,
                                                      std::string_view slot, std::uint32_t limit);
// "invalid texture pixels" when the buffer does not hold the size.
Result<std::vector<std::uint8_t>> encode_png_resized(const texture::Image& image, std::uint32_t limit);

// The texture callback of a model build: no image for textures the listing lacks, else
// fetch_model_texture with the limit.
model::TexturePng model_texture_callback(storage::AssetAccess& access, const storage::Listing& listing,
                                         std::uint32_t limit);

}  // namespace v2a_convert::environment
