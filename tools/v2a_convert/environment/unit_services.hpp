// What the environment conversion takes from the unit reader: the choice of a model's file by level of
// detail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "unit/unit.hpp"

namespace v2a_convert::environment {

// "{stem}_lod{lod}.model", else "{stem}_lod0.model", when listed; else the path unchanged.
inline std::string resolve_lod_path(std::string_view path, std::uint64_t lod, const unit::Listing& listing) {
  return unit::lod_model_path(path, lod, listing);
}

}  // namespace v2a_convert::environment
