// The towners' main menus and their actions (the smith, the witch, Vazo with his offer, the healer, the
// storyteller, the tavern's owner, the drunk and the barmaid), and the talk topics of a towner.
#include "stores/store_screens.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "companions/hireling_services.hpp"
#include "controls/input_mode.hpp"
#include "engine/lifecycle.hpp"
#include "item_generation/town_stock.hpp"
#include "items/item_services.hpp"
#include "missiles/missile_services.hpp"
#include "panels/panel_state.hpp"
#include "sound/effects.hpp"
#include "inventory/stash_panel.hpp"
#include "stores/store_screens_support.hpp"
#include "stores/store_trades.hpp"
#include "stores/towner_data_services.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "towners/towners.hpp"
#include "world/quest_data.hpp"
#include "world/towner_data.hpp"

namespace morvellian {

namespace store_screens {

namespace {

constexpr int16_t CastHealingSound = 62;

/// The talk topics of the towner, reached from the menu's line.
void Talk(TownerType towner, int line)
{
	// The return point is stored before the topics screen opens, while activeScreen is still the
	// towner's menu; the back line of TalkTopicsAction uses it.
	Store.talker = static_cast<uint8_t>(towner);
	Store.returnLine = line;
	Store.returnScreen = Store.activeScreen;
	OpenStore(Screen::TalkTopics);
}

// The vendor code is 0 for the smith, 1 for the witch, 2 for the healer and 3 for Vazo, as the
// menu actions pass it.
void OpenVisualStore(int vendor)
{
	CloseStore();
	GetItemServices().OpenVisualStore(vendor);
}

void HealPlayer()
{
	Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	// The comparison has to come before the assignments below, or the sound would never play; a
	// player at full life hears nothing.
	if (player->_pHitPoints != player->_pMaxHP)
		PlaySfx(CastHealingSound);
	player->_pHitPoints = player->_pMaxHP;
	player->_pHPBase = player->_pMaxHPBase;
	RedrawLifeDisplayOf(*player);
}

bool IsSoloSurvivorsRun()
{
	return !MultiplayerFlag && IsSurvivorsMode();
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
	// BuildTalkTopics and TalkTopicsAction each call this and must get the same order, because the
	// action turns a line back into an index of this list.
	std::vector<int> topics;
	for (int quest = 0; quest < QuestIdCount; ++quest) {
		const Quest &record = Quests[static_cast<size_t>(quest)];
		if (record.state == QuestActive && record.logged && TownerQuestSpeech(Store.talker, static_cast<uint8_t>(quest)) != -1)
			topics.push_back(quest);
	}
	return topics;
}

int FirstTopicLine(int count)
{
	return count <= 6 ? 15 - count : 14 - count / 2;
}

// The threshold of 6 must match the one in FirstTopicLine. The step is never 0, so
// TalkTopicsAction can divide by it.
int TopicStep(int count)
{
	return count <= 6 ? 2 : 1;
}

} // namespace

// SmithMenuAction tests these same line numbers, so an entry moved here must move there too.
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
		// The fee buys the look only and is taken before the offer opens; the item's own price is
		// charged when its deal is completed.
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
	AddStoreItemDetailLines(VazoItem, 11, colour, true);
	const int back = BackLineIndex();
	SetDividerLine(back - 1);
	SetStoreLine(back, TranslateText("Leave"), EntryStyle, StoreLineKind::Selectable);
	Store.lines[static_cast<size_t>(back)].yOffset = 6;
}

// A line other than the item's closes the store, as does an item that is gone. Otherwise gold is
// checked first, then room, and only a deal that passes both reaches the confirmation.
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
		// The copy carries Vazo's price in ivalue, because CompleteLocally charges
		// dealItem.ivalue; VazoItem keeps its own value.
		Store.dealItem.ivalue = price;
		OpenStore(Screen::ConfirmDeal);
	} else {
		OpenStore(Screen::NotEnoughRoom);
	}
}

// Healing is part of building the menu, so it happens again whenever the menu is built, not just
// on the first visit.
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
		// In multiplayer the hireling services are asked first; when they take the request the
		// menu's part ends here, otherwise the usual hire screen opens.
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

void BarmaidMenuAction()
{
	switch (Store.selectedLine) {
	case 12: Talk(TownerType::Barmaid, 12); return;
	case 14: OpenBarmaidStorage(); return;
	case 18: CloseStore(); return;
	default: return;
	}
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
		// A quest without data still gets its line, with an empty name, so the index arithmetic of
		// TalkTopicsAction stays valid.
		Entry(first + i * TopicStep(count), data != nullptr ? data->name : std::string_view {});
	}
	TalkEntry(first - 2, TranslateText("Gossip"));
	AddMenuBackLine();
}

void TalkTopicsAction()
{
	const int line = Store.selectedLine;
	if (line == BackLineIndex()) {
		// The menu is reopened first, since the check below reads its lines. The remembered line
		// is selected only if it is in range and selectable there.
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
	// Division rounds toward zero, so with step 2 the line just above the first topic gives -1 / 2
	// = 0, which looks like a valid index; the test of line >= first rules it out. The remainder
	// test rejects the blank lines between topics: first + 3 leaves a remainder of 1.
	const int topic = (line - first) / TopicStep(count);
	if (line >= first && (line - first) % TopicStep(count) == 0 && topic < count) {
		const int16_t speech = TownerQuestSpeech(Store.talker, static_cast<uint8_t>(topics[static_cast<size_t>(topic)]));
		if (speech != -1)
			StartQuestTextBox(speech);
	}
}

} // namespace store_screens

} // namespace morvellian
