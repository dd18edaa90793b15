#pragma once
// What the save records take from the core engine's view: the vision flags cleared around the hero of a
// loaded level, and the walking offset and velocity in 1/16 pixel that the player and monster records
// store for a walking actor.
#include "view/animation.hpp"
#include "view/lighting.hpp"

namespace morvellian {

/// Clears the visible and lit flags of the square around the tile, two tiles past the radius.
inline void ClearVisionFlagsAround(Point tile, int radius)
{
	ClearVisionArea(tile, radius);
}

/// The walking actor's step offset in 1/16 pixel.
inline Displacement GetWalkOffsetFine(const ActorPosition &position, Direction direction, const AnimationInfo &animation)
{
	return position.GetStepWalkOffsetShifted4(direction, animation);
}

/// The walking actor's step velocity in 1/16 pixel per frame.
inline Displacement GetWalkStepVelocity(const ActorPosition &position, Direction direction, const AnimationInfo &animation)
{
	return position.GetWalkStepVelocityShifted4(direction, animation);
}

} // namespace morvellian
