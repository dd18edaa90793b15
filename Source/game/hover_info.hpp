#pragma once
// The info box's text for what lies under the pointer, worked out once per frame before the box is drawn:
// a towner's name; a monster's name (gold for a unique monster) and the lines of what the hero knows of it
// (its type's class and kills, life and resistances as the kills grow; for a unique monster its class and
// whether it resists); a floor item's name in its quality's colour and its detail lines; an object's name;
// another hero's name, class, level and life; the way of a stairs or entrance; the experience bar's lines.
// The texts the panels' own hovers set this frame (inventory, belt, stash, visual store, spell list,
// portals, a store's lines) stay as they are.

namespace morvellian {

/// Fills the info box for the hovered target; with nothing hovered (and no panel text) the box is empty.
void UpdateHoverInfo();
/// Makes `UpdateInfoBoxText` run `UpdateHoverInfo`.
void InstallHoverInfo();

} // namespace morvellian
