/*
 * Answers the first-person controls' questions about the running game and passes their cursor
 * action on to the mouse commands. The one service object keeps no state: each answer is read
 * afresh from the open panel flags, the stores, the menu, the local player or the monsters.
 * InstallGameFirstPersonServices registers it, and what it does not override comes from its base
 * HostFirstPersonServices.
 */
#include "game/first_person_bridge.hpp"

#include <typeinfo>

#include <SDL.h>

#include "first_person/first_person_services.hpp"
#include "game/game_menu.hpp"
#include "game/game_ticks.hpp"
#include "game/input_services.hpp"
#include "game/mouse_commands.hpp"
#include "host_interface/host_first_person.hpp"
#include "engine/lifecycle.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "levels/triggers.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "players/player_modes.hpp"
#include "world/world_services.hpp"

namespace morvellian {

namespace {

class GameFirstPersonServices : public HostFirstPersonServices {
public:
	bool IsUiBlockingWorldInput() override
	{
		const OpenPanelFlags &open = OpenPanels;
		if (open.InventoryOpen || open.CharacterPanelOpen || open.SpellBookOpen || open.questLog || open.StashOpen || GetItemServices().IsVisualStoreOpen())
			return true;
		if (IsStoreOpen() || morvellian::IsGameMenuOpen())
			return true;
		if (open.chatOpen || open.SpellListOpen || open.questText || open.help || open.ChatHistoryOpen || open.goldDrop || open.goldWithdraw
		    || GetInputServices().IsTownMapOpen())
			return true;
		if (localPlayerDead || PauseMode != 0)
			return true;
		// The party panel blocks world input only when all three hold: a multiplayer game, the
		// option that shows party info, and the panel being open.
		return MultiplayerFlag && *OptionsInstance().Gameplay.showMultiplayerPartyInfo && PartyPanelOpen;
	}
	bool IsAltHeld() override { return (SDL_GetModState() & KMOD_ALT) != 0; }
	bool IsInventoryOpen() override { return OpenPanels.InventoryOpen; }
	// The namespace is needed: the bare name would find this method itself and recurse without
	// end.
	bool IsGameMenuOpen() override { return morvellian::IsGameMenuOpen(); }
	bool IsTownerDialogActive() override { return IsStoreOpen(); }
	bool QuestTextActive() override { return morvellian::QuestTextActive(); }
	bool IsChangingLevel() override
	{
		const Player *hero = LocalPlayer();
		return hero != nullptr && hero->_pChangingLevel;
	}
	int PauseState() override { return PauseMode; }
	Point WalkOffset(const Player &player) override
	{
		const Displacement walk = player.position.GetWalkOffsetShifted8(player.IsWalking(), static_cast<Direction>(player._pDir), player._pAnimInfo);
		return { walk.x, walk.y };
	}
	bool IsTriggerUnderCursor() override { return TriggerHovered; }
	bool IsBlockedCripplingShrine(int32_t object) override { return GetWorldServices().IsBlockedCripplingShrine(object); }
	bool IsMonsterTalking(int32_t monster) override
	{
		// A negative index or one past the end answers false, so callers may pass a target that is
		// not set.
		return monster >= 0 && static_cast<size_t>(monster) < Monsters.size() && morvellian::IsMonsterTalking(Monsters[monster]);
	}
	void UseCursorActionOnTarget() override { (void)morvellian::UseCursorActionOnTarget(); }
	void SetLastMouseAction(int32_t action) override { LastMouseCommand = action; }
};

} // namespace

void InstallGameFirstPersonServices()
{
	static GameFirstPersonServices services;
	// The host interface's own services (installed by a look record that came first) give way; a test's stay.
	FirstPersonServices *previous = SetFirstPersonServices(&services);
	// typeid matches the exact class, so services derived from HostFirstPersonServices count as
	// somebody's own and are put back. On a second call the previous pointer is this object and
	// nothing changes.
	if (previous != nullptr && previous != &services && typeid(*previous) != typeid(HostFirstPersonServices))
		SetFirstPersonServices(previous);
}

} // namespace morvellian
