#pragma once
// Map changes that levers, books, crosses and quests make: a rectangle of mega-tiles is rebuilt from the
// level's layout as generated (before quest set pieces changed it), its special overlay cels recomputed,
// its doors found again and every door's pieces re-applied.
#include "utils/rectangle.hpp"

namespace morvellian {

/// Rebuilds mega-tiles (x1, y1) .. (x2, y2), inclusive, adds the doors of the rebuilt tiles and re-applies
/// every door's pieces there, announcing each door's state.
void ChangeMapRegion(int x1, int y1, int x2, int y2);
/// The same without adding doors and without announcing (state re-applied from records).
void ChangeMapRegionQuietly(int x1, int y1, int x2, int y2);
/// The cathedral's and the catacombs' special cels of the tiles of the inclusive tile rectangle.
void SetCathedralSpecialCels(int x1, int y1, int x2, int y2);
void SetCatacombSpecialCels(int x1, int y1, int x2, int y2);
/// Puts every door of [start, end) into the pieces of its state; with `send` each state is announced.
void ResyncDoorsInRect(Point start, Point end, bool send);

} // namespace morvellian
