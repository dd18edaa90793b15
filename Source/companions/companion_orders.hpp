#pragma once
// Party orders: giving an order to a companion (or a hireling), the Ctrl+click controls on the game
// screen, the count of released shots, the order texts of the panel, talking to a companion, and the
// resets of a new game. The game (or a test) installs what the orders need of the layers above them:
// whether a game runs or is paused, the clock, the modifier keys and the 3D view's tile answers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "monsters/monster.hpp"
#include "players/companion_party.hpp"
#include "players/player.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct CompanionHooks {
	std::function<bool()> gameRunning;      ///< least: a local player exists
	std::function<bool()> gamePaused;       ///< least: never
	std::function<uint32_t()> clock;        ///< milliseconds; least: the platform tick clock
	std::function<bool()> ctrlHeld;         ///< least: the keyboard's modifier state
	std::function<Point(Point)> walkTarget; ///< a clicked tile's reachable approach tile; least: the tile
	/// The interface point where a tile's marker is drawn, none when it is not drawn (the 3D view cannot
	/// project the tile); least: the tile's centre on the 2D view.
	std::function<std::optional<Point>(Point)> projectTile;
	/// The core draws its own panels (not the host); least: it does.
	std::function<bool()> corePanelsDrawn;
	/// The game tick counter; least: 0.
	std::function<uint32_t()> gameTick;
};
/// Installs the hooks (empty members take the least answers); returns the previous ones.
CompanionHooks SetCompanionHooks(CompanionHooks hooks);
[[nodiscard]] uint32_t CompanionClock();
[[nodiscard]] bool IsCompanionGameRunning();
[[nodiscard]] bool IsCompanionGamePaused();
[[nodiscard]] uint32_t CompanionGameTick();
/// The game's ticks per second; 20 when the setting reads 0 (or less).
[[nodiscard]] int CompanionTickRate();
[[nodiscard]] bool IsCtrlHeldForCompanions();
[[nodiscard]] std::optional<Point> CompanionMarkerAnchor(Point tile);
[[nodiscard]] bool AreCorePanelsDrawn();

/// In town, or with at least one whole hit point.
[[nodiscard]] bool IsInTownOrAlive(const Player &player);
/// The monster's display name, translated: a unique monster's own name, else its type's name.
[[nodiscard]] std::string GetMonsterDisplayName(const Monster &monster);
/// A companion's name (its `_pName`).
[[nodiscard]] std::string_view CompanionName(const Player &player);
/// The role word of the companion of slot 1 or 2: its name in lower case.
[[nodiscard]] std::string CompanionNameLower(int slot);

/// A monster an order can name: index below 200, in play, at least one hit point and not talking.
[[nodiscard]] bool IsUsableOrderMonster(int monster);

/// Applies an order to the companion's record; false (nothing changes) when it cannot take it.
bool ApplyCompanionOrder(Player &player, CompanionOrder &record, CompanionOrderKind kind, int monster, std::optional<Point> tile);
/// Gives an order to the companion of the slot (or, in a multiplayer game, to the local player's hireling in
/// that player record), sets the order flash and, when announced, says so.
bool SetCompanionOrder(int slot, CompanionOrderKind kind, int monster, std::optional<Point> tile, bool announce);
/// The Ctrl+click: a left click (`follow` false) selects a companion or orders attack, guard or move; a right
/// click orders follow. True when the click is consumed.
bool IssueCompanionOrderAtCursor(bool follow);
/// The panel's text of the order.
[[nodiscard]] std::string CompanionOrderText(const CompanionOrder &record);
/// The local player talks to a companion: it becomes the addressee and its orders dialog opens.
bool TalkToCompanion(const Player &player);
/// Both slot records back to the initial state, the flash off; in a solo game of three records the
/// companions leave play.
void ResetCompanionOrders();
/// No addressee, Ctrl+clicks to slot 1, the order overlay and the listening indication off.
void ResetCompanionAddressee();
/// The party is active and the order overlay is on or a listening indication is less than 950 ms old.
[[nodiscard]] bool IsCompanionOrderOverlayShown();
void SetCompanionOrderOverlay(bool shown);
void RaiseCompanionListening();

// The hireling system's callbacks of a multiplayer game.
bool ApplyHirelingOrder(Player &player, CompanionOrderKind kind, int monster, Point tile);
/// Runs the companion behaviour on the hireling's record.
void HirelingThink(Player &player, int32_t hirelingId);

} // namespace morvellian
