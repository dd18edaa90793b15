// The store screens' machinery: the open screen and its handlers, opening and closing, the way back to the
// parent screen, the confirmation and the not-enough screens, moving the selection and scrolling the item
// lists, the keys', the mouse's and the host's activation of a line, and the lines as the host reads them.
#include "store_screen/store_screen.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/fatal_error.hpp"
#include "item_generation/town_stock.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "options/language_code_entry.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "sound/effects.hpp"
#include "menus/engine_services.hpp"
#include "stash/stash.hpp"
#include "store_screen/item_pictures.hpp"
#include "store_screen/store_screen_support.hpp"
#include "text/translate.hpp"
#include "utils/log.hpp"

namespace morvellian {

// The one state of all store screens. The line builders, the handlers and the input functions all
// work on it directly, so the order in which they change it matters.
StoreState Store;

using store_support::IsSelectable;
using store_support::ItemListLastLine;
using store_support::LineHeight;
using store_support::TextArea;

namespace {

constexpr int16_t MenuMoveSound = 55;
constexpr int16_t MenuSelectSound = 56;

// Stands in while no handlers are installed: its Build adds no lines and its Activate returns
// false.
StoreScreenHandlers LeastHandlers;
StoreScreenHandlers *InstalledHandlers = nullptr;

// The back line of an item list can be chosen by a press even when it is only a label. Moving the
// selection step by step uses the stricter IsSelectable and passes such a line over.
bool IsActivatable(int line)
{
	return IsSelectable(line) || (Store.hasItemList && line == BackLineIndex());
}

int FirstSelectableLine()
{
	for (int i = 0; i < StoreLines; ++i) {
		if (IsSelectable(i))
			return i;
	}
	return -1;
}

/// A quest text showing is dismissed first (in town its speech stops too); true when it was.
bool DismissQuestText()
{
	if (!QuestTextActive())
		return false;
	OpenPanels.questText = false;
	if (CurrentLevelType == 0)
		GetEngineServices().StopStreamedSpeech();
	return true;
}

/// Reopens the screen and selects the line, keeping the scroll position within the list.
void ReturnTo(StoreScreen screen, int line, int scroll)
{
	OpenStore(screen);
	// OpenStore may refuse to open, or lead to the menu when a stock is empty. The line and scroll
	// position belong to the requested screen and must not be applied to another.
	if (Store.activeScreen != screen)
		return;
	if (Store.hasItemList) {
		// The list may have shrunk since the position was saved, so it is cut to the range that
		// the rebuild has just set.
		Store.scrollPos = std::clamp(scroll, 0, Store.maxScroll);
		RefreshStoreList();
	}
	// OpenStore has already selected the first selectable line, and that choice stands when the
	// saved line is -1 or can no longer be chosen.
	if (line >= 0 && line < StoreLines && IsActivatable(line))
		Store.selectedLine = line;
}

void ReturnToReturnScreen()
{
	ReturnTo(Store.returnScreen, Store.returnLine, Store.returnScrollPos);
}

bool IsMainScreen(StoreScreen screen)
{
	return !TownerNameOfScreen(screen).empty();
}

/// The parent of each screen and the line selected there; None closes the store.
struct Parent {
	StoreScreen screen;
	int line;
};

// The line numbers must match where the menus' builders put the option leading to each screen. A
// line of -1 keeps the selection that OpenStore made.
Parent ParentOf(StoreScreen screen)
{
	switch (screen) {
	case StoreScreen::SmithBasicItems: return { StoreScreen::SmithMenu, 12 };
	case StoreScreen::SmithSellList: return { StoreScreen::SmithMenu, 16 };
	case StoreScreen::SmithRepairList: return { StoreScreen::SmithMenu, 18 };
	case StoreScreen::WitchItems: return { StoreScreen::WitchMenu, 14 };
	case StoreScreen::WitchSellList: return { StoreScreen::WitchMenu, 16 };
	case StoreScreen::WitchRechargeList:
		return { StoreScreen::WitchMenu, *OptionsInstance().Gameplay.storeUi == StoreUi::VisualGrid ? 16 : 18 };
	case StoreScreen::HealerItems: return { StoreScreen::HealerMenu, 14 };
	case StoreScreen::IdentifyList: return { StoreScreen::StorytellerMenu, 14 };
	case StoreScreen::SmithPremiumItems: return { StoreScreen::SmithMenu, 14 };
	case StoreScreen::IdentifyResult: return { StoreScreen::IdentifyList, -1 };
	case StoreScreen::CompanionsForHire: return { StoreScreen::TavernMenu, 14 };
	default: return { StoreScreen::None, -1 };
	}
}

// Puts the options registered by scripts on the empty even lines from 10 up to the last selectable
// line, and remembers for each line which option it holds. If the last selectable line is 18, the
// candidates are 10, 12, 14 and 16. Options that find no room are reported in the log.
void PlaceExtraOptions(StoreScreen screen)
{
	const std::string_view name = TownerNameOfScreen(screen);
	const std::vector<TownerDialogOption> *options = name.empty() ? nullptr : FindTownerDialogOptions(name);
	if (options == nullptr || options->empty())
		return;
	int last = -1;
	for (int i = StoreLines - 1; i >= 0; --i) {
		if (IsSelectable(i)) {
			last = i;
			break;
		}
	}
	size_t next = 0;
	// Options taken away (their mod was unloaded) keep no line.
	const auto skipRemoved = [&] {
		while (next < options->size() && !(*options)[next].label && !(*options)[next].select)
			++next;
	};
	if (last > 10) {
		for (int line = 10; line < last && next < options->size(); line += 2) {
			StoreLine &entry = Store.lines[static_cast<size_t>(line)];
			if (!entry.text.empty())
				continue;
			skipRemoved();
			if (next >= options->size())
				break;
			const TownerDialogOption &option = (*options)[next];
			std::string label = option.label ? option.label() : std::string();
			if (!label.empty()) {
				SetStoreLine(line, label, UiFlags::AlignCenter | UiFlags::ColorWhite, StoreLineKind::Selectable);
				// The index is the option's place in the whole vector, counting removed ones,
				// because ActivateStoreLine uses it to look the option up again.
				Store.extraOptionAt[static_cast<size_t>(line)] = { next, true };
			}
			++next;
		}
	}
	skipRemoved();
	if (next < options->size())
		ProgramLog(fmt::format("Towner \"{}\" dialog: {} extra option(s) could not be placed (no empty lines)", name, options->size() - next));
}

/// Moves the selection one step, over the item list's scroll position at its edges.
void StepSelection(bool down)
{
	const int line = Store.selectedLine;
	// At the last entry a step down scrolls the list and leaves the selection on its line, so the
	// next entry slides under it. At the end of the list nothing moves, and the selection does not
	// go on to the back line.
	if (Store.hasItemList && down && line == Store.lastItemLine) {
		if (Store.scrollPos < Store.maxScroll) {
			++Store.scrollPos;
			RefreshStoreList();
		}
		return;
	}
	if (Store.hasItemList && !down && line == Store.firstItemLine) {
		if (Store.scrollPos > 0) {
			--Store.scrollPos;
			RefreshStoreList();
		}
		return;
	}
	int next = line;
	for (int i = 0; i < StoreLines; ++i) {
		next = (next + (down ? 1 : StoreLines - 1)) % StoreLines;
		if (IsSelectable(next)) {
			Store.selectedLine = next;
			return;
		}
	}
}

/// The line a press at the interface's y stands for, -1 none.
int LineAtY(int y)
{
	const bool cjk = IsCjkStoreLanguage();
	int line = (y - 32) / LineHeight();
	if (y < 32 || line >= StoreLines)
		return -1;
	if (cjk && line >= 1 && Store.lines[static_cast<size_t>(line)].text.empty() && !Store.lines[static_cast<size_t>(line - 1)].text.empty()
	    && y - 32 < Store.lines[static_cast<size_t>(line - 1)].y + 18)
		--line;
	if (line <= 4)
		return -1;
	// Every row from this one down counts as the back line. The limits are one above
	// BackLineIndex, so the two must be changed together.
	const int backFrom = cjk ? (Store.hasItemList ? 22 : 21) : 23;
	if (line >= backFrom)
		return BackLineIndex();
	if (Store.hasItemList && line <= ItemListLastLine && !IsSelectable(line)) {
		if (IsSelectable(line - 2))
			line -= 2;
		else if (IsSelectable(line - 1))
			line -= 1;
	}
	return line;
}

/// The pressed scroll-bar arrow acts when its repeat delay ran out.
void PressArrow(int8_t &delay, bool down)
{
	// A delay of -1 or 0 lets the press act at once and sets the delay to 10. The next ten calls
	// only count down, and the eleventh acts again.
	if (delay > 0) {
		--delay;
		return;
	}
	PlaySfx(MenuMoveSound);
	StepSelection(down);
	delay = 10;
}

void ReListHeld(int first)
{
	ListStoreItems(Store.heldList.data(), Store.heldCount, first, true);
}

template <int Capacity>
void ReListStock(const ItemStock<Capacity> &stock)
{
	ListStoreItems(stock.items.data(), stock.count, Store.scrollPos, true);
}

/// The premium list skips `scrollPos` occupied slots and shows the next four occupied ones.
void ReListPremium()
{
	// The occupied slots are gathered without gaps before listing, so an entry number counts
	// occupied slots only. If slots 0 and 2 are filled, entry 1 is the item in slot 2. The local
	// copies may go once the lines are built, because the lines hold their own text.
	std::array<Item, PremiumStockCapacity> shown;
	int count = 0;
	for (int i = 0; i < PremiumStock.count; ++i) {
		if (!PremiumStock.items[static_cast<size_t>(i)].isEmpty())
			shown[static_cast<size_t>(count++)] = PremiumStock.items[static_cast<size_t>(i)];
	}
	ListStoreItems(shown.data(), count, Store.scrollPos, true);
}

/// Runs the screen's builder with the screen active, so that its list refreshes from the right stock.
void BuildScreen(StoreScreen screen)
{
	Store.activeScreen = screen;
	GetStoreScreenHandlers().Build(screen);
}

/// The question of the confirmation screen for the screen the deal came from.
std::string_view DealQuestion(StoreScreen screen)
{
	// An empty result means that no deal can start from the screen, and BuildConfirmDeal treats
	// that as a fatal error.
	switch (screen) {
	case StoreScreen::SmithBasicItems:
	case StoreScreen::WitchItems:
	case StoreScreen::HealerItems:
	case StoreScreen::SmithPremiumItems: return "Are you sure you want to buy this item?";
	case StoreScreen::SmithSellList:
	case StoreScreen::WitchSellList: return "Are you sure you want to sell this item?";
	case StoreScreen::SmithRepairList: return "Are you sure you want to repair this item?";
	case StoreScreen::WitchRechargeList: return "Are you sure you want to recharge this item?";
	case StoreScreen::VazoOffer: return "Do we have a deal?";
	case StoreScreen::IdentifyList: return "Are you sure you want to identify this item?";
	default: return {};
	}
}

void BuildConfirmDeal()
{
	const std::string_view question = DealQuestion(Store.returnScreen);
	if (question.empty())
		FatalError(StrCatNumber("Unknown store dialog ", static_cast<int>(Store.returnScreen)));
	BuildScreen(Store.returnScreen);
	// With the flag still set, the next RefreshStoreList after the screen opens could treat it as
	// a list, and the back line would still count as one that can be chosen.
	Store.hasItemList = false;
	ClearStoreLines(5, 23);
	const UiFlags colour = StoreItemColour(Store.dealItem);
	// The price comes from ivalue even for an unidentified item, unlike in the lists, because that
	// field carries the price of the deal.
	SetStoreLine(8, Store.dealItem.getName().str(), colour, StoreLineKind::Label, 20, Store.dealItem.ivalue);
	AddStoreItemDetailLines(Store.dealItem, 9, colour, false);
	SetStoreLine(15, TranslateText(question), UiFlags::AlignCenter | UiFlags::ColorWhite, StoreLineKind::Label);
	SetStoreLine(18, TranslateText("Yes"), UiFlags::AlignCenter | UiFlags::ColorWhite, StoreLineKind::Selectable);
	SetStoreLine(20, TranslateText("No"), UiFlags::AlignCenter | UiFlags::ColorWhite, StoreLineKind::Selectable);
}

} // namespace

StoreScreenHandlers &GetStoreScreenHandlers()
{
	return InstalledHandlers != nullptr ? *InstalledHandlers : LeastHandlers;
}

// Only the pointer is kept, so the caller must keep the object alive while it is installed. The
// returned pointer lets the caller put the former handlers back, and it is null when there were
// none.
StoreScreenHandlers *SetStoreScreenHandlers(StoreScreenHandlers *handlers)
{
	StoreScreenHandlers *previous = InstalledHandlers;
	InstalledHandlers = handlers;
	return previous;
}

bool IsCjkStoreLanguage()
{
	const std::string_view code = CurrentLanguageCode();
	// Only the first two letters count, so regional codes such as zh_CN match as well.
	return code.size() >= 2 && (code.starts_with("zh") || code.starts_with("ja") || code.starts_with("ko"));
}

bool IsStoreOpen()
{
	return Store.activeScreen != StoreScreen::None;
}

bool StoreHasItemList()
{
	return Store.hasItemList;
}

int32_t StoreGoldTotal()
{
	const Player *local = LocalPlayer();
	// The sum is made in 64 bits and then cut to the 32-bit range: 2,000,000,000 and 1,000,000,000
	// together give 2,147,483,647 instead of wrapping round. Without a local player only the stash
	// counts.
	const int64_t total = static_cast<int64_t>(local != nullptr ? local->_pGold : 0) + Stash.gold;
	return static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

std::string StrCatNumber(const char *text, int64_t number)
{
	return fmt::format("{}{}", text != nullptr ? text : "(nullptr)", number);
}
void RefreshStoreList()
{
	if (Store.hasItemList) {
		// The active screen decides which stock is listed, so it must be set before a builder asks
		// for a refresh.
		switch (Store.activeScreen) {
		case StoreScreen::SmithBasicItems: ReListStock(SmithStock); break;
		case StoreScreen::WitchItems: ReListStock(WitchStock); break;
		case StoreScreen::HealerItems: ReListStock(HealerStock); break;
		case StoreScreen::SmithPremiumItems: ReListPremium(); break;
		case StoreScreen::SmithSellList:
		case StoreScreen::SmithRepairList:
		case StoreScreen::WitchRechargeList:
		case StoreScreen::IdentifyList:
		case StoreScreen::WitchSellList: ReListHeld(Store.scrollPos); break;
		default: break;
		}
	}
	// The layout runs for screens without a list too, since their texts also need y positions.
	LayoutStoreLines();
}

// Clears the lines, lets the handlers build the screen, adds the scripts' options and then selects
// the first selectable line. An empty smith stock leads back to the smith's menu, while the
// message and confirmation screens are built over the screen in Store.returnScreen, which must be
// set beforehand.
void OpenStore(StoreScreen screen)
{
	StoreScreenHandlers &handlers = GetStoreScreenHandlers();
	// This comes before any change to Store, so a refused call leaves the open screen as it was.
	if (handlers.IsApplyingAuthorityCommand())
		return;
	if (*OptionsInstance().Gameplay.storeUi == StoreUi::ListWithGraphics)
		BuildHalfSizeItemImages();
	handlers.ClosePanels();
	Store.showGold = false;
	ClearStoreLines(0, StoreLines);
	ResetStoreArrowRepeat();
	if (IsMainScreen(screen))
		handlers.StoreOpened(TownerNameOfScreen(screen));

	switch (screen) {
	case StoreScreen::SmithBasicItems:
		if (SmithStock.count <= 0) {
			Store.activeScreen = StoreScreen::SmithBasicItems;
			Store.returnLine = 12;
			StoreGoBack();
			return;
		}
		break;
	case StoreScreen::SmithPremiumItems:
		// The count alone is not enough, because premium slots within it can be empty. It is
		// clamped so that the search stays inside the array.
		if (std::none_of(PremiumStock.items.begin(), PremiumStock.items.begin() + std::clamp(PremiumStock.count, 0, PremiumStockCapacity),
		        [](const Item &item) { return !item.isEmpty(); })) {
			ReturnTo(StoreScreen::SmithMenu, 14, 0);
			return;
		}
		break;
	case StoreScreen::NotEnoughGold:
	case StoreScreen::NotEnoughRoom: {
		BuildScreen(Store.returnScreen);
		ClearStoreLines(5, 23);
		const bool gold = screen == StoreScreen::NotEnoughGold;
		// The message is the only line set after the clearing and it is selectable, so confirming
		// it is handled like any other choice.
		SetStoreLine(14, TranslateText(gold ? "You do not have enough gold" : "You do not have enough room in inventory"), UiFlags::AlignCenter | UiFlags::ColorWhite,
		    StoreLineKind::Selectable);
		if (gold) {
			Store.wideLayout = true;
			Store.showGold = true;
		}
		Store.hasItemList = false;
		break;
	}
	case StoreScreen::ConfirmDeal: BuildConfirmDeal(); break;
	default: BuildScreen(screen); break;
	}
	// The two smith lists are built only here, after the check above has found something to show.
	switch (screen) {
	case StoreScreen::SmithBasicItems:
	case StoreScreen::SmithPremiumItems: BuildScreen(screen); break;
	default: break;
	}

	// A slot left from the former screen would make ActivateStoreLine run a script's option in
	// place of the line's own action.
	for (StoreExtraOptionSlot &slot : Store.extraOptionAt)
		slot = {};
	if (IsMainScreen(screen))
		PlaceExtraOptions(screen);
	// Has to wait until the extra options are placed, since one of them may be the first
	// selectable line.
	Store.selectedLine = FirstSelectableLine();
	// Set again at the end because the message and confirmation screens were built with the screen
	// they return to as the active one.
	Store.activeScreen = screen;
}

void CloseStore()
{
	for (StoreLine &line : Store.lines) {
		// clear alone may keep the strings' memory, so shrink_to_fit asks for it to be given back
		// while the store is closed.
		line.text.clear();
		line.text.shrink_to_fit();
	}
	Store.activeScreen = StoreScreen::None;
	ReleaseStoreMarkers();
	if (*OptionsInstance().Gameplay.storeUi == StoreUi::ListWithGraphics)
		ReleaseHalfSizeItemImages();
}

void ResetStoreScreens()
{
	ClearStoreLines(0, StoreLines);
	Store.activeScreen = StoreScreen::None;
	Store.wideLayout = false;
	Store.hasItemList = false;
}

// Goes back one step. If a quest text is showing, that step only dismisses it and the screen
// stays. Otherwise the message and confirmation screens return to the saved line and scroll
// position, while lists go to their parent menu.
void StoreGoBack()
{
	if (DismissQuestText())
		return;
	if (CurrentLevelType == 0)
		GetEngineServices().StopStreamedSpeech();
	const StoreScreen screen = Store.activeScreen;
	switch (screen) {
	case StoreScreen::None: return;
	case StoreScreen::NotEnoughGold:
	case StoreScreen::NotEnoughRoom:
	case StoreScreen::ConfirmDeal: ReturnToReturnScreen(); return;
	// The talk screen returns to the menu it was opened from, so the scroll position is simply 0.
	case StoreScreen::TalkTopics: ReturnTo(Store.returnScreen, Store.returnLine, 0); return;
	default: break;
	}
	const Parent parent = ParentOf(screen);
	if (parent.screen == StoreScreen::None) {
		Store.activeScreen = StoreScreen::None;
		return;
	}
	ReturnTo(parent.screen, parent.line, 0);
}

void StoreSelectNextLine()
{
	PlaySfx(MenuMoveSound);
	if (Store.selectedLine == -1)
		return;
	StepSelection(true);
}

void StoreSelectPreviousLine()
{
	PlaySfx(MenuMoveSound);
	if (Store.selectedLine == -1)
		return;
	StepSelection(false);
}

void StoreScrollPageDown()
{
	PlaySfx(MenuMoveSound);
	if (Store.selectedLine == -1 || !Store.hasItemList)
		return;
	// The first press moves to the last shown entry, and only a press made there turns the page.
	// With scrollPos 3 and maxScroll 5 the page stops at 5 instead of 7.
	if (Store.selectedLine == Store.lastItemLine) {
		Store.scrollPos = std::min(Store.scrollPos + 4, Store.maxScroll);
		RefreshStoreList();
	} else {
		Store.selectedLine = Store.lastItemLine;
	}
}

void StoreScrollPageUp()
{
	PlaySfx(MenuMoveSound);
	if (Store.selectedLine == -1 || !Store.hasItemList)
		return;
	// Mirrors the page down: first to the top entry, then back by four entries but not below 0.
	if (Store.selectedLine == Store.firstItemLine) {
		Store.scrollPos = std::max(Store.scrollPos - 4, 0);
		RefreshStoreList();
	} else {
		Store.selectedLine = Store.firstItemLine;
	}
}

void ActivateStoreLine()
{
	if (DismissQuestText())
		return;
	PlaySfx(MenuSelectSound);
	const int line = Store.selectedLine;
	if (line >= 0 && line < StoreLines && Store.extraOptionAt[static_cast<size_t>(line)].set) {
		const uint64_t index = Store.extraOptionAt[static_cast<size_t>(line)].index;
		// The towner's name is derived from the active screen, so the lookup must come before the
		// store is closed on the next line.
		const std::vector<TownerDialogOption> *options = FindTownerDialogOptions(TownerNameOfScreen(Store.activeScreen));
		// The store is closed before the option runs, so a screen opened by the option itself
		// stays open.
		Store.activeScreen = StoreScreen::None;
		// The options can change while the menu is open, so the remembered index and the function
		// are checked again; an option that is gone just closes the menu.
		if (options != nullptr && index < options->size() && (*options)[index].select)
			(*options)[index].select();
		return;
	}
	if (!GetStoreScreenHandlers().Activate(Store.activeScreen))
		ReturnToReturnScreen();
}

// True means that the choice was passed on, not that the action behind it succeeded. A buy without
// enough gold, for instance, may still give true.
bool ActivateStoreLineAt(int index)
{
	if (!IsStoreOpen() || QuestTextActive() || index < 0 || index >= StoreLines || !IsActivatable(index))
		return false;
	Store.selectedLine = index;
	ActivateStoreLine();
	return true;
}

void HandleStoreClick(Point position)
{
	// The wide panel starts at x 24 and the narrow one at 344. A press outside the panel leaves
	// the store altogether instead of going back one screen.
	const int left = Store.wideLayout ? 24 : 344;
	if (position.x < left || position.x > 614 || position.y < 25 || position.y > 327) {
		// Every chain of parents ends in a closed store within a few steps; the bound only guards against a
		// return screen that leads back to itself.
		for (int step = 0; IsStoreOpen() && step < 32; ++step)
			StoreGoBack();
		if (IsStoreOpen())
			CloseStore();
	}
	if (DismissQuestText())
		return;
	// Also ends the call after a press outside the panel, when the store has just been closed.
	if (Store.selectedLine == -1 || !IsStoreOpen())
		return;
	if (Store.hasItemList && position.x > 600) {
		// The arrows are one 12-pixel row each: 48 to 59 is row 4 and 240 to 251 is row 20. Other
		// presses in this column are dropped, so they do not choose the item beside the bar.
		const int y = position.y - 32;
		if (y >= 48 && y <= 59)
			PressArrow(Store.upArrowDelay, false);
		else if (y >= 240 && y <= 251)
			PressArrow(Store.downArrowDelay, true);
		return;
	}
	const int line = LineAtY(position.y);
	// Headings, labels and gaps are ignored, and the selection changes only for a line that can be
	// chosen.
	if (line < 0 || !IsActivatable(line))
		return;
	Store.selectedLine = line;
	ActivateStoreLine();
}

std::optional<Point> StoreLineClickPoint(int index)
{
	if (!IsStoreOpen() || QuestTextActive() || index < 0 || index >= StoreLines || !IsActivatable(index))
		return std::nullopt;
	const Rectangle area = TextArea();
	const Point point { area.x + area.width / 2, 32 + index * LineHeight() + LineHeight() / 2 };
	if (LineAtY(point.y) != index)
		return std::nullopt;
	return point;
}

void ResetStoreArrowRepeat()
{
	// With -1 the next press on an arrow acts at once instead of waiting for an old delay to run
	// out.
	Store.upArrowDelay = -1;
	Store.downArrowDelay = -1;
}

void RefreshOpenStore()
{
	GetStoreScreenHandlers().RefreshVisualStore();
	// Only screens that show stock or the player's items are rebuilt; menus, messages and an open
	// confirmation stay untouched.
	switch (Store.activeScreen) {
	case StoreScreen::SmithBasicItems:
	case StoreScreen::SmithSellList:
	case StoreScreen::SmithRepairList:
	case StoreScreen::WitchItems:
	case StoreScreen::WitchSellList:
	case StoreScreen::WitchRechargeList:
	case StoreScreen::HealerItems:
	case StoreScreen::IdentifyList:
	case StoreScreen::SmithPremiumItems: break;
	default: return;
	}
	// Both values are saved first because OpenStore selects a new line and the builder may reset
	// the scroll position.
	const int selected = Store.selectedLine;
	const int scroll = Store.scrollPos;
	OpenStore(Store.activeScreen);
	if (Store.hasItemList) {
		Store.scrollPos = std::clamp(scroll, 0, Store.maxScroll);
		RefreshStoreList();
	}
	// If the rebuild left no selectable line at the old place, the selection that OpenStore or the
	// refresh made is kept.
	if (selected >= 0 && selected < StoreLines && IsSelectable(selected))
		Store.selectedLine = selected;
}

void UseWideTextPanel()
{
	// Without a selection, the step, page and click functions return before they change a line of
	// the store.
	Store.selectedLine = -1;
	Store.wideLayout = true;
}

// Refreshing first brings the texts and y positions up to date. Each entry's text is a view into
// Store.lines, so the result must be used before the lines are changed again or the store is
// closed.
std::vector<CollectedStoreLine> CollectStoreLines()
{
	RefreshStoreList();
	std::vector<CollectedStoreLine> out;
	const int32_t height = LineHeight();
	for (int i = 0; i < StoreLines; ++i) {
		const StoreLine &line = Store.lines[static_cast<size_t>(i)];
		// Dividers have no text and are left out as well, so the index in each entry, not its
		// place in the result, is what ActivateStoreLineAt expects.
		if (line.text.empty())
			continue;
		out.push_back({ i, line.y, height, line.price, line.itemGraphic, line.flags, IsActivatable(i), Store.selectedLine == i, line.text });
	}
	return out;
}

} // namespace morvellian
