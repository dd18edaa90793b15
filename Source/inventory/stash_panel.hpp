#pragma once
// The stash panel beside the inventory: putting the held item down on the current page (a swap with the
// one item it covers), taking an item into the hand or straight onto the belt or the body, moving items
// between the stash and the inventory, using an item from the stash, the five navigation buttons, the
// gold withdraw box, the hover text and the drawing. Points are screen points; the panel sits in the left
// panel rectangle.
#include <cstdint>
#include <optional>

#include <SDL.h>

#include "engine/surface.hpp"
#include "players/player.hpp"
#include "render/clx_sprite.hpp"
#include "stash/stash.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct StashPanelState {
	/// The navigation button held down since the last press, 0..4, or -1.
	int pressedButton = -1;
	/// The stash item under the pointer, `NoStashItem` for none (the hover dispatch sets it).
	uint16_t hoveredItem = NoStashItem;
	/// Where the item last taken into the hand lay: its page, its top-left cell and the item.
	struct HeldOrigin {
		uint32_t page = 0;
		Point topLeft;
		Item item;
	};
	std::optional<HeldOrigin> heldFrom;
};
// The withdraw box's open state is the panel flag `OpenPanels.goldWithdraw`, which the game's input and
// the host's status read.
extern StashPanelState StashPanel;

/// The screen point of a cell's top-left corner.
[[nodiscard]] Point GetStashSlotPosition(Point cell);
/// The screen rectangle of navigation button 0..4.
[[nodiscard]] Rectangle StashNavButtonRect(int button);

/// Puts the local player's held item down at the point; an arena potion stays in the hand, gold that would
/// take the stash past 2147483647 too, and so does an item over two or more stashed items.
void PlaceHeldItemInStash(Point point);
/// Takes the item under the point into the empty hand, or with `toBodyOrBelt` onto the belt (a belt item)
/// else the body; what does not fit there stays in the stash.
void TakeItemFromStash(Point point, bool toBodyOrBelt);
/// Puts the held item back into the stash when it was taken from there: onto its cells when they are still
/// free, else wherever the stash has room. False when the hand holds no item from the stash or none fits.
bool ReturnHeldItemToStash();
/// Moves stash item n into the player's inventory grid; the hero says he has no room when it does not fit.
void TransferStashItemToInventory(Player &player, uint16_t number);
/// A left click on the panel: put down the held item, else with Ctrl move the hovered item into the
/// inventory, else take it (Shift: to the belt or the body).
void StashClick(Point point, bool shift, bool ctrl);
/// A right click on stash item n; false when the item is not usable at all.
bool UseStashItem(uint16_t number);
/// The item under the point, or `NoStashItem`; sets the info text to its name and details.
uint16_t CheckStashItemHover(Point point);
void CheckStashNavButtonHover(Point point);
void ReleaseStashNavButton(Point point);

void OpenGoldWithdraw();
void StopGoldWithdrawInput();
/// While the box is open: the event goes to its number field; true when consumed.
bool HandleGoldWithdrawTextInputEvent(const SDL_Event &event);
/// Return or keypad Enter withdraws the typed amount, Escape closes the box.
void GoldWithdrawKeyPress(SDL_Keycode key);
/// The withdraw box's field text (empty while it is closed).
[[nodiscard]] std::string_view GoldWithdrawText();
/// Moves coins from the stash into the player's gold piles: only what the inventory can take when it
/// happens; the rest stays in the stash.
void WithdrawGold(Player &player, int32_t amount);

/// Refreshes every stash item's `statFlag` for the local player.
void RefreshStashItemStates();
/// The stash opens beside the inventory (the barmaid's storage).
void OpenStash();

/// Loads the panel and button art when it is missing (not when headless; a missing file is fatal); the
/// first drawing calls it.
void InitStashGraphics();
/// Releases the panel, button and gold box art.
void FreeStashGraphics();
void DrawStash(const Surface &out);
/// The gold boxes' art (the split and the withdraw box), loaded on first use; none without it.
[[nodiscard]] std::optional<ClxSprite> GoldBoxSprite();
/// A gold box over the panel at `panel`'s origin: its art and the question, wrapped to the box's text column.
void DrawGoldBox(const Surface &out, Point panel, std::string_view question);
void DrawGoldWithdraw(const Surface &out);

} // namespace morvellian
