/*
 * Turns the entity and sprite reference lists of the last host frame into two results: atlas quads
 * with hero pose records, and a list of HD sheet cells. The exported getters pass in whether a
 * game is running; without one, both lists come back empty. The atlas path prepares the page,
 * places the sprites and then takes the changed rectangle, in that order. The HD path picks a pose
 * by entity kind, finds its clip and resolves the sheet path through a cache. Results live in
 * static storage that the next call of the same getter rebuilds.
 */
#include "host_interface/sprite_atlas_frame.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_map>

#include "discovery/archive_discovery.hpp"
#include "host_interface/hd_frame_record.hpp"
#include "host_interface/hd_monsters.hpp"
#include "host_interface/game_loop_services.hpp"
#include "host_interface/host_frame.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/level_mesh_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "players/player.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_sprite_index.hpp"
#include "towners/towners.hpp"
#include "render/clx_sprite.hpp"
#include "level_mesh/sprite_atlas.hpp"
#include "view/animation.hpp"

namespace morvellian {

namespace {

// Static storage behind the returned frame, whose raw pointers lead into these vectors. They stay
// valid until the next build clears the lists.
struct AtlasFrameLists {
	HostSpriteAtlasFrame frame {};
	std::vector<HostAtlasSpriteQuad> quads;
	std::vector<HostPlayerAnimation> animations;
	/// The names texts of the animations; a deque, so the texts stay where they are while it grows.
	std::deque<std::string> names;
} lists;

struct WeaponName {
	const char *name;
	const char *fallback;
};
// Indexed by the low four bits of the hero's graphics number, so the order counts. The last index
// is 8, the limit to which callers clamp. Each shield entry falls back to the same weapon without
// a shield.
constexpr WeaponName WeaponNames[] = {
	{ "unarmed", nullptr },
	{ "unarmed_shield", "unarmed" },
	{ "sword", nullptr },
	{ "sword_shield", "sword" },
	{ "bow", nullptr },
	{ "axe", nullptr },
	{ "mace", nullptr },
	{ "mace_shield", "mace" },
	{ "staff", nullptr },
};

/// Progress through the displayed animation, 0..1.
float AnimationProgress(const AnimationInfo &animation, bool petrified)
{
	if (animation.spreadFrames > 0)
		return static_cast<float>(animation.getAnimationProgress()) / 128.0F;
	// A petrified hero gets no fraction of the current tick, so the pose holds still between
	// ticks.
	const float p = petrified ? 0.0F : std::clamp(static_cast<float>(GameTickProgress()) / 128.0F, 0.0F, 1.0F);
	// Tick 1 of 4 with half a tick elapsed gives t = 0.375; in frame 2 of 10 the result is 2.375 /
	// 10 = 0.2375. The lower bounds of 1 prevent a division by zero.
	const float t = (static_cast<float>(std::max<int>(animation.tickInFrame, 0)) + p) / static_cast<float>(std::max<int>(animation.ticksPerFrame, 1));
	return std::clamp((t + static_cast<float>(std::max<int>(animation.frame, 0))) / static_cast<float>(std::max<int>(animation.frameCount, 1)), 0.0F, 1.0F);
}

} // namespace

// The cell has a one-pixel border on each side: a 66 x 98 cell at (10, 20) yields a 64 x 96 quad
// at (11, 21). The anchor is in sprite pixels, at half the width and 16 above the bottom edge.
HostAtlasSpriteQuad AtlasQuad(uint32_t entityId, int32_t cellX, int32_t cellY, int32_t cellW, int32_t cellH, uint16_t width,
    uint16_t height)
{
	HostAtlasSpriteQuad quad {};
	quad.entityId = entityId;
	quad.x = static_cast<float>(cellX + 1);
	quad.y = static_cast<float>(cellY + 1);
	quad.width = static_cast<float>(cellW - 2);
	quad.height = static_cast<float>(cellH - 2);
	quad.spriteWidth = width;
	quad.spriteHeight = height;
	quad.anchorX = static_cast<uint16_t>(width / 2);
	quad.anchorY = static_cast<uint16_t>(height - 16);
	return quad;
}

// Bases "town_stand" and "stand" with weapon 3 give
// "town_stand_sword_shield;town_stand_sword;town_stand;stand_sword_shield;stand_sword;stand".
std::string BuildAnimationNames(std::span<const char *const> bases, uint8_t weapon)
{
	const WeaponName &w = WeaponNames[std::min<uint8_t>(weapon, 8)];
	std::string out;
	for (const char *base : bases) {
		for (const char *suffix : { w.name, w.fallback }) {
			if (suffix == nullptr)
				continue;
			if (!out.empty())
				out += ';';
			out += base;
			out += '_';
			out += suffix;
		}
		if (!out.empty())
			out += ';';
		out += base;
	}
	return out;
}

void AppendHostPlayerAnimation(const HostWorldEntity &entity, const Player &player, std::vector<HostPlayerAnimation> &animations,
    std::deque<std::string> &names)
{
	const bool town = CurrentLevelType == DTYPE_TOWN;
	const AnimationInfo &animation = player._pAnimInfo;
	HostPlayerAnimation out {};
	out.entityId = entity.id;
	// Negative means no action point; the attack case alone replaces it.
	out.actionPoint = -1.0F;
	std::vector<const char *> bases;
	switch (entity.animation) {
	case 0:
		bases = town ? std::vector<const char *> { "town_stand", "stand" } : std::vector<const char *> { "stand" };
		out.looping = 1;
		break;
	case 1:
		bases = town ? std::vector<const char *> { "town_walk", "walk" } : std::vector<const char *> { "walk" };
		out.looping = 1;
		break;
	case 2: {
		bases = { "attack" };
		// At least 2 frames keep the clamp range 1..n-1 valid. With 16 frames and action frame 9,
		// a is 8 and the action point 0.5.
		const int n = std::max<int>(animation.frameCount, 2);
		const int a = std::clamp<int>(player._pAttackActionFrame - 1, 1, n - 1);
		out.actionPoint = static_cast<float>(a) / static_cast<float>(n);
		break;
	}
	case 3: bases = { "hit", "stand" }; break;
	case 4:
	case 5:
	case 6: bases = { "cast", "stand" }; break;
	case 7: bases = { "death" }; break;
	case 8: bases = { "block", "stand" }; break;
	// An unknown animation number still produces a record, with an empty names text.
	default: break;
	}
	const uint8_t weapon = std::min<uint8_t>(player._pGfxNum & 0x0F, 8);
	// The record keeps a bare pointer into the deque's new string, so the deque must outlive the
	// record and may grow only at its ends.
	out.names = names.emplace_back(BuildAnimationNames(bases, weapon)).c_str();
	out.progress = AnimationProgress(animation, animation.frozen);
	animations.push_back(out);
}

const HostSpriteAtlasFrame *BuildSpriteAtlasFrame(bool running)
{
	lists.quads.clear();
	lists.animations.clear();
	lists.names.clear();
	PrepareSpriteAtlas(running);
	if (running) {
		for (const HostEntitySprite &ref : HostSpriteRefList()) {
			AtlasRect cell;
			// A sprite that finds no place in the atlas gets no quad in this frame.
			if (!PlaceSpriteInAtlas(ref.frameData, ref.dataSize, ref.translation, cell))
				continue;
			const ClxSprite sprite(ref.frameData, ref.dataSize);
			lists.quads.push_back(AtlasQuad(ref.id, cell.x, cell.y, cell.w, cell.h, sprite.width(), sprite.height()));
		}
		for (const HostWorldEntity &entity : HostEntityList()) {
			// The low 24 bits hold the table index plus 1. A value of 0 wraps to the largest
			// uint32_t and fails the bounds check below.
			const uint32_t index = (entity.id & 0xFFFFFF) - 1;
			if (entity.kind != 0 || index >= PlayerTable.size() || !HasHdHeroModel(static_cast<int>(entity.type)))
				continue;
			AppendHostPlayerAnimation(entity, PlayerTable[index], lists.animations, lists.names);
		}
	}
	// Must follow the placements above, so that the rectangle can include sprites added in this
	// call.
	const SpriteAtlasChanges changes = TakeSpriteAtlasChanges();
	HostSpriteAtlasFrame &frame = lists.frame;
	frame.revision = changes.revision;
	frame.pageWidth = frame.pageHeight = static_cast<uint32_t>(SpriteAtlasSide);
	frame.dirtyX = changes.x;
	frame.dirtyY = changes.y;
	frame.dirtyWidth = changes.width;
	frame.dirtyHeight = changes.height;
	frame.pixels = SpriteAtlasPixels().data();
	// The pointers are taken after the lists have stopped growing, because growth may move their
	// storage. An empty list is reported as null.
	frame.quads = lists.quads.empty() ? nullptr : lists.quads.data();
	frame.quadCount = static_cast<uint32_t>(lists.quads.size());
	frame.animations = lists.animations.empty() ? nullptr : lists.animations.data();
	frame.animationCount = static_cast<uint32_t>(lists.animations.size());
	return &frame;
}

namespace {

// Frame entries point at the path strings in the map. References to unordered_map elements survive
// rehashing, so adding paths leaves earlier pointers valid.
struct HdFrameLists {
	std::vector<HostHdSpriteFrame> frames;
	std::unordered_map<std::string, std::string> paths; // resolved by clip path, kept for the process
};

HdFrameLists &HdLists()
{
	static HdFrameLists lists;
	return lists;
}

} // namespace

std::string HdClipPath(std::string_view clipPath)
{
	return MapHdPackPath(HdImagePath(clipPath));
}

HostHdSpriteFrame MakeHdSpriteFrame(uint32_t entityId, const HdClip &clip, const HdSpritePose &pose, const char *path)
{
	HostHdSpriteFrame f {};
	const HdClipCell cell = HdClipCellOf(clip, pose.frame);
	f.entityId = entityId;
	// The clip number doubles as the sheet id; the caller has already rejected negative ones,
	// which the cast would turn into huge ids.
	f.sheetId = static_cast<uint32_t>(pose.clip);
	f.cellX = static_cast<float>(cell.x);
	f.cellY = static_cast<float>(cell.y);
	f.cellWidth = static_cast<float>(cell.width);
	f.cellHeight = static_cast<float>(cell.height);
	f.sheetWidth = static_cast<uint32_t>(cell.sheetWidth);
	f.sheetHeight = static_cast<uint32_t>(cell.sheetHeight);
	f.anchorX = static_cast<float>(clip.anchorX);
	f.anchorY = static_cast<float>(clip.anchorY - 20);
	f.scale = 4.0F;
	std::copy(std::begin(pose.tint), std::end(pose.tint), f.tint);
	f.flags = pose.flag ? 4 : 0;
	f.path = path;
	return f;
}

std::span<const HostHdSpriteFrame> BuildHdSpriteFrames(bool running)
{
	HdFrameLists &lists = HdLists();
	lists.frames.clear();
	if (!running || (IsHdPackLoaded() & HdPack2D) == 0 || !IsHdGraphicsEnabled())
		return {};
	for (const HostWorldEntity &entity : HostEntityList()) {
		if ((entity.flags & HostEntityFlagPlaced3D) != 0)
			continue;
		HdSpritePose pose;
		const size_t index = (entity.id & 0xFFFFFF) - 1;
		bool posed = false;
		// The entity kind selects the table for the index: 0 players, 1 monsters, 2 towners. Other
		// kinds stay unposed and are skipped.
		if (entity.kind == 0 && index < PlayerTable.size())
			posed = HdSpritesPlayerPose(PlayerTable[index], pose);
		else if (entity.kind == 1 && index < Monsters.size())
			posed = HdSpritesMonsterPose(Monsters[index], pose);
		else if (entity.kind == 2 && index < Towners.size())
			posed = HdSpritesTownerPose(Towners[index], pose);
		if (!posed || pose.clip < 0)
			continue;
		const HdClip *clip = GetHdClip(pose.clip);
		if (clip == nullptr || clip->columns <= 0 || clip->frames <= 0 || clip->path.empty())
			continue;
		auto cached = lists.paths.find(clip->path);
		// The path is resolved on the first use of a clip, not on each frame.
		if (cached == lists.paths.end())
			cached = lists.paths.emplace(clip->path, HdClipPath(clip->path)).first;
		lists.frames.push_back(MakeHdSpriteFrame(entity.id, *clip, pose, cached->second.c_str()));
	}
	return lists.frames;
}

} // namespace morvellian

extern "C" const HostSpriteAtlasFrame *HostGetSpriteAtlasFrame()
{
	return morvellian::BuildSpriteAtlasFrame(morvellian::IsGameRunningEmbedded());
}

extern "C" const HostHdSpriteFrame *HostGetHdSpriteFrames(uint32_t *count)
{
	const auto frames = morvellian::BuildHdSpriteFrames(morvellian::IsGameRunningEmbedded());
	// The count is written for an empty list too, so the host reads 0 together with the null
	// pointer.
	if (count != nullptr)
		*count = static_cast<uint32_t>(frames.size());
	return frames.empty() ? nullptr : frames.data();
}
