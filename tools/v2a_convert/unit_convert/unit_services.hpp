// What the unit conversion takes from the unit reader under the names it uses: the unit record with its
// part records and attachment transforms, the reading of a unit file, and the choice of a model's file by
// level of detail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/asset_access.hpp"
#include "unit/unit.hpp"

namespace v2a_convert::unit_convert {

using UnitDefinition = unit::Unit;
using UnitPartRecord = unit::UnitPart;
using AttachmentTransform = unit::AttachTransform;

// Reads and condenses the unit file; the unit JSON's errors come back as their text.
inline unit::Result<UnitDefinition> parse_unit(std::string_view path, storage::AssetAccess& access,
                                               const unit::Listing& listing) {
  return unit::read_unit(path, access, listing);
}

// "{stem}_lod{lod}.model", else "{stem}_lod0.model", when listed; else the path unchanged.
inline std::string resolve_lod_path(std::string_view path, std::uint64_t lod, const unit::Listing& listing) {
  return unit::lod_model_path(path, lod, listing);
}

}  // namespace v2a_convert::unit_convert
