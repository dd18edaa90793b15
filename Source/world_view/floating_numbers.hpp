#pragma once
// Floating numbers: short texts that rise (or sink) from a tile of the map and vanish, as damage numbers
// do. An entry lives `FloatingNumberLife` milliseconds and moves `FloatingNumberTravel` pixels over that
// time; it is drawn centred over its tile in its style plus `Outlined`: in the classic view over the
// tile's drawing position, in the 3D view over the point above the tile that the host's camera shows. An
// entry with a non-zero id that was last updated less than `FloatingNumberMergeWindow` milliseconds ago
// takes a new text under the same id instead of a new entry being queued, so a running total shows as
// one changing number.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/surface.hpp"
#include "text/ui_flags.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

inline constexpr uint32_t FloatingNumberLife = 2500;
inline constexpr int FloatingNumberTravel = 140;
inline constexpr uint32_t FloatingNumberMergeWindow = 101;

struct FloatingNumber {
	Point tile;
	/// Pixels from the tile's drawing position.
	Point offset;
	std::string text;
	UiFlags style = UiFlags::None;
	int32_t id = 0;
	bool reverseDirection = false;
	uint32_t startTime = 0;
	uint32_t lastUpdate = 0;
	/// The mod whose script added it (empty: none).
	std::string owner;
};

void AddFloatingNumber(Point tile, Point offset, std::string text, UiFlags style, int32_t id, bool reverseDirection, std::string_view owner = {});
/// The live entries that the owner added.
[[nodiscard]] std::size_t CountFloatingNumbersOf(std::string_view owner);
void ClearFloatingNumbers();
/// The live entries (those past their life are dropped first), oldest first.
[[nodiscard]] std::span<const FloatingNumber> LiveFloatingNumbers();
/// The pixel offset, from its starting point, at which the entry is drawn now (negative: upwards).
[[nodiscard]] int FloatingNumberRise(const FloatingNumber &entry);
/// Draws the live entries for a view whose first tile `firstTile` lies at pixel `offset`.
void DrawFloatingNumbers(const Surface &out, Point firstTile, Point offset);
/// Draws the live entries each from the point that `place` gives for its tile (none: not shown).
void DrawFloatingNumbersAt(const Surface &out, std::optional<Point> (*place)(Point tile));

/// The millisecond clock (the game's, `GameTickCountMs`, unless a test installs another); returns the previous one.
using FloatingNumberClock = uint32_t (*)();
FloatingNumberClock SetFloatingNumberClock(FloatingNumberClock clock);

} // namespace morvellian
