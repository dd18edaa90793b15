#pragma once
// The game's script modules: "morvellianz.message" (a callable that shows a text as the newest player
// message line, in red), "morvellianz.version" (the core's version text), "morvellianz.audio" (the sound
// effects by name and their playing), and the modules of the areas below (towners, items).

namespace morvellian {

/// Registers every script module of the game for the runtimes started from now on.
void RegisterGameScriptModules();

} // namespace morvellian
