#pragma once
// The hero's side files beside "hero": "heroitems" (the full records of the equipment, inventory and belt,
// laid over the items the packed hero regenerates when they are evidently the same item), "hirelings" (the
// companions of a solo game) and "hotkeys" (the twelve spell hotkeys and the selected spell). Loaders treat
// an absent or undecodable file as an empty one and never report an error.
#include <cstdint>

#include "archives/writer.hpp"
#include "players/player.hpp"
#include "saves/save_stream.hpp"

namespace morvellian {

/// Consumes `count` stored item records and lays each over the regenerated item in the same position when
/// both hold the same item (same seed, not an ear); a multiplayer game takes only a few clamped values.
void ApplyMatchingItems(SaveFileReader &reader, const Player &player, int count, Item *items);

void SaveHeroItems(MpqArchiveWriter &writer, const Player &player);
void LoadHeroItems(Player &player, uint32_t saveNumber);
void RemoveInvalidHeroItems(Player &player);
void SaveHirelings(MpqArchiveWriter &writer);
void LoadHirelings();
void SaveHotkeys(MpqArchiveWriter &writer, const Player &player);
void LoadHotkeys();

/// A solo game outside Survivors mode, the only kind whose companions are saved.
[[nodiscard]] bool IsPlainSinglePlayer();

} // namespace morvellian
