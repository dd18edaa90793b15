#pragma once
// What the ground item labels take from the core engine: the zoomed view's geometry and the opaque
// columns of a sprite frame, under the names the label code uses for them.
#include <utility>

#include "render/clx_draw.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

using ZoomGeometry = ZoomedViewRect;

/// (first, end): the first column with an opaque pixel in any row and one past the last.
inline std::pair<int, int> MeasureSpriteSolidColumns(ClxSprite sprite)
{
	return MeasureClxOpaqueColumns(sprite);
}

} // namespace morvellian
