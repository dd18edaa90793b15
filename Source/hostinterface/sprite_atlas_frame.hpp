#pragma once
// The sprite atlas frame the host reads with `HostGetSpriteAtlasFrame`: the sprite atlas page with the
// rectangle changed since the last call, one quad per sprite reference of the last frame record (where the
// entity's classic frame lies in the page), and for each hero of a class with an HD hero model its pose:
// clip-name candidates from the most specific to the most general, the progress, whether it loops and, for
// an attack, where its action frame lies.
#include <cstdint>
#include <span>
#include <string>

#include "hostinterface/host_api.hpp"

namespace morvellian {

struct Player;

/// Builds the frame; the lists and texts of the previous call become invalid.
const HostSpriteAtlasFrame *BuildSpriteAtlasFrame(bool running);
/// The quad of an entity's sprite of w x h placed in `cell` (the sprite inside its border).
HostAtlasSpriteQuad AtlasQuad(uint32_t entityId, int32_t cellX, int32_t cellY, int32_t cellW, int32_t cellH, uint16_t width,
    uint16_t height);
/// Each base with the weapon's name, then its fallback, then alone, joined with ";" (weapon values above 8
/// count as 8).
std::string BuildAnimationNames(std::span<const char *const> bases, uint8_t weapon);
/// The pose record of a hero entity; `names` receives its names text (the record's pointer is left null).
HostPlayerAnimation MakeHostPlayerAnimation(const HostEntity &entity, const Player &player, std::string &names);

} // namespace morvellian
