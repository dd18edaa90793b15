/*
 * Keeps the recent messages in PlayerMessages and stacks them upwards from the main panel. Both
 * Add functions cut the text, make room at index 0, overwrite that entry and pass the line on to
 * the chat history. Layout is separate from drawing: LayOutPlayerMessages works out the bands for
 * a given time and width, and DrawPlayerMessages paints them. The layout relies on the entries
 * being ordered by age.
 */
#include "hud/player_messages.hpp"

#include "chat/chat_log.hpp"

#include <algorithm>

#include <SDL.h>
#include <fmt/format.h>

#include "fonts/fonts.hpp"
#include "host_interface/host_interface.hpp"
#include "hud/player_services.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "render/ui_canvas.hpp"
#include "text/translate.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

std::array<PlayerMessageEntry, PlayerMessageCount> PlayerMessages;

namespace {

/// Moves entries 0-6 to 1-7 (the oldest is dropped) and returns entry 0.
PlayerMessageEntry &MakeRoom()
{
	// The ranges overlap and the entries move towards the end, so the move has to run from the
	// back. Entry 0 is left moved from, and the caller has to overwrite it whole.
	std::move_backward(PlayerMessages.begin(), PlayerMessages.end() - 1, PlayerMessages.end());
	return PlayerMessages[0];
}

int32_t MessageLineHeight(std::string_view text)
{
	return GetTextLineHeight(text, 0) + 3;
}

size_t LineCount(std::string_view text)
{
	return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

} // namespace

void AddPlayerMessageTimed(std::string_view text, UiFlags style)
{
	// A message line is as long as a line of the chat history at most.
	text = TruncateUtf8View(text, ChatLogMaxLineBytes);
	PlayerMessageEntry &entry = MakeRoom();
	entry = { SDL_GetTicks(), style, std::string(text), 0, MessageLineHeight(text) };
	AddToChatLog(text, nullptr, UiFlags::ColorWhite);
}

void AddPlayerChatMessage(const Player &player, std::string_view text)
{
	text = TruncateUtf8View(text, ChatLogMaxLineBytes);
	PlayerMessageEntry &entry = MakeRoom();
	const std::string prefix = ChatLinePrefix(player);
	std::string whole = prefix + std::string(text);
	// Measured before `whole` is moved into the entry. The cut above applied to the message alone,
	// so the prefix comes on top of that limit.
	const int32_t lineHeight = MessageLineHeight(whole);
	entry = { SDL_GetTicks(), UiFlags::ColorWhite, std::move(whole), prefix.size(), lineHeight };
	AddToChatLog(text, &player, UiFlags::ColorWhite);
}

void ClearPlayerMessages()
{
	PlayerMessages.fill({});
}

void ShiftPlayerMessageTimes(int32_t deltaMs)
{
	// Unsigned addition wraps, so a negative delta moves the times back.
	for (PlayerMessageEntry &entry : PlayerMessages)
		entry.time += static_cast<uint32_t>(deltaMs);
}

std::vector<PlayerMessageBand> LayOutPlayerMessages(uint32_t now, int canvasWidth)
{
	std::vector<PlayerMessageBand> bands;
	const Rectangle &panel = MainPanelRect();
	int x = 10;
	int width = canvasWidth - 20;
	int y = panel.y - (ClassicHudHidden ? 38 : 13);
	const bool chatOpen = ChatInputOpen;
	if (!chatOpen) {
		if (AnyLeftPanelOpen()) {
			const Rectangle left = LeftPanelRect();
			x = left.x + left.width + 10;
			width -= left.width;
		}
		if (AnyRightPanelOpen())
			width -= canvasWidth - RightPanelRect().x;
	}
	// On a canvas of 640, one side panel of 320 leaves 620 - 320 = 300, which is just enough; two
	// leave -20 and nothing shows.
	if (width < 300)
		return bands;
	width = std::min(width, 540);
	for (size_t i = 0; i < PlayerMessages.size(); ++i) {
		const PlayerMessageEntry &entry = PlayerMessages[i];
		if (entry.text.empty())
			break;
		// Later entries are older, so the first expired one ends the loop. The unsigned difference
		// stays right when the tick counter wraps past zero.
		if (!chatOpen && now - entry.time >= PlayerMessageShowMs)
			break;
		std::string wrapped = WordWrapText(entry.text, width, 0, 1);
		const int height = static_cast<int>(LineCount(wrapped)) * entry.lineHeight;
		y -= height;
		// The prefix is wrapped by itself so that its end is counted in wrapped bytes; the minimum
		// keeps the split inside the text.
		const std::string prefix = WordWrapText(std::string_view(entry.text).substr(0, static_cast<size_t>(entry.prefixLength)), width, 0, 1);
		const size_t prefixBytes = std::min(prefix.size(), wrapped.size());
		bands.push_back({ { x, y, width, height }, std::move(wrapped), prefixBytes, i });
	}
	return bands;
}

void DrawPlayerMessages(const Surface &out)
{
	if (OpenPanels.ChatHistoryOpen)
		return;
	for (const PlayerMessageBand &message : LayOutPlayerMessages(SDL_GetTicks(), GetUiCanvasWidth())) {
		const Rectangle &band = message.band;
		FillSurfaceRect(out, band.x - 3, band.y, band.width + 6, band.height);
		const std::string_view wrapped = message.wrapped;
		const ColouredText parts[] { { std::string(wrapped.substr(0, message.prefixBytes)), UiFlags::ColorWhitegold },
			{ std::string(wrapped.substr(message.prefixBytes)), PlayerMessages[message.entry].style } };
		DrawStringWithColors(out, "{}{}", parts, { band.x, band.y, band.width, 0 }, { UiFlags::None, 1, PlayerMessages[message.entry].lineHeight });
	}
}

} // namespace morvellian
