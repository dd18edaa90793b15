/*
 * Plays a scripted descent through levels 1 to 16 and returns a JSON log of the quests, portals
 * and view after each step. For each level, EnterLevel rebuilds the global level state and the
 * switch then acts on it with a kill, a visit to a set level or a trip through a town portal.
 * Deaths reach the quest code through QuestKills, and PortalWalk notes when a portal takes the
 * hero. All of this works on shared globals, so the setup must come before the first level and the
 * order of steps shapes the log.
 */
#include "quest_descent.hpp"

#include <string>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "levels/level_grids.hpp"
#include "levels/triggers.hpp"
#include "missiles/missile_processing.hpp"
#include "missiles/town_portals.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_combat.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "quests/quests.hpp"
#include "view/view_geometry.hpp"

namespace morvellian::test {

namespace {

/// The monster services of the descent: deaths end their quests.
struct QuestKills : ScriptedMonsterServices {
	// The qualified name is needed: a plain call would find this member again and recurse without
	// end.
	void CheckQuestKill(Monster &monster, bool send) override { morvellian::CheckQuestKill(monster, send); }
};

/// The players' level change through a portal, as the player actions do it.
struct PortalWalk : RecordingMissileServices {
	// Only notes the portal and raises the flag. The level change itself is left to the caller,
	// after the missile tick has finished.
	void EnterPortal(Player &player, int portal) override
	{
		(void)player;
		SetPortalIndex(static_cast<uint16_t>(portal));
		entered = true;
	}
	bool entered = false;
};

/// The level as the level builder leaves it for the quest checks.
void EnterLevel(int level, bool setLevel = false)
{
	Missiles.clear();
	OnSetLevel = setLevel;
	CurrentLevel = static_cast<uint8_t>(level);
	if (setLevel) {
		// SetLevelType must already be filled in, which the quest check on the entrance does
		// before the tomb is entered.
		SetLevelId = static_cast<uint8_t>(level);
		CurrentLevelType = SetLevelType;
	} else {
		CurrentLevelType = GetDungeonTypeForLevel(level);
	}
	InitLevelMonsters();
	ClearMonsterMap();
	TriggerCount = 0;
	// The town gets no trigger. Other levels get one, at a distance from the tile where the hero
	// is put.
	if (level != 0) {
		TriggerList[0] = { 40, 30, TriggerPreviousLevel, 0 };
		TriggerCount = 1;
	}
	Player &hero = *LocalPlayer();
	hero.plrlevel = static_cast<uint8_t>(level);
	hero._pOnSetLevel = setLevel;
	hero._pChangingLevel = false;
	hero._pMode = PlayerModeStand;
	hero.position.tile = { 30, 30 };
	// The quest entry steps run for ordinary dungeon levels, not for the town or a set level.
	if (!setLevel && level != 0) {
		CheckQuestLevelEntry();
		SyncQuestLevelState();
	}
	// Clearing the missiles above also removed those of open portals. They come back here, once
	// the level is set, so that the hero can walk into one.
	RestorePortals(true);
}

void Kill(int16_t type, uint8_t unique)
{
	// If the type cannot be added or the monster cannot be placed, the kill is skipped without a
	// report and the quests stay as they were.
	const std::expected<size_t, std::string> slot = AddMonsterType(type, 0);
	if (!slot)
		return;
	Monster *monster = SpawnMonster({ 45, 45 }, 0, *slot, true);
	if (monster == nullptr)
		return;
	// Set before the death, because the quest check is handed this monster.
	monster->uniqueId = unique;
	monster->life = monster->maxLife = 64;
	KillMonster(*monster, 0, true);
}

nlohmann::json Record(std::string step)
{
	nlohmann::json quests = nlohmann::json::array();
	for (const Quest &quest : Quests)
		quests.push_back({ quest.state, quest.progress1, quest.progress2 });
	nlohmann::json portals = nlohmann::json::array();
	for (const Portal &portal : Portals)
		portals.push_back({ { "open", portal.open }, { "tile", { portal.tile.x, portal.tile.y } }, { "level", portal.level }, { "setLevel", portal.setLevel } });
	return { { "step", std::move(step) }, { "level", CurrentLevel }, { "setLevel", OnSetLevel }, { "quests", quests }, { "portals", portals },
		{ "portalIndex", PortalIndex }, { "view", { ViewPosition.x, ViewPosition.y } } };
}

/// Ticks the missiles until the portal under the hero takes it (at most 200 ticks).
bool WalkIntoPortal(PortalWalk &walk, Point tile)
{
	Player &hero = *LocalPlayer();
	// The hero leaves the map while the position still names the old tile.
	RemovePlayerFromMap(hero);
	hero.position.tile = { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y) };
	hero._pMode = PlayerModeStand;
	walk.entered = false;
	// Stops at the tick in which the portal takes the hero. After 200 ticks without that the
	// result is false and the caller skips the trip.
	for (int tick = 0; tick < 200 && !walk.entered; ++tick)
		ProcessMissiles();
	return walk.entered;
}

} // namespace

nlohmann::json RunQuestDescent()
{
	SampleMissileWorld world;
	QuestKills kills;
	PortalWalk walk;
	// Both services point to locals of this function, so they must be replaced before it returns.
	SetMonsterServices(&kills);
	SetMissileServices(&walk);
	InstallPortalMissileKinds(16);
	InMemoryDataFiles files;
	files.Set("txtdata\\quests\\questdat.tsv", QuestDatText(StandardQuestRows()));
	LoadQuestData();
	// Fixed seeds, set before InitQuests, keep the random choice of quests the same in each run.
	// Level 3 gets 4096 + 77 * 3 = 4327.
	for (uint32_t level = 0; level < std::size(LevelSeeds.seeds); ++level)
		LevelSeeds.seeds[level] = 0x1000u + 77u * level;
	OptionsInstance().Gameplay.randomizeQuests.SetValue(true);
	PermanentPortalEnabled = false;
	Portals = {};
	PortalIndex = 0;
	ViewPosition = {};
	SetLevelId = 0;
	SetLevelType = DTYPE_NONE;
	InitQuests();
	GetMultiplayerServices().queuedCommands.clear();

	nlohmann::json steps = nlohmann::json::array();
	steps.push_back(Record("new game"));
	for (int level = 1; level <= 16; ++level) {
		EnterLevel(level);
		steps.push_back(Record("enter " + std::to_string(level)));
		switch (level) {
		case 2: Kill(MT_CLEAVER, 255); break;
		case 3: {
			const Quest &king = Quests[Q_SKELKING];
			// The random choice may leave this quest out. Level 3 then logs just its enter and
			// leave steps.
			if (king.state == QuestNotAvailable)
				break;
			// The hero stands on the entrance: the quest check starts the way into the set level.
			Player &hero = *LocalPlayer();
			hero.position.tile = { static_cast<uint8_t>(king.tile.x), static_cast<uint8_t>(king.tile.y) };
			CheckQuests();
			steps.push_back(Record("on the entrance"));
			EnterLevel(SetLevelId, true);
			Kill(MT_SKING, 255);
			steps.push_back(Record("in the tomb"));
			// Returns to the ordinary level, so its quest entry steps run a second time after the
			// kill.
			EnterLevel(3);
			break;
		}
		case 4: Kill(MT_NZOMBIE, 0); break;
		case 5: {
			// A town portal home and back.
			Player &hero = *LocalPlayer();
			SpawnMissile({ 50, 50 }, { 50, 50 }, 0, MissileID::TownPortal, TargetKind::Monsters, MyPlayerId, 0, 0);
			// The missile is what the hero walks into, while this records where the portal stands
			// and which level it leads back to.
			ActivatePortal(MyPlayerId, { 50, 50 }, 5, CurrentLevelType, false);
			if (WalkIntoPortal(walk, { 50, 50 })) {
				EnterPortalLevel();
				EnterLevel(0);
				// Must follow EnterLevel, which puts the hero at { 30, 30 }.
				PlaceAtPortal();
				steps.push_back(Record("through the portal"));
				if (WalkIntoPortal(walk, TownPortalTiles[MyPlayerId])) {
					EnterPortalLevel();
					// EnterPortalLevel has just set CurrentLevel to the level behind the portal.
					const int back = CurrentLevel;
					EnterLevel(back);
					PlaceAtPortal();
					steps.push_back(Record("back through the portal"));
				}
			}
			hero.position.tile = { 30, 30 };
			break;
		}
		case 8: Kill(MT_NZOMBIE, 2); break;
		case 13: Kill(MT_NZOMBIE, 8); break;
		default: break;
		}
		steps.push_back(Record("leave " + std::to_string(level)));
	}
	// The option, services and quest tables are globals, so they are reset for whatever runs next.
	OptionsInstance().Gameplay.randomizeQuests.SetValue(false);
	SetMonsterServices(&world.monsters);
	SetMissileServices(&world.missiles);
	Portals = {};
	Quests = {};
	QuestDataTable.clear();
	return steps;
}

} // namespace morvellian::test
