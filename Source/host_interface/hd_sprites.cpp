/*
 * Chooses HD clips for players and towners and collects the sprites of one frame as draw records.
 * BeginHdSpriteFrame empties the shared overlay and settles whether HD is requested and active;
 * the draw functions then pick a clip and frame and pass them to QueueHdSprite, which captures the
 * background under the sprite and adds a record. Occluder rectangles are gathered between these
 * calls, ApplyHdViewZoom moves everything into zoomed coordinates, and FinishHdSpriteFrame
 * resolves occlusion against the finished pixels. The getters at the end read the result, which
 * lasts until the overlay is cleared or the next frame begins.
 */
#include "host_interface/hd_sprites.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "levels/level_grids.hpp"
#include "players/player.hpp"
#include "players/player_graphics.hpp"
#include "players/player_modes.hpp"
#include "host_interface/game_loop_services.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_sprite_index.hpp"
#include "towners/towners.hpp"
#include "view/animation.hpp"
#include "world/towner_data.hpp"

namespace morvellian {

namespace {

// The order matters here and in WeaponNames: HdArmourWeaponFolder uses the two halves of the
// graphics code as indexes.
constexpr std::array<std::string_view, 3> ArmourNames { "light", "medium", "heavy" };
constexpr std::array<std::string_view, 9> WeaponNames { "unarmed", "unarmed_shield", "sword", "sword_shield", "bow", "axe", "mace", "mace_shield", "staff" };
// ResolveHdPlayerSet lets the flat "warrior/" folder stand in for this one set and no other.
constexpr std::string_view FlatWarriorSource = "warrior/light/sword_shield/";
constexpr std::string_view FlatWarrior = "warrior/";

bool InTown()
{
	return CurrentLevelType == DTYPE_TOWN;
}

// One direction out of eight is enough, so a partly filled set still counts as present.
bool HasAnyDirection(const HdClipTable &table, std::string_view folder, std::string_view pose)
{
	for (int32_t d = 0; d < 8; d++) {
		if (FindHdClip(table, HdPoseClipName(folder, pose, d)) >= 0)
			return true;
	}
	return false;
}

// While an overlay is active it replaces the graphic, the animation and the facing together.
// PlayerAnimation and HdPlayerFacing test the same flag, and the three must agree or a pose would
// run on another pose's timing.
uint8_t PlayerGraphic(const Player &player)
{
	return player._pOverlayActive ? player._pOverlayGraphic : static_cast<uint8_t>(SyncPlrAnim(player));
}

const AnimationInfo &PlayerAnimation(const Player &player)
{
	return player._pOverlayActive ? player._pOverlayAnimInfo : player._pAnimInfo;
}

hd_sprites::ClipStatus AlwaysReady(int32_t)
{
	return hd_sprites::ClipStatus::Ready;
}

// Asked anew for each candidate clip, so a pick made after HD 2D stops being active finds its
// clips missing.
hd_sprites::ClipStatus ReadyWhileHd2D(int32_t)
{
	return IsHd2DActive() ? hd_sprites::ClipStatus::Ready : hd_sprites::ClipStatus::Missing;
}

/// The clip and its frame a hero shows with a status function; pending is set when a candidate loads.
struct PlayerPick {
	int32_t clip = -1;
	int32_t frame = 0;
	bool pending = false;
};

// The graphics code and pose give a folder, and the folder, facing and status function give a
// clip. An unknown class or a set without clips ends early with clip -1 and pending false. Drawing
// and pose queries share this path and differ only in the status function.
PlayerPick PickPlayer(const Player &player, const HdClipStatusFunction &status)
{
	PlayerPick out;
	const std::string_view classFolder = HdClassFolder(player._pClass);
	if (classFolder.empty())
		return out;
	const bool town = InTown();
	const std::string_view pose = HdPlayerPoseName(PlayerGraphic(player), town);
	const HdClipTable &table = GetHdClipTable();
	const std::string folder = ResolveHdPlayerSet(table, classFolder, player._pGfxNum, pose, town);
	if (folder.empty())
		return out;
	const uint8_t direction = HdPlayerFacing(player);
	const std::string_view shown = HdTownWalkPose(table, folder, pose, direction, town);
	const HdClipPick pick = PickHdPlayerClip(table, folder, shown, direction, town, status, folder == FlatWarrior);
	out.pending = pick.pending;
	if (pick.clip < 0)
		return out;
	out.clip = pick.clip;
	// A pick that is not to be animated holds frame 0, whatever the player's animation is doing.
	out.frame = pick.animate ? HdClipFrameForAnimation(PlayerAnimation(player), table.clips[static_cast<size_t>(pick.clip)]) : 0;
	return out;
}

// records[i] and page.entries[i] describe the same sprite, so the two must be filled and emptied
// together. The hero and outline settings are not touched by BeginHdSpriteFrame and last across
// frames. An outline of -1 means none.
struct Overlay {
	bool requested = false;
	bool active = false;
	bool hero = false;
	std::vector<HdSpriteDrawRecord> records;
	std::vector<Rectangle> occluders;
	HdSpritePage page;
	Rectangle dirty;
	float scale = 1;
	int32_t outline = -1;
};

Overlay &OverlayState()
{
	static Overlay overlay;
	return overlay;
}

// The walk offset comes from the player's own direction and animation, not from an active
// overlay's.
Point WalkedAnchor(const Player &player, Point position)
{
	const Point anchor = HdSpriteAnchorPoint(position);
	const Displacement walk = player.position.GetWalkOffset(player.IsWalking(), static_cast<Direction>(player._pDir), player._pAnimInfo);
	return { anchor.x + walk.x, anchor.y + walk.y };
}

void UpdatePlayerResidency(std::string_view folder, bool town)
{
	// The plan gets a quarter of the sprite memory budget.
	const HdResidencyPlan plan = BuildHdPlayerResidencyPlan(GetHdClipTable(), folder, town, ZeroClipCost, GetHdSpriteMemoryBudget() / 4);
	SetHdPlayerResidency(plan.pinned, plan.prefetch);
}

} // namespace

std::string_view HdClassFolder(uint8_t playerClass)
{
	switch (playerClass) {
	case 0: return "warrior";
	case 1: return "rogue";
	case 2: return "sorcerer";
	default: return {};
	}
}

std::string HdArmourWeaponFolder(std::string_view classFolder, uint8_t code, std::string_view pose, bool town)
{
	// The high four bits are the armour and the low four the weapon. Code 0x13 of a warrior gives
	// "warrior/medium/sword_shield/"; 0x30 has no armour name and gives an empty string.
	if (classFolder.empty() || code / 16 >= ArmourNames.size() || code % 16 >= WeaponNames.size())
		return {};
	uint8_t weapon = code % 16;
	// Death uses the unarmed folder whatever was held, so 0x13 then gives
	// "warrior/medium/unarmed/".
	if (pose == "death") {
		weapon = 0;
	} else if (town && pose == "cast") {
		// Casting in town drops the sword or mace but keeps a shield: 2 and 6 become 0, 3 and 7
		// become 1. Bow, axe and staff stay as they are.
		if (weapon == 2 || weapon == 6)
			weapon = 0;
		else if (weapon == 3 || weapon == 7)
			weapon = 1;
	}
	return fmt::format("{}/{}/{}/", classFolder, ArmourNames[code / 16], WeaponNames[weapon]);
}

std::string ResolveHdPlayerSet(const HdClipTable &table, std::string_view classFolder, uint8_t code, std::string_view pose, bool town)
{
	std::string folder = HdArmourWeaponFolder(classFolder, code, pose, town);
	if (folder.empty())
		return folder;
	// A folder that lacks the wanted pose is still accepted if it has one of the basic poses, so a
	// set is not given up for a single gap.
	for (const std::string_view p : { pose, std::string_view("stand"), std::string_view("town_stand"), std::string_view("walk") }) {
		if (HasAnyDirection(table, folder, p))
			return folder;
	}
	// Reached only when the proper folder has none of those poses. The flat folder must hold the
	// wanted pose itself.
	if (folder == FlatWarriorSource && HasAnyDirection(table, FlatWarrior, pose))
		return std::string(FlatWarrior);
	return {};
}

std::string_view HdPlayerPoseName(uint8_t graphic, bool town)
{
	// Three graphics share the cast pose, and only standing and walking have a town form. An
	// unknown graphic gives an empty name.
	switch (graphic) {
	case 0: return town ? "town_stand" : "stand";
	case 1: return town ? "town_walk" : "walk";
	case 2: return "attack";
	case 3: return "hit";
	case 4:
	case 5:
	case 6: return "cast";
	case 7: return "death";
	case 8: return "block";
	default: return {};
	}
}

std::string_view HdTownWalkPose(const HdClipTable &table, std::string_view folder, std::string_view pose, int32_t direction, bool town)
{
	// Decided for each direction: a set with town_walk clips for only some directions keeps "walk"
	// for the others.
	if (town && pose == "walk" && !HdDirectionName(direction).empty() && FindHdClip(table, HdPoseClipName(folder, "town_walk", direction)) >= 0)
		return "town_walk";
	return pose;
}

uint8_t HdPlayerFacing(const Player &player)
{
	if (player._pOverlayActive)
		return player._pOverlayDir;
	return static_cast<uint8_t>(PlayerFacing(player));
}

int32_t HdClipFrameForAnimation(const AnimationInfo &animation, const HdClip &clip)
{
	// An animation with spread frames is placed by its overall progress, where 128 is the whole:
	// 64 gives 0.5, the middle of the clip. Others are placed by frame and tick, with the part of
	// the current game tick added for smooth motion.
	if (animation.spreadFrames > 0)
		return HdFrameFromProgress(clip.frames, clip.loop, static_cast<float>(animation.getAnimationProgress()) / 128.0F);
	return HdFrameFromTicks(clip.frames, clip.loop, animation.frame, animation.frameCount, animation.tickInFrame, HdTickFraction(animation.frozen),
	    animation.ticksPerFrame);
}

int32_t HdClipFrameForTowner(const Towner &towner, const HdClip &clip)
{
	return HdFrameFromTicks(clip.frames, clip.loop, towner.animFrame, towner.animFrames, towner.animTick, HdTickFraction(false), towner.animDelay);
}

std::string_view HdTownerIdleClip(const Towner &towner)
{
	switch (towner.type) {
	case TownerType::Smith: return "towner/rurozeva/idle";
	case TownerType::Healer: return "towner/viraz/idle";
	case TownerType::Tavern: return "towner/redez/idle";
	case TownerType::Story: return "towner/voru/idle";
	case TownerType::Drunk: return "towner/zazozud/idle";
	case TownerType::Witch: return "towner/riziv/idle";
	case TownerType::Barmaid: return "towner/derudiv/idle";
	case TownerType::PegBoy: return "towner/vazo/idle";
	case TownerType::Cow: {
		// Cows share one type, so the table entry at the same position tells which way this one
		// faces. Directions without a clip, and a cow at a position not in the table, give an
		// empty name.
		for (const TownerData &data : TownerDataTable) {
			if (data.type != TownerType::Cow || data.positionX != towner.position.x || data.positionY != towner.position.y)
				continue;
			switch (data.direction) {
			case 1: return "towner/cow_sw/idle";
			case 3: return "towner/cow_nw/idle";
			case 4: return "towner/cow_n/idle";
			default: return {};
			}
		}
		return {};
	}
	default: return {};
	}
}

int32_t EnsureHdHeroClip(uint8_t player)
{
	// The player index is part of the name, so each player has a separate clip: player 0 uses
	// "render3d/warrior/p0". DrawHdPlayerSprite takes a negative result as a failure and goes on
	// with the ordinary clips.
	return RegisterHdClip({ fmt::format("render3d/warrior/p{}", player), "", 1, 1, 640, 640, 320, 424, false });
}

// Works without the frame overlay: it loads the sprites itself and counts each clip as ready, so
// the pose does not depend on HD 2D being active. On false, pose is left unchanged.
bool HdSpritesPlayerPose(const Player &player, HdSpritePose &pose)
{
	if (HdClassFolder(player._pClass).empty() || !LoadHdSprites())
		return false;
	const PlayerPick pick = PickPlayer(player, AlwaysReady);
	if (pick.clip < 0)
		return false;
	pose = { pick.clip, pick.frame, { 1, 1, 1, 1 }, false };
	return true;
}

bool HdSpritesTownerPose(const Towner &towner, HdSpritePose &pose)
{
	const std::string_view name = HdTownerIdleClip(towner);
	if (name.empty() || !LoadHdSprites())
		return false;
	const int32_t clip = FindHdClip(GetHdClipTable(), name);
	if (clip < 0)
		return false;
	pose = { clip, HdClipFrameForTowner(towner, GetHdClipTable().clips[static_cast<size_t>(clip)]), { 1, 1, 1, 1 }, false };
	return true;
}

void BeginHdSpriteFrame(const Surface &world, bool enable)
{
	Overlay &o = OverlayState();
	o.records.clear();
	o.occluders.clear();
	o.scale = 1;
	o.dirty = {};
	const SDL_Surface *buffer = world.surface;
	// The page takes the size of the whole buffer, not of the region, because captures are stored
	// in buffer coordinates. FinishHdSpriteFrame compares against this size.
	ResetHdSpritePage(o.page, buffer != nullptr ? buffer->w : 0, buffer != nullptr ? buffer->h : 0);
	o.requested = enable && IsHd2DActive();
	// Loading is tried only when HD is requested. Requested without active is a valid state:
	// QueueHdSpriteChecked needs only the former, while players and towners need both.
	o.active = o.requested && LoadHdSprites();
}

void ClearHdSpriteFrame()
{
	// Drops what was queued but keeps the requested and active flags, so more sprites can be
	// queued in the same frame.
	Overlay &o = OverlayState();
	o.records.clear();
	o.occluders.clear();
	o.dirty = {};
	ResetHdSpritePage(o.page, o.page.width, o.page.height);
}

bool QueueHdSprite(const Surface &out, int32_t clipIndex, int32_t frame, float x, float y, float depthY, int32_t light, bool shadow, bool fullbright,
    const float *tint)
{
	Overlay &o = OverlayState();
	const HdClip *clip = GetHdClip(clipIndex);
	if (clip == nullptr || out.surface == nullptr)
		return false;
	const float rx = static_cast<float>(out.region.x);
	const float ry = static_cast<float>(out.region.y);
	// Clip sizes and anchors are in quarter pixels of the view. A clip 256 wide with its anchor at
	// 128, drawn at x 100 in a region starting at 0, spans 68 to 132.
	const float spriteLeft = rx + x - static_cast<float>(clip->anchorX) / 4;
	const float spriteTop = ry + y - static_cast<float>(clip->anchorY) / 4;
	const float base = ry + y;
	float left = spriteLeft;
	float top = spriteTop;
	float right = left + static_cast<float>(clip->width) / 4;
	float bottom = top + static_cast<float>(clip->height) / 4;
	if (shadow) {
		// The shadow is the sprite sheared and flattened onto the ground: a point h above the base is
		// thrown to x - 0.42 h, base - 0.26 h; the area takes in the shadows of the top and bottom edges.
		const float spriteRight = right;
		// Kept apart because the loop widens right and bottom, and its second pass must still
		// measure from the sprite's own edges.
		const float spriteBottom = bottom;
		// With the base at 200 and the top at 100, h is 100: the shadow reaches 42 to the left and
		// up to 174. A bottom edge at 210 gives h -10, which throws its shadow 4.2 to the right.
		// The 1.25 is a margin on each side.
		for (const float h : { base - spriteTop, base - spriteBottom }) {
			left = std::min(left, spriteLeft - 0.42F * h - 1.25F);
			right = std::max(right, spriteRight - 0.42F * h + 1.25F);
			top = std::min(top, base - 0.26F * h - 1.25F);
			bottom = std::max(bottom, base - 0.26F * h + 1.25F);
		}
	}
	// The captured area grows by two pixels on each side to take in the outline; the sprite's own
	// left and top do not move.
	if (o.outline >= 0) {
		left -= 2;
		top -= 2;
		right += 2;
		bottom += 2;
	}
	// Clamped before the cast, since converting a float outside the integer's range is undefined
	// in C++.
	const auto toInt = [](float v) { return static_cast<int32_t>(std::clamp(v, -1.0e9F, 1.0e9F)); };
	// Rounded outwards and then cut to the region, so a sprite at the edge of the view captures
	// nothing beyond it.
	const int32_t x0 = std::max(toInt(std::floor(left)), out.region.x);
	const int32_t y0 = std::max(toInt(std::floor(top)), out.region.y);
	const int32_t x1 = std::min(toInt(std::ceil(right)), out.region.x + out.region.w);
	const int32_t y1 = std::min(toInt(std::ceil(bottom)), out.region.y + out.region.h);
	// The pixels are taken as they stand at this moment, so a sprite must be queued at its own
	// turn in the drawing order.
	const int32_t entry = CaptureHdSpriteBackground(o.page, static_cast<const uint8_t *>(out.surface->pixels), out.surface->pitch, { x0, y0, x1 - x0, y1 - y0 });
	if (entry < 0)
		return false;
	const HdPageEntry &captured = o.page.entries[static_cast<size_t>(entry)];
	HdSpriteDrawRecord record;
	record.clip = clipIndex;
	record.frame = frame;
	// The record keeps the full, uncut sprite rectangle; only the capture is limited to the
	// region.
	record.left = spriteLeft;
	record.top = spriteTop;
	record.width = static_cast<float>(clip->width) / 4;
	record.height = static_cast<float>(clip->height) / 4;
	record.baseline = base;
	record.capture = { captured.x, captured.y, captured.width, captured.height };
	record.light = light;
	record.depthLine = ry + depthY;
	record.shadow = shadow;
	record.fullbright = fullbright;
	if (tint != nullptr)
		std::copy(tint, tint + 4, record.tint);
	record.outline = o.outline;
	o.records.push_back(record);
	return true;
}

bool QueueHdSpriteChecked(const Surface &out, int32_t clip, int32_t frame, float x, float y, float depthY, int32_t light, bool shadow, bool fullbright)
{
	// The index is checked against the clip table here, so a caller may pass the -1 of a clip that
	// could not be registered and simply gets false.
	if (!OverlayState().requested || clip < 0 || static_cast<size_t>(clip) >= GetHdClipTable().clips.size())
		return false;
	return QueueHdSprite(out, clip, frame, x, y, depthY, light, shadow, fullbright, nullptr);
}

bool QueueHdSpriteAt(const Surface &out, int32_t clip, int32_t frame, Point anchor, int32_t light, const float *tint, bool fullbright)
{
	const float x = static_cast<float>(anchor.x);
	const float y = static_cast<float>(anchor.y);
	// The 11 undoes the shift in HdSpriteAnchorPoint. A position of (100, 200) gives the anchor
	// (132, 189) and a depth line of 200 again. Sprites queued this way always have a shadow.
	return QueueHdSprite(out, clip, frame, x, y, y + 11, light, true, fullbright, tint);
}

Point HdSpriteAnchorPoint(Point position)
{
	return { position.x + 32, position.y - 11 };
}

bool DrawHdPlayerSprite(const Surface &out, const Player &player, Point position, int32_t light)
{
	Overlay &o = OverlayState();
	if (!o.active)
		return false;
	// The hero clip is tried first and for the local player only. It has a single frame, so the
	// pose and its set are not looked up.
	if (o.hero && &player == LocalPlayer()) {
		const int32_t clip = EnsureHdHeroClip(PlayerIndexOf(player));
		if (clip >= 0) {
			QueueHdSpriteAt(out, clip, 0, WalkedAnchor(player, position), light, nullptr, false);
			return true;
		}
	}
	const std::string_view classFolder = HdClassFolder(player._pClass);
	const bool town = InTown();
	const std::string folder = ResolveHdPlayerSet(GetHdClipTable(), classFolder, player._pGfxNum, HdPlayerPoseName(PlayerGraphic(player), town), town);
	if (folder.empty())
		return false;
	// Planned before the pick, so the set is asked for even in a frame where none of its clips can
	// be shown yet.
	UpdatePlayerResidency(folder, town);
	const PlayerPick pick = PickPlayer(player, ReadyWhileHd2D);
	if (pick.clip < 0)
		return pick.pending;
	QueueHdSpriteAt(out, pick.clip, pick.frame, WalkedAnchor(player, position), light, nullptr, false);
	return true;
}

bool DrawHdTownerSprite(const Surface &out, const Towner &towner, Point position)
{
	if (!OverlayState().active)
		return false;
	const std::string_view name = HdTownerIdleClip(towner);
	if (name.empty())
		return false;
	const int32_t clip = FindHdClip(GetHdClipTable(), name);
	// HD 2D is asked again here because the active flag dates from the start of the frame.
	if (clip < 0 || !IsHd2DActive())
		return false;
	const Point anchor = HdSpriteAnchorPoint(position);
	return QueueHdSpriteAt(out, clip, HdClipFrameForTowner(towner, GetHdClipTable().clips[static_cast<size_t>(clip)]), anchor, 0, nullptr, false);
}

void AddHdOccluderRect(const Surface &out, Point position, int32_t width, int32_t height)
{
	Overlay &o = OverlayState();
	// A rectangle drawn before the first sprite cannot cover one, so it is not kept.
	if (o.records.empty())
		return;
	// position is the lower left corner, with its row included: y 200 and height 160 give the rows
	// 41 to 200.
	o.occluders.push_back({ out.region.x + position.x, out.region.y + position.y - height + 1, width, height });
}

void ApplyHdViewZoom(const HdZoomGeometry &zoom)
{
	Overlay &o = OverlayState();
	// Zoom 4 without an offset is the unscaled view, so coordinates and the scale of 1 stay as
	// they are.
	if ((zoom.zoom == 4 && zoom.offsetX == 0 && zoom.offsetY == 0) || zoom.zoom <= 0)
		return;
	// Zoom 8 gives a scale of 2. The scale is set even when no sprite is queued, so
	// GetHdSpriteScale still tells the view's zoom.
	o.scale = static_cast<float>(zoom.zoom) / 4;
	if (o.records.empty()) {
		o.occluders.clear();
		return;
	}
	// The page is rescaled first, because the loop copies each capture back from the new entries.
	// Records are changed in place, so a second call in the same frame would scale them twice.
	RescaleHdSpritePage(o.page, zoom);
	const float ox = static_cast<float>(zoom.offsetX);
	const float oy = static_cast<float>(zoom.offsetY);
	for (size_t i = 0; i < o.records.size(); i++) {
		HdSpriteDrawRecord &r = o.records[i];
		// With scale 2 and an offset of -320, a left edge of 100 moves to -120. Widths and heights
		// take the scale but not the offset.
		r.left = o.scale * r.left + ox;
		r.top = o.scale * r.top + oy;
		r.width *= o.scale;
		r.height *= o.scale;
		r.baseline = o.scale * r.baseline + oy;
		r.depthLine = o.scale * r.depthLine + oy;
		const HdPageEntry &e = o.page.entries[i];
		r.capture = { e.x, e.y, e.width, e.height };
	}
	for (Rectangle &r : o.occluders)
		r = ZoomHdRectangle(zoom, r);
}

void FinishHdSpriteFrame(const uint8_t *pixels, int32_t pitch, int32_t width, int32_t height)
{
	Overlay &o = OverlayState();
	o.dirty = {};
	if (o.records.empty())
		return;
	// The captures fit only a buffer of the page's size. For any other, or for none, the frame's
	// sprites are dropped along with their page.
	if (pixels == nullptr || width != o.page.width || height != o.page.height) {
		o.records.clear();
		o.occluders.clear();
		ResetHdSpritePage(o.page, o.page.width, o.page.height);
		return;
	}
	ResolveHdSpriteOcclusion(o.page, pixels, pitch, o.occluders, o.dirty);
}

int32_t SetHdSpriteOutline(int32_t colour)
{
	// Returns the previous colour for RestoreHdSpriteOutline, so outlined drawing can be nested.
	// Each record copies the colour when queued, so a change affects only later sprites.
	return std::exchange(OverlayState().outline, colour);
}

void RestoreHdSpriteOutline(int32_t saved)
{
	OverlayState().outline = saved;
}

void SetHdHeroSprites(bool on)
{
	OverlayState().hero = on;
}

// The span looks into the live list, so queueing another sprite or starting a frame can invalidate
// it.
std::span<const HdSpriteDrawRecord> GetHdSpriteRecords()
{
	return OverlayState().records;
}

float GetHdSpriteScale()
{
	return OverlayState().scale;
}

const HdSpritePage &GetHdSpritePage()
{
	return OverlayState().page;
}

// Empty until FinishHdSpriteFrame has resolved a frame with at least one sprite.
Rectangle GetHdSpriteDirtyRect()
{
	return OverlayState().dirty;
}

bool IsHdSpritesRequested()
{
	return OverlayState().requested;
}

bool IsHdSpritesActive()
{
	return OverlayState().active;
}

bool IsHdSpritesPending()
{
	return OverlayState().requested && GetHdSpriteIndexState() == HdSpriteIndexState::NotInAssets;
}

float HdTickFraction(bool frozen)
{
	// 128 is a full tick, so a progress of 32 gives 0.25. A frozen animation gets 0 and does not
	// creep on between ticks.
	return frozen ? 0.0F : static_cast<float>(GameTickProgress()) / 128.0F;
}

} // namespace morvellian
