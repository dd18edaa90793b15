/*
 * Checks the tab-separated reader from single bytes up to loaded files. Text becomes a DataFile,
 * its header is skipped or mapped to columns, and records then hand out fields that the typed
 * parsers turn into numbers, lists and flags. Lower-level parsers report errors as values, while
 * the calls ending in OrDie and the mapped and named readers stop with a fatal message, which
 * FatalMessageOf captures for comparison. Rows and columns in messages count from 0, the header
 * being row 0.
 */
#include "data/data_file.hpp"
#include "data/data_field_readers.hpp"

#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "core/data/fatal_capture.hpp"
#include "data/services.hpp"

namespace morvellian {
namespace {

using test::FatalMessageOf;

// Reads each record until its fields run out. The first field is taken with the call that stops on
// failure, and Next then returns false at the end of the record. The file name given to Fields
// serves for error messages.
std::vector<std::vector<std::string>> Rows(const DataFile &file)
{
	std::vector<std::vector<std::string>> rows;
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		std::vector<std::string> cells;
		DataFileField field = record.Fields("t.tsv");
		NextDataFieldOrDie(field);
		cells.emplace_back(field.text());
		while (field.Next())
			cells.emplace_back(field.text());
		rows.push_back(std::move(cells));
	}
	return rows;
}

using Table = std::vector<std::vector<std::string>>;

TEST(DataFileTest, LineEndingsBomAndLoneCr)
{
	// Tabs separate fields and do not end them, so `\tc d\t` holds three: an empty one, `c d`, and
	// another empty one.
	const Table expected { { "a", "b" }, { "", "c d", "" }, { "last" } };
	// The same table with LF, with CRLF, with a byte order mark and lone CRs, and with a final LF.
	// A line end after the last record must not add an empty record.
	for (std::string_view text : { "h1\th2\na\tb\n\tc d\t\nlast", "h1\th2\r\na\tb\r\n\tc d\t\r\nlast\r\n", "\xEF\xBB\xBFh1\th2\na\tb\r\tc d\t\nlast\r",
	         "h1\th2\na\tb\n\tc d\t\nlast\n" }) {
		DataFile file = DataFile::FromText(text);
		file.SkipHeaderOrDie("t.tsv");
		EXPECT_EQ(Rows(file), expected) << text;
		EXPECT_EQ(file.FirstRecord().row(), 1U);
	}
	// A byte order mark is removed only when it is complete; its first two bytes alone count as
	// content.
	EXPECT_EQ(DataFile::FromText("\xEF\xBB").content(), "\xEF\xBB");
	EXPECT_EQ(DataFile::FromText("\xEF\xBB\xBFx").content(), "x");
	// Without a skipped header the first line is row 0.
	EXPECT_EQ(DataFile::FromText("x\ny").FirstRecord().row(), 0U);
	EXPECT_TRUE(DataFile::FromText("").FirstRecord().AtEnd());
}

TEST(DataFileTest, FieldStates)
{
	// Contains each kind of line end once: CRLF after b, a lone CR after c, LF after d, and a CR
	// as the very last byte.
	const std::string_view text = "a\tb\r\nc\rd\ne\r";
	const char *end = text.data() + text.size();
	struct Step {
		std::string_view text;
		DataFileFieldState state;
	};
	const Step steps[] = { { "a", DataFileFieldState::EndOfField }, { "b", DataFileFieldState::EndOfRecord }, { "c", DataFileFieldState::LoneCarriageReturn },
		{ "d", DataFileFieldState::EndOfRecord }, { "e", DataFileFieldState::EndOfFileAfterCr } };
	const char *pos = text.data();
	for (const Step &s : steps) {
		// With a step count of 0 the call describes the field at `pos` without moving past it;
		// `next` then leads to the following field or record.
		DataFileStep step = AdvanceDataFileFields(pos, end, 0);
		EXPECT_EQ(ParseDataField(step.token, end), s.text);
		EXPECT_EQ(step.token.state, s.state);
		pos = step.token.next;
	}
	const char *next = nullptr;
	EXPECT_EQ(ClassifyRecordEnd(end, end, &next), DataFileFieldState::EndOfFileUnterminated);
	std::string_view lf = "x\n";
	// An LF that is the last byte gives EndOfFile, not EndOfRecord, so a reader does not expect
	// one more record.
	EXPECT_EQ(AdvanceDataFileFields(lf.data(), lf.data() + 2, 0).token.state, DataFileFieldState::EndOfFile);
	// Stepping stops early at the end of the record or of the file and says how far it got.
	EXPECT_EQ(AdvanceDataFileFields(text.data(), end, 5).steps, 1U);
	// Ten steps are asked for but three are possible, from a to c, d and e. The lone CR after c
	// counts as the end of a record here.
	DataFileStep records = AdvanceDataFileRecords(text.data(), end, 10);
	EXPECT_EQ(records.steps, 3U);
	EXPECT_EQ(ParseDataField(records.token, end), "e");
}

TEST(DataFileTest, CountRecords)
{
	EXPECT_EQ(DataFile::FromText("").CountRecords(), 0U);
	EXPECT_EQ(DataFile::FromText("h\n").CountRecords(), 0U);
	// The header is left out, and a last line without a line end still counts: `h\na\nb` gives 2.
	EXPECT_EQ(DataFile::FromText("h\na\nb").CountRecords(), 2U);
	EXPECT_EQ(DataFile::FromText("h\na\nb\n").CountRecords(), 2U);
	// Reading does split records at a lone CR, so this count can be lower than the number of
	// records read.
	EXPECT_EQ(DataFile::FromText("h\ra\rb").CountRecords(), 0U); // lone CRs are not counted
}

TEST(DataFileTest, HeaderOnlyAndShortRecordsAreFatal)
{
	const std::string incomplete = "txtdata\\x.tsv is incomplete, please check the file contents.";
	for (std::string_view text : { "h1\th2", "h1\th2\n", "h1\th2\r\n", "h1\r", "" }) {
		EXPECT_EQ(FatalMessageOf([&] { DataFile::FromText(text).SkipHeaderOrDie("txtdata\\x.tsv"); }), incomplete) << text;
		ColumnDefinition cols[1];
		// The mapper accepts any column name, so the error can only come from the lack of data
		// after the header.
		auto result = DataFile::FromText(text).ParseHeader(cols, cols + 1, [](std::string_view) { return std::expected<uint8_t, ColumnDefinition::Error>(0); });
		ASSERT_FALSE(result.has_value());
		EXPECT_EQ(result.error(), DataFile::Error::NoContent);
	}
	DataFile file = DataFile::FromText("h\na\n");
	file.SkipHeaderOrDie("t.tsv");
	DataFileRecord record = file.FirstRecord();
	// The record has a single field. The first read succeeds, and the second has nothing left and
	// ends with the message about columns.
	DataFileField field = record.Fields("txtdata\\t.tsv");
	NextDataFieldOrDie(field);
	EXPECT_EQ(FatalMessageOf([&] { NextDataFieldOrDie(field); }),
	    "Your txtdata\\t.tsv file doesn't have the expected columns, please make sure it matches the documented format.");
}

enum class Col : uint8_t {
	Name,
	Level,
	Speed
};

// An unknown name is answered with an error, which makes the header parser skip that column and
// not fail. Names have to match exactly.
std::expected<Col, ColumnDefinition::Error> MapColumn(std::string_view name)
{
	if (name == "name")
		return Col::Name;
	if (name == "level")
		return Col::Level;
	if (name == "speed")
		return Col::Speed;
	return std::unexpected(ColumnDefinition::Error {});
}

TEST(DataFileTest, MappedHeaderReadsColumnsFromTheirPlaces)
{
	// Wanted columns stand at places 1, 3 and 4. The second `name` at place 5 is ignored, and the
	// second record may end after `level` because no mapped column follows.
	DataFile file = DataFile::FromText("unused\tspeed\tother\tname\tlevel\tname\textra\n"
	                                   "x\t7\ty\tbat\t3\tignored\tz\n"
	                                   "x\t9\ty\trat\t4\n");
	ColumnDefinition cols[3];
	ASSERT_TRUE(file.ParseHeader(cols, cols + 3, MapColumn).has_value());
	// Definitions come in the order of the file, not of the enum. skipLength counts the unwanted
	// columns since the previous wanted one: 1 before speed, 1 before name, 0 before level.
	EXPECT_EQ(cols[0].type, static_cast<uint8_t>(Col::Speed));
	EXPECT_EQ(cols[0].skipLength, 1U);
	EXPECT_EQ(cols[1].type, static_cast<uint8_t>(Col::Name));
	EXPECT_EQ(cols[1].skipLength, 1U);
	EXPECT_EQ(cols[2].skipLength, 0U);
	std::vector<std::map<uint8_t, std::string>> got;
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		std::map<uint8_t, std::string> row;
		ReadMappedRecord(record, cols, cols + 3, "t.tsv", [&](const ColumnDefinition &def, DataFileField &field) { row[def.type] = field.text(); });
		got.push_back(row);
	}
	ASSERT_EQ(got.size(), 2U);
	EXPECT_EQ(got[0][static_cast<uint8_t>(Col::Name)], "bat");
	EXPECT_EQ(got[0][static_cast<uint8_t>(Col::Speed)], "7");
	EXPECT_EQ(got[1][static_cast<uint8_t>(Col::Level)], "4");

	// A record that ends before a mapped column.
	DataFile shortRow = DataFile::FromText("name\tlevel\nbat\n");
	ColumnDefinition two[2];
	ASSERT_TRUE(shortRow.ParseHeader(two, two + 2, MapColumn).has_value());
	DataFileRecord record = shortRow.FirstRecord();
	EXPECT_EQ(FatalMessageOf([&] { ReadMappedRecord(record, two, two + 2, "m.tsv", [](const ColumnDefinition &, DataFileField &) {}); }),
	    "Your m.tsv file doesn't have the expected columns, please make sure it matches the documented format.");

	// A header that lacks a wanted column.
	DataFile lacking = DataFile::FromText("name\tother\nbat\tx\n");
	// Three columns are wanted and one is found. The header still counts as read, so the first
	// record is row 1 even after the error.
	auto result = lacking.ParseHeader(cols, cols + 3, MapColumn);
	ASSERT_FALSE(result.has_value());
	EXPECT_EQ(result.error(), DataFile::Error::NotEnoughColumns);
	EXPECT_EQ(lacking.FirstRecord().row(), 1U);
	// A mapper answering 255 is a loader bug.
	ColumnDefinition one[1];
	EXPECT_THROW((void)DataFile::FromText("a\nb\n").ParseHeader(one, one + 1, [](std::string_view) { return std::expected<uint8_t, ColumnDefinition::Error>(255); }),
	    std::out_of_range);
}

TEST(DataFileTest, FieldErrorMessages)
{
	// The record has three fields: `ok`, `12x` and an empty one. A number may be followed by other
	// text, so the second gives 12, while the empty field has no digits and is an error.
	DataFile file = DataFile::FromText("h\th\th\nok\t12x\t\n");
	file.SkipHeaderOrDie("t.tsv");
	DataFileRecord record = file.FirstRecord();
	DataFileField field = record.Fields("txtdata\\m.tsv");
	NextDataFieldOrDie(field);
	NextDataFieldOrDie(field);
	EXPECT_EQ(ParseDataInt<int32_t>(field.text()).value(), 12);
	NextDataFieldOrDie(field);
	EXPECT_EQ(ParseDataInt<int32_t>(field.text()).error(), ParseIntError::NotANumber);
	// The double space in the message is where the empty value stands. The third field is column 2
	// because counting starts at 0.
	EXPECT_EQ(FatalMessageOf([&] { ReportDataFieldError(DataFieldErrorKind::NotANumber, "txtdata\\m.tsv", "hitPoints", field); }),
	    "Non-numeric value  for hitPoints in txtdata\\m.tsv at row 1 and column 2");
	EXPECT_EQ(FatalMessageOf([&] { ReportDataFieldError(DataFieldErrorKind::OutOfRange, "p", "c", field); }), "Out of range value  for c in p at row 1 and column 2");
	EXPECT_EQ(FatalMessageOf([&] { ReportDataFieldError(DataFieldErrorKind::InvalidValue, "p", "c", field, "Unknown enum value."); }),
	    "Invalid value  for c in p at row 1 and column 2\nUnknown enum value.");
}

TEST(DataFileTest, ListFieldTakesExactlyItsCountAndNamesTheFirstFault)
{
	struct Case {
		const char *cell;
		std::expected<std::array<uint8_t, 3>, DataFieldErrorKind> result;
	};
	// Items are checked from left to right before the count is judged: `x,256` is too short as
	// well, but its first item already fails as not a number.
	const Case cases[] = {
		{ "1,2,255", std::array<uint8_t, 3> { 1, 2, 255 } },
		{ "7x,0,3y", std::array<uint8_t, 3> { 7, 0, 3 } }, // text after an item's digits is ignored
		{ "1,2", std::unexpected(DataFieldErrorKind::InvalidValue) },
		{ "1,2,3,4", std::unexpected(DataFieldErrorKind::InvalidValue) },
		{ "1,2,3,x", std::unexpected(DataFieldErrorKind::InvalidValue) }, // a fourth piece, whatever it holds
		{ "1,,3", std::unexpected(DataFieldErrorKind::NotANumber) },
		{ "", std::unexpected(DataFieldErrorKind::NotANumber) },
		{ "1,256,x", std::unexpected(DataFieldErrorKind::OutOfRange) }, // the leftmost fault wins
		{ "x,256", std::unexpected(DataFieldErrorKind::NotANumber) },
	};
	for (const Case &c : cases) {
		DataFile file = DataFile::FromText(std::string("h\n") + c.cell + "\n");
		file.SkipHeaderOrDie("t.tsv");
		DataFileRecord record = file.FirstRecord();
		DataFileField field = record.Fields("t.tsv");
		NextDataFieldOrDie(field);
		std::array<uint8_t, 3> values {};
		const std::expected<void, DataFieldErrorKind> parsed = ParseDataListField(field, values);
		// Has to be an ASSERT: the lines below read the value or the error of both sides, and that
		// is valid only when both agree on which one they hold.
		ASSERT_EQ(parsed.has_value(), c.result.has_value()) << c.cell;
		if (parsed.has_value())
			EXPECT_EQ(values, *c.result) << c.cell;
		else
			EXPECT_EQ(parsed.error(), c.result.error()) << c.cell;
	}
	std::array<int8_t, 2> signedValues {};
	DataFile file = DataFile::FromText("h\n-128,127\n");
	file.SkipHeaderOrDie("t.tsv");
	DataFileRecord record = file.FirstRecord();
	DataFileField field = record.Fields("t.tsv");
	NextDataFieldOrDie(field);
	ASSERT_TRUE(ParseDataListField(field, signedValues).has_value());
	EXPECT_EQ(signedValues, (std::array<int8_t, 2> { -128, 127 }));
}

TEST(DataFileTest, TypedParsers)
{
	EXPECT_EQ(ParseDataInt<int8_t>("-128").value(), -128);
	EXPECT_EQ(ParseDataInt<int8_t>("127").value(), 127);
	EXPECT_EQ(ParseDataInt<int8_t>("128").error(), ParseIntError::OutOfRange);
	EXPECT_EQ(ParseDataInt<int8_t>("-129").error(), ParseIntError::OutOfRange);
	EXPECT_EQ(ParseDataInt<uint8_t>("255").value(), 255);
	// A minus sign is not accepted for unsigned types, so this is not a number, and not a value
	// out of range.
	EXPECT_EQ(ParseDataInt<uint8_t>("-1").error(), ParseIntError::NotANumber);
	EXPECT_EQ(ParseDataInt<uint16_t>("65536").error(), ParseIntError::OutOfRange);
	EXPECT_EQ(ParseDataInt<int64_t>("-9223372036854775808").value(), INT64_MIN);
	EXPECT_EQ(ParseDataInt<uint64_t>("18446744073709551615").value(), UINT64_MAX);
	EXPECT_EQ(ParseDataInt<uint64_t>("18446744073709551616").error(), ParseIntError::OutOfRange);
	EXPECT_EQ(ParseDataInt<int32_t>("-").error(), ParseIntError::NotANumber);
	EXPECT_EQ(ParseDataInt<int32_t>("+1").error(), ParseIntError::NotANumber);
	EXPECT_EQ(ParseDataInt<int32_t>("-0").value(), 0);

	// The digits are those after a decimal point, scaled by 64 and rounded: 0.5 gives 32 and 0.125
	// gives 8. 0.999 gives 63.9 and so 64, a whole unit that a caller has to be ready for.
	EXPECT_EQ(ParseFractionTo64ths("5"), 32);
	EXPECT_EQ(ParseFractionTo64ths("125"), 8);
	EXPECT_EQ(ParseFractionTo64ths("999"), 64);
	EXPECT_EQ(ParseFractionTo64ths("0078"), 0);
	const std::string_view long7 = "00781259999x";
	const char *end = nullptr;
	// 0.0078125 * 64 is exactly 0.5 and this value is slightly above it, so it rounds to 1, where
	// 0.0078 gave 0. `end` passes all eleven digits and stops at the x.
	EXPECT_EQ(ParseFractionTo64ths(long7, &end), 1);
	EXPECT_EQ(end, long7.data() + 11);

	auto mapFlag = [](std::string_view piece) -> std::expected<uint32_t, std::string> {
		if (piece == "fire")
			return 1U;
		if (piece == "cold")
			return 4U;
		return std::unexpected(std::string("Unknown flag value."));
	};
	// The values of the pieces are joined bit by bit: 1 | 4 = 5. One unknown piece fails the whole
	// list, and the mapper's own text is handed on.
	EXPECT_EQ((ParseDataFlags<uint32_t>("fire,cold", mapFlag).value()), 5U);
	EXPECT_EQ((ParseDataFlags<uint32_t>("cold", mapFlag).value()), 4U);
	EXPECT_EQ((ParseDataFlags<uint32_t>("fire,x", mapFlag).error()), "Unknown flag value.");
}

TEST(DataFileTest, NamedValues)
{
	DataFile file = DataFile::FromText("name\tvalue\nlevel\t5 extra\nspeed\t7\n");
	file.SkipHeaderOrDie("v.tsv");
	NamedValueReader reader(file, "v.tsv");
	// Checks the name in the current record and returns the field after it, hence column 1. The
	// reader stays on the record until Next is called.
	DataFileField level = reader.ExpectNamedField("level");
	EXPECT_EQ(level.column(), 1U);
	EXPECT_EQ(ParseDataInt<int>(level.text()).value(), 5);
	reader.Next();
	// A wrong name is fatal, so entries must stand in the expected order. The failed call does not
	// move on, and the right name still works afterwards.
	EXPECT_EQ(FatalMessageOf([&] { reader.ExpectNamedField("level"); }), "Unexpected field in v.tsv: got speed, expected level");
	(void)reader.ExpectNamedField("speed");
	reader.Next();
	// Past the last record the message says that the field is missing and no longer names what was
	// found.
	EXPECT_EQ(FatalMessageOf([&] { reader.ExpectNamedField("more"); }), "Missing field more in v.tsv");

	DataFile noTab = DataFile::FromText("name\tvalue\nlevel\n");
	noTab.SkipHeaderOrDie("n.tsv");
	NamedValueReader r2(noTab, "n.tsv");
	EXPECT_EQ(FatalMessageOf([&] { r2.ExpectNamedField("level"); }),
	    "Your n.tsv file doesn't have the expected columns, please make sure it matches the documented format.");
}

TEST(DataFileTest, LoadsThroughTheAssetReader)
{
	EXPECT_EQ(LoadDataFile("txtdata\\a.tsv").error(), DataFile::Error::NotFound); // no reader installed
	const AssetReader previous = SetAssetReader([](std::string_view path, std::vector<std::byte> &bytes) {
		if (path == "txtdata\\a.tsv") {
			const char text[] = "\xEF\xBB\xBFh\nrow\n";
			// One less than the array size, to leave out the terminating zero of the string
			// literal.
			bytes.resize(sizeof(text) - 1);
			std::memcpy(bytes.data(), text, bytes.size());
			return AssetReadStatus::Ok;
		}
		if (path == "empty")
			return AssetReadStatus::Ok;
		if (path == "locked")
			return AssetReadStatus::OpenFailed;
		if (path == "short")
			return AssetReadStatus::ReadFailed;
		return AssetReadStatus::NotFound;
	});
	DataFile file = LoadDataFileOrDie("txtdata\\a.tsv");
	EXPECT_EQ(file.content(), "h\nrow\n");
	// Loading an empty file succeeds; it becomes fatal only when a header is asked for.
	EXPECT_TRUE(LoadDataFile("empty").has_value());
	EXPECT_EQ(LoadDataFile("locked").error(), DataFile::Error::OpenFailed);
	EXPECT_EQ(LoadDataFile("short").error(), DataFile::Error::BadRead);
	// The OrDie form gives the same message for each cause; a caller who has to tell them apart
	// needs LoadDataFile.
	for (const char *path : { "missing", "locked", "short" })
		EXPECT_EQ(FatalMessageOf([&] { (void)LoadDataFileOrDie(path); }), std::string("Unable to load data from file ") + path);
	// The reader is shared by the whole process, and the first check of this test depends on none
	// being installed.
	SetAssetReader(previous);
}

} // namespace
} // namespace morvellian
