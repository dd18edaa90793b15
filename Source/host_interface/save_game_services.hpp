#pragma once
// What the host interface takes from the save games: whether a slot holds a game to resume, and the file
// that stands in for the hero's save archive while the host restores a state.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "saves/hero_slots.hpp"
#include "saves/save_archives.hpp"

namespace morvellian {

/// A single-player slot (0 ... 98) holds a game in progress.
[[nodiscard]] inline bool HasSavedGame(uint32_t slot)
{
	return SlotHasSavedGame(slot);
}

/// While set, the save loader reads that file instead of the hero's save archive.
inline void SetSaveArchiveOverride(std::optional<std::string> path)
{
	SetSaveFileOverride(std::move(path));
}

} // namespace morvellian
