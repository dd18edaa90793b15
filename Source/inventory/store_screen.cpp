/*
 * Keeps a town store's text screen as an array of lines in the shared `Store` state and handles
 * its selection, scrolling, clicks and drawing. `OpenStore` clears the lines, has the installed
 * handlers build the screen, adds the registered towner options and selects the first selectable
 * line. Activating a line runs its option's callback or passes to the handlers, while
 * `StoreGoBack` leads to a parent or return screen. The lines hold copies of names and prices, so
 * `RefreshStoreList` has to run after a change of stock or scroll position; it also sets the
 * heights at which lines are drawn.
 */
#include "inventory/store_screen.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/fatal_error.hpp"
#include "engine/surface.hpp"
#include "fonts/fonts.hpp"
#include "inventory/cursor.hpp"
#include "item_generation/item_info.hpp"
#include "item_generation/town_stock.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "options/language_code_entry.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "render/clx_draw.hpp"
#include "sound/effects.hpp"
#include "startup_services/startup_services.hpp"
#include "stash/stash.hpp"
#include "text/number_format.hpp"
#include "text/translate.hpp"
#include "utils/log.hpp"

namespace morvellian {

StoreState Store;

namespace {

constexpr int16_t MenuMoveSound = 55;
constexpr int16_t MenuSelectSound = 56;
constexpr int ItemListLastLine = 20;
constexpr int StoreGraphicColumn = 28;

// Stands in while nothing is installed, so `GetStoreScreenHandlers` can return a reference at any
// time.
StoreScreenHandlers LeastHandlers;
StoreScreenHandlers *InstalledHandlers = nullptr;

struct OptionEntry {
	std::string towner;
	std::vector<TownerDialogOption> options;
};
// `FindTownerDialogOptions` returns pointers into this vector. A later registration or a clear can
// invalidate them, so they are looked up anew for each use.
std::vector<OptionEntry> DialogOptions;

// The index is not checked here; callers pass 0 to StoreLines - 1.
bool IsSelectable(int line)
{
	return Store.lines[static_cast<size_t>(line)].kind == StoreLineKind::Selectable;
}

// In an item list Back counts even while it is a plain label. It can then be clicked, although
// stepping with the keys passes it by.
bool IsActivatable(int line)
{
	return IsSelectable(line) || (Store.hasItemList && line == BackLineIndex());
}

int LineHeight()
{
	return IsCjkStoreLanguage() ? 13 : 12;
}

void ClearLine(StoreLine &line)
{
	line.text.clear();
	line.price = 0;
	line.y = 0;
	line.flags = UiFlags::None;
	line.kind = StoreLineKind::Label;
	line.x = 0;
	line.yOffset = 0;
	line.itemGraphic = -1;
	line.graphicIndent = false;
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
	if (!IsQuestTextShown())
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
	// `OpenStore` may refuse, or fall back to another screen when the stock is empty. The saved
	// line and scroll position belong to the wanted screen only.
	if (Store.activeScreen != screen)
		return;
	if (Store.hasItemList) {
		// The list may be shorter than when the position was saved, for instance after its last
		// item was sold.
		Store.scrollPos = std::clamp(scroll, 0, Store.maxScroll);
		RefreshStoreList();
	}
	// A line of -1, or one that can no longer be activated, keeps the selection `OpenStore` made.
	if (line >= 0 && line < StoreLines && IsActivatable(line))
		Store.selectedLine = line;
}

void ReturnToReturnScreen()
{
	ReturnTo(Store.returnScreen, Store.returnLine, Store.returnScrollPos);
}

bool IsMainScreen(StoreScreen screen)
{
	// The screens with a towner name are the main menus; only they report an opening to the
	// handlers and take extra options.
	return !TownerNameOfScreen(screen).empty();
}

/// The parent of each screen and the line selected there; None closes the store.
struct Parent {
	StoreScreen screen;
	int line;
};

// The line numbers have to match the places where the handlers build the menu entries. A line that
// does not fit is ignored by `ReturnTo`, which leaves the first selectable line chosen.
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
	if (last > 10) {
		// Options fill the blank even lines from 10 up to, but not including, the last selectable
		// line: with that one at 22, the candidates are 10 to 20.
		for (int line = 10; line < last && next < options->size(); line += 2) {
			StoreLine &entry = Store.lines[static_cast<size_t>(line)];
			if (!entry.text.empty())
				continue;
			const TownerDialogOption &option = (*options)[next];
			// The label is asked for each time the menu opens, so an option can come and go. An
			// empty one hides the option, and the blank line it would have had stays blank.
			std::string label = option.label ? option.label() : std::string();
			if (!label.empty()) {
				SetStoreLine(line, label, UiFlags::AlignCenter | UiFlags::ColorWhite, StoreLineKind::Selectable);
				// Stores the option's place in the registered list, not its place on the screen,
				// because hidden options make the two differ.
				Store.extraOptionAt[static_cast<size_t>(line)] = { next, true };
			}
			++next;
		}
	}
	if (next < options->size())
		LogWarn("Towner \"{}\" dialog: {} extra option(s) could not be placed (no empty lines)", name, options->size() - next);
}

/// Moves the selection one step, over the item list's scroll position at its edges.
void StepSelection(bool down)
{
	const int line = Store.selectedLine;
	// At the edges of an item list the step scrolls the list and leaves the selection in place. At
	// the end of the scroll range nothing moves, so stepping does not go from an item to Back.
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
	// A line of text counts as 18 pixels tall here, more than its 13-pixel slot. The first 5
	// pixels of a blank slot below a line at its normal height therefore still belong to that
	// line.
	if (cjk && line >= 1 && Store.lines[static_cast<size_t>(line)].text.empty() && !Store.lines[static_cast<size_t>(line - 1)].text.empty()
	    && y - 32 < Store.lines[static_cast<size_t>(line - 1)].y + 18)
		--line;
	if (line <= 4)
		return -1;
	// Each limit is one more than `BackLineIndex` gives for the same case, so presses below Back
	// count as Back too. The two have to be changed together.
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
	if (delay > 0) {
		--delay;
		return;
	}
	PlaySfx(MenuMoveSound);
	StepSelection(down);
	// After a step the next ten calls only count down and the eleventh steps again. The first
	// press acts at once because the delay starts at -1.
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
	// A list without the empty slots. An entry number on this screen therefore counts occupied
	// slots and is not an index into `PremiumStock.items`.
	std::array<Item, PremiumStockCapacity> shown;
	int count = 0;
	for (int i = 0; i < PremiumStock.count; ++i) {
		if (!PremiumStock.items[static_cast<size_t>(i)].isEmpty())
			shown[static_cast<size_t>(count++)] = PremiumStock.items[static_cast<size_t>(i)];
	}
	ListStoreItems(shown.data(), count, Store.scrollPos, true);
}

Rectangle TextArea()
{
	return Store.wideLayout ? Rectangle { 32, 0, 575, 0 } : Rectangle { 352, 0, 255, 0 };
}

/// The pentagram left of the text and right of it (of the rectangle for left-aligned text), 13 below the
/// line's top. The left one ends at least 5 pixels before the text, so that a pentagram wider than 15 pixels
/// (the menu's) stands beside the text rather than over it.
void DrawSelectionMarkers(const Surface &out, Rectangle rect, const StoreLine &line, ClxSprite pentagram)
{
	// A 12-pixel pentagram keeps the gap of 20, while a 30-pixel one gets 35.
	const int leftGap = std::max(20, pentagram.width() + 5);
	const int width = MeasureTextWidth(line.text, FontSizeIndex(line.flags));
	int left = rect.x;
	int right = rect.x + rect.width;
	if (HasAnyOf(line.flags, UiFlags::AlignCenter)) {
		left = rect.x + (rect.width - width) / 2;
		right = left + width;
	} else if (HasAnyOf(line.flags, UiFlags::AlignRight)) {
		left = rect.x + rect.width - width;
	}
	RenderClxSprite(out, { left - leftGap, rect.y + 13 }, pentagram);
	RenderClxSprite(out, { right + 5, rect.y + 13 }, pentagram);
}

void DrawStoreLine(const Surface &out, int index, std::optional<ClxSprite> pentagram)
{
	const StoreLine &line = Store.lines[static_cast<size_t>(index)];
	const Rectangle area = TextArea();
	int width = area.width - 2 * line.x;
	// Makes the rows beside the scroll bar narrower, so that right-aligned prices end before it.
	if (Store.hasItemList && index >= 4 && index <= ItemListLastLine)
		width -= 9;
	Rectangle rect { area.x + line.x, 32 + line.y + line.yOffset, width, 0 };
	// Copied before the indent for the picture, so prices stay in the same column with and without
	// graphics.
	const Rectangle priceRect = rect;
	const bool graphics = *OptionsInstance().Gameplay.storeUi == StoreUi::ListWithGraphics;
	if (graphics && line.itemGraphic >= 0) {
		// The item's picture centred in a 28-pixel column at the line's left; a larger picture from the
		// reduced set, a red line's in red.
		const bool red = HasAnyOf(line.flags, UiFlags::ColorRed);
		std::optional<ClxSprite> sprite = GetItemServices().CursorSprite(line.itemGraphic + CursorFirstItem);
		bool reduced = false;
		if (sprite && (sprite->width() > StoreGraphicColumn || sprite->height() > StoreGraphicColumn)) {
			sprite = red ? HalfSizeItemImageRed(line.itemGraphic) : HalfSizeItemImage(line.itemGraphic);
			reduced = true;
		}
		if (sprite) {
			// Half the height is added to 18, which keeps the picture's centre about 18 pixels
			// below the line's top: a 28-pixel picture gets 32, a 20-pixel one 28.
			const int baseline = IsCjkStoreLanguage() ? 54 : (sprite->height() + 36) / 2;
			const Point bottomLeft { rect.x + (StoreGraphicColumn - sprite->width()) / 2, rect.y + baseline };
			// The reduced set already has its own red pictures; a full-size one is turned red
			// while it is drawn.
			if (reduced)
				RenderClxSprite(out, bottomLeft, *sprite);
			else
				DrawItemPicture(out, bottomLeft, *sprite, red);
		}
	}
	if (graphics && line.itemGraphic >= 0 && line.graphicIndent) {
		rect.x += 36;
		rect.width -= 20;
	}
	DrawString(out, line.text, rect, { .flags = line.flags });
	if (pentagram)
		DrawSelectionMarkers(out, rect, line, *pentagram);
	// A price of 0 shows nothing. The price keeps the line's colour bits but not its alignment, so
	// it goes to the right even on a centred line.
	if (line.price > 0)
		DrawString(out, FormatIntegerGrouped(line.price), priceRect, { .flags = static_cast<UiFlags>(static_cast<uint32_t>(line.flags) & UiFlagsColors) | UiFlags::AlignRight });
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
	// Without this, the next `RefreshStoreList` could list the stock again over the question, and
	// Back would count as a line to click.
	Store.hasItemList = false;
	ClearStoreLines(5, 23);
	const UiFlags colour = StoreItemColour(Store.dealItem);
	// The price shown is the `ivalue` of `dealItem`, so whoever sets up the deal has to store the
	// price there first.
	SetStoreLine(8, Store.dealItem.getName().str(), colour, StoreLineKind::Label, 20, Store.dealItem.ivalue);
	AddItemDetailLine(Store.dealItem, 9, colour, false);
	SetStoreLine(15, TranslateText(question), UiFlags::AlignCenter | UiFlags::ColorWhite, StoreLineKind::Label);
	// The first selectable line on the screen, so `OpenStore` starts with Yes selected.
	SetStoreLine(18, TranslateText("Yes"), UiFlags::AlignCenter | UiFlags::ColorWhite, StoreLineKind::Selectable);
	SetStoreLine(20, TranslateText("No"), UiFlags::AlignCenter | UiFlags::ColorWhite, StoreLineKind::Selectable);
}

} // namespace

StoreScreenHandlers &GetStoreScreenHandlers()
{
	return InstalledHandlers != nullptr ? *InstalledHandlers : LeastHandlers;
}

// Returns the earlier handlers so that a caller can put them back; null brings back the built-in
// ones. Only the pointer is kept, so the object has to live as long as it is installed.
StoreScreenHandlers *SetStoreScreenHandlers(StoreScreenHandlers *handlers)
{
	StoreScreenHandlers *previous = InstalledHandlers;
	InstalledHandlers = handlers;
	return previous;
}

bool IsCjkStoreLanguage()
{
	const std::string_view code = CurrentLanguageCode();
	// Compares the beginning only, so a code with a region after the language counts as well.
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
	// Added in 64 bits, so 2000000000 carried and 1000000000 stashed give 2147483647 instead of
	// overflowing.
	const int64_t total = static_cast<int64_t>(local != nullptr ? local->_pGold : 0) + Stash.gold;
	return static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

std::string StrCatNumber(const char *text, int64_t number)
{
	return fmt::format("{}{}", text != nullptr ? text : "(nullptr)", number);
}

void ClearStoreLines(int first, int end)
{
	for (int i = std::max(first, 0); i < std::min(end, StoreLines); ++i)
		ClearLine(Store.lines[static_cast<size_t>(i)]);
}

// Resets the offset, the picture and the indent, so callers set those after this call. `y` is left
// alone, because `LayoutStoreLines` works it out. A line outside the array is ignored.
void SetStoreLine(int line, std::string_view text, UiFlags flags, StoreLineKind kind, uint8_t x, int32_t price)
{
	if (line < 0 || line >= StoreLines)
		return;
	StoreLine &entry = Store.lines[static_cast<size_t>(line)];
	entry.text = text;
	entry.flags = flags;
	entry.kind = kind;
	entry.x = x;
	entry.price = price;
	entry.yOffset = 0;
	entry.itemGraphic = -1;
	entry.graphicIndent = false;
}

void SetDividerLine(int line)
{
	SetStoreLine(line, {}, UiFlags::None, StoreLineKind::Divider);
}

// For these languages the answer depends on `Store.hasItemList`, so a builder has to set that flag
// before it places the Back line.
int BackLineIndex()
{
	if (!IsCjkStoreLanguage())
		return 22;
	return Store.hasItemList ? 21 : 20;
}

void AddListBackLine(bool selectable)
{
	const int back = BackLineIndex();
	if (IsCjkStoreLanguage() && !selectable) {
		SetStoreLine(back, TranslateText("Back"), UiFlags::AlignRight | UiFlags::ColorWhite, StoreLineKind::Label);
		return;
	}
	SetDividerLine(back - 1);
	SetStoreLine(back, TranslateText("Back"), UiFlags::AlignCenter | UiFlags::ColorWhite, selectable ? StoreLineKind::Selectable : StoreLineKind::Label);
	// Set after `SetStoreLine`, which puts the offset back to 0.
	Store.lines[static_cast<size_t>(back)].yOffset = 6;
}

void AddMenuBackLine()
{
	const int back = BackLineIndex();
	SetStoreLine(back, TranslateText("Back"), UiFlags::AlignCenter | UiFlags::ColorWhite, StoreLineKind::Selectable);
	Store.lines[static_cast<size_t>(back)].yOffset = IsCjkStoreLanguage() ? 0 : 6;
}

UiFlags StoreItemColour(const Item &item)
{
	return item.getTextColorWithStatCheck();
}

int StoreEntryOfLine(int line)
{
	return Store.scrollPos + (line - Store.firstItemLine) / 4;
}

// Builds up to two lines, first the powers and charges, then the damage or armor, durability and
// requirements. Together with the name they stay within the four lines that `ListStoreItems` gives
// each entry.
void AddItemDetailLine(const Item &item, int line, UiFlags flags, bool graphicIndent)
{
	constexpr std::string_view Separator = ",  ";
	std::string first;
	auto append = [&](std::string &text, std::string_view part) {
		if (!text.empty())
			text += Separator;
		text += part;
	};
	// An unidentified item shows neither power, so the list does not give away what identifying
	// would reveal.
	if (item.identified) {
		if (item.prePower != item_effect_type::Invalid && item.magical != item_quality::Unique)
			append(first, ItemPowerText(item.prePower, item).str());
		if (item.sufPower != item_effect_type::Invalid)
			append(first, ItemPowerText(item.sufPower, item).str());
	}
	if (item.miscId == item_misc_id::Staff && item.maxCharges != 0)
		append(first, fmt::format(fmt::runtime(TranslateText("Charges: {:d}/{:d}")), item.charges, item.maxCharges));
	auto write = [&](int at, std::string_view text) {
		SetStoreLine(at, text, flags, StoreLineKind::Label, 40);
		// Set after `SetStoreLine`, which clears the indent, and checked here because that call
		// ignores a line outside the array without reporting it.
		if (at >= 0 && at < StoreLines)
			Store.lines[static_cast<size_t>(at)].graphicIndent = graphicIndent;
	};
	// An item without powers or charges uses no line for them, so its other details move up to the
	// line below the name.
	if (!first.empty()) {
		write(line, first);
		++line;
	}
	std::string second;
	if (item.type != ItemType::Misc) {
		if (item.itemClass == item_class::Weapon)
			second = fmt::format(fmt::runtime(TranslateText("Damage: {:d}-{:d}  ")), item.minDam, item.maxDam);
		else if (item.itemClass == item_class::Armor)
			second = fmt::format(fmt::runtime(TranslateText("Armor: {:d}  ")), item.AC);
		// A maximum of 0 or 255 is not shown as a number but as Indestructible. Items of type Misc
		// never get here and show no durability.
		if (item.maxDur != 0 && item.maxDur != 255)
			second += fmt::format(fmt::runtime(TranslateText("Dur: {:d}/{:d}")), item.durability, item.maxDur);
		else
			second += TranslateText("Indestructible");
	}
	if (item.minStr != 0 || item.minMag != 0 || item.minDex != 0) {
		if (!second.empty())
			second += Separator;
		second += TranslateText("Required:");
		if (item.minStr != 0)
			second += fmt::format(fmt::runtime(TranslateText(" {:d} Str")), item.minStr);
		if (item.minMag != 0)
			second += fmt::format(fmt::runtime(TranslateText(" {:d} Mag")), item.minMag);
		if (item.minDex != 0)
			second += fmt::format(fmt::runtime(TranslateText(" {:d} Dex")), item.minDex);
	}
	write(line, second);
}

// `first` is the entry shown at the top. With `keepSelection` this is a refresh that leaves
// `maxScroll` alone; without it the list is new and its scroll range is set.
void ListStoreItems(const Item *items, int count, int first, bool keepSelection)
{
	ClearStoreLines(StoreFirstItemLine, ItemListLastLine + 1);
	Store.firstItemLine = StoreFirstItemLine;
	for (int entry = std::max(first, 0), line = StoreFirstItemLine; entry < count && line <= 17; ++entry, line += 4) {
		const Item &item = items[entry];
		const UiFlags colour = StoreItemColour(item);
		// Identified items are priced by `ivalue` and the others by `value`, so a builder that
		// asks for a different price has to change the matching field of the items it passes.
		SetStoreLine(line, item.getName().str(), colour, StoreLineKind::Selectable, 20, item.identified ? item.ivalue : item.value);
		StoreLine &entryLine = Store.lines[static_cast<size_t>(line)];
		entryLine.itemGraphic = item.curs;
		entryLine.graphicIndent = true;
		AddItemDetailLine(item, line + 1, colour, true);
		Store.lastItemLine = line;
	}
	if (keepSelection) {
		const int selected = Store.selectedLine;
		// Scrolling or a shorter list can leave the selection on a blank line; it then moves to
		// the last entry shown. Back is exempt, because it may be a label and still be selected.
		if (selected != -1 && selected >= 0 && selected < StoreLines && !IsSelectable(selected) && selected != BackLineIndex())
			Store.selectedLine = Store.lastItemLine;
	} else {
		// Four entries fit on the screen, so 10 items give a largest scroll position of 6, and 4
		// or fewer give 0.
		Store.maxScroll = std::max(0, count - 4);
	}
}

// Works from the top down, because a line pushed lower also moves the line that follows directly.
void LayoutStoreLines()
{
	Store.lines[0].y = 0;
	const bool cjk = IsCjkStoreLanguage();
	for (int i = 1; i < StoreLines; ++i) {
		StoreLine &line = Store.lines[static_cast<size_t>(i)];
		if (!cjk) {
			line.y = 12 * i;
			continue;
		}
		const StoreLine &above = Store.lines[static_cast<size_t>(i - 1)];
		if (line.text.empty() || above.text.empty() || (line.kind == StoreLineKind::Selectable && above.kind == StoreLineKind::Selectable))
			line.y = 13 * i;
		else
			line.y = above.y + 18;
	}
}

void RefreshStoreList()
{
	if (Store.hasItemList) {
		// The active screen decides which stock is read, which is why `BuildScreen` sets it before
		// the handlers run.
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
	// Runs for screens without a list too, since drawing and the CJK click test read `y` from the
	// lines.
	LayoutStoreLines();
}

void OpenStore(StoreScreen screen)
{
	StoreScreenHandlers &handlers = GetStoreScreenHandlers();
	if (handlers.IsApplyingAuthorityCommand())
		return;
	// Built on every opening while this interface is chosen, because `CloseStore` releases the
	// pictures.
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
			// `StoreGoBack` starts from the active screen, so the list is made active first in
			// order to end up in the smith's menu.
			Store.activeScreen = StoreScreen::SmithBasicItems;
			Store.returnLine = 12;
			StoreGoBack();
			return;
		}
		break;
	case StoreScreen::SmithPremiumItems:
		// Premium slots can be empty between occupied ones, so a positive count alone does not
		// mean that there is something to show.
		if (std::none_of(PremiumStock.items.begin(), PremiumStock.items.begin() + std::clamp(PremiumStock.count, 0, PremiumStockCapacity),
		        [](const Item &item) { return !item.isEmpty(); })) {
			ReturnTo(StoreScreen::SmithMenu, 14, 0);
			return;
		}
		break;
	case StoreScreen::NotEnoughGold:
	case StoreScreen::NotEnoughRoom: {
		// The notice borrows the top lines of the screen it returns to. Its own text is the one
		// selectable line, so the selection lands on it.
		BuildScreen(Store.returnScreen);
		ClearStoreLines(5, 23);
		const bool gold = screen == StoreScreen::NotEnoughGold;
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
	// The switch above only checked that these two lists have stock; their lines are built here.
	switch (screen) {
	case StoreScreen::SmithBasicItems:
	case StoreScreen::SmithPremiumItems: BuildScreen(screen); break;
	default: break;
	}

	// Emptied before the options are placed, otherwise a line of the new screen could still run a
	// callback from the last menu.
	for (StoreExtraOptionSlot &slot : Store.extraOptionAt)
		slot = {};
	if (IsMainScreen(screen))
		PlaceExtraOptions(screen);
	Store.selectedLine = FirstSelectableLine();
	// Set last, because the notices and the confirmation build their return screen and leave that
	// one active.
	Store.activeScreen = screen;
}

void CloseStore()
{
	for (StoreLine &line : Store.lines) {
		line.text.clear();
		// Gives the memory of the texts back as well. The other fields of `Store`, such as the
		// return screen and the scroll position, keep their values.
		line.text.shrink_to_fit();
	}
	Store.activeScreen = StoreScreen::None;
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

void StoreGoBack()
{
	// A quest text lies over the store, so the first step back only closes the text.
	if (DismissQuestText())
		return;
	if (CurrentLevelType == 0)
		GetEngineServices().StopStreamedSpeech();
	const StoreScreen screen = Store.activeScreen;
	switch (screen) {
	case StoreScreen::None: return;
	case StoreScreen::NotEnoughGold:
	case StoreScreen::NotEnoughRoom:
	// These came from a list and go back to the saved line and scroll position, whereas the
	// screens handled below start again at the top.
	case StoreScreen::ConfirmDeal: ReturnToReturnScreen(); return;
	case StoreScreen::TalkTopics: ReturnTo(Store.returnScreen, Store.returnLine, 0); return;
	default: break;
	}
	const Parent parent = ParentOf(screen);
	// Screens without an entry in `ParentOf`, the main menus among them, end the visit.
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
	// The first press goes to the last visible entry, and only the next one scrolls by four. At
	// position 5 with a maximum of 6 it stops at 6.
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
	// Mirrors the page down: first to the top entry, then four entries back, no further than 0.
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
		const std::vector<TownerDialogOption> *options = FindTownerDialogOptions(TownerNameOfScreen(Store.activeScreen));
		// Closed before the callback runs, so that a screen opened by the callback stays open.
		Store.activeScreen = StoreScreen::None;
		// The index was stored when the menu opened and the options may have changed since, so
		// both the range and the callback are checked again.
		if (options != nullptr && index < options->size() && (*options)[index].select)
			(*options)[index].select();
		return;
	}
	if (!GetStoreScreenHandlers().Activate(Store.activeScreen))
		ReturnToReturnScreen();
}

bool ActivateStoreLineAt(int index)
{
	// Refused while a quest text shows, because `ActivateStoreLine` would then only dismiss the
	// text and the result would claim more than that.
	if (!IsStoreOpen() || IsQuestTextShown() || index < 0 || index >= StoreLines || !IsActivatable(index))
		return false;
	Store.selectedLine = index;
	ActivateStoreLine();
	return true;
}

void HandleStoreClick(Point position)
{
	// The left edge of the box that `DrawStore` places for the same layout.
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
	if (Store.selectedLine == -1 || !IsStoreOpen())
		return;
	// Presses in the scroll bar's column end here, so they never activate the row beside it.
	if (Store.hasItemList && position.x > 600) {
		const int y = position.y - 32;
		if (y >= 48 && y <= 59)
			PressArrow(Store.upArrowDelay, false);
		else if (y >= 240 && y <= 251)
			PressArrow(Store.downArrowDelay, true);
		return;
	}
	const int line = LineAtY(position.y);
	if (line < 0 || !IsActivatable(line))
		return;
	Store.selectedLine = line;
	ActivateStoreLine();
}

std::optional<Point> StoreLineClickPoint(int index)
{
	if (!IsStoreOpen() || IsQuestTextShown() || index < 0 || index >= StoreLines || !IsActivatable(index))
		return std::nullopt;
	const Rectangle area = TextArea();
	const Point point { area.x + area.width / 2, 32 + index * LineHeight() + LineHeight() / 2 };
	// Spacing and the joining of detail lines can send a press elsewhere, so the point is run
	// through the click test and offered only if it comes back to the same line.
	if (LineAtY(point.y) != index)
		return std::nullopt;
	return point;
}

// -1 means not pressed. A delay that has run down to 0 still draws the arrow as pressed, so 0
// would not do here.
void ResetStoreArrowRepeat()
{
	Store.upArrowDelay = -1;
	Store.downArrowDelay = -1;
}

void RefreshOpenStore()
{
	GetStoreScreenHandlers().RefreshVisualStore();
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
	// Menus, notices and confirmations are left alone; only the item lists depend on the stock or
	// the player's items.
	default: return;
	}
	const int selected = Store.selectedLine;
	const int scroll = Store.scrollPos;
	// Opening again resets the selection, so line and scroll position are saved above and restored
	// below as far as the new list allows. With an empty stock this may end in the smith's menu.
	OpenStore(Store.activeScreen);
	if (Store.hasItemList) {
		Store.scrollPos = std::clamp(scroll, 0, Store.maxScroll);
		RefreshStoreList();
	}
	if (selected >= 0 && selected < StoreLines && IsSelectable(selected))
		Store.selectedLine = selected;
}

void UseWideTextPanel()
{
	// With -1 the selection keys play their sound but move nothing, and clicks inside the panel
	// are ignored.
	Store.selectedLine = -1;
	Store.wideLayout = true;
}

std::vector<CollectedStoreLine> CollectStoreLines()
{
	// Brings texts, prices and heights up to date first, since the lines are copies that may lag
	// behind the stock.
	RefreshStoreList();
	std::vector<CollectedStoreLine> out;
	const int32_t height = LineHeight();
	for (int i = 0; i < StoreLines; ++i) {
		const StoreLine &line = Store.lines[static_cast<size_t>(i)];
		if (line.text.empty())
			continue;
		out.push_back({ i, line.y, height, line.price, line.itemGraphic, line.flags, IsActivatable(i), Store.selectedLine == i, line.text });
	}
	return out;
}

void DrawTextPanelDivider(const Surface &out, int y)
{
	const int x = Store.wideLayout ? 26 : 346;
	const int width = Store.wideLayout ? 587 : 267;
	if (out.surface == nullptr || y < 0 || y + 3 > out.h() || x + width > out.w() || out.h() <= 25)
		return;
	// Row 25 of the surface is copied three times to form the line, so the box has to be drawn
	// before any divider.
	for (int row = 0; row < 3; ++row)
		std::copy_n(out.at(x, 25), width, out.at(x, y + row));
}

int StoreScrollbarThumbOffset()
{
	// Also keeps the division below away from zero when there is a single entry.
	if (Store.listCount < 2)
		return 0;
	// Back is not an item row, so while it is selected the thumb goes by the remembered
	// `returnLine`.
	const int line = Store.selectedLine == BackLineIndex() ? Store.returnLine : Store.selectedLine;
	// Works in thousandths: ten entries with scrollPos 4 and the top row selected give 4000 / 9 =
	// 444, and 444 * 168 / 1000 puts the thumb 74 pixels down.
	const int share = ((line - Store.firstItemLine) / 4 + Store.scrollPos) * 1000 / (Store.listCount - 1);
	return share * (ItemListLastLine - 4 - 2) * 12 / 1000;
}

void DrawStoreScrollbar(const Surface &out, ClxSpriteList slider, int firstLine, int lastLine)
{
	const auto piece = [&](StoreScrollbarPiece kind, int y) {
		const uint32_t frame = StoreScrollbarFirstFrame + static_cast<uint32_t>(kind);
		// A sprite list with fewer frames leaves pieces out instead of reading past its end.
		if (frame < slider.numSprites())
			RenderClxSprite(out, { 601, y }, slider[frame]);
	};
	const int top = firstLine * 12 + 44;
	const int bottom = lastLine * 12 + 44;
	piece(Store.upArrowDelay != -1 ? StoreScrollbarPiece::UpArrowPressed : StoreScrollbarPiece::UpArrow, top);
	piece(Store.downArrowDelay != -1 ? StoreScrollbarPiece::DownArrowPressed : StoreScrollbarPiece::DownArrow, bottom);
	for (int y = top + 12; y < bottom; y += 12)
		piece(StoreScrollbarPiece::Bar, y);
	piece(StoreScrollbarPiece::Thumb, firstLine * 12 + 56 + StoreScrollbarThumbOffset());
}

void DrawStore(const Surface &out, std::optional<ClxSprite> pentagram, const StorePanelArt &art)
{
	// Positions here are fixed for a 640 by 480 interface, so a smaller surface gets nothing.
	if (out.surface == nullptr || out.w() < 640 || out.h() < 480)
		return;
	if (const std::optional<ClxSprite> &box = Store.wideLayout ? art.wideBox : art.narrowBox; box)
		RenderClxSprite(out, Store.wideLayout ? Point { 24, 327 } : Point { 344, 327 }, *box);
	if (Store.wideLayout)
		FillSurfaceRect(out, 27, 28, 585, 297);
	else
		FillSurfaceRect(out, 347, 28, 265, 297);
	// Comes before the loop, which needs the current texts and their `y` values.
	RefreshStoreList();
	const int dividerY = IsCjkStoreLanguage() ? 41 : 38;
	for (int i = 0; i < StoreLines; ++i) {
		const StoreLine &line = Store.lines[static_cast<size_t>(i)];
		if (line.kind == StoreLineKind::Divider)
			DrawTextPanelDivider(out, dividerY + line.y);
		else if (!line.text.empty() && 32 + line.y < out.h())
			DrawStoreLine(out, i, i == Store.selectedLine ? pentagram : std::nullopt);
	}
	if (Store.showGold) {
		const Rectangle area = TextArea();
		const Rectangle rect { area.x + 28, 32 + Store.lines[1].y, area.width - 56, 0 };
		DrawString(out, fmt::format(fmt::runtime(TranslateText("Your gold: {:s}")), FormatIntegerGrouped(StoreGoldTotal())), rect,
		    { .flags = UiFlags::AlignRight | UiFlags::ColorWhitegold });
	}
	if (Store.hasItemList && art.slider)
		DrawStoreScrollbar(out, *art.slider, 4, ItemListLastLine);
}

// Options are found by comparing these names exactly, so a registration has to use the same
// spelling.
std::string_view TownerNameOfScreen(StoreScreen screen)
{
	switch (screen) {
	case StoreScreen::SmithMenu: return "rurozeva";
	case StoreScreen::WitchMenu: return "riziv";
	case StoreScreen::VazoMenu: return "vazo";
	case StoreScreen::HealerMenu: return "viraz";
	case StoreScreen::StorytellerMenu: return "voru";
	case StoreScreen::TavernMenu: return "redez";
	case StoreScreen::DrunkMenu: return "zazozud";
	case StoreScreen::BarmaidMenu: return "derudiv";
	default: return {};
	}
}

void RegisterTownerDialogOption(std::string_view towner, std::function<std::string()> label, std::function<void()> select)
{
	// An unknown name is only logged. The option is still kept, but no menu shows it unless
	// `TownerNameOfScreen` returns that name.
	if (std::find(KnownTownerNames.begin(), KnownTownerNames.end(), towner) == KnownTownerNames.end())
		LogWarn("RegisterTownerDialogOption: unknown towner name \"{}\"", towner);
	auto found = std::find_if(DialogOptions.begin(), DialogOptions.end(), [&](const OptionEntry &entry) { return entry.towner == towner; });
	if (found == DialogOptions.end()) {
		DialogOptions.push_back({ std::string(towner), {} });
		found = DialogOptions.end() - 1;
	}
	found->options.push_back({ std::move(label), std::move(select) });
}

void ClearTownerDialogOptions()
{
	DialogOptions.clear();
	// The slots hold indices into the lists just dropped; clearing them stops an open menu's line
	// from being treated as an extra option.
	for (StoreExtraOptionSlot &slot : Store.extraOptionAt)
		slot = {};
}

const std::vector<TownerDialogOption> *FindTownerDialogOptions(std::string_view towner)
{
	for (const OptionEntry &entry : DialogOptions) {
		if (entry.towner == towner)
			return &entry.options;
	}
	return nullptr;
}

} // namespace morvellian
