#include "menus/settings_action.hpp"

#include <utility>

namespace morvellian {

namespace {

bool settingsMenuRunning = false;
SettingsAction pendingAction;

} // namespace

void RunSettingsAction(SettingsAction action)
{
	if (!action)
		return;
	if (settingsMenuRunning) {
		pendingAction = std::move(action);
		return;
	}
	action();
}

void SetSettingsMenuRunning(bool running)
{
	settingsMenuRunning = running;
	if (!running)
		RunPendingSettingsAction();
}

bool IsSettingsMenuRunning()
{
	return settingsMenuRunning;
}

void RunPendingSettingsAction()
{
	// Taken out first: the action may keep a new one (an import that sets the sound pack).
	SettingsAction action = std::exchange(pendingAction, nullptr);
	if (action)
		action();
}

} // namespace morvellian
