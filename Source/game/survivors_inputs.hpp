#pragma once
// The sector context of a Survivors game's inputs at both ends. A player puts it in front of each input it
// sends the authority: its hunter's gear token as its identity, the travel epoch and the window the input
// was issued in, and the identity of the monster or floor item it aims at. The authority takes the inner
// input re-based from that window to its own, or drops it.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "multiplayer/authority_inputs.hpp"

namespace morvellian {

/// The live world's monsters and floor items as re-basing looks them up.
[[nodiscard]] SectorWorldLookup LiveSectorWorld();

/// The travel epoch this machine has entered: the run's level sequence on the authority, the one whose
/// level is in place on a client; 0 outside a Survivors run.
[[nodiscard]] uint32_t GetEnteredTravelEpoch();

/// The input behind the local player's sector context; none while its hunter has no gear token yet.
[[nodiscard]] std::optional<std::vector<uint8_t>> WrapSurvivorsInput(std::span<const uint8_t> input);

/// Authority: the input to carry out of a player's received input. Outside a Survivors game, the bytes
/// as they came; in one, the input behind its sector context, or none while the party's travel is
/// pending, when it cannot be re-based to the authority's window, or for a hireling request.
[[nodiscard]] std::optional<std::vector<uint8_t>> UnwrapAuthorityInput(uint8_t slot, std::span<const uint8_t> bytes);

} // namespace morvellian
