#pragma once
// What the HD tile draw-order buffer takes from the core engine's view geometry: the zoomed view's
// geometry and its in-place nearest-neighbour zoom, under the names the buffer uses for them.
#include <cstdint>

#include "view/view_geometry.hpp"

namespace morvellian {

using ZoomGeometry = ZoomedViewRect;

/// The source and destination of a view of `height` rows and `width` columns from `xOffset`, ending at
/// `rightEnd`, zoomed `zoom` quarter steps (4: none).
inline ZoomGeometry ComputeZoomGeometry(int zoom, int rightEnd, int height, int width, int xOffset)
{
	return BuildZoomedViewRect(zoom, rightEnd, height, width, xOffset);
}

/// Scales the geometry's source area of a map of 16-bit values (pitch in values) up in place.
inline void ZoomViewRegion(uint16_t *values, int pitch, const ZoomGeometry &geometry)
{
	UpscaleZoomedView(values, pitch, geometry);
}

} // namespace morvellian
