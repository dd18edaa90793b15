// The trade screens' contents: the lists of the player's own items to sell, repair, identify and recharge,
// the towners' buy lists, choosing an entry with the checks of gold and room, the confirmation of a deal
// carried out locally or sent to the authority, and the identify result.
#include "stores/store_screens.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/town_stock.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "stores/store_screens_support.hpp"
#include "stores/store_trades.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace store_screens {

namespace {

// Held list codes: inventory entries 0..39, negative codes for the belt or the body slots.
constexpr std::array<BodySlot, 7> BodyOfCode { BodySlot::Head, BodySlot::Chest, BodySlot::LeftHand, BodySlot::RightHand, BodySlot::LeftRing,
	BodySlot::RightRing, BodySlot::Amulet };

// The list builders call this first, so that no entry of an earlier list survives.
void ClearHeldList()
{
	for (Item &item : Store.heldList)
		item.type = ItemType::None;
	Store.heldCount = 0;
}

bool HeldListFull()
{
	return Store.heldCount >= StoreHeldListCapacity;
}

// Keeps a priced copy, not the player's item: value and ivalue of the copy become the price of the
// sale or service, while heldSource at the same index says where the real item is. When the list
// is full the item is silently left out.
void AddHeld(const Item &item, int8_t code, int32_t price)
{
	if (HeldListFull())
		return;
	Item &copy = Store.heldList[static_cast<size_t>(Store.heldCount)];
	copy = item;
	copy.value = price;
	copy.ivalue = price;
	Store.heldSource[static_cast<size_t>(Store.heldCount)] = code;
	++Store.heldCount;
}

// Clamped so that a count out of range cannot lead a loop past the inventory array.
int InventoryCount(const Player &player)
{
	return std::clamp(player._pNumInv, 0, NumInvGridElem);
}

/// The heading and list of a screen of the player's own items, or the "nothing" text.
void HeldListScreen(std::string_view heading, std::string_view nothing)
{
	Store.wideLayout = true;
	Store.showGold = true;
	if (Store.heldCount > 0) {
		Store.scrollPos = 0;
		Store.hasItemList = true;
		Heading(1, heading);
		SetDividerLine(3);
		ListStoreItems(Store.heldList.data(), Store.heldCount, 0, false);
		AddListBackLine(false);
	} else {
		Store.hasItemList = false;
		Heading(1, nothing);
		SetDividerLine(3);
		AddListBackLine(true);
	}
	Store.listCount = Store.heldCount;
}

// Leaves out items at full durability. A price of 0 drops an identified magical item, but a normal
// or unidentified one is still listed at 0.
void AddRepairCandidate(const Item &item, int8_t code)
{
	if (item.isEmpty() || item.durability == item.maxDur)
		return;
	const int32_t price = RepairPrice(item);
	if (price == 0 && item.magical != item_quality::Normal && item.identified)
		return;
	AddHeld(item, code, price);
}

bool NeedsIdentify(const Item &item)
{
	return !item.isEmpty() && item.magical != item_quality::Normal && !item.identified;
}

// Sets statFlag for the local player. With `books` set, which the callers do for the witch's stock
// only, a book's cached requirements are renewed before its flag is set.
template <int Capacity>
void RefreshStatFlags(ItemStock<Capacity> &stock, bool books)
{
	const Player &player = Local();
	for (int i = 0; i < stock.count; ++i) {
		Item &item = stock.items[static_cast<size_t>(i)];
		if (books && item.miscId == item_misc_id::Book)
			item.updateRequiredStatsCacheForPlayer(player);
		item.statFlag = CanPlayerUseItem(player, item);
	}
}

template <int Capacity>
int OccupiedCount(const ItemStock<Capacity> &stock)
{
	return static_cast<int>(std::count_if(stock.items.begin(), stock.items.begin() + std::clamp(stock.count, 0, Capacity), [](const Item &item) { return !item.isEmpty(); }));
}

template <int Capacity>
void BuildBuyList(ItemStock<Capacity> &stock, std::string_view heading, bool books)
{
	Store.wideLayout = true;
	Store.hasItemList = true;
	Store.showGold = true;
	Store.scrollPos = 0;
	Heading(1, heading);
	SetDividerLine(3);
	RefreshStatFlags(stock, books);
	RefreshStoreList();
	AddListBackLine(false);
	// The premium slots are listed without their empty ones.
	const int count = OccupiedCount(stock);
	Store.listCount = count;
	// With 10 entries the last scroll position is 6, which leaves four from there on; four or
	// fewer do not scroll.
	Store.maxScroll = std::max(0, count - 4);
}

/// The premium slot of the n-th occupied one, -1 none.
int PremiumSlotOfEntry(int entry)
{
	for (int i = 0; i < PremiumStock.count; ++i) {
		if (PremiumStock.items[static_cast<size_t>(i)].isEmpty())
			continue;
		// Only occupied slots count the entry down: with slot 1 empty, entry 1 passes slot 0,
		// skips slot 1 and ends at slot 2. A negative entry never matches and gives -1.
		if (entry-- == 0)
			return i;
	}
	return -1;
}

// Returns a pointer into the live stock, or null for an entry out of range or another screen. A
// premium entry has to be translated first, as that list is shown without its empty slots.
Item *BuyListItem(Screen screen, int entry)
{
	auto at = [entry](auto &stock) -> Item * { return entry >= 0 && entry < stock.count ? &stock.items[static_cast<size_t>(entry)] : nullptr; };
	switch (screen) {
	case Screen::SmithBasicItems: return at(SmithStock);
	case Screen::WitchItems: return at(WitchStock);
	case Screen::HealerItems: return at(HealerStock);
	case Screen::SmithPremiumItems: {
		const int slot = PremiumSlotOfEntry(entry);
		return slot >= 0 ? &PremiumStock.items[static_cast<size_t>(slot)] : nullptr;
	}
	default: return nullptr;
	}
}

/// The bookkeeping of choosing a list entry: where to return, and the entry chosen.
int RememberChoice()
{
	// Must run before another screen is opened, while the selection still belongs to the list.
	// ConfirmStoreDeal computes the entry again from these fields.
	Store.returnLine = Store.selectedLine;
	Store.returnScrollPos = Store.scrollPos;
	Store.returnScreen = Store.activeScreen;
	return StoreEntryOfLine(Store.selectedLine);
}

bool OnBackLine()
{
	return Store.selectedLine == BackLineIndex();
}

void OfferDeal(const Item &item)
{
	Store.dealItem = item;
	OpenStore(Screen::ConfirmDeal);
}

/// The held-list entry of the chosen line, with the choice remembered; null on the back line (which goes
/// back) or past the list.
const Item *ChosenHeldItem()
{
	// The back line is handled before RememberChoice, so going back does not overwrite the return
	// point.
	if (OnBackLine()) {
		StoreGoBack();
		return nullptr;
	}
	const int entry = RememberChoice();
	return entry >= 0 && entry < Store.heldCount ? &Store.heldList[static_cast<size_t>(entry)] : nullptr;
}

void RecalculateLocal()
{
	RecalculatePlayerItems(Local(), true);
}

void PlaceBought(const Item &item)
{
	AutoPlaceItem(Local(), item, true);
}

template <int Capacity>
void RemoveEntry(ItemStock<Capacity> &stock, int entry)
{
	if (entry >= 0 && entry < stock.count)
		RemoveStockEntry(stock, entry);
}

/// The body slot of a held-list code below 0: the recharge list's only body item, -1, is the left hand;
/// the other lists count the body slots in `BodyOfCode`'s order.
BodySlot BodySlotOfHeldCode(int8_t code)
{
	// Code -1 is the left hand for recharging but the head for the other lists, where -3 gives
	// index 2, the left hand. The code must lie in -7 to -1, and returnScreen must already name
	// the list.
	if (Store.returnScreen == Screen::WitchRechargeList)
		return BodySlot::LeftHand;
	return BodyOfCode[static_cast<size_t>(-code - 1)];
}

// Follows a held copy to the real item in the inventory, belt or body, and gives null when the
// entry or its code is out of range.
Item *SourceOfHeld(Player &player, int entry)
{
	if (entry < 0 || entry >= Store.heldCount)
		return nullptr;
	const int8_t code = Store.heldSource[static_cast<size_t>(entry)];
	if (code >= 0)
		return code < InventoryCount(player) ? &player._pInventory[code] : nullptr;
	// The sell lists hold belt items and the others body items under the same negative codes, so
	// -1 is belt slot 0 here and a body slot below.
	if (Store.returnScreen == Screen::SmithSellList || Store.returnScreen == Screen::WitchSellList)
		return -code - 1 < MaxBeltItems ? &player._pBelt[-code - 1] : nullptr;
	return -code - 1 < 7 ? &player._pEquipment[static_cast<size_t>(BodySlotOfHeldCode(code))] : nullptr;
}

/// The inventory location of the held entry as the store command names it.
int32_t LocationOfHeld(int entry)
{
	// Reads the code as SourceOfHeld does, but into the numbering of the store command: inventory
	// code 5 becomes 12, belt code -2 becomes 48. The entry is not checked here; DealCommand does
	// that first.
	const int8_t code = Store.heldSource[static_cast<size_t>(entry)];
	if (code >= 0)
		return InvLocInventoryFirst + code;
	if (Store.returnScreen == Screen::SmithSellList || Store.returnScreen == Screen::WitchSellList)
		return InvLocBeltFirst + (-code - 1);
	return static_cast<int32_t>(BodySlotOfHeldCode(code));
}

void CompleteBuy(int entry)
{
	Player &player = Local();
	const Screen from = Store.returnScreen;
	Item item = Store.dealItem;
	PayGold(player, item.ivalue);
	switch (from) {
	case Screen::SmithBasicItems:
	case Screen::SmithPremiumItems:
		if (item.magical == item_quality::Normal)
			item.identified = false;
		PlaceBought(item);
		// A basic item leaves the stock, while a premium one is replaced in its slot. The entry is
		// turned into a slot while the bought item still occupies it.
		if (from == Screen::SmithBasicItems) {
			RemoveEntry(SmithStock, entry);
		} else if (const int slot = PremiumSlotOfEntry(entry); slot >= 0) {
			ReplacePremiumItem(player, slot);
		}
		break;
	default: {
		const bool witch = from == Screen::WitchItems;
		// Entries below this number stay in stock after a purchase. Entry 2 of the healer thus
		// stays in multiplayer and is removed in single player.
		const int kept = witch ? 3 : (MultiplayerFlag ? 3 : 2);
		if (!witch && item.magical == item_quality::Normal)
			item.identified = false;
		// An entry that stays can be bought again, so this purchase gets a seed of its own.
		if (entry < kept)
			SetItemSeed(item);
		PlaceBought(item);
		if (entry >= kept) {
			if (witch)
				RemoveEntry(WitchStock, entry);
			else
				RemoveEntry(HealerStock, entry);
		}
		break;
	}
	}
	RecalculateLocal();
}

void CompleteSale(int entry)
{
	Player &player = Local();
	if (entry < 0 || entry >= Store.heldCount)
		return;
	const int8_t code = Store.heldSource[static_cast<size_t>(entry)];
	// Read now, because the moves below overwrite the held entry.
	const int32_t price = Store.heldList[static_cast<size_t>(entry)].ivalue;
	// The item goes before the gold is added, since ChooseToSell counted its cells as room for the
	// coins.
	if (code >= 0)
		RemoveInventoryItem(player, code, true);
	else
		RemoveBeltItem(player, -code - 1);
	// Copies and source codes are shifted together, as the two arrays share one index.
	std::move(Store.heldList.begin() + entry + 1, Store.heldList.begin() + Store.heldCount, Store.heldList.begin() + entry);
	std::move(Store.heldSource.begin() + entry + 1, Store.heldSource.begin() + Store.heldCount, Store.heldSource.begin() + entry);
	--Store.heldCount;
	AddGoldToInventory(player, price);
	player._pGold += price;
}

/// Completes the deal in a game without the authoritative protocol; false when it ends on its own screen.
bool CompleteLocally(int entry)
{
	Player &player = Local();
	switch (Store.returnScreen) {
	case Screen::SmithBasicItems:
	case Screen::SmithPremiumItems:
	case Screen::WitchItems:
	case Screen::HealerItems: CompleteBuy(entry); return true;
	case Screen::VazoOffer:
		// The price comes from dealItem, where VazoOfferAction put it, but the item placed is
		// VazoItem itself, so it is cleared only afterwards.
		PayGold(player, Store.dealItem.ivalue);
		PlaceBought(VazoItem);
		VazoItem.clear();
		Store.returnScreen = Screen::VazoMenu;
		Store.returnLine = 12;
		RecalculateLocal();
		return true;
	case Screen::SmithSellList:
	case Screen::WitchSellList: CompleteSale(entry); return true;
	case Screen::SmithRepairList:
		// Without a source nothing is changed and nothing is paid. Otherwise the real item and its
		// held copy are both restored.
		if (Item *source = SourceOfHeld(player, entry); source != nullptr) {
			Store.heldList[static_cast<size_t>(entry)].durability = Store.heldList[static_cast<size_t>(entry)].maxDur;
			source->durability = source->maxDur;
			PayGold(player, Store.dealItem.ivalue);
		}
		return true;
	case Screen::WitchRechargeList:
		if (Item *source = SourceOfHeld(player, entry); source != nullptr) {
			Store.heldList[static_cast<size_t>(entry)].charges = Store.heldList[static_cast<size_t>(entry)].maxCharges;
			source->charges = source->maxCharges;
			const int8_t code = Store.heldSource[static_cast<size_t>(entry)];
			// The only negative code in the recharge list is the left hand, which is written
			// through SetEquipment; an inventory item is reported by its index.
			if (code < 0)
				SetEquipment(player, BodySlot::LeftHand, *source, true);
			else
				SendInventoryItemUpdate(player, code);
			PayGold(player, Store.dealItem.ivalue);
			RecalculateLocal();
		}
		return true;
	case Screen::IdentifyList:
		if (Item *source = SourceOfHeld(player, entry); source != nullptr) {
			source->identified = true;
			// The result screen shows dealItem, so the copy must be identified along with the real
			// item.
			Store.dealItem.identified = true;
			PayGold(player, IdentifyPrice);
			RecalculateLocal();
		}
		OpenStore(Screen::IdentifyResult);
		// False keeps ConfirmStoreDeal from reopening the list over the result screen.
		return false;
	default: return true;
	}
}

/// The store command of the deal for the authority, with its argument and the seed of the item.
bool DealCommand(int entry, StoreCommandKind &kind, int32_t &argument)
{
	switch (Store.returnScreen) {
	case Screen::SmithBasicItems:
		kind = StoreCommandKind::BuySmithBasic;
		argument = entry;
		return true;
	case Screen::SmithPremiumItems:
		kind = StoreCommandKind::BuySmithPremium;
		// The command takes the index in the stock, empty slots included, so the list entry is
		// translated; -1 means no such slot, and no command is sent.
		argument = PremiumSlotOfEntry(entry);
		return argument >= 0;
	case Screen::WitchItems:
		kind = StoreCommandKind::BuyWitch;
		argument = entry;
		return true;
	case Screen::HealerItems:
		kind = StoreCommandKind::BuyHealer;
		argument = entry;
		return true;
	case Screen::VazoOffer:
		kind = StoreCommandKind::BuyVazo;
		argument = 0;
		return true;
	default: break;
	}
	// From here on the entry belongs to the held list, and its range must hold before
	// LocationOfHeld indexes heldSource with it.
	if (entry < 0 || entry >= Store.heldCount)
		return false;
	argument = LocationOfHeld(entry);
	switch (Store.returnScreen) {
	case Screen::SmithSellList: kind = StoreCommandKind::SellToSmith; return true;
	case Screen::WitchSellList: kind = StoreCommandKind::SellToWitch; return true;
	case Screen::SmithRepairList: kind = StoreCommandKind::RepairItem; return true;
	case Screen::WitchRechargeList: kind = StoreCommandKind::RechargeItem; return true;
	case Screen::IdentifyList: kind = StoreCommandKind::IdentifyItem; return true;
	default: return false;
	}
}

} // namespace

void BuildSellList(bool smith)
{
	const Player &player = Local();
	ClearHeldList();
	for (int i = 0; i < InventoryCount(player); ++i) {
		const Item &item = player._pInventory[i];
		if (smith ? SmithAcceptsItem(item) : WitchAcceptsItem(item))
			AddHeld(item, static_cast<int8_t>(i), SellPrice(item));
	}
	// The shift by one keeps belt slot 0, code -1, apart from inventory entry 0.
	for (int slot = 0; slot < MaxBeltItems; ++slot) {
		const Item &item = player._pBelt[slot];
		if (smith ? SmithAcceptsItem(item) : WitchAcceptsItem(item))
			AddHeld(item, static_cast<int8_t>(-(slot + 1)), SellPrice(item));
	}
	HeldListScreen("Which item is for sale?", "You have nothing I want.");
}

void BuildRepairList()
{
	const Player &player = Local();
	ClearHeldList();
	// Of the body slots only the head, the chest and the two hands are offered for repair: the
	// first four of BodyOfCode, under codes -1 to -4.
	for (int code = 0; code < 4; ++code)
		AddRepairCandidate(player._pEquipment[static_cast<size_t>(BodyOfCode[static_cast<size_t>(code)])], static_cast<int8_t>(-(code + 1)));
	for (int i = 0; i < InventoryCount(player) && !HeldListFull(); ++i) {
		const Item &item = player._pInventory[i];
		if (item.type != ItemType::Misc && item.type != ItemType::Gold && item.maxDur != 255)
			AddRepairCandidate(item, static_cast<int8_t>(i));
	}
	HeldListScreen("Repair which item?", "You have nothing to repair.");
}

void BuildIdentifyList()
{
	const Player &player = Local();
	ClearHeldList();
	for (int code = 0; code < 7; ++code) {
		const Item &item = player._pEquipment[static_cast<size_t>(BodyOfCode[static_cast<size_t>(code)])];
		if (NeedsIdentify(item))
			AddHeld(item, static_cast<int8_t>(-(code + 1)), IdentifyPrice);
	}
	for (int i = 0; i < InventoryCount(player); ++i) {
		if (NeedsIdentify(player._pInventory[i]))
			AddHeld(player._pInventory[i], static_cast<int8_t>(i), IdentifyPrice);
	}
	HeldListScreen("Identify which item?", "You have nothing to identify.");
}

void BuildRechargeList()
{
	const Player &player = Local();
	ClearHeldList();
	const Item &hand = player._pEquipment[static_cast<size_t>(BodySlot::LeftHand)];
	if (!hand.isEmpty() && (hand.type == ItemType::Staff || hand.miscId == item_misc_id::Unique) && hand.charges != hand.maxCharges)
		AddHeld(hand, -1, RechargePrice(hand));
	for (int i = 0; i < InventoryCount(player) && !HeldListFull(); ++i) {
		const Item &item = player._pInventory[i];
		if (item.isEmpty())
			continue;
		const bool staff = item.type == ItemType::Staff && item.charges != item.maxCharges;
		// The strict comparison keeps out uniques without charges: 0 of 0 is not below the
		// maximum.
		const bool charged = (item.miscId == item_misc_id::Unique || item.miscId == item_misc_id::Staff) && item.charges < item.maxCharges;
		if (staff || charged)
			AddHeld(item, static_cast<int8_t>(i), RechargePrice(item));
	}
	HeldListScreen("Recharge which item?", "You have nothing to recharge.");
}

// One of three places is enough, tried in turn: auto-equipping when it is enabled for the item,
// the belt, then the inventory. PlaceBought does the placing once the deal is confirmed.
bool ItemFits(const Item &item)
{
	Player &player = Local();
	return (AutoEquipEnabled(player, item) && TryAutoEquip(player, item, false, false)) || TryPlaceItemInBelt(player, item, false, false)
	    || CanFitItemInInventory(player, item);
}

void ChooseToBuy()
{
	if (OnBackLine()) {
		StoreGoBack();
		return;
	}
	const int entry = RememberChoice();
	const Item *item = BuyListItem(Store.activeScreen, entry);
	if (item == nullptr)
		return;
	// Gold is checked before room, so a player short of both is told about the gold.
	if (!CanAffordPrice(Local(), item->ivalue)) {
		OpenStore(Screen::NotEnoughGold);
	} else if (!ItemFits(*item)) {
		OpenStore(Screen::NotEnoughRoom);
	} else {
		OfferDeal(*item);
	}
}

void ChooseToSell()
{
	const Item *item = ChosenHeldItem();
	if (item == nullptr)
		return;
	// The sold item's own cells count as room for the coins: a 2 by 3 item gives six piles of
	// GoldPileLimit. The product is taken in 64 bits, and the room elsewhere is asked for only
	// when those cells cannot hold the price.
	const ItemCellSize size = GetInventorySize(*item);
	const int64_t coins = static_cast<int64_t>(size.width) * size.height * GoldPileLimit;
	if (coins < item->ivalue && coins + RoomForGold(Local()) < item->ivalue)
		OpenStore(Screen::NotEnoughRoom);
	else
		OfferDeal(*item);
}

void ChooseToService()
{
	const Item *item = ChosenHeldItem();
	if (item == nullptr)
		return;
	if (!CanAffordPrice(Local(), item->ivalue))
		OpenStore(Screen::NotEnoughGold);
	else
		OfferDeal(*item);
}

void IdentifyResultBuild()
{
	// The identify list's heading stays.
	BuildIdentifyList();
	// The list is switched off and its lines wiped to make room for the single result. With
	// hasItemList still true, RefreshStoreItemRequirements would refresh the list while the result
	// is shown.
	Store.hasItemList = false;
	ClearStoreLines(5, 23);
	SetStoreLine(7, TranslateText("This item is:"), EntryStyle, StoreLineKind::Label);
	const UiFlags colour = StoreItemColour(Store.dealItem);
	SetStoreLine(11, Store.dealItem.getName().str(), colour, StoreLineKind::Label, 20);
	AddStoreItemDetailLines(Store.dealItem, 12, colour, false);
	Entry(18, "Done");
}

/// The buy lists of the smith (basic and premium), the witch and the healer.
void BuildBuyScreen(Screen screen)
{
	switch (screen) {
	case Screen::SmithBasicItems: BuildBuyList(SmithStock, "I have these items for sale:", false); break;
	case Screen::WitchItems: BuildBuyList(WitchStock, "I have these items for sale:", true); break;
	case Screen::HealerItems: BuildBuyList(HealerStock, "I have these items for sale:", false); break;
	case Screen::SmithPremiumItems: BuildBuyList(PremiumStock, "I have these premium items for sale:", false); break;
	default: break;
	}
}

} // namespace store_screens

using namespace store_screens;

void ConfirmStoreDeal()
{
	// An entry takes four lines: with scroll position 2 and a line four below the first item line,
	// the entry is 2 + 4 / 4 = 3. For Vazo's offer the number is not used.
	const int entry = Store.returnScrollPos + (Store.returnLine - StoreFirstItemLine) / 4;
	if (Store.selectedLine == 18) {
		// Here the deal is only requested: this function changes no stock, gold or items itself
		// and reopens the screen at once. The seed names the item the player saw.
		if (IsAsyncNetActive()) {
			StoreCommandKind kind {};
			int32_t argument = 0;
			if (DealCommand(entry, kind, argument)) {
				SubmitStoreCommand(kind, argument, Store.dealItem.seed);
			}
			OpenStore(Store.returnScreen);
			return;
		}
		if (!CompleteLocally(entry))
			return;
	}
	// Read after CompleteLocally, which changes the return line and screen when Vazo's item is
	// bought.
	const int line = Store.returnLine;
	const int scroll = Store.returnScrollPos;
	OpenStore(Store.returnScreen);
	if (Store.selectedLine == BackLineIndex())
		return;
	if (Store.hasItemList) {
		// The list may have become shorter: going from five entries to four lowers maxScroll from
		// 1 to 0, so the old position is cut to fit.
		Store.scrollPos = std::min(scroll, Store.maxScroll);
		RefreshStoreList();
	}
	// If the old line no longer holds an entry, for example because the last one was sold, the
	// selection climbs to the nearest selectable line above, or ends at -1 when there is none.
	int selected = line;
	while (selected >= 0 && Store.lines[static_cast<size_t>(selected)].kind != StoreLineKind::Selectable)
		--selected;
	Store.selectedLine = selected;
}

// Does nothing unless an item list is open. Otherwise the four stocks are brought up to date,
// whichever is shown, before the list is refreshed.
void RefreshStoreItemRequirements()
{
	if (Store.activeScreen == StoreScreen::None || !Store.hasItemList)
		return;
	RefreshStatFlags(SmithStock, false);
	RefreshStatFlags(PremiumStock, false);
	RefreshStatFlags(WitchStock, true);
	RefreshStatFlags(HealerStock, false);
	RefreshStoreList();
}

void SubmitStoreCommand(StoreCommandKind kind, int32_t argument, uint32_t seed)
{
	// In a host-authoritative game the authority's own deal is its input too, carried out in order with
	// the clients' ones.
	if (!IsAsyncNetActive()) {
		if (Player *local = LocalPlayer(); local != nullptr)
			ApplyStoreTransaction(*local, kind, argument, seed);
		return;
	}
	// The seed travels as a signed number; ApplyReceivedStoreCommand casts it back to the same 32
	// bits.
	GetMultiplayerServices().QueueStoreInput(static_cast<uint8_t>(kind), argument, static_cast<int32_t>(seed));
}

bool ApplyReceivedStoreCommand(int player, const StoreCommandMessage &message)
{
	// The player index is checked before the table is read, and the kind before it is cast to the
	// enum. A kind added after BuyBack would be refused until this limit is raised.
	if (player < 0 || player >= static_cast<int>(PlayerTable.size()) || !PlayerTable[static_cast<size_t>(player)]._pActive
	    || message.kind > static_cast<uint8_t>(StoreCommandKind::BuyBack))
		return false;
	// The flag is up only during the transaction and is cleared after a refusal too; the open
	// store is then refreshed in both cases.
	AsyncMode.applyingCommand = true;
	const bool applied = ApplyStoreTransaction(PlayerTable[static_cast<size_t>(player)], static_cast<StoreCommandKind>(message.kind), message.argument,
	    static_cast<uint32_t>(message.seed));
	AsyncMode.applyingCommand = false;
	RefreshOpenStore();
	return applied;
}

} // namespace morvellian
