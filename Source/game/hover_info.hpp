#pragma once
// The info box's text for the monster under the pointer: its name (gold for a unique monster), then the
// lines of what the hero knows of it (its type's class and kills, life and resistances as the kills
// grow; for a unique monster its class and whether it resists).

namespace morvellian {

/// Fills the info box for the hovered monster; the text it set goes when no monster is hovered.
void UpdateMonsterHoverInfo();
/// Makes `UpdateInfoBoxText` run `UpdateMonsterHoverInfo`.
void InstallHoverInfo();

} // namespace morvellian
