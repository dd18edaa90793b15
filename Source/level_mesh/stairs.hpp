#pragma once
// Stairs as real steps. The dungeon builder hands every tile of a stairs trigger to `BuildStairTile`,
// which picks the direction the stair climbs (toward the first wall of -Z, -X, +X, +Z), records kind and
// direction in the state's stair grids (read back by `GetLevelGroundHeight`) and emits four treads with
// their risers: up stairs rise 0.1 a step, down stairs sink 0.12 a step into a walled pit. The cathedral's
// up-stair piece climbing toward -Z is tiered: a half-disc landing of four tiers (`EmitSpiralStairWell`)
// followed by two straight flights two tiles wide that reach the wall height.
#include "level_mesh/level_mesh.hpp"
#include "level_mesh/mesh_primitives.hpp"

namespace morvellian {

/// Direction table of the stair grids: (dirX, dirY) for +X, -X, +Z, -Z.
inline constexpr int StairDirections[4][2] = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };

/// Step heights: the tiered stair's twelve steps reach the wall height.
inline constexpr float TieredStepHeight = 0.21666665F;
inline constexpr float UpStepHeight = 0.1F;
inline constexpr float DownStepHeight = -0.12F;

/// The stair of one trigger tile.
void BuildStairTile(LevelMeshState &state, LevelMeshBuilder &builder, int x, int y, bool isUp, bool isTiered, DoorGridView doorGrid,
    int squareIndex);

/// What the steps of one stair tile share.
struct StairStepContext {
	LevelMeshBuilder &builder;
	int dirX;
	int dirY;
	float stepHeight;
	bool isUp;
	int squareIndex;
	int cell; ///< wall cell height
};

/// Four treads with their risers on tile (x, y), numbered firstStep .. firstStep + 3; the first lies at
/// the tile edge away from the wall.
void EmitStairSteps(const StairStepContext &context, int x, int y, int firstStep);

/// The tiered half-disc landing centred on (x + 1, y), on its +Z side.
void EmitSpiralStairWell(LevelMeshBuilder &builder, int x, int y, DoorGridView doorGrid, int squareIndex);

} // namespace morvellian
