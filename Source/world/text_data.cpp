/*
 * Loads the game's texts into one table that is indexed by text id. Built-in ids have their
 * entries created in advance and filled wherever their row appears in the file, while an unknown
 * name gets a new entry at the end and is registered in AddedTextIds. LoadTextData opens the file,
 * LoadTextRows walks it, and EntryForRow decides which entry a row writes to.
 */
#include "world/text_data.hpp"

#include <fmt/format.h>

#include "data/data_field_readers.hpp"
#include "data/data_file.hpp"
#include "data/services.hpp"
#include "sound/effect_ids.hpp"
#include "text/translate.hpp"
#include "world/engine_services.hpp"
#include "world/text_ids.hpp"

namespace morvellian {

std::vector<TextData> TextDataTable;

namespace {

constexpr std::string_view TextDatPath = "txtdata\\text\\textdat.tsv";

/// The text with every backslash-n pair as one line break; any other backslash stays.
std::string UnescapeLineBreaks(std::string_view text)
{
	std::string result;
	result.reserve(text.size());
	for (std::size_t i = 0; i < text.size(); ++i) {
		// The bounds test keeps a backslash at the very end of the text from looking past it; it
		// is copied as it is.
		if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
			result += '\n';
			++i;
		} else {
			result += text[i];
		}
	}
	return result;
}

/// The entry a row's id selects: a built-in entry, or a new one appended for an added name.
TextData &EntryForRow(DataFileField &field, std::string_view id)
{
	const std::span<const std::string_view> names = TextIdNames();
	for (std::size_t i = 0; i < names.size(); ++i) {
		if (names[i] != id)
			continue;
		// "TEXT_NONE" and "NUM_DEFAULT_TEXT_IDS" name no entry of the table.
		if (i == 0 || i + 1 == names.size())
			ReportDataFieldError(DataFieldErrorKind::InvalidValue, field.path(), "id", field, "The id names no text entry.");
		// The name list has "TEXT_NONE" in front, so the name at position 1 belongs to entry 0. A
		// second row for the same built-in id overwrites the first.
		return TextDataTable[i - 1];
	}
	// The id is the index the entry is about to get, so it is taken before the append.
	const auto added = static_cast<int16_t>(TextDataTable.size());
	if (!AddedTextIds.emplace(std::string(id), added).second) {
		DataFatalErrorAndExit(TranslateText("Loading Text Data Failed"),
		    fmt::format(fmt::runtime(TranslateText("A text data entry already exists for ID \"{}\".")), id));
	}
	return TextDataTable.emplace_back();
}

} // namespace

void LoadTextRows(const DataFile &file, std::string_view path)
{
	TextDataTable.clear();
	// Added ids are positions in the table just emptied, so they have to go with it.
	AddedTextIds.clear();
	TextDataTable.resize(NumDefaultTextIds);
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		DataFileField field = record.Fields(path);
		NextDataFieldOrDie(field);
		const std::string_view id = field.text();
		// A row without an id is skipped and its other cells are not read.
		if (id.empty())
			continue;
		TextData &entry = EntryForRow(field, id);
		NextDataFieldOrDie(field);
		entry.text = UnescapeLineBreaks(field.text());
		entry.scrlltxt = ReadDataBool(field, "scrlltxt");
		entry.sfxnr = ReadNamedFieldOrDie(field, "sfxnr", ParseSfxIdName);
	}
	TextDataTable.shrink_to_fit();
}

void LoadTextData()
{
	DataFile file = LoadDataFileOrDie(TextDatPath);
	SkipDataFileHeaderOrDie(file, TextDatPath);
	LoadTextRows(file, TextDatPath);
}

const TextData *FindTextData(int16_t id)
{
	if (id < 0 || static_cast<std::size_t>(id) >= TextDataTable.size())
		return nullptr;
	return &TextDataTable[static_cast<std::size_t>(id)];
}

} // namespace morvellian
