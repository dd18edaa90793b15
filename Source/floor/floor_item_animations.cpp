// The floor items' animations: the animation kind of each item graphic with its sprites loaded and
// freed, the fall or the last frame as an item is put down, the selection rules of the graphics that
// have their own (the magic rock, the map, the sign, the anvil), the tick of a running animation, and the
// drop and inventory sounds of an item.
#include "floor/floor_items.hpp"

#include <expected>
#include <string>
#include <utility>

#include "engine/lifecycle.hpp"
#include "floor/floor_animations.hpp"
#include "floor/floor_items_support.hpp"
#include "objects/object.hpp"
#include "render/clx_loading.hpp"
#include "sound/effects.hpp"
#include "menus/engine_services.hpp"
#include "utils/log.hpp"

namespace morvellian {

using floor_support::ObjectMagicRockStand;
using floor_support::ShowFall;

namespace {

/// The animation kind of each item graphic 0..228.
// clang-format off
constexpr int8_t ItemGraphicAnimation[] = {
	20, 16, 16, 16, 4, 4, 4, 12, 12, 12, 12, 12, 12, 12, 12, 21, 21, 25, 12, 28,
	28, 28, 38, 38, 38, 32, 38, 38, 38, 24, 24, 26, 2, 25, 22, 23, 24, 21, 27, 27,
	29, 0, 0, 0, 12, 12, 12, 12, 12, 0, 8, 8, 0, 8, 8, 8, 8, 8, 8, 6,
	8, 8, 8, 6, 8, 8, 6, 8, 8, 6, 6, 6, 8, 8, 8, 5, 9, 13, 13, 13,
	5, 5, 5, 15, 5, 5, 18, 18, 18, 30, 5, 5, 14, 5, 14, 13, 16, 18, 5, 5,
	7, 1, 3, 17, 1, 15, 10, 14, 3, 11, 8, 0, 1, 7, 0, 7, 15, 7, 3, 3,
	3, 6, 6, 11, 11, 11, 31, 14, 14, 14, 6, 6, 7, 3, 8, 14, 0, 14, 14, 0,
	33, 1, 1, 1, 1, 1, 7, 7, 7, 14, 14, 17, 17, 17, 0, 34, 1, 0, 3, 17,
	8, 8, 6, 1, 3, 3, 11, 3, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
	12, 12, 12, 12, 12, 12, 12, 35, 39, 36, 36, 36, 37, 38, 38, 38, 38, 38, 41, 42,
	8, 8, 8, 17, 0, 6, 8, 11, 11, 3, 3, 1, 6, 6, 6, 1, 8, 6, 11, 3,
	6, 8, 1, 6, 6, 17, 40, 0, 0,
};
// clang-format on
static_assert(std::size(ItemGraphicAnimation) == 229);

// The graphics with selection rules of their own.
constexpr uint8_t GraphicMagicRock = 76;
constexpr uint8_t GraphicMapOfTheStars = 96;
constexpr uint8_t GraphicTavernSign = 126;
constexpr uint8_t GraphicAnvilOfFury = 140;
constexpr uint8_t GraphicAuricAmulet = 180;
constexpr uint8_t GraphicRuneBomb = 187;
constexpr uint8_t GraphicZozazuru = 188;

// Indexed by animation kind. An entry stays empty before loading, in headless runs and for
// expansion kinds that were not loaded, so its users test empty() before taking the list.
std::array<OwnedClxSpriteSet, FloorAnimationKinds> animationSprites;

// Both steps are checked, the graphic against the graphic table and the kind against the kind
// table, and null stands for no kind. Graphic 0 gives kind 20, the row "fbttlebb".
const FloorAnimationKindRow *KindOf(uint8_t graphic)
{
	if (graphic >= std::size(ItemGraphicAnimation))
		return nullptr;
	const int kind = ItemGraphicAnimation[graphic];
	return kind >= 0 && kind < FloorAnimationKinds ? &FloorAnimationKindTable[kind] : nullptr;
}

} // namespace

namespace floor_support {

/// Runs the floor animation one tick and the magic rock's loop.
void AdvanceFloorItem(Item &item)
{
	item.animInfo.ProcessAnimation();
	if (item.curs == GraphicMagicRock) {
		// The rock has two loops chosen by its selection region: frames 0 to 9 for region 1 and 10
		// to 18 for region 2. Frames 10 and 19 are replaced as soon as they are reached. The early
		// return keeps animFlag set, so the loop goes on without end.
		if (item.selectionRegion == 1 && item.animInfo.frame == 10)
			item.animInfo.frame = 0;
		if (item.selectionRegion == 2 && item.animInfo.frame == 19)
			item.animInfo.frame = 10;
		return;
	}
	const int last = item.animInfo.frameCount - 1;
	// The drop sound comes halfway through the fall: with 13 frames, last is 12 and the sound
	// plays at frame 6. The test is for equality, so it relies on the animation standing on that
	// frame for a single tick.
	if (item.animInfo.frame == last / 2) {
		if (const FloorAnimationKindRow *kind = KindOf(item.curs); kind != nullptr)
			PlaySfxAtPosition(kind->dropSound, item.position, true);
	}
	// The fall is over: the item rests on its last frame, drops out of the tick by its cleared
	// flag, and changes from region 0 to region 1.
	if (item.animInfo.frame >= last) {
		item.animFlag = false;
		item.animInfo.frame = static_cast<int8_t>(last);
		item.selectionRegion = 1;
	}
}

} // namespace floor_support

void ResetItemFloorAnimation(Item &item, bool showAnimation)
{
	const int kind = FloorAnimationKind(item.curs);
	// The frame count comes from the kind table and not from the sprites, so a fall keeps its
	// length and its sound when no sprites are loaded. A graphic without a kind gets a single
	// frame.
	const int8_t frames = kind >= 0 ? FloorAnimationKindTable[kind].frames : 1;
	std::optional<ClxSpriteList> sprites;
	if (kind >= 0 && !animationSprites[kind].empty())
		sprites = animationSprites[kind].list();
	if (item.curs == GraphicMagicRock)
		item.animInfo.setNewAnimation(sprites, frames, 1, AnimationFlags::None, 0, 0);
	else
		item.animInfo.setNewAnimation(sprites, frames, 1, AnimationFlags::TickPending, 0, frames);
	item.postDraw = false;
	item.request = false;
	// A falling item has selection region 0 until AdvanceFloorItem sees its last frame. Without
	// the fall, the state that a finished fall leaves behind is set directly.
	if (showAnimation) {
		item.animFlag = true;
		item.selectionRegion = 0;
	} else {
		item.animInfo.frame = static_cast<int8_t>(item.animInfo.frameCount - 1);
		item.animFlag = false;
		item.selectionRegion = 1;
	}
}

void RestartFloorItemAnimation(Item &item, bool showAnimation)
{
	ResetItemFloorAnimation(item, showAnimation);
	item.request = false;
	// The cases must follow the reset, which rewrites the frame, the selection region and postDraw
	// for every graphic.
	switch (item.curs) {
	case GraphicMagicRock: {
		// On its stand the rock starts at frame 10 with region 2, which puts it in the second loop
		// of AdvanceFloorItem. Anywhere else it gets region 1 and the first loop.
		const DungeonObject *object = FindObjectAtTile(item.position, false);
		if (object != nullptr && object->type == ObjectMagicRockStand) {
			item.postDraw = true;
			item.animInfo.frame = 10;
			item.selectionRegion = 2;
		} else {
			item.selectionRegion = 1;
		}
		// AdvanceFloorItem returns for the rock before it reaches the mid-fall sound, so its drop
		// sound has to be started here.
		PlaySfxAtPosition(FloorAnimationKindTable[ItemGraphicAnimation[GraphicMagicRock]].dropSound, item.position, true);
		break;
	}
	case GraphicMapOfTheStars:
	case GraphicAuricAmulet:
	case GraphicRuneBomb:
	case GraphicZozazuru: item.selectionRegion = 2; break;
	case GraphicTavernSign:
	case GraphicAnvilOfFury: item.selectionRegion = 1; break;
	default: break;
	}
}

void SetUpItemAnimation(Item &item)
{
	ResetItemFloorAnimation(item, ShowFall());
	item.identified = false;
}

// Needs at least one active item, since it reads the list entry at count - 1. That entry is the
// newest item as long as nothing was released after it was allocated.
int EndLastFloorItemAnimation()
{
	const int slot = FloorItems.ActiveFloorItems[FloorItems.ActiveFloorItemCount - 1];
	Item &item = FloorItems.FloorItemSlots[slot];
	item.animFlag = false;
	item.animInfo.frame = static_cast<int8_t>(item.animInfo.frameCount - 1);
	item.selectionRegion = 1;
	return slot;
}

// Swaps in the sprites for the item's present graphic and leaves its falling flag and selection
// region alone. Nothing changes while the kind has no sprites.
void RefreshFloorItemSprite(Item &item)
{
	const int kind = FloorAnimationKind(item.curs);
	if (kind >= 0 && !animationSprites[kind].empty())
		item.animInfo.ReplaceAnimationData(animationSprites[kind].list(), FloorAnimationKindTable[kind].frames, item.animInfo.ticksPerFrame);
}

std::string_view FloorItemAnimationName(const Item &item)
{
	const FloorAnimationKindRow *kind = KindOf(item.curs);
	return kind != nullptr ? std::string_view { kind->name } : std::string_view {};
}

// Graphics from 229 up give -1, so callers must test for a negative kind before they index a table
// with it.
int FloorAnimationKind(uint8_t graphic)
{
	return graphic < std::size(ItemGraphicAnimation) ? ItemGraphicAnimation[graphic] : -1;
}

int16_t ItemInventorySound(const Item &item)
{
	const FloorAnimationKindRow *kind = KindOf(item.curs);
	return kind != nullptr ? kind->inventorySound : int16_t { -1 };
}

int16_t ItemDropSound(const Item &item)
{
	const FloorAnimationKindRow *kind = KindOf(item.curs);
	return kind != nullptr ? kind->dropSound : int16_t { -1 };
}

void LoadFloorItemGraphics()
{
	// A headless run leaves the sprite sets empty; falls are still timed and sounded from the kind
	// table.
	if (GetEngineServices().IsHeadless())
		return;
	for (int kind = 0; kind < ClassicFloorAnimationKinds; ++kind)
		animationSprites[kind] = LoadCelSprite(std::string("items\\") + FloorAnimationKindTable[kind].name, 96);
	if (!AshmournActive)
		return;
	// The expansion's kinds live in its own archives, which the start does not open yet: a missing one
	// leaves its items without a floor animation instead of stopping the game.
	for (int kind = ClassicFloorAnimationKinds; kind < FloorAnimationKinds; ++kind) {
		const std::string path = std::string("items\\") + FloorAnimationKindTable[kind].name;
		std::expected<OwnedClxSpriteSet, std::string> sprites = TryLoadCelSprite(path, 96);
		if (sprites) {
			animationSprites[kind] = std::move(*sprites);
		} else {
			// Emptying the entry keeps sprites of an earlier load from staying in use after a
			// failed one.
			animationSprites[kind] = {};
			LogError("{}", sprites.error());
		}
	}
}

void FreeFloorItemGraphics()
{
	for (OwnedClxSpriteSet &sprites : animationSprites)
		sprites = {};
}

} // namespace morvellian
