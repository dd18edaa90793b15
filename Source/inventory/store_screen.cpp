#include "inventory/store_screen.hpp"

#include <algorithm>

#include "options/language_code_entry.hpp"
#include "panels/panel_state.hpp"

namespace morvellian {

StoreScreenState StoreScreen;

namespace {

bool IsCjkLanguage()
{
	const std::string_view code = CurrentLanguageCode();
	return code.starts_with("zh") || code.starts_with("ja") || code.starts_with("ko");
}

/// The line that leads back on a screen with a scroll bar: 22, or 21 in Chinese, Japanese and Korean; 20
/// on a screen without one.
int BackLine()
{
	if (!StoreScreen.hasScrollbar)
		return 20;
	return IsCjkLanguage() ? 21 : 22;
}

bool IsChoosable(int index)
{
	const StoreLine &line = StoreScreen.lines[index];
	return line.kind == StoreLineSelectable || (StoreScreen.hasScrollbar && index == BackLine());
}

/// Moves the selection by `step` to the next selectable line, wrapping around.
void StepSelection(int step)
{
	int line = StoreScreen.selectedLine;
	for (int i = 0; i < StoreLines; ++i) {
		line = (line + step + StoreLines) % StoreLines;
		if (StoreScreen.lines[line].kind == StoreLineSelectable) {
			StoreScreen.selectedLine = line;
			return;
		}
	}
}

} // namespace

bool IsStoreOpen()
{
	return StoreScreen.active != 0;
}

bool StoreHasScrollbar()
{
	return StoreScreen.hasScrollbar;
}

std::vector<CollectedStoreLine> CollectStoreLines()
{
	std::vector<CollectedStoreLine> out;
	const int32_t lineHeight = IsCjkLanguage() ? 13 : 12;
	for (int i = 0; i < StoreLines; ++i) {
		const StoreLine &line = StoreScreen.lines[i];
		if (line.text.empty())
			continue;
		out.push_back({ i, line.y, lineHeight, line.value, line.cursorGraphic, line.flags, IsChoosable(i), StoreScreen.selectedLine == i, line.text });
	}
	return out;
}

bool StoreSelectLine(int index)
{
	if (!IsStoreOpen() || IsQuestTextShown() || index < 0 || index >= StoreLines || !IsChoosable(index))
		return false;
	StoreScreen.selectedLine = index;
	return true;
}

void StoreGoBack()
{
	StoreScreen.active = StoreScreen.previous;
	StoreScreen.previous = 0;
	StoreScreen.selectedLine = -1;
}

void StoreScrollPageUp()
{
	if (StoreScreen.selectedLine >= 0)
		StoreScreen.selectedLine = std::max(0, StoreScreen.selectedLine - 4);
}

void StoreScrollPageDown()
{
	if (StoreScreen.selectedLine >= 0)
		StoreScreen.selectedLine = std::min(StoreLines - 1, StoreScreen.selectedLine + 4);
}

void StoreSelectNextLine()
{
	StepSelection(1);
}

void StoreSelectPreviousLine()
{
	StepSelection(-1);
}

int32_t StoreSpendableGold(const Player &player)
{
	return player._pGold + StoreScreen.stashGold;
}

} // namespace morvellian
