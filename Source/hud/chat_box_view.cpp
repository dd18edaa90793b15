/*
 * Draws the open chat line and, under it, either the companion order hint or the talk buttons with
 * player names. Each draw first measures the typed text and shortens the shared ChatBox input if
 * it has outgrown its box, so drawing can change the chat state.
 */
#include "hud/chat_box_view.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "chat/chat_box.hpp"
#include "engine/lifecycle.hpp"
#include "fonts/fonts.hpp"
#include "hud/control_panel.hpp"
#include "hud/hud_drawing.hpp"
#include "panels/panel_layout.hpp"
#include "players/companion_party.hpp"
#include "players/player.hpp"
#include "text/translate.hpp"
#include "text/ui_flags.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

std::string_view ChatTextThatFits(std::string_view text)
{
	const auto fits = [](std::string_view line) {
		const std::string wrapped = WordWrapText(line, ChatTextBox.width, 0, 1);
		int rows = 0;
		// The <= counts an empty last row after a trailing line break, and makes empty text one
		// row.
		for (std::size_t start = 0; start <= wrapped.size(); ++rows) {
			const std::size_t end = std::min(wrapped.find('\n', start), wrapped.size());
			// Wrapping may leave a single long word wider than the box, so every row is measured
			// as well.
			if (MeasureTextWidth(std::string_view(wrapped).substr(start, end - start), 0, 1) > ChatTextBox.width)
				return false;
			start = end + 1;
		}
		return rows * GetTextLineHeight(line, 0) <= ChatTextBox.height;
	};
	// Drops one character at a time from the end and wraps again, as a shorter text can break
	// differently.
	while (!text.empty() && !fits(text))
		text = TruncateUtf8View(text, text.size() - 1);
	return text;
}

void DrawChatBox(const Surface &out)
{
	if (!IsChatOpen())
		return;
	const Rectangle panel = MainPanelRect();
	// The box's art is the talk panel copy that the main panel shows while the line is open.
	const std::string_view typed { ChatBox.input.data(), ::strnlen(ChatBox.input.data(), ChatBox.input.size()) };
	const std::string_view kept = ChatTextThatFits(typed);
	// The view kept still points into ChatBox.input and is drawn below, so the cut must leave its
	// bytes in place.
	if (kept.size() < typed.size())
		CutChatInput(kept.size());
	const Rectangle box { panel.x + ChatTextBox.x, panel.y + ChatTextBox.y, ChatTextBox.width, ChatTextBox.height };
	DrawEditText(out, WordWrapText(kept, ChatTextBox.width, 0, 1), box, { .flags = UiFlags::ColorWhite, .spacing = 1 },
	    { .cursor = ChatBox.cursor.position, .selectionStart = ChatBox.cursor.selectionStart, .selectionEnd = ChatBox.cursor.selectionEnd, .highlight = ChatSelectionColour });
	if (IsCompanionPartyActive()) {
		DrawString(out, TranslateText("Rogue or Sorcerer + order"), { panel.x + 200, panel.y + 70, 204, 0 }, { .flags = UiFlags::ColorWhite, .spacing = 1 });
		return;
	}
	for (int row = 0; row < ChatPlayerSlots - 1; ++row) {
		const int slot = TalkButtonPlayer(row);
		// A skipped row keeps its space; later rows do not move up.
		if (slot < 0)
			continue;
		const bool pressed = ChatBox.pressedTalkButtons[static_cast<std::size_t>(row)];
		const bool heard = ChatBox.whisper[static_cast<std::size_t>(slot)];
		// The panel art shows a released "voice" button; the other looks come from the talk strip.
		if (!TalkButtonStates.empty() && (pressed || !heard)) {
			// The numbers follow the frame order set by BuildTalkButtons: 0 released "mute", 1
			// pushed "mute", 2 pushed "voice".
			const uint16_t look = pressed ? (heard ? 2 : 1) : 0;
			DrawSpriteTopLeft(out, { panel.x + TalkButtonColumn.x, panel.y + TalkButtonColumn.y + 18 * row }, TalkButtonStates[look]);
		}
		if (static_cast<std::size_t>(slot) >= PlayerTable.size())
			continue;
		const Player &player = PlayerTable[static_cast<std::size_t>(slot)];
		// An inactive player's row has a button but no name.
		if (!player._pActive)
			continue;
		DrawString(out, player._pName, { panel.x + 246, panel.y + 70 + 18 * row, 204, 0 },
		    { .flags = player._pFriendlyMode ? UiFlags::ColorWhitegold : UiFlags::ColorRed, .spacing = 1 });
	}
}

} // namespace morvellian
