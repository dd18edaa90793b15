/*
 * Turns the town's tile map into geometry by way of shared N x N grids: solid tiles are grouped
 * into regions, regions are classed as houses or props, and masks drawn from the classes steer the
 * emitters. The stages depend on their order, since floors and cards need the built and near-house
 * masks, and the relief needs the card builder's result. A region's number indexes both the region
 * list and its classes and is what `regionGrid` holds, with -1 for none. Floors, cards and houses
 * go to the main builder, the classic art with its floors to the overlay.
 */
#include "level_mesh/town_geometry.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "levels/triggers.hpp"
#include "level_mesh/level_mesh_dumps.hpp"
#include "level_mesh/level_mesh_services.hpp"
#include "level_mesh/mesh_primitives.hpp"
#include "level_mesh/piece_images.hpp"
#include "level_mesh/town_art_relief.hpp"
#include "level_mesh/town_houses.hpp"
#include "level_mesh/town_regions.hpp"
#include "level_mesh/tree_cards.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

constexpr int N = LevelGridSize;
constexpr size_t Cells = static_cast<size_t>(N) * N;

bool InMap(int x, int y)
{
	return x >= 0 && x < N && y >= 0 && y < N;
}

// The grids here are row-major, while `PieceMap` is indexed [x][y]. There is no bounds check, so
// coordinates that may leave the map need `InMap` first.
size_t At(int x, int y)
{
	return static_cast<size_t>(y) * N + x;
}

bool HasWallSides(int piece)
{
	return GetPieceShape(static_cast<uint16_t>(piece)).sides != 0;
}

// Entry i belongs to region i, so whoever appends a region must append its class too.
struct RegionClass {
	bool isHouse = false;
	bool isProp = false;
	bool hidden = false;
};

/// Step 5: the interior region around the first down trigger, appended as the cathedral; -1 when none.
int FindCathedral(std::vector<TownRegion> &regions, std::vector<RegionClass> &classes, std::vector<int32_t> &regionGrid)
{
	const Trigger *down = nullptr;
	for (int i = 0; i < TriggerCount && down == nullptr; ++i) {
		if (TriggerList[i].kind == TriggerNextLevel)
			down = &TriggerList[i];
	}
	if (down == nullptr)
		return -1;
	const int tx = down->x;
	const int ty = down->y;
	// The search window reaches six tiles each way, cut to 0..111: a trigger at 4 searches 0..10,
	// one at 108 searches 102..111.
	const auto low = [](int v) { return v < 7 ? 0 : v - 6; };
	const auto high = [](int v) { return v < 105 ? v + 6 : 111; };
	int best = -1;
	for (int y = low(ty); y <= high(ty); ++y) {
		for (int x = low(tx); x <= high(tx); ++x) {
			// The largest region that touches the window wins; among equals the one met first
			// stays.
			const int r = regionGrid[At(x, y)];
			if (r >= 0 && (best < 0 || regions[r].tiles.size() > regions[best].tiles.size()))
				best = r;
		}
	}
	if (best < 0)
		return -1;
	const LabelReference label { regionGrid, best };
	std::optional<Point> nearest;
	int nearestDistance = 0;
	// The trigger need not lie on an interior tile itself, so the interior tile nearest to it by
	// squared distance decides which interior is meant.
	for (const Point &p : regions[best].tiles) {
		if (!IsInteriorOfLabel(label, p.x, p.y))
			continue;
		const int d = (p.x - tx) * (p.x - tx) + (p.y - ty) * (p.y - ty);
		if (!nearest || d < nearestDistance) {
			nearest = p;
			nearestDistance = d;
		}
	}
	if (!nearest)
		return -1;
	// A grid of its own for the interiors keeps the region numbers in `regionGrid` intact in case
	// the search fails below.
	std::vector<int32_t> interiorGrid(Cells, -1);
	std::vector<TownRegion> interiors = FindInteriorRegions(label, interiorGrid);
	const int interior = interiorGrid[At(nearest->x, nearest->y)];
	if (interior < 0 || interiors[interior].tiles.size() < 20)
		return -1;
	// The grid gets the new number, but the surrounding region keeps its tile list, so tiles such
	// as `nearest` are then in two lists. Code that must tell the two regions apart has to ask the
	// grid.
	const auto index = static_cast<int32_t>(regions.size());
	for (const Point &p : interiors[interior].tiles)
		regionGrid[At(p.x, p.y)] = index;
	regions.push_back(std::move(interiors[interior]));
	// Entered as a house directly, without the size and fill tests that the other regions have to
	// pass.
	classes.push_back({ true, false, false });
	return index;
}

} // namespace

void BuildTownGeometry(LevelMeshState &state, LevelMeshBuilder &main, LevelMeshBuilder &overlay)
{
	LevelMeshServices &services = GetLevelMeshServices();
	const char *dumpTown = std::getenv("MVL_W3D_DUMP_TOWN");
	const bool dumping = dumpTown != nullptr;
	// A variable that is set but empty turns on the log lines alone; the tile table needs a value.
	if (dumping && *dumpTown != '\0')
		WriteTownTileCsv(dumpTown);
	const auto hiddenByPlacement = [&services](int x, int y) { return InMap(x, y) && services.IsTileHiddenByPlacement(x, y); };

	std::vector<int32_t> height(Cells);
	for (int y = 0; y < N; ++y) {
		for (int x = 0; x < N; ++x)
			height[At(x, y)] = GetPieceShape(PieceMap[x][y]).height;
	}

	std::vector<int32_t> regionGrid(Cells, -1);
	std::vector<uint8_t> thin(Cells, 0);
	// Thin means long and sparse: a 20 x 20 ring of 76 tiles fills 19 % of its box and is marked,
	// while a solid 12 x 12 block fills all of it and is not.
	for (const TownRegion &r : FindLowSolidRegions(height, regionGrid)) {
		const int w = r.maxX - r.minX + 1;
		const int h = r.maxY - r.minY + 1;
		if (r.tiles.size() >= 12 && static_cast<float>(r.tiles.size()) < 0.3F * static_cast<float>(w * h) && std::max(w, h) >= 12) {
			for (const Point &p : r.tiles)
				thin[At(p.x, p.y)] = 1;
		}
	}

	std::vector<TownRegion> regions = FindUnmarkedSolidRegions(thin, regionGrid);
	std::vector<RegionClass> classes(regions.size());
	for (size_t i = 0; i < regions.size(); ++i) {
		const TownRegion &r = regions[i];
		const int w = r.maxX - r.minX + 1;
		const int h = r.maxY - r.minY + 1;
		const auto tall = std::count_if(r.tiles.begin(), r.tiles.end(), [&height](const Point &p) {
			return height[At(p.x, p.y)] > 89 && HasWallSides(PieceMap[p.x][p.y]);
		});
		// A house is compact: in a box of 6 x 5 tiles at least 18 must be solid. Two tiles must
		// also be tall with wall sides, which keeps out low or wall-less clumps.
		classes[i].isHouse = r.tiles.size() >= 6 && w >= 2 && w <= 16 && h >= 2 && h <= 16 && tall >= 2
		    && static_cast<float>(r.tiles.size()) >= 0.6F * static_cast<float>(w * h);
	}
	// This can grow `regions` and reallocate it, so no reference to an element may be held across
	// the call. It runs before the prop test, which skips the cathedral as a house.
	const int cathedral = FindCathedral(regions, classes, regionGrid);
	if (dumping) {
		for (size_t i = 0; i < regions.size(); ++i) {
			if (!classes[i].isHouse)
				continue;
			const TownRegion &r = regions[i];
			LogInfo("render3d: town house {} cells, {}..{} x {}..{}{}", r.tiles.size(), r.minX, r.maxX, r.minY, r.maxY,
			    static_cast<int>(i) == cathedral ? " (cathedral)" : "");
		}
	}
	for (size_t i = 0; i < regions.size(); ++i) {
		const TownRegion &r = regions[i];
		// A prop has at most 8 tiles, fits into 4 x 4 and holds at least one tile higher than 32.
		if (classes[i].isHouse || r.tiles.size() >= 9 || r.maxX - r.minX >= 4 || r.maxY - r.minY >= 4)
			continue;
		classes[i].isProp = std::any_of(r.tiles.begin(), r.tiles.end(), [&height](const Point &p) { return height[At(p.x, p.y)] > 32; });
	}

	// The 3 x 3 tiles around each towner cannot become built house, so no towner ends up inside
	// the walls.
	std::vector<uint8_t> towner(Cells, 0);
	for (const LevelTowner &t : services.Towners()) {
		for (int y = t.y - 1; y <= t.y + 1; ++y) {
			for (int x = t.x - 1; x <= t.x + 1; ++x) {
				if (InMap(x, y))
					towner[At(x, y)] = 1;
			}
		}
	}
	bool anyHidden = false;
	for (size_t i = 0; i < regions.size(); ++i) {
		if (!classes[i].isHouse)
			continue;
		classes[i].hidden = std::any_of(regions[i].tiles.begin(), regions[i].tiles.end(), [&](const Point &p) { return hiddenByPlacement(p.x, p.y); });
		anyHidden = anyHidden || classes[i].hidden;
	}

	const auto regionOf = [&regionGrid](int x, int y) { return InMap(x, y) ? regionGrid[At(x, y)] : -1; };
	std::vector<uint8_t> built(Cells, 0);
	std::vector<uint8_t> nearHouse(Cells, 0);
	for (size_t i = 0; i < regions.size(); ++i) {
		if (!classes[i].isHouse || classes[i].hidden)
			continue;
		const auto house = static_cast<int32_t>(i);
		for (const Point &p : regions[i].tiles) {
			// A tile is built when one of the four 2 x 2 blocks that contain it lies wholly in
			// this house and clear of the towners. Spurs one tile wide drop out; their opposite
			// walls, which stand on tile centres, would fall into one plane. Membership is read
			// from `regionGrid`, so tiles relabelled for the cathedral no longer count for the
			// region around it.
			bool covered = false;
			for (int by = p.y - 1; by <= p.y && !covered; ++by) {
				for (int bx = p.x - 1; bx <= p.x && !covered; ++bx) {
					bool block = InMap(bx, by) && InMap(bx + 1, by + 1);
					for (int dy = 0; dy < 2 && block; ++dy) {
						for (int dx = 0; dx < 2 && block; ++dx)
							block = regionOf(bx + dx, by + dy) == house && towner[At(bx + dx, by + dy)] == 0;
					}
					covered = block;
				}
			}
			if (covered)
				built[At(p.x, p.y)] = 1;
		}
	}
	for (size_t i = 0; i < regions.size(); ++i) {
		if (!classes[i].isHouse || classes[i].hidden)
			continue;
		// Near is the house's whole bounding box, open corners included, plus a ring of one tile
		// around its built tiles.
		const TownRegion &r = regions[i];
		for (int y = r.minY; y <= r.maxY; ++y) {
			for (int x = r.minX; x <= r.maxX; ++x)
				nearHouse[At(x, y)] = 1;
		}
		for (const Point &p : r.tiles) {
			if (built[At(p.x, p.y)] == 0)
				continue;
			for (int y = p.y - 1; y <= p.y + 1; ++y) {
				for (int x = p.x - 1; x <= p.x + 1; ++x) {
					if (InMap(x, y))
						nearHouse[At(x, y)] = 1;
				}
			}
		}
	}
	const auto inHiddenHouse = [&](int x, int y) {
		const int r = regionOf(x, y);
		return r >= 0 && classes[r].isHouse && classes[r].hidden;
	};

	std::map<int, PieceStats> statsCache;
	std::vector<uint8_t> cardMask(Cells, 0);
	std::vector<int32_t> groupGrid(Cells, -1);
	for (int y = 0; y < N; ++y) {
		for (int x = 0; x < N; ++x) {
			const int piece = PieceMap[x][y];
			// A built tile gets its floor in the art stage, if at all, and a hidden house in the
			// last loop, so both are passed over here.
			if (built[At(x, y)] != 0 || inHiddenHouse(x, y))
				continue;
			const int square = GetFloorSquareTile(piece);
			if (thin[At(x, y)] != 0) {
				EmitFlatQuad(main, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1), static_cast<float>(y + 1), 0, true, square, 1.0F,
				    TownThinFloorFlag);
				continue;
			}
			EmitFlatQuad(main, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1), static_cast<float>(y + 1), 0, true, square, 1.0F, 0);
			const bool tileHidden = hiddenByPlacement(x, y);
			const bool sideHidden = hiddenByPlacement(x - 1, y) || hiddenByPlacement(x, y - 1);
			const bool near = nearHouse[At(x, y)] != 0;
			// Block-like pieces beside a house are kept out of the cards, which leaves them free
			// for the relief.
			if (!(height[At(x, y)] < 56 || tileHidden || sideHidden || (near && IsBlockLikePiece(piece)))) {
				auto cached = statsCache.find(piece);
				if (cached == statsCache.end())
					cached = statsCache.emplace(piece, MeasurePieceStats(piece)).first;
				// A high piece without wall sides always becomes a card, one with wall sides only
				// if its density is below 0.6.
				if (!HasWallSides(piece) || cached->second.density < 0.6F) {
					cardMask[At(x, y)] = 1;
					if (near && dumping)
						LogInfo("render3d: card next to a house at {},{} (piece {})", x, y, piece);
				}
			}
			const int r = regionOf(x, y);
			// A prop's tiles become cards whatever their height, with the region number as their
			// common group.
			if (r >= 0 && classes[r].isProp && !tileHidden && !sideHidden) {
				cardMask[At(x, y)] = 1;
				groupGrid[At(x, y)] = r;
			}
		}
	}

	// A single hidden house switches the art off for the whole town.
	const bool townArt = std::getenv("MVL_W3D_NO_TOWN_ART") == nullptr && !anyHidden;
	std::vector<uint8_t> art(Cells, 0);
	if (townArt) {
		for (int y = 0; y < N; ++y) {
			for (int x = 0; x < N; ++x) {
				const int r = regionOf(x, y);
				const bool house = r >= 0 && classes[r].isHouse && !classes[r].hidden;
				// House tiles that were not built are included, so the art can show what the
				// rebuilt walls leave out.
				art[At(x, y)] = (house || nearHouse[At(x, y)] != 0) && !hiddenByPlacement(x, y) ? 1 : 0;
			}
		}
	}
	// Only the card builder can set this mask; with cards switched off it stays zero, and carded
	// tiles then stay out of the relief as well.
	std::vector<uint8_t> coveredCluster(Cells, 0);
	if (std::getenv("MVL_W3D_NO_TOWN_CARDS") == nullptr)
		BuildTreeCards(main, { cardMask, height, groupGrid, art, coveredCluster });
	// Each relief stores its composite's position in this list, so composites of an earlier build
	// must go first, even when the art is off.
	TownArtComposites.clear();

	if (townArt) {
		std::vector<uint8_t> relief(Cells, 0);
		for (int y = 0; y < N; ++y) {
			for (int x = 0; x < N; ++x) {
				if (art[At(x, y)] == 0)
					continue;
				if (built[At(x, y)] != 0)
					EmitFlatQuad(overlay, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1), static_cast<float>(y + 1), 0, true,
					    GetFloorSquareTile(PieceMap[x][y]), 1.0F, TownArtFloorFlag);
				if ((cardMask[At(x, y)] == 0 || coveredCluster[At(x, y)] != 0) && height[At(x, y)] > 0)
					relief[At(x, y)] = 1;
			}
		}
		std::vector<uint8_t> visited(Cells, 0);
		for (int y = 0; y < N; ++y) {
			for (int x = 0; x < N; ++x) {
				if (relief[At(x, y)] == 0 || visited[At(x, y)] != 0)
					continue;
				std::vector<Point> building { { x, y } };
				visited[At(x, y)] = 1;
				// Flood fill with the list as its own queue. Steps of up to two tiles join parts
				// that are one empty tile apart into one composite. Tiles are marked when queued,
				// so none enters twice.
				for (size_t i = 0; i < building.size(); ++i) {
					// A copy, because the `push_back` below may move the list's storage.
					const Point p = building[i];
					for (int ny = p.y - 2; ny <= p.y + 2; ++ny) {
						for (int nx = p.x - 2; nx <= p.x + 2; ++nx) {
							if (!InMap(nx, ny) || relief[At(nx, ny)] == 0 || visited[At(nx, ny)] != 0)
								continue;
							visited[At(nx, ny)] = 1;
							building.push_back({ nx, ny });
						}
					}
				}
				BuildTownArtRelief(overlay, building);
			}
		}
		if (dumping)
			LogInfo("render3d: town art {} buildings, {} triangles", TownArtComposites.size(), overlay.indices.size() / 3);
	}

	for (size_t i = 0; i < regions.size(); ++i) {
		if (!classes[i].isHouse)
			continue;
		// A hidden house leaves bare, unflagged floor on all its tiles.
		if (classes[i].hidden) {
			for (const Point &p : regions[i].tiles)
				EmitFlatQuad(main, static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.x + 1), static_cast<float>(p.y + 1), 0, true,
				    GetFloorSquareTile(PieceMap[p.x][p.y]), 1.0F, 0);
			continue;
		}
		// Whatever the call appends lies from this index on, so the flag reaches the house's own
		// vertices and no earlier ones.
		const size_t first = main.vertices.size();
		BuildTownHouseGeometry(state, main, regions[i], built, static_cast<int>(i) == cathedral);
		for (size_t v = first; v < main.vertices.size(); ++v)
			main.vertices[v].vertex.packed |= TownHouseFlag;
	}
	if (dumping) {
		for (const LevelTowner &t : services.Towners()) {
			const bool underHouse = InMap(t.x, t.y) && built[At(t.x, t.y)] != 0;
			LogInfo("render3d: towner {} at {},{}{}", t.type, t.x, t.y, underHouse ? " UNDER A BUILT HOUSE" : "");
		}
	}
}

} // namespace morvellian
