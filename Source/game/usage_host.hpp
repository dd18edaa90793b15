#pragma once
// The usage statistics' view of the running game: the Network settings, the demo and Survivors switches,
// the game mode and the companion ally, the graphics configuration and the consent question.

namespace morvellian {

/// Installs the game's usage host (once; later calls change nothing).
void InstallUsageHost();

} // namespace morvellian
