#pragma once
// What the 3D host view's label collector takes from the ground item labels: a label queued at a point
// of the interface canvas, under the name the collector uses for it.
#include "item_labels/item_labels.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Queues the floor item's label centred above the interface point.
inline void AddItemLabel(int itemIndex, Point interfacePoint)
{
	QueueItemLabelAtScreen(itemIndex, interfacePoint);
}

} // namespace morvellian
