// Finding a unit's JSON description in the storage listing by the unit's short name: a JSON file whose
// stem is the lower-cased name, directly in one of the unit folders (for "data/hd/objects/" one folder
// deeper), not a variant table, state machine or objects list. A full path ending in ".json" is taken
// as it is when the listing holds it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "mapping/recipe.hpp"
#include "storage/asset_access.hpp"

namespace v2a_convert::mapping {

Result<std::string> find_unit_json(std::string_view unit, const storage::Listing& listing);
// Whether a listed path is a candidate for the lower-cased unit name.
bool unit_json_matches(std::string_view path, std::string_view wanted);

}  // namespace v2a_convert::mapping
