#pragma once
// The players' services that the start-up and the game loop call: the class table, the per-tick update,
// player graphics, the information box and the companion bridge.
//
// Callers reach them through `GetPlayerServices()`. The bodies are the least the game needs until the players area
// exists (noted at each method); tests install a recording implementation with `SetPlayerServices`.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rectangle.hpp"

namespace morvellian {

inline constexpr int MaxPlayers = 4;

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

	virtual void LoadClassData() { }
	/// The per-tick update of all players.
	virtual void UpdatePlayers() { }
	virtual void FreePlayerGraphics(int player) { (void)player; }
	/// Clears the local player's dungeon-message flags (new game).
	virtual void ClearDungeonMessageFlags() { }
	/// Accepts and reads the companion bridge's clients. Least: there is no bridge yet.
	virtual void PollCompanionBridge() { }
	/// Survivors start: the local player on dungeon level 1, off any quest level, with the entrance of its
	/// last visited section at 1. Least: the level fields live with the host's player record.
	virtual void PlaceLocalPlayerOnFirstLevel() { }

	// Level changes and level loading. Least: the local player is the host interface's player record, in
	// slot 0, and the only player; nothing is placed, loaded or started.
	virtual int LocalPlayerId() { return 0; }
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

	/// The player's name (slots 0 to 3). Least: names set with `SetPlayerName`.
	virtual std::string_view PlayerName(int player) { return player >= 0 && player < MaxPlayers ? names_[player] : std::string_view {}; }
	void SetPlayerName(int player, std::string name)
	{
		if (player >= 0 && player < MaxPlayers)
			names_[player] = std::move(name);
	}
	/// The player's life in 1/64 points.
	virtual int32_t PlayerLife(int player) { (void)player; return 0; }
	/// The local player's friendly mode.
	virtual bool IsLocalPlayerFriendly() { return true; }

	/// The information box.
	virtual void ClearInfoLines() { infoLines.clear(); }
	virtual void AddInfoLine(std::string_view text, bool floating = false)
	{
		(void)floating;
		infoLines.emplace_back(text);
	}
	std::vector<std::string> infoLines;

private:
	std::string names_[MaxPlayers];
};

PlayerServices &GetPlayerServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
PlayerServices *SetPlayerServices(PlayerServices *services);

} // namespace morvellian
