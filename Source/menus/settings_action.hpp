#pragma once
// What an option's change callback starts (a sound import, a sound-pack switch) runs at once, or, while the
// settings menu runs, is kept for the menu to run between its frames, so that a long action with dialogs
// of its own never runs inside the menu's handling of the change.
#include <functional>

namespace morvellian {

using SettingsAction = std::function<void()>;

/// Runs the action at once; while the settings menu runs, keeps it instead (in place of one kept before).
void RunSettingsAction(SettingsAction action);

/// The settings menu starts or stops running; when it stops, an action still kept runs.
void SetSettingsMenuRunning(bool running);
[[nodiscard]] bool IsSettingsMenuRunning();
/// Called by the settings menu between its frames: runs the kept action, if any, once.
void RunPendingSettingsAction();

} // namespace morvellian
