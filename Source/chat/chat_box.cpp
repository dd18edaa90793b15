/*
 * Runs the chat line from opening to sending. OpenChatInput empties the shared ChatBox and starts
 * text input, keys go through HandleChatKey and text through ForwardChatTextEvent, and
 * SendChatInput offers the line to the installed hooks, stores it in the history and closes the
 * box. The talk buttons change the whisper flags, which decide who receives a line passed to the
 * send hook.
 */
#include "chat/chat_box.hpp"

#include "chat/chat_log.hpp"

#include <algorithm>
#include <cstring>

#include "engine/lifecycle.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "render/ui_canvas.hpp"
#include "players/companion_party.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

ChatBoxState ChatBox;

namespace {

ChatHooks hooks;

std::string_view LineOf(const std::array<char, ChatLineBytes> &line)
{
	return { line.data(), ::strnlen(line.data(), line.size()) };
}

TextInputState Field()
{
	// The last byte stays free for the terminator, so at most 79 bytes can be typed. The length is
	// measured anew from the buffer on each call.
	return TextInputState(ChatBox.input.data(), ChatLineBytes - 1, ChatBox.cursor);
}

void SetInput(std::string_view text)
{
	CopyUtf8Truncated(ChatBox.input.data(), text, ChatLineBytes);
	const std::size_t length = std::strlen(ChatBox.input.data());
	ChatBox.cursor = { length, length, length };
}

/// A line already in the history becomes the most recent without a copy; a new one takes the next slot.
void Remember(std::string_view line)
{
	// The slot before nextWrite holds the newest line. Adding 7 keeps the index from going
	// negative: nextWrite 0 gives 7.
	const int newest = (ChatBox.nextWrite + ChatHistoryLines - 1) % ChatHistoryLines;
	const auto found = std::find_if(ChatBox.history.begin(), ChatBox.history.end(), [&](const auto &entry) { return LineOf(entry) == line; });
	if (found == ChatBox.history.end()) {
		CopyUtf8Truncated(ChatBox.history[ChatBox.nextWrite].data(), line, ChatLineBytes);
		ChatBox.nextWrite = (ChatBox.nextWrite + 1) % ChatHistoryLines;
	} else if (const int index = static_cast<int>(found - ChatBox.history.begin()); index != newest) {
		// The newest line moves into the repeated line's old slot, so no entry is lost and
		// nextWrite stays put. The parameter must not point into the history, as this assignment
		// would change it.
		ChatBox.history[index] = ChatBox.history[newest];
		CopyUtf8Truncated(ChatBox.history[newest].data(), line, ChatLineBytes);
	}
	// Browsing starts again just after the newest line, so the first Up shows the line just sent.
	ChatBox.browseIndex = ChatBox.nextWrite;
}

uint32_t WhisperMask()
{
	uint32_t mask = 0;
	for (int i = 0; i < ChatPlayerSlots; ++i) {
		// Flags true, false, true, true give 1 + 4 + 8 = 13.
		if (ChatBox.whisper[i])
			mask |= 1U << i;
	}
	return mask;
}

} // namespace

ChatHooks SetChatHooks(const ChatHooks &installed)
{
	const ChatHooks previous = hooks;
	hooks = installed;
	return previous;
}

bool IsChatAvailable()
{
	return MultiplayerFlag || IsCompanionPartyActive() || !IsSurvivorsMode();
}

bool IsChatEnabledHere()
{
	return MultiplayerFlag || IsCompanionPartyActive();
}

bool IsChatOpen()
{
	return IsChatEnabledHere() && OpenPanels.chatOpen;
}

void OpenChatInput()
{
	if (!IsChatEnabledHere())
		return;
	OpenPanels.chatOpen = true;
	ChatBox.pressedTalkButtons = {};
	ChatBox.input.fill('\0');
	ChatBox.cursor = {};
	ChatBox.browseIndex = ChatBox.nextWrite;
	// The input method's window goes beside the typed text.
	const Rectangle &panel = MainPanelRect();
	SDL_Rect rect { panel.x + 200, panel.y + 22, 250, 27 };
	SDL_SetTextInputRect(&rect);
	SDL_StartTextInput();
}

void CloseChatInput()
{
	OpenPanels.chatOpen = false;
	SDL_StopTextInput();
}

void CutChatInput(std::size_t length)
{
	const std::string_view line = LineOf(ChatBox.input);
	if (length >= line.size())
		return;
	const std::size_t kept = TruncateUtf8View(line, length).size();
	ChatBox.input[kept] = '\0';
	const auto clamp = [kept](std::size_t &position) { position = std::min(position, kept); };
	clamp(ChatBox.cursor.position);
	clamp(ChatBox.cursor.selectionStart);
	clamp(ChatBox.cursor.selectionEnd);
}

bool HandleChatKey(SDL_Keycode key)
{
	if (!IsChatOpen())
		return false;
	switch (key) {
	case SDLK_RETURN:
	case SDLK_KP_ENTER: SendChatInput(); return true;
	case SDLK_ESCAPE: CloseChatInput(); return true;
	case SDLK_DOWN: BrowseChatHistory(1); return true;
	case SDLK_UP: BrowseChatHistory(-1); return true;
	// Backspace, Delete, Left and Right give false here; ForwardChatTextEvent is what edits the
	// line with them.
	default: return key >= 32 && key <= 122;
	}
}

bool ForwardChatTextEvent(const SDL_Event &event)
{
	if (!IsChatOpen())
		return false;
	TextInputState field = Field();
	return HandleTextInputEvent(event, field);
}

void SendChatInput()
{
	// A copy of its own, so the line stays valid whatever a hook does to the input buffer.
	const std::string line(LineOf(ChatBox.input));
	if (!line.empty()) {
		// The order decides who gets the line: a command stops here, and an active party comes
		// before the send hook. The line is remembered in each case, even when no hook is
		// installed.
		if (hooks.TryChatCommand != nullptr && hooks.TryChatCommand(line)) {
			// A chat command runs instead of being sent.
		} else if (IsCompanionPartyActive()) {
			// Said to the party: the chat history keeps it as the hero's line.
			AddToChatLog(line, LocalPlayer(), UiFlags::ColorWhite);
			if (hooks.companionChat != nullptr)
				hooks.companionChat(line);
		} else if (hooks.send != nullptr) {
			hooks.send(WhisperMask(), line);
		}
		Remember(line);
		ChatBox.input.fill('\0');
		ChatBox.cursor = {};
	}
	CloseChatInput();
}

void BrowseChatHistory(int step)
{
	for (int i = 0; i < ChatHistoryLines; ++i) {
		// Adding the size after the remainder brings -1 round to 7. Eight steps visit every slot
		// once, so an empty history ends the loop with the input unchanged.
		ChatBox.browseIndex = ((ChatBox.browseIndex + step) % ChatHistoryLines + ChatHistoryLines) % ChatHistoryLines;
		const std::string_view entry = LineOf(ChatBox.history[ChatBox.browseIndex]);
		if (!entry.empty()) {
			SetInput(entry);
			return;
		}
	}
}

void SendQuickMessage(int list)
{
	if (!MultiplayerFlag || list < 0 || list >= static_cast<int>(QuickMessages.size()) || hooks.send == nullptr)
		return;
	for (const std::string &text : OptionsInstance().Chat.szHotKeyMsg[static_cast<std::size_t>(list)])
		hooks.send(ChatEveryone, TruncateUtf8View(text, ChatLineBytes));
}

} // namespace morvellian

namespace morvellian {

namespace {

/// The talk-button row under the pointer, or -1.
int TalkRowUnderPointer()
{
	const Rectangle panel = MainPanelRect();
	const Point at { MousePosition.x - panel.x, MousePosition.y - panel.y };
	const Rectangle &column = TalkButtonColumn;
	if (at.x < column.x || at.x >= column.x + column.width || at.y < column.y || at.y >= column.y + column.height)
		return -1;
	// An offset of 51, the last inside the column, gives row 2.
	const int row = (at.y - column.y) / 18;
	return row < ChatPlayerSlots - 1 ? row : -1;
}

} // namespace

int TalkButtonPlayer(int row)
{
	int seen = 0;
	for (int slot = 0; slot < ChatPlayerSlots; ++slot) {
		if (slot == MyPlayerId)
			continue;
		// With the local player in slot 1, rows 0, 1 and 2 are slots 0, 2 and 3.
		if (seen++ == row)
			return slot;
	}
	return -1;
}

bool PressTalkButton()
{
	if (!MultiplayerFlag || !IsChatOpen())
		return false;
	const int row = TalkRowUnderPointer();
	if (row < 0)
		return false;
	// Clearing first leaves only one button marked at a time.
	ChatBox.pressedTalkButtons = {};
	ChatBox.pressedTalkButtons[static_cast<std::size_t>(row)] = true;
	return true;
}

void ReleaseTalkButton()
{
	ChatBox.pressedTalkButtons = {};
	const int row = TalkRowUnderPointer();
	if (row < 0)
		return;
	if (const int player = TalkButtonPlayer(row); player >= 0)
		ChatBox.whisper[static_cast<std::size_t>(player)] = !ChatBox.whisper[static_cast<std::size_t>(player)];
}

} // namespace morvellian
