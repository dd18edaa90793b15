// The sequel's sound import: the game executable, run in its sound-import mode, writes the two sound
// packs into a staging folder beside the sound library; both packs are validated and then published
// into the library, the former packs moved aside and put back when publishing fails.
//   Standard form (the 3D host): --import-v2-sounds v2a --v2a-game-dir G --sound-output-dir S/sound-packs
//     [-- --host-assets-dir A], A the host's assets folder that holds the sound maps
//   Classic form (the classic core): --import-v2-sounds v2a --save-dir N --config-dir N
//     --set "Audio.Vhorak II Ascendant Path=G" [--data-dir D], the packs left in N/mods
// The job holds the install lock of the library's parent folder while it runs. With a stamp path the
// job records a finished import there and skips the next one while the installation, the importing
// program (its path, its form and its file's size and time) and the published packs are unchanged.
#pragma once

#include <filesystem>

#include "error.hpp"
#include "jobs/managed_folders.hpp"
#include "jobs/worker.hpp"

namespace launcher::jobs {

// The job's entry: the library folder, unchanged when the recorded import still holds.
Result<SoundsImported> import_v2a_sounds(const SoundImportRequest& request, JobContext& context);
// Imports into staging, validates and publishes; the library folder.
Result<std::filesystem::path> run_sound_import(const SoundImportRequest& request, JobContext& context);
// Moves the two packs of `packs` into `library`, keeping the former packs in staging/previous-sounds
// until both new ones stand in their place. Tests put rename faults in.
Result<void> publish_sound_packs(StagingDir& staging, const std::filesystem::path& packs,
                                 const std::filesystem::path& library, JobContext& context,
                                 const RenameFn& rename = rename_path);

}  // namespace launcher::jobs
