#pragma once
// The end of a recorded demo compared with its recording: the game saved into two extra copies of the
// hero archive (the reference at the end of a recording, the actual copy at the end of a playback) and
// compared file by file ("hero", "game", "additionalMissiles", then every perm level file).
#include <cstdint>
#include <string>

namespace morvellian {

enum class DemoOutcomeKind : uint8_t {
	NoReference = 0,
	Same = 1,
	Different = 2,
};

struct DemoOutcome {
	DemoOutcomeKind kind = DemoOutcomeKind::NoReference;
	/// One line per differing file, joined by line feeds (empty unless Different).
	std::string message;
};

/// Copies the slot's archive file to the destination (a core path).
void CopySaveArchive(uint32_t saveNumber, const std::string &destination);
/// Writes the reference copy of demo `demo` for the current slot.
void SaveDemoReference(int32_t demo);
/// Writes the actual copy and compares it with the reference; nothing is written without a reference.
DemoOutcome CompareDemoOutcome(int32_t demo);
DemoOutcome CompareSaveArchives(const std::string &actualPath, const std::string &referencePath);
/// The line the demo module logs for the outcome.
[[nodiscard]] std::string DemoOutcomeLogLine(const DemoOutcome &outcome);

} // namespace morvellian
