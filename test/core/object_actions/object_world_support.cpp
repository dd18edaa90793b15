/*
 * Installs sample tables and recording services for the object tests, then drives one fixed list
 * of objects through either the local operation or the remote one. The service setters hand back
 * the previous pointers, and the destructor returns them. A run resets the players, level,
 * missiles and seed before it spawns anything, so the dumps of a local and a remote run can be
 * compared.
 */
#include "object_world_support.hpp"

#include "engine/random.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "object_actions/object_actions.hpp"
#include "players/class_data.hpp"

namespace morvellian::test {

ObjectWorld::ObjectWorld()
{
	InstallSampleMissileTables();
	{
		InMemoryDataFiles files;
		files.SetAll(ClassTableMembers({ MinimalClassFiles() }, "Level\tExperience\n1\t2000\n"));
		LoadClassData();
	}
	LoadSampleItemTables();
	previousMissiles_ = SetMissileServices(&missiles);
	previousMonsters_ = SetMonsterServices(&monsters);
	previousItems_ = SetItemCreationServices(&items);
}

ObjectWorld::~ObjectWorld()
{
	// Without this the globals would keep pointing at members of a destroyed world.
	SetItemCreationServices(previousItems_);
	SetMonsterServices(previousMonsters_);
	SetMissileServices(previousMissiles_);
}

namespace {

constexpr int SharedKinds[] = { OBJ_L2LDOOR, OBJ_LEVER, OBJ_CHEST2, OBJ_SARC, OBJ_BOOKCASEL, OBJ_DECAP, OBJ_ARMORSTAND, OBJ_SKELBOOK,
	OBJ_WEAPONRACK, OBJ_MURKYFTN, OBJ_TEARFTN, OBJ_SHRINEL, OBJ_LAZSTAND, OBJ_SLAINHERO };

} // namespace

std::string RunSharedOperations(ObjectWorld &world, bool local)
{
	ResetPlayerTable(2);
	for (Player &player : PlayerTable) {
		player._pActive = true;
		player.plrlevel = world.level.level;
		player.position.tile = { 30, 30 };
	}
	world.level.Build();
	Missiles.clear();
	// Player 1 acts in both runs. Making player 0 the local one in the remote run turns player 1
	// into a peer.
	SetLocalPlayer(&PlayerTable[local ? 1 : 0]);
	SetGameRandomSeed(99);
	std::vector<DungeonObject *> objects;
	for (const int type : SharedKinds) {
		// Kinds other than the door go on a grid of twelve columns, four tiles apart: the lever,
		// at index 1, lands on (24, 22) and OBJ_LAZSTAND, at index 12, wraps to (20, 26).
		const Point tile = type == OBJ_L2LDOOR ? Point { SampleRoomWallX, SampleDoorwayY }
		                                       : Point { 20 + 4 * static_cast<int>(objects.size() % 12), 22 + 4 * static_cast<int>(objects.size() / 12) };
		DungeonObject *object = SpawnObject(type, tile);
		object->selectionRegion = object->selectionRegion != 0 ? object->selectionRegion : 3;
		if (type == OBJ_SHRINEL)
			object->param1 = 8;
		objects.push_back(object);
	}
	DungeonObject *barrel = SpawnObject(OBJ_BARREL, { 60, 70 });
	for (DungeonObject *object : objects) {
		const uint8_t command = object->isDoor ? CmdOpenDoor : CmdOperateObject;
		if (local)
			OperateObject(PlayerTable[1], *object);
		else
			ApplyRemoteObjectOperation(PlayerTable[1], command, *object);
	}
	if (local)
		BreakObject(PlayerTable[1], *barrel);
	else
		BreakObjectRemotely(PlayerTable[1], *barrel);
	return ObjectStateDump();
}

} // namespace morvellian::test
