#pragma once
// The player's side of the hirelings of a host-authoritative game: the hire, dismiss and order requests
// sent to the authority as the local player's input (each with a serial, never 0), the refusal shown at
// once where the room has no hirelings (single player shows nothing, a lockstep room and a Survivors run
// their own texts), the authority's events received as asynchronous commands and how they are shown.
#include <cstdint>
#include <span>

#include "players/hireling_wire.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Single player, a host-authoritative room, a lockstep room or a Survivors run.
[[nodiscard]] HirelingSupport HirelingSupportState();

/// The requests; each returns its serial, or 0 when nothing was sent.
uint32_t RequestHireling(uint8_t hirelingClass);
uint32_t RequestHirelingDismiss(uint8_t playerIndex);
uint32_t RequestHirelingOrder(uint8_t playerIndex, uint8_t order, int32_t target, Point tile);
uint32_t SubmitHirelingRequest(HirelingRequest request);
/// Shows the refusal of a multiplayer room that has no hirelings; true when it did.
bool RefuseHirelingsIfUnsupported();

/// An event command from the sender: taken only from player 0, on a peer other than the authority, and
/// shown when it is for the local player; anything else is dropped without a message.
void OnHirelingEventCommand(uint8_t sender, std::span<const uint8_t> payload);
/// Shows the event's text in the player messages (nothing for a move notice or an accepted order).
void PresentHirelingEvent(const HirelingEvent &event);

/// The request serial counter back at 0 (the next request carries serial 1).
void ResetHirelingSerial();

class HirelingServices;
/// The companions' hireling services over the hireling table and these requests.
HirelingServices &TableHirelingServices();

} // namespace morvellian
