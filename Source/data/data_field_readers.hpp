#pragma once
// Typed readers of one data-table cell that end the program on a bad value, naming the column.
//
// The Parse* forms read the cursor's current field; the Read* forms first move to the next field
// (`NextDataFieldOrDie`). Numbers are decimal digits with an optional leading "-" for signed types; text
// after the digits is ignored. No digit (the empty field included) is reported as non-numeric, a value
// beyond the type as out of range.
#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "data/data_file.hpp"

namespace morvellian {

template <typename T>
T ParseIntFieldOrDie(const DataFileField &field, std::string_view column)
{
	auto value = ParseDataInt<T>(field.text());
	if (!value.has_value()) {
		ReportDataFieldError(value.error() == ParseIntError::NotANumber ? DataFieldErrorKind::NotANumber : DataFieldErrorKind::OutOfRange,
		    field.path(), column, field);
	}
	return *value;
}

template <typename T>
T ReadDataFieldInt(DataFileField &field, std::string_view column)
{
	NextDataFieldOrDie(field);
	return ParseIntFieldOrDie<T>(field, column);
}

/// As `ReadDataFieldInt`, but an empty field leaves `value` as it is.
template <typename T>
void ReadOptionalIntFieldOrDie(DataFileField &field, std::string_view column, T &value)
{
	NextDataFieldOrDie(field);
	if (!field.text().empty())
		value = ParseIntFieldOrDie<T>(field, column);
}

/// Reads the cursor's current field as exactly N numbers joined by ",", each the digits at the start of
/// its piece. The first fault from the left is the result: a piece without digits is non-numeric, one
/// beyond the type out of range, a piece past the N-th or fewer than N pieces an invalid value.
template <typename T, std::size_t N>
std::expected<void, DataFieldErrorKind> ParseDataListField(const DataFileField &field, std::array<T, N> &values)
{
	const std::string_view text = field.text();
	std::size_t count = 0;
	for (std::size_t start = 0;;) {
		const std::size_t comma = text.find(',', start);
		if (count == N)
			return std::unexpected(DataFieldErrorKind::InvalidValue);
		auto value = ParseDataInt<T>(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
		if (!value.has_value())
			return std::unexpected(value.error() == ParseIntError::NotANumber ? DataFieldErrorKind::NotANumber : DataFieldErrorKind::OutOfRange);
		values[count++] = *value;
		if (comma == std::string_view::npos)
			break;
		start = comma + 1;
	}
	if (count != N)
		return std::unexpected(DataFieldErrorKind::InvalidValue);
	return {};
}

/// Moves to the next field and returns its text.
inline std::string ReadDataFieldText(DataFileField &field)
{
	NextDataFieldOrDie(field);
	return std::string(field.text());
}

/// Moves to the next field and reads it as names joined by ","; an empty field is no flag, any other
/// piece the parser refuses (an empty piece included, unless the parser takes it) is an invalid value
/// with the parser's error text as the detail line.
template <typename T, typename Parser>
T ParseDataRecordsWithCallback(DataFileField &field, std::string_view column, Parser &&parser)
{
	NextDataFieldOrDie(field);
	if (field.text().empty())
		return T {};
	auto flags = ParseDataFlags<T>(field.text(), parser);
	if (!flags.has_value())
		ReportDataFieldError(DataFieldErrorKind::InvalidValue, field.path(), column, field, flags.error());
	return *flags;
}

/// Moves to the next field, which must be exactly "true" or "false"; anything else is an invalid value
/// (reported without a detail line).
inline bool ReadDataBool(DataFileField &field, std::string_view column)
{
	NextDataFieldOrDie(field);
	if (field.text() == "true")
		return true;
	if (field.text() != "false")
		ReportDataFieldError(DataFieldErrorKind::InvalidValue, field.path(), column, field);
	return false;
}

/// Moves to the next field and maps its text with `parser` (std::expected<T, E> where E converts to a
/// string view); a failure is an invalid value with the parser's error text as the detail line.
template <typename Parser>
auto ReadNamedFieldOrDie(DataFileField &field, std::string_view column, Parser &&parser)
{
	NextDataFieldOrDie(field);
	auto value = parser(field.text());
	if (!value.has_value())
		ReportDataFieldError(DataFieldErrorKind::InvalidValue, field.path(), column, field, std::string_view(value.error()));
	return *value;
}

} // namespace morvellian
