#pragma once
// The quest text box: a book read, a towner's speech or the slain hero's last words scroll upwards in a
// dark box over the view while the text's speech plays; closing the box stops the speech.
#include <cstdint>

#include "engine/surface.hpp"

namespace morvellian {

/// Plays the text's speech and starts its scrolling (run when the quest text box opens).
void BeginQuestText(int16_t text);
/// Closes a quest text that is being shown and stops its speech.
void CloseQuestTextBox();
/// Draws the box with the open text, scrolled by the time since it opened; nothing when none is open.
void DrawQuestTextBox(const Surface &out);
/// Makes `StartQuestTextBox` begin the text here.
void InstallQuestText();

} // namespace morvellian
