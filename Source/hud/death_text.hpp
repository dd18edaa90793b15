#pragma once
// The words over a dead hero's view: "You have died" and what Escape does now.
#include <string>

#include "engine/surface.hpp"

namespace morvellian {

/// What Escape does after the death: load the last save, go back to the main menu (single player without
/// a save), or start again in the town (multiplayer).
enum class DeathHint {
	LoadLastSave,
	MainMenu,
	RestartInTown,
};

/// The hint's line, translated.
[[nodiscard]] std::string DeathHintText(DeathHint hint);

/// Draws the two lines centred over the game view (the canvas above the main panel).
void DrawDeathText(const Surface &out, DeathHint hint);

} // namespace morvellian
