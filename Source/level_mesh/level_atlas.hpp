#pragma once
// The level atlas: one RGBA image 2048 pixels wide holding every texture the level geometry uses, laid
// out top to bottom in regions of floor squares (32 x 32, 64 a row), wall tiles (32 x wall cell height,
// 64 a row), tree tiles (64 x wall cell height, 32 a row) and town-art composites (packed in bands behind a
// reserved transparent 32 x 32 cell), up to 8192 rows. `ComposeLevelAtlas` builds it from the atlas lists
// of level_mesh/level_mesh.hpp and turns the builder's vertices into `LevelVertex` records that address it.
// What does not fit falls back to a default texture: wall and tree tiles to the default wall (the most
// used one), composites to the reserved cell.
#include "level_mesh/level_mesh.hpp"

namespace morvellian {

inline constexpr int LevelAtlasMaxHeight = 8192;

/// Fills the mesh's atlas and vertices, and moves the builder's indices into it (leaving them empty).
void ComposeLevelAtlas(LevelMesh &mesh, LevelMeshBuilder &builder);

} // namespace morvellian
