#pragma once
// The host's small queries and setters, and what the rest of the core uses of them: asset reads for the
// host (HD pack files or game files), the names of a hero's held items, the message the core leaves for
// the host, and the host's view-projection matrix with which the core places markers over the 3D view.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/rectangle.hpp"

namespace morvellian {

/// `HostReadAsset`: a path of more than two characters beginning with "hd/" or "hd\" is read from the HD
/// pack while one is selected; any other path through the game's asset lookup. Copies min(capacity, size)
/// bytes when a buffer and a capacity are given and returns the file's whole size; 0 for a null or empty
/// path, a missing file or a short read; -1 for a file of 2 GiB or more.
int32_t ReadAssetForHost(const char *path, void *buffer, uint32_t capacity);

/// The base name of the item an active hero (an entity id of kind 0) holds: hand 0 any weapon, hand 1 a
/// shield, looked for in the left hand, then the right; "Quarter Staff" reads "Short Staff" and spaces and
/// '-' become '_'. Empty otherwise. Valid until the next call.
const std::string &GetEquippedItemName(uint32_t entityId, uint32_t hand);

/// The entity id (0x03000000 | index + 1) of the object of `type` (-1: any closed door) that is selectable,
/// not broken and the fewest steps (1..100) away for the local hero, the first listed on a tie; 0 for none
/// or while no game runs.
uint32_t FindNearestReachableObject(int32_t type);

/// Leaves a text for the host, which `HostTakeMessage` moves out once.
void PostHostMessage(std::string_view message);

/// The host set a view-projection matrix.
bool HasViewProjection();
/// Where the host's matrix puts the point above a tile's centre, at the level's ground height there plus
/// `heightOffset`: none without a matrix, for a point behind the camera (w not above 0.0001) or for a
/// point a million pixels or more away; else the screen point truncated to whole pixels.
std::optional<Point> ProjectWorldToScreen(Point tile, float heightOffset);

} // namespace morvellian
