#pragma once
// Town portals: one per player slot, a two-way door between the town and the dungeon level it was cast on,
// shown by a TownPortal missile; and the permanent cathedral portal of the "Cathedral Portal" option, which
// belongs to nobody and stands in town at (67, 67) and on levels 1, 5, 9 and 13 near the stairs up.
//
// The portal records live for the whole game (saves and the network copy them); the portal missiles exist
// on the current level only and are rebuilt by `RestorePortals` after a level is built. Records that come
// from another machine are refused when they name no player slot or level type.
#include <array>
#include <cstdint>

#include "missiles/missile.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct Player;

struct Portal {
	bool open = false;
	/// The dungeon-side tile.
	Point tile;
	/// The dungeon level (or set-level number) of the dungeon side.
	int32_t level = 0;
	uint8_t levelType = 0;
	/// The dungeon side is a quest set level.
	bool setLevel = false;
};

inline constexpr int MaxPortals = 4;
/// Per player slot.
extern std::array<Portal, MaxPortals> Portals;
/// The town sides of the player portals.
inline constexpr std::array<Point, MaxPortals> TownPortalTiles { { { 57, 40 }, { 59, 40 }, { 61, 40 }, { 63, 40 } } };
inline constexpr Point PermanentPortalTownTile { 67, 67 };

/// The portal the local player goes through: 0..3 a player's, 4 the permanent portal to the player's own
/// section entrance, 4 + 256 L the permanent portal to level L (1, 5, 9 or 13; any other L means 1).
extern uint16_t PortalIndex;
/// The permanent portal is in force in this game.
extern bool PermanentPortalEnabled;

/// Network command ids of portals.
inline constexpr uint8_t CmdActivatePortal = 55;
inline constexpr uint8_t CmdDeactivatePortal = 56;
inline constexpr uint8_t CmdWarpToPortal = 26;

/// Closes every portal (a new game).
void InitPortals();
/// Opens the player's portal; a level other than 0 also records the dungeon side. Nothing for a player
/// outside 0..3 or a level type outside 0..6.
void ActivatePortal(int player, Point tile, int level, int levelType, bool setLevel);
void DeactivatePortal(int player);
/// Stores every field (the network copy); refused like `ActivatePortal`.
void SetPortalRecord(int player, bool open, Point tile, int level, int levelType, bool setLevel);
void SetPortalIndex(uint16_t value);
/// The portal's dungeon side is the current level; always in town.
[[nodiscard]] bool IsPortalOnCurrentLevel(int player);
/// A portal stands on the tile of the level: the permanent portal's tile on level 1, 5, 9 or 13, or an open
/// portal's tile or the tile below-right of it.
[[nodiscard]] bool IsPortalAt(int level, Point tile);

/// A TownPortal missile of the player at the tile; `alreadyOpen` shows it standing open at once. Away
/// from town it carries a light of radius 15.
void AddPortalMissile(int player, Point tile, bool alreadyOpen);
/// `AddPortalMissile` at the player's town tile, opening.
void AddTownPortalMissile(int player);
/// Deletes the player's portal missiles (marks, light and record).
void RemovePortalMissile(int player);
/// After a level is built: the permanent portal (when asked) and the open portals of this level.
void RestorePortals(bool withPermanent);

/// Sets the level globals (and the local player's level fields) to where `PortalIndex` leads; through the
/// local player's own portal it closes behind (command 56).
void EnterPortalLevel();
/// The tile the local player arrives on through `PortalIndex` (the view position).
void PlaceAtPortal();

[[nodiscard]] bool IsPermanentPortalEnabled();
/// The player's section entrance when it is 1, 5, 9 or 13, else 1.
[[nodiscard]] uint8_t GetPermanentPortalDestination(const Player &player);
/// The permanent portal's tile on the current level.
[[nodiscard]] Point FindPermanentPortalTile();
/// A trigger of the level lies at a Chebyshev distance below `distance`.
[[nodiscard]] bool IsNearTrigger(Point tile, int distance);
/// The permanent portal on this level when it is in force and the level is the town or 1, 5, 9 or 13.
void SpawnPermanentPortal();
/// After a saved game was loaded: the permanent portal again.
void RebuildPermanentPortal();
/// The "Cathedral Portal" option's change handler: in a single-player game the mod switches follow, and the
/// permanent portal appears or goes at once.
void OnCathedralPortalOptionChanged();
/// The host's request: refused (false) in a multiplayer game; otherwise sets the mod switches and the option.
bool SetCathedralPortalOption(bool value);

// The portal missiles' handlers.
void AddTownPortal(Missile &missile, AddMissileParameter &parameter);
void AddRedPortal(Missile &missile, AddMissileParameter &parameter);
void ProcessTownPortal(Missile &missile);
/// The hero standing on the town portal steps in: its walk ends and it goes through. Every lockstep peer
/// running the portal's level steps it in on the tick it stands there; its own machine alone reports the
/// warp (command 26). Elsewhere only the hero's own machine does, and the others go on the report.
void StepIntoPortal(Player &player, const Missile &missile);
void ProcessRedPortal(Missile &missile);

} // namespace morvellian
