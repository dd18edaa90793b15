#pragma once
// What the world drawing takes from the 3D view's side of the world view: the branch that clears and tags
// the view's rows for the host's 3D world, under the name the world drawing uses for it.
#include "engine/surface.hpp"
#include "world_view/world_view.hpp"

namespace morvellian {

/// Clears the first min(rows, height) rows of the surface to colour 0 and tags them for the host.
inline void PrepareWorldView3D(const Surface &out, int rows)
{
	ClearWorldViewport(out, rows);
}

} // namespace morvellian
