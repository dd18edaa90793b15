#pragma once
// The HD sprites of heroes and town people and the HD sprite overlay of the 2D view.
//
// Poses: a hero's art set is chosen by class, armour weight and weapon kind (with a flat "warrior/" set for
// the classic warrior look), the pose by the classic animation, the direction by the facing and the frame
// by the classic animation timing; a town person shows one idle clip. The host's HD sprite frames and the
// overlay both ask here.
//
// Overlay: in the HD 2D mode the classic renderer still paints the whole world view, but a hero or town
// person with HD art is queued instead of painted: the overlay captures the 8-bit pixels under the
// sprite's area at that point of the painter's order (hd_packs/hd_sprite_page.hpp) and keeps a draw record. At
// the hand-off the captures are compared with the finished frame, which gives the occlusion mask and the
// visible flags the HD frame record hands to the host. Game thread only.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/surface.hpp"
#include "hd_packs/hd_poses.hpp"
#include "hd_packs/hd_sprite_page.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct AnimationInfo;
struct Player;
struct Towner;

/// The HD pose an entity shows: a clip of the process-wide table (-1 for none), its frame, the tint and
/// whether it is drawn as stone.
struct HdSpritePose {
	int32_t clip = -1;
	int32_t frame = 0;
	float tint[4] = { 1, 1, 1, 1 };
	bool flag = false;
};

/// "warrior", "rogue", "sorcerer" for the classes 0..2; empty for any other.
[[nodiscard]] std::string_view HdClassFolder(uint8_t playerClass);
/// class/armour/weapon/ of a graphic code (armour x 16 + weapon); death shows unarmed, a cast in town
/// puts the weapon away (keeping the shield). Empty when the code has no set.
[[nodiscard]] std::string HdArmourWeaponFolder(std::string_view classFolder, uint8_t code, std::string_view pose, bool town);
/// The set folder that holds any clip of the pose (or a stand or walk); the flat "warrior/" set for the
/// light sword-and-shield warrior when it holds the pose; empty when neither does.
[[nodiscard]] std::string ResolveHdPlayerSet(const HdClipTable &table, std::string_view classFolder, uint8_t code, std::string_view pose, bool town);
/// The pose name of a classic player graphic; empty for an unknown one.
[[nodiscard]] std::string_view HdPlayerPoseName(uint8_t graphic, bool town);
/// "town_walk" for a walk in town when the set has that direction; else the pose.
[[nodiscard]] std::string_view HdTownWalkPose(const HdClipTable &table, std::string_view folder, std::string_view pose, int32_t direction, bool town);
/// The direction the hero shows: the action override's, the walking direction, else the facing.
[[nodiscard]] uint8_t HdPlayerFacing(const Player &player);
[[nodiscard]] int32_t HdClipFrameForAnimation(const AnimationInfo &animation, const HdClip &clip);
[[nodiscard]] int32_t HdClipFrameForTowner(const Towner &towner, const HdClip &clip);
/// The idle clip name of a town person; empty for none.
[[nodiscard]] std::string_view HdTownerIdleClip(const Towner &towner);
/// The clip of the host-rendered hero of a player, registered on first use.
int32_t EnsureHdHeroClip(uint8_t player);
/// True with the pose filled when the hero has an HD clip; false leaves the pose untouched.
bool HdSpritesPlayerPose(const Player &player, HdSpritePose &pose);
bool HdSpritesTownerPose(const Towner &towner, HdSpritePose &pose);

/// One queued HD sprite.
struct HdSpriteDrawRecord {
	int32_t clip = -1;
	int32_t frame = 0;
	float left = 0, top = 0, width = 0, height = 0;
	float baseline = 0;
	Rectangle capture;
	int32_t light = 0;
	float depthLine = 0;
	bool shadow = false;
	bool fullbright = false;
	float tint[4] = { 1, 1, 1, 1 };
	int32_t outline = -1;
};

/// Starts the sprites of a world view drawn into `world` (a region of the back buffer).
void BeginHdSpriteFrame(const Surface &world, bool enable);
/// Drops the records, the occluder areas and the captures of the frame.
void ClearHdSpriteFrame();
/// Queues a clip's frame anchored at (x, y) of the surface; false when nothing was queued.
bool QueueHdSprite(const Surface &out, int32_t clip, int32_t frame, float x, float y, float depthY, int32_t light, bool shadow, bool fullbright,
    const float *tint);
/// As `QueueHdSprite` with no tint, only while sprites are requested and for a clip of the table.
bool QueueHdSpriteChecked(const Surface &out, int32_t clip, int32_t frame, float x, float y, float depthY, int32_t light, bool shadow, bool fullbright);
/// Queues at an anchor point, with a shadow and the depth line 11 below it.
bool QueueHdSpriteAt(const Surface &out, int32_t clip, int32_t frame, Point anchor, int32_t light, const float *tint, bool fullbright);
/// The anchor of an actor on a tile drawn at `position`.
[[nodiscard]] Point HdSpriteAnchorPoint(Point position);
/// True when the classic hero must not be drawn (its HD sprite was queued).
bool DrawHdPlayerSprite(const Surface &out, const Player &player, Point position, int32_t light);
/// True when the town person's HD sprite was queued.
bool DrawHdTownerSprite(const Surface &out, const Towner &towner, Point position);
/// Notes an area drawn see-through (lower left corner at `position`); changes there do not hide sprites.
void AddHdOccluderRect(const Surface &out, Point position, int32_t width, int32_t height);
/// Follows a zoomed view scaled up into the frame.
void ApplyHdViewZoom(const HdZoomGeometry &zoom);
/// Compares the captures with the finished frame; a frame of another size drops the records.
void FinishHdSpriteFrame(const uint8_t *pixels, int32_t pitch, int32_t width, int32_t height);
/// The outline colour (-1 none) of the sprites queued next; returns the previous one.
int32_t SetHdSpriteOutline(int32_t colour);
void RestoreHdSpriteOutline(int32_t saved);
/// The local hero is shown with the host-rendered hero clip.
void SetHdHeroSprites(bool on);

[[nodiscard]] std::span<const HdSpriteDrawRecord> GetHdSpriteRecords();
[[nodiscard]] float GetHdSpriteScale();
[[nodiscard]] const HdSpritePage &GetHdSpritePage();
[[nodiscard]] Rectangle GetHdSpriteDirtyRect();
[[nodiscard]] bool IsHdSpritesRequested();
[[nodiscard]] bool IsHdSpritesActive();
/// Requested while the sprite index is still being looked for.
[[nodiscard]] bool IsHdSpritesPending();
/// 0 while frozen, else the elapsed part of the game tick (0..1).
[[nodiscard]] float HdTickFraction(bool frozen);

} // namespace morvellian
