// Sprites on the world grid: which translation a monster or player is drawn through, where a missile is
// drawn between ticks, the shift of a large object seen from another tile, and the companion badge.
#include <cstring>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "core/world_view/frame_test_support.hpp"
#include "engine/assets.hpp"
#include "view/lighting.hpp"
#include "world_view/hd_view_services.hpp"
#include "world_view/world_sprites.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "levels/level_grids.hpp"
#include "players/player.hpp"

namespace morvellian::test {
namespace {

constexpr uint8_t InfravisionColour = 234;
constexpr uint8_t StoneColour = 14;

/// The colour translation files served from a loose folder: infravision makes everything colour 234, stone
/// colour 14.
class TranslationFiles {
public:
	TranslationFiles()
	{
		const auto write = [&](const char *relative, uint8_t colour) {
			std::vector<uint8_t> table(256, colour);
			table[0] = 0;
			tree_.WriteFile(relative, std::string(table.begin(), table.end()));
		};
		write("data/plrgfx/infra.trn", InfravisionColour);
		write("data/plrgfx/stone.trn", StoneColour);
		write("data/gendata/pause.trn", 1);
		OverrideFolders.push_back(tree_.Folder("data"));
		EXPECT_TRUE(LoadColourTranslations().has_value());
	}
	~TranslationFiles() { OverrideFolders.clear(); }

private:
	DataTree tree_;
};

class SpriteTest : public ::testing::Test {
protected:
	SpriteTest()
	    : frame_(640, 480, 4)
	{
	}
	void SetUp() override { Clear(); }

	static void Clear()
	{
		const Surface out = GetBackBufferSurface();
		std::memset(out.begin(), 0, static_cast<size_t>(out.pitch()) * out.h());
	}
	static uint8_t At(Point point) { return *GetBackBufferSurface().at(point.x, point.y); }

	WorldFrame frame_;
	TranslationFiles translations_;
};

TEST_F(SpriteTest, MonstersInTheDarkAndUnderInfravision)
{
	const Point tile { 57, 52 };
	const Point at { 300, 300 };
	// The blob's middle: its colour 66 before any translation.
	const Point middle { at.x + 4 + 28, at.y - 30 };
	const uint8_t plain = 66;
	struct Row {
		const char *name;
		bool lit;
		int light;
		bool infravision;
		uint8_t mode;
		bool unique;
		int expected; ///< -1: nothing drawn
	};
	const Row rows[] = {
		{ "dark", false, 5, false, 0, false, -1 },
		{ "dark, infravision", false, 5, true, 0, false, InfravisionColour },
		{ "lit, level 9, infravision", true, 9, true, 0, false, InfravisionColour },
		{ "lit, level 8, infravision", true, 8, true, 0, false, ShadeTables[8][plain] },
		{ "lit, level 9", true, 9, false, 0, false, ShadeTables[9][plain] },
		{ "lit, unique", true, 4, false, 0, true, plain + 48 },
		{ "lit, petrified", true, 4, false, 15, false, StoneColour },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		Clear();
		DungeonFlagMap[tile.x][tile.y] = row.lit ? TileLit : 0;
		PlayerTable[0]._pInfravision = row.infravision;
		MonsterSprite &monster = frame_.world.monsters[0];
		monster.mode = row.mode;
		monster.uniqueTrn = row.unique ? frame_.world.monsters[1].uniqueTrn : nullptr;
		DrawMonsterOnTile(GetBackBufferSurface(), tile, at, row.light);
		EXPECT_EQ(At(middle), row.expected < 0 ? 0 : row.expected);
	}
}

struct DeclineAndRecord : HdViewServices {
	std::vector<int> lights;
	bool DrawHdPlayer(const Player &, Point, int light) override
	{
		lights.push_back(light);
		return false;
	}
};

TEST_F(SpriteTest, ThePlayersLightLevels)
{
	DeclineAndRecord hd;
	HdViewServices *previous = SetHdViewServices(&hd);
	const Point tile { 55, 50 };
	const Point at { 300, 300 };
	const Point middle { at.x + 12 + 20, at.y - 36 }; // the blob's colour 226 before any translation
	const uint8_t plain = 226;

	// The local player is fully lit on the cathedral's levels, whatever the tile's light.
	DrawPlayerSprite(GetBackBufferSurface(), PlayerTable[0], tile, at, 10);
	EXPECT_EQ(At(middle), plain);
	// In the hive it is lit like anyone: five levels brighter than its tile.
	CurrentLevelType = DTYPE_HIVE;
	Clear();
	DrawPlayerSprite(GetBackBufferSurface(), PlayerTable[0], tile, at, 10);
	EXPECT_EQ(At(middle), ShadeTables[5][plain]);
	CurrentLevelType = DTYPE_CATHEDRAL;

	// Another player on a lit tile of light level 3 is drawn at level 0.
	Player &other = PlayerTable[1];
	other._pActive = true;
	other._pAnimInfo = PlayerTable[0]._pAnimInfo;
	Clear();
	DrawPlayerSprite(GetBackBufferSurface(), other, tile, at, 3);
	EXPECT_EQ(At(middle), plain);
	EXPECT_EQ(hd.lights, (std::vector<int> { 0, 5, 0 }));
	SetHdViewServices(previous);
}

TEST_F(SpriteTest, MissilesBetweenTicks)
{
	MissileSprite fast;
	fast.movementKind = 1;
	fast.tile = { 52, 52 };
	fast.startTile = { 52, 52 };
	fast.velocity = { 64 << 16, 0 };
	fast.offset = { 5, 6 };
	MissileSprite slow = frame_.world.missiles[1]; // would be drawn on (54, 52)
	MissileSprite still = slow;
	still.movementKind = 0;
	frame_.world.missiles = { fast, slow, still };
	TickFraction = 64;

	struct Row {
		const char *name;
		Point blocked;
		Point monster;
		Point fastTile;
		Displacement fastOffset;
		Point slowTile;
		Displacement slowOffset;
	};
	const Row rows[] = {
		// Halfway: 32 pixels along x is half a step both ways, rounded away from zero to (53, 51).
		{ "open", { 0, 0 }, { 0, 0 }, { 53, 51 }, { -32, 0 }, { 54, 52 }, { -3, -12 } },
		// Blocked: the progress steps back until the logical tile holds it (63/128: 31 pixels), or down to 1.
		{ "walls", { 53, 51 }, { 0, 0 }, { 52, 52 }, { 31, 0 }, { 54, 52 }, { -3, -12 } },
		{ "wall on the slow one's tile", { 54, 52 }, { 0, 0 }, { 53, 51 }, { -32, 0 }, { 53, 52 }, { 0, -20 } },
		{ "a monster stops the kind 1", { 0, 0 }, { 53, 51 }, { 52, 52 }, { 31, 0 }, { 54, 52 }, { -3, -12 } },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		std::fill(frame_.world.blockedForMissiles.begin(), frame_.world.blockedForMissiles.end(), false);
		if (row.blocked != Point {})
			frame_.world.blockedForMissiles[static_cast<size_t>(row.blocked.x) * 112 + row.blocked.y] = true;
		const int16_t saved = frame_.world.monsterMap[row.monster.x][row.monster.y];
		if (row.monster != Point {})
			frame_.world.monsterMap[row.monster.x][row.monster.y] = 1;
		BuildMissileRenderMap();
		frame_.world.monsterMap[row.monster.x][row.monster.y] = saved;
		const std::span<const MissileRenderEntry> entries = MissileRenderEntries();
		ASSERT_EQ(entries.size(), 3U);
		EXPECT_EQ(entries[0].tile, row.fastTile);
		EXPECT_EQ(entries[0].offset, row.fastOffset);
		EXPECT_EQ(entries[1].tile, row.slowTile);
		EXPECT_EQ(entries[1].offset, row.slowOffset);
		// Not moving: its own tile and offset.
		EXPECT_EQ(entries[2].tile, still.tile);
		EXPECT_EQ(entries[2].offset, still.offset);
	}
}

struct ObjectOffers : HdViewServices {
	std::vector<Point> positions;
	bool DrawHdObject(int, Point position, int, int) override
	{
		positions.push_back(position);
		return true;
	}
};

TEST_F(SpriteTest, ALargeObjectSeenFromAnotherTileIsShiftedToItsOwn)
{
	ObjectOffers hd;
	HdViewServices *previous = SetHdViewServices(&hd);
	const std::optional<ObjectSprite> object = frame_.world.ObjectAtTile({ 52, 50 });
	ASSERT_TRUE(object.has_value());
	const Point at { 200, 200 };
	DrawObjectSprite(GetBackBufferSurface(), *object, { 52, 50 }, at, 0);
	DrawObjectSprite(GetBackBufferSurface(), *object, { 51, 49 }, at, 0); // d = (1, 1)
	DrawObjectSprite(GetBackBufferSurface(), *object, { 52, 49 }, at, 0); // d = (0, 1)
	const int left = at.x - (48 - 64) / 2;
	EXPECT_EQ(hd.positions, (std::vector<Point> { { left, 200 }, { left, 232 }, { left - 32, 216 } }));
	SetHdViewServices(previous);
}

TEST(CompanionOrderBadge, TheRimAlternatesAndTheBadgeIsClipped)
{
	const std::pair<uint32_t, uint8_t> rims[] = { { 0, 193 }, { 229, 193 }, { 230, 201 }, { 459, 201 }, { 460, 193 } };
	for (const auto &[ms, colour] : rims)
		EXPECT_EQ(CompanionBadgeRimColour(ms), colour) << ms;

	SDL_Surface *sdl = SDL_CreateRGBSurfaceWithFormat(0, 20, 10, 8, SDL_PIXELFORMAT_INDEX8);
	std::memset(sdl->pixels, 0, static_cast<size_t>(sdl->pitch) * sdl->h);
	const Surface out(sdl);
	DrawCompanionOrderBadge(out, { -5, -3 });
	// Row 9 ("#.....MMMMM.....#"): column 5 '.' and column 6 'M' land at (0, 6) and (1, 6).
	EXPECT_EQ(*out.at(0, 6), 253);
	EXPECT_EQ(*out.at(1, 6), 241);
	// Row 3 ("  #...MMMMM...#  "): column 2 is the rim at (-3, 0), outside; column 15 is blank.
	EXPECT_EQ(*out.at(10, 0), 0);
	SDL_FreeSurface(sdl);
}

} // namespace
} // namespace morvellian::test
