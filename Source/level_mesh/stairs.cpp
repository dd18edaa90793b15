/*
 * Builds the meshes for stair tiles: plain flights up, flights down into a pit, and a wide tiered
 * stair with a fan of curved steps at its foot. BuildStairTile picks the direction and kind,
 * records both in the level state and calls the emitters. EmitStairSteps draws four steps for one
 * tile and can start at any step number, which is how the tiered flight continues over several
 * tiles. Wall tile -1 stands for the default wall in the quads emitted here.
 */
#include "level_mesh/stairs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "level_mesh/piece_images.hpp"

namespace morvellian {

namespace {

constexpr uint32_t StairFlags = 0x20000;

/// The range [low, high) of step i of four across a tile edge at `start`, seen along one axis.
void StepRange(int dir, int start, int i, float &low, float &high)
{
	const float m = 0.25F * static_cast<float>(i);
	const float n = 0.25F * static_cast<float>(i + 1);
	const auto s = static_cast<float>(start);
	// For a tile edge at 10, step 1 covers 10.25 to 10.5 when dir is positive and 10.5 to 10.75
	// when it is negative, so that step 0 is where the walker enters. On the axis that the stairs
	// don't follow, a step spans the whole tile.
	if (dir > 0) {
		low = s + m;
		high = s + n;
	} else if (dir < 0) {
		low = s + 1 - n;
		high = s + 1 - m;
	} else {
		low = s;
		high = s + 1;
	}
}

/// The wall tile of a flight's side wall: the piece beside it when that is a wall cell.
int SideWallTile(DoorGridView doorGrid, int x, int y)
{
	if (!InWorldGrid(x, y) || !IsWallCell(doorGrid, x, y))
		return -1;
	const int piece = PieceMap[x][y];
	// Tries the piece's wall image 0 and then 1. If neither gives a tile the result stays
	// negative.
	int tile = GetWallTile(piece, 0);
	if (tile < 0)
		tile = GetWallTile(piece, 1);
	// Counts a use on each call, so call it once for each wall emitted.
	if (tile >= 0)
		++WallTileUse[tile];
	return tile;
}

bool IsOpenForLanding(DoorGridView doorGrid, int x, int y)
{
	if (!InWorldGrid(x, y))
		return false;
	const uint16_t piece = PieceMap[x][y];
	const bool solid = piece < MaxPieces && (PieceFlags[piece] & PieceSolid) != 0;
	// A door cell counts as open even when its piece is solid. The door grid is a flat array in
	// rows of y, while PieceMap is indexed [x][y].
	return !solid || doorGrid[static_cast<size_t>(y) * MapSize + x].isDoor != 0;
}

/// The rows of the default wall at its foot, `height` high: wall art stands at the bottom of its tile and
/// its top rows are transparent, so that a riser that took them (a band mapped past the heights 0 to 1 is
/// clamped to the tile's top) would be cut away by the mask.
WallTexelRows FootRows(float height, int cell)
{
	return WallRowsFor(0, height, 1.0F, -1, cell);
}

TexelPoint WorldTexel(float x, float z)
{
	// The fraction within the tile picks the texel, so neighbouring triangles continue one floor
	// picture: x 5.25 gives 8.01. The scale and offset keep the result between 0.02 and 31.98,
	// clear of the next tile's texels.
	return { (x - std::floor(x)) * 31.96F + 0.02F, (z - std::floor(z)) * 31.96F + 0.02F };
}

} // namespace

void EmitStairSteps(const StairStepContext &context, int x, int y, int firstStep)
{
	for (int g = firstStep; g < firstStep + 4; ++g) {
		// g numbers the steps of the whole flight and sets the height, while i numbers them within
		// this tile and sets the place. With firstStep 4 the treads lie at 5 to 8 step heights,
		// over the same four quarters of the tile.
		const int i = g - firstStep;
		float x0, x1, z0, z1;
		StepRange(context.dirX, x, i, x0, x1);
		StepRange(context.dirY, y, i, z0, z1);
		const float tread = static_cast<float>(g + 1) * context.stepHeight;
		const float base = static_cast<float>(g) * context.stepHeight;
		// Going down, each step is darker than the last, 0.95 to 0.65, before the odd steps are
		// dimmed by a further 0.85. That gives 0.95, 0.7225, 0.75 and 0.5525 for a flight that
		// starts at step 0.
		const float b = context.isUp ? 1.05F : 0.95F - 0.1F * static_cast<float>(i);
		const float alternate = g % 2 != 0 ? 0.85F : 1.0F;
		EmitFlatQuad(context.builder, x0, z0, x1, z1, tread, true, context.squareIndex, b * alternate, StairFlags);

		// A flight down has a negative step height, which puts the tread below the base; the wall
		// quads take the lower height first.
		const float low = std::min(base, tread);
		const float high = std::max(base, tread);
		const float m = 0.25F * static_cast<float>(i);
		const float riserShade = context.isUp ? 0.6F : 0.45F;
		// A riser faces someone who looks at the steps from the open side: back against the
		// direction when climbing, along it when going down.
		const float facing = context.isUp ? -1.0F : 1.0F;
		// As the plain stairs' side walls, the riser shows the wall at its height; above 1 (the tiered
		// flights), the wall's foot.
		const WallTexelRows rows = high <= 1.0F ? WallRowsFor(low, high, 1.0F, -1, context.cell) : FootRows(high - low, context.cell);
		if (context.dirX != 0) {
			// The edge of the step nearest the entry, which is its low edge for a positive
			// direction and its high edge for a negative one, to match StepRange.
			const float plane = context.dirX > 0 ? static_cast<float>(x) + m : static_cast<float>(x) + 1 - m;
			EmitWallQuadRows(context.builder, false, plane, static_cast<float>(y), static_cast<float>(y + 1), low, high, rows,
			    { facing * static_cast<float>(context.dirX), 0, 0 }, -1, riserShade, 0, 32, StairFlags);
		} else {
			const float plane = context.dirY > 0 ? static_cast<float>(y) + m : static_cast<float>(y) + 1 - m;
			EmitWallQuadRows(context.builder, true, plane, static_cast<float>(x), static_cast<float>(x + 1), low, high, rows,
			    { 0, 0, facing * static_cast<float>(context.dirY) }, -1, riserShade, 0, 32, StairFlags);
		}

		// Only the ground tile of a climbing flight has its sides closed, from the floor to each
		// tread. Flights down and the upper tiles of the tiered stair have side walls from
		// BuildStairTile.
		if (!context.isUp || firstStep != 0)
			continue;
		if (context.dirX == 0) {
			EmitWallQuad(context.builder, false, static_cast<float>(x), z0, z1, 0, tread, 1.0F, { -1, 0, 0 }, -1, context.cell, 0.55F, 0,
			    32, StairFlags);
			EmitWallQuad(context.builder, false, static_cast<float>(x + 1), z0, z1, 0, tread, 1.0F, { 1, 0, 0 }, -1, context.cell, 0.55F,
			    0, 32, StairFlags);
		} else {
			EmitWallQuad(context.builder, true, static_cast<float>(y), x0, x1, 0, tread, 1.0F, { 0, 0, -1 }, -1, context.cell, 0.55F, 0,
			    32, StairFlags);
			EmitWallQuad(context.builder, true, static_cast<float>(y + 1), x0, x1, 0, tread, 1.0F, { 0, 0, 1 }, -1, context.cell, 0.55F,
			    0, 32, StairFlags);
		}
	}
}

void EmitSpiralStairWell(LevelMeshBuilder &builder, int x, int y, DoorGridView doorGrid, int squareIndex)
{
	constexpr float s = TieredStepHeight;
	constexpr int Segments = 32;
	// The fan is a half circle towards larger y, centred between the two tiles of the flight. Its
	// inner disc lies at four step heights, where the flight's step 4 begins.
	const float cx = static_cast<float>(x + 1);
	const float cz = static_cast<float>(y);
	// The inner disc and the three rings: radii and heights.
	struct Tier {
		float inner;
		float outer;
		float height;
		float shade;
	};
	const Tier tiers[] = {
		{ 0.0F, 1.0F, 4 * s, 0.9F },
		{ 1.0F, 1.55F, 3 * s, 1.05F },
		{ 1.55F, 2.1F, 2 * s, 0.9F },
		{ 2.1F, 2.65F, s, 1.05F },
	};
	const Vec3 up { 0, 1, 0 };
	const WallTexelRows riser = FootRows(s, wallTexelHeight);
	for (int k = 0; k < Segments; ++k) {
		const float a0 = static_cast<float>(k) * std::numbers::pi_v<float> / Segments;
		const float a1 = static_cast<float>(k + 1) * std::numbers::pi_v<float> / Segments;
		const float mid = (a0 + a1) * 0.5F;
		for (const Tier &tier : tiers) {
			const float middle = (tier.inner + tier.outer) * 0.5F;
			// The tile under the middle of the wedge decides for the whole wedge, so a ring may
			// end slightly over a wall's edge but isn't drawn across closed tiles.
			const int tx = static_cast<int>(std::floor(cx + middle * std::cos(mid)));
			const int tz = static_cast<int>(std::floor(cz + middle * std::sin(mid)));
			if (!IsOpenForLanding(doorGrid, tx, tz))
				continue;
			auto at = [&](float radius, float angle, float height) {
				return Vec3 { cx + radius * std::cos(angle), height, cz + radius * std::sin(angle) };
			};
			auto texel = [](const Vec3 &p) { return WorldTexel(p.x, p.z); };
			// The shade goes into bits 8 to 15 with 128 standing for 1.0: 0.9 becomes 115 and 1.05
			// becomes 134.
			const uint32_t packed = StairFlags | (static_cast<uint32_t>(std::clamp(static_cast<int>(128.0F * tier.shade), 0, 255)) << 8);
			const Vec3 outerStart = at(tier.outer, a0, tier.height);
			const Vec3 outerEnd = at(tier.outer, a1, tier.height);
			// At radius 0 both inner corners fall on the centre, so one triangle is enough; a
			// second would have no area.
			if (tier.inner == 0.0F) {
				const Vec3 centre { cx, tier.height, cz };
				EmitTriangle(builder, centre, outerStart, outerEnd, texel(centre), texel(outerStart), texel(outerEnd), up, AtlasFloorSquare,
				    squareIndex, packed);
			} else {
				const Vec3 innerStart = at(tier.inner, a0, tier.height);
				const Vec3 innerEnd = at(tier.inner, a1, tier.height);
				EmitTriangle(builder, innerStart, outerStart, outerEnd, texel(innerStart), texel(outerStart), texel(outerEnd), up,
				    AtlasFloorSquare, squareIndex, packed);
				EmitTriangle(builder, innerStart, outerEnd, innerEnd, texel(innerStart), texel(outerEnd), texel(innerEnd), up,
				    AtlasFloorSquare, squareIndex, packed);
			}
			// The riser along the outer arc, one step high.
			const Vec3 startBottom = at(tier.outer, a0, tier.height - s);
			const Vec3 endBottom = at(tier.outer, a1, tier.height - s);
			const Vec3 normal { std::cos(mid), 0, std::sin(mid) };
			EmitTriangle(builder, outerStart, outerEnd, endBottom, { 0.02F, riser.top }, { 31.98F, riser.top }, { 31.98F, riser.bottom },
			    normal, AtlasWallTile, -1, 0x24C00);
			EmitTriangle(builder, outerStart, endBottom, startBottom, { 0.02F, riser.top }, { 31.98F, riser.bottom }, { 0.02F, riser.bottom },
			    normal, AtlasWallTile, -1, 0x24C00);
		}
	}
}

void BuildStairTile(LevelMeshState &state, LevelMeshBuilder &builder, int x, int y, bool isUp, bool isTiered, DoorGridView doorGrid,
    int squareIndex)
{
	// The stairs run towards the first neighbour, in this order of preference, that is a wall or
	// off the map. With none, direction 3 stays.
	int direction = 3;
	for (const int candidate : { 3, 1, 0, 2 }) {
		const int nx = x + StairDirections[candidate][0];
		const int ny = y + StairDirections[candidate][1];
		if (!InWorldGrid(nx, ny) || IsWallCell(doorGrid, nx, ny)) {
			direction = candidate;
			break;
		}
	}
	// The tiered stair is laid out for direction 3 alone, since its tiles are fixed at y - 1 and y
	// - 2 and at x and x + 1. In any other direction it falls back to a plain flight up.
	const bool tiered = isTiered && isUp && direction == 3;
	const int8_t kind = tiered ? 2 : (isUp ? 1 : -1);
	// The grids are indexed [y][x], the other way round from PieceMap. A tile outside the world is
	// still drawn but not recorded.
	if (InWorldGrid(x, y)) {
		state.stairKindGrid[y][x] = kind;
		state.stairDirectionGrid[y][x] = static_cast<uint8_t>(direction);
	}
	const float stepHeight = tiered ? TieredStepHeight : (isUp ? UpStepHeight : DownStepHeight);
	const StairStepContext context { builder, StairDirections[direction][0], StairDirections[direction][1], stepHeight, isUp, squareIndex,
		wallTexelHeight };

	if (isUp && !tiered) {
		EmitStairSteps(context, x, y, 0);
		return;
	}
	if (tiered) {
		EmitSpiralStairWell(builder, x, y, doorGrid, squareIndex);
		for (int k = 1; k <= 2; ++k) {
			// The flight is two tiles wide and two long: steps 4 to 7 at y - 1, then 8 to 11 at y
			// - 2. Steps 0 to 3 are the fan's four tiers.
			const int t = y - k;
			EmitStairSteps(context, x, t, 4 * k);
			EmitStairSteps(context, x + 1, t, 4 * k);
			const auto top = static_cast<float>(t + 1);
			const auto bottom = static_cast<float>(t);
			// The walls on both sides face inwards and take the picture of the wall cell beside
			// them, or the default wall when there is none.
			EmitWallQuad(builder, false, static_cast<float>(x), bottom, top, 0, LevelWallHeight, LevelWallHeight, { 1, 0, 0 },
			    SideWallTile(doorGrid, x - 1, t), wallTexelHeight, 0.8F, 0, 32, 0);
			EmitWallQuad(builder, false, static_cast<float>(x + 2), bottom, top, 0, LevelWallHeight, LevelWallHeight, { -1, 0, 0 },
			    SideWallTile(doorGrid, x + 2, t), wallTexelHeight, 0.8F, 0, 32, 0);
		}
		return;
	}
	EmitStairSteps(context, x, y, 0);
	const auto fx = static_cast<float>(x);
	const auto fy = static_cast<float>(y);
	constexpr float PitBottom = -0.48F;
	// All four sides of the pit are walled up to floor height whatever the direction, each facing
	// inwards, so that no gap shows around the steps.
	EmitWallQuad(builder, false, fx, fy, fy + 1, PitBottom, 0, 1.0F, { 1, 0, 0 }, -1, wallTexelHeight, 0.35F, 0, 32, StairFlags);
	EmitWallQuad(builder, false, fx + 1, fy, fy + 1, PitBottom, 0, 1.0F, { -1, 0, 0 }, -1, wallTexelHeight, 0.35F, 0, 32, StairFlags);
	EmitWallQuad(builder, true, fy, fx, fx + 1, PitBottom, 0, 1.0F, { 0, 0, 1 }, -1, wallTexelHeight, 0.35F, 0, 32, StairFlags);
	EmitWallQuad(builder, true, fy + 1, fx, fx + 1, PitBottom, 0, 1.0F, { 0, 0, -1 }, -1, wallTexelHeight, 0.35F, 0, 32, StairFlags);
}

} // namespace morvellian
