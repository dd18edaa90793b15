/*
 * Picks a warning icon for each worn item close to breaking and lays the icons out leftwards above
 * the main panel. The drawing turns the item in each of four body slots into a frame number, then
 * takes that frame from art loaded on first use. The art and its tried flag are reset together
 * when freed, so the next draw that needs them loads again.
 */
#include "hud/equipment_icons.hpp"

#include "hud/hud_drawing.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "render/clx_loading.hpp"

namespace morvellian {

namespace {

constexpr int GoldWarning = 5;
constexpr int RedWarning = 2;
constexpr int IconWidth = 32;
constexpr int IconGap = 8;
/// The red icons follow the eight gold ones.
constexpr int RedFrames = 8;

OwnedClxSpriteSet icons;
bool iconsTried = false;

const OwnedClxSpriteSet &Icons()
{
	if (!iconsTried) {
		// Marked before loading, so art that is missing is not looked for again at every draw.
		iconsTried = true;
		icons = LoadOptionalClxList("items\\duricons.clx");
		if (icons.empty()) {
			if (std::expected<OwnedClxSpriteSet, std::string> classic = TryLoadCelSprite("items\\duricons", IconWidth); classic)
				icons = std::move(*classic);
		}
	}
	return icons;
}

} // namespace

std::optional<int> DurabilityIconFrame(const Item &item, bool armourSlot, bool helmSlot)
{
	if (item.isEmpty() || item.maxDur <= 0 || item.durability > GoldWarning)
		return std::nullopt;
	int frame = 0; // a shield
	if (helmSlot) {
		frame = 3;
	} else if (armourSlot) {
		frame = 2;
	} else {
		switch (item.type) {
		case ItemType::Sword: frame = 1; break;
		case ItemType::Axe: frame = 5; break;
		case ItemType::Bow: frame = 6; break;
		case ItemType::Mace: frame = 4; break;
		case ItemType::Staff: frame = 7; break;
		default: break;
		}
	}
	// An axe at durability 3 gives the gold frame 5; at 2 it gives the red one, 5 + 8 = 13.
	return item.durability > RedWarning ? frame : frame + RedFrames;
}

void DrawEquipmentStatusIcons(const Surface &out)
{
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	const Rectangle panel = MainPanelRect();
	const Rectangle right = RightPanelRect();
	const bool roomUnder = panel.y - (right.y + right.height) >= 64;
	if (!roomUnder && AnyLeftPanelOpen() && AnyRightPanelOpen())
		return;
	int x = panel.x + panel.width - IconWidth - 16;
	// Moves the row left by the covered width: with the main panel ending at 640 and the right
	// panel starting at 320, x goes from 592 to 272.
	if (!roomUnder && AnyRightPanelOpen() && panel.x + panel.width > right.x)
		x -= panel.x + panel.width - right.x;
	const OwnedClxSpriteSet &art = Icons();
	const std::pair<BodySlot, bool> slots[] = { { BodySlot::Head, false }, { BodySlot::Chest, true }, { BodySlot::LeftHand, false }, { BodySlot::RightHand, false } };
	for (const auto &[slot, armour] : slots) {
		const std::optional<int> frame = DurabilityIconFrame(player->_pEquipment[static_cast<int>(slot)], armour, slot == BodySlot::Head);
		if (!frame)
			continue;
		if (const std::optional<ClxSprite> sprite = FrameOf(art, static_cast<uint32_t>(*frame)); sprite)
			RenderClxSprite(out, { x, panel.y - 17 }, *sprite);
		// Reached only for items with a warning, so the icons close up and leave no gap for the
		// others.
		x -= IconWidth + IconGap;
	}
}

void FreeEquipmentStatusIcons()
{
	icons.reset();
	iconsTried = false;
}

} // namespace morvellian
