/*
 * Adapts the slot-based PlayerServices interface to the functions that work on Player records.
 * Calls that name a slot look up the record first and do nothing when there is none. One shared
 * object serves all callers, and InstallPlayerActionServices places it in the service slot.
 */
#include "player_actions/player_action_services.hpp"

#include "item_generation/item_info.hpp"
#include "panels/panel_state.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/player_tick.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "players/player_graphics.hpp"
#include "players/player_map.hpp"
#include "players/player_services.hpp"

namespace morvellian {

namespace {

class FullPlayerServices final : public PlayerServices {
public:
	void UpdatePlayers() override { AdvancePlayersOneTick(); }

	/// The lines go to the info box under the main panel.
	void ClearInfoLines() override
	{
		HoverInfoText.text.clear();
		HoverInfoText.colour = UiFlags::ColorWhite;
	}
	// The namespace qualifier is needed: without it the name would find this method and call
	// itself endlessly. The same holds for the position test below.
	void AddInfoLine(std::string_view text, bool floating) override { morvellian::AddInfoLine(text, floating); }

	bool IsPositionFreeForPlayer(const Player &player, Point tile) override { return morvellian::IsPositionFreeForPlayer(player, tile); }

	/// A level is built anew: no player stands on it yet.
	void ResetPlayersForLevel() override { ClearPlayerMap(); }

	void InitPlayerGraphicsForLevel(int player) override
	{
		if (Player *record = PlayerInSlot(player); record != nullptr)
			LoadAllPlayerGraphics(*record);
	}

	void InitPlayerOnLevelEntry(int player, bool firstLoad) override
	{
		if (Player *record = PlayerInSlot(player); record != nullptr)
			morvellian::InitPlayerOnLevelEntry(*record, firstLoad);
	}

	void PlacePlayerOnFreeTile(int player) override
	{
		if (Player *record = PlayerInSlot(player); record != nullptr)
			PlacePlayerOnLevelEntry(*record);
	}

	/// The first-visit speech; the level is then visited and the players on it have arrived.
	void StartPlayerOnLevel() override
	{
		Player *local = LocalPlayer();
		// Without a local player nothing is done, not even the clearing of the other players'
		// change flags.
		if (local == nullptr)
			return;
		PlayLevelEntrySpeech();
		// Quest levels and ordinary levels have separate visited tables, both indexed by plrlevel,
		// hence the bound. The mark is set after the speech, which belongs to a first visit.
		if (local->plrlevel < NumLevels)
			(local->_pOnSetLevel ? local->_pVisitedSetLevels : local->_pVisitedLevels)[local->plrlevel] = true;
		for (Player &player : PlayerTable) {
			if (IsPlayerOnActiveLevel(player))
				player._pChangingLevel = false;
		}
	}

	int LocalPlayerLight() override
	{
		const Player *local = LocalPlayer();
		return local != nullptr ? local->_pLightId : -1;
	}
};

} // namespace

PlayerServices &PlayerActionServices()
{
	// Built on the first call and kept until the program ends, so the pointer in the service slot
	// stays valid.
	static FullPlayerServices services;
	return services;
}

PlayerServices *InstallPlayerActionServices()
{
	return SetPlayerServices(&PlayerActionServices());
}

} // namespace morvellian
