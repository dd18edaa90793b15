#pragma once
// Controller events as the game uses them: the pad buttons an event stands for, the movement direction
// of the left stick and the D-pad, the pointer driven by the right stick (or by the D-pad while the pad
// actions "MouseUp" to "MouseRight" are held), the front-end menu commands, and the two globals that
// decide how the interface behaves: the device of the last input and the input mode it follows.
#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>

#include "controls/game_controller.hpp"
#include "controls/input_mode.hpp"

namespace morvellian {

/// The family of the last gamepad used.
extern GamepadFamily CurrentGamepadFamily;

/// A stick or D-pad direction: x 0 none, 1 left, 2 right; y 0 none, 1 up, 2 down.
enum class AxisX : uint8_t {
	None = 0,
	Left = 1,
	Right = 2,
};
enum class AxisY : uint8_t {
	None = 0,
	Up = 1,
	Down = 2,
};
struct AxisDirection {
	AxisX x = AxisX::None;
	AxisY y = AxisY::None;
	bool operator==(const AxisDirection &) const = default;
	[[nodiscard]] bool IsNone() const { return x == AxisX::None && y == AxisY::None; }
};

/// The millisecond clock of the input code: embedded, the time of the host's latest input record, else SDL's;
/// a test may install another (null restores it).
[[nodiscard]] uint32_t InputTicks();
void SetInputClock(uint32_t (*clock)());

/// Lets a held direction through at once and then once per interval; releasing or reversing an axis
/// re-arms it.
struct DirectionRepeater {
	explicit DirectionRepeater(uint32_t intervalMs)
	    : interval(intervalMs)
	{
	}
	uint32_t interval;
	uint32_t leftTime = 0;
	uint32_t rightTime = 0;
	uint32_t upTime = 0;
	uint32_t downTime = 0;
};
AxisDirection StepDirectionRepeater(DirectionRepeater &repeater, AxisDirection direction);

/// The normalised sticks (-1 to 1, up positive).
struct NormalisedSticks {
	float leftX = 0;
	float leftY = 0;
	float rightX = 0;
	float rightY = 0;
};
extern NormalisedSticks Sticks;
/// The D-pad drives the pointer.
extern bool DpadSimulatesMouse;

/// Joystick and controller device events: true for the four device added and removed events.
bool HandleControllerDeviceEvent(const SDL_Event &event);
/// The pad button events of an SDL event; one event with button None when it is no pad event.
std::vector<PadButtonEvent> TranslatePadEvent(const SDL_Event &event);
void ClearControllerInputForEvent(const SDL_Event &event);
void EndDpadMouseSimulationOnEvent(const SDL_Event &event);
/// A controller axis motion of one of the two sticks (axes 0 to 3).
[[nodiscard]] bool IsStickMotionEvent(const SDL_Event &event);

[[nodiscard]] bool IsPadButtonHeld(PadButton button);
/// The button is held, and the combo's modifier too when it has one (combo = button x 256 + modifier).
[[nodiscard]] bool IsPadComboHeld(uint16_t combo);
[[nodiscard]] bool IsButtonHeldForMovement(PadButton button);
/// The direction of the left stick and the D-pad; with actions the D-pad counts through the held pad
/// actions "MoveUp" to "MoveRight".
[[nodiscard]] AxisDirection GetMoveDirection(bool withActions);

/// Scales raw stick values into -1 to 1 outside the dead zone (a fraction of the full deflection).
void ApplyStickDeadzone(float &x, float &y, float deadzone);
void RescaleSticks();
void SimulatePointerWithDpad(const PadButtonEvent &event);

void UpdateInputDevice(const SDL_Event &event, const PadButtonEvent &padEvent);
[[nodiscard]] std::string DescribeInputDeviceChange(InputDeviceKind from, InputDeviceKind to);
[[nodiscard]] const char *InputDeviceName(InputDeviceKind kind);
[[nodiscard]] const char *GamepadFamilyName(GamepadFamily family);

/// Once per game frame: the pointer follows the right stick; the automap scrolls by its held actions.
void MovePointerWithStick();
/// Forgets the pointer's step and warp times and remainders (a new game).
void ResetPointerStick();

/// Front-end menu commands.
enum class MenuCommand : uint8_t {
	None = 0,
	Select,
	Back,
	Delete,
	PageUp,
	PageDown,
	Up,
	Down,
	Left,
	Right,
};
/// The menu commands of an event on a front-end screen; `editingText` while a text field is edited.
std::vector<MenuCommand> TranslateMenuInput(const SDL_Event &event, bool editingText);
MenuCommand GetRepeatedMenuVertical();
/// With the flag set, A and B, and X and Y, are exchanged.
[[nodiscard]] PadButton MapFaceButtonForLayout(bool nintendo, PadButton button);
/// A, B, Start or Select, pressed or released, ends a video.
[[nodiscard]] bool IsMovieSkipButton(const PadButtonEvent &event);

} // namespace morvellian
