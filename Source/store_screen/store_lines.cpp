// The store screens' line building for the screens' owners: clearing and setting lines, the dividers and
// back lines, an item's detail lines and the item lists of four lines per entry, and the layout of the
// lines' heights.
#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "item_generation/item_info.hpp"
#include "store_screen/store_screen.hpp"
#include "store_screen/store_screen_support.hpp"
#include "text/translate.hpp"

namespace morvellian {

using store_support::IsSelectable;
using store_support::ItemListLastLine;

namespace {

// Puts every field back to its default value, so nothing of a former screen, such as a price or an
// item graphic, shows through when a builder sets only some lines.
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

} // namespace

void ClearStoreLines(int first, int end)
{
	for (int i = std::max(first, 0); i < std::min(end, StoreLines); ++i)
		ClearLine(Store.lines[static_cast<size_t>(i)]);
}

void SetStoreLine(int line, std::string_view text, UiFlags flags, StoreLineKind kind, uint8_t x, int32_t price)
{
	// A line outside the array is ignored silently, so builders may compute line numbers without
	// checking them first.
	if (line < 0 || line >= StoreLines)
		return;
	StoreLine &entry = Store.lines[static_cast<size_t>(line)];
	entry.text = text;
	entry.flags = flags;
	entry.kind = kind;
	entry.x = x;
	entry.price = price;
	// These three fields go back to their defaults on every call, so a caller that wants an
	// offset, a graphic or an indent must set it afterwards. The y position stays as it was until
	// LayoutStoreLines runs.
	entry.yOffset = 0;
	entry.itemGraphic = -1;
	entry.graphicIndent = false;
}

void SetDividerLine(int line)
{
	SetStoreLine(line, {}, UiFlags::None, StoreLineKind::Divider);
}

// The answer depends on Store.hasItemList in the Chinese, Japanese and Korean layouts, so a
// builder has to set that flag before it places the back line. LineAtY keeps matching limits, each
// one higher than the value here.
int BackLineIndex()
{
	if (!IsCjkStoreLanguage())
		return 22;
	return Store.hasItemList ? 21 : 20;
}

void AddListBackLine(bool selectable)
{
	const int back = BackLineIndex();
	// This variant has neither divider nor offset. Its line is only a label, yet IsActivatable
	// still accepts it while the screen has an item list.
	if (IsCjkStoreLanguage() && !selectable) {
		SetStoreLine(back, TranslateText("Back"), UiFlags::AlignRight | UiFlags::ColorWhite, StoreLineKind::Label);
		return;
	}
	SetDividerLine(back - 1);
	SetStoreLine(back, TranslateText("Back"), UiFlags::AlignCenter | UiFlags::ColorWhite, selectable ? StoreLineKind::Selectable : StoreLineKind::Label);
	// Must follow SetStoreLine, which sets the offset to 0.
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

// Writes one or two lines. Powers and charges come first, and when there are none the line with
// damage, durability and requirements moves up into their place.
void AddStoreItemDetailLines(const Item &item, int line, UiFlags flags, bool graphicIndent)
{
	constexpr std::string_view Separator = ",  ";
	std::string first;
	auto append = [&](std::string &text, std::string_view part) {
		if (!text.empty())
			text += Separator;
		text += part;
	};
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
		// SetStoreLine checks the line itself, but this direct access to the array needs its own
		// check.
		if (at >= 0 && at < StoreLines)
			Store.lines[static_cast<size_t>(at)].graphicIndent = graphicIndent;
	};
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
		// A maximum durability of 0 or 255 marks an item that does not wear out.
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

// Each entry takes four lines: the name, up to two detail lines and a blank rest. A first build
// passes keepSelection false, which sets the scroll range; a refresh passes true, which leaves the
// range alone and only repairs the selection.
void ListStoreItems(const Item *items, int count, int first, bool keepSelection)
{
	ClearStoreLines(StoreFirstItemLine, ItemListLastLine + 1);
	Store.firstItemLine = StoreFirstItemLine;
	for (int entry = std::max(first, 0), line = StoreFirstItemLine; entry < count && line <= 17; ++entry, line += 4) {
		const Item &item = items[entry];
		const UiFlags colour = StoreItemColour(item);
		SetStoreLine(line, item.getName().str(), colour, StoreLineKind::Selectable, 20, item.identified ? item.ivalue : item.value);
		StoreLine &entryLine = Store.lines[static_cast<size_t>(line)];
		entryLine.itemGraphic = item.curs;
		entryLine.graphicIndent = true;
		AddStoreItemDetailLines(item, line + 1, colour, true);
		Store.lastItemLine = line;
	}
	if (keepSelection) {
		const int selected = Store.selectedLine;
		if (selected != -1 && selected >= 0 && selected < StoreLines && !IsSelectable(selected) && selected != BackLineIndex())
			Store.selectedLine = Store.lastItemLine;
	} else {
		// The last page stays full: 9 entries give 5, so the furthest page shows entries 5 to 8.
		Store.maxScroll = std::max(0, count - 4);
	}
}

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

} // namespace morvellian
