#pragma once
// The classic panels that are lists of text: the quest log in the left panel (its art, the quests and the
// line that closes it, the selected line in gold) and the chat history over the game view (the wide text
// box with the rows the chat history shows).
#include <expected>
#include <string>

#include "engine/surface.hpp"

namespace morvellian {

/// The quest log's art: the core's own "data\quest.clx", else the classic "data\quest" (320 wide); none
/// is an error: the log is then drawn as text alone.
std::expected<void, std::string> LoadQuestLogArt();
void FreeQuestLogArt();
void DrawQuestLogPanel(const Surface &out);
void DrawChatHistoryPanel(const Surface &out);

} // namespace morvellian
