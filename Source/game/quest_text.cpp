/*
 * Plays a text's speech and draws its words rising through a darkened box. InstallQuestText
 * registers BeginQuestText as the starter, which stamps the opening time that DrawQuestTextBox
 * later turns into a scroll offset. Drawing and closing depend on OpenPanels.questText, which is
 * only cleared here, so whoever opens the box must set it along with QuestTextId.
 */
#include "game/quest_text.hpp"

#include <algorithm>
#include <string>

#include <SDL.h>

#include "engine/lifecycle.hpp"
#include "fonts/fonts.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "sound/effects.hpp"
#include "menus/engine_services.hpp"
#include "text/translate.hpp"
#include "world/text_data.hpp"

namespace morvellian {

namespace {

constexpr Rectangle QuestTextBoxRect { 24, 32, 591, 303 };
/// Pixels the text moves up per second.
constexpr int32_t ScrollPixelsPerSecond = 20;

int32_t openedAtMs = 0;

int32_t NowMs()
{
	return EmbeddedFlag ? HostClockMs() : static_cast<int32_t>(SDL_GetTicks());
}

} // namespace

void BeginQuestText(int16_t text)
{
	openedAtMs = NowMs();
	const TextData *data = FindTextData(text);
	if (data != nullptr && data->sfxnr >= 0)
		PlaySfx(data->sfxnr);
}

void CloseQuestTextBox()
{
	// Without this check, closing with no quest text open would still stop streamed speech.
	if (!OpenPanels.questText)
		return;
	OpenPanels.questText = false;
	GetEngineServices().StopStreamedSpeech();
}

void DrawQuestTextBox(const Surface &out)
{
	if (!OpenPanels.questText)
		return;
	const TextData *data = FindTextData(QuestTextId);
	if (data == nullptr)
		return;
	const Rectangle panel = MainPanelRect();
	const int x = std::max(0, (out.w() - QuestTextBoxRect.width) / 2);
	// Moves the box up when the panel leaves too little room: with the panel's top at 300, 300 -
	// 303 is negative, so y becomes 0.
	const int y = std::min(QuestTextBoxRect.y, std::max(0, panel.y - QuestTextBoxRect.height));
	const int width = std::min(QuestTextBoxRect.width, out.w() - x);
	const int height = std::min(QuestTextBoxRect.height, out.h() - y);
	if (width <= 0 || height <= 0)
		return;
	// A dark box: every other pixel black, the view showing through the rest.
	for (int row = 0; row < height; ++row) {
		uint8_t *line = out.at(x, y + row);
		// Starting at row % 2 shifts odd rows by one pixel, giving a checkerboard instead of
		// stripes.
		for (int column = row % 2; column < width; column += 2)
			line[column] = 0;
	}
	const int inner = width - 2 * 24;
	const std::string text = WordWrapText(TranslateText(data->text), inner, 0);
	const Surface box = out.subregion(x + 24, y + 16, inner, height - 32);
	// A scrolling text rises from the box's bottom; another stands at its top.
	const int top = data->scrlltxt ? box.h() - std::max(0, (NowMs() - openedAtMs) * ScrollPixelsPerSecond / 1000) : 0;
	// At full height the inner box is 271 high, so after 1500 ms a scrolling text starts at 271 -
	// 30 = 241.
	DrawString(box, text, { 0, top, inner, 0 }, { UiFlags::ColorGold | UiFlags::AlignCenter });
}

void InstallQuestText()
{
	SetQuestTextStarter(BeginQuestText);
}

} // namespace morvellian
