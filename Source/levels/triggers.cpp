/*
 * Keeps the list of tiles that lead from one level to another and acts on it for the cursor and
 * for the hero. The builders fill TriggerList, from fixed tiles in the town and by searching
 * PieceMap elsewhere, so the pieces must be final before they run. The hover check matches the
 * piece under the cursor against lists of stair pieces, sets the info text and moves the cursor
 * onto the trigger tile. The activation check compares the hero's own tile with the list and
 * starts the level change. TriggerCount bounds the valid entries.
 */
#include "levels/triggers.hpp"

#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/fatal_error.hpp"
#include "utils/log.hpp"
#include "render/ui_canvas.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/quest_entrance_services.hpp"
#include "levels/town.hpp"
#include "panels/panel_layout.hpp"
#include "text/translate.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

Trigger TriggerList[MaxTriggers];
// Builders reset this count and leave old entries in the array, so nothing at or past it may be
// read.
int32_t TriggerCount = 0;
bool TriggerHovered = false;
// Set when the hero warps up to the town and read by BuildTownLevel to choose the arrival tile.
int32_t TownWarpOrigin = 0;

namespace {

/// A list of pieces: single pieces and inclusive ranges.
struct PieceList {
	// An initializer_list does not own its elements. The constants below are initialised from
	// braces at namespace scope, so their arrays last as long as they do; a list filled from a
	// temporary would dangle.
	std::initializer_list<uint16_t> pieces;
	std::initializer_list<std::pair<uint16_t, uint16_t>> ranges = {};

	[[nodiscard]] bool Contains(uint16_t piece) const
	{
		for (const uint16_t p : pieces) {
			if (p == piece)
				return true;
		}
		for (const auto &[first, last] : ranges) {
			if (piece >= first && piece <= last)
				return true;
		}
		return false;
	}
};

// Piece numbers have a meaning only within one level type: 130 belongs to the stairs up in the
// cathedral and to the stairs down in hell. Each list covers the whole picture of a staircase and
// must include the one piece its builder turns into a trigger, such as 128 here.
const PieceList CathedralUp { { 126, 128, 129, 130, 131, 132, 134, 136, 137, 138, 139 } };
const PieceList CathedralDown { { 105, 106, 107, 108, 109, 111, 113, 114, 117 } };
const PieceList CatacombsUp { { 265, 266 } };
const PieceList CatacombsDown { { 268, 269, 270, 271 } };
const PieceList CatacombsTownWarp { { 557, 558 } };
const PieceList CavesUp { {}, { { 169, 182 } } };
const PieceList CavesDown { {}, { { 161, 168 } } };
// Piece 181 also lies in the CavesUp range, so on level 9 it can match both groups. HoverCaves
// lists CavesUp first, and the warp gets its turn only when no way up is near the cursor.
const PieceList CavesTownWarp { { 181 }, { { 547, 559 } } };
const PieceList HellUp { { 81, 82, 89 } };
const PieceList HellDown { { 119, 129, 130, 131, 132 } };
const PieceList HellTownWarp { { 420, 421, 428 } };
const PieceList HellStairsToVhorak { {}, { { 352, 383 } } };
const PieceList NestUp { {}, { { 64, 77 } } };
const PieceList NestDown { {}, { { 56, 63 } } };
const PieceList NestTownWarp { {}, { { 78, 91 } } };
const PieceList CryptUp { { 148, 149, 150, 151, 152, 153, 154, 156, 157, 158 } };
const PieceList CryptCornerstone { { 316 } };
const PieceList CryptDown { { 124, 125, 128, 130, 131, 134, 135, 139, 141 } };
const PieceList CryptTownWarp { { 183 }, { { 171, 178 } } };
const PieceList TownCathedral { { 714, 715, 718, 719, 720, 722, 723, 724, 725, 726 } };
const PieceList TownCatacombs { { 1180, 1182, 1184 }, { { 1170, 1178 } } };
const PieceList TownCaves { {}, { { 1198, 1219 } } };
const PieceList TownHell { {}, { { 1239, 1254 } } };
const PieceList TownHive { {}, { { 1306, 1309 } } };
const PieceList TownCrypt { {}, { { 1330, 1337 } } };

// Outside the grid the answer is 0, which no list contains, so callers may ask about tiles beyond
// the edge.
uint16_t PieceAt(Point tile)
{
	return InWorldGrid(tile.x, tile.y) ? PieceMap[tile.x][tile.y] : 0;
}

void AddTrigger(int x, int y, uint8_t kind, int32_t level = 0)
{
	// A full list drops further triggers silently. Since the scan runs row by row, the ones lost
	// are those with the highest y.
	if (TriggerCount >= MaxTriggers)
		return;
	// `level` is the target of a town warp down; the other kinds derive their target when they
	// fire.
	TriggerList[TriggerCount++] = { static_cast<uint8_t>(x), static_cast<uint8_t>(y), kind, level };
}

struct PieceRule {
	uint16_t piece;
	uint8_t kind;
};

/// Scans the pieces row by row; the first rule a piece matches appends a trigger there. `skip` refuses a
/// tile for a rule.
template <typename Skip>
void BuildFromPieces(std::initializer_list<PieceRule> rules, Skip skip)
{
	// Appends to the list without resetting it, so one builder can scan more than once. The scan
	// order also decides which trigger counts as the first of its kind for the hover check.
	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			for (const PieceRule &rule : rules) {
				// A refused rule does not end the search: later rules may still match the tile.
				// After a match the break keeps it to one trigger per tile.
				if (PieceMap[x][y] == rule.piece && !skip(rule, x, y)) {
					AddTrigger(x, y, rule.kind);
					break;
				}
			}
		}
	}
}

void BuildFromPieces(std::initializer_list<PieceRule> rules)
{
	BuildFromPieces(rules, [](const PieceRule &, int, int) { return false; });
}

// Replaces the whole list, so a set level has its way back at index 0, where HoverSetLevel looks
// for it.
void PlaceSingleReturnTrigger(int x, int y)
{
	TriggerCount = 0;
	AddTrigger(x, y, ReturnFromSetLevel);
	TriggerHovered = false;
}

std::string FormatLevelText(std::string_view pattern, int level)
{
	// The pattern is known only once translated, hence fmt::runtime. A translation has to keep a
	// placeholder that accepts an integer, or fmt throws.
	return fmt::format(fmt::runtime(TranslateText(pattern)), level);
}

/// How a hover group takes its trigger.
enum class Take : uint8_t {
	First, ///< the first trigger of the kind
	Near,  ///< the first of the kind whose column and row each differ from the cursor's by less than 4
	None,  ///< no trigger: the text alone, the cursor stays
};

// Holds a pointer to one of the piece lists above, which outlive it. The order of groups in a
// vector matters, as HoverGroups tries them from the front.
struct HoverGroup {
	const PieceList *pieces;
	bool alsoToTheRight; ///< the pieces one and two tiles right of the cursor count too
	bool textFirst;      ///< the text is set on a piece match, not only once a trigger qualifies
	std::string text;
	uint8_t kind;
	Take take;
};

bool MatchesGroup(const HoverGroup &group, Point cursor)
{
	if (group.pieces->Contains(PieceAt(cursor)))
		return true;
	// Lets the pointer sit up to two tiles left of the listed pieces and still match.
	return group.alsoToTheRight
	    && (group.pieces->Contains(PieceAt({ cursor.x + 1, cursor.y })) || group.pieces->Contains(PieceAt({ cursor.x + 2, cursor.y })));
}

// Handles the first group that both matches the pieces and finds a trigger. A piece match without
// a qualifying trigger falls through to the next group. With textFirst its text has been set by
// then, and it stays unless a later group replaces it, even when the result is false.
bool HoverGroups(const std::vector<HoverGroup> &groups)
{
	LevelServices &services = GetLevelServices();
	const Point cursor = services.CursorTile();
	for (const HoverGroup &group : groups) {
		if (!MatchesGroup(group, cursor))
			continue;
		if (group.textFirst || group.take == Take::None)
			services.SetHoverInfoText(group.text);
		if (group.take == Take::None)
			return true;
		for (int i = 0; i < TriggerCount; ++i) {
			const Trigger &trigger = TriggerList[i];
			if (trigger.kind != group.kind)
				continue;
			// With the cursor at (50, 40) a trigger at (53, 43) qualifies, being 3 away both ways,
			// while one at (54, 40) does not. This keeps stairs from snapping to a distant trigger
			// of the same kind.
			if (group.take == Take::Near && (std::abs(trigger.x - cursor.x) >= 4 || std::abs(trigger.y - cursor.y) >= 4))
				continue;
			if (!group.textFirst)
				services.SetHoverInfoText(group.text);
			// The pointer may be on any piece of the staircase, but only the trigger tile itself
			// changes the level, so the cursor is moved there.
			services.SetCursorTile({ trigger.x, trigger.y });
			return true;
		}
	}
	return false;
}

// Works from its own table instead of TriggerList. The tiles must equal those in
// BuildTownTriggers, or the cursor would send the hero to a tile where nothing happens.
bool HoverTown()
{
	LevelServices &services = GetLevelServices();
	const uint16_t piece = PieceAt(services.CursorTile());
	const struct {
		const PieceList &pieces;
		int entrance; // 0: always open
		const char *text;
		Point tile;
	} entrances[] = {
		{ TownCathedral, 0, "Down to dungeon", { 25, 29 } },
		{ TownCatacombs, TownEntranceCatacombs, "Down to catacombs", { 49, 21 } },
		{ TownCaves, TownEntranceCaves, "Down to caves", { 17, 69 } },
		{ TownHell, TownEntranceHell, "Down to hell", { 41, 80 } },
		{ TownHive, TownEntranceHive, "Down to Hive", { 80, 62 } },
		{ TownCrypt, TownEntranceCrypt, "Down to Crypt", { 36, 24 } },
	};
	for (const auto &entrance : entrances) {
		// The pieces of an entrance may be on the map while it is still closed to this player, so
		// the piece match alone is not enough.
		if (!entrance.pieces.Contains(piece) || (entrance.entrance != 0 && !IsTownEntranceOpen(entrance.entrance)))
			continue;
		services.SetHoverInfoText(std::string(TranslateText(entrance.text)));
		services.SetCursorTile(entrance.tile);
		return true;
	}
	return false;
}

std::string UpToTown()
{
	return std::string(TranslateText("Up to town"));
}

bool HoverCathedral()
{
	const std::string up = CurrentLevel <= 1 ? UpToTown() : FormatLevelText("Up to level {:d}", CurrentLevel - 1);
	return HoverGroups({
	    { &CathedralUp, false, true, up, TriggerPreviousLevel, Take::First },
	    { &CathedralDown, false, true, FormatLevelText("Down to level {:d}", CurrentLevel + 1), TriggerNextLevel, Take::First },
	});
}

bool HoverCatacombs()
{
	std::vector<HoverGroup> groups {
		{ &CatacombsUp, false, false, FormatLevelText("Up to level {:d}", CurrentLevel - 1), TriggerPreviousLevel, Take::Near },
		{ &CatacombsDown, false, true, FormatLevelText("Down to level {:d}", CurrentLevel + 1), TriggerNextLevel, Take::First },
	};
	// Levels 5, 9, 13, 17 and 21 are the targets of the town's warps, and on those levels the
	// hover functions add the way straight back to the town.
	if (CurrentLevel == 5)
		groups.push_back({ &CatacombsTownWarp, false, false, UpToTown(), TriggerWarpUpToTown, Take::Near });
	return HoverGroups(groups);
}

bool HoverCaves()
{
	std::vector<HoverGroup> groups {
		{ &CavesUp, false, true, FormatLevelText("Up to level {:d}", CurrentLevel - 1), TriggerPreviousLevel, Take::Near },
		{ &CavesDown, true, true, FormatLevelText("Down to level {:d}", CurrentLevel + 1), TriggerNextLevel, Take::First },
	};
	if (CurrentLevel == 9)
		groups.push_back({ &CavesTownWarp, false, false, UpToTown(), TriggerWarpUpToTown, Take::Near });
	return HoverGroups(groups);
}

bool HoverHell()
{
	std::vector<HoverGroup> groups {
		{ &HellUp, false, true, FormatLevelText("Up to level {:d}", CurrentLevel - 1), TriggerPreviousLevel, Take::First },
		{ &HellDown, false, true, FormatLevelText("Down to level {:d}", CurrentLevel + 1), TriggerNextLevel, Take::First },
	};
	if (CurrentLevel == 13)
		groups.push_back({ &HellTownWarp, false, false, UpToTown(), TriggerWarpUpToTown, Take::Near });
	if (CurrentLevel == 15)
		groups.push_back({ &HellStairsToVhorak, false, true, std::string(TranslateText("Down to Vhorak")), TriggerNextLevel, Take::First });
	return HoverGroups(groups);
}

// The nest's own numbering starts at 1 on level 17: going down from 17 reads 17 - 15 = 2, and
// going up from 18 reads 18 - 17 = 1.
bool HoverNest()
{
	std::vector<HoverGroup> groups {
		{ &NestUp, false, true, FormatLevelText("Up to Nest level {:d}", CurrentLevel - 17), TriggerPreviousLevel, Take::First },
		{ &NestDown, true, true, FormatLevelText("Down to level {:d}", CurrentLevel - 15), TriggerNextLevel, Take::First },
	};
	if (CurrentLevel == 17)
		groups.push_back({ &NestTownWarp, false, false, UpToTown(), TriggerWarpUpToTown, Take::Near });
	return HoverGroups(groups);
}

// Level 21 is the crypt's level 1: going down from 21 reads 21 - 19 = 2, and going up from 22
// reads 22 - 21 = 1.
bool HoverCrypt()
{
	std::vector<HoverGroup> groups {
		{ &CryptUp, false, true, FormatLevelText("Up to Crypt level {:d}", CurrentLevel - 21), TriggerPreviousLevel, Take::First },
		// The cornerstone names itself and leaves the cursor where it is.
		{ &CryptCornerstone, false, true, std::string(TranslateText("Cornerstone of the World")), 0, Take::None },
		{ &CryptDown, false, true, FormatLevelText("Down to Crypt level {:d}", CurrentLevel - 19), TriggerNextLevel, Take::First },
	};
	if (CurrentLevel == 21)
		groups.push_back({ &CryptTownWarp, false, false, UpToTown(), TriggerWarpUpToTown, Take::Near });
	return HoverGroups(groups);
}

/// The pieces that lead back from an arena, by the dungeon type it is built from.
const PieceList *ArenaExitPieces()
{
	switch (SetLevelType) {
	case 0: return &TownCatacombs;
	case 1: return &CathedralUp;
	case 2: return &CatacombsTownWarp;
	case 3: return &CavesTownWarp;
	case 4: return &HellTownWarp;
	case 5: return &CryptTownWarp;
	case 6: return &NestTownWarp;
	// HoverSetLevel takes null as nothing to hover.
	default: return nullptr;
	}
}

// Unlike the other hover functions it sets TriggerHovered itself. Set levels not named in the
// switch keep a null list and so show no text, even if they have a return trigger.
void HoverSetLevel()
{
	LevelServices &services = GetLevelServices();
	const PieceList *pieces = nullptr;
	std::string text;
	switch (SetLevelId) {
	case SL_SKELKING:
		pieces = &CathedralUp;
		text = FormatLevelText("Back to Level {:d}", services.QuestLevel(Q_SKELKING));
		break;
	case SL_BONECHAMB:
		// The way back from this set level is drawn with pieces from the catacombs' stairs down,
		// though it leads back to the quest's level. The next case uses the caves' stairs down in
		// the same way.
		pieces = &CatacombsDown;
		text = FormatLevelText("Back to Level {:d}", services.QuestLevel(Q_SCHAMB));
		break;
	case SL_POISONWATER:
		pieces = &CavesDown;
		text = FormatLevelText("Back to Level {:d}", services.QuestLevel(Q_PWATER));
		break;
	case SL_ARENA_CHURCH:
	case SL_ARENA_HELL:
	case SL_ARENA_CIRCLE_OF_LIFE:
		pieces = ArenaExitPieces();
		text = UpToTown();
		break;
	default:
		break;
	}
	// A set level whose exit trigger is not placed yet has nothing to snap to.
	if (pieces == nullptr || TriggerCount == 0 || !pieces->Contains(PieceAt(services.CursorTile())))
		return;
	services.SetHoverInfoText(std::move(text));
	// Set levels get a single trigger from PlaceSingleReturnTrigger, so the first entry is the
	// exit.
	services.SetCursorTile({ TriggerList[0].x, TriggerList[0].y });
	TriggerHovered = true;
}

/// The character level a multiplayer hero needs for a town warp, and the message and walk-away step
/// when it is missing.
struct WarpRequirement {
	int level;
	int message;
	Point step;
};

// Keyed by the level a town warp leads to. Any other target needs level 0, which turns nobody
// away.
WarpRequirement RequirementOf(int targetLevel)
{
	switch (targetLevel) {
	case 5: return { 8, 40, { 0, 1 } };
	case 9: return { 13, 41, { 1, 0 } };
	case 13: return { 17, 42, { 0, 1 } };
	case 17: return { 13, 41, { 1, 0 } };
	case 21: return { 17, 42, { 0, 1 } };
	default: return { 0, 0, {} };
	}
}

} // namespace

// Depends on quest and player state through IsTownEntranceOpen, so it has to run again whenever an
// entrance opens; resetting the count first makes that repeatable. The last argument is the level
// the warp leads to.
void BuildTownTriggers()
{
	TriggerCount = 0;
	AddTrigger(25, 29, TriggerNextLevel);
	if (IsTownEntranceOpen(TownEntranceCatacombs))
		AddTrigger(49, 21, TriggerTownWarpDown, 5);
	if (IsTownEntranceOpen(TownEntranceCaves))
		AddTrigger(17, 69, TriggerTownWarpDown, 9);
	if (IsTownEntranceOpen(TownEntranceHell))
		AddTrigger(41, 80, TriggerTownWarpDown, 13);
	if (IsTownEntranceOpen(TownEntranceHive))
		AddTrigger(80, 62, TriggerTownWarpDown, 17);
	if (IsTownEntranceOpen(TownEntranceCrypt))
		AddTrigger(36, 24, TriggerTownWarpDown, 21);
	TriggerHovered = false;
}

void BuildCathedralTriggers()
{
	TriggerCount = 0;
	BuildFromPieces({ { 128, TriggerPreviousLevel }, { 114, TriggerNextLevel } });
	TriggerHovered = false;
}

// Piece 266 marks the ordinary stairs up and the quest's entrance alike. Only the tile at the
// quest's position is refused, and only while the quest is available here, so the real stairs up
// still get their trigger.
void BuildCatacombsTriggers()
{
	TriggerCount = 0;
	LevelServices &services = GetLevelServices();
	const bool boneChamber = services.QuestAvailableHere(Q_SCHAMB);
	const Point stairs = services.QuestPosition(Q_SCHAMB);
	// The stairs to the Chamber of Bone are not a way up.
	BuildFromPieces({ { 266, TriggerPreviousLevel }, { 558, TriggerWarpUpToTown }, { 270, TriggerNextLevel } },
	    [&](const PieceRule &rule, int x, int y) { return rule.piece == 266 && boneChamber && stairs == Point { x, y }; });
	TriggerHovered = false;
}

void BuildCavesTriggers()
{
	TriggerCount = 0;
	BuildFromPieces({ { 170, TriggerPreviousLevel }, { 167, TriggerNextLevel }, { 548, TriggerWarpUpToTown } });
	TriggerHovered = false;
}

void BuildHellTriggers()
{
	TriggerCount = 0;
	BuildFromPieces({ { 82, TriggerPreviousLevel }, { 421, TriggerWarpUpToTown }, { 119, TriggerNextLevel } });
	// The extra stairs lead on only once this quest has reached state 3. The second scan adds to
	// the first one's triggers.
	if (GetLevelServices().QuestState(Q_BETRAYER) == 3)
		BuildFromPieces({ { 369, TriggerNextLevel } });
	TriggerHovered = false;
}

void BuildNestTriggers()
{
	TriggerCount = 0;
	BuildFromPieces({ { 65, TriggerPreviousLevel }, { 62, TriggerNextLevel }, { 79, TriggerWarpUpToTown } });
	TriggerHovered = false;
}

void BuildCryptTriggers()
{
	TriggerCount = 0;
	BuildFromPieces({ { 183, TriggerWarpUpToTown }, { 157, TriggerPreviousLevel }, { 125, TriggerNextLevel } });
	TriggerHovered = false;
}

void BuildLevelTriggers()
{
	switch (static_cast<uint8_t>(CurrentLevelType)) {
	// The town returns at once, so its surroundings are not reserved and its triggers are not
	// logged.
	case DTYPE_TOWN: BuildTownTriggers(); return;
	case DTYPE_CATHEDRAL: BuildCathedralTriggers(); break;
	case DTYPE_CATACOMBS: BuildCatacombsTriggers(); break;
	case DTYPE_CAVES: BuildCavesTriggers(); break;
	case DTYPE_HELL: BuildHellTriggers(); break;
	case DTYPE_HIVE: BuildNestTriggers(); break;
	case DTYPE_CRYPT: BuildCryptTriggers(); break;
	default: FatalError("CreateLevel");
	}
	ProtectTriggerSurroundings();
	// Where the level's ways out lie, for whoever reads a verbose log (a scripted run finds the stairs so).
	for (int i = 0; i < TriggerCount; ++i)
		LogVerbose("Level {} trigger {} at {},{}", CurrentLevel, static_cast<int>(TriggerList[i].kind), TriggerList[i].x, TriggerList[i].y);
}

void PlaceReturnTrigger(Point tile)
{
	PlaceSingleReturnTrigger(tile.x, tile.y);
}

void PlaceSkelKingReturnTrigger()
{
	PlaceSingleReturnTrigger(82, 42);
}

void PlaceBoneChamberReturnTrigger()
{
	PlaceSingleReturnTrigger(70, 39);
}

void PlacePoisonWaterReturnTrigger()
{
	PlaceSingleReturnTrigger(30, 83);
}

void PlaceBetrayerReturnTrigger()
{
	PlaceSingleReturnTrigger(35, 32);
}

void ClearTriggers()
{
	TriggerCount = 0;
	TriggerHovered = false;
}

// Reserves the 5 x 5 tiles around each trigger, clipped to the grid. The trigger list must be
// filled first. Coordinates are computed as int, so a trigger near the edge gives negative values
// that InWorldGrid rejects, not wrapped ones. Other flags of a tile are kept.
void ProtectTriggerSurroundings()
{
	for (int i = 0; i < TriggerCount; ++i) {
		const Trigger &trigger = TriggerList[i];
		for (int x = trigger.x - 2; x <= trigger.x + 2; ++x) {
			for (int y = trigger.y - 2; y <= trigger.y + 2; ++y) {
				if (InWorldGrid(x, y))
					DungeonFlagMap[x][y] |= TileReserved;
			}
		}
	}
}

// The seven tiles reach up and left from the anchor. For anchor (30, 30) they are (30, 30), (29,
// 30), (30, 29), (29, 29), (28, 29), (29, 28) and (28, 28); the corners (28, 30) and (30, 28) are
// left out.
bool IsOnTriggerFootprint(Point anchor, Point tile)
{
	constexpr Point Offsets[] = { { 0, 0 }, { -1, 0 }, { 0, -1 }, { -1, -1 }, { -2, -1 }, { -1, -2 }, { -2, -2 } };
	for (const Point offset : Offsets) {
		if (tile == Point { anchor.x + offset.x, anchor.y + offset.y })
			return true;
	}
	return false;
}

bool SetQuestEntranceHoverText()
{
	LevelServices &services = GetLevelServices();
	if (services.LacksFullQuests())
		return false;
	const Point cursor = services.CursorTile();
	for (int quest = 0; quest < QuestIdCount; ++quest) {
		if (quest == Q_BETRAYER || services.QuestLevel(quest) != CurrentLevel)
			continue;
		const uint8_t setLevel = services.QuestSetLevel(quest);
		// The range test has to come before the name is read, since setLevel is used as an index.
		// A set level without a name gets no hover text.
		if (setLevel == SL_NONE || setLevel >= std::size(SetLevelNames) || *SetLevelNames[setLevel] == '\0')
			continue;
		const Point position = services.QuestPosition(quest);
		if (!IsOnTriggerFootprint(position, cursor))
			continue;
		services.SetHoverInfoText(fmt::format(fmt::runtime(TranslateText("To {:s}")), TranslateText(SetLevelNames[setLevel])));
		// Snaps to the quest's own position, whichever of the seven footprint tiles the cursor was
		// on.
		services.SetCursorTile(position);
		return true;
	}
	return false;
}

void CheckTriggerUnderCursor()
{
	// Cleared before anything else, so each early return below leaves no trigger hovered.
	TriggerHovered = false;
	LevelServices &services = GetLevelServices();
	if (services.ActiveInputDevice() == 1) {
		const Rectangle &panel = MainPanelRect();
		// While this input device is active, a pointer over the main panel must not pick up stairs
		// drawn beneath it. The right and bottom edges no longer belong to the panel.
		if (MousePosition.x >= panel.x && MousePosition.x < panel.x + panel.width && MousePosition.y >= panel.y
		    && MousePosition.y < panel.y + panel.height)
			return;
	}
	if (OnSetLevel) {
		HoverSetLevel();
		return;
	}
	switch (static_cast<uint8_t>(CurrentLevelType)) {
	case DTYPE_TOWN: TriggerHovered = HoverTown(); break;
	case DTYPE_CATHEDRAL: TriggerHovered = HoverCathedral(); break;
	case DTYPE_CATACOMBS: TriggerHovered = HoverCatacombs(); break;
	case DTYPE_CAVES: TriggerHovered = HoverCaves(); break;
	case DTYPE_HELL: TriggerHovered = HoverHell(); break;
	case DTYPE_HIVE: TriggerHovered = HoverNest(); break;
	case DTYPE_CRYPT: TriggerHovered = HoverCrypt(); break;
	default: break;
	}
	// Quest entrances come second: ordinary stairs under the cursor take precedence, and the town
	// has none to look for.
	if (CurrentLevelType != DTYPE_TOWN && !TriggerHovered)
		TriggerHovered = HoverQuestEntrance();
}

void ActivateTriggerUnderPlayer()
{
	LevelServices &services = GetLevelServices();
	const LocalPlayerState player = services.LocalPlayer();
	if (player.mode != 0)
		return;
	// The break in the switch does not leave this loop. The builders put at most one trigger on a
	// tile, so a single pass still starts no more than one level change.
	for (int i = 0; i < TriggerCount; ++i) {
		const Trigger &trigger = TriggerList[i];
		if (player.tile != Point { trigger.x, trigger.y })
			continue;
		switch (trigger.kind) {
		case TriggerNextLevel:
			services.StartNewLevel(0, CurrentLevel + 1);
			break;
		case TriggerPreviousLevel:
			services.StartNewLevel(1, CurrentLevel - 1);
			break;
		case ReturnFromSetLevel:
			services.StartNewLevel(2, services.SetLevelEntryDepth());
			break;
		case TriggerTownWarpDown: {
			const WarpRequirement requirement = RequirementOf(trigger.level);
			// Tested in multiplayer only. A level 7 hero on the catacombs trigger at (49, 21)
			// needs level 8, so message 40 is queued and the hero is sent to (49, 22). Without
			// that step the hero would still be on the trigger at the next check and be refused
			// again.
			if (services.IsMultiplayerGame() && player.characterLevel < requirement.level) {
				services.PlayerSpeak(42);
				services.QueueGameMessage(requirement.message, 3500);
				services.SendLocationCommand(true, 1, { player.tile.x + requirement.step.x, player.tile.y + requirement.step.y });
				return;
			}
			services.StartNewLevel(5, trigger.level);
			break;
		}
		case TriggerWarpUpToTown:
			// Remembers the level being left, so that the town can place the hero beside the
			// matching entrance.
			TownWarpOrigin = CurrentLevel;
			services.StartNewLevel(6, 0);
			break;
		default:
			FatalError("Unknown trigger msg");
		}
	}
}

} // namespace morvellian
