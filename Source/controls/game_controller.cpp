/*
 * Keeps two lists of open SDL devices, mapped game controllers and plain joysticks, and turns
 * their events into pad buttons while recording what is held. Adding a device puts its handle in a
 * list under the instance id, and every event is matched to its device by that id, so events of
 * devices that are not open are ignored. Translation compares an event with the stored state and
 * updates it, and the held queries read that same state. Stick axes bypass the buttons and go to
 * one shared set of values.
 */
#include "controls/game_controller.hpp"

#include <algorithm>
#include <bitset>
#include <vector>

#include "utils/log.hpp"

namespace morvellian {

// Shared by all open controllers: each axis event overwrites the value, so the latest event wins.
// The changed flags are only set by axis events; CloseAllControllers clears them along with the
// values.
RawSticks ControllerSticks;

namespace {

// The gap between the two limits is hysteresis: a trigger resting near one limit does not flicker
// between pressed and released.
constexpr int32_t TriggerPressAbove = 16384;
constexpr int32_t TriggerReleaseBelow = 8192;

// Owns one SDL open of the handle. There is no destructor, so the handle must be closed before the
// entry is dropped.
struct OpenController {
	SDL_JoystickID instance = -1;
	SDL_GameController *handle = nullptr;
	// Indexed by the PadButton value, triggers included.
	std::bitset<PadButtonCount> held;
	GamepadFamily family = GamepadFamily::Unknown;
};

struct OpenJoystick {
	SDL_JoystickID instance = -1;
	SDL_Joystick *handle = nullptr;
	// The last hat value reported; the next hat event is compared with it to find which directions
	// changed.
	uint8_t hat = SDL_HAT_CENTERED;
};

std::vector<OpenController> controllers;
std::vector<OpenJoystick> joysticks;

/// Forgets the joystick's held hat directions.
void ClearJoystickHatChanges(OpenJoystick &joystick)
{
	joystick.hat = SDL_HAT_CENTERED;
}

GamepadFamily FamilyOfType(SDL_GameControllerType type)
{
	switch (type) {
	case SDL_CONTROLLER_TYPE_XBOX360:
	case SDL_CONTROLLER_TYPE_XBOXONE:
	case SDL_CONTROLLER_TYPE_AMAZON_LUNA:
	case SDL_CONTROLLER_TYPE_GOOGLE_STADIA:
	case SDL_CONTROLLER_TYPE_NVIDIA_SHIELD:
		return GamepadFamily::Xbox;
	case SDL_CONTROLLER_TYPE_PS3:
	case SDL_CONTROLLER_TYPE_PS4:
	case SDL_CONTROLLER_TYPE_PS5:
		return GamepadFamily::PlayStation;
	case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
	case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
	case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
	case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
		return GamepadFamily::Nintendo;
	default:
		return GamepadFamily::Unknown;
	}
}

// The pointer leads into the vector, so it must not be kept across an add or a remove. The -1
// given for unrelated events matches no open device and yields null.
OpenController *ControllerOf(SDL_JoystickID instance)
{
	for (OpenController &controller : controllers) {
		if (controller.instance == instance)
			return &controller;
	}
	return nullptr;
}

OpenJoystick *JoystickOf(SDL_JoystickID instance)
{
	for (OpenJoystick &joystick : joysticks) {
		if (joystick.instance == instance)
			return &joystick;
	}
	return nullptr;
}

/// The instance id of a controller axis or button event; -1 for other events.
SDL_JoystickID ControllerEventInstance(const SDL_Event &event)
{
	switch (event.type) {
	case SDL_CONTROLLERAXISMOTION: return event.caxis.which;
	case SDL_CONTROLLERBUTTONDOWN:
	case SDL_CONTROLLERBUTTONUP: return event.cbutton.which;
	default: return -1;
	}
}

// Joystick events have their own types, so at most one of the two instance lookups gives an id for
// an event.
SDL_JoystickID JoystickEventInstance(const SDL_Event &event)
{
	switch (event.type) {
	case SDL_JOYAXISMOTION: return event.jaxis.which;
	case SDL_JOYBALLMOTION: return event.jball.which;
	case SDL_JOYHATMOTION: return event.jhat.which;
	case SDL_JOYBUTTONDOWN:
	case SDL_JOYBUTTONUP: return event.jbutton.which;
	default: return -1;
	}
}

/// The D-pad buttons a hat value holds, in the order up, down, left, right.
std::bitset<4> HatDirections(uint8_t hat)
{
	std::bitset<4> bits;
	bits[0] = (hat & SDL_HAT_UP) != 0;
	bits[1] = (hat & SDL_HAT_DOWN) != 0;
	bits[2] = (hat & SDL_HAT_LEFT) != 0;
	bits[3] = (hat & SDL_HAT_RIGHT) != 0;
	return bits;
}

} // namespace

// Buttons without a counterpart here, such as the guide button, fall to None, which the
// translation drops.
PadButton PadButtonOfControllerButton(int sdlButton)
{
	switch (sdlButton) {
	case SDL_CONTROLLER_BUTTON_A: return PadButton::A;
	case SDL_CONTROLLER_BUTTON_B: return PadButton::B;
	case SDL_CONTROLLER_BUTTON_X: return PadButton::X;
	case SDL_CONTROLLER_BUTTON_Y: return PadButton::Y;
	case SDL_CONTROLLER_BUTTON_BACK: return PadButton::Select;
	case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
	case SDL_CONTROLLER_BUTTON_LEFTSTICK: return PadButton::LeftStick;
	case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return PadButton::RightStick;
	case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::LeftShoulder;
	case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::RightShoulder;
	case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DpadUp;
	case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DpadDown;
	case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DpadLeft;
	case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DpadRight;
	default: return PadButton::None;
	}
}

bool AddGameController(int deviceIndex)
{
	// The subsystem is started on first use, so callers need not initialise it beforehand.
	if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0 && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) < 0) {
		LogError("Control: no game controller support: {}", SDL_GetError());
		return false;
	}
	SDL_GameController *handle = SDL_GameControllerOpen(deviceIndex);
	if (handle == nullptr) {
		LogError("Control: cannot open game controller {}: {}", deviceIndex, SDL_GetError());
		return false;
	}
	// Device indices shift as devices come and go; the instance id stays the same while the device
	// is connected, so it is the key.
	const SDL_JoystickID instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(handle));
	if (OpenController *known = ControllerOf(instance); known != nullptr) {
		// SDL hands out one handle per device and counts the opens: give back the second one.
		SDL_GameControllerClose(handle);
		return true;
	}
	controllers.push_back({ instance, handle, {}, FamilyOfType(SDL_GameControllerGetType(handle)) });
	return true;
}

void RemoveGameController(SDL_JoystickID instance)
{
	const auto it = std::find_if(controllers.begin(), controllers.end(), [instance](const OpenController &c) { return c.instance == instance; });
	if (it == controllers.end())
		return;
	// Close first: erasing the entry discards the only stored handle.
	SDL_GameControllerClose(it->handle);
	controllers.erase(it);
}

bool AddJoystick(int deviceIndex)
{
	// A device that SDL can drive as a game controller is handled as one.
	if (SDL_IsGameController(deviceIndex) == SDL_TRUE)
		return false;
	if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0 && SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0)
		return false;
	SDL_Joystick *handle = SDL_JoystickOpen(deviceIndex);
	if (handle == nullptr)
		return false;
	const SDL_JoystickID instance = SDL_JoystickInstanceID(handle);
	// A repeated add of the same device returns the extra open and still counts as success.
	if (JoystickOf(instance) != nullptr) {
		SDL_JoystickClose(handle);
		return true;
	}
	joysticks.push_back({ instance, handle, SDL_HAT_CENTERED });
	return true;
}

void RemoveJoystick(SDL_JoystickID instance)
{
	const auto it = std::find_if(joysticks.begin(), joysticks.end(), [instance](const OpenJoystick &j) { return j.instance == instance; });
	if (it == joysticks.end())
		return;
	SDL_JoystickClose(it->handle);
	joysticks.erase(it);
}

int OpenGameControllerCount()
{
	return static_cast<int>(controllers.size());
}

void CloseAllControllers()
{
	for (OpenController &controller : controllers)
		SDL_GameControllerClose(controller.handle);
	controllers.clear();
	for (OpenJoystick &joystick : joysticks)
		SDL_JoystickClose(joystick.handle);
	joysticks.clear();
	ControllerSticks = {};
}

bool IsGameControllerEvent(const SDL_Event &event)
{
	const SDL_JoystickID instance = ControllerEventInstance(event);
	return instance >= 0 && ControllerOf(instance) != nullptr;
}

std::optional<PadButtonEvent> TranslateGameControllerEvent(const SDL_Event &event)
{
	// Only axis and button events carry an id here, so past the null check the event is one of
	// those and reading its axis or button fields is valid.
	OpenController *controller = ControllerOf(ControllerEventInstance(event));
	if (controller == nullptr)
		return std::nullopt;
	if (event.type == SDL_CONTROLLERAXISMOTION) {
		PadButton trigger;
		if (event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT)
			trigger = PadButton::LeftTrigger;
		else if (event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
			trigger = PadButton::RightTrigger;
		else
			return std::nullopt;
		const int index = static_cast<int>(trigger);
		const int32_t value = event.caxis.value;
		// Between the limits the previous state stands: 20000 presses, a drop to 10000 stays held,
		// 8000 releases. An event is returned for each trigger movement, even when the held state
		// did not change.
		if (value > TriggerPressAbove)
			controller->held[index] = true;
		else if (value < TriggerReleaseBelow)
			controller->held[index] = false;
		return PadButtonEvent { trigger, !controller->held[index] };
	}
	const PadButton button = PadButtonOfControllerButton(event.cbutton.button);
	if (button == PadButton::None)
		return std::nullopt;
	const bool up = event.type == SDL_CONTROLLERBUTTONUP;
	controller->held[static_cast<int>(button)] = !up;
	return PadButtonEvent { button, up };
}

bool IsJoystickEvent(const SDL_Event &event)
{
	const SDL_JoystickID instance = JoystickEventInstance(event);
	return instance >= 0 && JoystickOf(instance) != nullptr;
}

// Compares the new hat value with the stored one and emits one entry per direction that differs.
// Only the first hat of a device is used.
void JoystickEventToButtons(const SDL_Event &event, PadButtonEvent (&out)[4], int &count)
{
	count = 0;
	OpenJoystick *joystick = JoystickOf(JoystickEventInstance(event));
	if (joystick == nullptr || event.type != SDL_JOYHATMOTION || event.jhat.hat != 0)
		return;
	constexpr PadButton Directions[4] = { PadButton::DpadUp, PadButton::DpadDown, PadButton::DpadLeft, PadButton::DpadRight };
	const std::bitset<4> before = HatDirections(joystick->hat);
	const std::bitset<4> after = HatDirections(event.jhat.value);
	joystick->hat = event.jhat.value;
	// Releases first, so that a diagonal turning into its neighbour never holds three directions.
	for (int pass = 0; pass < 2; ++pass) {
		for (int i = 0; i < 4; ++i) {
			// Skips unchanged directions, then takes releases in pass 0 and presses in pass 1.
			// From up-right to down-right, pass 0 releases up, pass 1 presses down, and right is
			// left alone. A direction qualifies in one pass at most, so four entries suffice.
			if (before[i] == after[i] || (pass == 0) == after[i])
				continue;
			out[count++] = { Directions[i], !after[i] };
		}
	}
}

bool ProcessStickAxisEvent(const SDL_Event &event)
{
	if (event.type != SDL_CONTROLLERAXISMOTION || ControllerOf(event.caxis.which) == nullptr)
		return false;
	const int32_t value = event.caxis.value;
	switch (event.caxis.axis) {
	case SDL_CONTROLLER_AXIS_LEFTX:
		ControllerSticks.leftX = value;
		ControllerSticks.leftChanged = true;
		return true;
	case SDL_CONTROLLER_AXIS_LEFTY:
		// Held in 32 bits because negating the lowest axis value, -32768, gives 32768, which does
		// not fit in 16.
		ControllerSticks.leftY = -value;
		ControllerSticks.leftChanged = true;
		return true;
	case SDL_CONTROLLER_AXIS_RIGHTX:
		ControllerSticks.rightX = value;
		ControllerSticks.rightChanged = true;
		return true;
	case SDL_CONTROLLER_AXIS_RIGHTY:
		ControllerSticks.rightY = -value;
		ControllerSticks.rightChanged = true;
		return true;
	default: return false;
	}
}

bool IsControllerButtonHeld(PadButton button)
{
	const int index = static_cast<int>(button);
	// None and Ignore are never held, and the upper bound keeps the index inside the bitset, whose
	// subscript is unchecked.
	if (index <= static_cast<int>(PadButton::Ignore) || index >= PadButtonCount)
		return false;
	if (std::any_of(controllers.begin(), controllers.end(), [index](const OpenController &c) { return c.held[index]; }))
		return true;
	// The hat of a plain joystick is its D-pad.
	for (const OpenJoystick &joystick : joysticks) {
		const std::bitset<4> hat = HatDirections(joystick.hat);
		// Relies on the four D-pad values being consecutive and in the order of HatDirections:
		// DpadLeft is 16, 16 - 14 = 2, the left bit.
		if (index >= static_cast<int>(PadButton::DpadUp) && hat[index - static_cast<int>(PadButton::DpadUp)])
			return true;
	}
	return false;
}

void ClearControllerStateForEvent(const SDL_Event &event)
{
	if (OpenController *controller = ControllerOf(ControllerEventInstance(event)); controller != nullptr) {
		// Once cleared, a trigger counts as held again only after an event above the press limit.
		// The other buttons keep their state until their own events.
		controller->held[static_cast<int>(PadButton::LeftTrigger)] = false;
		controller->held[static_cast<int>(PadButton::RightTrigger)] = false;
	}
	// With the hat back at centre, the next hat event reports any direction still pushed as a new
	// press.
	if (OpenJoystick *joystick = JoystickOf(JoystickEventInstance(event)); joystick != nullptr)
		ClearJoystickHatChanges(*joystick);
}

GamepadFamily ControllerFamilyForEvent(const SDL_Event &event)
{
	SDL_JoystickID instance = ControllerEventInstance(event);
	// An added event carries a device index, not an instance id, so the most recently opened
	// controller stands in; the device must therefore be opened before this is asked.
	if (instance < 0 && event.type == SDL_CONTROLLERDEVICEADDED && !controllers.empty())
		instance = controllers.back().instance;
	const OpenController *controller = ControllerOf(instance);
	return controller != nullptr ? controller->family : GamepadFamily::Unknown;
}

} // namespace morvellian
