#pragma once
// Text ids by name: the built-in dialogue texts ("TEXT_NONE" -1, "TEXT_KING1" 0 ... "NUM_DEFAULT_TEXT_IDS"
// 407) and the ids that rows of the text data table add after them. Data tables name speeches and texts
// this way (quests, towners, unique monsters).
//
// `AddedTextIds` is filled by the text data loader (`LoadTextData`, world/text_data.hpp) at start-up with
// the ids of txtdata\text\textdat.tsv's rows that name no built-in text; before it runs only the built-in
// names are known.
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "utils/string_map.hpp"

namespace morvellian {

inline constexpr int16_t TextNone = -1;
inline constexpr int16_t NumDefaultTextIds = 407;

/// The 409 built-in names in value order: "TEXT_NONE" (-1), the 407 texts (0 ... 406), "NUM_DEFAULT_TEXT_IDS".
std::span<const std::string_view> TextIdNames();

/// Names that the text data table added, with their ids (407 upwards).
extern StringMap<int16_t> AddedTextIds;

/// The empty text is -1; otherwise a built-in name or an added one, else "Invalid value.".
std::expected<int16_t, std::string_view> ParseTextId(std::string_view name);

} // namespace morvellian
