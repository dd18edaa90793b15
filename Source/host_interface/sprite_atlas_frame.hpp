#pragma once
// The sprite atlas frame the host reads with `HostGetSpriteAtlasFrame`: the sprite atlas page with the
// rectangle changed since the last call, one quad per sprite reference of the last frame record (where the
// entity's classic frame lies in the page), and for each hero of a class with an HD hero model its pose:
// clip-name candidates from the most specific to the most general, the progress, whether it loops and, for
// an attack, where its action frame lies. `HostGetHdSpriteFrames` lists, per visible hero, monster and
// towner that has an HD pose, which frame of which HD sheet to show: the heroes' and town people's poses
// (host_interface/hd_sprites.hpp) and the monsters' (host_interface/hd_monsters.hpp) over the process-wide
// HD clip table (level_mesh/hd_sprite_index.hpp).
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hd_packs/hd_clips.hpp"
#include "host_interface/hd_sprites.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_record_services.hpp"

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
/// Appends the pose record of a hero entity to `animations` and its names text to `names`; the record
/// points at that text.
void AppendHostPlayerAnimation(const HostWorldEntity &entity, const Player &player, std::vector<HostPlayerAnimation> &animations,
    std::deque<std::string> &names);

/// Builds the HD frame list from the last host frame's entities; empty unless `running`, the HD pack
/// holds 2D art and "HD Graphics" is on. The list of the previous call becomes invalid.
std::span<const HostHdSpriteFrame> BuildHdSpriteFrames(bool running);
/// A clip's sheet path: its pack path (`HdImagePath`) resolved in the pack.
std::string HdClipPath(std::string_view clipPath);
/// The entry of an entity that shows `pose` of `clip` (a usable clip: columns and frames above 0).
HostHdSpriteFrame MakeHdSpriteFrame(uint32_t entityId, const HdClip &clip, const HdSpritePose &pose, const char *path);

} // namespace morvellian
