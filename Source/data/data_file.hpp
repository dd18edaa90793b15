#pragma once
// DataFile: one tab-separated data table loaded whole, with cursors over its records (lines) and fields
// (cells). Field texts are views into the loaded buffer; cursors borrow the DataFile and must not outlive
// it. A leading UTF-8 byte-order mark is skipped; only TAB, CR and LF are special.
//
// Loading goes through the asset reader installed in data/services.hpp (LoadDataFile); DataFile::FromBytes
// and DataFile::FromText parse a table already in memory. Every failure of the *OrDie calls and of
// ReportDataFileError / ReportDataFieldError ends the program through DataFatalError with a message that
// names the file, row and column.
//
// A typical loader:
//   DataFile file = LoadDataFileOrDie(path);
//   file.SkipHeaderOrDie(path);
//   for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
//       DataFileField field = record.Fields(path);
//       NextDataFieldOrDie(field); // stays on column 0
//       ... TsvFieldText(field) ...
//       NextDataFieldOrDie(field); // column 1
//   }
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace morvellian {

enum class DataFileFieldState : uint8_t {
	NotScanned = 0,
	EndOfField = 1,
	EndOfRecord = 2,
	LoneCarriageReturn = 3,
	EndOfFile = 4,
	EndOfFileAfterCr = 5,
	EndOfFileUnterminated = 6,
};

constexpr bool IsRecordEnd(DataFileFieldState s) { return static_cast<uint8_t>(s) >= 2; }
constexpr bool IsFileEnd(DataFileFieldState s) { return static_cast<uint8_t>(s) >= 4; }

/// One field: its text (once scanned), where scanning continues, and how the field ended.
struct DataFileToken {
	const char *begin = nullptr;
	std::size_t length = 0;
	const char *next = nullptr;
	DataFileFieldState state = DataFileFieldState::NotScanned;
};

struct DataFileStep {
	DataFileToken token;
	unsigned steps = 0;
};

/// The state at a CR, an LF or the end of content, and where the next record starts.
DataFileFieldState ClassifyRecordEnd(const char *pos, const char *end, const char **next);
/// Scans the field that starts at token.begin (if not scanned yet) and returns its text.
std::string_view ParseDataField(DataFileToken &token, const char *end);
/// Steps over up to n records from the field at pos; stops early at the end of the file.
DataFileStep AdvanceDataFileRecords(const char *pos, const char *end, unsigned n);
/// Steps over up to n fields from the field at pos; stops early at the end of the record.
DataFileStep AdvanceDataFileFields(const char *pos, const char *end, unsigned n);

class DataFileField;

/// Cursor over one record. A cursor whose position is null is the end of the records.
class DataFileRecord {
public:
	DataFileRecord() = default;
	DataFileRecord(const char *begin, const char *end, unsigned row);

	[[nodiscard]] bool AtEnd() const { return token_.begin == nullptr; }
	[[nodiscard]] unsigned row() const { return row_; }
	/// A field cursor on this record's first field.
	DataFileField Fields(std::string_view path);
	DataFileToken &token() { return token_; }
	[[nodiscard]] const char *end() const { return end_; }

private:
	friend void NextDataRecord(DataFileRecord &record);
	DataFileToken token_;
	const char *end_ = nullptr;
	unsigned row_ = 0;
};

/// Moves the cursor to the next record (the rest of the current one is ignored).
void NextDataRecord(DataFileRecord &record);

/// Cursor over the fields of one record.
class DataFileField {
public:
	DataFileField(DataFileToken &token, const char *end, unsigned row, std::string_view path)
	    : token_(&token)
	    , end_(end)
	    , row_(row)
	    , path_(path)
	{
	}

	[[nodiscard]] unsigned row() const { return row_; }
	[[nodiscard]] unsigned column() const { return column_; }
	[[nodiscard]] std::string_view path() const { return path_; }
	/// The current field's text.
	[[nodiscard]] std::string_view text() const { return ParseDataField(*token_, end_); }
	/// True when the current field is the last of its record.
	[[nodiscard]] bool AtRecordEnd() const;
	/// Moves one field on; false (and no move) when the record has no further field.
	bool Next();

private:
	friend void NextDataFieldOrDie(DataFileField &field);
	DataFileToken *token_;
	const char *end_;
	unsigned row_;
	unsigned column_ = 0;
	std::string_view path_;
	bool started_ = false;
};

inline std::string_view TsvFieldText(const DataFileField &field) { return field.text(); }

/// The first call stays on column 0; every further call moves one field on. A record without a further
/// field reports NotEnoughColumns.
void NextDataFieldOrDie(DataFileField &field);

struct ColumnDefinition {
	uint8_t type = 0;
	uint32_t skipLength = 0;
	/// The mapper's answer for a header cell that names no column of the loader.
	struct Error { };
};

class DataFile {
public:
	enum class Error : uint8_t {
		NotFound = 0,
		OpenFailed = 1,
		BadRead = 2,
		NoContent = 3,
		NotEnoughColumns = 4,
	};

	/// A table over bytes already in memory (taken over).
	static DataFile FromBytes(std::vector<std::byte> bytes);
	static DataFile FromText(std::string_view text);

	DataFile(DataFile &&) noexcept = default;
	DataFile &operator=(DataFile &&) noexcept = default;
	DataFile(const DataFile &) = delete;
	DataFile &operator=(const DataFile &) = delete;

	[[nodiscard]] std::string_view content() const { return { begin_, static_cast<std::size_t>(end_ - begin_) }; }
	[[nodiscard]] const char *begin() const { return begin_; }
	[[nodiscard]] const char *end() const { return end_; }
	[[nodiscard]] const char *body() const { return body_; }

	/// Skips the header line; reports NoContent when nothing follows it.
	void SkipHeaderOrDie(std::string_view path);

	/// Maps the header's cells to the loader's columns (see ColumnDefinition). The mapper takes a cell's
	/// text and returns std::expected<T, ColumnDefinition::Error> with T an 8-bit column enumeration.
	template <typename Mapper>
	std::expected<void, Error> ParseHeader(ColumnDefinition *begin, ColumnDefinition *end, Mapper &&mapper);

	/// The number of records, a reservation hint only.
	[[nodiscard]] unsigned CountRecords() const;

	/// A cursor on the first record of the body (row 1 after a skipped header, row 0 otherwise).
	[[nodiscard]] DataFileRecord FirstRecord() const;

private:
	DataFile() = default;
	std::vector<std::byte> buffer_;
	const char *begin_ = nullptr;
	const char *end_ = nullptr;
	const char *body_ = nullptr;
};

/// Reads the table through the installed asset reader.
std::expected<DataFile, DataFile::Error> LoadDataFile(std::string_view path);
DataFile LoadDataFileOrDie(std::string_view path);
[[noreturn]] void ReportDataFileError(DataFile::Error error, std::string_view path);

/// Free-function names of the DataFile operations.
inline void SkipDataFileHeaderOrDie(DataFile &file, std::string_view path) { file.SkipHeaderOrDie(path); }
inline unsigned CountDataFileRecords(const DataFile &file) { return file.CountRecords(); }
template <typename Mapper>
std::expected<void, DataFile::Error> ParseDataFileHeader(DataFile &file, ColumnDefinition *begin, ColumnDefinition *end, Mapper &&mapper)
{
	return file.ParseHeader(begin, end, std::forward<Mapper>(mapper));
}

enum class DataFieldErrorKind : uint8_t {
	NotANumber = 0,
	OutOfRange = 1,
	InvalidValue = 2,
};

/// Ends the program for one bad cell, naming the value, column name, file, row and column.
[[noreturn]] void ReportDataFieldError(DataFieldErrorKind kind, std::string_view path, std::string_view columnName,
    const DataFileField &field, std::string_view details = {});

/// Walks the mapped columns of one record: for each definition, steps over its skipLength fields (a record
/// that ends first reports NotEnoughColumns) and calls fn(definition, field).
template <typename Fn>
void ReadMappedRecord(DataFileRecord &record, const ColumnDefinition *begin, const ColumnDefinition *end, std::string_view path, Fn &&fn);

/// Cursor over a name-value table (a name, a TAB and a value on every line after the header).
class NamedValueReader {
public:
	NamedValueReader(const DataFile &file, std::string_view path);
	/// The value cell of the current record after checking that its name cell equals `name`.
	DataFileField ExpectNamedField(std::string_view name);
	/// Moves to the next record.
	void Next() { NextDataRecord(record_); }

private:
	DataFileRecord record_;
	std::string_view path_;
};

// Typed cell parsers.

enum class ParseIntError : uint8_t {
	NotANumber,
	OutOfRange
};

/// Decimal digits with an optional leading "-" for signed targets; stops at the first non-digit.
template <typename T>
std::expected<T, ParseIntError> ParseDataInt(std::string_view text);

/// The fraction digits of a fixed-point value with 6 fractional bits, rounded to the nearest 1/64 (0 to 64).
/// When `endOut` is given it is set past all the digits.
uint8_t ParseFractionTo64ths(std::string_view text, const char **endOut = nullptr);

/// Splits the cell at "," and ORs the flags the mapper gives for each piece (std::expected<T, std::string>).
template <typename T, typename Mapper>
std::expected<T, std::string> ParseDataFlags(std::string_view text, Mapper &&mapper);

// Template definitions.

template <typename Mapper>
std::expected<void, DataFile::Error> DataFile::ParseHeader(ColumnDefinition *begin, ColumnDefinition *end, Mapper &&mapper)
{
	DataFileRecord header(begin_, end_, 0);
	std::bitset<255> seen;
	ColumnDefinition *slot = begin;
	if (!header.AtEnd()) {
		DataFileField field = header.Fields({});
		unsigned previous = 0;
		bool anyMapped = false;
		while (slot != end) {
			auto mapped = mapper(field.text());
			if (mapped.has_value()) {
				const auto type = static_cast<std::size_t>(static_cast<uint8_t>(*mapped));
				if (type >= seen.size())
					throw std::out_of_range("invalid bitset position");
				if (!seen.test(type)) {
					seen.set(type);
					slot->type = static_cast<uint8_t>(type);
					slot->skipLength = anyMapped ? field.column() - previous - 1 : field.column();
					previous = field.column();
					anyMapped = true;
					++slot;
				}
			}
			if (slot == end || !field.Next())
				break;
		}
		NextDataRecord(header);
	}
	if (header.AtEnd())
		return std::unexpected(Error::NoContent);
	body_ = header.token().begin;
	if (slot != end)
		return std::unexpected(Error::NotEnoughColumns);
	return {};
}

template <typename Fn>
void ReadMappedRecord(DataFileRecord &record, const ColumnDefinition *begin, const ColumnDefinition *end, std::string_view path, Fn &&fn)
{
	DataFileField field = record.Fields(path);
	NextDataFieldOrDie(field);
	bool stepAfterPrevious = false;
	for (const ColumnDefinition *def = begin; def != end; ++def) {
		const uint32_t steps = def->skipLength + (stepAfterPrevious ? 1 : 0);
		for (uint32_t i = 0; i < steps; ++i)
			NextDataFieldOrDie(field);
		fn(*def, field);
		stepAfterPrevious = true;
	}
}

template <typename T>
std::expected<T, ParseIntError> ParseDataInt(std::string_view text)
{
	static_assert(std::is_integral_v<T>);
	std::size_t i = 0;
	bool negative = false;
	if constexpr (std::is_signed_v<T>) {
		if (!text.empty() && text[0] == '-') {
			negative = true;
			i = 1;
		}
	}
	if (i >= text.size() || text[i] < '0' || text[i] > '9')
		return std::unexpected(ParseIntError::NotANumber);
	// Accumulate the magnitude in the unsigned type, checking against the limit of the sign.
	using U = std::make_unsigned_t<T>;
	const U limit = negative ? static_cast<U>(U(std::numeric_limits<T>::max()) + 1U) : static_cast<U>(std::numeric_limits<T>::max());
	U value = 0;
	bool overflow = false;
	for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
		const auto digit = static_cast<U>(text[i] - '0');
		if (value > static_cast<U>((limit - digit) / 10U))
			overflow = true;
		else
			value = static_cast<U>(value * 10U + digit);
	}
	if (overflow)
		return std::unexpected(ParseIntError::OutOfRange);
	if (negative)
		return static_cast<T>(static_cast<T>(0) - static_cast<T>(value - 1U) - static_cast<T>(1));
	return static_cast<T>(value);
}

template <typename T, typename Mapper>
std::expected<T, std::string> ParseDataFlags(std::string_view text, Mapper &&mapper)
{
	T flags {};
	while (true) {
		const std::size_t comma = text.find(',');
		auto flag = mapper(text.substr(0, comma));
		if (!flag.has_value())
			return std::unexpected(std::string(flag.error()));
		flags = static_cast<T>(flags | *flag);
		if (comma == std::string_view::npos)
			break;
		text.remove_prefix(comma + 1);
	}
	return flags;
}

} // namespace morvellian
