// The companions' screens: the tavern's hire screen and the companions' order menus, and the list of the
// companions that can be hired.
#include "stores/store_screens.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "companions/companion_hiring.hpp"
#include "companions/companion_orders.hpp"
#include "companions/hireling_services.hpp"
#include "engine/lifecycle.hpp"
#include "players/companion_party.hpp"
#include "stores/store_screens_support.hpp"
#include "text/number_format.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace store_screens {

namespace {

// Any class other than 0 and 1 reads as Sorcerer, so a new class needs its own case here.
std::string_view ClassName(uint8_t heroClass)
{
	switch (heroClass) {
	case 0: return "Warrior";
	case 1: return "Rogue";
	default: return "Sorcerer";
	}
}

// A level below 1 counts as 1, so the hire price is worked out from at least level 1.
int LocalLevel()
{
	return std::max<int>(Local()._pLevel, 1);
}

struct OrderEntry {
	std::string_view label;
	CompanionOrderKind kind;
};
constexpr std::array<OrderEntry, 5> Orders { { { "Follow me", CompanionOrderKind::FollowOrder }, { "Get a clear shot", CompanionOrderKind::AimOrder },
	{ "Hold", CompanionOrderKind::HoldOrder }, { "Take the shot", CompanionOrderKind::FireOrder }, { "Guard me", CompanionOrderKind::GuardOrder } } };

// In multiplayer the companion comes from CompanionAddressee and the screen is ignored. Otherwise
// the screen decides between player records 1 and 2.
int OrderedCompanion(Screen screen)
{
	if (MultiplayerFlag)
		return CompanionAddressee;
	return screen == Screen::Companion2Orders ? 2 : 1;
}

} // namespace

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
	// Entries with id 0 count towards the limit of two as well, although they get no dismiss line
	// below.
	const bool full = party.size() >= 2;
	const int32_t price = CompanionHirePrice(LocalLevel());
	for (uint8_t heroClass = 0; heroClass < 3; ++heroClass) {
		const int line = 6 + 2 * heroClass;
		const std::string_view name = TranslateText(ClassName(heroClass));
		// A class already in the party becomes a plain label, so it cannot be hired twice from
		// this screen.
		if (std::any_of(party.begin(), party.end(), [&](const HireableCompanion &c) { return c.heroClass == heroClass; })) {
			SetStoreLine(line, fmt::format(fmt::runtime(TranslateText("{:s} - with you")), name), UiFlags::ColorWhitegold, StoreLineKind::Label, 20);
		} else {
			SetStoreLine(line, fmt::format(fmt::runtime(TranslateText("{:s}, level {:d}")), name, player._pLevel), full ? UiFlags::ColorWhitegold : UiFlags::ColorWhite,
			    full ? StoreLineKind::Label : StoreLineKind::Selectable, 20, price);
		}
	}
	int line = 12;
	for (const HireableCompanion &companion : party) {
		// HireScreenAction removes the same id 0 entries before it counts lines. If only one side
		// skipped them, a dismiss line would point at the wrong companion.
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
	// Tested before the ranges, because a back line at 12 or beyond would otherwise be taken for a
	// dismissal.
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
		// The way back is stored before either branch can open the NotEnoughGold screen.
		Store.returnLine = line;
		Store.returnScrollPos = Store.scrollPos;
		Store.returnScreen = Screen::CompanionsForHire;
		Player &player = Local();
		if (MultiplayerFlag) {
			// In multiplayer the price is checked here, before the request goes out; in single
			// player HireCompanion reports the shortage itself.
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

void BuildOrderMenu(Screen screen)
{
	Store.wideLayout = false;
	Store.hasItemList = false;
	Store.listCount = 20;
	// The index may come from CompanionAddressee, so it is checked against the table, and one
	// outside it gives an empty title.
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
	// Read before CloseStore, so that closing the screen cannot affect the choice.
	const int line = Store.selectedLine;
	CloseStore();
	if (line >= 8 && line <= 16 && line % 2 == 0)
		SetCompanionOrder(OrderedCompanion(screen), Orders[static_cast<size_t>((line - 8) / 2)].kind, -1, std::nullopt, true);
}

} // namespace store_screens

// Lists the companions the local player already has, not those still for hire. Single player looks
// at slots 1 and 2; multiplayer picks the hirelings whose owner is the local player's index.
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
		// Id 255 is passed on as 0, the value for which the hire screen offers no dismissal.
		if (entry.owner == local)
			list.push_back({ entry.id == 255 ? 0 : entry.id, entry.heroClass });
	}
	return list;
}

} // namespace morvellian
