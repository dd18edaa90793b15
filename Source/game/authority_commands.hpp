#pragma once
// The authority's execution of the inputs players send in host-authoritative games: the input unwrapped,
// refused when the sender may not do it (out of reach, no open interaction, too many stat points, a
// command the authority does not take from clients), the store and exchange requests, floor-item pickups,
// item uses, identifies, repairs and recharges, put-downs and a dead client's restart carried out by the
// authority itself, and the other commands handed to the dispatcher as if they had come from that player.
#include <cstdint>

#include "multiplayer/authority_engine.hpp"

namespace morvellian {

/// The engine's per-command action on the authority.
void AuthorityApplyPlayerCommand(uint8_t slot, const async::Command &command, uint32_t effectiveTick);

} // namespace morvellian
