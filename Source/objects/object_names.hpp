#pragma once
// The display names of objects, from their type and, for doors, shrines, the ancient books and story books,
// their state. Every name is translated; an empty name means the object has none.
#include <array>
#include <string_view>

#include "objects/object.hpp"
#include "utils/string_or_view.hpp"

namespace morvellian {

/// The shrine kinds' adjectives (untranslated), by kind 0..33.
extern const std::array<std::string_view, 34> ShrineAdjectives;
/// The story books' titles (untranslated), by `param3` 0..15.
extern const std::array<std::string_view, 16> BookTitles;

[[nodiscard]] StringOrView GetObjectName(const DungeonObject &object);

} // namespace morvellian
