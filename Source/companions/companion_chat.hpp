#pragma once
// Typed orders for the companions of a solo party: what the player types on the chat line is read as an
// order in plain words ("Rogue, follow me!", "sorcerer target at 40 50", "move here"): the text is
// normalised, the addressed companion found, the order and its target recognised and given with an
// announcement; a hint is shown when nothing was understood. The interpreter is also the bridge's entry
// for the party state, and its success reply is the state reply with the companion's role and order.
#include <string>
#include <string_view>

namespace morvellian {

/// The chat line as an order; shows the hint when it was not understood.
void HandleCompanionChat(std::string_view text);
/// "state": the party state; "command " followed by typed text: the order it gives. One line of JSON.
[[nodiscard]] std::string InterpretPartyCommand(std::string_view text);
/// Letters lower-cased, digits kept, every other run of bytes one space (none at the start or the end).
[[nodiscard]] std::string NormalizeOrderText(std::string_view text);
/// The slot (1, 2) whose companion's name in lower case is the word; 0 none.
[[nodiscard]] int FindCompanionByName(std::string_view word);
/// Slot 1 when its record is active or record 2 is not; otherwise slot 2.
[[nodiscard]] int DefaultAddressee();
/// The visible monster the words describe (a name, "here", "at X Y", "back line"); -1 none.
[[nodiscard]] int FindEnemyByDescription(std::string_view description);
/// The slot becomes the addressee; the state reply with the role and order word added.
[[nodiscard]] std::string ReplyStateWithRole(int slot, std::string_view word);

} // namespace morvellian
