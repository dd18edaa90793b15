#include "panels/panel_state.hpp"

namespace morvellian {

OpenPanelFlags OpenPanels;
InfoBoxText InfoBox;
bool PortraitClickTaken = false;

void UpdateInfoBoxText()
{
}

} // namespace morvellian
