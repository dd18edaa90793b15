// The store screens' handlers: which builder and which action each screen has, the panels closed and the
// script event raised as a screen opens, the towners' greetings opening their screens, and the line
// helpers that the screens' content files share.
#include "stores/store_screens.hpp"

#include <string_view>

#include "inventory/inventory_grid.hpp"
#include "lua/lua_events.hpp"
#include "multiplayer/game_data.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "stores/store_screens_support.hpp"
#include "stores/visual_store.hpp"
#include "text/translate.hpp"
#include "towners/towner_dialogue.hpp"

namespace morvellian {

namespace store_screens {

// The fallback record is a single static object, so the returned reference stays valid and the
// builders need no null check. Whatever is written to it is still there at the next call without a
// local player.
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

// The text goes to the line as it is given, without the translation that Title, Entry and Heading
// apply, so a caller passes text that is ready to show.
void TalkEntry(int line, std::string_view text)
{
	SetStoreLine(line, text, TalkStyle, StoreLineKind::Selectable);
}

void Heading(int line, std::string_view text)
{
	SetStoreLine(line, TranslateText(text), UiFlags::ColorWhitegold, StoreLineKind::Label, 20);
}

/// The common frame of a main screen: narrow, no list, the divider, 20 list entries.
void MenuFrame(int divider, bool setListCount)
{
	Store.wideLayout = false;
	Store.hasItemList = false;
	SetDividerLine(divider);
	// With setListCount false the earlier listCount stays in force, so such a caller has to set
	// its own.
	if (setListCount)
		Store.listCount = 20;
}

} // namespace store_screens

namespace {

using namespace store_screens;

class GameScreens final : public StoreScreenHandlers {
public:
	// A screen without a case here is left as it is. ConfirmDeal is one of them: Activate handles
	// its choice, but no builder runs for it from this switch.
	void Build(StoreScreen screen) override
	{
		switch (screen) {
		case Screen::SmithMenu: BuildSmithMenu(); break;
		case Screen::SmithBasicItems:
		case Screen::WitchItems:
		case Screen::HealerItems:
		case Screen::SmithPremiumItems: BuildBuyScreen(screen); break;
		case Screen::SmithSellList: BuildSellList(true); break;
		case Screen::SmithRepairList: BuildRepairList(); break;
		case Screen::WitchMenu: BuildWitchMenu(); break;
		case Screen::WitchSellList: BuildSellList(false); break;
		case Screen::WitchRechargeList: BuildRechargeList(); break;
		case Screen::VazoMenu: BuildVazoMenu(); break;
		case Screen::VazoOffer: BuildVazoOffer(); break;
		case Screen::HealerMenu: BuildHealerMenu(); break;
		case Screen::StorytellerMenu: BuildStorytellerMenu(); break;
		case Screen::IdentifyList: BuildIdentifyList(); break;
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

	// The result tells the caller whether the screen has an action here. It is true even when the
	// action was only to go back, and false for a screen without a case.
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
			// A sell list with nothing to sell has hasItemList false. There is then no item behind
			// the selected line, so choosing it goes back instead of starting a sale.
			if (Store.hasItemList)
				ChooseToSell();
			else
				StoreGoBack();
			return true;
		case Screen::SmithRepairList:
		case Screen::WitchRechargeList:
		case Screen::IdentifyList:
			// The three service lists share one action, and as with the sell lists an empty one
			// can only be left.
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
		// The result screen leads back to the identify list by opening it anew, so the list is
		// built again and reflects the item just identified.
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

	// The namespace is needed: inside the class the bare name finds this method, which would call
	// itself without end.
	void RefreshVisualStore() override { morvellian::RefreshVisualStore(); }
	// The question goes to the installed towner services and not to the global function, so with
	// StoreOpeningTowners installed a talk performed on behalf of another player counts too.
	bool IsApplyingAuthorityCommand() override { return GetTownerServices().IsApplyingAuthorityCommand(); }
	void ClosePanels() override
	{
		CloseInventory();
		OpenPanels.SpellBookOpen = false;
		OpenPanels.CharacterPanelOpen = false;
		OpenPanels.questLog = false;
		OpenPanels.goldDrop = false;
	}
	void StoreOpened(std::string_view towner) override { LuaStoreOpened(towner); }
};

/// The towners' greetings open their screens.
class StoreOpeningTowners final : public TownerServices {
public:
	// The number must be a StoreScreen value, since the cast does not check it. The namespace
	// keeps the call from finding this method again.
	void OpenStore(int store) override { morvellian::OpenStore(static_cast<StoreScreen>(store)); }
	/// Also while the authority performs another player's talk: its screens stay closed here.
	bool IsApplyingAuthorityCommand() override { return morvellian::IsApplyingAuthorityCommand() || IsTownerTalkOnBehalf(); }
};

} // namespace

StoreScreenHandlers &GameStoreScreenHandlers()
{
	// Built at the first call and kept until the program ends, so the pointer that
	// InstallStoreScreens registers stays valid.
	static GameScreens screens;
	return screens;
}

void InstallStoreScreens()
{
	// Handlers that were installed before are put back, so the earlier ones win and a repeated
	// call changes nothing.
	if (StoreScreenHandlers *held = SetStoreScreenHandlers(&GameStoreScreenHandlers()); held != nullptr)
		SetStoreScreenHandlers(held);
	// Static because the registered pointer outlives this call.
	static StoreOpeningTowners towners;
	if (TownerServices *held = SetTownerServices(&towners); held != nullptr)
		SetTownerServices(held);
	// Unlike the two registrations above, this one does not look for an earlier handler.
	SetStoreCommandHandler(&ApplyReceivedStoreCommand);
}

} // namespace morvellian
