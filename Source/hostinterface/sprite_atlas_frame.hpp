#pragma once
// The sprite atlas frame the host reads with `HostGetSpriteAtlasFrame`: the sprite atlas page with the
// rectangle changed since the last call, one quad per sprite reference of the last frame record (where the
// entity's classic frame lies in the page), and for each hero of a class with an HD hero model its pose:
// clip-name candidates from the most specific to the most general, the progress, whether it loops and, for
// an attack, where its action frame lies. `HostGetHdSpriteFrames` lists, per visible hero, monster and
// towner that has an HD pose, which frame of which HD sheet to show.
//
// Still least: the HD 2D sprite code that owns the HD clip table and the entities' HD poses is not built;
// until it installs them through `SetHdSpriteSources` there are no clips and no poses, so the HD frame
// list stays empty.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

/// An HD clip: its frames' size in sheet pixels, the sheet's columns, the frame count, the anchor and the
/// sheet's path in the HD pack.
struct HdSpriteClip {
	int32_t width = 0, height = 0;
	int32_t columns = 0, frames = 0;
	float anchorX = 0, anchorY = 0;
	std::string path;
};

/// The HD pose an entity shows: a clip index (-1 for none), the frame, the tint and whether it is drawn
/// as stone.
struct HdSpritePose {
	int32_t clip = -1;
	int32_t frame = 0;
	float tint[4] = { 1, 1, 1, 1 };
	bool flag = false;
};

/// Where the HD clips and poses come from; a missing function answers "none". A pose function gets the
/// entity's table index and answers whether it made a pose.
struct HdSpriteSources {
	const HdSpriteClip *(*clip)(int32_t index) = nullptr;
	bool (*playerPose)(int index, HdSpritePose &pose) = nullptr;
	bool (*monsterPose)(int index, HdSpritePose &pose) = nullptr;
	bool (*townerPose)(int index, HdSpritePose &pose) = nullptr;
};
void SetHdSpriteSources(const HdSpriteSources &sources);

/// Builds the HD frame list from the last host frame's entities; empty unless `running`, the HD pack
/// holds 2D art and "HD Graphics" is on. The list of the previous call becomes invalid.
std::span<const HostHdSpriteFrame> BuildHdSpriteFrames(bool running);
/// A clip's sheet path: "\" made "/", "hd/" put in front unless it starts so, then resolved in the pack.
std::string HdClipPath(std::string_view clipPath);
/// The entry of an entity that shows `pose` of `clip` (a usable clip: columns and frames above 0).
HostHdSpriteFrame MakeHdSpriteFrame(uint32_t entityId, const HdSpriteClip &clip, const HdSpritePose &pose, const char *path);

} // namespace morvellian
