#pragma once
// What the level mesh reads of areas that sit above it or do not exist yet: the level's tile graphics
// (held by the level loader), the active objects (the doors among them), the towners and the 3D placements.
//
// Callers reach them through `GetLevelMeshServices()`. The built-in forms of the graphics, objects and
// towners are the least: no tile graphics are loaded (so no mesh is built), the level has no objects and
// no towners; the placements are the HD pack's placement files. The game installs the tile graphics and
// objects of its level loader at start-up; tests install fakes with `SetLevelMeshServices`.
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
	int32_t state = 0;      ///< for doors: not 0 = not closed
	uint8_t selectable = 1; ///< 0: the cursor can no longer select it (a chest that was opened)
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
	/// `h` with the state of each active object of a door type mixed in by `MixDoorState`, in list order:
	/// what the level mesh is rebuilt for when a door opens or closes. Least: over `ActiveObjects`.
	virtual uint64_t MixDoorStates(uint64_t h);
	/// The level's towners (the town keeps its houses clear around them). Least: none.
	virtual std::span<const LevelTowner> Towners() { return {}; }

	// 3D placements: the placement files of the HD pack (level_mesh/placements.hpp).
	/// Keeps the placements in step with the level type, the files and the objects; true when the placed
	/// meshes may have changed.
	virtual bool RefreshPlacementsForLevelType();
	/// Resolves the current level's placement rules (once per rebuild, before the geometry).
	virtual void ResolveLevelPlacements();
	virtual bool IsTileHiddenByPlacement(int x, int y);
	virtual bool IsArchHiddenByPlacement(int x, int y);
	virtual bool IsObjectHiddenByPlacement(int object);
};

LevelMeshServices &GetLevelMeshServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
LevelMeshServices *SetLevelMeshServices(LevelMeshServices *services);

} // namespace morvellian
