/*
 * Turns SDL keyboard, mouse, touch, joystick and game controller events into pad buttons, stick
 * positions, walking directions, pointer motion and menu commands. Raw stick values are rescaled
 * into `Sticks`, which the direction and pointer code then reads; D-pad buttons bound to mouse
 * movement write into the right stick there, so both sources drive the pointer through the same
 * path. Each translated event can also change the last used device and the active input mode,
 * which are tracked separately because a gamepad may be steering the mouse pointer. Repeats and
 * pointer speed are timed by one replaceable clock, `InputTicks`.
 */
#include "game/controller_input.hpp"

#include <algorithm>
#include <cmath>

#include "game/game_loop.hpp"
#include "game/input_services.hpp"
#include "game/pad_actions.hpp"
#include "game/pad_navigation.hpp"
#include "game/pad_walking.hpp"
#include "host_interface/host_input.hpp"
#include "items/item_services.hpp"
#include "options/controller_buttons.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "render/ui_canvas.hpp"
#include "utils/display.hpp"
#include "utils/log.hpp"

namespace morvellian {

GamepadFamily CurrentGamepadFamily = GamepadFamily::Unknown;
// Both sticks after the dead zone, each component from -1 to 1 with up and right positive. The
// right stick may hold values written by `SimulatePointerWithDpad` instead of real ones.
NormalisedSticks Sticks;
// True while the D-pad stands in for the right stick. `GetMoveDirection(false)` then ignores the
// D-pad, so one press does not move both the pointer and the selection.
bool DpadSimulatesMouse = false;

namespace {

// The square of 0.4, compared with the squared stick length so that no square root is needed.
constexpr float MinDirectionMagnitudeSquared = 0.16F;
// Tangents of 22.5 and 67.5 degrees: they split the stick's circle into eight equal sectors, four
// straight and four diagonal.
constexpr float HorizontalRatio = 0.41421357F;
constexpr float VerticalRatio = 2.4142134F;
constexpr float FullDeflection = 32767.0F;

// Shared by stick and D-pad in menus, so switching between them does not restart the 200 ms wait.
DirectionRepeater menuRepeater { 200 };

// Pointer movement carried between calls of `MovePointerWithStick`: the time already accounted
// for, the time of the last cursor move, and the fractions too small to move a whole pixel.
struct PointerStick {
	bool started = false;
	uint32_t stepTime = 0;
	uint32_t warpTime = 0;
	float remainderX = 0;
	float remainderY = 0;
} pointerStick;

/// The sum of the right stick's components at the previous event that could change the mode.
float lastRightStickSum = 0;

/// Embedded, the host's input is known as of its latest record: every pass the core runs before the next one
/// sees that moment, so a tap the host released in its next frame is never taken as held for a repeat while
/// a slow frame's catch-up passes run.
uint32_t DefaultInputTicks()
{
	// Left unset here, so it is read only when `HostInputTicks` returns true; otherwise SDL's
	// millisecond clock is used.
	uint32_t ticks;
	return HostInputTicks(ticks) ? ticks : SDL_GetTicks();
}

uint32_t (*inputClock)() = DefaultInputTicks;

void LogDpadSimulation(bool begin)
{
	if (IsLogLevel(SDL_LOG_PRIORITY_VERBOSE))
		LogVerbose("Control: {} simulating mouse with D-Pad", begin ? "begin" : "end");
}

bool IsJoystickInputEvent(const SDL_Event &event)
{
	// The raw joystick events. SDL can report one physical action both this way and as a
	// controller event, and `UpdateInputDevice` uses this test to keep the raw twin from changing
	// the mode.
	return event.type == SDL_JOYAXISMOTION || event.type == SDL_JOYHATMOTION || event.type == SDL_JOYBUTTONDOWN || event.type == SDL_JOYBUTTONUP;
}

bool IsMouseClickAction(std::string_view name)
{
	return name == "LeftMouseClick1" || name == "LeftMouseClick2" || name == "RightMouseClick1" || name == "RightMouseClick2";
}

// Must run before `LastInputDevice` and `ActiveInputMode` are assigned, because it compares the
// new values with the old ones still stored there.
void LogInputDeviceChange(InputDeviceKind device, InputDeviceKind mode)
{
	if (!IsLogLevel(SDL_LOG_PRIORITY_VERBOSE) || (device == LastInputDevice && mode == ActiveInputMode))
		return;
	LogVerbose("Control: device {}, mode {}", DescribeInputDeviceChange(LastInputDevice, device), DescribeInputDeviceChange(ActiveInputMode, mode));
}

// Reads the old family from `CurrentGamepadFamily`, so call it before storing the new one.
void LogGamepadFamilyChange(GamepadFamily family)
{
	if (!IsLogLevel(SDL_LOG_PRIORITY_VERBOSE))
		return;
	const std::string change = CurrentGamepadFamily == family ? std::string(GamepadFamilyName(family))
	                                                          : std::string(GamepadFamilyName(CurrentGamepadFamily)) + " -> " + GamepadFamilyName(family);
	LogVerbose("Control: gamepad {}", change);
}

void SetInputMode(InputDeviceKind mode)
{
	// The panel layout is recomputed only on a real change; this is reached for many events and on
	// pointer moves.
	if (mode == ActiveInputMode)
		return;
	ActiveInputMode = mode;
	ComputePanelLayout();
}

// Lets a held direction through once per interval and returns None in between. With an interval of
// 200, Up first seen at 1000 fires, is held back at 1150 and fires again at 1200. Releasing or
// reversing clears the other time, so a fresh press fires at once. The unsigned subtraction stays
// correct when the clock wraps.
AxisY StepAxis(uint32_t now, uint32_t interval, AxisY value, uint32_t &upTime, uint32_t &downTime)
{
	switch (value) {
	case AxisY::None:
		upTime = 0;
		downTime = 0;
		return AxisY::None;
	case AxisY::Up:
		downTime = 0;
		if (upTime != 0 && now - upTime < interval)
			return AxisY::None;
		upTime = now;
		return AxisY::Up;
	case AxisY::Down:
		upTime = 0;
		if (downTime != 0 && now - downTime < interval)
			return AxisY::None;
		downTime = now;
		return AxisY::Down;
	}
	return AxisY::None;
}

} // namespace

uint32_t InputTicks()
{
	return inputClock();
}

// A null clock brings back the default one, so `inputClock` can always be called.
void SetInputClock(uint32_t (*clock)())
{
	inputClock = clock != nullptr ? clock : DefaultInputTicks;
}

AxisDirection StepDirectionRepeater(DirectionRepeater &repeater, AxisDirection direction)
{
	const uint32_t now = InputTicks();
	// Both axes step the same way; a held direction fires at once (a time of 0 has not fired yet).
	const AxisY x = StepAxis(now, repeater.interval, static_cast<AxisY>(static_cast<uint8_t>(direction.x)), repeater.leftTime, repeater.rightTime);
	// The horizontal axis went through the vertical stepper with the left time in the up slot, so
	// the casts need Left and Up, and Right and Down, to share their numeric values.
	const AxisY y = StepAxis(now, repeater.interval, direction.y, repeater.upTime, repeater.downTime);
	return { static_cast<AxisX>(static_cast<uint8_t>(x)), y };
}

// Returns true when the event was a device being added or removed and has been dealt with here.
bool HandleControllerDeviceEvent(const SDL_Event &event)
{
	switch (event.type) {
	case SDL_JOYDEVICEADDED: AddJoystick(event.jdevice.which); return true;
	case SDL_JOYDEVICEREMOVED: RemoveJoystick(event.jdevice.which); return true;
	case SDL_CONTROLLERDEVICEADDED: AddGameController(event.cdevice.which); return true;
	case SDL_CONTROLLERDEVICEREMOVED: RemoveGameController(event.cdevice.which); return true;
	default: return false;
	}
}

// Gives the pad buttons an event stands for. A controller event without a usable button falls
// through to the later cases, and an event that is no joystick event yields a single None entry.
// That entry matters: callers looping over the result still get one pass for keyboard and mouse
// events, in which the input device is updated.
std::vector<PadButtonEvent> TranslatePadEvent(const SDL_Event &event)
{
	const bool up = event.type == SDL_KEYUP || event.type == SDL_JOYBUTTONUP || event.type == SDL_CONTROLLERBUTTONUP;
	if (IsGameControllerEvent(event)) {
		const std::optional<PadButtonEvent> translated = TranslateGameControllerEvent(event);
		if (translated && translated->button != PadButton::None)
			return { *translated };
	}
	if (IsJoystickEvent(event)) {
		// `JoystickEventToButtons` is not told the array's size, so it must never write more than
		// four entries.
		PadButtonEvent events[4];
		int count = 0;
		JoystickEventToButtons(event, events, count);
		return { events, events + count };
	}
	return { PadButtonEvent { PadButton::None, up } };
}

void ClearControllerInputForEvent(const SDL_Event &event)
{
	ClearControllerStateForEvent(event);
}

void EndDpadMouseSimulationOnEvent(const SDL_Event &event)
{
	// The raw axis values have to be recorded before `RescaleSticks` can turn them into `Sticks`.
	// Real stick motion then takes over from the D-pad.
	if (!ProcessStickAxisEvent(event))
		return;
	RescaleSticks();
	if (DpadSimulatesMouse) {
		DpadSimulatesMouse = false;
		LogDpadSimulation(false);
	}
}

bool IsStickMotionEvent(const SDL_Event &event)
{
	// SDL numbers the four stick axes before the two triggers, so this comparison leaves the
	// triggers out.
	return event.type == SDL_CONTROLLERAXISMOTION && event.caxis.axis <= SDL_CONTROLLER_AXIS_RIGHTY;
}

bool IsPadButtonHeld(PadButton button)
{
	return IsControllerButtonHeld(button);
}

bool IsPadComboHeld(uint16_t combo)
{
	// The high byte is the button and the low byte its modifier: 0x0503 needs button 5 held
	// together with button 3. A combo without a button is never held, while one without a modifier
	// needs only the button.
	const auto button = static_cast<PadButton>(combo >> 8);
	const auto modifier = static_cast<PadButton>(combo & 0xFF);
	if (button == PadButton::None || !IsPadButtonHeld(button))
		return false;
	return modifier == PadButton::None || IsPadButtonHeld(modifier);
}

// Tells whether a button may steer. It may not while the menu navigator is held, when its current
// action needs a modifier, or when that action is a quick spell and the spell list is open. A held
// button with no action steers.
bool IsButtonHeldForMovement(PadButton button)
{
	if (MenuNavigatorHeld || !IsPadButtonHeld(button))
		return false;
	const PadmapperOptions::Action *action = PadPressedActions[static_cast<int>(button)];
	if (action == nullptr)
		return true;
	if (action->GetModifier() != 0)
		return false;
	return !(OpenPanels.SpellListOpen && action->GetKey().starts_with("QuickSpell"));
}

// Combines stick and buttons into one of eight directions or none. `withActions` reads the
// player's bound movement actions; otherwise the D-pad buttons themselves are read.
AxisDirection GetMoveDirection(bool withActions)
{
	AxisDirection stick;
	const float x = Sticks.leftX;
	const float y = Sticks.leftY;
	if (x * x + y * y >= MinDirectionMagnitudeSquared) {
		// A vertical direction is set even for y = 0, and the ratio test below removes it again.
		// With x = 0.5 and y = 0.1 the ratio is 0.2, so only Right remains; with both at 0.5 it is
		// 1 and the diagonal stays. The check for x = 0 avoids a division by zero.
		stick.y = y > 0 ? AxisY::Up : AxisY::Down;
		if (x != 0) {
			const float ratio = std::fabs(y) / std::fabs(x);
			stick.x = x > 0 ? AxisX::Right : AxisX::Left;
			if (ratio <= HorizontalRatio)
				stick.y = AxisY::None;
			else if (ratio >= VerticalRatio)
				stick.x = AxisX::None;
		}
	}

	bool up;
	bool down;
	bool left;
	bool right;
	if (withActions) {
		up = IsPadActionHeld("MoveUp");
		down = IsPadActionHeld("MoveDown");
		left = IsPadActionHeld("MoveLeft");
		right = IsPadActionHeld("MoveRight");
	} else if (DpadSimulatesMouse) {
		up = down = left = right = false;
	} else {
		up = IsButtonHeldForMovement(PadButton::DpadUp);
		down = IsButtonHeldForMovement(PadButton::DpadDown);
		left = IsButtonHeldForMovement(PadButton::DpadLeft);
		right = IsButtonHeldForMovement(PadButton::DpadRight);
	}

	// Buttons override the stick separately on each axis, so stick right plus D-pad up gives a
	// diagonal. If opposite buttons are held, up wins over down and left over right.
	AxisDirection result = stick;
	if (up)
		result.y = AxisY::Up;
	else if (down)
		result.y = AxisY::Down;
	if (left)
		result.x = AxisX::Left;
	else if (right)
		result.x = AxisX::Right;
	return result;
}

// Scales raw axis values to -1 to 1, starting from 0 at the dead zone's edge so there is no jump
// there. With a dead zone of 0.25 the edge lies at 8191.75: x = 16383.5 with y = 0 becomes about
// 0.33, and 32767 becomes 1.
void ApplyStickDeadzone(float &x, float &y, float deadzone)
{
	// A dead zone covering the full range would make the divisor below zero or negative, so the
	// stick is simply off.
	if (deadzone >= 1) {
		x = 0;
		y = 0;
		return;
	}
	// Handled apart because a centred stick would otherwise pass the magnitude test with 0 and be
	// divided by it.
	if (deadzone == 0) {
		x /= FullDeflection;
		y /= FullDeflection;
	} else {
		const float magnitude = std::sqrt(x * x + y * y);
		const float zone = deadzone * FullDeflection;
		if (magnitude < zone) {
			x = 0;
			y = 0;
		} else {
			const float scale = (magnitude - zone) / magnitude / (FullDeflection - zone);
			x *= scale;
			y *= scale;
		}
	}
	// Corners reach further than the circle, and SDL's lowest axis value is -32768, so a component
	// can exceed 1. Dividing both by the larger one keeps the angle.
	const float larger = std::max(std::fabs(x), std::fabs(y));
	if (larger > 1) {
		x /= larger;
		y /= larger;
	}
}

void RescaleSticks()
{
	// Only a stick flagged as changed is recomputed, so left stick motion does not overwrite right
	// stick values set by the D-pad. A new dead zone setting likewise shows at a stick's next
	// change.
	const float deadzone = OptionsInstance().Controller.StickDeadZone;
	if (ControllerSticks.leftChanged) {
		float x = static_cast<float>(ControllerSticks.leftX);
		float y = static_cast<float>(ControllerSticks.leftY);
		ApplyStickDeadzone(x, y, deadzone);
		Sticks.leftX = x;
		Sticks.leftY = y;
		ControllerSticks.leftChanged = false;
	}
	if (ControllerSticks.rightChanged) {
		float x = static_cast<float>(ControllerSticks.rightX);
		float y = static_cast<float>(ControllerSticks.rightY);
		ApplyStickDeadzone(x, y, deadzone);
		Sticks.rightX = x;
		Sticks.rightY = y;
		ControllerSticks.rightChanged = false;
	}
}

void SimulatePointerWithDpad(const PadButtonEvent &event)
{
	// A suppressed button is ignored only when pressed; its release still passes so that a
	// direction cannot stay stuck.
	if (event.button == PadButton::None || (!event.up && event.button == SuppressedPadButton))
		return;
	const std::string_view name = TriggeredPadActionName(event);
	constexpr std::string_view Directions[4] = { "MouseUp", "MouseDown", "MouseLeft", "MouseRight" };
	if (std::find(std::begin(Directions), std::end(Directions), name) == std::end(Directions)) {
		// Another action ends the simulation only once no direction is left; with a direction
		// still held, the pointer keeps moving.
		if (Sticks.rightX == 0 && Sticks.rightY == 0 && DpadSimulatesMouse) {
			DpadSimulatesMouse = false;
			LogDpadSimulation(false);
		}
		return;
	}
	bool pressed[4];
	// The direction that triggered this call is taken from the event itself, the other three from
	// their held state.
	for (int i = 0; i < 4; ++i)
		pressed[i] = name == Directions[i] ? !event.up : IsPadActionHeld(Directions[i]);
	// Opposite directions cancel out. MouseUp with MouseRight gives x = 1 and y = 1, since up is
	// positive on the stick.
	Sticks.rightY = pressed[0] == pressed[1] ? 0.0F : (pressed[0] ? 1.0F : -1.0F);
	Sticks.rightX = pressed[2] == pressed[3] ? 0.0F : (pressed[2] ? -1.0F : 1.0F);
	if (!DpadSimulatesMouse) {
		DpadSimulatesMouse = true;
		LogDpadSimulation(true);
	}
}

// Works out which device sent the event, then whether the input mode should follow it. Events that
// say nothing about the device return early and change nothing.
void UpdateInputDevice(const SDL_Event &event, const PadButtonEvent &padEvent)
{
	InputDeviceKind device;
	switch (event.type) {
	case SDL_KEYDOWN:
	case SDL_KEYUP: device = InputDeviceKind::KeyboardAndMouse; break;
	case SDL_MOUSEMOTION: device = event.motion.which == SDL_TOUCH_MOUSEID ? InputDeviceKind::VirtualGamepad : InputDeviceKind::KeyboardAndMouse; break;
	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP: device = event.button.which == SDL_TOUCH_MOUSEID ? InputDeviceKind::VirtualGamepad : InputDeviceKind::KeyboardAndMouse; break;
	case SDL_MOUSEWHEEL: device = event.wheel.which == SDL_TOUCH_MOUSEID ? InputDeviceKind::VirtualGamepad : InputDeviceKind::KeyboardAndMouse; break;
	case SDL_CONTROLLERAXISMOTION:
		// Triggers count as gamepad use straight away; stick axes fall through to the deflection
		// test.
		if (event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
			device = InputDeviceKind::Gamepad;
			break;
		}
		[[fallthrough]];
	case SDL_JOYAXISMOTION:
	case SDL_JOYDEVICEADDED:
		// A resting stick can send small changes, and these must not take the mode away from
		// keyboard and mouse.
		if (!IsStickDeflected())
			return;
		device = InputDeviceKind::Gamepad;
		break;
	case SDL_JOYBALLMOTION:
	case SDL_JOYHATMOTION:
	case SDL_JOYBUTTONDOWN:
	case SDL_JOYBUTTONUP:
	case SDL_CONTROLLERBUTTONDOWN:
	case SDL_CONTROLLERBUTTONUP:
	case SDL_CONTROLLERDEVICEADDED: device = InputDeviceKind::Gamepad; break;
	case SDL_FINGERDOWN:
	case SDL_FINGERUP:
	case SDL_FINGERMOTION: device = InputDeviceKind::VirtualGamepad; break;
	default: return;
	}

	// The mode normally equals the device. During play with the automap closed it is kept while a
	// pad is driving the pointer or clicking, or the mode would flip between gamepad and mouse.
	InputDeviceKind mode = device;
	if (GameRunning && !OpenPanels.automap) {
		const float rightSum = Sticks.rightX + Sticks.rightY;
		// The previous sum counts too, so the event that brings the stick back to the centre still
		// leaves the mode alone.
		const bool rightStickMoving = rightSum != 0 || lastRightStickSum != 0;
		if (IsJoystickInputEvent(event) && OpenGameControllerCount() > 0) {
			mode = ActiveInputMode;
		} else {
			lastRightStickSum = rightSum;
			const bool suppressedPress = !padEvent.up && padEvent.button != PadButton::None && padEvent.button == SuppressedPadButton;
			if (rightStickMoving || DpadSimulatesMouse || (!suppressedPress && IsMouseClickAction(TriggeredPadActionName(padEvent))))
				mode = ActiveInputMode;
		}
	}

	LogInputDeviceChange(device, mode);

	// The cursor is touched only when the device changes: keyboard and mouse get it refreshed, the
	// other devices get an empty hardware cursor.
	if (device != LastInputDevice) {
		LastInputDevice = device;
		if (device == InputDeviceKind::KeyboardAndMouse)
			GetItemServices().RefreshCursor();
		else
			SetHardwareCursor({});
		if (device == InputDeviceKind::Gamepad) {
			// Logged before it is stored, since the log line shows both the old and the new
			// family. `ControllerLayout` holds the same value as a number.
			const GamepadFamily family = ControllerFamilyForEvent(event);
			if (family != CurrentGamepadFamily) {
				LogGamepadFamilyChange(family);
				CurrentGamepadFamily = family;
				ControllerLayout = static_cast<uint8_t>(family);
			}
		}
	}
	SetInputMode(mode);
}

std::string DescribeInputDeviceChange(InputDeviceKind from, InputDeviceKind to)
{
	if (from == to)
		return InputDeviceName(to);
	return std::string(InputDeviceName(from)) + " -> " + InputDeviceName(to);
}

const char *InputDeviceName(InputDeviceKind kind)
{
	switch (kind) {
	case InputDeviceKind::None: return "None";
	case InputDeviceKind::KeyboardAndMouse: return "KeyboardAndMouse";
	case InputDeviceKind::Gamepad: return "Gamepad";
	case InputDeviceKind::VirtualGamepad: return "VirtualGamepad";
	}
	// Reached only by a value outside the enumeration, such as one cast from a number.
	return "Invalid";
}

const char *GamepadFamilyName(GamepadFamily family)
{
	switch (family) {
	case GamepadFamily::Unknown: return "Unknown";
	case GamepadFamily::Nintendo: return "Nintendo";
	case GamepadFamily::PlayStation: return "PlayStation";
	case GamepadFamily::Xbox: return "Xbox";
	}
	return "Invalid";
}

// Forgets timing and fractions, so the next `MovePointerWithStick` starts from its own time and
// not with a jump covering the pause.
void ResetPointerStick()
{
	pointerStick = {};
	lastRightStickSum = 0;
}

// Meant to be called repeatedly, not per event: a held stick sends no new events, so movement
// comes from the time elapsed between calls.
void MovePointerWithStick()
{
	if (const PanelNavigator navigator = GetPanelNavigator(); navigator != nullptr)
		navigator(GetMoveDirection(false));

	const uint32_t now = InputTicks();
	if (!pointerStick.started) {
		pointerStick.started = true;
		pointerStick.stepTime = now;
	}
	InputServices &input = GetInputServices();
	if ((Sticks.rightX == 0 && Sticks.rightY == 0) || input.LookWithRightStick()) {
		// Time spent idle or looking around is discarded; otherwise the next push would move the
		// pointer for all of it at once.
		pointerStick.stepTime = now;
	} else {
		ClearPadSlotFocus();
		const float dt = static_cast<float>(now - pointerStick.stepTime);
		pointerStick.stepTime = now;
		// Full deflection moves half a pixel per millisecond. After 3 ms the sum is 3, which moves
		// 1 pixel and carries 1 over, so slow motion is not lost to rounding.
		pointerStick.remainderX += dt * Sticks.rightX;
		pointerStick.remainderY += dt * Sticks.rightY;
		const int moveX = static_cast<int>(pointerStick.remainderX / 2);
		const int moveY = static_cast<int>(pointerStick.remainderY / 2);
		pointerStick.remainderX -= static_cast<float>(moveX * 2);
		pointerStick.remainderY -= static_cast<float>(moveY * 2);
		// A second call within the same millisecond adds no time and has less than a pixel carried
		// over, so skipping it loses no movement.
		if (now - pointerStick.warpTime >= 1) {
			GetItemServices().RefreshCursor();
			const int x = std::clamp(MousePosition.x + moveX, 0, GetUiCanvasWidth() - 1);
			// Subtracted because the stick's up is positive while screen coordinates grow
			// downwards.
			const int y = std::clamp(MousePosition.y - moveY, 0, GetUiCanvasHeight() - 1);
			SetCursorPosition({ x, y });
			LogInputDeviceChange(LastInputDevice, InputDeviceKind::KeyboardAndMouse);
			// Only the mode becomes mouse; `LastInputDevice` still names the real device.
			SetInputMode(InputDeviceKind::KeyboardAndMouse);
			pointerStick.warpTime = now;
		}
	}

	if (!OpenPanels.automap)
		return;
	const PadmapperOptions &pad = OptionsInstance().Padmapper;
	// Four separate tests, so two held directions scroll the automap diagonally.
	if (IsPadComboHeld(pad.ButtonComboForAction("AutomapMoveUp")))
		input.ScrollAutomapUp();
	if (IsPadComboHeld(pad.ButtonComboForAction("AutomapMoveDown")))
		input.ScrollAutomapDown();
	if (IsPadComboHeld(pad.ButtonComboForAction("AutomapMoveLeft")))
		input.ScrollAutomapLeft();
	if (IsPadComboHeld(pad.ButtonComboForAction("AutomapMoveRight")))
		input.ScrollAutomapRight();
}

MenuCommand GetRepeatedMenuVertical()
{
	// Reads the held state, not an event, and returns None while the 200 ms wait runs. Each call
	// may use up the repeat, so call it once per event.
	const AxisDirection direction = StepDirectionRepeater(menuRepeater, GetMoveDirection(false));
	if (direction.y == AxisY::Up)
		return MenuCommand::Up;
	if (direction.y == AxisY::Down)
		return MenuCommand::Down;
	return MenuCommand::None;
}

// Swaps A with B and X with Y for Nintendo pads. In `TranslateMenuInput` their B therefore
// selects, A goes back and Y deletes.
PadButton MapFaceButtonForLayout(bool nintendo, PadButton button)
{
	if (!nintendo)
		return button;
	switch (button) {
	case PadButton::A: return PadButton::B;
	case PadButton::B: return PadButton::A;
	case PadButton::X: return PadButton::Y;
	case PadButton::Y: return PadButton::X;
	default: return button;
	}
}

// Tries the pad first and falls back to mouse and keyboard only when that gave no command.
std::vector<MenuCommand> TranslateMenuInput(const SDL_Event &event, bool editingText)
{
	std::vector<MenuCommand> commands;
	for (const PadButtonEvent &pad : TranslatePadEvent(event)) {
		if (pad.button == PadButton::Ignore)
			continue;
		UpdateInputDevice(event, pad);
		if (IsStickMotionEvent(event)) {
			// Pushed even when it is None, so the result can contain None, and stick motion never
			// reaches the keyboard part below.
			commands.push_back(GetRepeatedMenuVertical());
			continue;
		}
		// Releases are skipped only here, after the input device has been updated for them.
		if (pad.up || pad.button == PadButton::None)
			continue;
		switch (MapFaceButtonForLayout(CurrentGamepadFamily == GamepadFamily::Nintendo, pad.button)) {
		case PadButton::A:
		case PadButton::Start: commands.push_back(MenuCommand::Select); break;
		case PadButton::B:
		case PadButton::Select: commands.push_back(MenuCommand::Back); break;
		case PadButton::X: commands.push_back(MenuCommand::Delete); break;
		case PadButton::LeftShoulder: commands.push_back(MenuCommand::PageUp); break;
		case PadButton::RightShoulder: commands.push_back(MenuCommand::PageDown); break;
		case PadButton::DpadUp:
		case PadButton::DpadDown:
			// Goes through the shared repeater, which looks at held buttons, so the D-pad button
			// must already read as held when this runs.
			if (const MenuCommand vertical = GetRepeatedMenuVertical(); vertical != MenuCommand::None)
				commands.push_back(vertical);
			break;
		case PadButton::DpadLeft: commands.push_back(MenuCommand::Left); break;
		case PadButton::DpadRight: commands.push_back(MenuCommand::Right); break;
		default: break;
		}
	}
	if (!commands.empty())
		return commands;

	if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_X1)
		return { MenuCommand::Back };
	if (event.type != SDL_KEYDOWN)
		return commands;
	const uint16_t mod = event.key.keysym.mod;
	switch (event.key.keysym.sym) {
	case SDLK_TAB: return { (mod & KMOD_SHIFT) != 0 ? MenuCommand::Up : MenuCommand::Down };
	case SDLK_RETURN:
		// Alt with Return gives no command.
		if ((mod & KMOD_ALT) == 0)
			commands.push_back(MenuCommand::Select);
		break;
	case SDLK_ESCAPE: return { MenuCommand::Back };
	case SDLK_SPACE:
		// While text is edited, Space, Delete, Left and Right give no command, so they stay
		// available to the text field.
		if (!editingText)
			commands.push_back(MenuCommand::Select);
		break;
	case SDLK_DELETE:
		if (!editingText)
			commands.push_back(MenuCommand::Delete);
		break;
	case SDLK_PAGEUP: return { MenuCommand::PageUp };
	case SDLK_PAGEDOWN: return { MenuCommand::PageDown };
	case SDLK_RIGHT:
		if (!editingText)
			commands.push_back(MenuCommand::Right);
		break;
	case SDLK_LEFT:
		if (!editingText)
			commands.push_back(MenuCommand::Left);
		break;
	case SDLK_DOWN: return { MenuCommand::Down };
	case SDLK_UP: return { MenuCommand::Up };
	case SDLK_KP_ENTER: return { MenuCommand::Select };
	default: break;
	}
	return commands;
}

bool IsMovieSkipButton(const PadButtonEvent &event)
{
	// Does not look at `up`, so the release of one of these buttons matches as well as its press.
	return event.button == PadButton::A || event.button == PadButton::B || event.button == PadButton::Start || event.button == PadButton::Select;
}

} // namespace morvellian
