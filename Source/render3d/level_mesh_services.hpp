#pragma once
// What the level mesh reads of areas that sit above it or do not exist yet: the level's tile graphics
// (held by the level loader), the active objects (the doors among them), the towners and the 3D placements.
//
// Callers reach them through `GetLevelMeshServices()`. The built-in forms are the least: no tile graphics
// are loaded (so no mesh is built), the level has no objects and no towners, and there are no placement files (nothing
// reloads, nothing is hidden). The game installs the tile graphics of its level loader at start-up; tests
// install fakes with `SetLevelMeshServices`.
#include <cstddef>
#include <cstdint>
#include <span>

namespace morvellian {

/// The level's frame data in the renderer's form (u32 frame count, n + 1 u32 offsets, the frames).
struct LevelTileArt {
	const uint8_t *data = nullptr;
	size_t size = 0;
};

/// One entry of the level's active-object list.
struct LevelObject {
	int32_t index = 0; ///< the object's position in the object table
	int8_t type = -1;  ///< an `ObjectType`
	int32_t x = 0;
	int32_t y = 0;
	int32_t state = 0; ///< for doors: not 0 = not closed
};

/// One towner of the level: its tile and its type.
struct LevelTowner {
	int32_t x = 0;
	int32_t y = 0;
	uint8_t type = 0;
};

class LevelMeshServices {
public:
	virtual ~LevelMeshServices() = default;

	/// The loaded tile graphics; its address identifies them. Least: none.
	virtual LevelTileArt TileArt() { return {}; }
	/// The active objects in list order. Least: none.
	virtual std::span<const LevelObject> ActiveObjects() { return {}; }
	/// The level's towners (the town keeps its houses clear around them). Least: none.
	virtual std::span<const LevelTowner> Towners() { return {}; }

	// 3D placements. Least: no placement files.
	/// Reloads the placement files when the level type changed; true when it did.
	virtual bool RefreshPlacementsForLevelType() { return false; }
	/// Resolves the current level's placement rules (once per rebuild, before the geometry).
	virtual void ResolveLevelPlacements() { }
	virtual bool IsTileHiddenByPlacement(int x, int y)
	{
		(void)x, (void)y;
		return false;
	}
	virtual bool IsArchHiddenByPlacement(int x, int y)
	{
		(void)x, (void)y;
		return false;
	}
	virtual bool IsObjectHiddenByPlacement(int object)
	{
		(void)object;
		return false;
	}
};

LevelMeshServices &GetLevelMeshServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
LevelMeshServices *SetLevelMeshServices(LevelMeshServices *services);

} // namespace morvellian
