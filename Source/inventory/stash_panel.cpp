/*
 * Turns clicks, keys and hovering on the left panel into changes of the shared `Stash` record and
 * the local player's hand or inventory, and draws the current page. Page cells hold an item's
 * index plus one, 0 meaning empty, so the one has to be added or taken off whenever a cell and a
 * list index meet. Moves between stash and player first queue an authority input that names what
 * goes in and what comes out, and stop when it is refused. `StashPanel` carries the pressed
 * button, the hovered item and the held item's origin from one event to the next.
 */
#include "inventory/stash_panel.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "chat/chat_box.hpp"
#include "chat/text_input.hpp"
#include "fonts/fonts.hpp"
#include "inventory/inventory_grid.hpp"
#include "inventory/item_use.hpp"
#include "inventory/slot_drawing.hpp"
#include "store_screen/store_screen.hpp"
#include "item_generation/item_info.hpp"
#include "items/item_services.hpp"
#include "multiplayer/game_data.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_modes.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_loading.hpp"
#include "sound/effects.hpp"
#include "menus/engine_services.hpp"
#include "text/number_format.hpp"
#include "text/translate.hpp"
#include "utils/log.hpp"
#include "world/text_ids.hpp"

namespace morvellian {

StashPanelState StashPanel;

namespace {

constexpr int16_t SfxItemGold = 30;
constexpr int16_t SfxGrabItem = 38;
constexpr std::size_t WithdrawTextBytes = 20;

constexpr std::array<Rectangle, 5> NavButtonRects { {
	{ 19, 19, 27, 16 },  // back ten pages
	{ 56, 19, 27, 16 },  // back one page
	{ 93, 19, 27, 16 },  // withdraw gold
	{ 242, 19, 27, 16 }, // forward one page
	{ 279, 19, 27, 16 }, // forward ten pages
} };

/// The withdraw box's field; it exists only while the box is open.
struct WithdrawField {
	// One byte longer than the limit given to `TextInputState`, which leaves room for a
	// terminating zero after 20 bytes of text.
	std::array<char, WithdrawTextBytes + 1> text {};
	TextInputCursor cursor;
	// The field inside is built over `text` and `cursor` above, so those two are reset before it
	// is created and have to outlive it.
	std::optional<NumberInputState> number;
};
WithdrawField Withdraw;

OwnedClxSpriteSet StashArt;
OwnedClxSpriteSet StashButtonArt;
constexpr uint16_t GoldBoxWidth = 261;
OwnedClxSpriteSet GoldDropArt;
// Set by the first attempt even if it finds nothing, so missing art is searched for and logged
// once rather than on every frame. `FreeStashGraphics` clears it, which allows a new attempt.
bool GoldDropArtTried = false;

ItemCellSize SizeOf(const Item &item)
{
	return GetInventorySize(item);
}

bool InTown(const Player &player)
{
	return player.plrlevel == 0 && !player._pOnSetLevel;
}

bool IsRune(item_misc_id id)
{
	// A range test, so it depends on the rune ids staying consecutive in the enumeration.
	return id >= item_misc_id::RuneOfFire && id <= item_misc_id::RuneOfStone;
}

void PlayPlacementSound(const Item &item)
{
	if (const int16_t sound = GetItemServices().ItemInventorySound(item); sound >= 0)
		PlaySfx(sound);
}

} // namespace

Point GetStashSlotPosition(Point cell)
{
	const Rectangle panel = LeftPanelRect();
	// Cells are 28 pixels wide with one pixel between them, hence the step of 29: cell {2, 1}
	// starts at panel.x + 75, panel.y + 77.
	return { panel.x + 17 + 29 * cell.x, panel.y + 48 + 29 * cell.y };
}

Rectangle StashNavButtonRect(int button)
{
	// The clamp keeps the index inside the array, but it also turns -1 into button 0, so callers
	// test for "no button" before asking.
	return LeftPanelScreenRect(NavButtonRects[static_cast<std::size_t>(std::clamp(button, 0, 4))]);
}

// Gold ignores the pointer's cell and goes wherever `AutoPlaceItemInStash` puts it; other items
// need a drop position on the current page. The stash and the hand change only after the authority
// input is accepted, so an early return leaves both as they were.
void PlaceHeldItemInStash(Point point)
{
	Player *player = LocalPlayer();
	if (player == nullptr || player->_pHeldItem.isEmpty())
		return;
	Item &held = player->_pHeldItem;
	if (held.miscId == item_misc_id::ArenaPotion)
		return;
	ItemServices &items = GetItemServices();
	if (held.isGold()) {
		// The call with `false` only tries whether the coins fit; the one with `true`, after the
		// input is queued, stores them.
		if (!AutoPlaceItemInStash(held, false) || !items.QueueAuthorityInput(held, Item {}, 0))
			return;
		AutoPlaceItemInStash(held, true);
		held.clear();
		PlaySfx(SfxItemGold);
		items.ChangeCursor(CursorHand);
		return;
	}
	const ItemCellSize size = SizeOf(held);
	const std::optional<Point> topLeft = FindStashDropPosition(LeftPanelPoint(point), size);
	if (!topLeft)
		return;
	StashRecord::PageGrid &grid = Stash.Page(Stash.currentPage);
	// The one cell value met so far, still in its index-plus-one form. Meeting the same value
	// again is normal, since a larger item fills several cells.
	uint16_t covered = 0;
	for (int x = topLeft->x; x < topLeft->x + size.width; ++x) {
		for (int y = topLeft->y; y < topLeft->y + size.height; ++y) {
			const uint16_t cell = grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
			if (cell == 0)
				continue;
			if (covered != 0 && cell != covered)
				return; // two or more items under the area
			covered = cell;
		}
	}
	// A swap reuses the covered item's index (cell value 5 is item 4), so the indices of the other
	// items do not move. On free cells the index equals the list's size, one past the last item.
	const uint16_t number = covered != 0 ? static_cast<uint16_t>(covered - 1) : static_cast<uint16_t>(Stash.items.size());
	const Item previous = covered != 0 ? Stash.items[number] : Item {};
	if (!items.QueueAuthorityInput(held, previous, 0))
		return;
	PlayPlacementSound(held);
	if (covered != 0) {
		// The new item gets the same cell value as the old one, so the old cells are emptied
		// first. Otherwise a 1x1 item put on a 2x3 one would leave five more cells pointing at the
		// new item.
		for (auto &column : grid)
			std::replace(column.begin(), column.end(), covered, uint16_t { 0 });
	}
	PutStashItemAt(number, held, *topLeft);
	// With nothing covered `previous` is a default `Item`, so the same assignment empties the
	// hand.
	held = previous;
	items.SetCursorForItem(held);
}

void TakeItemFromStash(Point point, bool toBodyOrBelt)
{
	Player *player = LocalPlayer();
	if (player == nullptr || !player->_pHeldItem.isEmpty())
		return;
	StopGoldWithdrawInput();
	const std::optional<Point> cell = StashCellAt(LeftPanelPoint(point));
	if (!cell)
		return;
	const uint16_t number = StashItemAtCell(*cell);
	if (number == NoStashItem || number >= Stash.items.size())
		return;
	ItemServices &items = GetItemServices();
	if (!items.QueueAuthorityInput(Item {}, Stash.items[number], 0))
		return;
	Item &held = player->_pHeldItem;
	// The hand serves as the working slot for the belt and the body too; that path clears it again
	// at the end, whether or not the item found a place.
	held = Stash.items[number];
	bool placed = false;
	bool beltItem = false;
	if (!toBodyOrBelt) {
		const ItemCellSize size = SizeOf(held);
		// `position` is the item's bottom-left cell, while the origin wants the top-left one: a
		// height of 3 with position.y 5 starts at row 3.
		StashPanel.heldFrom = StashPanelState::HeldOrigin { Stash.currentPage, { held.position.x, held.position.y - size.height + 1 }, held };
		RemoveStashItem(number);
	} else {
		beltItem = CanPlaceOnBelt(*player, held);
		// The item's kind picks a single target: a belt item that finds the belt full is not tried
		// on the body. The same choice picks what the hero says on failure.
		placed = beltItem ? TryPlaceItemInBelt(*player, held, true, true) : TryAutoEquip(*player, held, true, true);
		// The take is already queued at this point. A failed placement therefore queues the
		// opposite input, while the local stash entry was never removed.
		if (placed)
			RemoveStashItem(number);
		else
			(void)items.QueueAuthorityInput(held, Item {}, 0);
	}
	// Comes before the `statFlag` test, so that the test works with the player's bonuses as they
	// are after any equipping.
	RecalculatePlayerItems(*player, true);
	held.statFlag = CanPlayerUseItem(*player, held);
	if (!toBodyOrBelt) {
		PlaySfx(SfxGrabItem);
		items.SetCursorForItem(held);
		return;
	}
	if (placed)
		PlaySfx(SfxGrabItem);
	else
		PlayerSpeakIfSilent(*player, beltItem ? HeroSpeech::IHaveNoRoom : HeroSpeech::ICantDoThat);
	held.clear();
}

bool ReturnHeldItemToStash()
{
	Player *player = LocalPlayer();
	if (player == nullptr || !StashPanel.heldFrom)
		return false;
	Item &held = player->_pHeldItem;
	const StashPanelState::HeldOrigin origin = *StashPanel.heldFrom;
	// The hand may hold something else by now, for example after a swap. Index, seed and creation
	// info together identify the item; on a mismatch the origin is forgotten.
	if (held.isEmpty() || held.IDidx != origin.item.IDidx || held.seed != origin.item.seed || held.createInfo != origin.item.createInfo) {
		StashPanel.heldFrom.reset();
		return false;
	}
	const ItemCellSize size = SizeOf(held);
	const StashRecord::PageGrid &grid = Stash.Page(origin.page);
	// The bounds are tested first and both loops stop once `free` is false, so the grid is read
	// only when the whole item lies within the page.
	bool free = origin.topLeft.x >= 0 && origin.topLeft.y >= 0 && origin.topLeft.x + size.width <= StashGridSize && origin.topLeft.y + size.height <= StashGridSize;
	for (int x = 0; free && x < size.width; ++x) {
		for (int y = 0; free && y < size.height; ++y)
			free = grid[static_cast<size_t>(origin.topLeft.x + x)][static_cast<size_t>(origin.topLeft.y + y)] == 0;
	}
	// A refusal keeps `heldFrom`, so a later call can try again.
	if (!GetItemServices().QueueAuthorityInput(held, Item {}, 0))
		return false;
	if (free) {
		// `PutStashItemAt` takes no page and works on the current one, so the origin's page is
		// made current for the call and the viewed page is restored after it.
		const uint32_t page = Stash.currentPage;
		Stash.currentPage = origin.page;
		PutStashItemAt(static_cast<uint16_t>(Stash.items.size()), held, origin.topLeft);
		Stash.currentPage = page;
		Stash.changed = true;
	} else if (!AutoPlaceItemInStash(held, true)) {
		return false;
	}
	held.clear();
	StashPanel.heldFrom.reset();
	GetItemServices().ChangeCursor(CursorHand);
	return true;
}

void TransferStashItemToInventory(Player &player, uint16_t number)
{
	if (number == NoStashItem || number >= Stash.items.size() || Stash.items[number].isEmpty())
		return;
	const Item item = Stash.items[number];
	ItemServices &items = GetItemServices();
	if (!items.QueueAuthorityInput(Item {}, item, 0))
		return;
	// The stash entry goes only once the inventory has the item. If the grid is full, the queued
	// take is undone by its opposite and the entry stays where it is.
	if (PlaceItemInInventory(player, item, true)) {
		PlayPlacementSound(item);
		RemoveStashItem(number);
	} else {
		(void)items.QueueAuthorityInput(item, Item {}, 0);
		PlayerSpeakIfSilent(player, HeroSpeech::IHaveNoRoom);
	}
}

// A held item wins over both modifiers. The Ctrl path uses the hovered item instead of `point`, so
// it depends on the hover state being current; `NoStashItem` is turned away by the transfer.
void StashClick(Point point, bool shift, bool ctrl)
{
	Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	if (!player->_pHeldItem.isEmpty())
		PlaceHeldItemInStash(point);
	else if (ctrl)
		TransferStashItemToInventory(*player, StashPanel.hoveredItem);
	else
		TakeItemFromStash(point, shift);
}

// Refusals return true as well (a scroll, a rune in town, requirements not met), so true does not
// mean that the item was used up.
bool UseStashItem(uint16_t number)
{
	Player *found = LocalPlayer();
	if (found == nullptr || number == NoStashItem || number >= Stash.items.size())
		return true;
	Player &player = *found;
	if ((player._pInvincible && player._pHitPoints < 64) || GetItemServices().CurrentCursor() != CursorHand || IsStoreOpen())
		return true;
	const Item item = Stash.items[number];
	if (UseCuriosityItem(player, item))
		return true;
	if (!item.isUsable())
		return false;
	if (!CanPlayerUseItem(player, item)) {
		PlayerSpeak(player, HeroSpeech::ICantUseThisYet);
		return true;
	}
	StopGoldWithdrawInput();
	if (item.isScroll())
		return true;
	if (IsRune(item.miscId) && InTown(player))
		return true;
	if (IsAsyncNetActive() && !IsWorldAuthority()) {
		// A client uses its items through the inventory, whose uses the authority sees.
		const int before = player._pNumInv;
		TransferStashItemToInventory(player, number);
		// A larger count shows that the transfer worked, and the new item then sits at the old
		// count: with 7 items before, it is used from InvLocInventoryFirst + 7.
		if (player._pNumInv > before)
			UseInventoryItem(InvLocInventoryFirst + before);
		return true;
	}
	if (item.miscId == item_misc_id::Book)
		PlaySfx(SfxReadBook);
	else
		PlayPlacementSound(item);
	UseItem(player, item.miscId, item.spell, -1);
	// The map and, below, the note return before the removal, so they stay in the stash after use;
	// what reaches the end of the function is consumed.
	if (item.miscId == item_misc_id::MapOfDoom)
		return true;
	if (item.miscId == item_misc_id::Note) {
		if (const auto text = ParseTextId("TEXT_BOOK9"); text)
			StartQuestTextBox(*text);
		CloseInventory();
		return true;
	}
	RemoveStashItem(number);
	return true;
}

uint16_t CheckStashItemHover(Point point)
{
	const std::optional<Point> cell = StashCellAt(LeftPanelPoint(point));
	if (!cell)
		return NoStashItem;
	const uint16_t number = StashItemAtCell(*cell);
	if (number == NoStashItem || number >= Stash.items.size() || Stash.items[number].isEmpty())
		return NoStashItem;
	const Item &item = Stash.items[number];
	SetItemInfoText(item);
	if (item.identified)
		AddIdentifiedItemInfo(item);
	else
		AddUnidentifiedItemInfo(item);
	return number;
}

void CheckStashNavButtonHover(Point point)
{
	// Cleared first, so that a press beside the buttons does not keep an earlier one. `DrawStash`
	// shows the stored button as pressed and `ReleaseStashNavButton` acts on it.
	StashPanel.pressedButton = -1;
	for (int button = 0; button < 5; ++button) {
		if (StashNavButtonRect(button).contains(point)) {
			StashPanel.pressedButton = button;
			return;
		}
	}
}

void ReleaseStashNavButton(Point point)
{
	// The exchange ends the pressed state on every path. The button acts only if the pointer is
	// released over the rectangle it was pressed on.
	const int button = std::exchange(StashPanel.pressedButton, -1);
	if (button < 0 || !StashNavButtonRect(button).contains(point))
		return;
	switch (button) {
	case 0: PreviousStashPage(10); break;
	case 1: PreviousStashPage(1); break;
	case 2: OpenGoldWithdraw(); break;
	case 3: NextStashPage(1); break;
	case 4: NextStashPage(10); break;
	default: break;
	}
}

void OpenGoldWithdraw()
{
	CloseGoldSplitDialog();
	CloseChatInput();
	const Player *player = LocalPlayer();
	const int32_t room = player != nullptr ? RoomForGold(*player) : 0;
	Withdraw.text.fill('\0');
	Withdraw.cursor = {};
	// The last value, the upper limit, is the smaller of the stashed gold and the inventory's
	// room: 5000 in the stash and room for 3000 give 3000. A missing player makes the room 0.
	Withdraw.number.emplace(NumberInputState { TextInputState(Withdraw.text.data(), WithdrawTextBytes, Withdraw.cursor), 0, std::min(std::max(Stash.gold, 0), room) });
	OpenPanels.goldWithdraw = true;
	const Rectangle panel = LeftPanelRect();
	SDL_Rect rect { panel.x + 67, panel.y + 128, 180, 20 };
	SDL_SetTextInputRect(&rect);
	SDL_StartTextInput();
}

void StopGoldWithdrawInput()
{
	// Taking or using an item calls this without knowing whether the box is open. Without the test
	// it would also stop text input that another field had started.
	if (!OpenPanels.goldWithdraw)
		return;
	OpenPanels.goldWithdraw = false;
	Withdraw.number.reset();
	SDL_StopTextInput();
}

bool HandleGoldWithdrawTextInputEvent(const SDL_Event &event)
{
	return OpenPanels.goldWithdraw && Withdraw.number && HandleNumberInputEvent(event, *Withdraw.number);
}

void GoldWithdrawKeyPress(SDL_Keycode key)
{
	if (!OpenPanels.goldWithdraw)
		return;
	Player *player = LocalPlayer();
	// Away from level 0 the box closes on any key once the hit points are below 64; on level 0
	// they are not looked at.
	if (player == nullptr || (player->plrlevel != 0 && player->_pHitPoints < 64)) {
		StopGoldWithdrawInput();
		return;
	}
	if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
		const int32_t amount = Withdraw.number ? GetNumberInputValue(*Withdraw.number, 0) : 0;
		// An empty field or 0 closes the box without a sound or an authority input.
		if (amount > 0) {
			WithdrawGold(*player, amount);
			PlaySfx(SfxItemGold);
		}
		StopGoldWithdrawInput();
	} else if (key == SDLK_ESCAPE) {
		StopGoldWithdrawInput();
	}
}

std::string_view GoldWithdrawText()
{
	return Withdraw.number ? Withdraw.number->field.text() : std::string_view {};
}

void WithdrawGold(Player &player, int32_t amount)
{
	// The inventory may have filled while the box was open: only what it takes now leaves the stash.
	const int32_t wanted = std::min(amount, std::max(Stash.gold, 0));
	if (wanted <= 0 || !GetItemServices().QueueAuthorityInput(Item {}, Item {}, wanted))
		return;
	// The return value is what did not fit: of 3000 wanted with 500 returned, the stash loses
	// 2500.
	const int32_t left = AddGoldToInventory(player, wanted);
	Stash.gold -= wanted - left;
	Stash.changed = true;
	// Counted again from the piles instead of adding the amount, so the total always agrees with
	// what the grid holds.
	player._pGold = CountInventoryGold(player);
}

void RefreshStashItemStates()
{
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	for (Item &item : Stash.items)
		item.statFlag = CanPlayerUseItem(*player, item);
}

void OpenStash()
{
	CloseStore();
	OpenPanels.StashOpen = true;
	RefreshStashItemStates();
	OpenPanels.InventoryOpen = true;
}

void InitStashGraphics()
{
	// Lets `DrawStash` call this on every frame at the cost of one test. When headless the art
	// stays empty, and the drawing returns early because of it.
	if (!StashArt.empty() || GetEngineServices().IsHeadless())
		return;
	StashArt = LoadClxSheetOrFail("data\\stash.clx");
	StashButtonArt = LoadClxSheetOrFail("data\\stashnavbtns.clx");
}

void FreeStashGraphics()
{
	StashArt.reset();
	StashButtonArt.reset();
	GoldDropArt.reset();
	GoldDropArtTried = false;
}

void DrawStash(const Surface &out)
{
	const Rectangle panel = LeftPanelRect();
	InitStashGraphics();
	if (StashArt.empty())
		return;
	const ClxSprite background = StashArt.listFor(0)[0];
	// Sprites are placed by their bottom-left pixel, so height - 1 is added to put the top edge at
	// panel.y.
	RenderClxSprite(out, { panel.x, panel.y + background.height() - 1 }, background);
	if (StashPanel.pressedButton >= 0) {
		const Rectangle button = StashNavButtonRect(StashPanel.pressedButton);
		// The button's number is also its frame number, so the frames have to follow the order of
		// `NavButtonRects`.
		const ClxSprite frame = StashButtonArt.listFor(0)[static_cast<uint16_t>(StashPanel.pressedButton)];
		RenderClxSprite(out, { button.x, button.y + frame.height() - 1 }, frame);
	}
	const StashRecord::PageGrid &grid = Stash.Page(Stash.currentPage);
	// Every used cell's background first, then the pictures from their items' bottom-left cells, so that a
	// picture is never tinted by a later cell.
	const auto itemAt = [&grid](int x, int y) -> const Item * {
		const uint16_t cell = grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
		// Zero is ruled out before the one is taken off, and a value past the list gives null
		// instead of a read beyond its end.
		return cell == 0 || cell > Stash.items.size() ? nullptr : &Stash.items[cell - 1u];
	};
	for (int y = 0; y < StashGridSize; ++y) {
		for (int x = 0; x < StashGridSize; ++x) {
			if (const Item *item = itemAt(x, y); item != nullptr) {
				const Point corner = GetStashSlotPosition({ x, y });
				// Adding 27 goes from the cell's top row to its bottom row, which is where the
				// slot drawing starts.
				DrawSlotBackground(out, { corner.x, corner.y + 27 }, 28, 28, item->magical);
			}
		}
	}
	ItemServices &items = GetItemServices();
	for (int y = 0; y < StashGridSize; ++y) {
		for (int x = 0; x < StashGridSize; ++x) {
			const Item *item = itemAt(x, y);
			// An item is found once for each cell it covers; only its anchor cell draws the
			// picture, so it appears once.
			if (item == nullptr || item->position.x != x || item->position.y != y)
				continue;
			if (const std::optional<ClxSprite> sprite = items.CursorSprite(item->curs + CursorFirstItem); sprite) {
				const Point corner = GetStashSlotPosition({ x, y });
				// `itemAt` points into `Stash.items`, so the distance from its start is the item's
				// index, the form `hoveredItem` uses.
				const auto number = static_cast<uint16_t>(item - Stash.items.data());
				DrawSlotItem(out, *item, { corner.x, corner.y + 27 }, *sprite, number == StashPanel.hoveredItem);
			}
		}
	}
	// Pages count from 0 inside and from 1 on screen.
	DrawString(out, std::to_string(Stash.currentPage + 1), { panel.x + 132, panel.y, 57, 13 },
	    { .flags = UiFlags::AlignCenter | UiFlags::VerticalCenter | UiFlags::ColorWhite, .spacing = 1 });
	DrawString(out, FormatIntegerGrouped(Stash.gold), { panel.x + 122, panel.y + 19, 107, 13 },
	    { .flags = UiFlags::AlignRight | UiFlags::VerticalCenter | UiFlags::ColorWhite, .spacing = 1 });
}

std::optional<ClxSprite> GoldBoxSprite()
{
	if (!GoldDropArtTried && !GetEngineServices().IsHeadless()) {
		// The core's own box first, else the classic data's; without either the boxes are text alone.
		GoldDropArtTried = true;
		GoldDropArt = LoadOptionalClxList("data\\golddrop.clx");
		if (GoldDropArt.empty()) {
			if (std::expected<OwnedClxSpriteSet, std::string> art = TryLoadCelSprite("ctrlpan\\golddrop", GoldBoxWidth); art)
				GoldDropArt = std::move(*art);
			else
				LogError("The gold box art is missing: {}", art.error());
		}
	}
	if (GoldDropArt.empty())
		return std::nullopt;
	return GoldDropArt.listFor(0)[0];
}

void DrawGoldBox(const Surface &out, Point panel, std::string_view question)
{
	// The question's column inside the box; the text is drawn without wrapping, so it is wrapped here.
	constexpr UiFlags QuestionFlags = UiFlags::AlignCenter | UiFlags::ColorWhitegold;
	constexpr int QuestionWidth = 200;
	if (const std::optional<ClxSprite> box = GoldBoxSprite())
		RenderClxSprite(out, { panel.x + 30, panel.y + 178 }, *box);
	DrawString(out, WordWrapText(question, QuestionWidth, FontSizeIndex(QuestionFlags), 1), { panel.x + 61, panel.y + 75, QuestionWidth, 50 },
	    { .flags = QuestionFlags, .spacing = 1, .lineHeight = 17 });
}

void DrawGoldWithdraw(const Surface &out)
{
	if (!OpenPanels.goldWithdraw)
		return;
	const Rectangle panel = LeftPanelRect();
	DrawGoldBox(out, { panel.x, panel.y }, TranslateText("How many gold pieces do you want to withdraw?"));
	DrawEditText(out, GoldWithdrawText(), { panel.x + 67, panel.y + 128, out.w() - panel.x - 67, 0 }, { .flags = UiFlags::ColorWhite, .spacing = 1 },
	    { .cursor = Withdraw.cursor.position, .selectionStart = Withdraw.cursor.selectionStart, .selectionEnd = Withdraw.cursor.selectionEnd, .highlight = 142 });
}

} // namespace morvellian
