#pragma once
// The chat line of the main panel: its open state, the keys it takes, sending a line (a chat command, an
// order for a solo companion party, or a message to the players whose whisper flag is set), the history of
// the last eight lines and the quick messages. The field itself is the shared text editor.
//
// The chat commands, the companions' chat orders, the message transport and the drawing of the box are
// reached through `ChatHooks`; until their owners install them no line is a command and nothing is sent.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <SDL.h>

#include "chat/text_input.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

inline constexpr std::size_t ChatLineBytes = 80;
inline constexpr int ChatHistoryLines = 8;
inline constexpr int ChatPlayerSlots = 4;
/// Every player, the quick messages' target.
inline constexpr uint32_t ChatEveryone = 0xFFFFFF;

struct ChatHooks {
	/// Runs the line when it is a chat command; true when it was one.
	bool (*TryChatCommand)(std::string_view line) = nullptr;
	/// The line as orders for the solo companion party.
	void (*companionChat)(std::string_view line) = nullptr;
	/// Sends the line to the players of the mask (bit i for player slot i).
	void (*send)(uint32_t targets, std::string_view line) = nullptr;
};
ChatHooks SetChatHooks(const ChatHooks &hooks);

/// The box's open state is the panel flag `OpenPanels.chatOpen`.
struct ChatBoxState {
	std::array<char, ChatLineBytes> input {};
	TextInputCursor cursor;
	/// A set flag makes the player a receiver; all set at start (the local player included).
	std::array<bool, ChatPlayerSlots> whisper { true, true, true, true };
	std::array<std::array<char, ChatLineBytes>, ChatHistoryLines> history {};
	int browseIndex = 0;
	int nextWrite = 0;
	/// The talk buttons held down (one per other player's row).
	std::array<bool, ChatPlayerSlots - 1> pressedTalkButtons {};
};
extern ChatBoxState ChatBox;

/// Multiplayer, a solo companion party, or a plain single-player game (not a Survivors run).
[[nodiscard]] bool IsChatAvailable();
/// Multiplayer or an active companion party.
[[nodiscard]] bool IsChatEnabledHere();
[[nodiscard]] bool IsChatOpen();

/// Opens the empty line (only where chat is enabled) and starts SDL's text input.
void OpenChatInput();
void CloseChatInput();
/// Cuts the typed line to at most `length` bytes without splitting a character; the cursor and the
/// selection stay within it (the box's drawing cuts a line that does not fit).
void CutChatInput(std::size_t length);
/// Return and keypad Enter send, Escape closes, Down and Up browse the history; other printable keys are
/// taken (their text arrives as text input). False when the box is not open or the key is not its own.
bool HandleChatKey(SDL_Keycode key);
/// Text and editing events for the open line.
bool ForwardChatTextEvent(const SDL_Event &event);
void SendChatInput();
/// Shows the next non-empty history line in the step's direction (+1 or -1).
void BrowseChatHistory(int step);
/// Multiplayer only: every text of the quick-message list, cut to the line's size, to every player.
void SendQuickMessage(int list);

/// The talk buttons' column of the main panel (relative to its corner): three rows 18 pixels apart.
inline constexpr Rectangle TalkButtonColumn { 176, 69, 61, 52 };
/// A press in the multiplayer box's talk-button column marks the row's button; true when it did.
bool PressTalkButton();
/// Clears the pressed buttons; a release still in the column toggles the whisper flag of the row's player
/// (the other players in slot order, the local one skipped).
void ReleaseTalkButton();
/// The player slot of a talk-button row, or -1 when no other player has that row.
[[nodiscard]] int TalkButtonPlayer(int row);

} // namespace morvellian
