#pragma once
// The object tests' world: a hand-built dungeon level with the sample object, missile, class and item
// tables, and recording stand-ins of the missiles', monsters', items' and network's services.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/missiles/missile_world.hpp"
#include "fixtures/objects/object_world.hpp"
#include "missiles/missile.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object.hpp"
#include "players/player.hpp"
#include "world/item_creation_services.hpp"

namespace morvellian::test {

/// Installs the tables and the recording services on construction and puts the services back when
/// destroyed.
class ObjectWorld {
public:
	ObjectWorld();
	~ObjectWorld();
	ObjectWorld(const ObjectWorld &) = delete;
	ObjectWorld &operator=(const ObjectWorld &) = delete;

	SampleObjectLevel level { 5 };
	RecordingMissileServices missiles;
	ScriptedMonsterServices monsters;
	RecordingItemCreation items;

private:
	MissileServices *previousMissiles_ = nullptr;
	MonsterServices *previousMonsters_ = nullptr;
	ItemCreationServices *previousItems_ = nullptr;
};

/// The operable kinds whose operation every machine repeats alike, placed on a fresh level and operated
/// (and a barrel broken) by player 1 of two: locally, or as the commands a peer sent arrive. Returns
/// ObjectStateDump afterwards.
std::string RunSharedOperations(ObjectWorld &world, bool local);

class ObjectWorldTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		GetMultiplayerServices().queuedCommands.clear();
		Missiles.clear();
	}
	void TearDown() override
	{
		Missiles.clear();
		GetMultiplayerServices().queuedCommands.clear();
	}
	/// The commands of the id that were sent.
	static std::vector<NetCommand> Sent(uint8_t id)
	{
		std::vector<NetCommand> found;
		for (const NetCommand &command : GetMultiplayerServices().queuedCommands) {
			if (command.id == id)
				found.push_back(command);
		}
		return found;
	}
	static int MissilesOf(MissileID id)
	{
		return static_cast<int>(std::count_if(Missiles.begin(), Missiles.end(), [&](const Missile &m) { return m.missileId == id; }));
	}
	Player &Local() { return *LocalPlayer(); }

	ObjectWorld world;
	SampleObjectLevel &level = world.level;
	RecordingMissileServices &missiles = world.missiles;
	ScriptedMonsterServices &monsters = world.monsters;
	RecordingItemCreation &items = world.items;
};

} // namespace morvellian::test
