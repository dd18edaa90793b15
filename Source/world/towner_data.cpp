/*
 * Fills the towner table and the quest speech table from two tab-separated files, then answers or
 * changes single quest speeches. The towner loader walks each record in a fixed field order, while
 * the quest loader finds its columns by header name. Towner type and direction names become
 * numbers through their position in the constant name arrays. The loader, GetQuestDialog and
 * SetQuestDialog share the quest table, and loading clears it, so speeches set at run time last
 * only until the next load.
 */
#include "world/towner_data.hpp"

#include "data/data_field_readers.hpp"
#include "data/data_file.hpp"
#include "utils/string_map.hpp"
#include "world/object_data.hpp"
#include "world/speech_id_services.hpp"
#include "world/text_ids.hpp"

namespace morvellian {

std::vector<TownerData> TownerDataTable;
std::unordered_map<uint8_t, std::array<int16_t, QuestIdCount>> QuestDialogTable;

namespace {

constexpr std::string_view TownersPath = "txtdata\\towners\\towners.tsv";
constexpr std::string_view QuestDialogPath = "txtdata\\towners\\quest_dialog.tsv";

// The order must follow TownerType, because ParseTownerTypeName casts the position found here:
// "TOWN_COW" stands at index 9, the value of TownerType::Cow.
constexpr std::array<std::string_view, TownerTypeCount> TownerTypeNames { "TOWN_SMITH", "TOWN_HEALER", "TOWN_DEADGUY", "TOWN_TAVERN",
	"TOWN_STORY", "TOWN_DRUNK", "TOWN_WITCH", "TOWN_BMAID", "TOWN_PEGBOY", "TOWN_COW", "TOWN_FARMER", "TOWN_GIRL", "TOWN_COWFARM" };

constexpr std::array<std::string_view, 9> DirectionNames { "South", "SouthWest", "West", "NorthWest", "North", "NorthEast", "East",
	"SouthEast", "NoDirection" };

template <std::size_t N>
std::expected<std::size_t, std::string_view> FindName(const std::array<std::string_view, N> &names, std::string_view name)
{
	for (std::size_t i = 0; i < N; ++i) {
		if (names[i] == name)
			return i;
	}
	return std::unexpected(std::string_view { "Unknown enum value" });
}

/// Calls fn for every piece of a comma-separated list; an empty last piece (an empty field, a trailing
/// comma) is no piece.
template <typename Fn>
void ForEachListPiece(std::string_view text, Fn &&fn)
{
	// "1,,2," gives the pieces "1", "" and "2": an empty piece in the middle still reaches fn, and
	// the loop ends once nothing is left after the last comma.
	while (!text.empty()) {
		const std::size_t comma = text.find(',');
		fn(text.substr(0, comma));
		if (comma == std::string_view::npos)
			break;
		text.remove_prefix(comma + 1);
	}
}

// Steps to the next field before parsing, so the cursor must stand just before the wanted cell.
// The dereference at the end relies on ReportDataFieldError not returning.
template <typename Parser>
auto ReadTownerName(DataFileField &field, std::string_view column, Parser &&parser)
{
	NextDataFieldOrDie(field);
	auto value = parser(field.text());
	if (!value.has_value())
		ReportDataFieldError(DataFieldErrorKind::InvalidValue, field.path(), column, field);
	return *value;
}

std::array<int16_t, QuestIdCount> &QuestDialogRow(uint8_t townerType)
{
	auto [it, inserted] = QuestDialogTable.try_emplace(townerType);
	// A new array starts as zeros, and 0 would count as a speech, since only -1 stands for none.
	if (inserted)
		it->second.fill(-1);
	return it->second;
}

} // namespace

std::expected<TownerType, std::string_view> ParseTownerTypeName(std::string_view name)
{
	auto index = FindName(TownerTypeNames, name);
	if (!index.has_value())
		return std::unexpected(index.error());
	return static_cast<TownerType>(*index);
}

std::expected<uint8_t, std::string_view> ParseDirectionName(std::string_view name)
{
	auto index = FindName(DirectionNames, name);
	if (!index.has_value())
		return std::unexpected(index.error());
	return static_cast<uint8_t>(*index);
}

void LoadTownersTsv()
{
	DataFile file = LoadDataFileOrDie(TownersPath);
	file.SkipHeaderOrDie(TownersPath);
	TownerDataTable.clear();
	TownerDataTable.reserve(file.CountRecords());
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		TownerData &towner = TownerDataTable.emplace_back();
		// Cells are taken by position, so the reads below must stay in the file's column order.
		DataFileField field = record.Fields(TownersPath);
		towner.type = ReadTownerName(field, "type", ParseTownerTypeName);
		NextDataFieldOrDie(field);
		towner.name = field.text();
		towner.positionX = ReadDataFieldInt<int32_t>(field, "position_x");
		towner.positionY = ReadDataFieldInt<int32_t>(field, "position_y");
		towner.direction = ReadTownerName(field, "direction", ParseDirectionName);
		towner.animWidth = ReadDataFieldInt<uint16_t>(field, "animWidth");
		NextDataFieldOrDie(field);
		towner.spritePath = field.text();
		ReadOptionalIntFieldOrDie<uint8_t>(field, "animFrames", towner.animFrames);
		ReadOptionalIntFieldOrDie<int16_t>(field, "animDelay", towner.animDelay);
		NextDataFieldOrDie(field);
		// A piece that does not parse as a speech is dropped and the other pieces are kept; the
		// frame list below works the same way.
		ForEachListPiece(field.text(), [&](std::string_view piece) {
			if (auto speech = ParseSpeechId(piece); speech.has_value())
				towner.gossip.push_back(*speech);
		});
		NextDataFieldOrDie(field);
		ForEachListPiece(field.text(), [&](std::string_view piece) {
			if (auto frame = ParseDataInt<int32_t>(piece); frame.has_value())
				towner.frameOrder.push_back(static_cast<uint8_t>(*frame));
		});
	}
	TownerDataTable.shrink_to_fit();
}

void LoadQuestDialogTsv()
{
	DataFile file = LoadDataFileOrDie(QuestDialogPath);
	QuestDialogTable.clear();

	StringMap<unsigned> columns;
	{
		// Until the header is skipped, FirstRecord yields the header line; the same call further
		// down yields the first data record. The column names must therefore be collected before
		// SkipHeaderOrDie.
		DataFileRecord header = file.FirstRecord();
		if (!header.AtEnd()) {
			DataFileField field = header.Fields(QuestDialogPath);
			NextDataFieldOrDie(field);
			do {
				columns.insert_or_assign(std::string(field.text()), field.column());
			} while (field.Next());
		}
	}
	file.SkipHeaderOrDie(QuestDialogPath);

	const auto townerColumn = columns.find(std::string_view { "towner_type" });
	// Without this column no record can be assigned to a towner, so the table stays empty and
	// lookups give -1.
	if (townerColumn == columns.end())
		return;
	std::vector<std::pair<uint8_t, unsigned>> questColumns;
	// The position in QuestIdNames() becomes the quest id and later indexes the row, so that list
	// may hold no more than QuestIdCount names. Quests without a column are left out here and keep
	// -1.
	for (std::size_t quest = 0; quest < QuestIdNames().size(); ++quest) {
		if (auto it = columns.find(QuestIdNames()[quest]); it != columns.end())
			questColumns.emplace_back(static_cast<uint8_t>(quest), it->second);
	}

	std::vector<std::string_view> cells;
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		cells.clear();
		DataFileField field = record.Fields(QuestDialogPath);
		NextDataFieldOrDie(field);
		do {
			cells.push_back(field.text());
		} while (field.Next());
		if (townerColumn->second >= cells.size())
			continue;
		auto type = ParseTownerTypeName(cells[townerColumn->second]);
		if (!type.has_value())
			continue;
		// Records that repeat a towner type share one row; a later record replaces only the quests
		// whose cells parse.
		std::array<int16_t, QuestIdCount> &row = QuestDialogRow(static_cast<uint8_t>(*type));
		for (const auto &[quest, column] : questColumns) {
			// Records may be shorter than the header: with 4 cells, a quest in column 5 is passed
			// over and keeps its value.
			if (column >= cells.size())
				continue;
			if (auto speech = ParseSpeechId(cells[column]); speech.has_value())
				row[quest] = *speech;
		}
	}
}

void LoadTownerData()
{
	LoadTownersTsv();
	LoadQuestDialogTsv();
}

int16_t GetQuestDialog(uint8_t townerType, uint8_t quest)
{
	if (quest >= QuestIdCount)
		return -1;
	// Uses find rather than QuestDialogRow, so that asking about a towner without a row does not
	// create one.
	const auto it = QuestDialogTable.find(townerType);
	return it == QuestDialogTable.end() ? -1 : it->second[quest];
}

void SetQuestDialog(uint8_t townerType, uint8_t quest, int16_t speech)
{
	if (quest >= QuestIdCount)
		return;
	QuestDialogRow(townerType)[quest] = speech;
}

} // namespace morvellian
