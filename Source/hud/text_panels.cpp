/*
 * Draws two text panels: the quest log on the left panel and the chat history in a wide box. Both
 * put their art down first and the text over it, and both still draw their text when the art is
 * absent. The quest log art is loaded and released here, together with a flag that tells the
 * drawing whether a title is needed.
 */
#include "hud/text_panels.hpp"

#include <fmt/format.h>

#include "chat/chat_log.hpp"
#include "fonts/fonts.hpp"
#include "hud/hud_drawing.hpp"
#include "hud/party_panel.hpp"
#include "panels/panel_layout.hpp"
#include "quests/quest_log.hpp"
#include "render/clx_loading.hpp"
#include "utils/display.hpp"
#include "text/translate.hpp"
#include "world/quest_data.hpp"

namespace morvellian {

namespace {

OwnedClxSpriteSet QuestLogArt;
/// The core's own art carries no title; the classic art has it drawn in.
bool QuestLogArtTitled = false;

/// The chat history's box within the 640 x 480 interface rectangle, as the store's wide box lies.
constexpr Point ChatBoxCorner { 24, 28 };
constexpr int ChatFirstRowY = 36;
constexpr int ChatRowHeight = 13;

} // namespace

std::expected<void, std::string> LoadQuestLogArt()
{
	// The list in "data\quest.clx" wins, and the classic sprite is tried when it is empty. Failure
	// of both is not an error: the function still succeeds and the title flag stays false, so the
	// panel draws its own title.
	QuestLogArt = LoadOptionalClxList("data\\quest.clx");
	QuestLogArtTitled = false;
	if (QuestLogArt.empty()) {
		if (std::expected<OwnedClxSpriteSet, std::string> classic = TryLoadCelSprite("data\\quest", 320); classic) {
			QuestLogArt = std::move(*classic);
			QuestLogArtTitled = true;
		}
	}
	return {};
}

void FreeQuestLogArt()
{
	QuestLogArt.reset();
}

void DrawQuestLogPanel(const Surface &out)
{
	const Rectangle panel = LeftPanelRect();
	if (!QuestLogArt.empty())
		DrawSpriteTopLeft(out, { panel.x, panel.y }, QuestLogArt.listFor(0)[0]);
	if (!QuestLogArtTitled)
		DrawString(out, TranslateText("Quest Log"), { panel.x, panel.y + 6, panel.width, 16 }, { UiFlags::AlignCenter | UiFlags::ColorWhitegold });
	const int count = static_cast<int>(QuestLog.entries.size());
	// Runs one line past the entries; that extra line closes the log and can be selected like a
	// quest, so an empty log still shows it.
	for (int line = 0; line <= count; ++line) {
		const bool selected = line == QuestLog.selected;
		std::string_view text;
		UiFlags colour = UiFlags::ColorWhite;
		if (line < count) {
			const auto row = static_cast<size_t>(QuestLog.entries[static_cast<size_t>(line)]);
			// An entry outside the quest table gives an empty text but keeps its line, so the
			// lines below do not move.
			text = row < QuestDataTable.size() ? TranslateText(QuestDataTable[row].name) : std::string_view {};
			colour = UiFlags::ColorWhitegold;
		} else {
			text = TranslateText("Close Quest Log");
		}
		if (selected)
			colour = UiFlags::ColorGold;
		const int y = QuestLogLineY(line);
		// QuestLogLineY gives the middle of the line, hence the 8 pixels up for a box 16 high. The
		// text spans x offsets 32 to 288, and the stars of the selected line fill the 16 pixels on
		// either side.
		DrawString(out, text, { panel.x + 32, panel.y + y - 8, 256, 16 }, { UiFlags::AlignCenter | UiFlags::VerticalCenter | colour });
		if (selected) {
			DrawString(out, "*", { panel.x + 16, panel.y + y - 8, 16, 16 }, { UiFlags::AlignCenter | UiFlags::VerticalCenter | UiFlags::ColorGold });
			DrawString(out, "*", { panel.x + 288, panel.y + y - 8, 16, 16 }, { UiFlags::AlignCenter | UiFlags::VerticalCenter | UiFlags::ColorGold });
		}
	}
}

void DrawChatHistoryPanel(const Surface &out)
{
	const Rectangle &ui = GetUiRectangle();
	const Point corner { ui.x + ChatBoxCorner.x, ui.y + ChatBoxCorner.y };
	if (!WideTextBoxArt.empty())
		DrawSpriteTopLeft(out, corner, WideTextBoxArt.listFor(0)[0]);
	// Counts the whole log, while the rows below are just those ChatHistoryShownRows hands over.
	const std::string title = fmt::format(fmt::runtime(TranslateText("Chat History (Messages: {:d})")), ChatLogLines().size());
	DrawString(out, title, { corner.x, corner.y + 8, 591, 16 }, { UiFlags::AlignCenter | UiFlags::ColorWhitegold });
	// Rows follow at a fixed pitch below the title: the first lies 36 pixels under the box's
	// corner, the third at 36 + 2 x 13 = 62.
	int y = corner.y + ChatFirstRowY;
	for (const ChatHistoryRow &row : ChatHistoryShownRows()) {
		DrawString(out, row.text, { corner.x + 24, y, ChatHistoryRowWidth, ChatRowHeight }, { row.colour });
		y += ChatRowHeight;
	}
}

} // namespace morvellian
