#pragma once
// What the world's and the monsters' data-table loaders take from the data-table reader: the text, small
// number and flag-list readers of the next field, under the names the loaders use for them. Each ends the
// program on a bad value, naming the column.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "data/data_field_readers.hpp"
#include "data/data_file.hpp"

namespace morvellian {

/// Moves to the next field and returns its text.
inline std::string ReadDataString(DataFileField &field)
{
	return ReadDataFieldText(field);
}

/// Moves to the next field and reads it as a signed 8-bit decimal number.
inline int8_t ReadDataInt8(DataFileField &field, std::string_view column)
{
	return ReadDataFieldInt<int8_t>(field, column);
}

/// Moves to the next field and reads it as an unsigned 8-bit decimal number.
inline uint8_t ReadDataFileValue(DataFileField &field, std::string_view column)
{
	return ReadDataFieldInt<uint8_t>(field, column);
}

/// Moves to the next field and ORs together the 8-bit flags of its names joined by ","; empty is none.
template <typename Parser>
uint8_t ReadDataFlagList8(DataFileField &field, std::string_view column, Parser &&parser)
{
	return ParseDataRecordsWithCallback<uint8_t>(field, column, std::forward<Parser>(parser));
}

} // namespace morvellian
