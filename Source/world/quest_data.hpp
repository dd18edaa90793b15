#pragma once
// The quest data table (txtdata\quests\questdat.tsv: per quest its levels, its set level, its place in the
// log, whether it needs full quests, its introduction text and its name) and the game's quest records,
// which the quest code sets up for a new game and advances (quests/), and saves and the network copy.
//
// Row k of the table belongs to quest k (`QuestId`, world/world_ids.hpp); a file of fewer than 24 rows is
// refused at load. Every bad cell ends the program through the data layer's fatal-error path.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "utils/rectangle.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

class DataFile;

struct QuestData {
	/// The quest's dungeon level when full quests are played.
	uint8_t qdlvl = 0;
	/// Its dungeon level in a game without full quests.
	int8_t qdmultlvl = 0;
	/// The level type of its set level; 255 none.
	uint8_t qlvlt = 0;
	/// Sort key in the quest log.
	int8_t bookOrder = 0;
	/// Kept as read; unused by the quest code.
	uint8_t qdrnd = 0;
	/// Its set level (`SetLevel`); 0 none.
	uint8_t qslvl = 0;
	bool isSinglePlayerOnly = false;
	/// The introduction text id; -1 none.
	int16_t qdmsg = -1;
	std::string name;
};

extern std::vector<QuestData> QuestDataTable;

void LoadQuestData();
/// The rows of an opened quest file (after its header); the path names the file in messages.
void LoadQuestRows(const DataFile &file, std::string_view path);

/// "SL_NONE" 0 ... "SL_ARENA_CIRCLE_OF_LIFE" 8, exactly; else "Unknown enum value".
std::expected<uint8_t, std::string> ParseSetLevelName(std::string_view name);

/// Quest states.
inline constexpr uint8_t QuestNotAvailable = 0;
inline constexpr uint8_t QuestInit = 1;
inline constexpr uint8_t QuestActive = 2;
inline constexpr uint8_t QuestDone = 3;

/// One quest of the game.
struct Quest {
	uint8_t id = 0;
	/// 0 not in this game, 1 not started, 2 active, 3 done; 7, 8 and 9 further states of some quests.
	uint8_t state = 0;
	/// The dungeon level it takes place on.
	uint8_t level = 0;
	/// Its place on that level: the set-level entrance or a set-piece position.
	Point tile;
	/// The level type of its set level; 255 none.
	uint8_t setLevelType = 255;
	/// Its set level (`SetLevel`); 0 none.
	int8_t setLevel = 0;
	bool logged = false;
	/// The introduction text id.
	int16_t message = -1;
	uint8_t progress1 = 0;
	uint8_t progress2 = 0;
};

/// Indexed by quest id.
extern std::array<Quest, QuestIdCount> Quests;

/// The quest's record; null for an id outside 0..23.
[[nodiscard]] Quest *FindQuest(int id);
/// The quest's data row; null for an id outside the table.
[[nodiscard]] const QuestData *FindQuestData(int id);

/// Full quests are played: single player, or a multiplayer game with "Full quests in Multiplayer".
[[nodiscard]] bool FullQuestsEnabled();

} // namespace morvellian
