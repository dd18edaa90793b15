/*
 * Opens and closes the character panel and hands the inspection back to the local player on
 * closing.
 */
#include "hud/side_panels.hpp"

#include "items/item_services.hpp"
#include "messages/game_messages.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "text/translate.hpp"
#include "utils/display.hpp"

namespace morvellian {

void OpenCharacterPanel()
{
	OpenPanels.questLog = false;
	OpenPanels.chatOpen = false;
	OpenPanels.goldDrop = false;
	OpenPanels.goldWithdraw = false;
	OpenPanels.StashOpen = false;
	GetItemServices().CloseVisualStore();
	OpenPanels.CharacterPanelOpen = true;
}

void CloseCharacterPanel()
{
	OpenPanels.CharacterPanelOpen = false;
	Player *local = LocalPlayer();
	// With the local hero already shown there is no inspection to end and no message.
	if (InspectedPlayer() == local)
		return;
	SetInspectedPlayer(local);
	// HandlePartyPortraitClick sets this flag; it silences the message once.
	if (PortraitClickTaken)
		PortraitClickTaken = false;
	else
		QueueGameMessageText(TranslateText("Stopped inspecting players."), GameMessageDuration);
}

bool IsClassicViewSize()
{
	const Rectangle &panel = MainPanelRect();
	// Both bounds are inclusive.
	return GetScreenWidth() <= panel.width && GetScreenHeight() <= panel.height + 352;
}

} // namespace morvellian
