#pragma once
// Entry of the classic core: runs once per process on the game thread that the host starts.
//
// `CoreMain` runs the lobby access probe, or parses the command line, brings the core's services up in
// their fixed order, runs the main menu (inside which every game runs) and shuts the core down again.
#include <cstdint>

namespace morvellian {

/// Runs the core from its argument vector (program name first): the lobby probe, or the command line,
/// start-up, the main menu and shut-down. Returns 0 after a normal end or a verified lobby probe, 1 when
/// the probe's request fails and 2 when the lobby origin is not the built-in one. Command-line errors and
/// the printing options end the run through `CleanupAndExit` and never return here.
int CoreMain(int argc, char **argv);

/// Reads the data tables (text, classes, spells, missiles, monsters, items, objects, quests) from the open
/// archives; again after a mods reload.
void LoadDataTables();

/// The last step of start-up: game-mode choice, quick messages, front end, sound and item art, and the
/// archive version check.
void InitFrontEnd();

/// Undoes what start-up did, in reverse.
void ShutdownCore();

/// The title the main menu shows: "MorvellianZ v" and the version once `CoreMain` has started.
extern char ProductTitle[64];

/// Start-up progress, read by ShutdownCore to undo only what was done.
struct StartupProgress {
	bool archivesOpened = false;
	bool displayInitialised = false;
	bool frontEndInitialised = false;
};
extern StartupProgress CoreStartupProgress;

} // namespace morvellian
