#pragma once
// Game controllers and joysticks: the open devices, their held buttons and the raw values of the two
// sticks, and the translation of one SDL event of a device into pad buttons.
//
// A game controller is opened on its device-added event and closed on its removed event. Its buttons map
// to `PadButton`; the trigger axes press their button above 16384 and release it below 8192. The held
// state of every button is taken from the events themselves, so the state and the event stream never
// disagree. Stick axes 0 to 3 store their raw value (the y axes negated, so that pushing up is positive)
// and mark the stick changed; the input code normalises them. A plain joystick (no controller mapping)
// reports its hat as the D-pad.
#include <cstdint>
#include <optional>

#include <SDL.h>

namespace morvellian {

/// Pad buttons in the order of the padmapper's button names.
enum class PadButton : uint8_t {
	None = 0,
	Ignore = 1,
	LeftTrigger = 2,
	RightTrigger = 3,
	A = 4,
	B = 5,
	X = 6,
	Y = 7,
	LeftStick = 8,
	RightStick = 9,
	LeftShoulder = 10,
	RightShoulder = 11,
	Start = 12,
	Select = 13,
	DpadUp = 14,
	DpadDown = 15,
	DpadLeft = 16,
	DpadRight = 17,
};
inline constexpr int PadButtonCount = 18;

struct PadButtonEvent {
	PadButton button = PadButton::None;
	bool up = false;
	bool operator==(const PadButtonEvent &) const = default;
};

/// The family of a controller, by the type SDL reports.
enum class GamepadFamily : uint8_t {
	Unknown = 0,
	Nintendo = 1,
	PlayStation = 2,
	Xbox = 3,
};

/// The raw stick values of the controllers (y up positive) and whether each stick changed since its
/// values were last taken.
struct RawSticks {
	int32_t leftX = 0;
	int32_t leftY = 0;
	int32_t rightX = 0;
	int32_t rightY = 0;
	bool leftChanged = false;
	bool rightChanged = false;
};
extern RawSticks ControllerSticks;

// Devices.
/// Opens the game controller of the device index; false when it cannot be opened.
bool AddGameController(int deviceIndex);
/// Closes the game controller of the instance id; its held buttons are released.
void RemoveGameController(SDL_JoystickID instance);
bool AddJoystick(int deviceIndex);
void RemoveJoystick(SDL_JoystickID instance);
/// How many game controllers are open.
[[nodiscard]] int OpenGameControllerCount();
/// Closes every device.
void CloseAllControllers();

// Events.
/// The event comes from an open game controller (axis or button event).
[[nodiscard]] bool IsGameControllerEvent(const SDL_Event &event);
/// The pad button of a game controller's event: its button, or a trigger (its up flag the negation of
/// the trigger's new held state); none when no open controller owns the event or it maps to nothing.
/// Updates the controller's held state.
std::optional<PadButtonEvent> TranslateGameControllerEvent(const SDL_Event &event);
/// The event comes from an open joystick.
[[nodiscard]] bool IsJoystickEvent(const SDL_Event &event);
/// The pad buttons of a joystick's event (its hat as the D-pad: a change can release one direction and
/// press another). At most four entries; `count` receives how many.
void JoystickEventToButtons(const SDL_Event &event, PadButtonEvent (&out)[4], int &count);
/// Stores a controller's stick axis value (axes 0 to 3) and marks the stick changed; false for other
/// events and axes.
bool ProcessStickAxisEvent(const SDL_Event &event);

// Held state.
/// Any open controller holds the button.
[[nodiscard]] bool IsControllerButtonHeld(PadButton button);
/// Clears the held triggers of the controller and the buttons of the joystick that sent the event.
void ClearControllerStateForEvent(const SDL_Event &event);
/// The family of the controller that sent the event (Unknown when none).
[[nodiscard]] GamepadFamily ControllerFamilyForEvent(const SDL_Event &event);

/// The pad button of an SDL controller button (none for buttons without one).
[[nodiscard]] PadButton PadButtonOfControllerButton(int sdlButton);

} // namespace morvellian
