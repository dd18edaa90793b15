#pragma once
// The towner store and dialog screens: one screen open at a time, its 104 text lines, their layout, one
// selection over the selectable lines, item lists of four lines per item with scrolling, the way back to
// the parent screen, the confirmation screen, and the operations through which keys, the mouse, a
// controller and the host drive it.
//
// What each screen holds and what its lines do belongs to the screens' owners (the towners' menus, the
// trades, the hire and order screens), installed as `StoreScreenHandlers`; without them a screen opens
// empty and activating a line returns to the screen that led to it.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items/item.hpp"
#include "players/player.hpp"
#include "render/clx_sprite.hpp"
#include "text/ui_flags.hpp"

struct Surface;

namespace morvellian {

inline constexpr int StoreLines = 104;
inline constexpr int StoreHeldListCapacity = 48;
/// The first line of an item list; its entries sit on lines 5, 9, 13 and 17.
inline constexpr int StoreFirstItemLine = 5;

enum class StoreLineKind : uint8_t {
	Label = 0,
	Divider = 1,
	Selectable = 2,
};

struct StoreLine {
	std::string text;
	int32_t price = 0; ///< drawn right-aligned when above 0
	int32_t y = 0;     ///< set by the layout
	UiFlags flags = UiFlags::None;
	StoreLineKind kind = StoreLineKind::Label;
	uint8_t x = 0;
	uint8_t yOffset = 0;
	int32_t itemGraphic = -1; ///< the named item's cursor graphic, -1 none
	bool graphicIndent = false;
};

enum class StoreScreen : uint8_t {
	None = 0,
	SmithMenu = 1,
	SmithBasicItems = 2,
	SmithSellList = 3,
	SmithRepairList = 4,
	WitchMenu = 5,
	WitchItems = 6,
	WitchSellList = 7,
	WitchRechargeList = 8,
	NotEnoughGold = 9,
	NotEnoughRoom = 10,
	ConfirmDeal = 11,
	VazoMenu = 12,
	VazoOffer = 13,
	HealerMenu = 14,
	StorytellerMenu = 15,
	HealerItems = 16,
	IdentifyList = 17,
	SmithPremiumItems = 18,
	TalkTopics = 19,
	IdentifyResult = 20,
	TavernMenu = 21,
	DrunkMenu = 22,
	BarmaidMenu = 23,
	Companion1Orders = 24,
	Companion2Orders = 25,
	CompanionsForHire = 26,
};

struct StoreExtraOptionSlot {
	uint64_t index = 0;
	bool set = false;
};

struct StoreState {
	StoreScreen activeScreen = StoreScreen::None;
	StoreScreen returnScreen = StoreScreen::None;
	int32_t selectedLine = -1;
	int32_t returnLine = -1;
	int32_t scrollPos = 0;
	int32_t returnScrollPos = 0;
	int32_t maxScroll = 0;
	int32_t firstItemLine = StoreFirstItemLine;
	int32_t lastItemLine = 0;
	int32_t listCount = 0;
	/// The `_talker_id` whose topics the talk screen shows.
	uint8_t talker = 0;
	bool wideLayout = false;
	bool showGold = false;
	bool hasItemList = false;
	int8_t upArrowDelay = -1;
	int8_t downArrowDelay = -1;
	/// The item of the confirmation screen; its `ivalue` holds the deal's price.
	Item dealItem;
	/// Copies of the player's own items of the sell, repair, identify and recharge lists, each with the
	/// code of where it came from (the trades define the codes).
	std::array<Item, StoreHeldListCapacity> heldList;
	std::array<int8_t, StoreHeldListCapacity> heldSource {};
	int heldCount = 0;
	std::array<StoreExtraOptionSlot, StoreLines> extraOptionAt {};
	std::array<StoreLine, StoreLines> lines;
};
extern StoreState Store;

/// What the screens' owners build and do.
class StoreScreenHandlers {
public:
	virtual ~StoreScreenHandlers() = default;
	/// Fills the lines of the screen (the lines are cleared and the selection not yet set).
	virtual void Build(StoreScreen screen) { (void)screen; }
	/// Runs the screen's action for `Store.selectedLine`; false when the screen has none (the store then
	/// returns to `returnScreen`).
	virtual bool Activate(StoreScreen screen)
	{
		(void)screen;
		return false;
	}
	/// Refreshes the visual store after stock or items changed.
	virtual void RefreshVisualStore() { }
	/// The authority is applying a queued player command: no screen opens.
	virtual bool IsApplyingAuthorityCommand() { return false; }
	/// Closes the other panels and ends the gold-split text input before a screen opens.
	virtual void ClosePanels() { }
	/// Raises the script event "StoreOpened" with the towner's name.
	virtual void StoreOpened(std::string_view towner) { (void)towner; }
};

StoreScreenHandlers &GetStoreScreenHandlers();
/// Installs the handlers (null: the least ones); returns the previous installed ones.
StoreScreenHandlers *SetStoreScreenHandlers(StoreScreenHandlers *handlers);

[[nodiscard]] bool IsCjkStoreLanguage();
[[nodiscard]] bool IsStoreOpen();
[[nodiscard]] bool StoreHasItemList();
/// The local player's gold plus the shared stash's.
[[nodiscard]] int32_t StoreGoldTotal();

void OpenStore(StoreScreen screen);
void CloseStore();
/// A new game: every line empty, no screen, no list (the stocks are the trades').
void ResetStoreScreens();

void StoreGoBack();
void StoreSelectNextLine();
void StoreSelectPreviousLine();
void StoreScrollPageDown();
void StoreScrollPageUp();
void ActivateStoreLine();
/// The host's activation of a line: false when no screen is open, the quest text shows, the index is
/// outside 0..103 or the line cannot be chosen (selectable, or the back line of an item list).
bool ActivateStoreLineAt(int index);
/// A mouse or touch press at the position relative to the 640x480 interface rectangle.
void HandleStoreClick(Point position);
/// Where a click chooses line `index`, relative to the 640x480 interface rectangle: the middle of its text
/// area; none when no screen is open, the quest text shows or the line cannot be chosen.
[[nodiscard]] std::optional<Point> StoreLineClickPoint(int index);
void ResetStoreArrowRepeat();
void RefreshStoreList();
/// After the network or the authority changed stock or the player's items: the open list is rebuilt
/// with its scroll position and selection kept where possible.
void RefreshOpenStore();
/// The help and chat-history screens borrow the wide panel.
void UseWideTextPanel();
void LayoutStoreLines();
/// The art of the store panel: the narrow and the wide text box, and the slider sheet, whose frames
/// from `StoreScrollbarFirstFrame` on are the scroll bar's pieces in the order of `StoreScrollbarPiece`.
/// A missing box or piece is not drawn.
struct StorePanelArt {
	std::optional<ClxSprite> narrowBox;
	std::optional<ClxSprite> wideBox;
	std::optional<ClxSpriteList> slider;
};
inline constexpr uint32_t StoreScrollbarFirstFrame = 8;
enum class StoreScrollbarPiece : uint8_t {
	UpArrow = 0,
	UpArrowPressed = 1,
	DownArrow = 2,
	DownArrowPressed = 3,
	Bar = 4,
	Thumb = 5,
};
/// Draws the open screen over its panel box; the selected line is marked on both sides with the
/// pentagram frame when one is given (reduced to a line's height when it is taller), and an item list gets
/// its scroll bar.
void DrawStore(const Surface &out, std::optional<ClxSprite> pentagram = std::nullopt, const StorePanelArt &art = {});
/// Releases the reduced pentagram frames the drawing made; the store's closing does.
void ReleaseStoreMarkers();
/// How far below its top place the scroll bar's thumb sits: the shown entry's share of the list over
/// the bar's 14 steps of 12 pixels (the back line counts as the line it was reached from); 0 for a list
/// of fewer than two entries.
[[nodiscard]] int StoreScrollbarThumbOffset();
/// The scroll bar from line `firstLine` to line `lastLine` at x 601: the arrows at both ends (drawn
/// pressed while their repeat delay runs), the bar between them and the thumb.
void DrawStoreScrollbar(const Surface &out, ClxSpriteList slider, int firstLine, int lastLine);
/// Draws the rule of a divider at the y position of the text area.
void DrawTextPanelDivider(const Surface &out, int y);

/// The text ("(nullptr)" when none) followed by the number in decimal.
[[nodiscard]] std::string StrCatNumber(const char *text, int64_t number);

/// A non-empty line of the open screen as the host sees it.
struct CollectedStoreLine {
	int32_t index;
	int32_t y;
	int32_t lineHeight; ///< 12, 13 for Chinese, Japanese and Korean
	int32_t price;
	int32_t itemGraphic;
	UiFlags flags;
	bool activatable;
	bool selected;
	std::string_view text;
};
/// The non-empty lines in order, after the open list is refreshed.
[[nodiscard]] std::vector<CollectedStoreLine> CollectStoreLines();

// Line building for the screens' owners.
/// Clears the lines from `first` up to `end` exclusive.
void ClearStoreLines(int first, int end);
void SetStoreLine(int line, std::string_view text, UiFlags flags, StoreLineKind kind, uint8_t x = 0, int32_t price = 0);
void SetDividerLine(int line);
[[nodiscard]] int BackLineIndex();
void AddListBackLine(bool selectable);
void AddMenuBackLine();
/// Lists up to four entries from `first` on lines 5, 9, 13 and 17 with their detail lines.
void ListStoreItems(const Item *items, int count, int first, bool keepSelection);
/// The item's detail lines from line `line` on: its powers and charges when it has any, then its damage or
/// armour, durability and requirements.
void AddStoreItemDetailLines(const Item &item, int line, UiFlags flags, bool graphicIndent);
/// The colour of an item's lines: red when the player cannot use it, else by its quality.
[[nodiscard]] UiFlags StoreItemColour(const Item &item);
/// The list entry a line of an item list stands for.
[[nodiscard]] int StoreEntryOfLine(int line);

// The extra dialog options that scripts register for a towner.
struct TownerDialogOption {
	std::function<std::string()> label; ///< empty hides the option this time
	std::function<void()> select;
	std::string owner; ///< the mod that registered it (empty: none)
};
/// The names under which scripts know the towner types, by type number (0 the smith ... 12 the cow farmer).
inline constexpr std::array<std::string_view, 13> TownerShortNames { "rurozeva", "viraz", "deadguy", "redez", "voru", "zazozud",
	"riziv", "derudiv", "vazo", "cow", "vodida", "dovur", "nut" };
/// The towner name of a main screen ("rurozeva" ...), empty for other screens.
[[nodiscard]] std::string_view TownerNameOfScreen(StoreScreen screen);
void RegisterTownerDialogOption(std::string_view towner, std::function<std::string()> label, std::function<void()> select,
    std::string_view owner = {});
void ClearTownerDialogOptions();
/// Takes away the owner's options (their places stay, empty, so a menu that is open keeps its lines).
void ClearTownerDialogOptionsOf(std::string_view owner);
/// The options of the towner that the owner registered and still has.
[[nodiscard]] std::size_t CountTownerDialogOptionsOf(std::string_view towner, std::string_view owner);
[[nodiscard]] const std::vector<TownerDialogOption> *FindTownerDialogOptions(std::string_view towner);

} // namespace morvellian
