#pragma once
// The AI tests' world: the sample level with the golem slot and one slot of the sample walker, one hero,
// recording monster services, and seeds whose first draws meet a test's conditions.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_population.hpp"
#include "monsters/monster_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "world/quest_data.hpp"

namespace morvellian::test {

/// Records what the monsters ask of the missiles, the map, the sounds and the game.
struct RecordingMonsterServices : MonsterServices {
	struct Shot {
		int missile;
		Point from;
		Point to;
		int damage;
	};
	struct MapChange {
		int x1, y1, x2, y2;
		bool quietly;
		bool operator==(const MapChange &) const = default;
	};
	bool SpawnMonsterMissile(Monster &, Point from, Point to, int, int missile, int damage) override
	{
		shots.push_back({ missile, from, to, damage });
		return true;
	}
	void ChangeMapRegion(int x1, int y1, int x2, int y2, bool quietly) override { mapChanges.push_back({ x1, y1, x2, y2, quietly }); }
	void RefreshPlayerVisions() override { ++visionRefreshes; }
	bool IsEffectPlaying(int16_t effect) override { return playing.contains(effect); }
	void StopPlayerProcessing() override { ++playerProcessingStops; }
	void SpawnMonsterDrop(Monster &, Point tile, bool) override { drops.push_back(tile); }
	void MonsterOpenDoors(Monster &) override { ++doorOpenings; }

	std::vector<Shot> shots;
	std::vector<MapChange> mapChanges;
	std::set<int16_t> playing;
	std::vector<Point> drops;
	int visionRefreshes = 0;
	int playerProcessingStops = 0;
	int doorOpenings = 0;
};

/// The summons announced so far: the summon records in the high-priority buffer, which stays as it was.
inline std::vector<SummonMessage> SentSummons()
{
	NetMessageBuffer copy = GetMultiplayerServices().highPriorityMessages;
	std::vector<uint8_t> records;
	std::size_t room = NetMessageBuffer::Capacity;
	copy.TakeInto(records, room);
	std::vector<SummonMessage> summons;
	for (std::size_t at = 0; at < records.size();) {
		const NetCommandMeasure measure = MeasureNetCommand(std::span(records).subspan(at));
		if (measure.kind != NetCommandMeasure::Whole)
			break;
		if (const std::optional<SummonMessage> summon = DecodeSummonCommand(std::span(records).subspan(at, measure.size)))
			summons.push_back(*summon);
		at += measure.size;
	}
	return summons;
}

class MonsterAiTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		InitLevelMonsters();
		(void)AddMonsterType(MT_GOLEM, PlacementSpecial);
		walker = *AddMonsterType(SampleMonster::Walker, PlacementScatter);
		ReserveGolemRecords();
		Player &hero = PlayerTable[0];
		hero._pLevel = 1;
		hero._pClass = 0;
		hero._pMaxHPBase = hero._pHPBase = hero._pHitPoints = hero._pMaxHP;
		previousServices = SetMonsterServices(&services);
		Quests = {};
		GetMultiplayerServices().queuedCommands.clear();
		GetMultiplayerServices().highPriorityMessages.Clear();
	}
	void TearDown() override
	{
		SetMonsterServices(previousServices);
		Quests = {};
		GetMultiplayerServices().queuedCommands.clear();
		GetMultiplayerServices().highPriorityMessages.Clear();
		MultiplayerFlag = false;
		AshmournActive = false;
		GameDifficulty = 0;
	}
	static Player &Hero() { return PlayerTable[0]; }
	/// A monster of the slot on the tile, fully alert, with the hero as its enemy.
	Monster &Spawn(Point tile, size_t slot, MonsterAiId ai)
	{
		Monster *monster = SpawnMonster(tile, 0, slot, true);
		EXPECT_NE(monster, nullptr);
		SetMonsterEnemyId(*monster, 200);
		monster->enemyTile = Hero().position.tile;
		monster->position.last = Hero().position.tile;
		monster->alertTicks = 255;
		monster->ai = static_cast<uint8_t>(ai);
		monster->goal = MonsterGoal::Normal;
		monster->modeData1 = 0;
		monster->modeData2 = 0;
		return *monster;
	}
	Monster &Spawn(Point tile, MonsterAiId ai) { return Spawn(tile, walker, ai); }
	/// Puts the hero on the tile.
	static void MoveHero(Point tile)
	{
		Player &hero = Hero();
		ClearPlayerMap();
		hero.position.tile = hero.position.future = hero.position.last = ToTile(tile);
		SetPlayerMapCell(hero, tile, false);
	}
	static std::vector<NetCommand> Sent(uint8_t id)
	{
		std::vector<NetCommand> found;
		for (const NetCommand &command : GetMultiplayerServices().queuedCommands) {
			if (command.id == id)
				found.push_back(command);
		}
		return found;
	}

	SampleMonsterWorld world;
	HeroTables tables;
	RecordingMonsterServices services;
	MonsterServices *previousServices = nullptr;
	size_t walker = 0;
};

} // namespace morvellian::test
