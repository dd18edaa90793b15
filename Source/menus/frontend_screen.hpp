#pragma once
// What the front end's current screen shows, published once per front-end frame for the host's own main
// menu and hero selection, the screen serial, and the one command the host may have posted for the
// screen, applied at the start of the next front-end frame as if the user had used the screen's list.
//
// The front end's list screens (menus/list_screen.hpp) call these; tests drive them with scripted commands.
// Game thread, and the host's thread while the game thread waits.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

/// Screen kinds, as the host sees them.
enum class FrontendScreenKind : uint32_t {
	None = 0,
	MainMenu = 1,
	HeroSelection = 2,
	List = 2,           ///< any other list screen (the settings, the text screens, the dialogs)
	ClassSelection = 3, ///< the hero selection listing the classes of a new hero
	GameSelection = 4,
	SurvivorsCamp = 5,
	NotDrivable = 6, ///< text entry (its one entry, the field, still published), no list or select action, or more than 64 entries
	GameStart = 7,
};

inline constexpr std::size_t FrontendMaxEntries = 64;

/// One text item of a screen: plain and art texts count; others are skipped.
struct FrontendTextItem {
	std::string text;
	int32_t top = 0;
	bool hidden = false;
	bool isText = true;
};

struct FrontendListItem {
	std::string text;
	int32_t value = 0;
	bool enabled = true;
};

/// A screen as the front end hands it over after the frame's events.
struct FrontendScreenView {
	int32_t panelTop = 0;
	std::vector<FrontendTextItem> items;
	bool hasList = false;
	std::vector<FrontendListItem> list;
	int32_t selected = 0;
	bool hasSelectAction = false;
	bool hasDeleteAction = false;
	bool textEntryActive = false;
};

/// The published state of the front end.
struct FrontendPublished {
	FrontendScreenKind kind = FrontendScreenKind::None;
	uint32_t serial = 0;
	int32_t selected = 0;
	int32_t heroClass = 0;
	int32_t heroLevel = 0;
	std::string heroName;
	std::string title;
	std::string body;
	std::vector<FrontendListItem> entries; ///< at most 64
	bool hasDeleteAction = false;
};
[[nodiscard]] const FrontendPublished &PublishedFrontend();

/// Makes `kind` the current screen: the serial counts up, a pending command is dropped, and kind 0 (7 for
/// the game start) is published until the next frame. Returns the previous kind.
FrontendScreenKind SetFrontendScreen(FrontendScreenKind kind);
/// Sets back the kind that `SetFrontendScreen` returned when a screen opened, as that screen closes.
void RestoreFrontendScreen(FrontendScreenKind saved);
/// The hero the hero selection shows; kept across rebuilds.
void SetFrontendHero(int32_t heroClass, int32_t level, std::string_view name);
/// Publishes the current screen.
void PublishFrontendState(const FrontendScreenView &view);

enum class FrontendCommandType : uint32_t {
	Choose = 1,
	Back = 2,
	Focus = 3,
	Delete = 4
};
struct FrontendCommand {
	uint32_t serial = 0;
	FrontendCommandType type = FrontendCommandType::Choose;
	uint32_t index = 0;
};
/// Stores the command unless one is pending, the serial is not the current one, the published kind is 0
/// or 6, or its type or index does not fit the published screen. The caller checks that no level runs.
bool PostFrontendCommand(const FrontendCommand &command);
[[nodiscard]] bool HasPendingFrontendCommand();

/// What a screen does for a command.
struct FrontendScreenActions {
	std::function<void()> restartIdleTimer; ///< the main menu's delay before the attract video
	std::function<bool()> textEntryEmpty;
	std::function<void(std::size_t)> scrollTo;
	std::function<void(std::size_t)> setSelection;
	std::function<void()> playMoveSound;
	std::function<void()> playBackSound;
	std::function<void(std::size_t)> focus;
	std::function<void(std::size_t)> select;
	std::function<void()> endTextEntry;
	std::function<void()> escape;
	std::function<bool()> deleteHero;
};
/// At the start of a front-end frame: takes the pending command and, when its serial is still the current
/// one and a screen is active, applies it to the screen.
void ApplyFrontendCommand(const FrontendScreenView &view, const FrontendScreenActions &actions);

} // namespace morvellian
