#pragma once
// The world's services that the start-up and the game loop call: the world's data tables, the quests
// the game loop reads, the per-tick updates and the level's graphics.
//
// Callers reach them through `GetWorldServices()`. The bodies are the least the game needs until the world area
// exists: tables are not loaded, updates move nothing, and the quest log starts and stays empty (no
// quest done, no quest level known). Tests install a recording implementation with `SetWorldServices`.
#include <cstdint>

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
	virtual void LoadTextData() { }
	virtual void LoadSpellData() { }
	virtual void LoadMissileData() { }
	virtual void LoadMonsterData() { }
	virtual void LoadObjectData() { }
	virtual void LoadQuestData() { }

	// Quests and portals.
	/// Sets every quest from the quest table (new game). Least: every quest state back to 0.
	virtual void InitQuests();
	virtual void ClearPortals() { }
	/// The quest's state (0 not available ... 3 done).
	virtual int QuestState(int quest) { return quest >= 0 && quest < QuestCount ? questStates_[quest] : 0; }
	/// The set level id of the quest's level.
	virtual int QuestSetLevelId(int quest) { (void)quest; return -1; }
	void SetQuestState(int quest, int state)
	{
		if (quest >= 0 && quest < QuestCount)
			questStates_[quest] = state;
	}
	/// The quest's dungeon level from the quest table. Least: 0 unless set with `SetQuestDungeonLevel`,
	/// until the quest table is loaded.
	virtual int QuestDungeonLevel(int quest) { return quest >= 0 && quest < QuestCount ? questLevels_[quest] : 0; }
	void SetQuestDungeonLevel(int quest, int level)
	{
		if (quest >= 0 && quest < QuestCount)
			questLevels_[quest] = level;
	}

	// Per-tick updates.
	virtual void UpdateMonsters() { }
	virtual void UpdateObjects() { }
	virtual void UpdateMissiles() { }
	virtual void UpdateTowners() { }
	virtual void ProcessQuestLevelEvents() { }

	/// A shrine that the "Disable Crippling Shrines" option disables.
	virtual bool IsBlockedCripplingShrine(int object) { (void)object; return false; }

	// Palette of the level.
	virtual void LoadSetLevelWaterPalette() { }
	virtual void CycleHellPalette() { }

	// The game's end and the level's graphics.
	/// Plays the ending video of the hero's class. Least: there is no video player yet.
	virtual void PlayGameEnding() { }
	/// Frees the graphics of monsters, missiles, objects and towners.
	virtual void FreeLevelGraphics() { }

	static constexpr int QuestCount = 24;

private:
	int questStates_[QuestCount] = {};
	int questLevels_[QuestCount] = {};
};

WorldServices &GetWorldServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
WorldServices *SetWorldServices(WorldServices *services);

} // namespace morvellian
