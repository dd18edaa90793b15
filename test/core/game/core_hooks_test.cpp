// The hooks the game installs: the item origin checks read the game's monster type and unique monster
// tables; the companions' order markers follow the host's 3D projection.
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "companions/companion_panel.hpp"
#include "engine/lifecycle.hpp"
#include "engine/surface.hpp"
#include "game/core_hooks.hpp"
#include "host_interface/host_api.hpp"
#include "item_generation/item_origin.hpp"
#include "monsters/monster_data.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {
namespace {

TEST(CoreHooks, ItemOriginChecksReadTheMonsterTables)
{
	std::vector<MonsterTypeRecord> types(3);
	types[0].level = 31;
	types[0].availability = MonsterAvailability::Always;
	types[1].level = 33;
	types[1].availability = MonsterAvailability::Never;
	types[2].level = 40;
	types[2].availability = MonsterAvailability::Retail;
	std::vector<UniqueMonsterRecord> uniques(1);
	uniques[0].type = 2;
	std::swap(MonsterTypeTable, types);
	std::swap(UniqueMonsterTable, uniques);
	InstallCoreHooks();

	// Dungeon items: a level of a type that can appear, not one of a type that never does.
	EXPECT_TRUE(IsDungeonItemValid(31, 0));
	EXPECT_FALSE(IsDungeonItemValid(33, 0));
	// A unique monster's drop: the level of the unique's base type.
	EXPECT_TRUE(IsUniqueMonsterItemValid(0x0080 | 40, 0));
	EXPECT_FALSE(IsUniqueMonsterItemValid(0x0080 | 31, 0));

	std::swap(MonsterTypeTable, types);
	std::swap(UniqueMonsterTable, uniques);
}

TEST(CoreHooks, CompanionMarkersInThe3DViewStandAtTheProjectedPointOrNowhere)
{
	InstallCoreHooks();
	SDL_Surface *sdl = SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 8, SDL_PIXELFORMAT_INDEX8);
	ASSERT_NE(sdl, nullptr);
	const Surface frame(sdl);
	// Every marked pixel of a diamond of size 1 drawn for the tile in colour 9.
	const auto marks = [&](Point tile = { 3, 4 }) {
		SDL_FillRect(sdl, nullptr, 0);
		DrawTileDiamond(frame, tile, 1, 9);
		std::vector<Point> marked;
		for (int y = 0; y < frame.h(); ++y)
			for (int x = 0; x < frame.w(); ++x)
				if (*frame.at(x, y) == 9)
					marked.push_back({ x, y });
		return marked;
	};
	// The diamond of size 1 around an anchor: a stroke above and below, two on the anchor's row.
	const auto diamondAt = [](Point anchor) {
		std::vector<Point> marked;
		for (int x = anchor.x - 1; x <= anchor.x + 1; ++x)
			marked.push_back({ x, anchor.y - 1 });
		for (const int x : { anchor.x - 3, anchor.x - 2, anchor.x - 1, anchor.x + 1, anchor.x + 2, anchor.x + 3 })
			marked.push_back({ x, anchor.y });
		for (int x = anchor.x - 1; x <= anchor.x + 1; ++x)
			marked.push_back({ x, anchor.y + 1 });
		return marked;
	};

	// Screen x = 10 X + 5, y = 20 Z + 200 Y, w = 1: the tile's centre (3.5, 4.5) lifted 0.05 above the
	// ground (0 off any stair) lands at (40, 90 + 10).
	float m[16] {};
	m[0] = 10, m[12] = 5;
	m[9] = 20, m[5] = 200;
	m[15] = 1;
	EmbeddedFlag = true;
	HostSetViewProjection(m);
	EXPECT_EQ(marks(), diamondAt({ 40, 100 }));

	m[15] = 0;
	HostSetViewProjection(m);
	EXPECT_TRUE(marks().empty()) << "behind the camera";
	HostSetViewProjection(nullptr);
	EXPECT_TRUE(marks().empty()) << "no view projection yet";

	// The 2D view keeps the tile's centre on the screen.
	EmbeddedFlag = false;
	const Point screen = GetScreenPositionOfTile({ 8, 4 });
	EXPECT_EQ(marks({ 8, 4 }), diamondAt({ screen.x + 32, screen.y - 16 }));
	SDL_FreeSurface(sdl);
}

} // namespace
} // namespace morvellian
