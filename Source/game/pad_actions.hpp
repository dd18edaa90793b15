#pragma once
// The gamepad action table and the routing of pad buttons: every gamepad command is an action of the
// padmapper whose binding is a button, optionally held together with a modifier button; a pressed
// button triggers the enabled action bound to it (a held modifier selects its combination), two hold
// modes turn the face buttons into shortcuts, and controller commands carry out the panel toggles and
// world actions that menus, stores and the touch pad map buttons to.
#include <cstdint>
#include <string_view>

#include <SDL.h>

#include "controls/game_controller.hpp"
#include "options/keymapper.hpp"

namespace morvellian {

/// A combination: the button in the high byte, the modifier (0 none) in the low byte.
using PadButtonCombo = uint16_t;
inline constexpr PadButtonCombo Combo(PadButton button, PadButton modifier = PadButton::None)
{
	return static_cast<PadButtonCombo>((static_cast<unsigned>(button) << 8) | static_cast<unsigned>(modifier));
}

enum class ControllerCommandKind : uint8_t {
	None = 0,
	UseHealthPotion = 1,
	UseManaPotion = 2,
	PrimaryAction = 3,
	SecondaryAction = 4,
	CastSpell = 5,
	ToggleInventory = 6,
	ToggleCharacterPanel = 7,
	ToggleSpeedbook = 8,
	ToggleSpellbook = 9,
	ToggleQuestLog = 10,
	SendKey = 11,
};
struct ControllerCommand {
	ControllerCommandKind kind = ControllerCommandKind::None;
	SDL_Keycode key = 0; ///< for SendKey
	bool up = false;     ///< for SendKey
};

/// The pad action that each button's last press triggered (null for none).
extern const PadmapperOptions::Action *PadPressedActions[PadButtonCount];
/// The modifier of the last triggered combination: its presses are swallowed until its release.
extern PadButton SuppressedPadButton;
extern bool HotspellMenuHeld;
extern bool MenuNavigatorHeld;
extern bool StandGroundToggled;
/// The pad world command whose button is held: 0 none, 3 primary, 4 secondary, 5 spell.
extern uint8_t PadHeldCommand;

/// Registers the table; a second call adds nothing.
void InitPadmapActions();

/// Routes one translated button event of an SDL event; fills `command` when the event maps to one.
/// True when the event was handled.
bool RoutePadButtonEvent(const SDL_Event &event, const PadButtonEvent &padEvent, ControllerCommand &command);
void PressPadButton(PadButton button);
void RunControllerCommand(const ControllerCommand &command);

// The dispatch operations the input code shares.
/// The enabled action the button triggers now (a held modifier selects its combination), or null.
[[nodiscard]] const PadmapperOptions::Action *FindPadAction(PadButton button);
/// Runs the action's press callable, records it for the button and suppresses its modifier.
void TriggerPadAction(PadButton button, const PadmapperOptions::Action &action);
/// With `invoke`, runs the recorded action's release callable when enabled; empties the record.
void ReleasePadAction(PadButton button, bool invoke);
/// Releases every recorded action (running the enabled release callables).
void ReleaseAllPadActions();
/// The identifier of the action a release ends or a press would trigger; empty for none.
[[nodiscard]] std::string_view TriggeredPadActionName(const PadButtonEvent &event);
/// The action with the identifier is the one recorded for its bound button.
[[nodiscard]] bool IsPadActionHeld(std::string_view identifier);
/// The game-action mapping of menus, stores, blocked gameplay and the quest log: A, B, Y, Start,
/// Select, LS and the D-pad send keys; true when the command was filled.
bool MapEventToCommand(const SDL_Event &event, const PadButtonEvent &padEvent, ControllerCommand &command);

/// The hero stands ground for the pad's simulated clicks.
[[nodiscard]] bool IsStandingGroundForClicks();
/// Forgets every held pad state (a game ends or the focus is lost).
void ResetPadDispatch();

} // namespace morvellian
