#pragma once
// What the host interface takes from the level mesh: the walking height under an entity, the stair shapes
// the host sends, the HD pack's files behind the "hd/" paths it hands to the host, and the HD interface's
// render hooks installed at the embedded start-up.
#include <cstdint>
#include <string>
#include <string_view>

#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_ui.hpp"
#include "level_mesh/level_mesh.hpp"

namespace morvellian {

/// The ground height of the current level mesh at the world point (x, z).
[[nodiscard]] inline float GroundHeightAt(float x, float z)
{
	return GetLevelGroundHeight(GetLevelMeshState(), x, z);
}

/// The stair shape (run and height in tiles) of door family 0..3 for the level mesh; other kinds are ignored.
inline void SetStairProfile(uint32_t kind, float run, float height)
{
	SetDoorProfile(kind, run, height);
}

/// A path that begins with "hd/" or "hd\" made a path in the selected HD pack's folder; any other path (or
/// any path without a pack) unchanged.
[[nodiscard]] inline std::string MapHdPackPath(std::string_view path)
{
	return ResolveHdPackPath(path);
}

/// Installs the HD interface's render hooks once, when the selected HD pack holds interface art.
inline void InstallHdUiRenderHooks()
{
	InitHdUi();
}

} // namespace morvellian
