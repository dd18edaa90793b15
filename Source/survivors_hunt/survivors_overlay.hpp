#pragma once
// The Survivors overlay over the classic interface surface: in the camp the camp shop's banner; during a
// hunt the soul markers, the run HUD (act, timers, kills, level, the experience bar, the weapons, the key
// hints and the cooperative gear line), the guardian's or Soul Reaper's health line, and the end-of-run
// panel or else the level-up draft panel. It reads the run and draws; it changes nothing but the hunter
// selection (the local hunter's). The layout functions give the rectangles the overlay and the mouse
// commands share.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/surface.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// What the frame tells the overlay.
struct SurvivorsOverlayFrame {
	bool classicHudHidden = false;
	bool gameMenuOpen = false;
	bool stashOpen = false;
	/// A tile's centre on the interface surface, none when it is not on screen (behind the host's camera).
	std::function<std::optional<Point>(Point tile)> projectTile;
	/// Darkens what shows through a panel's rectangle of the interface surface where the surface's own
	/// pixels do not (the host's 3D world); none where the surface holds the world.
	std::function<void(Rectangle panel)> shadeBehind;
};

/// The run HUD's dark panel on a surface `width` wide: 88 high with the gear line, else 70.
[[nodiscard]] Rectangle SurvivorsHudPanelRect(int width, bool gearLine);
[[nodiscard]] Rectangle SurvivorsCampBannerRect(int width);
[[nodiscard]] Rectangle SurvivorsEndPanelRect(int width, int height);
[[nodiscard]] Rectangle SurvivorsDraftPanelRect(int width, int height);
/// The draft's offer card and its banish button (offers above 2 are offer 2).
[[nodiscard]] Rectangle SurvivorsOfferCardRect(uint32_t offer, int width, int height);
[[nodiscard]] Rectangle SurvivorsBanishButtonRect(uint32_t offer, int width, int height);
/// The draft's reroll and skip buttons.
[[nodiscard]] Rectangle SurvivorsRerollButtonRect(int width, int height);
[[nodiscard]] Rectangle SurvivorsSkipButtonRect(int width, int height);

/// The experience bar's filled width for a bar `width` wide: the share of the next level's cost
/// (`SoulLevelNeed`) that the experience covers, full at or above it.
[[nodiscard]] int SurvivorsExperienceFill(int width, uint32_t level, uint32_t experience);
/// The top of the boss line.
[[nodiscard]] int SurvivorsBossLineTop(int height, bool classicHudHidden, bool gearLine);
/// A soul marker at the point fits on the surface (4 pixels inside every edge).
[[nodiscard]] bool IsSoulMarkerOnSurface(Point point, int width, int height);

/// The HUD's key-hint line: the weapon summary, then the travel hint unless the sector map is built, then
/// the shop hint unless the game is multiplayer.
[[nodiscard]] std::string SurvivorsHintLine(const std::string &weapons, bool sectorMap, bool multiplayer);
/// The boss line's monster: the act guardian when there is one, else the Soul Reaper; -1 when that one is
/// not alive.
[[nodiscard]] int32_t SurvivorsBossLineMonster(int32_t actBoss, int32_t soulReaper);
/// The gear line's text ("" for none) and whether it is drawn gold (else silver).
[[nodiscard]] std::string SurvivorsGearText(int32_t gearStatus);

/// Draws the overlay of the frame; nothing outside the Survivors mode.
void DrawSurvivorsOverlay(const Surface &out, const SurvivorsOverlayFrame &frame);

} // namespace morvellian
