#pragma once
// The base item numbering of classic saves and classic packed items. The expansion's numbering is the
// native one; classic records number the 168 lowest ids their own way. Callers apply the two functions only
// to ids below 168.
#include <cstdint>

namespace morvellian {

inline constexpr int16_t ClassicRemappedIdLimit = 168;

/// Classic 5 -> 166; 0..4 and 6..82 unchanged, 83..87 -> 87..91, 88..155 -> 93..160, 156..167 -> 166..177.
[[nodiscard]] int16_t ClassicToExpansionItemId(int16_t id);
/// 166 -> 5; 83..86, 92 and every id above 160 -> -1 (the classic data lacks them); 0..82 unchanged,
/// 87..91 -> 83..87, 93..160 -> 88..155.
[[nodiscard]] int16_t ExpansionToClassicItemId(int16_t id);

} // namespace morvellian
