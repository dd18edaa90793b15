#pragma once
// The front end's modal progress dialog: a popup with a progress bar and a "Cancel" button, shown while a
// long job runs in steps on the game thread (the settings screen's sound imports).
//
//   const bool finished = RunProgressDialog([&] { return StepImportTask(task, 30'000'000); });
//
// It repeats while the step function's last value is below 100: one step, the popup drawn and presented,
// then every pending event, taken through the game's event poll (gameplay services' `FetchMessage`). Return, Escape, Space, keypad
// Enter, a pad's A or B button, or a left click pressed and released on the button ask to cancel; the loop
// ends after the events of the pass in which that happened. A quit request cancels too and is put back for
// the game's own handling. The popup is drawn with plain shapes on the 8-bit back buffer (the front end's
// popup and bar art is not loaded yet).
#include <functional>

namespace morvellian {

/// True only when the step function's last value was exactly 100 (a cancel in the pass that reached 100
/// still counts as finished).
bool RunProgressDialog(const std::function<int()> &step);

} // namespace morvellian
