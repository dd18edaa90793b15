#pragma once
// The small records the host polls to draw its own HUD and hints and to wait for interface states: the
// hero's status and belt, the game status, the open panels, the audio gains, the entities' screen
// rectangles and the info box text; and the two setters beside them, the classic HUD's visibility and the
// run toggle. Built on request on the host's thread while the game thread waits.
#include <cstdint>
#include <span>

#include "host_interface/host_api.hpp"
#include "host_interface/host_frame.hpp"

namespace morvellian {

/// Fills the local hero's status; all zero outside a level.
void BuildHeroStatus(HeroStatus &status);
HostGameStatus GetHostGameStatus();
/// Builds the process-wide record; its revision counts each change.
const HostUiStatus &BuildHostUiStatus();
const AudioLevels &BuildAudioLevels();
/// From the last host frame's entities and sprites.
const HostScreenRects &BuildScreenRects();
/// As `BuildScreenRects`, from the given lists.
const HostScreenRects &BuildScreenRectsFrom(std::span<const HostEntity> entities, std::span<const HostSpriteRef> sprites);

/// Stores the wish to show the classic HUD (hidden is its negation); a change in a level redraws all.
void SetClassicHudHidden(bool visible);
/// Flips the local hero's run toggle; refused outside a level, in multiplayer, while dead or with the
/// "Enable Run" option off.
bool ToggleRunFlag();

/// A volume option value (hundredths of a decibel, -1600..0) in percent, 0..100.
[[nodiscard]] int32_t VolumePercent(int32_t value);

/// Towner kind of a store screen id, -1 none.
[[nodiscard]] int8_t TownerKindOfStore(uint8_t storeId);

} // namespace morvellian
