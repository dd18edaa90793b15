#pragma once
// The host's one-shot sound import: the remastered sequel's sounds from an install folder into sound packs
// in an output folder, with the two sound maps read from a map folder. Progress and the result are lines on
// `out` ("V2A sound import: progress=N", then the counts), problems lines on `err`.
// Status: 0 success, 1 the import failed, 2 the request was refused or a sound map is missing or empty.
#include <cstdint>
#include <ostream>

namespace morvellian {

/// `refused`: the caller's own reason to refuse (the game was started in this process).
int32_t RunHostSoundImport(const char *source, const char *output, const char *maps, bool refused, std::ostream &out, std::ostream &err);

} // namespace morvellian
