#include "panels/panel_state.hpp"

namespace morvellian {

OpenPanelFlags OpenPanels;
bool PartyPanelOpen = true;
InfoBoxText InfoBox;
bool PortraitClickTaken = false;
int16_t QuestTextId = -1;

void StartQuestTextBox(int16_t text)
{
	QuestTextId = text;
	OpenPanels.questText = true;
}

void UpdateInfoBoxText()
{
}

} // namespace morvellian
