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

namespace morvellian {

inline constexpr int MaxPlayers = 4;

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
