#pragma once
// The world's services that the start-up and the game loop call: the world's data tables, the quests
// the game loop reads, the per-tick updates and the level's graphics (the monsters' tables, tick and
// graphics are `MonsterServices`, monsters/monster_services.hpp; the objects' `ObjectServices`,
// objects/object_services.hpp; the missiles' `MissileServices`, missiles/missile_services.hpp).
//
// Callers reach them through `GetWorldServices()`. Real here: the text, spell, missile, object and quest
// tables, the missiles' sprites and the quest records' states and levels (world/quest_data.hpp). The
// game installs the rest (towners, the quests' run-time checks, portals and the automap) over these
// bodies, which are the least the game needs without them. Tests install a recording implementation with
// `SetWorldServices`.
#include <cstdint>
#include <expected>
#include <string>

#include "utils/rectangle.hpp"

#include "world/world_ids.hpp"

namespace morvellian {

/// Quest ids the game loop reads.
inline constexpr int QuestPoisonedWater = Q_PWATER;
inline constexpr int QuestVhorak = Q_VHORAK; ///< the final boss's quest
inline constexpr int QuestStateDone = 3;

class WorldServices {
public:
	virtual ~WorldServices() = default;

	// Data tables.
	virtual void LoadTextData();
	virtual void LoadSpellData();
	/// The missile sprite table, then the missile table.
	virtual void LoadMissileData();
	virtual void LoadObjectData();
	virtual void LoadQuestData();

	// Quests and portals.
	/// Sets every quest from the quest table (new game). Least: every quest record cleared.
	virtual void InitQuests();
	virtual void ClearPortals() { }
	/// The quest's state (0 not available ... 3 done) in the game's quest records.
	virtual int QuestState(int quest);
	/// The set level id of the quest's set level (0 none), -1 for an id outside 0..23.
	virtual int QuestSetLevelId(int quest);
	void SetQuestState(int quest, int state);
	/// The dungeon level the quest takes place on.
	virtual int QuestDungeonLevel(int quest);
	void SetQuestDungeonLevel(int quest, int level);

	// Per-tick updates.
	virtual void UpdateTowners() { }
	virtual void ProcessQuestLevelEvents() { }

	/// A shrine that the "Disable Crippling Shrines" option disables.
	virtual bool IsBlockedCripplingShrine(int object)
	{
		(void)object;
		return false;
	}

	// Palette of the level.
	virtual void LoadSetLevelWaterPalette() { }

	// The game's end and the level's graphics.
	/// Plays the closing videos of a won game. Least: nothing (the game installs the ending sequence,
	/// monsters/vhorak_ending.hpp).
	virtual void PlayGameEnding() { }
	/// Frees the graphics of missiles and towners (the monsters' go with `MonsterServices`, the objects' with
	/// `ObjectServices`). Towners have no graphics yet.
	virtual void FreeLevelGraphics();

	// Level changes and level loading (the piece tables are `LevelServices`', the monsters'
	// `MonsterServices`', the objects' and missiles' their own services'). Least: levels hold no towners,
	// there are no portals, the automap has nothing to load, and every loader succeeds.
	/// The seed of the current level.
	virtual uint32_t LevelSeed() { return 0; }
	virtual void InitAutomap() { }
	virtual void LoadAutomapData(int8_t levelType) { (void)levelType; }
	/// The tile beside the entrance of the current set level's quest.
	virtual Point QuestEntrancePosition() { return {}; }
	/// Sets the level globals (and the local player's level fields) to the portal's destination.
	virtual void ApplyPortalDestination() { }
	/// The permanent cathedral portal (`notSavedGame`: the entry is not a saved-game load).
	virtual void ApplyCathedralPortal(bool notSavedGame) { (void)notSavedGame; }
	/// The crypt's quest (`Q_DARAZO`) is done, and its map change on level 24.
	virtual bool IsDarazoQuestDone() { return false; }
	virtual void ApplyDarazoMapChange() { }
	/// Clears every quest's active state byte (Survivors runs have no quests).
	virtual void ClearQuestActiveStates() { }
	/// The sprites of every missile graphic that monsters do not own (none without graphics).
	virtual std::expected<void, std::string> LoadMissileGraphics();
	virtual void SetupTowners() { }
	/// The view starts at the stored return position of a quest level.
	virtual void RestoreReturnView() { }
	virtual void PreparePortalArrival() { }
	/// The quest-dependent map changes, again on level entry; `reduced` for a game without full quests.
	virtual void SyncQuestLevelState(bool reduced) { (void)reduced; }
	/// The current quest level was visited before.
	virtual bool IsSetLevelVisited() { return false; }
	/// Every cell of the town's automap explored.
	virtual void ExploreTownAutomap() { }

	static constexpr int QuestCount = 24;
};

WorldServices &GetWorldServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
WorldServices *SetWorldServices(WorldServices *services);

} // namespace morvellian
