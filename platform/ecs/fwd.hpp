#pragma once
// Forward declarations of the typed world, for headers that only pass it on.

namespace ecs {
class World;
}  // namespace ecs
