#pragma once
// The towner data tables: every towner of the town with its tile, facing, sprite, animation, gossip and
// frame order (txtdata\towners\towners.tsv), and per towner type the speech it says about each quest
// (txtdata\towners\quest_dialog.tsv).
//
// `LoadTownerData` reads both files; towners.tsv is strict (every error ends the program), quest_dialog.tsv
// lenient (only a missing or empty file does). Quest logic moves speeches between towners at run time with
// `SetQuestDialog`.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "world/world_ids.hpp"

namespace morvellian {

enum class TownerType : uint8_t {
	Smith,
	Healer,
	DeadGuy,
	Tavern,
	Story,
	Drunk,
	Witch,
	Barmaid,
	PegBoy,
	Cow,
	Farmer,
	Girl,
	CowFarmer,
};

inline constexpr int TownerTypeCount = 13;

struct TownerData {
	TownerType type = TownerType::Smith;
	std::string name;
	int32_t positionX = 0;
	int32_t positionY = 0;
	uint8_t direction = 0;
	uint16_t animWidth = 0;
	std::string spritePath;
	uint8_t animFrames = 0;
	int16_t animDelay = 0;
	std::vector<int16_t> gossip;
	std::vector<uint8_t> frameOrder;
};

extern std::vector<TownerData> TownerDataTable;
/// Per towner type the speech id for each quest id, -1 for none.
extern std::unordered_map<uint8_t, std::array<int16_t, QuestIdCount>> QuestDialogTable;

/// "TOWN_SMITH" ... "TOWN_COWFARM", exactly; else "Unknown enum value".
std::expected<TownerType, std::string_view> ParseTownerTypeName(std::string_view name);
/// "South" 0 ... "SouthEast" 7, "NoDirection" 8, exactly; else "Unknown enum value".
std::expected<uint8_t, std::string_view> ParseDirectionName(std::string_view name);

void LoadTownersTsv();
void LoadQuestDialogTsv();
/// towners.tsv, then quest_dialog.tsv.
void LoadTownerData();

/// The speech the towner type says about the quest; -1 for a quest id above 23 or a type without a row.
int16_t GetQuestDialog(uint8_t townerType, uint8_t quest);
/// Sets that speech, creating the type's row (all -1) when missing; quest ids above 23 are ignored.
void SetQuestDialog(uint8_t townerType, uint8_t quest, int16_t speech);

} // namespace morvellian
