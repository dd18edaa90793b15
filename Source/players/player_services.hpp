#pragma once
// The players' services that the start-up and the game loop call: the class tables, the per-tick update,
// player graphics, what the game loop reads of the player records and the information box.
//
// Callers reach them through `GetPlayerServices()`. Real: the class tables, the player graphics, the level
// and dungeon-message fields and the names, life and friendly mode read from the player table. The hero in
// play (the per-tick update, walking tests, placement and level entry) needs areas above this one: its
// real form is the player actions' (player_actions/player_action_services.hpp), which the start-up
// installs; the bodies here are the least forms that stand while nothing is installed (noted at each
// method). Tests install a recording implementation with `SetPlayerServices`.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/rectangle.hpp"

namespace morvellian {

struct Player;
enum class player_graphic : uint8_t;

/// Where the local player is headed: its target dungeon level, whether that is a quest level, its tile.
struct LocalPlayerPlace {
	uint8_t level = 0;
	bool onSetLevel = false;
	Point tile;
};

/// A player as the level loading sees it.
struct PlayerOnLevel {
	bool active = false;
	/// On the level being loaded: the same quest-level flag and the same level number or quest level id.
	bool onCurrentLevel = false;
	/// In the authoritative network mode, the authority holds this (remote) player's world.
	bool heldByAuthority = false;
	int32_t life = 0; ///< 1/64 points
	Point tile;
};

class PlayerServices {
public:
	virtual ~PlayerServices() = default;

	/// The class list, the per-class files and the experience table.
	virtual void LoadClassData();
	/// The per-tick update of all players. Least: nothing moves.
	virtual void UpdatePlayers() { }
	/// Releases the sprite sheets of the player in that slot, previews included, when a game ends (nothing
	/// for a slot the table lacks).
	virtual void FreePlayerGraphics(int player);
	/// Loads the sheet of one player graphic when it is missing.
	virtual void LoadPlayerGraphic(Player &player, player_graphic graphic);
	/// Points the running animation at the sheet of the current mode's graphic, keeping its progress, after
	/// the graphic variant changed.
	virtual void SyncPlayerSprites(Player &player);
	/// Whether the player may stand on the tile. Least: inside the map and no other player there.
	virtual bool IsPositionFreeForPlayer(const Player &player, Point tile);
	/// Clears the local player's dungeon-message flags (new game).
	virtual void ClearDungeonMessageFlags();
	/// Survivors start: the local player on dungeon level 1, off any quest level, with the entrance of its
	/// last visited section at 1.
	virtual void PlaceLocalPlayerOnFirstLevel();

	// Level changes and level loading: where the players are comes from the player table; least while the
	// player actions are not installed: nothing is placed, loaded or started, and no player has a light.
	virtual int LocalPlayerId();
	virtual LocalPlayerPlace LocalPlacement();
	virtual PlayerOnLevel PlayerOnCurrentLevel(int player);
	/// Clears the local player's level-change-pending flag.
	virtual void ClearLevelChangePending();
	/// The local player starts in the classic cathedral (a new game of the classic edition).
	virtual void SetClassicCathedral(bool classic) { (void)classic; }
	virtual void ResetPlayersForLevel() { }
	virtual void InitPlayerGraphicsForLevel(int player) { (void)player; }
	virtual void InitPlayerOnLevelEntry(int player, bool firstLoad) { (void)player, (void)firstLoad; }
	virtual void UpdatePlayersVisibility() { }
	virtual void FinishPlayersLevelData() { }
	virtual void PlacePlayerOnFreeTile(int player) { (void)player; }
	/// Starts the local player, with its companions, on the level.
	virtual void StartPlayerOnLevel() { }
	/// The local player's light id, -1 for none.
	virtual int LocalPlayerLight() { return -1; }

	/// The palette cycling of the poisoned-water quest level.
	virtual void CyclePoisonedWaterPalette();

	/// The name of the player in that slot (empty for a slot the table lacks).
	virtual std::string_view PlayerName(int player);
	/// The life of the player in that slot, 1/64 points.
	virtual int32_t PlayerLife(int player);
	/// The local player's friendly mode.
	virtual bool IsLocalPlayerFriendly();

	/// The information box.
	virtual void ClearInfoLines() { infoLines.clear(); }
	virtual void AddInfoLine(std::string_view text, bool floating = false)
	{
		(void)floating;
		infoLines.emplace_back(text);
	}
	std::vector<std::string> infoLines;
};

PlayerServices &GetPlayerServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
PlayerServices *SetPlayerServices(PlayerServices *services);

} // namespace morvellian
