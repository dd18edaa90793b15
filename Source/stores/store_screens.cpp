#include "stores/store_screens.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "companions/companion_hiring.hpp"
#include "companions/companion_orders.hpp"
#include "companions/hireling_services.hpp"
#include "controls/input_mode.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "inventory/inventory_grid.hpp"
#include "item_generation/town_stock.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "lua/lua_events.hpp"
#include "missiles/missile_services.hpp"
#include "multiplayer/game_data.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "players/companion_party.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "sound/effects.hpp"
#include "inventory/stash_panel.hpp"
#include "stores/store_trades.hpp"
#include "stores/visual_store.hpp"
#include "survivors/survivors_services.hpp"
#include "text/number_format.hpp"
#include "text/translate.hpp"
#include "towners/towner_dialogue.hpp"
#include "towners/towners.hpp"
#include "world/quest_data.hpp"
#include "world/towner_data.hpp"

namespace morvellian {

namespace {

constexpr int16_t CastHealingSound = 62;
constexpr UiFlags TitleStyle = UiFlags::AlignCenter | UiFlags::ColorWhitegold;
constexpr UiFlags TalkStyle = UiFlags::AlignCenter | UiFlags::ColorBlue;
constexpr UiFlags EntryStyle = UiFlags::AlignCenter | UiFlags::ColorWhite;

using Screen = StoreScreen;

Player &Local()
{
	static Player none;
	Player *local = LocalPlayer();
	return local != nullptr ? *local : none;
}

bool VisualGrid()
{
	return *OptionsInstance().Gameplay.storeUi == StoreUi::VisualGrid;
}

void Title(int line, std::string_view text)
{
	SetStoreLine(line, TranslateText(text), TitleStyle, StoreLineKind::Label);
}

void Entry(int line, std::string_view text)
{
	SetStoreLine(line, TranslateText(text), EntryStyle, StoreLineKind::Selectable);
}

void TalkEntry(int line, std::string_view text)
{
	SetStoreLine(line, text, TalkStyle, StoreLineKind::Selectable);
}

void Heading(int line, std::string_view text)
{
	SetStoreLine(line, TranslateText(text), UiFlags::ColorWhitegold, StoreLineKind::Label, 20);
}

/// The common frame of a main screen: narrow, no list, the divider, 20 list entries.
void MenuFrame(int divider, bool setListCount = true)
{
	Store.wideLayout = false;
	Store.hasItemList = false;
	SetDividerLine(divider);
	if (setListCount)
		Store.listCount = 20;
}

/// The talk topics of the towner, reached from the menu's line.
void Talk(TownerType towner, int line)
{
	Store.talker = static_cast<uint8_t>(towner);
	Store.returnLine = line;
	Store.returnScreen = Store.activeScreen;
	OpenStore(Screen::TalkTopics);
}

// Held list codes: inventory entries 0..39, negative codes for the belt or the body slots.
constexpr std::array<BodySlot, 7> BodyOfCode { BodySlot::Head, BodySlot::Chest, BodySlot::LeftHand, BodySlot::RightHand, BodySlot::LeftRing,
	BodySlot::RightRing, BodySlot::Amulet };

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

void BuildSellList(bool smith)
{
	const Player &player = Local();
	ClearHeldList();
	for (int i = 0; i < InventoryCount(player); ++i) {
		const Item &item = player._pInventory[i];
		if (smith ? SmithAcceptsItem(item) : WitchAcceptsItem(item))
			AddHeld(item, static_cast<int8_t>(i), SellPrice(item));
	}
	for (int slot = 0; slot < MaxBeltItems; ++slot) {
		const Item &item = player._pBelt[slot];
		if (smith ? SmithAcceptsItem(item) : WitchAcceptsItem(item))
			AddHeld(item, static_cast<int8_t>(-(slot + 1)), SellPrice(item));
	}
	HeldListScreen("Which item is for sale?", "You have nothing I want.");
}

void AddRepairCandidate(const Item &item, int8_t code)
{
	if (item.isEmpty() || item.durability == item.maxDur)
		return;
	const int32_t price = RepairPrice(item);
	if (price == 0 && item.magical != item_quality::Normal && item.identified)
		return;
	AddHeld(item, code, price);
}

void BuildRepairList()
{
	const Player &player = Local();
	ClearHeldList();
	for (int code = 0; code < 4; ++code)
		AddRepairCandidate(player._pEquipment[static_cast<size_t>(BodyOfCode[static_cast<size_t>(code)])], static_cast<int8_t>(-(code + 1)));
	for (int i = 0; i < InventoryCount(player) && !HeldListFull(); ++i) {
		const Item &item = player._pInventory[i];
		if (item.type != ItemType::Misc && item.type != ItemType::Gold && item.maxDur != 255)
			AddRepairCandidate(item, static_cast<int8_t>(i));
	}
	HeldListScreen("Repair which item?", "You have nothing to repair.");
}

bool NeedsIdentify(const Item &item)
{
	return !item.isEmpty() && item.magical != item_quality::Normal && !item.identified;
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
		const bool charged = (item.miscId == item_misc_id::Unique || item.miscId == item_misc_id::Staff) && item.charges < item.maxCharges;
		if (staff || charged)
			AddHeld(item, static_cast<int8_t>(i), RechargePrice(item));
	}
	HeldListScreen("Recharge which item?", "You have nothing to recharge.");
}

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
	Store.maxScroll = std::max(0, count - 4);
}

/// The premium slot of the n-th occupied one, -1 none.
int PremiumSlotOfEntry(int entry)
{
	for (int i = 0; i < PremiumStock.count; ++i) {
		if (PremiumStock.items[static_cast<size_t>(i)].isEmpty())
			continue;
		if (entry-- == 0)
			return i;
	}
	return -1;
}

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

bool ItemFits(const Item &item)
{
	Player &player = Local();
	return (AutoEquipEnabled(player, item) && TryAutoEquip(player, item, false, false)) || TryPlaceItemInBelt(player, item, false, false)
	    || CanFitItemInInventory(player, item);
}

/// The bookkeeping of choosing a list entry: where to return, and the entry chosen.
int RememberChoice()
{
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
	if (!CanAffordPrice(Local(), item->ivalue)) {
		OpenStore(Screen::NotEnoughGold);
	} else if (!ItemFits(*item)) {
		OpenStore(Screen::NotEnoughRoom);
	} else {
		OfferDeal(*item);
	}
}

/// The held-list entry of the chosen line, with the choice remembered; null on the back line (which goes
/// back) or past the list.
const Item *ChosenHeldItem()
{
	if (OnBackLine()) {
		StoreGoBack();
		return nullptr;
	}
	const int entry = RememberChoice();
	return entry >= 0 && entry < Store.heldCount ? &Store.heldList[static_cast<size_t>(entry)] : nullptr;
}

void ChooseToSell()
{
	const Item *item = ChosenHeldItem();
	if (item == nullptr)
		return;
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

// The main screens.

void BuildSmithMenu()
{
	Title(1, "Welcome to the");
	Title(3, "Blacksmith's shop");
	Title(7, "Would you like to:");
	TalkEntry(10, TranslateText("Talk to Rurozeva"));
	if (VisualGrid()) {
		Entry(12, "Trade / Repair");
		Entry(14, "Leave the shop");
	} else {
		Entry(12, "Buy basic items");
		Entry(14, "Buy premium items");
		Entry(16, "Sell items");
		Entry(18, "Repair items");
		Entry(20, "Leave the shop");
	}
	MenuFrame(5);
}

void OpenVisualStore(int vendor)
{
	CloseStore();
	GetItemServices().OpenVisualStore(vendor);
}

void SmithMenuAction()
{
	switch (Store.selectedLine) {
	case 10: Talk(TownerType::Smith, 10); return;
	case 12:
		if (VisualGrid())
			OpenVisualStore(0);
		else
			OpenStore(Screen::SmithBasicItems);
		return;
	case 14:
		if (VisualGrid())
			CloseStore();
		else
			OpenStore(Screen::SmithPremiumItems);
		return;
	case 16: OpenStore(Screen::SmithSellList); return;
	case 18: OpenStore(Screen::SmithRepairList); return;
	case 20: CloseStore(); return;
	default: return;
	}
}

void BuildWitchMenu()
{
	Title(2, "Witch's shack");
	Title(9, "Would you like to:");
	TalkEntry(12, TranslateText("Talk to Riziv"));
	if (VisualGrid()) {
		Entry(14, "Buy / Sell");
		Entry(16, "Recharge staves");
		Entry(18, "Leave the shack");
		MenuFrame(4);
	} else {
		Entry(14, "Buy items");
		Entry(16, "Sell items");
		Entry(18, "Recharge staves");
		Entry(20, "Leave the shack");
		MenuFrame(5);
	}
}

void WitchMenuAction()
{
	const bool grid = VisualGrid();
	switch (Store.selectedLine) {
	case 12: Talk(TownerType::Witch, 12); return;
	case 14:
		if (grid)
			OpenVisualStore(1);
		else
			OpenStore(Screen::WitchItems);
		return;
	case 16: OpenStore(grid ? Screen::WitchRechargeList : Screen::WitchSellList); return;
	case 18:
		if (grid)
			CloseStore();
		else
			OpenStore(Screen::WitchRechargeList);
		return;
	case 20:
		if (!grid)
			CloseStore();
		return;
	default: return;
	}
}

void BuildVazoMenu()
{
	Title(2, "Vazo the Peg-legged boy");
	if (VazoItem.isEmpty()) {
		TalkEntry(12, TranslateText("Talk to Vazo"));
		Entry(18, "Say goodbye");
	} else {
		TalkEntry(8, TranslateText("Talk to Vazo"));
		Title(12, "I have something for sale,");
		Title(14, "but it will cost 50 gold");
		Title(16, "just to take a look. ");
		Entry(18, "What have you got?");
		Entry(20, "Say goodbye");
	}
	MenuFrame(5);
}

void VazoMenuAction()
{
	const int line = Store.selectedLine;
	if (VazoItem.isEmpty()) {
		if (line == 12)
			Talk(TownerType::PegBoy, 12);
		else if (line == 18)
			CloseStore();
		return;
	}
	if (line == 8) {
		Talk(TownerType::PegBoy, 8);
	} else if (line == 18) {
		Player &player = Local();
		if (!CanAffordPrice(player, VazoLookFee)) {
			Store.returnLine = 18;
			Store.returnScreen = Screen::VazoMenu;
			Store.returnScrollPos = Store.scrollPos;
			OpenStore(Screen::NotEnoughGold);
			return;
		}
		PayGold(player, VazoLookFee);
		if (VisualGrid())
			OpenVisualStore(3);
		else
			OpenStore(Screen::VazoOffer);
	} else {
		CloseStore();
	}
}

void BuildVazoOffer()
{
	Store.wideLayout = true;
	Store.showGold = true;
	Store.hasItemList = false;
	VazoItem.statFlag = CanPlayerUseItem(Local(), VazoItem);
	Heading(1, "I have this item for sale:");
	SetDividerLine(3);
	const UiFlags colour = StoreItemColour(VazoItem);
	SetStoreLine(10, VazoItem.getName().str(), colour, StoreLineKind::Selectable, 20, VazoPrice(VazoItem));
	Store.lines[10].itemGraphic = VazoItem.curs;
	Store.lines[10].graphicIndent = true;
	AddItemDetailLine(VazoItem, 11, colour, true);
	const int back = BackLineIndex();
	SetDividerLine(back - 1);
	SetStoreLine(back, TranslateText("Leave"), EntryStyle, StoreLineKind::Selectable);
	Store.lines[static_cast<size_t>(back)].yOffset = 6;
}

void VazoOfferAction()
{
	if (Store.selectedLine != 10 || VazoItem.isEmpty()) {
		CloseStore();
		return;
	}
	Store.returnScrollPos = Store.scrollPos;
	Store.returnLine = 10;
	Store.returnScreen = Screen::VazoOffer;
	const int32_t price = VazoPrice(VazoItem);
	if (!CanAffordPrice(Local(), price)) {
		OpenStore(Screen::NotEnoughGold);
	} else if (ItemFits(VazoItem)) {
		Store.dealItem = VazoItem;
		Store.dealItem.ivalue = price;
		OpenStore(Screen::ConfirmDeal);
	} else {
		OpenStore(Screen::NotEnoughRoom);
	}
}

void HealPlayer()
{
	Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	if (player->_pHitPoints != player->_pMaxHP)
		PlaySfx(CastHealingSound);
	player->_pHitPoints = player->_pMaxHP;
	player->_pHPBase = player->_pMaxHPBase;
	RedrawLifeDisplayOf(*player);
}

void BuildHealerMenu()
{
	HealPlayer();
	Title(1, "Welcome to the");
	Title(3, "Healer's home");
	Title(9, "Would you like to:");
	TalkEntry(12, TranslateText("Talk to Viraz"));
	Entry(14, "Buy items");
	Entry(18, "Leave Healer's home");
	MenuFrame(5);
}

void HealerMenuAction()
{
	switch (Store.selectedLine) {
	case 12: Talk(TownerType::Healer, 12); return;
	case 14:
		if (VisualGrid())
			OpenVisualStore(2);
		else
			OpenStore(Screen::HealerItems);
		return;
	case 18: CloseStore(); return;
	default: return;
	}
}

void BuildStorytellerMenu()
{
	Title(2, "The Town Elder");
	Title(9, "Would you like to:");
	TalkEntry(12, TranslateText("Talk to Voru"));
	Entry(14, "Identify an item");
	Entry(18, "Say goodbye");
	MenuFrame(5, false);
}

void StorytellerMenuAction()
{
	switch (Store.selectedLine) {
	case 12: Talk(TownerType::Story, 12); return;
	case 14: OpenStore(Screen::IdentifyList); return;
	case 18: CloseStore(); return;
	default: return;
	}
}

bool IsSoloSurvivorsRun()
{
	return !MultiplayerFlag && IsSurvivorsMode();
}

void BuildTavernMenu()
{
	Title(1, "Welcome to the");
	Title(3, "Rising Sun");
	Title(9, "Would you like to:");
	TalkEntry(12, TranslateText("Talk to Redez"));
	if (!IsSoloSurvivorsRun())
		Entry(14, "Hire a companion");
	Entry(18, "Leave the tavern");
	MenuFrame(5);
}

void TavernMenuAction()
{
	switch (Store.selectedLine) {
	case 12: Talk(TownerType::Tavern, 12); return;
	case 14:
		if (MultiplayerFlag && GetHirelingServices().RequestHireScreen())
			return;
		OpenStore(Screen::CompanionsForHire);
		return;
	case 18: CloseStore(); return;
	default: return;
	}
}

void BuildDrunkMenu()
{
	Title(2, "Zazozud the Drunk");
	Title(9, "Would you like to:");
	TalkEntry(12, TranslateText("Talk to Zazozud"));
	Entry(18, "Say Goodbye");
	MenuFrame(5);
}

void DrunkMenuAction()
{
	if (Store.selectedLine == 12)
		Talk(TownerType::Drunk, 12);
	else if (Store.selectedLine == 18)
		CloseStore();
}

void BuildBarmaidMenu()
{
	Title(2, "Derudiv");
	Title(9, "Would you like to:");
	TalkEntry(12, TranslateText("Talk to Derudiv"));
	Entry(14, "Access Storage");
	Entry(18, "Say goodbye");
	MenuFrame(5);
}

/// The barmaid's storage: the stash beside the inventory; a controller's cursor goes to the inventory.
void OpenBarmaidStorage()
{
	OpenStash();
	if (ActiveInputMode == InputDeviceKind::KeyboardAndMouse)
		return;
	ItemServices &items = GetItemServices();
	if (items.CurrentCursor() == CursorDisarm)
		items.ChangeCursor(CursorHand);
	GetMissileServices().FocusControllerOnInventory();
}

void BarmaidMenuAction()
{
	switch (Store.selectedLine) {
	case 12: Talk(TownerType::Barmaid, 12); return;
	case 14: OpenBarmaidStorage(); return;
	case 18: CloseStore(); return;
	default: return;
	}
}

std::string_view TalkerDisplayName(uint8_t talker)
{
	switch (static_cast<TownerType>(talker)) {
	case TownerType::Smith: return "Rurozeva";
	case TownerType::Healer: return "Viraz";
	case TownerType::Tavern: return "Redez";
	case TownerType::Story: return "Voru";
	case TownerType::Drunk: return "Zazozud";
	case TownerType::Witch: return "Riziv";
	case TownerType::Barmaid: return "Derudiv";
	case TownerType::PegBoy: return "Vazo";
	default: return {};
	}
}

/// The quests the talker has something to say about, in quest order.
std::vector<int> TalkTopicQuests()
{
	std::vector<int> topics;
	for (int quest = 0; quest < QuestIdCount; ++quest) {
		const Quest &record = Quests[static_cast<size_t>(quest)];
		if (record.state == QuestActive && record.logged && GetQuestDialog(Store.talker, static_cast<uint8_t>(quest)) != -1)
			topics.push_back(quest);
	}
	return topics;
}

int FirstTopicLine(int count)
{
	return count <= 6 ? 15 - count : 14 - count / 2;
}

int TopicStep(int count)
{
	return count <= 6 ? 2 : 1;
}

void BuildTalkTopics()
{
	Store.wideLayout = false;
	Store.hasItemList = false;
	Title(2, fmt::format(fmt::runtime(TranslateText("Talk to {:s}")), TranslateText(TalkerDisplayName(Store.talker))));
	SetDividerLine(5);
	const std::vector<int> topics = TalkTopicQuests();
	const int count = static_cast<int>(topics.size());
	const int first = FirstTopicLine(count);
	for (int i = 0; i < count; ++i) {
		const QuestData *data = FindQuestData(topics[static_cast<size_t>(i)]);
		Entry(first + i * TopicStep(count), data != nullptr ? data->name : std::string_view {});
	}
	TalkEntry(first - 2, TranslateText("Gossip"));
	AddMenuBackLine();
}

void TalkTopicsAction()
{
	const int line = Store.selectedLine;
	if (line == BackLineIndex()) {
		OpenStore(Store.returnScreen);
		if (Store.returnLine >= 0 && Store.returnLine < StoreLines && Store.lines[static_cast<size_t>(Store.returnLine)].kind == StoreLineKind::Selectable)
			Store.selectedLine = Store.returnLine;
		return;
	}
	const std::vector<int> topics = TalkTopicQuests();
	const int count = static_cast<int>(topics.size());
	const int first = FirstTopicLine(count);
	if (line == first - 2) {
		const Towner *towner = FindTownerByType(static_cast<TownerType>(Store.talker));
		if (towner != nullptr)
			StartQuestTextBox(towner->gossip);
		return;
	}
	const int topic = (line - first) / TopicStep(count);
	if (line >= first && (line - first) % TopicStep(count) == 0 && topic < count) {
		const int16_t speech = GetQuestDialog(Store.talker, static_cast<uint8_t>(topics[static_cast<size_t>(topic)]));
		if (speech != -1)
			StartQuestTextBox(speech);
	}
}

// The trade screens.

void IdentifyResultBuild()
{
	// The identify list's heading stays.
	BuildIdentifyList();
	Store.hasItemList = false;
	ClearStoreLines(5, 23);
	SetStoreLine(7, TranslateText("This item is:"), EntryStyle, StoreLineKind::Label);
	const UiFlags colour = StoreItemColour(Store.dealItem);
	SetStoreLine(11, Store.dealItem.getName().str(), colour, StoreLineKind::Label, 20);
	AddItemDetailLine(Store.dealItem, 12, colour, false);
	Entry(18, "Done");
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
	if (Store.returnScreen == Screen::WitchRechargeList)
		return BodySlot::LeftHand;
	return BodyOfCode[static_cast<size_t>(-code - 1)];
}

Item *SourceOfHeld(Player &player, int entry)
{
	if (entry < 0 || entry >= Store.heldCount)
		return nullptr;
	const int8_t code = Store.heldSource[static_cast<size_t>(entry)];
	if (code >= 0)
		return code < InventoryCount(player) ? &player._pInventory[code] : nullptr;
	if (Store.returnScreen == Screen::SmithSellList || Store.returnScreen == Screen::WitchSellList)
		return -code - 1 < MaxBeltItems ? &player._pBelt[-code - 1] : nullptr;
	return -code - 1 < 7 ? &player._pEquipment[static_cast<size_t>(BodySlotOfHeldCode(code))] : nullptr;
}

/// The inventory location of the held entry as the store command names it.
int32_t LocationOfHeld(int entry)
{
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
		if (from == Screen::SmithBasicItems) {
			RemoveEntry(SmithStock, entry);
		} else if (const int slot = PremiumSlotOfEntry(entry); slot >= 0) {
			ReplacePremiumItem(player, slot);
		}
		break;
	default: {
		const bool witch = from == Screen::WitchItems;
		const int kept = witch ? 3 : (MultiplayerFlag ? 3 : 2);
		if (!witch && item.magical == item_quality::Normal)
			item.identified = false;
		if (entry < kept)
			item.seed = static_cast<uint32_t>(NextGameRandom());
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
	const int32_t price = Store.heldList[static_cast<size_t>(entry)].ivalue;
	if (code >= 0)
		RemoveInventoryItem(player, code, true);
	else
		RemoveBeltItem(player, -code - 1);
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
			Store.dealItem.identified = true;
			PayGold(player, IdentifyPrice);
			RecalculateLocal();
		}
		OpenStore(Screen::IdentifyResult);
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

// The companions' screens.

std::string_view ClassName(uint8_t heroClass)
{
	switch (heroClass) {
	case 0: return "Warrior";
	case 1: return "Rogue";
	default: return "Sorcerer";
	}
}

int LocalLevel()
{
	return std::max<int>(Local()._pLevel, 1);
}

void BuildHireScreen()
{
	Store.wideLayout = false;
	Store.hasItemList = false;
	Store.listCount = 20;
	Title(1, "Companions for hire");
	const Player &player = Local();
	const int64_t gold = MultiplayerFlag ? player._pGold : StoreGoldTotal();
	SetStoreLine(3, fmt::format(fmt::runtime(TranslateText("Your gold: {:s}")), FormatIntegerGrouped(static_cast<int32_t>(gold))), TitleStyle, StoreLineKind::Label);
	SetDividerLine(5);
	const std::vector<HireableCompanion> party = ListHireableCompanions();
	const bool full = party.size() >= 2;
	const int32_t price = CompanionHirePrice(LocalLevel());
	for (uint8_t heroClass = 0; heroClass < 3; ++heroClass) {
		const int line = 6 + 2 * heroClass;
		const std::string_view name = TranslateText(ClassName(heroClass));
		if (std::any_of(party.begin(), party.end(), [&](const HireableCompanion &c) { return c.heroClass == heroClass; })) {
			SetStoreLine(line, fmt::format(fmt::runtime(TranslateText("{:s} - with you")), name), UiFlags::ColorWhitegold, StoreLineKind::Label, 20);
		} else {
			SetStoreLine(line, fmt::format(fmt::runtime(TranslateText("{:s}, level {:d}")), name, player._pLevel), full ? UiFlags::ColorWhitegold : UiFlags::ColorWhite,
			    full ? StoreLineKind::Label : StoreLineKind::Selectable, 20, price);
		}
	}
	int line = 12;
	for (const HireableCompanion &companion : party) {
		if (companion.id == 0)
			continue;
		SetStoreLine(line, fmt::format(fmt::runtime(TranslateText("Dismiss the {:s}")), TranslateText(ClassName(companion.heroClass))), EntryStyle,
		    StoreLineKind::Selectable);
		line += 2;
	}
	if (full)
		Title(16, "Your party is full");
	AddMenuBackLine();
}

void HireScreenAction()
{
	const int line = Store.selectedLine;
	if (line == BackLineIndex()) {
		OpenStore(Screen::TavernMenu);
		Store.selectedLine = 14;
		return;
	}
	if (line >= 12) {
		std::vector<HireableCompanion> party = ListHireableCompanions();
		std::erase_if(party, [](const HireableCompanion &c) { return c.id == 0; });
		const size_t index = static_cast<size_t>((line - 12) / 2);
		if (index < party.size()) {
			if (MultiplayerFlag)
				GetHirelingServices().RequestDismiss(party[index].id);
			else if (const Player *player = LocalPlayer(); player != nullptr)
				DismissCompanion(*player, party[index].id);
		}
	} else if (line >= 6) {
		const uint8_t heroClass = static_cast<uint8_t>((line - 6) / 2);
		Store.returnLine = line;
		Store.returnScrollPos = Store.scrollPos;
		Store.returnScreen = Screen::CompanionsForHire;
		Player &player = Local();
		if (MultiplayerFlag) {
			if (player._pGold < CompanionHirePrice(LocalLevel())) {
				OpenStore(Screen::NotEnoughGold);
				return;
			}
			GetHirelingServices().RequestHire(heroClass);
		} else if (HireCompanion(player, heroClass) == HireResult::NotEnoughGold) {
			OpenStore(Screen::NotEnoughGold);
			return;
		}
	}
	OpenStore(Screen::CompanionsForHire);
	Store.selectedLine = BackLineIndex();
}

struct OrderEntry {
	std::string_view label;
	CompanionOrderKind kind;
};
constexpr std::array<OrderEntry, 5> Orders { { { "Follow me", CompanionOrderKind::Follow }, { "Get a clear shot", CompanionOrderKind::Aim },
	{ "Hold", CompanionOrderKind::Hold }, { "Take the shot", CompanionOrderKind::Fire }, { "Guard me", CompanionOrderKind::Guard } } };

int OrderedCompanion(Screen screen)
{
	if (MultiplayerFlag)
		return CompanionAddressee;
	return screen == Screen::Companion2Orders ? 2 : 1;
}

void BuildOrderMenu(Screen screen)
{
	Store.wideLayout = false;
	Store.hasItemList = false;
	Store.listCount = 20;
	const int record = OrderedCompanion(screen);
	const std::string_view name = record >= 0 && record < static_cast<int>(PlayerTable.size()) ? std::string_view(PlayerTable[static_cast<size_t>(record)]._pName) : std::string_view {};
	SetStoreLine(2, name, TitleStyle, StoreLineKind::Label);
	SetDividerLine(5);
	for (size_t i = 0; i < Orders.size(); ++i)
		SetStoreLine(8 + 2 * static_cast<int>(i), Orders[i].label, EntryStyle, StoreLineKind::Selectable);
	Entry(18, "Say goodbye");
}

void OrderMenuAction(Screen screen)
{
	const int line = Store.selectedLine;
	CloseStore();
	if (line >= 8 && line <= 16 && line % 2 == 0)
		SetCompanionOrder(OrderedCompanion(screen), Orders[static_cast<size_t>((line - 8) / 2)].kind, -1, std::nullopt, true);
}

class GameScreens final : public StoreScreenHandlers {
public:
	void Build(StoreScreen screen) override
	{
		switch (screen) {
		case Screen::SmithMenu: BuildSmithMenu(); break;
		case Screen::SmithBasicItems: BuildBuyList(SmithStock, "I have these items for sale:", false); break;
		case Screen::SmithSellList: BuildSellList(true); break;
		case Screen::SmithRepairList: BuildRepairList(); break;
		case Screen::WitchMenu: BuildWitchMenu(); break;
		case Screen::WitchItems: BuildBuyList(WitchStock, "I have these items for sale:", true); break;
		case Screen::WitchSellList: BuildSellList(false); break;
		case Screen::WitchRechargeList: BuildRechargeList(); break;
		case Screen::VazoMenu: BuildVazoMenu(); break;
		case Screen::VazoOffer: BuildVazoOffer(); break;
		case Screen::HealerMenu: BuildHealerMenu(); break;
		case Screen::StorytellerMenu: BuildStorytellerMenu(); break;
		case Screen::HealerItems: BuildBuyList(HealerStock, "I have these items for sale:", false); break;
		case Screen::IdentifyList: BuildIdentifyList(); break;
		case Screen::SmithPremiumItems: BuildBuyList(PremiumStock, "I have these premium items for sale:", false); break;
		case Screen::TalkTopics: BuildTalkTopics(); break;
		case Screen::IdentifyResult: IdentifyResultBuild(); break;
		case Screen::TavernMenu: BuildTavernMenu(); break;
		case Screen::DrunkMenu: BuildDrunkMenu(); break;
		case Screen::BarmaidMenu: BuildBarmaidMenu(); break;
		case Screen::Companion1Orders:
		case Screen::Companion2Orders: BuildOrderMenu(screen); break;
		case Screen::CompanionsForHire: BuildHireScreen(); break;
		default: break;
		}
	}

	bool Activate(StoreScreen screen) override
	{
		switch (screen) {
		case Screen::SmithMenu: SmithMenuAction(); return true;
		case Screen::SmithBasicItems:
		case Screen::WitchItems:
		case Screen::HealerItems:
		case Screen::SmithPremiumItems: ChooseToBuy(); return true;
		case Screen::SmithSellList:
		case Screen::WitchSellList:
			if (Store.hasItemList)
				ChooseToSell();
			else
				StoreGoBack();
			return true;
		case Screen::SmithRepairList:
		case Screen::WitchRechargeList:
		case Screen::IdentifyList:
			if (Store.hasItemList)
				ChooseToService();
			else
				StoreGoBack();
			return true;
		case Screen::WitchMenu: WitchMenuAction(); return true;
		case Screen::ConfirmDeal: ConfirmStoreDeal(); return true;
		case Screen::VazoMenu: VazoMenuAction(); return true;
		case Screen::VazoOffer: VazoOfferAction(); return true;
		case Screen::HealerMenu: HealerMenuAction(); return true;
		case Screen::StorytellerMenu: StorytellerMenuAction(); return true;
		case Screen::TalkTopics: TalkTopicsAction(); return true;
		case Screen::IdentifyResult: OpenStore(Screen::IdentifyList); return true;
		case Screen::TavernMenu: TavernMenuAction(); return true;
		case Screen::DrunkMenu: DrunkMenuAction(); return true;
		case Screen::BarmaidMenu: BarmaidMenuAction(); return true;
		case Screen::Companion1Orders:
		case Screen::Companion2Orders: OrderMenuAction(screen); return true;
		case Screen::CompanionsForHire: HireScreenAction(); return true;
		default: return false;
		}
	}

	void RefreshVisualStore() override { morvellian::RefreshVisualStore(); }
	bool IsApplyingAuthorityCommand() override { return GetTownerServices().IsApplyingAuthorityCommand(); }
	void ClosePanels() override
	{
		CloseInventory();
		OpenPanels.spellbook = false;
		OpenPanels.character = false;
		OpenPanels.questLog = false;
		OpenPanels.goldDrop = false;
	}
	void StoreOpened(std::string_view towner) override { LuaStoreOpened(towner); }
};

/// The towners' greetings open their screens.
class StoreOpeningTowners final : public TownerServices {
public:
	void OpenStore(int store) override { morvellian::OpenStore(static_cast<StoreScreen>(store)); }
	bool IsApplyingAuthorityCommand() override { return morvellian::IsApplyingAuthorityCommand(); }
};

} // namespace

std::vector<HireableCompanion> ListHireableCompanions()
{
	std::vector<HireableCompanion> list;
	if (!MultiplayerFlag) {
		for (int slot = 1; slot <= 2; ++slot) {
			if (IsCompanionSlotActive(slot))
				list.push_back({ slot, PlayerTable[static_cast<size_t>(slot)]._pClass });
		}
		return list;
	}
	const int local = static_cast<int>(LocalPlayer() != nullptr ? LocalPlayer() - PlayerTable.data() : -1);
	for (const HirelingEntry &entry : GetHirelingServices().Hirelings()) {
		if (entry.owner == local)
			list.push_back({ entry.id == 255 ? 0 : entry.id, entry.heroClass });
	}
	return list;
}

void ConfirmStoreDeal()
{
	const int entry = Store.returnScrollPos + (Store.returnLine - StoreFirstItemLine) / 4;
	if (Store.selectedLine == 18) {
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
	const int line = Store.returnLine;
	const int scroll = Store.returnScrollPos;
	OpenStore(Store.returnScreen);
	if (Store.selectedLine == BackLineIndex())
		return;
	if (Store.hasItemList) {
		Store.scrollPos = std::min(scroll, Store.maxScroll);
		RefreshStoreList();
	}
	int selected = line;
	while (selected >= 0 && Store.lines[static_cast<size_t>(selected)].kind != StoreLineKind::Selectable)
		--selected;
	Store.selectedLine = selected;
}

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
	if (IsWorldAuthority()) {
		if (Player *local = LocalPlayer(); local != nullptr)
			ApplyStoreTransaction(*local, kind, argument, seed);
		return;
	}
	GetMultiplayerServices().SubmitStoreCommand(static_cast<uint8_t>(kind), argument, static_cast<int32_t>(seed));
}

bool ApplyReceivedStoreCommand(int player, const StoreCommandMessage &message)
{
	if (player < 0 || player >= static_cast<int>(PlayerTable.size()) || !PlayerTable[static_cast<size_t>(player)]._pActive
	    || message.kind > static_cast<uint8_t>(StoreCommandKind::BuyBack))
		return false;
	AsyncMode.applyingCommand = true;
	const bool applied = ApplyStoreTransaction(PlayerTable[static_cast<size_t>(player)], static_cast<StoreCommandKind>(message.kind), message.argument,
	    static_cast<uint32_t>(message.seed));
	AsyncMode.applyingCommand = false;
	RefreshOpenStore();
	return applied;
}

StoreScreenHandlers &GameStoreScreenHandlers()
{
	static GameScreens screens;
	return screens;
}

void InstallStoreScreens()
{
	if (StoreScreenHandlers *held = SetStoreScreenHandlers(&GameStoreScreenHandlers()); held != nullptr)
		SetStoreScreenHandlers(held);
	static StoreOpeningTowners towners;
	if (TownerServices *held = SetTownerServices(&towners); held != nullptr)
		SetTownerServices(held);
	SetStoreCommandHandler(&ApplyReceivedStoreCommand);
}

} // namespace morvellian
