#pragma once
// The host's copies of the front end's screen, of the Survivors run's HUD and draft and of the run's shared
// numbers, and the front-end commands the host posts. The front end publishes its screen
// (menus/frontend_screen.hpp); the Survivors state is built on each request from the mode's services.
#include "host_interface/host_api.hpp"

namespace morvellian {

/// The published front-end screen as the host's record; kind 0 while a level runs.
void BuildFrontendState(FrontendState &state);
/// The Survivors record; all zero but the version unless a Survivors run is active in a running level.
void GetSurvivorsUiState(SurvivorsUiState &state);
/// The run's shared numbers; false (all zero but the version) unless a Survivors run is active in a
/// running level.
bool GetSurvivorsHuntStatus(SurvivorsHuntStatus &status);

} // namespace morvellian
