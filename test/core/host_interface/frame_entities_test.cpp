// The host frame's entity list built from the core's tables: the kinds in their order with their ids,
// positions, animation states and flags, and the sprite frames they show.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fixtures/clx/clx_writer.hpp"
#include "floor/floor_items.hpp"
#include "host_interface/frame_lists.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/monster.hpp"
#include "objects/object.hpp"
#include "players/player.hpp"
#include "towners/towners.hpp"
#include "view/lighting.hpp"
#include "world_view/corpses.hpp"
#include "world_view/world_view_services.hpp"

namespace morvellian {
namespace {

// A sprite list of `frames` frames of w x h in colour 5.
std::vector<uint8_t> SpriteList(unsigned frames, unsigned w, unsigned h)
{
	std::vector<std::vector<uint8_t>> encoded;
	for (unsigned i = 0; i < frames; ++i)
		encoded.push_back(clx_fixture::EncodeFrame({ w, h, std::vector<uint8_t>(w * h, 5) }, std::nullopt));
	// The caller owns the bytes. Sprite lists made from them only point into them, so the vector
	// has to outlive every frame built from it.
	return clx_fixture::MakeList(encoded);
}

class FrameEntitiesTest : public ::testing::Test {
protected:
	// The entity list is read from global tables, so each test starts with all of them empty, two
	// player slots, and a dungeon level on which no tile is lit.
	void SetUp() override
	{
		ResetLighting();
		ResetMissileIds();
		Missiles.clear();
		ResetPlayerTable(2);
		SetLocalPlayer(&PlayerTable[0]);
		ActiveMonsterCount = 0;
		LevelMonsterTypeCount = 0;
		ActiveObjectCount = 0;
		FloorItems.ActiveFloorItemCount = 0;
		CurrentLevel = 1;
		CurrentLevelType = DTYPE_CATHEDRAL;
		OnSetLevel = false;
		std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
		std::memset(CorpseMap, 0, sizeof(CorpseMap));
		std::memset(PieceMap, 0, sizeof(PieceMap));
		// The maps were written directly. What the core remembers about them is renewed only after
		// these notes, so each direct write to a map is followed by one.
		NoteCorpseMapWritten();
		NotePieceGridsWritten();
		GetItemServices().targets = {};
	}
	void TearDown() override
	{
		Missiles.clear();
		ResetPlayerTable(0);
		SetLocalPlayer(nullptr);
		ActiveMonsterCount = 0;
		LevelMonsterTypeCount = 0;
		// The type may still point to the sprite bytes of this fixture, which are freed with it.
		// The corpse table is rebuilt below, after the types are gone, so that it keeps no such
		// pointer either.
		LevelMonsterTypes[0] = {};
		ActiveObjectCount = 0;
		FloorItems.ActiveFloorItemCount = 0;
		GetItemServices().targets = {};
		std::memset(CorpseMap, 0, sizeof(CorpseMap));
		NoteCorpseMapWritten();
		BuildCorpseTable();
	}
	struct Frame {
		std::vector<HostEntity> entities;
		std::vector<HostSpriteRef> sprites;
		// Returns null for an id that is not in the frame. The pointer goes into this frame's own
		// list and must not be used after the frame is gone.
		const HostEntity *find(uint32_t id) const
		{
			for (const HostEntity &e : entities)
				if (e.id == id)
					return &e;
			return nullptr;
		}
	};
	// The entities are collected between the two calls of the missile id pass, which is what lets
	// a missile keep its id from one build to the next.
	static Frame Build()
	{
		Frame f;
		BeginMissileIdPass();
		AppendFrameEntities(f.entities, f.sprites);
		EndMissileIdPass();
		return f;
	}
	// One monster type whose corpse is the last of 5 death frames.
	void UseOneCorpseKind()
	{
		// The bytes are held in a member because the type keeps a pointer to them. The table is
		// built last, from the type filled in above, and the type's corpseKind is read only after
		// that.
		death = SpriteList(5, 8, 4);
		LevelMonsterTypeCount = 1;
		LevelMonsterTypes[0].typeId = 7;
		LevelMonsterTypes[0].anims[static_cast<size_t>(MonsterGraphic::Death)] = { death.data(), 0, 8, 5, 1 };
		BuildCorpseTable();
	}
	std::vector<uint8_t> death;
	// Sets one bit and leaves the tile's other flags alone. Monsters on tiles without it are
	// reported as hidden.
	static void Lit(Point tile) { DungeonFlagMap[tile.x][tile.y] |= TileLit; }
	Player &Hero(size_t index, Point tile)
	{
		Player &p = PlayerTable[index];
		p._pActive = true;
		p.plrlevel = 1;
		// Life is counted in 64ths of a point, so 100 points are 6400, and a value below 64 is
		// less than one point.
		p._pHitPoints = 100 << 6;
		p.position.tile = { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y) };
		return p;
	}
	Monster &AddMonster(uint32_t index, Point tile)
	{
		LevelMonsterTypeCount = 1;
		LevelMonsterTypes[0].typeId = 7;
		Monster &m = Monsters[index];
		// The slot is reset first, as the table is global and may hold values of an earlier test.
		m = Monster {};
		m.typeSlot = 0;
		m.life = 100 << 6;
		m.position.tile = { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y) };
		// The list holds slot numbers, and those make the entity's id, not the place in this list.
		ActiveMonsters[ActiveMonsterCount++] = index;
		return m;
	}
	DungeonObject &AddObject(int index, int8_t type, Point tile)
	{
		DungeonObject &o = Objects[static_cast<size_t>(index)];
		o = DungeonObject {};
		o.type = type;
		o.position = tile;
		ActiveObjects[static_cast<size_t>(ActiveObjectCount++)] = index;
		return o;
	}
};

TEST_F(FrameEntitiesTest, KindsComeInOrderWithTheirIdsFlagsAndStates)
{
	Player &hero = Hero(0, { 10, 10 });
	hero._pClass = 1;
	hero._pGfxNum = 0x23;
	hero._pDir = 5;
	Hero(1, { 12, 10 })._pHitPoints = 10; // less than one point of life
	Monster &monster = AddMonster(3, { 20, 21 });
	monster.uniqueId = 2;
	monster.facing = 6;
	Lit({ 20, 21 });
	GetItemServices().targets.monster = 3;
	AddMonster(4, { 22, 22 }).mode = MonsterMode::Death; // on an unlit tile
	DungeonObject &door = AddObject(5, 1, { 30, 31 });
	door.param4 = 1;
	AddObject(6, 5, { 31, 31 }).selectionRegion = 0; // an opened chest
	Item &item = FloorItems.FloorItemSlots[4];
	item.curs = 12;
	item.magical = item_quality::Unique;
	item.position = { 40, 41 };
	FloorItems.ActiveFloorItems[0] = 4;
	FloorItems.ActiveFloorItemCount = 1;
	Missile &missile = Missiles.emplace_back();
	missile.missileId = static_cast<MissileID>(3);
	missile.position.tile = { 50, 50 };
	missile.position.offset = { 32, 16 }; // a = 1, b = 1: one tile along x
	missile.position.velocity = { 1, 0 };
	missile.direction = 11;
	missile.animFrame = 2;
	missile.animLength = 6;

	// The tables were filled with one entity of most kinds, in slots chosen so that slot number
	// and list position differ.
	const Frame f = Build();
	std::vector<uint8_t> kinds;
	for (const HostEntity &e : f.entities)
		kinds.push_back(e.kind);
	// Heroes, monsters, objects, items and missiles come in this order. Kinds 2 and 6, towners and
	// corpses, are absent because none were set up.
	EXPECT_EQ(kinds, (std::vector<uint8_t> { 0, 0, 1, 1, 3, 3, 4, 5 }));

	// An id is the kind in the top byte and the slot number plus one below it, so hero 0 is 0, 1
	// and monster 3 is 1, 4.
	const HostEntity *h = f.find(HostEntityId(0, 1));
	ASSERT_NE(h, nullptr);
	EXPECT_EQ(h->type, 1u);
	EXPECT_EQ(h->variant, 0x23u);
	EXPECT_EQ(h->direction, 5);
	EXPECT_EQ(h->flags, HostEntityFlagLocalHero);
	// Positions are tile centres, 10 + 0.5, and the map's y becomes the host's z.
	EXPECT_FLOAT_EQ(h->x, 10.5F);
	EXPECT_FLOAT_EQ(h->z, 10.5F);
	EXPECT_EQ(f.find(HostEntityId(0, 2))->flags, HostEntityFlagDead) << "below one point of life";

	const HostEntity *m = f.find(HostEntityId(1, 4));
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->type, 7u);
	EXPECT_EQ(m->variant, 3u) << "unique index + 1";
	EXPECT_EQ(m->direction, 6);
	EXPECT_EQ(m->flags, HostEntityFlagUnderCursor);
	EXPECT_EQ(f.find(HostEntityId(1, 5))->flags, HostEntityFlagDead | HostEntityFlagHidden) << "dying, on an unlit tile";

	const HostEntity *d = f.find(HostEntityId(3, 6));
	ASSERT_NE(d, nullptr);
	EXPECT_EQ(d->animation, 2) << "an open door";
	EXPECT_EQ(d->direction, 1) << "a left door";
	EXPECT_EQ(d->flags, HostEntityFlagHidden) << "without a sprite";
	EXPECT_EQ(f.find(HostEntityId(3, 7))->animation, 2) << "an opened chest";

	// The item lies in slot 4, so its number is 5, although it is the first active one.
	const HostEntity *i = f.find(HostEntityId(4, 5));
	ASSERT_NE(i, nullptr);
	EXPECT_EQ(i->type, 12u);
	EXPECT_EQ(i->variant, 2u);
	EXPECT_FLOAT_EQ(i->x, 40.5F);

	// The missile's number is handed out by the id pass, so it is found as the last entity and
	// only its kind byte is checked.
	const HostEntity &mis = f.entities.back();
	EXPECT_EQ(mis.id >> 24, 5u);
	EXPECT_EQ(mis.type, 3u);
	EXPECT_EQ(mis.direction, 3) << "the low 3 bits of 11";
	EXPECT_EQ(mis.animation, 11);
	EXPECT_EQ(mis.frame, 1) << "1-based frame 2";
	EXPECT_EQ(mis.frameCount, 6);
	// Tile 50, one tile from the offset and half a tile to the centre make 51.5; z gets only the
	// half.
	EXPECT_FLOAT_EQ(mis.x, 51.5F);
	EXPECT_FLOAT_EQ(mis.z, 50.5F);
	EXPECT_FLOAT_EQ(mis.height, 0.5F) << "a missile in flight is lifted";
	EXPECT_EQ(mis.flags, HostEntityFlagHidden) << "its draw flag is off";
	EXPECT_TRUE(f.sprites.empty()) << "nothing here has a sprite frame";

	const uint32_t id = mis.id;
	EXPECT_EQ(Build().entities.back().id, id) << "a missile keeps its id";
}

// While the player gives the companions orders, the local hero's record (and no other) carries the flag of the
// host's voice badge.
TEST_F(FrameEntitiesTest, TheLocalHeroGivingOrdersIsFlagged)
{
	// Overrides one question; the others keep the answers of the base class.
	struct Orders : WorldViewServices {
		bool shown = true;
		bool IsCompanionOrderOverlayShown() override { return shown; }
	} orders;
	// The core now holds a pointer to a local object, so the previous services have to be put back
	// before the test ends.
	WorldViewServices *previous = SetWorldViewServices(&orders);
	Hero(0, { 10, 10 });
	Hero(1, { 12, 10 });
	const Frame f = Build();
	EXPECT_EQ(f.find(HostEntityId(0, 1))->flags, HostEntityFlagLocalHero | HostEntityFlagOrderOverlay);
	EXPECT_EQ(f.find(HostEntityId(0, 2))->flags, 0);
	// The same object stays registered, and the next build asks it again.
	orders.shown = false;
	EXPECT_EQ(Build().find(HostEntityId(0, 1))->flags, HostEntityFlagLocalHero);
	SetWorldViewServices(previous);
}

TEST_F(FrameEntitiesTest, SpritesAreTheFramesShownNowWithTheirTranslations)
{
	// Both lists must live to the end of the test, because the monsters and the frame's sprite
	// references point into them.
	const std::vector<uint8_t> frames = SpriteList(3, 4, 6);
	const std::vector<uint8_t> empty = SpriteList(1, 0, 0);
	Monster &monster = AddMonster(1, { 20, 20 });
	Lit({ 20, 20 });
	monster.anim.sprites = ClxSpriteList(frames.data());
	monster.anim.frameCount = 3;
	monster.anim.frame = 2;
	monster.anim.ticksPerFrame = 4;
	monster.anim.tickInFrame = 2;
	monster.uniqueTrn.assign(256, 9);
	// The Hit animation is given the very bytes the monster shows. That match is how its animation
	// number is found, as the monster does not store one.
	LevelMonsterTypes[0].anims[static_cast<size_t>(MonsterGraphic::Hit)] = { frames.data(), 0, 4, 3, 4 };
	AddMonster(2, { 21, 20 }).anim.sprites = ClxSpriteList(empty.data()); // a frame of no size
	Lit({ 21, 20 });

	const Frame f = Build();
	const HostEntity *m = f.find(HostEntityId(1, 2));
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->animation, 3) << "the animation whose frames it shows";
	EXPECT_EQ(m->frame, 2);
	EXPECT_EQ(m->frameCount, 3);
	// Two of four ticks are 0.5; the tolerance of a quarter is one tick, for the time that has
	// passed in the running one.
	EXPECT_NEAR(m->frameProgress, 0.5F, 1.0F / 4) << "2 of 4 ticks, plus the running tick's part";
	ASSERT_EQ(f.sprites.size(), 1u) << "a frame of no size has no reference";
	EXPECT_EQ(f.sprites[0].id, m->id);
	const ClxSprite shown = ClxSpriteList(frames.data()).ClxSpriteAt(2);
	// The addresses are compared, not the contents: a reference points to the sprite's own bytes
	// and to the monster's own translation table.
	EXPECT_EQ(f.sprites[0].frameData, shown.data());
	EXPECT_EQ(f.sprites[0].dataSize, shown.pixelDataSize());
	EXPECT_EQ(f.sprites[0].translation, monster.uniqueTrn.data());

	// Stone takes precedence over the monster's own translation, which is still set.
	monster.mode = MonsterMode::Petrified;
	EXPECT_EQ(Build().sprites[0].translation, GetStoneTrn()) << "a petrified monster is drawn in stone";
}

TEST_F(FrameEntitiesTest, HeroAnimationIsFoundPastSheetsThatAreNotLoaded)
{
	// Only some of a hero's animations are loaded at a time; the ones before the shown one hold nothing.
	const std::vector<uint8_t> frames = SpriteList(2, 4, 6);
	// The sprite set takes over its buffer and frees it, so it gets a copy instead of the vector's
	// memory.
	auto owned = std::make_unique<uint8_t[]>(frames.size());
	std::memcpy(owned.get(), frames.data(), frames.size());
	Player &hero = Hero(0, { 10, 10 });
	hero._pAnimSheets[2] = OwnedClxSpriteSet(std::move(owned), 0);
	ASSERT_TRUE(hero._pAnimSheets[0].empty());
	EXPECT_EQ(hero._pAnimSheets[0].dataSize(), 0u) << "a set holding nothing has no bytes";
	// The shown list comes from sheet 2 itself. The search for it has to step over the empty
	// sheets 0 and 1 and still report 2.
	hero._pAnimInfo.sprites = hero._pAnimSheets[2].list();
	hero._pAnimInfo.frameCount = 2;

	const Frame f = Build();
	const HostEntity *e = f.find(HostEntityId(0, 1));
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->animation, 2);
}

TEST_F(FrameEntitiesTest, CorpsesTownersAndBookcases)
{
	UseOneCorpseKind();
	// A corpse byte holds the kind in its low five bits and the direction in the upper three: kind
	// 1 with direction 3 would be 1 + 96 = 97.
	CorpseMap[7][9] = static_cast<uint8_t>(LevelMonsterTypes[0].corpseKind | (3 << 5));
	NoteCorpseMapWritten();
	Lit({ 7, 9 });

	// A bookshelf with a wall at x - 1 (the first direction tried for its type) looks the other way.
	PieceFlags[5] = PieceSolid | PieceLeftWallFace;
	// The shelf stands at 15, 20, so this is the tile at x - 1.
	PieceMap[14][20] = 5;
	NotePieceGridsWritten();
	AddObject(0, OBJ_BOOKSHELF, { 15, 20 });

	const Frame f = Build();
	// Corpses are numbered by tile, x + 112 * y + 1, here 7 + 1008 + 1 = 1016.
	const HostEntity *corpse = f.find(HostEntityId(6, 7 + 112 * 9 + 1));
	ASSERT_NE(corpse, nullptr);
	EXPECT_EQ(corpse->type, LevelMonsterTypes[0].corpseKind);
	EXPECT_EQ(corpse->direction, 3);
	EXPECT_EQ(corpse->frame, 4) << "the last frame of the death animation";
	EXPECT_EQ(corpse->frameCount, 5);
	EXPECT_EQ(corpse->flags, HostEntityFlagDead);
	EXPECT_EQ(f.find(HostEntityId(3, 1))->direction, 7) << "tried direction 3 minus 4, modulo 8";
	// The fixture does not reset the piece flags, so the test takes its change back itself.
	PieceFlags[5] = 0;

	CurrentLevelType = DTYPE_TOWN;
	Towners.resize(1);
	Towners[0].type = static_cast<TownerType>(2);
	Towners[0].position = { 60, 61 };
	// In town this index names a towner, so 0 puts the cursor on the one just added.
	GetItemServices().targets.monster = 0;
	const Frame town = Build();
	const HostEntity *towner = town.find(HostEntityId(2, 1));
	ASSERT_NE(towner, nullptr);
	EXPECT_EQ(towner->type, 2u);
	EXPECT_EQ(towner->flags, HostEntityFlagUnderCursor | HostEntityFlagHidden) << "under the cursor, without sprites";
	// The towner list is not part of the fixture's clean-up either.
	Towners.clear();
}

TEST_F(FrameEntitiesTest, CorpsesComeInTheMapsRowOrderWhereverTheyLie)
{
	UseOneCorpseKind();
	const auto kind = static_cast<uint8_t>(LevelMonsterTypes[0].corpseKind);
	// The map's corners, both sides of an 8-tile word of a column, a column's last tiles, one row.
	const Point tiles[] = { { 111, 111 }, { 0, 0 }, { 5, 7 }, { 5, 8 }, { 3, 8 }, { 0, 111 }, { 110, 104 }, { 40, 104 }, { 111, 0 } };
	for (const Point tile : tiles) {
		CorpseMap[tile.x][tile.y] = static_cast<uint8_t>(kind | (2 << 5));
		Lit(tile);
	}
	// The byte is 96, not zero, but its low five bits are, so a test for a non-zero byte would
	// wrongly report a corpse here.
	CorpseMap[60][60] = 3 << 5; // a direction without a corpse
	NoteCorpseMapWritten();
	// A plain scan with y outside and x inside gives the order to match: 0, 0 has number 1, 111, 0
	// has 112, and 5, 7 has 5 + 784 + 1 = 790. The map is indexed by x first, so walking it in
	// memory order would give another sequence.
	std::vector<uint32_t> expected;
	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			if ((CorpseMap[x][y] & 0x1F) != 0)
				expected.push_back(HostEntityId(6, static_cast<uint32_t>(x + MapSize * y + 1)));
		}
	}
	// Guards the scan itself: each tile of the list is counted once and the tile with only a
	// direction is not.
	ASSERT_EQ(expected.size(), std::size(tiles));
	// The second round builds from an unchanged map and must give the same corpses in the same
	// order.
	for (int round = 0; round < 2; ++round) {
		SCOPED_TRACE(round == 0 ? "first frame" : "the same map again");
		const Frame f = Build();
		std::vector<uint32_t> corpses;
		for (const HostEntity &e : f.entities) {
			if (e.id >> 24 == 6)
				corpses.push_back(e.id);
		}
		EXPECT_EQ(corpses, expected);
	}
	// A corpse added is seen at once; a write that leaves the map as it was keeps the tiles found.
	CorpseMap[64][1] = kind;
	NoteCorpseMapWritten();
	// The new tile is not lit, yet its corpse is in the list, with the number 64 + 112 + 1 = 177.
	const Frame more = Build();
	EXPECT_NE(more.find(HostEntityId(6, 64 + MapSize * 1 + 1)), nullptr);
	// The note alone, without a change to the map, must neither lose nor double a corpse.
	NoteCorpseMapWritten();
	EXPECT_EQ(Build().entities.size(), more.entities.size());
}

} // namespace
} // namespace morvellian
