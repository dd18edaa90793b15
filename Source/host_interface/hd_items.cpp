/*
 * Loads a text index of item clips, registers the drawable ones, and queues an HD sprite in place
 * of a floor item's classic one when a clip fits. The parsed clips, their handles and the load
 * state sit in one function-local static that the loader, the name lookup and the drawing share.
 * DrawHdItem triggers the load itself, then finds a clip by name, picks a frame and queues it; a
 * false result leaves the classic drawing to the caller. EnsureHdIndexLoaded takes the state and
 * the parser as parameters, so it is not tied to items.
 */
#include "host_interface/hd_items.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "engine/assets.hpp"
#include "floor/floor_items.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/floor_item_services.hpp"
#include "hd_packs/hd_clips.hpp"
#include "hd_packs/hd_poses.hpp"
#include "host_interface/hd_sprites.hpp"
#include "items/item.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_sprite_index.hpp"
#include "utils/log.hpp"
#include "view/animation.hpp"

namespace morvellian {

namespace {

constexpr uint8_t RockGraphic = 76;
constexpr uint8_t SmallGoldGraphic = 4;
constexpr uint8_t LargeGoldGraphic = 6;

// `handles` runs parallel to `table.clips`: one position found by name indexes both, so they must
// be rebuilt together.
struct ItemIndex {
	HdClipTable table;
	std::vector<int32_t> handles;
	HdSpriteIndexState state = HdSpriteIndexState::NotTried;
};

ItemIndex &Index()
{
	static ItemIndex index;
	return index;
}

} // namespace

bool ReadHdIndexText(std::string_view assetName, const char *packPath, std::string &text, std::string &source)
{
	// An asset that is found but cannot be read does not end the search; the pack's copy is tried
	// next.
	if (OpenAssetFile(assetName).found()) {
		if (auto data = ReadAssetData(assetName); data) {
			text.assign(reinterpret_cast<const char *>(data->data.get()), data->size);
			source = "assets";
			return true;
		}
	}
	// The items and objects indexes are optional: only one that is there and cannot be read is an error.
	bool failed = true;
	if (!ReadHdPackFile(packPath, text, failed, !HasHdPackFile(packPath)) || failed)
		return false;
	source = packPath;
	return true;
}

bool EnsureHdIndexLoaded(HdSpriteIndexState &state, std::string_view assetName, const char *packPath, std::string_view kind,
    void (*load)(std::string_view text, std::string_view source))
{
	if (state == HdSpriteIndexState::Loaded)
		return true;
	// Unavailable lasts until a reset, so a missing index is searched for and logged once. An
	// unsettled sprite index leaves the state alone, and a later call tries again.
	if (state == HdSpriteIndexState::Unavailable || !IsHdSpriteIndexSettled())
		return false;
	std::string text;
	std::string source;
	if (ReadHdIndexText(assetName, packPath, text, source)) {
		// Success does not set the state here: `load` must move it on, as LoadHdItems does, or the
		// text is read again at the next call.
		load(text, source);
	} else {
		LogInfo("HD {}: {} is unavailable; {} stay classic", kind, packPath, kind);
		state = HdSpriteIndexState::Unavailable;
	}
	return state == HdSpriteIndexState::Loaded;
}

bool EnsureHdItemsLoaded()
{
	return EnsureHdIndexLoaded(Index().state, "hd\\items.txt", "hd/items.txt", "items", LoadHdItems);
}

void LoadHdItems(std::string_view text, std::string_view source)
{
	ItemIndex &index = Index();
	index.table = ParseHdClipRecords(text);
	for (const std::string &error : index.table.errors)
		LogError("HD items ({}): {}", source, error);
	index.handles.clear();
	// A clip whose image cannot be drawn gets no handle: what it stands for stays classic.
	const std::string what = fmt::format("HD items ({})", source);
	for (const HdClip &clip : index.table.clips)
		index.handles.push_back(CheckHdClipImage(clip, what) ? RegisterHdClip(clip) : -1);
	// An index without clips also ends as Unavailable, which keeps it from being parsed again.
	index.state = index.table.clips.empty() ? HdSpriteIndexState::Unavailable : HdSpriteIndexState::Loaded;
	LogInfo("HD items: {} clips from {}", index.table.clips.size(), source);
}

void PrepareHdItems()
{
	if (IsHdSpritesRequested())
		EnsureHdItemsLoaded();
}

std::string ItemClipName(std::string_view dropName, std::string_view size, bool rest)
{
	std::string name = fmt::format("item/{}/{}", dropName, rest ? "rest" : "drop");
	if (!size.empty())
		name += fmt::format("_{}", size);
	return name;
}

int32_t FindItemClip(std::string_view dropName, std::string_view size, bool rest)
{
	if (dropName.empty())
		return -1;
	const HdClipTable &table = Index().table;
	// With size "large" and `rest` false, "item/x/drop_large" is tried before "item/x/drop", so a
	// pack may leave out the sized clips.
	if (!size.empty()) {
		const int32_t sized = FindHdClip(table, ItemClipName(dropName, size, rest));
		if (sized >= 0)
			return sized;
	}
	return FindHdClip(table, ItemClipName(dropName, {}, rest));
}

std::string_view ItemSizeClass(bool large, bool small)
{
	return large ? "large" : (small ? "small" : "medium");
}

bool DrawHdItem(const Surface &out, const Item &item, Point position, int32_t width, int32_t light)
{
	if (item.curs == RockGraphic || !IsHdSpritesRequested() || !EnsureHdItemsLoaded())
		return false;
	const std::string_view dropName = ItemDropAnimationName(item);
	const std::string_view size = item.isGold() ? ItemSizeClass(item.curs == LargeGoldGraphic, item.curs == SmallGoldGraphic) : std::string_view {};
	const bool rest = !item.animFlag;
	const int32_t found = FindItemClip(dropName, size, rest);
	if (found < 0 || !IsHd2DActive())
		return false;
	const ItemIndex &index = Index();
	const HdClip &clip = index.table.clips[static_cast<size_t>(found)];
	int32_t frame = 0;
	if (!rest) {
		const AnimationInfo &animation = item.animInfo;
		if (animation.spreadFrames > 0) {
			// Progress counts in 128ths: 64 gives 0.5, half of the clip.
			frame = HdFrameFromProgress(clip.frames, false, static_cast<float>(animation.getAnimationProgress()) / 128.0F);
		} else {
			frame = HdFrameFromTicks(clip.frames, false, animation.frame, std::max<int32_t>(animation.frameCount, 1), animation.tickInFrame,
			    HdTickFraction(false), std::max<int32_t>(animation.ticksPerFrame, 1));
		}
	} else if (clip.frames > 1 && clip.loop) {
		// The product is taken in 64 bits so that a large millisecond count does not overflow. At
		// 500 ms, 500 * 60 / 1000 = 30, and a 12-frame clip shows frame 30 % 12 = 6.
		frame = static_cast<int32_t>(static_cast<uint64_t>(GetGameplayServices().GetGameTicks()) * 60 / 1000 % static_cast<uint64_t>(clip.frames));
	}
	const float x = static_cast<float>(position.x) + static_cast<float>(width) * 0.5F;
	const float y = static_cast<float>(position.y);
	return QueueHdSpriteChecked(out, index.handles[static_cast<size_t>(found)], frame, x, y + 0.75F, y, light, false, false);
}

void ResetHdItems()
{
	Index() = {};
}

} // namespace morvellian
