#pragma once
// What the clip resolution takes from the shared entity visual functions: the sequel's bow model name of a
// held bow item, whose string flex is laid over the attack clips.
#include <optional>
#include <string>
#include <string_view>

#include "app/world/entities/visual_rules.hpp"

namespace skarvendel_host::app::entities {

inline std::optional<std::string> bow_flex_name(std::string_view item) { return v2a_bow_name(item); }

}  // namespace skarvendel_host::app::entities
