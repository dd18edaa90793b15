#pragma once
// The host's one-shot sound import, a process started only for it (the launcher runs it):
//   skarvendel_host --import-v2-sounds v2a --v2a-game-dir G --sound-output-dir S [-- game arguments]
// The remastered sequel's sounds from the install G go into sound packs in S (HostImportV2Sounds), with
// the two sound maps of the core's assets folder: loose files in its txtdata/sound, else the copies inside
// its morvellianz.mpq, staged in a private temporary folder for the import. The assets folder is the one a
// game run would use ("--host-assets-dir" among the game arguments wins). Progress and the counts are lines
// on standard output, problems on standard error; the exit code is the import's status (0 success, 1 the
// import failed, 2 refused, a bad option or a sound map missing or empty).
#include <filesystem>
#include <span>
#include <string>

namespace skarvendel_host {

// Whether the host options (before "--") ask for the sound import.
bool is_sound_import_mode(std::span<const std::string> args);

int run_sound_import_mode(std::span<const std::string> args, const std::filesystem::path& program_dir);

}  // namespace skarvendel_host
