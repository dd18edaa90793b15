#pragma once
// What the panels take from the menus' text state, under the names the panel code uses for it.
#include "panels/panel_state.hpp"

namespace morvellian {

/// The colour of the info box text.
inline UiFlags &HoverInfoColor = HoverInfoText.colour;

} // namespace morvellian
