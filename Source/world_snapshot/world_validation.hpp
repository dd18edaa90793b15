#pragma once
// The client's check of a decoded authoritative world before anything of it is applied: every index,
// count, position and text field is held against the client's own tables, and the first failing field is
// logged (at most eight such lines per process) and refuses the whole snapshot. Values the client later
// looks up with (map cells, a monster's enemy and light, quest and portal records) are bounded too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "world_snapshot/world_snapshot.hpp"

namespace morvellian {

/// The sizes of the client tables a snapshot's indices are checked against.
struct WorldValidationTables {
	std::size_t playerClasses = 0;
	std::size_t levelMonsterTypes = 0;
	std::size_t uniqueMonsters = 0;
	std::size_t objectTypes = 0;
	std::size_t missileGraphics = 0;
	std::size_t pieces = 0;
	/// The expansion's data is loaded (more missile kinds).
	bool expansion = false;
};

/// The running client's tables.
[[nodiscard]] WorldValidationTables LocalWorldValidationTables();

/// The name of the first field that fails its check against the tables; null when all pass. Checking a
/// monster can log its detailed line (at most four per process).
[[nodiscard]] const char *RejectedWorldField(const WorldSnapshot &snapshot, const WorldValidationTables &tables);
/// True when every check passes against the tables; otherwise the failing field is logged as below.
[[nodiscard]] bool ValidateAuthoritativeWorld(const WorldSnapshot &snapshot, const WorldValidationTables &tables);
[[nodiscard]] bool ValidateAuthoritativeWorld(const WorldSnapshot &snapshot);

/// Counts a refused field and logs "Rejected authoritative world field: {name}" while fewer than eight were
/// refused before; returns false.
bool LogRejectedWorldField(std::string_view name);

/// The serialised size of the six level maps: 112 x 112 cells of four bytes each.
inline constexpr std::size_t WorldSnapshotLevelMapsSize = 6 * 112 * 112 * 4;

} // namespace morvellian
