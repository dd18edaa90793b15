#pragma once
// The towner store and dialog screens: which screen is active, its 104 text lines and the selection.
//
// A least stand-in until the stores are built: the screens' contents are set by whatever opens them
// (tests set them directly); selecting a line selects it and reports success without performing it,
// going back returns to the screen that led here (or closes the store), and the scrolling moves the
// selection only.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "players/player.hpp"
#include "text/ui_flags.hpp"

namespace morvellian {

inline constexpr int StoreLines = 104;
/// `StoreLine::kind` of a line that can be chosen.
inline constexpr uint8_t StoreLineSelectable = 2;

struct StoreLine {
	std::string text;
	int32_t value = 0;
	int32_t y = 0;
	UiFlags flags = UiFlags::None;
	uint8_t kind = 0;
	int32_t cursorGraphic = -1; ///< the item's inventory graphic, -1 none
};

struct StoreScreenState {
	uint8_t active = 0;   ///< the active screen id, 0 none
	uint8_t previous = 0; ///< the screen that led to the active one
	std::array<StoreLine, StoreLines> lines;
	bool hasScrollbar = false;
	int32_t selectedLine = -1;
	/// Gold in the shared stash, which stores may spend.
	int32_t stashGold = 0;
};
extern StoreScreenState StoreScreen;

/// True while a towner store or dialog screen is active.
[[nodiscard]] bool IsStoreOpen();
[[nodiscard]] bool StoreHasScrollbar();

/// A non-empty line of the active screen as the host sees it.
struct CollectedStoreLine {
	int32_t index;
	int32_t y;
	int32_t lineHeight; ///< 12, 13 for Chinese, Japanese and Korean
	int32_t value;
	int32_t cursorGraphic;
	UiFlags flags;
	bool choosable;
	bool selected;
	std::string_view text;
};
/// The non-empty lines in order.
[[nodiscard]] std::vector<CollectedStoreLine> CollectStoreLines();

/// False when no store is open, the quest text shows, the index is outside 0..103 or the line cannot be
/// chosen (selectable, or the back line on a screen with a scroll bar); else selects it and returns true.
bool StoreSelectLine(int index);
void StoreGoBack();
void StoreScrollPageUp();
void StoreScrollPageDown();
void StoreSelectNextLine();
void StoreSelectPreviousLine();

/// The player's gold plus the shared stash's gold.
[[nodiscard]] int32_t StoreSpendableGold(const Player &player);

} // namespace morvellian
