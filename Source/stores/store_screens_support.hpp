#pragma once
// What the store screens' content files share: the line styles and line helpers, and each file's builders
// and actions that the screen handlers (stores/store_screens.cpp) call. Only the files of the store
// screens include it.
#include <string_view>

#include "players/player.hpp"
#include "store_screen/store_screen.hpp"
#include "text/ui_flags.hpp"

namespace morvellian::store_screens {

inline constexpr UiFlags TitleStyle = UiFlags::AlignCenter | UiFlags::ColorWhitegold;
inline constexpr UiFlags TalkStyle = UiFlags::AlignCenter | UiFlags::ColorBlue;
inline constexpr UiFlags EntryStyle = UiFlags::AlignCenter | UiFlags::ColorWhite;

using Screen = StoreScreen;

// The line helpers (stores/store_screens.cpp).
/// The local player, or an empty record when there is none.
Player &Local();
[[nodiscard]] bool VisualGrid();
void Title(int line, std::string_view text);
void Entry(int line, std::string_view text);
void TalkEntry(int line, std::string_view text);
void Heading(int line, std::string_view text);
/// The common frame of a main screen: narrow, no list, the divider, 20 list entries.
void MenuFrame(int divider, bool setListCount = true);

// The towners' main menus and the talk topics (stores/towner_menus.cpp).
void BuildSmithMenu();
void SmithMenuAction();
void BuildWitchMenu();
void WitchMenuAction();
void BuildVazoMenu();
void VazoMenuAction();
void BuildVazoOffer();
void VazoOfferAction();
void BuildHealerMenu();
void HealerMenuAction();
void BuildStorytellerMenu();
void StorytellerMenuAction();
void BuildTavernMenu();
void TavernMenuAction();
void BuildDrunkMenu();
void DrunkMenuAction();
void BuildBarmaidMenu();
void BarmaidMenuAction();
void BuildTalkTopics();
void TalkTopicsAction();

// The trade lists (stores/trade_lists.cpp).
/// The buy lists of the smith (basic and premium), the witch and the healer.
void BuildBuyScreen(Screen screen);
void BuildSellList(bool smith);
void BuildRepairList();
void BuildIdentifyList();
void BuildRechargeList();
void IdentifyResultBuild();
/// The local player can take the item: it is equipped, goes to the belt or fits in the inventory.
[[nodiscard]] bool ItemFits(const Item &item);
void ChooseToBuy();
void ChooseToSell();
void ChooseToService();

// The companions' screens (stores/companion_screens.cpp).
void BuildHireScreen();
void HireScreenAction();
void BuildOrderMenu(Screen screen);
void OrderMenuAction(Screen screen);

} // namespace morvellian::store_screens
