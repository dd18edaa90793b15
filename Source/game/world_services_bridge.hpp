#pragma once
// The world services of a running game: the quests' run-time checks, the towners, the portals and the
// automap, installed over the least bodies of the world's service slot, and the players' level change
// through a portal, installed in the missiles' slot.
//
// `InstallWorldServicesBridge` installs them unless something else (a test) already holds a slot; the
// start-up calls it with the other world bridges.
namespace morvellian {

void InstallWorldServicesBridge();

} // namespace morvellian
