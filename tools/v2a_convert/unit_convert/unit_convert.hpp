// The unit conversion: one unit description file of the sequel becomes one skinned GLB. It lists the
// storage, reads the unit, picks part variants, finds the skeleton, model and animation files, has the
// archive tool extract them (and then the models' textures) in batches, decodes them and runs the unit
// model build with a lazily decoded, name-filtered animation sequence. The texture callback answers no
// image for textures the storage lacks and otherwise converts the texture for its kind: KTX2 where the
// blocks can be kept, else an RGBA PNG prepared for its kind (ORM alpha made opaque, normals rebuilt)
// and scaled to the edge limit. A dye whose key occurs in an albedo's path recolours it (always PNG).
// Equipment and the parts that name another unit ride on the skeleton's bones as rigid attachments.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "model/build.hpp"
#include "storage/asset_access.hpp"
#include "unit/unit.hpp"
#include "value/value.hpp"

namespace v2a_convert::unit_convert {

template <class T>
using Result = std::expected<T, Error>;

struct UnitRequest {
  std::string_view unit_json;
  std::map<std::string, std::string> part_variants;
  bool all_variants = false;
  std::vector<std::string> clip_patterns;        // empty keeps every clip
  std::vector<std::string> extra_animations;     // animation files beyond the unit's own
  std::map<std::string, std::string> dyes;       // path fragment to "#RRGGBB"
  std::map<std::string, std::string> equipment;  // entry name to "slot:unit path"
  std::uint32_t texture_limit = 0;               // 0: no limit
};

Result<model::ModelOutput> convert_unit(storage::AssetAccess& access, const UnitRequest& request);

// The decoded root of a Granny file fetched as its GRFL image.
Result<value::Value> load_granny_root(storage::AssetAccess& access, std::string_view path);

// The texture callback: no image when the storage lacks the path, else fetch_unit_texture's answer.
model::TexturePng unit_texture_png(storage::AssetAccess& access, const unit::Listing& listing,
                                   const std::map<std::string, std::string>& dyes, std::uint32_t limit);
// One texture for its kind. The first dye (in key order) whose lower-cased key occurs in the lower-cased
// path applies to an albedo; its colour must be "#RRGGBB" ("Invalid dye color").
Result<model::Image> fetch_unit_texture(storage::AssetAccess& access, std::string_view path, std::string_view kind,
                                        const std::map<std::string, std::string>& dyes, std::uint32_t limit);

// Every "AlbedoTexture", "NormalTexture" and "ORMTexture" path of the roots' materials that the storage
// holds, as stored, each once, in byte order.
std::vector<std::string> texture_paths(std::span<const value::Value* const> roots, const unit::Listing& listing);

}  // namespace v2a_convert::unit_convert
