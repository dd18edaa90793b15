// Fuzzes the tab-separated data tables: the record and field cursors over any bytes, the header mapping,
// mapped records with their column skips, name-value tables and the typed cell parsers. Every refusal
// goes through the data layer's fatal-error path, which here throws; nothing else may end the run.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_file.hpp"
#include "data/services.hpp"

using namespace morvellian;

namespace {

struct FatalRaised { };

[[noreturn]] void ThrowingFatal(std::string_view)
{
	throw FatalRaised {};
}

// Three columns a loader may ask for, named as a table's header would name them.
std::expected<uint8_t, ColumnDefinition::Error> MapColumn(std::string_view name)
{
	if (name == "name")
		return 0;
	if (name == "level")
		return 1;
	if (name == "flags")
		return 2;
	return std::unexpected(ColumnDefinition::Error {});
}

std::expected<uint32_t, std::string> MapFlag(std::string_view flag)
{
	if (flag == "a")
		return 1U;
	if (flag == "b")
		return 2U;
	return std::unexpected(std::string("unknown flag"));
}

void ReadCells(DataFileField &field)
{
	const std::string_view text = field.text();
	(void)ParseDataInt<int8_t>(text);
	(void)ParseDataInt<uint16_t>(text);
	(void)ParseDataInt<int32_t>(text);
	(void)ParseDataInt<uint64_t>(text);
	const char *end = nullptr;
	(void)ParseFractionTo64ths(text, &end);
	(void)ParseDataFlags<uint32_t>(text, MapFlag);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	SetDataFatalErrorHandler(ThrowingFatal);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::vector<std::byte> bytes(size);
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<std::byte>(data[i]);

	// Every record and every field, as a loader without a header walks them.
	{
		const DataFile file = DataFile::FromBytes(bytes);
		(void)file.CountRecords();
		for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
			DataFileField field = record.Fields("fuzz.tsv");
			do {
				ReadCells(field);
			} while (field.Next());
		}
	}
	// A mapped header, then every record through the mapping.
	try {
		DataFile file = DataFile::FromBytes(bytes);
		ColumnDefinition columns[3];
		if (file.ParseHeader(columns, columns + 3, MapColumn)) {
			for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record))
				ReadMappedRecord(record, columns, columns + 3, "fuzz.tsv", [](const ColumnDefinition &, DataFileField &field) { ReadCells(field); });
		}
	} catch (const FatalRaised &) {
	}
	// A name-value table.
	try {
		DataFile file = DataFile::FromBytes(bytes);
		file.SkipHeaderOrDie("fuzz.tsv");
		NamedValueReader reader(file, "fuzz.tsv");
		for (const char *name : { "name", "level", "flags" }) {
			DataFileField field = reader.ExpectNamedField(name);
			ReadCells(field);
			reader.Next();
		}
	} catch (const FatalRaised &) {
	}
	return 0;
}
