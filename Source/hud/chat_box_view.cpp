#include "hud/chat_box_view.hpp"

#include <cstddef>
#include <cstring>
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

namespace morvellian {

void DrawChatBox(const Surface &out)
{
	if (!IsChatOpen())
		return;
	const Rectangle panel = MainPanelRect();
	// The box's art is the talk panel copy that the main panel shows while the line is open.
	const std::string_view text { ChatBox.input.data(), ::strnlen(ChatBox.input.data(), ChatBox.input.size()) };
	DrawString(out, text, { panel.x + 200, panel.y + 10, 250, 39 }, { .flags = UiFlags::ColorWhite | UiFlags::PentaCursor, .spacing = 1 });
	if (IsCompanionPartyActive()) {
		DrawString(out, TranslateText("Rogue or Sorcerer + order"), { panel.x + 200, panel.y + 70, 204, 0 }, { .flags = UiFlags::ColorWhite, .spacing = 1 });
		return;
	}
	for (int row = 0; row < ChatPlayerSlots - 1; ++row) {
		const int slot = TalkButtonPlayer(row);
		if (slot < 0)
			continue;
		const bool pressed = ChatBox.pressedTalkButtons[static_cast<std::size_t>(row)];
		const bool heard = ChatBox.whisper[static_cast<std::size_t>(slot)];
		// The panel art shows a released "voice" button; the other looks come from the talk strip.
		if (!TalkButtonStates.empty() && (pressed || !heard)) {
			const uint16_t look = pressed ? (heard ? 2 : 1) : 0;
			DrawSpriteTopLeft(out, { panel.x + TalkButtonColumn.x, panel.y + TalkButtonColumn.y + 18 * row }, TalkButtonStates[look]);
		}
		if (static_cast<std::size_t>(slot) >= PlayerTable.size())
			continue;
		const Player &player = PlayerTable[static_cast<std::size_t>(slot)];
		if (!player._pActive)
			continue;
		DrawString(out, player._pName, { panel.x + 246, panel.y + 70 + 18 * row, 204, 0 },
		    { .flags = player._pFriendlyMode ? UiFlags::ColorWhitegold : UiFlags::ColorRed, .spacing = 1 });
	}
}

} // namespace morvellian
