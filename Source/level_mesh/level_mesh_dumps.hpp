#pragma once
// Diagnostic files of the level mesh builders, switched on by environment variables; they never change
// the mesh, and a file that cannot be created is skipped without a message.
//   MVL_W3D_DUMP_ATLAS=PREFIX   the atlas after every rebuild, PREFIX_<level type>.ppm
//   MVL_W3D_DUMP_TOWN=PATH      the town tile table (a CSV line per tile); any value: the town's log lines
//   MVL_W3D_DUMP_TREES=FOLDER   an image per tree cluster: the classic art beside the card texels
#include <span>
#include <string_view>

#include "level_mesh/level_mesh.hpp"
#include "level_mesh/tree_cards.hpp"

namespace morvellian {

/// PPM (P6) of the atlas at `prefix`_`levelType`.ppm; transparent pixels are (255, 0, 255).
void DumpLevelAtlas(const LevelMesh &mesh, std::string_view prefix, int levelType);
/// The town tile table: a header and one line per tile, rows y outer, columns x inner.
void WriteTownTileCsv(std::string_view path);
/// Logs the cluster's tiles and writes FOLDER/tree_<ax>_<ay>.ppm.
void DumpTreeCluster(std::string_view folder, std::span<const CardTile> tiles, int ax, int ay);

} // namespace morvellian
