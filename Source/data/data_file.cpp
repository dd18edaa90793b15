/*
 * Loads tab-separated text into one buffer and scans it in place, one field at a time. Scanning a
 * field records where it ends and where the next one starts, so moving on means building a token
 * at that position. A record cursor owns the current token and its field cursors point at that
 * same token; moving a field therefore moves the record too, and NextDataRecord continues from
 * wherever the fields stopped. Bad files and cells end in DataFatalError with a translated
 * message.
 */
#include "data/data_file.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "data/services.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

/// Scans a field that has not been scanned yet.
void ScanField(DataFileToken &token, const char *end)
{
	// Repeated text() calls on one field cost a single scan, since a scanned token keeps its
	// length and next.
	if (token.state != DataFileFieldState::NotScanned)
		return;
	const char *p = token.begin;
	while (p != end && *p != '\t' && *p != '\r' && *p != '\n')
		++p;
	token.length = static_cast<std::size_t>(p - token.begin);
	if (p != end && *p == '\t') {
		token.state = DataFileFieldState::EndOfField;
		token.next = p + 1;
		return;
	}
	token.state = ClassifyRecordEnd(p, end, &token.next);
}

/// Classifies the end of the record the token belongs to (scanning past its remaining fields).
DataFileFieldState RecordEnd(DataFileToken &token, const char *end, const char **next)
{
	// After a tab, next points into the same record, so the remaining fields are skipped up to the
	// line end. A token that already ended the record has its answer stored.
	ScanField(token, end);
	if (IsRecordEnd(token.state)) {
		*next = token.next;
		return token.state;
	}
	const char *p = token.next;
	while (p != end && *p != '\r' && *p != '\n')
		++p;
	return ClassifyRecordEnd(p, end, next);
}

DataFileToken TokenAt(const char *pos, const char *end)
{
	DataFileToken token;
	token.begin = pos;
	ScanField(token, end);
	return token;
}

} // namespace

// Expects pos at a CR, an LF or the end. CR LF counts as one line end; in "a\rb" the CR alone ends
// the record and the next one starts at b.
DataFileFieldState ClassifyRecordEnd(const char *pos, const char *end, const char **next)
{
	if (pos == end) {
		*next = end;
		return DataFileFieldState::EndOfFileUnterminated;
	}
	if (*pos == '\r') {
		++pos;
		if (pos == end) {
			*next = end;
			return DataFileFieldState::EndOfFileAfterCr;
		}
	}
	if (*pos != '\n') {
		*next = pos;
		return DataFileFieldState::LoneCarriageReturn;
	}
	*next = pos + 1;
	// A final newline closes the last record, so "a\n" holds one record and no empty one after it.
	return pos + 1 == end ? DataFileFieldState::EndOfFile : DataFileFieldState::EndOfRecord;
}

std::string_view ParseDataField(DataFileToken &token, const char *end)
{
	ScanField(token, end);
	return { token.begin, token.length };
}

DataFileStep AdvanceDataFileRecords(const char *pos, const char *end, unsigned n)
{
	DataFileStep result { TokenAt(pos, end), 0 };
	while (result.steps < n) {
		const char *next = nullptr;
		// At the end of the file the token stays in the last record, and steps below n tells the
		// caller that it stopped early.
		if (IsFileEnd(RecordEnd(result.token, end, &next)))
			break;
		result.token = TokenAt(next, end);
		++result.steps;
	}
	return result;
}

DataFileStep AdvanceDataFileFields(const char *pos, const char *end, unsigned n)
{
	DataFileStep result { TokenAt(pos, end), 0 };
	while (result.steps < n && !IsRecordEnd(result.token.state)) {
		result.token = TokenAt(result.token.next, end);
		++result.steps;
	}
	return result;
}

DataFileRecord::DataFileRecord(const char *begin, const char *end, unsigned row)
    : end_(end)
    , row_(row)
{
	if (begin != nullptr)
		token_ = TokenAt(begin, end);
}

DataFileField DataFileRecord::Fields(std::string_view path)
{
	// The field cursor borrows token_, so this record must outlive it. Column counting starts at 0
	// from the token's current position, so call this before any field has moved.
	return DataFileField(token_, end_, row_, path);
}

void NextDataRecord(DataFileRecord &record)
{
	if (record.AtEnd())
		return;
	const char *next = nullptr;
	if (IsFileEnd(RecordEnd(record.token_, record.end_, &next))) {
		// An empty token has a null begin, which is what AtEnd tests; row_ keeps the last record's
		// number.
		record.token_ = DataFileToken {};
		return;
	}
	record.token_ = TokenAt(next, record.end_);
	++record.row_;
}

bool DataFileField::AtRecordEnd() const
{
	ScanField(*token_, end_);
	return IsRecordEnd(token_->state);
}

bool DataFileField::Next()
{
	if (AtRecordEnd())
		return false;
	*token_ = TokenAt(token_->next, end_);
	++column_;
	return true;
}

void NextDataFieldOrDie(DataFileField &field)
{
	// The first call only marks the cursor as started, which lets a loader make the same call
	// before every column, the first included.
	if (!field.started_) {
		field.started_ = true;
		ScanField(*field.token_, field.end_);
		return;
	}
	if (!field.Next())
		ReportDataFileError(DataFile::Error::NotEnoughColumns, field.path_);
}

DataFile DataFile::FromBytes(std::vector<std::byte> bytes)
{
	DataFile file;
	file.buffer_ = std::move(bytes);
	// The pointers refer to the vector's heap storage, which moves along with the DataFile, so
	// they stay valid after a move.
	file.begin_ = reinterpret_cast<const char *>(file.buffer_.data());
	file.end_ = file.begin_ + file.buffer_.size();
	if (file.buffer_.size() >= 3 && std::memcmp(file.begin_, "\xEF\xBB\xBF", 3) == 0)
		file.begin_ += 3;
	file.body_ = file.begin_;
	return file;
}

DataFile DataFile::FromText(std::string_view text)
{
	std::vector<std::byte> bytes(text.size());
	// An empty vector may have a null data(), which memcpy must not receive even for zero bytes.
	if (!text.empty())
		std::memcpy(bytes.data(), text.data(), text.size());
	return FromBytes(std::move(bytes));
}

void DataFile::SkipHeaderOrDie(std::string_view path)
{
	const char *p = begin_;
	while (p != end_ && *p != '\r' && *p != '\n')
		++p;
	const char *next = nullptr;
	// A header that ends the file counts as no content, even with its newline present.
	if (IsFileEnd(ClassifyRecordEnd(p, end_, &next)))
		ReportDataFileError(Error::NoContent, path);
	body_ = next;
}

unsigned DataFile::CountRecords() const
{
	// Also guards the read of end_[-1] below.
	if (begin_ == end_)
		return 0;
	unsigned lines = static_cast<unsigned>(std::count(begin_, end_, '\n'));
	// An unterminated last line has no LF to count. "h\na\nb" has two, becomes three lines and
	// returns 2 without the header.
	if (end_[-1] != '\n')
		++lines;
	return lines < 2 ? 0 : lines - 1;
}

DataFileRecord DataFile::FirstRecord() const
{
	// Without a skipped header, body_ still equals begin_; if the content is empty too, the null
	// position makes the cursor start at its end.
	if (body_ == end_ && body_ == begin_)
		return DataFileRecord(nullptr, end_, 0);
	return DataFileRecord(body_, end_, body_ == begin_ ? 0 : 1);
}

std::expected<DataFile, DataFile::Error> LoadDataFile(std::string_view path)
{
	std::vector<std::byte> bytes;
	switch (ReadAsset(path, bytes)) {
	case AssetReadStatus::Ok: return DataFile::FromBytes(std::move(bytes));
	case AssetReadStatus::NotFound: return std::unexpected(DataFile::Error::NotFound);
	case AssetReadStatus::OpenFailed: return std::unexpected(DataFile::Error::OpenFailed);
	case AssetReadStatus::ReadFailed: break;
	}
	return std::unexpected(DataFile::Error::BadRead);
}

DataFile LoadDataFileOrDie(std::string_view path)
{
	auto file = LoadDataFile(path);
	if (!file)
		ReportDataFileError(file.error(), path);
	// DataFile cannot be copied, so the value has to be moved out of the expected.
	return std::move(*file);
}

void ReportDataFileError(DataFile::Error error, std::string_view path)
{
	std::string_view pattern;
	switch (error) {
	case DataFile::Error::NoContent:
		pattern = "{0} is incomplete, please check the file contents.";
		break;
	case DataFile::Error::NotEnoughColumns:
		pattern = "Your {0} file doesn't have the expected columns, please make sure it matches the documented format.";
		break;
	default:
		pattern = "Unable to load data from file {0}";
		break;
	}
	// The pattern is chosen at run time, so fmt cannot check it while compiling; numbered
	// placeholders let a translation reorder the arguments.
	DataFatalError(fmt::format(fmt::runtime(TranslateText(pattern)), path));
}

void ReportDataFieldError(DataFieldErrorKind kind, std::string_view path, std::string_view columnName,
    const DataFileField &field, std::string_view details)
{
	std::string_view pattern;
	switch (kind) {
	case DataFieldErrorKind::NotANumber:
		pattern = "Non-numeric value {0} for {1} in {2} at row {3} and column {4}";
		break;
	case DataFieldErrorKind::OutOfRange:
		pattern = "Out of range value {0} for {1} in {2} at row {3} and column {4}";
		break;
	default:
		pattern = "Invalid value {0} for {1} in {2} at row {3} and column {4}";
		break;
	}
	std::string message = fmt::format(fmt::runtime(TranslateText(pattern)), field.text(), columnName, path, field.row(), field.column());
	if (!details.empty()) {
		message += '\n';
		message += details;
	}
	DataFatalError(message);
}

NamedValueReader::NamedValueReader(const DataFile &file, std::string_view path)
    : record_(file.FirstRecord())
    , path_(path)
{
}

// The returned cursor points into record_, so use it before calling Next and while this reader
// lives.
DataFileField NamedValueReader::ExpectNamedField(std::string_view name)
{
	if (record_.AtEnd())
		DataFatalError(fmt::format("Missing field {} in {}", name, path_));
	DataFileField field = record_.Fields(path_);
	NextDataFieldOrDie(field);
	if (field.text() != name)
		DataFatalError(fmt::format("Unexpected field in {}: got {}, expected {}", path_, field.text(), name));
	// Steps from the name to the value; a line without a second cell reports NotEnoughColumns.
	NextDataFieldOrDie(field);
	return field;
}

// Scales the digits to seven decimal places, where 1/64 is 156250, and adds half of that to round.
// "5" becomes 5000000 and gives 32; "9999999" gives 64, a whole unit the caller must carry. No
// digits give 0.
uint8_t ParseFractionTo64ths(std::string_view text, const char **endOut)
{
	uint32_t f = 0;
	std::size_t digits = 0;
	while (digits < text.size() && digits < 7 && text[digits] >= '0' && text[digits] <= '9') {
		f = f * 10 + static_cast<uint32_t>(text[digits] - '0');
		++digits;
	}
	if (endOut != nullptr) {
		// Digits past the seventh do not affect the result but are still consumed.
		std::size_t i = digits;
		while (i < text.size() && text[i] >= '0' && text[i] <= '9')
			++i;
		*endOut = text.data() + i;
	}
	for (std::size_t i = digits; i < 7; ++i)
		f *= 10;
	return static_cast<uint8_t>((f + 78125) / 156250);
}

} // namespace morvellian
