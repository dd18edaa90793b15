// The host frame's world lists built from the core's tables: the missiles' stable ids and the light list
// with each light's owner, colour, place and height.
#include <gtest/gtest.h>

#include <vector>

#include "host_interface/frame_lists.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "objects/object.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "view/lighting.hpp"
#include "world/missile_data.hpp"
#include "world/object_data.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

// The tables are process-wide globals, so SetUp and TearDown both reset them. A test fills slots
// and lights, calls Build for one frame and compares the list.
class FrameListsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetLighting();
		ResetMissileIds();
		Missiles.clear();
		ResetPlayerTable(1);
		// Zeroing the counts leaves the Monsters and Objects slots as an earlier test wrote them,
		// which is why tests assign DungeonObject {} before filling an object slot.
		ActiveMonsterCount = 0;
		ActiveObjectCount = 0;
		CurrentLevel = 1;
		OnSetLevel = false;
		// Row 0 keeps no damage flag, so a missile of type 0 gets the default light colour; rows 1
		// to 3 carry one element each, with a colour of its own.
		MissileDataTable.assign(4, MissileData {});
		MissileDataTable[1].flags = static_cast<uint8_t>(DamageType::Fire);
		MissileDataTable[2].flags = static_cast<uint8_t>(DamageType::Lightning);
		MissileDataTable[3].flags = static_cast<uint8_t>(DamageType::Magic);
		// The highest object type used below is 59, so 70 rows cover it; of these only type 5 is
		// flagged as giving light.
		ObjectDataTable.assign(70, ObjectData {});
		ObjectDataTable[5].flags = ObjectLight;
		SurvivorsSectorMapActive = false;
		SurvivorsModeActive = false;
	}
	void TearDown() override
	{
		ResetLighting();
		Missiles.clear();
		ResetPlayerTable(0);
		ActiveMonsterCount = 0;
		ActiveObjectCount = 0;
		MissileDataTable.clear();
		ObjectDataTable.clear();
		SurvivorsSectorMapActive = false;
		SurvivorsModeActive = false;
	}
	// Returns the id an owner stores in its light field. Offsets count in eighths of a tile: { 4,
	// -4 } moves the light by +0.5 and -0.5 tile.
	static int Light(Point tile, int radius, Displacement offset = {})
	{
		const int id = AddLight(tile, radius);
		ChangeLightOffset(id, offset);
		return id;
	}
	// Ids are taken inside the pass, in list order and before the lights are appended, so the
	// expected missile owners count up from 1 in the order of AddMissile.
	static std::vector<HostLight> Build()
	{
		std::vector<HostLight> lights;
		BeginMissileIdPass();
		for (const Missile &m : Missiles)
			StableMissileId(m);
		AppendFrameLights(lights);
		EndMissileIdPass();
		return lights;
	}
	// Start coordinates are narrowed to bytes, so they must lie in 0 to 255. A missile without a
	// light gets -1.
	static Missile &AddMissile(MissileID id, Point start, int light)
	{
		Missile &m = Missiles.emplace_back();
		m.missileId = id;
		m.position.start = { static_cast<uint8_t>(start.x), static_cast<uint8_t>(start.y) };
		m.position.tile = m.position.start;
		m.lightId = light;
		return m;
	}
};

TEST_F(FrameListsTest, EachLightHasItsOwnerColourPlaceAndHeight)
{
	Player &hero = PlayerTable[0];
	hero._pActive = true;
	hero.plrlevel = 1;
	hero._pLightId = Light({ 10, 20 }, 10, { 4, -4 });

	ActiveMonsters[0] = 7;
	ActiveMonsterCount = 1;
	Monsters[7].lightId = static_cast<int8_t>(Light({ 30, 31 }, 3));

	const int fire = Light({ 40, 40 }, 5);
	const int spark = Light({ 41, 40 }, 4);
	const int bolt = Light({ 42, 40 }, 4);
	const int arrowLight = Light({ 43, 40 }, 2);
	AddMissile(static_cast<MissileID>(1), { 40, 40 }, fire);
	AddMissile(static_cast<MissileID>(2), { 41, 40 }, spark);
	AddMissile(static_cast<MissileID>(3), { 42, 40 }, bolt);
	AddMissile(static_cast<MissileID>(0), { 43, 40 }, arrowLight);

	// A lit object of a type with a light, its light on its tile; and an object whose light lies elsewhere.
	Objects[2] = DungeonObject {};
	Objects[2].type = 5;
	Objects[2].lit = true;
	Objects[2].position = { 50, 50 };
	Objects[2].lightId = Light({ 50, 50 }, 6);
	Objects[3] = DungeonObject {};
	Objects[3].type = 5;
	Objects[3].lit = true;
	Objects[3].position = { 60, 60 };
	// The light lies one tile off its object, so it is listed without an owner and in the default
	// 242, 219, 178 instead of object 2's 255, 170, 90.
	Objects[3].lightId = Light({ 61, 60 }, 6);
	ActiveObjects[0] = 2;
	ActiveObjects[1] = 3;
	ActiveObjectCount = 2;

	const int unowned = Light({ 70, 70 }, 7);
	(void)Light({ 71, 70 }, 0); // no radius: left out
	const int gone = Light({ 72, 70 }, 3);
	RemoveLight(gone); // pending removal: left out

	const std::vector<HostLight> lights = Build();
	// One hero, one monster, four missiles, two object lights and one unowned light make nine.
	ASSERT_EQ(lights.size(), 9u);
	struct Expect {
		float x, z, radius;
		uint8_t r, g, b, owned;
		uint32_t owner;
	};
	// Rows follow the order in which the lights were added. An owner is its kind in the top byte
	// and slot + 1 below: monster slot 7 gives 0x01000008, object slot 2 gives 0x03000003. For a
	// missile the low part is its stable id.
	const Expect expected[] = {
		{ 10.5F + 0.5F, 20.5F - 0.5F, 10, 242, 219, 178, 1, 0x00000001 },
		{ 30.5F, 31.5F, 3, 242, 219, 178, 1, 0x01000008 },
		{ 40.5F, 40.5F, 5, 255, 140, 50, 1, 0x05000001 },
		{ 41.5F, 40.5F, 4, 120, 170, 255, 1, 0x05000002 },
		{ 42.5F, 40.5F, 4, 190, 120, 255, 1, 0x05000003 },
		{ 43.5F, 40.5F, 2, 242, 219, 178, 1, 0x05000004 },
		{ 50.5F, 50.5F, 6, 255, 170, 90, 1, 0x03000003 },
		{ 61.5F, 60.5F, 6, 242, 219, 178, 0, 0 },
		{ 70.5F, 70.5F, 7, 242, 219, 178, 0, 0 },
	};
	for (size_t i = 0; i < std::size(expected); ++i) {
		SCOPED_TRACE(i);
		const HostLight &l = lights[i];
		const Expect &e = expected[i];
		EXPECT_FLOAT_EQ(l.x, e.x);
		EXPECT_FLOAT_EQ(l.z, e.z);
		EXPECT_FLOAT_EQ(l.radius, e.radius);
		EXPECT_EQ((std::array { l.red, l.green, l.blue }), (std::array { e.r, e.g, e.b }));
		EXPECT_EQ(l.owned, e.owned);
		EXPECT_EQ(l.owner, e.owner);
		// Kind 5 is a missile. Unowned lights have kind 0 here and share the height of 0.6.
		const bool missile = (e.owner >> 24) == 5;
		EXPECT_FLOAT_EQ(l.height, missile ? 0.5F : 0.6F) << "ground 0, raised by the owner's kind";
	}
	(void)unowned;
}

TEST_F(FrameListsTest, ALightNamedByMoreThanOneOwnerGoesToAHeroFirstThenAMonsterThenAnObject)
{
	Player &hero = PlayerTable[0];
	hero._pActive = true;
	hero.plrlevel = 1;
	hero._pLightId = Light({ 10, 20 }, 10);
	const int shared = Light({ 30, 31 }, 3);
	// The hero's light is named by a monster and an object as well, the monster's light by an object.
	ActiveMonsters[0] = 7;
	ActiveMonsters[1] = 8;
	ActiveMonsterCount = 2;
	Monsters[7].lightId = static_cast<int8_t>(hero._pLightId);
	Monsters[8].lightId = static_cast<int8_t>(shared);
	for (const int slot : { 2, 3 }) {
		Objects[slot] = DungeonObject {};
		Objects[slot].type = 5;
		Objects[slot].lit = true;
	}
	// Both objects stand on the tile of the light they name, so each would own it if no hero or
	// monster did; only the precedence takes it from them.
	Objects[2].position = { 10, 20 };
	Objects[2].lightId = hero._pLightId;
	Objects[3].position = { 30, 31 };
	Objects[3].lightId = shared;
	ActiveObjects[0] = 2;
	ActiveObjects[1] = 3;
	ActiveObjectCount = 2;

	const std::vector<HostLight> both = Build();
	// Five owners name two lights, and each light is still listed once.
	ASSERT_EQ(both.size(), 2u);
	EXPECT_EQ(both[0].owner, 0x00000001u);
	EXPECT_EQ(both[1].owner, 0x01000009u);

	// With the monster's light gone, only the hero's is listed, and it stays the hero's.
	RemoveLight(shared);
	// Monster 8 and object 3 still hold the removed light's id; that must neither bring the light
	// back nor disturb the hero's.
	const std::vector<HostLight> one = Build();
	ASSERT_EQ(one.size(), 1u);
	EXPECT_EQ(one[0].owner, 0x00000001u);
	EXPECT_EQ(one[0].owned, 1);
}

TEST_F(FrameListsTest, MissileIdsStayWithTheirMissileAndAreNotReused)
{
	AddMissile(static_cast<MissileID>(1), { 1, 1 }, -1);
	AddMissile(static_cast<MissileID>(1), { 2, 2 }, -1);
	// Each call is one frame's pass and returns the ids in list order.
	const auto ids = [] {
		std::vector<uint32_t> out;
		BeginMissileIdPass();
		for (const Missile &m : Missiles)
			out.push_back(StableMissileId(m));
		EndMissileIdPass();
		return out;
	};
	EXPECT_EQ(ids(), (std::vector<uint32_t> { 1, 2 }));
	EXPECT_EQ(ids(), (std::vector<uint32_t> { 1, 2 })) << "the same ids on every frame of their flight";
	// The missile with id 1 goes; the other keeps 2 although it is now first, and the new one gets
	// 3, not the freed 1.
	Missiles.pop_front();
	AddMissile(static_cast<MissileID>(2), { 3, 3 }, -1);
	EXPECT_EQ(ids(), (std::vector<uint32_t> { 2, 3 })) << "a new missile gets a new id";
	// A frame without missiles passes before the next one is added, and numbering still goes on at
	// 4 instead of starting over.
	Missiles.clear();
	(void)ids();
	AddMissile(static_cast<MissileID>(1), { 1, 1 }, -1);
	EXPECT_EQ(ids(), (std::vector<uint32_t> { 4 })) << "a vanished missile's id is not given again";
}

TEST_F(FrameListsTest, TheSectorMapLightsObjectsByTypeInsteadOfTheirOwnLights)
{
	SurvivorsModeActive = true;
	SurvivorsSectorMapActive = true;
	Objects[2] = DungeonObject {};
	Objects[2].type = 5;
	Objects[2].lit = true;
	Objects[2].position = { 50, 50 };
	Objects[2].lightId = Light({ 50, 50 }, 6);
	// No light id is set here: colour and radius come from the object's type alone.
	Objects[4] = DungeonObject {};
	Objects[4].type = 8;
	Objects[4].position = { 20, 21 };
	Objects[5] = DungeonObject {};
	Objects[5].type = 59;
	Objects[5].position = { 22, 21 }; // not selectable: no light
	Objects[6] = DungeonObject {};
	Objects[6].type = 0;
	Objects[6].breakState = -1; // broken: no light
	ActiveObjects[0] = 2;
	ActiveObjects[1] = 4;
	ActiveObjects[2] = 5;
	ActiveObjects[3] = 6;
	ActiveObjectCount = 4;
	const std::vector<HostLight> lights = Build();
	ASSERT_EQ(lights.size(), 1u) << "the object's own light is skipped, only type 8 is lit";
	EXPECT_FLOAT_EQ(lights[0].x, 20.5F);
	EXPECT_FLOAT_EQ(lights[0].radius, 5.5F);
	EXPECT_EQ((std::array { lights[0].red, lights[0].green, lights[0].blue }), (std::array<uint8_t, 3> { 255, 180, 100 }));
	// Sector map lights carry 3 in owned, where the ordinary lists above have 1 or 0, so the field
	// is more than a yes or no. The owner is still slot 4 + 1 under kind 3.
	EXPECT_EQ(lights[0].owned, 3);
	EXPECT_EQ(lights[0].owner, 0x03000005u);
}

} // namespace
} // namespace morvellian
