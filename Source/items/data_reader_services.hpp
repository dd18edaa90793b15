#pragma once
// What the item data loaders take from the data layer's field readers, under the names the loaders use
// for them.
#include <cstdint>
#include <string_view>
#include <utility>

#include "data/data_field_readers.hpp"

namespace morvellian {

/// Moves to the next field and reads it as names joined by "," into an 8-bit flag set (0 for an empty
/// field); a piece the parser refuses is a fatal invalid value.
template <typename Parser>
void ReadFlagListField8(DataFileField &field, std::string_view column, uint8_t &target, Parser &&parser)
{
	target = ParseDataRecordsWithCallback<uint8_t>(field, column, std::forward<Parser>(parser));
}

} // namespace morvellian
