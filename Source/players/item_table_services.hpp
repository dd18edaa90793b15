#pragma once
// What the players take from the item tables: the base item constant names of the starting loadouts and the
// colour translation tables that come beside the hero sprite files.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "items/item_vocabularies.hpp"
#include "render/colour_translation.hpp"

namespace morvellian {

/// The base item index whose constant name is `name` ("IDI_NONE" -1, "IDI_GOLD" 0, ...).
inline std::expected<int16_t, std::string> ParseItemConstantName(std::string_view name)
{
	return ParseItemIndex(name);
}

/// The table of `path` + ".trn", or none when there is no such file.
inline std::optional<ColourTranslation> LoadTranslation(std::string_view path)
{
	return LoadSpriteTrn(path);
}

} // namespace morvellian
