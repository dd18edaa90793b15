/*
 * Applies quest set pieces at a chosen mega cell and checks which shared state each quest changes:
 * the live layout, the saved layout, the transparency map or the quest's position. The fake
 * services decide which quests are available, and the fixture supplies small maps for the pieces.
 * The grids are globals that carry over from one call to the next, so a step that needs a clean
 * start calls SetUp again.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/levels/fake_level_services.hpp"
#include "core/levels/level_test_support.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "levels/level_grids.hpp"
#include "levels/quest_pieces.hpp"
#include "levels/transparency.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

using level_fixture::Dun;

class QuestPiecesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		FillLayout(13);
		std::memcpy(SavedLayoutGrid, MegaTileGrid, sizeof(MegaTileGrid));
		ResetTransparencyMap();
		SetPieceArea = {};
		Dun banner = Dun::Filled(3, 2, 0);
		banner.At(1, 0) = 77;
		assets.AddToArchive("levels\\l1data\\banner1.dun", banner.Bytes());
		assets.AddToArchive("levels\\l2data\\blood2.dun", Dun::Filled(2, 2, 0).Bytes());
		assets.AddToArchive("levels\\l4data\\warlord2.dun", Dun::Filled(2, 2, 0).Bytes());
		Dun bones = Dun::Filled(2, 2, 0);
		bones.At(0, 0) = 60;
		assets.AddToArchive("levels\\l2data\\bonestr1.dun", bones.Bytes());
		assets.Install();
	}
	// Looks only at the live layout, so a change to SavedLayoutGrid goes unnoticed here and is
	// tested separately.
	bool LayoutUnchanged() const
	{
		for (const auto &column : MegaTileGrid) {
			for (const uint8_t cell : column) {
				if (cell != 13)
					return false;
			}
		}
		return true;
	}
	FakeLevelServices services;
	level_fixture::LevelAssets assets;
};

TEST_F(QuestPiecesTest, EachQuestsPiece)
{
	// No quest here: nothing changes.
	ApplyQuestSetPieces({ 10, 12 });
	EXPECT_TRUE(LayoutUnchanged());
	EXPECT_EQ(NextTransparencyId, 1);

	services.availableQuests = { Q_SKELKING };
	ApplyQuestSetPieces({ 10, 12 });
	// Cell (10, 12) starts at world tile (2 * 10 + 16, 2 * 12 + 16) = (36, 40); the quest's spot
	// is (12, 7) further on.
	EXPECT_EQ(services.QuestPosition(Q_SKELKING), (Point { 48, 47 }));
	EXPECT_TRUE(LayoutUnchanged());

	// The banner room changes only the saved layout, for the quest code to swap in later.
	services.availableQuests = { Q_LTBANNER };
	ApplyQuestSetPieces({ 10, 12 });
	EXPECT_TRUE(LayoutUnchanged());
	EXPECT_EQ(SavedLayoutGrid[11][12], 77);
	// A 0 in the banner's map leaves the cell as it was.
	EXPECT_EQ(SavedLayoutGrid[10][12], 13);
	EXPECT_EQ(SetPieceArea, (MegaRect { 10, 12, 3, 2 }));

	services.availableQuests = { Q_BLIND };
	ApplyQuestSetPieces({ 10, 12 });
	EXPECT_EQ(MegaTileGrid[10][13], 154);
	EXPECT_EQ(MegaTileGrid[20][20], 154);

	SetUp();
	// Listed out of order on purpose: the result depends on the quest ids, not on this list.
	services.availableQuests = { Q_SCHAMB, Q_WARLORD, Q_BLOOD };
	ApplyQuestSetPieces({ 5, 6 });
	EXPECT_EQ(MegaTileGrid[5][6], 60);
	EXPECT_EQ(services.QuestPosition(Q_SCHAMB), (Point { 32, 35 }));
	// In id order: blood (keeps the empty cells), warlord (fills them with 6), then the bone chamber (3).
	EXPECT_EQ(MegaTileGrid[6][7], 3);

	SetUp();
	services.availableQuests = { Q_BUTCHER };
	SetPieceArea = { 4, 5, 6, 6 };
	ApplyQuestSetPieces({ 4, 5 });
	// The area covers world tiles x 24..35 and y 26..37. The region starts three tiles in and
	// stops one short of the last.
	EXPECT_EQ(TransparencyMap[27][29], 1);
	EXPECT_EQ(TransparencyMap[34][36], 1);
	EXPECT_EQ(TransparencyMap[35][36], 0);
	EXPECT_EQ(NextTransparencyId, 2);
}

TEST_F(QuestPiecesTest, PiecesThatDoNotFitAreRefused)
{
	// A mod's banner room that would reach past the level's edge from the reserved cell.
	Dun wide = Dun::Filled(12, 2, 77);
	assets.AddOverride("levels\\l1data\\banner1.dun", wide.Bytes());
	assets.Install();
	services.availableQuests = { Q_LTBANNER };
	// 30 + 12 = 42 passes the 40 columns. The piece is refused whole rather than cut, so column 39
	// keeps its 13.
	const std::string message = FatalMessageOf([] { ApplyQuestSetPieces({ 30, 10 }); });
	EXPECT_NE(message.find("banner1.dun of 12 x 2 cells does not fit the 40 x 40 level at (30, 10)"), std::string::npos) << message;
	EXPECT_EQ(SavedLayoutGrid[39][10], 13);
}

} // namespace
} // namespace morvellian
