// What the converter's commands take from the unit model conversion: one unit's GLB, built from its JSON
// description with a recipe model's part choices, clips, dyes, attachments and extra animations.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "command/conversions.hpp"
#include "storage/asset_access.hpp"
#include "unit_convert/unit_convert.hpp"

namespace v2a_convert::command {

// The unit at `unit_json` converted into a GLB with textures at most `limit` pixels on their longer edge.
inline Result<ModelOutput> convert_unit_model(storage::AssetAccess& access, std::string_view unit_json,
                                              const std::map<std::string, std::string>& parts, bool all_variants,
                                              const std::vector<std::string>& clips,
                                              const std::map<std::string, std::string>& dye,
                                              const std::map<std::string, std::string>& attach,
                                              const std::vector<std::string>& animations, std::uint32_t limit) {
  const unit_convert::UnitRequest request{unit_json, parts, all_variants, clips, animations, dye, attach, limit};
  return unit_convert::convert_unit(access, request);
}

}  // namespace v2a_convert::command
