#pragma once
// The settings screen's import of the sequel's sounds (its two import actions): a new import run (the
// current run) stepped in 30 ms slices under the progress dialog and cancelled when the dialog is; then
// the result message in a message box and, on success, the pack the import filled enabled through the
// "Sound Pack" option. A cancelled import leaves the installed packs as they were.
#include "soundpacks/sound_import.hpp"

namespace morvellian {

/// The budget of one step of the import, per frame of the progress dialog.
inline constexpr uint64_t SettingsImportBudgetNs = 30'000'000;

/// Variant 0: the classic sequel's archives ("v2sounds"); 1: the remastered sequel's storage (both of its
/// packs; "Sound Pack" keeps the Classic pack when that was chosen, else the Advanced pack is chosen).
/// Returns the run's result.
V2SoundImportResult ImportSoundsFromSettings(int variant);

} // namespace morvellian
