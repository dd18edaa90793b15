#include "panels/panel_state.hpp"

namespace morvellian {

OpenPanelFlags OpenPanels;
InfoBoxText InfoBox;

void UpdateInfoBoxText()
{
}

} // namespace morvellian
