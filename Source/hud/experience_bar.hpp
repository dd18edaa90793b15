#pragma once
// The experience bar along the bottom edge of the main panel (Gameplay option "Experience Bar"): the
// progress from the current level's threshold to the next, and an info text with the numbers while the
// pointer is over it.
#include <array>
#include <cstdint>
#include <optional>

#include "engine/surface.hpp"
#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The full length of the bar's filling in pixels.
inline constexpr int ExperienceBarLength = 307;
/// The end cap's palette ramp, brightest first.
inline constexpr std::array<uint8_t, 12> ExperienceBarRamp { 254, 253, 252, 251, 250, 249, 248, 247, 246, 245, 244, 243 };

extern OwnedClxSpriteSet ExperienceBarArt;

/// Loads "data\xpbar.clx" while the option is on (a missing file is fatal).
void LoadExperienceBarArt();
void FreeExperienceBarArt();
/// The option's change callback: while a game runs, loads the art when on and frees it when off.
void OnExperienceBarOptionChanged();

/// The filling's length and end-cap ramp index for the experience between the two thresholds.
struct ExperienceBarFill {
	int length;
	int rampIndex;
};
/// The filling below the maximum level; none when the experience is below the previous threshold.
[[nodiscard]] std::optional<ExperienceBarFill> ComputeExperienceBarFill(uint32_t experience, uint32_t previous, uint32_t next);

/// Draws the bar (nothing while the option is off or the chat line is open).
void DrawExperienceBar(const Surface &out);
/// Sets the three pixels of the end cap below the point from the ramp, each only inside the surface.
void DrawExperienceBarEndCap(const Surface &out, Point at, int rampIndex, const std::array<uint8_t, 12> &ramp);
/// True when the pointer is over the bar; the info text then holds the level and experience lines.
[[nodiscard]] bool ShowExperienceBarInfo();

} // namespace morvellian
