/*
 * Keeps the panels' shared state in plain globals and reaches higher layers through two function
 * pointers. Both start null and do nothing until installed; the setters hand back the previous
 * pointer so a caller can restore it.
 */
#include "panels/panel_state.hpp"

namespace morvellian {

OpenPanelFlags OpenPanels;
bool PartyPanelOpen = true;
InfoBoxText HoverInfoText;
bool PortraitClickTaken = false;
int16_t QuestTextId = -1;

namespace {

QuestTextStarter questTextStarter = nullptr;

} // namespace

// Id and flag are set first, so the starter already finds the box open.
void StartQuestTextBox(int16_t text)
{
	QuestTextId = text;
	OpenPanels.questText = true;
	if (questTextStarter != nullptr)
		questTextStarter(text);
}

QuestTextStarter SetQuestTextStarter(QuestTextStarter starter)
{
	const QuestTextStarter previous = questTextStarter;
	questTextStarter = starter;
	return previous;
}

namespace {

InfoBoxUpdater infoBoxUpdater = nullptr;

} // namespace

void UpdateInfoBoxText()
{
	if (infoBoxUpdater != nullptr)
		infoBoxUpdater();
}

InfoBoxUpdater SetInfoBoxUpdater(InfoBoxUpdater updater)
{
	const InfoBoxUpdater previous = infoBoxUpdater;
	infoBoxUpdater = updater;
	return previous;
}

} // namespace morvellian
