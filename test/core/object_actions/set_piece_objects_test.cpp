/*
 * Checks how the object codes in a piece's words become objects on the map. The tests build pieces
 * as raw words in memory, parse them directly or load them through an archive, and compare the
 * active objects, in creation order, with an expected list. The fixture empties the object table
 * before each test, so that list is complete. A last test covers the boss door, which changes map
 * pieces and not objects.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "levels/dun_piece.hpp"
#include "levels/level_grids.hpp"
#include "object_world_support.hpp"
#include "objects/object.hpp"
#include "objects/set_piece_objects.hpp"

namespace morvellian {
namespace {

using test::ObjectWorldTest;

/// A piece of width x height cells with all four layers and nothing in them.
struct LayeredPiece {
	int width;
	int height;
	// Two header words, one word per cell, then four layers at twice the width and height: a 5 x 5
	// piece takes 2 + 25 + 4 * 100 = 427 words.
	std::vector<uint16_t> words;

	LayeredPiece(int w, int h)
	    : width(w)
	    , height(h)
	    , words(static_cast<std::size_t>(2 + w * h + 4 * (2 * w) * (2 * h)), 0)
	{
		words[0] = static_cast<uint16_t>(w);
		words[1] = static_cast<uint16_t>(h);
	}
	/// The object word of world tile (column, row) of the piece.
	uint16_t &Object(int column, int row)
	{
		// The object layer is the third, so the header, the cells and two layers are skipped. In a
		// 5 x 5 piece it starts at word 227, and Object(7, 3) is word 227 + 3 * 10 + 7 = 264.
		const int layer = 2 + width * height + 2 * (2 * width) * (2 * height);
		return words[static_cast<std::size_t>(layer + row * 2 * width + column)];
	}
	[[nodiscard]] DunPiece Parse() const
	{
		auto piece = DunPiece::Parse(words, "piece.dun");
		EXPECT_TRUE(piece.has_value()) << piece.error();
		return *piece;
	}
};

std::vector<std::pair<ObjectType, Point>> PlacedObjects()
{
	// Follows the active list, so comparing the result also checks the order in which the objects
	// were created.
	std::vector<std::pair<ObjectType, Point>> placed;
	for (int i = 0; i < ActiveObjectCount; ++i) {
		const DungeonObject &object = Objects[ActiveObjects[i]];
		placed.emplace_back(static_cast<ObjectType>(object.type), object.position);
	}
	return placed;
}

TEST(SetPieceObjectCodes, TheCodeTableNamesTheTypesAndNothingOutsideIt)
{
	const struct {
		int code;
		ObjectType type;
	} cases[] = {
		{ -1, OBJ_NULL },
		{ 0, OBJ_NULL },
		{ 1, OBJ_LEVER },
		{ 9, OBJ_NULL },
		{ 16, OBJ_BCROSS },
		{ 17, OBJ_NULL },
		{ 77, OBJ_CHEST1 },
		{ 79, OBJ_CHEST1 },
		{ 80, OBJ_CHEST2 },
		{ 85, OBJ_CHEST3 },
		{ 117, OBJ_SARC },
		{ 146, OBJ_L5SARC },
		{ 147, OBJ_NULL },
		{ 255, OBJ_NULL },
	};
	for (const auto &c : cases)
		EXPECT_EQ(ObjectTypeOfSetPieceCode(c.code), c.type) << c.code;
}

class SetPieceObjectsTest : public ObjectWorldTest {
protected:
	void SetUp() override
	{
		ObjectWorldTest::SetUp();
		ClearObjects();
	}
};

TEST_F(SetPieceObjectsTest, TheObjectLayerPlacesItsCodesFromTheOrigin)
{
	LayeredPiece words(5, 5);
	// The low byte 0x75 is 117, the code of OBJ_SARC in the table above.
	words.Object(7, 3) = 0x0175; // the high byte is not part of the code
	words.Object(0, 0) = 1;
	words.Object(2, 2) = 9;   // names no type
	words.Object(4, 4) = 200; // past the table
	const DunPiece piece = words.Parse();

	PlaceSetPieceObjects(piece, { 16, 16 }, {}, 0);
	// The lever comes first although its word was set second: placement follows the layer's rows,
	// not the order of the writes here.
	const std::vector<std::pair<ObjectType, Point>> expected { { OBJ_LEVER, { 16, 16 } }, { OBJ_SARC, { 23, 19 } } };
	EXPECT_EQ(PlacedObjects(), expected);
	EXPECT_EQ(Objects[ActiveObjects[1]].param7, 0) << "no lever id, no lever parameters";
	EXPECT_FALSE(MapObjectLoadingFlag) << "the loading mark is put back";

	// With a lever id every created object gets the region and the id.
	ClearObjects();
	PlaceSetPieceObjects(piece, { 16, 16 }, { 2, 3, 4, 5 }, 7);
	ASSERT_EQ(ActiveObjectCount, 2);
	for (int i = 0; i < ActiveObjectCount; ++i) {
		const DungeonObject &object = Objects[ActiveObjects[i]];
		EXPECT_EQ(object.param1, 2);
		EXPECT_EQ(object.param2, 3);
		// The region's last two numbers are sizes, stored as a far corner: 2 + 4 = 6 and 3 + 5 =
		// 8.
		EXPECT_EQ(object.param3, 6);
		EXPECT_EQ(object.param4, 8);
		EXPECT_EQ(object.param7, 7);
	}
}

TEST_F(SetPieceObjectsTest, TilesOffTheMapAndPiecesWithoutLayersPlaceNothing)
{
	LayeredPiece words(5, 5);
	words.Object(0, 0) = 1;
	words.Object(9, 9) = 1;
	// At (104, 104) the last column and row fall on 113, past the 112-tile map.
	PlaceSetPieceObjects(words.Parse(), { 104, 104 }, {}, 0);
	const std::vector<std::pair<ObjectType, Point>> expected { { OBJ_LEVER, { 104, 104 } } };
	EXPECT_EQ(PlacedObjects(), expected);

	ClearObjects();
	// One cell and no layers still parses; there is simply no object layer to read.
	const std::vector<uint16_t> tilesOnly { 1, 1, 5 };
	PlaceSetPieceObjects(*DunPiece::Parse(tilesOnly, "tiles.dun"), { 16, 16 }, {}, 0);
	EXPECT_EQ(ActiveObjectCount, 0);
}

TEST_F(SetPieceObjectsTest, AFileWhoseHeaderClaimsMoreThanItHoldsIsRefused)
{
	level_fixture::LevelAssets assets;
	LayeredPiece words(5, 5);
	words.Object(1, 1) = 1;
	std::vector<uint16_t> cut = words.words;
	// The ten lost words belong to the fourth layer. The lever's word, at 238, is still there, so
	// the count of zero below shows that the length is checked before anything is placed.
	cut.resize(cut.size() - 10);
	assets.AddToArchive("levels\\l1data\\whole.dun", level_fixture::LittleEndianBytes(words.words));
	assets.AddToArchive("levels\\l1data\\cut.dun", level_fixture::LittleEndianBytes(cut));
	assets.Install();

	const std::string message = test::FatalMessageOf([] { LoadSetPieceObjects("levels\\l1data\\cut.dun", { 20, 20 }, {}, 0); });
	EXPECT_NE(message.find("cut.dun"), std::string::npos) << message;
	EXPECT_NE(message.find("ends inside its layers"), std::string::npos) << message;
	EXPECT_EQ(ActiveObjectCount, 0) << "nothing placed from a refused piece";

	EXPECT_EQ(test::FatalMessageOf([] { LoadSetPieceObjects("levels\\l1data\\whole.dun", { 20, 20 }, {}, 0); }), "<no fatal error>");
	const std::vector<std::pair<ObjectType, Point>> expected { { OBJ_LEVER, { 21, 21 } } };
	EXPECT_EQ(PlacedObjects(), expected);
}

TEST_F(SetPieceObjectsTest, SetMapObjectsReplaceTheTableAtTheMarginAndOffset)
{
	// An object from before the load, which has to disappear with the old table.
	SpawnObject(OBJ_BARREL, { 60, 60 });
	LayeredPiece words(3, 2);
	words.Object(5, 3) = 0x75;
	words.Object(0, 0) = 0x76; // barrel
	ASSERT_TRUE(LoadSetMapObjects(words.Parse(), { 2, 4 }).has_value());
	// A margin of 16 is added to the offset: (0, 0) lands on (16 + 2, 16 + 4), and (5, 3), the
	// piece's last tile, on (23, 23).
	const std::vector<std::pair<ObjectType, Point>> expected { { OBJ_BARREL, { 18, 20 } }, { OBJ_SARC, { 23, 23 } } };
	EXPECT_EQ(PlacedObjects(), expected) << "the object at (60, 60) is gone";
}

TEST_F(SetPieceObjectsTest, TheBossDoorOpensItsFourPieces)
{
	DarazoDoorTile = { 40, 50 };
	OpenDarazoDoor();
	// The four pieces lie along y, from two tiles before the door tile to one after it. For a door
	// at (0, 0) the first two would have a negative y, so just two are written.
	EXPECT_EQ(PieceMap[40][50], 297);
	EXPECT_EQ(PieceMap[40][49], 300);
	EXPECT_EQ(PieceMap[40][48], 299);
	EXPECT_EQ(PieceMap[40][51], 298);
	// A door at the map's edge writes only the pieces on the map.
	DarazoDoorTile = { 0, 0 };
	OpenDarazoDoor();
	EXPECT_EQ(PieceMap[0][0], 297);
	EXPECT_EQ(PieceMap[0][1], 298);
	// The door tile is a global and would carry over into later tests.
	DarazoDoorTile = {};
}

} // namespace
} // namespace morvellian
