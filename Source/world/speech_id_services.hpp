#pragma once
// What the towner data tables take from the world's speech ids, under the names the towner loaders use
// for them.
#include <cstdint>
#include <expected>
#include <string_view>

#include "world/text_ids.hpp"

namespace morvellian {

/// The speech id of a name: -1 for the empty text, a built-in or an added name's id, else "Invalid value.".
inline std::expected<int16_t, std::string_view> ParseSpeechId(std::string_view name)
{
	return ParseTextId(name);
}

} // namespace morvellian
