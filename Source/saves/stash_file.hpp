#pragma once
// The shared stash's file in the stash archive: "spstashitems" for single-player games and "mpstashitems"
// for multiplayer games, each the gold, the pages that hold items and the item records. A stored stash
// that fails its checks is refused whole with a message, and the next stash save replaces it.
#include "archives/writer.hpp"

namespace morvellian {

/// Writes the running mode's stash file into an archive opened on the stash path with its files kept.
void SaveStash(MpqArchiveWriter &writer);
/// Replaces the stash with the stored one of the running mode.
void LoadStash();

} // namespace morvellian
