#pragma once
// The answers that the objects and missiles give to the areas below them: level building's object
// calls (spawning, finding and the object map's reset; a set piece's monster graphics, loaded by the
// monsters' one loader) and the monsters' questions about tiles' objects
// and their missile launches; the local hero and its level changes for the triggers; level creation's
// triggers and theme rooms and the hero's trigger check, through the level builders.
//
// `InstallWorldBridges` installs them in the level, monster and gameplay service slots unless something
// else (a test) already holds a slot. The start-up calls it before the data tables are read, and
// `InstallGameplayBridge` (the gameplay slot alone, with the demo player and recorder) before it reads the
// command line, which arms the demos.
namespace morvellian {

void InstallGameplayBridge();
void InstallWorldBridges();

} // namespace morvellian
