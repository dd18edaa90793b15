#pragma once
// What the class and experience tables take from the data file reader: the named value check of a vertical
// file, the header mapping of a column file and the fraction reading of a fixed-point value.
#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

#include "data/data_file.hpp"

namespace morvellian {

/// The value field of the reader's current line after checking that the line carries `name`.
inline DataFileField ExpectDataFileField(NamedValueReader &reader, std::string_view name)
{
	return reader.ExpectNamedField(name);
}

/// Records for each column the mapper recognises its position in the file's header.
template <typename Mapper>
std::expected<void, DataFile::Error> MapDataFileColumns(DataFile &file, ColumnDefinition *begin, ColumnDefinition *end, Mapper &&mapper)
{
	return file.ParseHeader(begin, end, std::forward<Mapper>(mapper));
}

/// The digits after a decimal point rounded to 64ths, halves up (0..64).
inline uint8_t ParseFixedFraction64(std::string_view text)
{
	return ParseFractionTo64ths(text);
}

} // namespace morvellian
