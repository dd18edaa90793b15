#pragma once
// What the character panel's background takes from the panel's drawing: the label of one of its entries,
// drawn onto the background as it is built.
#include "engine/surface.hpp"
#include "hud/character_panel.hpp"

namespace morvellian {

/// Draws the entry's translated label beside its value box or in its label box; nothing for an empty label.
inline void DrawPanelEntryLabel(const Surface &out, const CharacterPanelField &entry)
{
	DrawCharacterPanelLabel(out, entry);
}

} // namespace morvellian
