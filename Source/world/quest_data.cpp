/*
 * Loads one data row per quest and answers lookups by quest id. LoadQuestData opens the file and
 * LoadQuestRows fills the table, then insists that every quest id has a row. The table and the
 * game's quest records are separate stores that share the id as their index; loading the one
 * leaves the other untouched. Both lookups answer an id out of range with null, so callers have to
 * test the result.
 */
#include "world/quest_data.hpp"

#include <fmt/format.h>

#include "data/data_field_readers.hpp"
#include "data/data_file.hpp"
#include "data/services.hpp"
#include "engine/lifecycle.hpp"
#include "options/options.hpp"
#include "world/data_reader_services.hpp"
#include "world/object_data.hpp"
#include "world/text_ids.hpp"

namespace morvellian {

std::vector<QuestData> QuestDataTable;
std::array<Quest, QuestIdCount> Quests;

namespace {

constexpr std::string_view QuestDatPath = "txtdata\\quests\\questdat.tsv";

constexpr std::array<std::string_view, 9> SetLevelIdNames { "SL_NONE", "SL_SKELKING", "SL_BONECHAMB", "SL_MAZE", "SL_POISONWATER",
	"SL_VILEBETRAYER", "SL_ARENA_CHURCH", "SL_ARENA_HELL", "SL_ARENA_CIRCLE_OF_LIFE" };

// Fits ParseTextId to the form of the other cell parsers by copying its error text into a string.
std::expected<int16_t, std::string> ParseQuestTextId(std::string_view name)
{
	auto id = ParseTextId(name);
	if (!id.has_value())
		return std::unexpected(std::string(id.error()));
	return *id;
}

} // namespace

std::expected<uint8_t, std::string> ParseSetLevelName(std::string_view name)
{
	// "SL_NONE" is an ordinary entry at position 0, so a quest without a set level must name it;
	// empty text is refused.
	for (std::size_t i = 0; i < SetLevelIdNames.size(); ++i) {
		if (SetLevelIdNames[i] == name)
			return static_cast<uint8_t>(i);
	}
	return std::unexpected(std::string("Unknown enum value"));
}

void LoadQuestRows(const DataFile &file, std::string_view path)
{
	QuestDataTable.clear();
	QuestDataTable.reserve(file.CountRecords());
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		QuestData &quest = QuestDataTable.emplace_back();
		DataFileField field = record.Fields(path);
		// Unlike the object and spell tables, this one has no label column to step over.
		quest.qdlvl = ReadDataFileValue(field, "qdlvl");
		quest.qdmultlvl = ReadDataInt8(field, "qdmultlvl");
		quest.qlvlt = ReadNamedFieldOrDie(field, "qlvlt", ParseLevelTypeName);
		quest.bookOrder = ReadDataInt8(field, "bookOrder");
		quest.qdrnd = ReadDataFileValue(field, "qdrnd");
		quest.qslvl = ReadNamedFieldOrDie(field, "qslvl", ParseSetLevelName);
		quest.isSinglePlayerOnly = ReadDataBool(field, "isSinglePlayerOnly");
		quest.qdmsg = ReadNamedFieldOrDie(field, "qdmsg", ParseQuestTextId);
		quest.name = ReadDataString(field);
	}
	// The quest code reads the rows of all 24 quests; a shorter file leaves quests without data.
	if (QuestDataTable.size() < QuestIdCount) {
		// Rows count from 0, so the table's size is also the id of the first quest without a row.
		// After 20 rows that is quest 20, "Q_DEFILER", reported as row 21.
		const std::size_t missing = QuestDataTable.size();
		DataFatalError(fmt::format("{} ends after row {}: the row of quest {} (row {}) and the rows after it are missing; {} quests need a row each.",
		    path, missing, QuestIdNames()[missing], missing + 1, QuestIdCount));
	}
	QuestDataTable.shrink_to_fit();
}

void LoadQuestData()
{
	QuestDataTable.clear();
	DataFile file = LoadDataFileOrDie(QuestDatPath);
	SkipDataFileHeaderOrDie(file, QuestDatPath);
	LoadQuestRows(file, QuestDatPath);
}

Quest *FindQuest(int id)
{
	if (id < 0 || id >= QuestIdCount)
		return nullptr;
	return &Quests[static_cast<std::size_t>(id)];
}

const QuestData *FindQuestData(int id)
{
	// The negative test must come first, since the cast would turn -1 into a huge number. While
	// the table is empty, every id gives null.
	if (id < 0 || static_cast<std::size_t>(id) >= QuestDataTable.size())
		return nullptr;
	return &QuestDataTable[static_cast<std::size_t>(id)];
}

bool FullQuestsEnabled()
{
	// The option is consulted only in a multiplayer game.
	return !MultiplayerFlag || *OptionsInstance().Gameplay.multiplayerFullQuests;
}

} // namespace morvellian
