/*
 * Turns the host's input records into SDL events on the core's own queue, and tells the cursor and
 * walking code what the host's pointer is on. HostSubmitInput queues a record's parts in a fixed
 * order, the pointer state first. ApplyHostPointerEvent later copies that state into the shared
 * `input`, and the hover and walk queries read it there, so their answers belong to the last
 * pointer event applied, not to the last record submitted. A virtual gamepad is attached at the
 * first real pad input and stays until ResetHostInput.
 */
#include "host_interface/host_input.hpp"

#include "host_interface/interaction.hpp"

#include "inventory/cursor.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include <SDL.h>

#include "camera/camera_view.hpp"
#include "first_person/first_person.hpp"
#include "engine/core_events.hpp"
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "menus/engine_services.hpp"
#include "host_interface/game_hooks.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/host_requests.hpp"
#include "host_interface/status_records.hpp"
#include "host_interface/world_queries.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "options/options.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

constexpr int MaxKeys = 16;
// One byte of SDL's text field is left for the terminating zero.
constexpr std::size_t TextPiece = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
constexpr int PadAxes = 6;
constexpr int PadButtons = 21;
// An axis wakes the pad only above 5999, which matches the dead zone below: 6000 both creates the
// pad and passes as a value, 5999 does neither.
constexpr int32_t PadWakeMagnitude = 5999;
constexpr int32_t PadDeadZone = 6000;
constexpr int MaxApproachSteps = 99;
constexpr int MaxMonsters = 200;
constexpr int MaxObjects = 127;
constexpr int MaxFloorItems = 127;
constexpr uint8_t TileSeen = 0x40;

// The top byte of a hover target; the low 24 bits hold the index plus one, as
// ResolveHostHoverTarget unpacks them.
enum EntityKind : uint32_t {
	KindHero = 0,
	KindMonster = 1,
	KindTowner = 2,
	KindObject = 3,
	KindFloorItem = 4
};

/// A level as the approach cache tells levels apart.
struct LevelIdentity {
	uint8_t level = 0;
	int8_t type = 0;
	bool onSetLevel = false;
	uint8_t setLevel = 0;
	// Every field must match, so a set level and a regular level that share a number stay apart.
	bool operator==(const LevelIdentity &) const = default;
};

LevelIdentity CurrentLevelIdentity()
{
	return { CurrentLevel, CurrentLevelType, OnSetLevel, SetLevelId };
}

// The attached gamepad with the button and axis values last sent, so that UpdateVirtualPad passes
// on changes only. `joystick` is null while no pad is attached.
struct VirtualPad {
	SDL_Joystick *joystick = nullptr;
	int deviceIndex = -1;
	bool failed = false; ///< never tried again in this process
	uint32_t buttons = 0;
	int16_t axes[PadAxes] = {};
};

// ApplyHostPointerEvent fills the hover fields, `overHostUi` and `buttonsHeld`, while
// HostSubmitInput writes `lastPointer` and the record fields at submission. A negative hover
// coordinate means that the pointer is on no tile.
struct InputState {
	Point lastPointer { -1, -1 };
	Point hoverTile { -1, -1 };
	uint32_t hoverTarget = 0;
	bool overHostUi = false;
	bool recordSeen = false;
	uint32_t recordTicks = 0; ///< SDL ticks when the latest record was submitted
	uint32_t buttonsHeld = 0;
	// The tile last chosen in place of a blocked walk target, with the level it belongs to; the
	// other two fields mean something only while `valid` is set.
	struct {
		bool valid = false;
		Point tile;
		LevelIdentity level;
	} approach;
};

InputState input;
VirtualPad pad;
// Kept outside `input`, so ResetHostInput leaves this setting as it is.
bool cursorFromEventsOnly = false;

bool IsTileSeen(Point tile)
{
	// The grid check comes first because the flag map is indexed directly with the tile.
	return InWorldGrid(tile.x, tile.y) && (DungeonFlagMap[tile.x][tile.y] & TileSeen) != 0;
}

bool InTown()
{
	return CurrentLevelType == DTYPE_TOWN;
}

void Push(const SDL_Event &event)
{
	PushHostEvent(event);
}

uint32_t SdlButtonMask(uint32_t bits)
{
	return ((bits & 1) != 0 ? SDL_BUTTON_LMASK : 0) | ((bits & 2) != 0 ? SDL_BUTTON_RMASK : 0) | ((bits & 4) != 0 ? SDL_BUTTON_MMASK : 0);
}

/// a - b, held to the 32-bit range: the host may send any positions.
int32_t SaturatingDifference(int32_t a, int32_t b)
{
	// The subtraction is done in 64 bits, where it cannot overflow: 2147483647 - (-1) gives
	// 2147483648, which is then held to 2147483647.
	const int64_t difference = int64_t { a } - int64_t { b };
	return static_cast<int32_t>(std::clamp<int64_t>(difference, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void PushButtons(uint32_t bits, bool down, Point pointer)
{
	// Bits 0, 1 and 2 stand for left, right and middle, so a value of 5 queues a left event and
	// then a middle one.
	constexpr uint8_t SdlButtons[3] = { SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE };
	for (int bit = 0; bit < 3; ++bit) {
		if ((bits & (1U << bit)) == 0)
			continue;
		SDL_Event event {};
		event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
		event.button.timestamp = SDL_GetTicks();
		event.button.button = SdlButtons[bit];
		event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
		event.button.clicks = 1;
		event.button.x = pointer.x;
		event.button.y = pointer.y;
		Push(event);
	}
}

void PushKey(const HostKeyEntry &key)
{
	SDL_Event event {};
	event.type = key.pressed != 0 ? SDL_KEYDOWN : SDL_KEYUP;
	event.key.timestamp = SDL_GetTicks();
	event.key.state = key.pressed != 0 ? SDL_PRESSED : SDL_RELEASED;
	event.key.repeat = key.repeat;
	event.key.keysym.sym = key.key;
	// The scancode is derived from the key code through SDL's current keyboard layout.
	event.key.keysym.scancode = SDL_GetScancodeFromKey(key.key);
	event.key.keysym.mod = key.modifiers;
	Push(event);
}

void ApplyCameraMode(CameraMode mode)
{
	OptionsInstance().Graphics.cameraMode.SetValue(mode);
	UpdateCameraView();
}

/// The record's option toggles of its contract version, as pointer flags.
uint16_t OptionFlags(uint32_t options, uint32_t contract)
{
	// Bits newer than the given contract are ignored: under contract 5 the two toggles work, but
	// the cycle bit has no effect.
	uint16_t flags = 0;
	if (contract >= 5 && (options & HostInputOptionToggleRun) != 0)
		flags |= HostPointerToggleRun;
	if (contract >= 5 && (options & HostInputOptionToggleFirstPerson) != 0)
		flags |= HostPointerToggleFirstPerson;
	if (contract >= 6 && (options & HostInputOptionCycleCamera) != 0)
		flags |= HostPointerCycleCamera;
	return flags;
}

void ApplyOptionFlags(uint16_t flags)
{
	if ((flags & HostPointerToggleRun) != 0)
		ToggleRunFlag();
	const bool levelRuns = IsGameRunningEmbedded();
	const CameraMode mode = *OptionsInstance().Graphics.cameraMode;
	if (levelRuns && (flags & HostPointerToggleFirstPerson) != 0)
		ApplyCameraMode(mode == CameraMode::FirstPerson ? CameraMode::Isometric : CameraMode::FirstPerson);
	if (levelRuns && (flags & HostPointerCycleCamera) != 0) {
		// The mode is read again because the toggle above may just have changed it. With both
		// flags set in the isometric view, the toggle gives first person and the cycle then goes
		// on to third person.
		const CameraMode now = *OptionsInstance().Graphics.cameraMode;
		ApplyCameraMode(now == CameraMode::Isometric ? CameraMode::FirstPerson : (now == CameraMode::FirstPerson ? CameraMode::ThirdPerson : CameraMode::Isometric));
	}
}

bool CreateVirtualPad()
{
	// SDL counts the starts of a subsystem, so each later failure here has to quit it again; after
	// a success RemoveVirtualPad does that.
	if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) < 0) {
		LogError("HostSubmitInput: no gamepad support: {}", SDL_GetError());
		return false;
	}
	const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, PadAxes, PadButtons, 0);
	if (index < 0) {
		LogError("HostSubmitInput: cannot attach the virtual gamepad: {}", SDL_GetError());
		SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
		return false;
	}
	SDL_Joystick *joystick = SDL_JoystickOpen(index);
	if (joystick == nullptr) {
		LogError("HostSubmitInput: cannot open the virtual gamepad: {}", SDL_GetError());
		SDL_JoystickDetachVirtual(index);
		SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
		return false;
	}
	pad.joystick = joystick;
	pad.deviceIndex = index;
	// The remembered state starts at rest like the new device, so UpdateVirtualPad sends at once
	// whatever the waking record holds.
	pad.buttons = 0;
	std::fill(std::begin(pad.axes), std::end(pad.axes), int16_t { 0 });
	return true;
}

/// The controller events of the virtual gamepad go to the core's own queue: SDL's queue belongs to the
/// host's window, so the core would never see them there.
void PushPadDeviceEvent(uint32_t type, int32_t which)
{
	SDL_Event event {};
	event.type = type;
	event.cdevice.timestamp = SDL_GetTicks();
	event.cdevice.which = which;
	Push(event);
}

void PushPadButton(int button, bool down)
{
	SDL_Event event {};
	event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
	event.cbutton.timestamp = SDL_GetTicks();
	event.cbutton.which = SDL_JoystickInstanceID(pad.joystick);
	event.cbutton.button = static_cast<uint8_t>(button);
	event.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
	Push(event);
}

void PushPadAxis(int axis, int16_t value)
{
	SDL_Event event {};
	event.type = SDL_CONTROLLERAXISMOTION;
	event.caxis.timestamp = SDL_GetTicks();
	event.caxis.which = SDL_JoystickInstanceID(pad.joystick);
	event.caxis.axis = static_cast<uint8_t>(axis);
	event.caxis.value = value;
	Push(event);
}

void RemoveVirtualPad()
{
	if (pad.joystick == nullptr)
		return;
	// The instance id has to be read before the joystick is closed. The device is then searched by
	// this id, because device indices shift when other controllers come or go. `failed` is not
	// cleared here, so a pad that could not be created stays off even after a reset.
	const SDL_JoystickID id = SDL_JoystickInstanceID(pad.joystick);
	SDL_JoystickClose(pad.joystick);
	for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
		if (SDL_JoystickGetDeviceInstanceID(i) == id && SDL_JoystickIsVirtual(i) == SDL_TRUE) {
			SDL_JoystickDetachVirtual(i);
			break;
		}
	}
	SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
	pad.joystick = nullptr;
	pad.deviceIndex = -1;
}

void UpdateVirtualPad(const HostInputRecord &record)
{
	if (pad.joystick == nullptr) {
		if (pad.failed)
			return;
		// Only the 21 low button bits count, so a higher bit cannot create a pad.
		const bool wake = (record.padButtons & ((1U << PadButtons) - 1)) != 0
		    || std::any_of(std::begin(record.padAxes), std::end(record.padAxes), [](int16_t v) { return std::abs(int32_t { v }) > PadWakeMagnitude; });
		if (!wake)
			return;
		if (!CreateVirtualPad()) {
			pad.failed = true;
			return;
		}
		// Comes before any button or axis event of the new pad. As in SDL, the added event carries
		// the device index, while the later ones carry the instance id.
		PushPadDeviceEvent(SDL_CONTROLLERDEVICEADDED, pad.deviceIndex);
	}
	for (int button = 0; button < PadButtons; ++button) {
		const uint32_t bit = 1U << button;
		// The exclusive or leaves just the buttons that differ: with 0b01 remembered and 0b11 in
		// the record, only button 1 is sent.
		if (((record.padButtons ^ pad.buttons) & bit) == 0)
			continue;
		const bool down = (record.padButtons & bit) != 0;
		SDL_JoystickSetVirtualButton(pad.joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
		PushPadButton(button, down);
	}
	pad.buttons = record.padButtons & ((1U << PadButtons) - 1);
	for (int axis = 0; axis < PadAxes; ++axis) {
		// Small deflections count as rest, so 5999 becomes 0 and 6000 passes unchanged. An axis
		// that drifts inside the dead zone sends a single 0 and then nothing more.
		const int16_t value = std::abs(int32_t { record.padAxes[axis] }) < PadDeadZone ? int16_t { 0 } : record.padAxes[axis];
		if (value == pad.axes[axis])
			continue;
		SDL_JoystickSetVirtualAxis(pad.joystick, axis, value);
		PushPadAxis(axis, value);
		pad.axes[axis] = value;
	}
}

void TraceRecord(const HostInputRecord &record, std::string_view text, uint32_t keys)
{
	if (keys == 0 && record.buttonsPressed == 0 && record.buttonsReleased == 0 && text.empty())
		return;
	LogInfo("HostSubmitInput: {} keys (first {} down {}), pressed {:#x} released {:#x}, pointer {},{} hover {},{} #{}, text '{}'", keys,
	    keys > 0 ? record.keys[0].key : 0, keys > 0 ? record.keys[0].pressed : 0, record.buttonsPressed, record.buttonsReleased, record.pointerX,
	    record.pointerY, record.hoverTileX, record.hoverTileY, record.hoverTarget, text);
}

void TraceTakenEvent(const SDL_Event &event)
{
	if (IsInputTraceOn())
		LogInfo("Host input: the game takes event {:#x}", event.type);
}

/// Sets the cursor's tile to the target's tile.
void SetCursorTile(Point tile)
{
	CursorTargets &targets = GetItemServices().targets;
	targets.tileX = tile.x;
	targets.tileY = tile.y;
}

} // namespace

bool HostInputTicks(uint32_t &ticks)
{
	// On false `ticks` is left unwritten, so the caller must check the result first.
	if (!EmbeddedFlag || !input.recordSeen)
		return false;
	ticks = input.recordTicks;
	return true;
}

bool IsInputTraceOn()
{
	// The environment is read at the first call only; a later change of the variable has no effect
	// in this process.
	static const bool on = [] {
		const char *value = std::getenv("SKARVENDEL_TRACE_INPUT");
		return value != nullptr && std::string_view(value) == "1";
	}();
	return on;
}

void InstallHostInputPoll()
{
	HostEventPollHooks hooks;
	hooks.beforePoll = ApplyHostRequests;
	hooks.taken = TraceTakenEvent;
	SetHostEventPollHooks(hooks);
}

void PushHostText(const char *text, std::size_t length)
{
	const auto continuation = [&](std::size_t i) { return (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80; };
	std::size_t start = 0;
	while (start < length) {
		// A piece ends at a character boundary, so no UTF-8 sequence is split between two events.
		// Forty ASCII bytes go out as 31 and 9; if a two-byte character starts at byte 30, the
		// first piece stops at 30 and the character opens the next one.
		std::size_t cut = std::min(length, start + TextPiece);
		while (cut > start && cut < length && continuation(cut))
			--cut;
		// Reached when only continuation bytes follow the start for a whole piece. The loop could
		// not advance from here, so the rest of the text is dropped.
		if (cut == start)
			return;
		SDL_Event event {};
		event.type = SDL_TEXTINPUT;
		event.text.timestamp = SDL_GetTicks();
		std::memcpy(event.text.text, text + start, cut - start);
		event.text.text[cut - start] = '\0';
		Push(event);
		start = cut;
	}
}

SDL_Event MakeHostPointerEvent(const HostPointerRecord &record)
{
	// The record travels inside a user event: the flags in `windowID`, the target in `code`, the
	// two points in the data pointers. ReadHostPointerEvent must undo exactly this layout, so
	// change both together. The pointers are plain bits and must never be dereferenced or freed.
	SDL_Event event {};
	event.type = HostPointerEventType();
	event.user.type = event.type;
	event.user.timestamp = SDL_GetTicks();
	event.user.windowID = record.flags;
	event.user.code = static_cast<Sint32>(record.hoverTarget);
	const auto pack = [](Point point) {
		// x takes the low half and y the high half. The step through uint32_t keeps a negative x
		// from spreading its sign into y: -1 fills just the low 32 bits.
		return reinterpret_cast<void *>(static_cast<uintptr_t>(static_cast<uint32_t>(point.x)) | static_cast<uintptr_t>(static_cast<uint32_t>(point.y)) << 32);
	};
	event.user.data1 = pack(record.hoverTile);
	event.user.data2 = pack(record.pointer);
	return event;
}

HostPointerRecord ReadHostPointerEvent(const SDL_Event &event)
{
	const auto unpack = [](void *data) {
		const auto bits = reinterpret_cast<uintptr_t>(data);
		return Point { static_cast<int32_t>(static_cast<uint32_t>(bits)), static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)) };
	};
	return { unpack(event.user.data1), static_cast<uint32_t>(event.user.code), unpack(event.user.data2), static_cast<uint16_t>(event.user.windowID) };
}

void ApplyHostPointerEvent(const SDL_Event &event)
{
	const HostPointerRecord record = ReadHostPointerEvent(event);
	const uint32_t held = record.flags & HostPointerButtonsHeld;
	// Presses share the flags with the held buttons, a fixed shift higher; shifted down, they use
	// the same mask and bit order.
	const uint32_t pressed = (record.flags >> HostPointerButtonsPressedShift) & HostPointerButtonsHeld;
	const bool moved = (record.flags & HostPointerMoved) != 0;
	input.hoverTile = record.hoverTile;
	input.hoverTarget = record.hoverTarget;
	input.overHostUi = (record.flags & HostPointerOverHostUi) != 0;

	// The approach tile is kept only while the left button stays held on the same spot.
	const bool leftHeldStill = (held & 1) != 0 && (pressed & 1) == 0 && !moved && !input.overHostUi;
	if (!leftHeldStill)
		input.approach.valid = false;
	ApplyOptionFlags(record.flags);
	input.buttonsHeld = held;

	// The core's cursor follows the host's pointer over the world. In the classic view it follows the events
	// alone while a demo records or plays; the 3D view's clicks need the hovered tile to walk at all.
	if ((cursorFromEventsOnly && !IsHost3DView()) || !IsGameRunningEmbedded() || IsGameMenuOpenForHost())
		return;
	// While a pad leads (active device 2, a pad, or 3, the touch pad), a pointer that neither moved nor pressed
	// a button leaves the cursor where the pad put it (on an inventory slot, say).
	if (GetLevelServices().ActiveInputDevice() >= 2 && !moved && pressed == 0)
		return;
	// This is false in the classic view as well, so there the cursor is set only by a press. Off
	// the world in the 3D view, too, mere hovering leaves the cursor alone, while a press still
	// places it for the click that follows.
	if (HostPointerOnWorld()) {
		if (IsHost3DView())
			GetEngineServices().SetMousePosition(record.pointer.x, record.pointer.y);
	} else if (pressed != 0) {
		GetEngineServices().SetMousePosition(record.pointer.x, record.pointer.y);
	} else {
		return;
	}
	ItemServices &items = GetItemServices();
	// Runs last, when the hover fields and the mouse position of this event are in place.
	items.UpdateCursorTarget();
	if (IsInputTraceOn() && pressed != 0) {
		const CursorTargets &t = items.targets;
		LogInfo("HostSubmitInput: click target monster/towner {} item {} object {} at {},{} (control mode {})", t.monster, t.floorItem, t.object, t.tileX,
		    t.tileY, GetLevelServices().ActiveInputDevice());
	}
}

void HostSubmitInput(const HostInputRecord &record)
{
	const uint32_t contract = HostContractVersion();
	// A larger count is cut to 16, so a record that claims 20 keys has its first 16 queued.
	const uint32_t keys = std::min<uint32_t>(record.keyCount, MaxKeys);
	// The length is bounded by the field, so text that fills it without a terminating zero is
	// still read correctly.
	const std::string_view text(record.text, strnlen(record.text, sizeof(record.text)));
	const Point pointer { record.pointerX, record.pointerY };

	// 1, 2.
	if (IsInputTraceOn())
		TraceRecord(record, text, keys);
	input.recordSeen = true;
	input.recordTicks = SDL_GetTicks();

	// 2 to 4, 11 and 14: the pointer's part is the record's first event, taken by the game thread before
	// the clicks and keys that follow it.
	const bool moved = pointer != input.lastPointer;
	HostPointerRecord pointerRecord;
	pointerRecord.hoverTile = { record.hoverTileX, record.hoverTileY };
	pointerRecord.hoverTarget = record.hoverTarget;
	pointerRecord.pointer = pointer;
	pointerRecord.flags = static_cast<uint16_t>((record.buttonsHeld & HostPointerButtonsHeld)
	    | (record.buttonsPressed & HostPointerButtonsHeld) << HostPointerButtonsPressedShift
	    | (contract >= 4 && (record.options & HostInputOptionOverHostUi) != 0 ? HostPointerOverHostUi : 0)
	    | (moved ? HostPointerMoved : 0) | OptionFlags(record.options, contract));
	Push(MakeHostPointerEvent(pointerRecord));

	// 5.
	if (moved) {
		SDL_Event motion {};
		motion.type = SDL_MOUSEMOTION;
		motion.motion.timestamp = SDL_GetTicks();
		motion.motion.state = SdlButtonMask(record.buttonsHeld);
		motion.motion.x = pointer.x;
		motion.motion.y = pointer.y;
		// A pointer of -1,-1 means that none was seen yet, so the first motion reports no relative
		// movement instead of a jump from the corner.
		const bool earlier = input.lastPointer != Point { -1, -1 };
		motion.motion.xrel = earlier ? SaturatingDifference(pointer.x, input.lastPointer.x) : 0;
		motion.motion.yrel = earlier ? SaturatingDifference(pointer.y, input.lastPointer.y) : 0;
		Push(motion);
		input.lastPointer = pointer;
	}

	// 6 to 10.
	if (keys > 0)
		SDL_SetModState(static_cast<SDL_Keymod>(record.keys[keys - 1].modifiers));
	// Presses go first and releases last, so a button pressed and released within one record
	// arrives as down, then up, with the keys and text between them.
	PushButtons(record.buttonsPressed, true, pointer);
	for (uint32_t i = 0; i < keys; ++i)
		PushKey(record.keys[i]);
	PushHostText(text.data(), text.size());
	PushButtons(record.buttonsReleased, false, pointer);

	// 12.
	if (contract >= 4 && (record.wheelX != 0 || record.wheelY != 0)) {
		SDL_Event wheel {};
		wheel.type = SDL_MOUSEWHEEL;
		wheel.wheel.timestamp = SDL_GetTicks();
		wheel.wheel.x = record.wheelX;
		wheel.wheel.y = record.wheelY;
		wheel.wheel.preciseX = static_cast<float>(record.wheelX);
		wheel.wheel.preciseY = static_cast<float>(record.wheelY);
		wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
		wheel.wheel.mouseX = pointer.x;
		wheel.wheel.mouseY = pointer.y;
		Push(wheel);
	}

	// 13.
	UpdateVirtualPad(record);
}

void SetHostCursorFromEventsOnly(bool on)
{
	cursorFromEventsOnly = on;
}

void ResetHostInput()
{
	// This also forgets the last pointer, so the next motion again starts without relative
	// movement.
	input = {};
	ClearHostEvents();
	RemoveVirtualPad();
	ApplyLookInput({});
}

bool HostHoverTile(Point &tile)
{
	// Gives the tile for the 3D view only, and not while the pointer is over the host's own
	// interface. Tiles beyond the map are held to MapSize - 1, and a negative coordinate gives the
	// player's tile. On false `tile` is left unwritten.
	const Player *player = LocalPlayer();
	if (!EmbeddedFlag || !input.recordSeen || player == nullptr || !IsHost3DView() || input.overHostUi)
		return false;
	if (input.hoverTile.x >= 0 && input.hoverTile.y >= 0)
		tile = { std::min(input.hoverTile.x, MapSize - 1), std::min(input.hoverTile.y, MapSize - 1) };
	else
		tile = TileOf(*player);
	return true;
}

bool HostPointerOnWorld()
{
	Point tile;
	if (!HostHoverTile(tile))
		return false;
	// HostHoverTile succeeds with the player's tile even when nothing is hovered, so the raw
	// values decide here: a real tile or any target counts.
	return (input.hoverTile.x >= 0 && input.hoverTile.y >= 0) || input.hoverTarget != 0;
}

bool ResolveHostHoverTarget()
{
	Point hover;
	if (!HostHoverTile(hover))
		return false;
	const uint32_t kind = input.hoverTarget >> 24;
	// The index is stored plus one, so 0x01000005 means kind 1, monster 4. Low bits of zero give
	// -1, which names no entity and leads to the search near the tile.
	const int index = static_cast<int>(input.hoverTarget & 0xFFFFFF) - 1;
	CursorTargets &targets = GetItemServices().targets;
	HostWorldQueries &world = GetHostWorldQueries();
	if (input.hoverTarget == 0 || index < 0)
		return FindHostTargetNearTile();
	switch (kind) {
	case KindHero: {
		// Both bounds are tested before the table is read. The local player is refused, so the
		// hero never targets himself.
		if (index >= MaxPlrs || static_cast<std::size_t>(index) >= PlayerTable.size() || index == MyPlayerId || !PlayerTable[index]._pActive)
			return false;
		targets.player = index;
		SetCursorTile(TileOf(PlayerTable[index]));
		return true;
	}
	case KindMonster: {
		if (InTown() || index >= MaxMonsters)
			return false;
		const std::optional<Point> tile = world.LivingMonsterTile(index);
		if (!tile)
			return false;
		targets.monster = index;
		SetCursorTile(*tile);
		return true;
	}
	case KindTowner: {
		if (!InTown() || index >= world.TownerCount())
			return false;
		// Towners share the monster field, so its meaning depends on whether the level is the
		// town.
		targets.monster = index;
		SetCursorTile(world.TownerTile(index));
		return true;
	}
	case KindObject: {
		const std::optional<Point> tile = index < MaxObjects ? world.SelectableObjectTile(index) : std::nullopt;
		// Unlike the other kinds, an object that cannot be selected does not end the search;
		// something near the tile may still be picked.
		if (!tile)
			return FindHostTargetNearTile();
		targets.object = index;
		SetCursorTile(*tile);
		return true;
	}
	case KindFloorItem: {
		const std::optional<Point> tile = index < MaxFloorItems ? world.FloorItemTile(index) : std::nullopt;
		// Outside the town an item on a tile not yet seen is refused, so hovering does not reveal
		// it.
		if (!tile || (!InTown() && !IsTileSeen(*tile)))
			return false;
		targets.floorItem = index;
		SetCursorTile(*tile);
		return true;
	}
	default: return FindHostTargetNearTile();
	}
}

void InstallHostCursorHooks()
{
	CursorHostHooks hooks;
	hooks.hostMode = [] { return IsHost3DView() && GetLevelServices().ActiveInputDevice() == 1; };
	// HostHoverTile alone would offer the player's tile for an empty hover, so the world check has
	// to come first.
	hooks.hostTile = [](Point &tile) { return HostPointerOnWorld() && HostHoverTile(tile); };
	hooks.selectTarget = ResolveHostHoverTarget;
	hooks.corePanelsShown = [] { return !IsHostDrawingInventory(); };
	SetCursorHostHooks(hooks);
}

bool FindHostTargetNearTile()
{
	Point hover;
	if (!HostHoverTile(hover))
		return false;
	// Tiles are tried in this order and the first find ends the search. With an item on the
	// hovered tile 10,10 and a monster on 11,11 the item wins; on one and the same tile a towner
	// or monster comes before an object, and an object before an item.
	constexpr Point Offsets[] = { { 0, 0 }, { 1, 1 }, { 1, 0 }, { 0, 1 }, { 2, 2 } };
	CursorTargets &targets = GetItemServices().targets;
	HostWorldQueries &world = GetHostWorldQueries();
	// The nearest find wins: a click beside a small item's picture, where the host's ray met the floor,
	// still picks the item up instead of walking there.
	const auto select = [&](int32_t CursorTargets::*field, int value, Point tile) {
		targets.*field = value;
		SetCursorTile(tile);
		return true;
	};
	for (const Point offset : Offsets) {
		const Point tile { hover.x + offset.x, hover.y + offset.y };
		if (InTown()) {
			if (const int towner = world.TownerAt(tile); towner >= 0)
				return select(&CursorTargets::monster, towner, tile);
		} else if (IsTileSeen(tile)) {
			if (const int monster = world.TargetableMonsterAt(tile); monster >= 0)
				return select(&CursorTargets::monster, monster, tile);
		}
		if (const int object = world.FindObjectAtTile(tile); object >= 0)
			return select(&CursorTargets::object, object, tile);
		// The farthest offset serves only towners, monsters and objects; floor items must be
		// closer and, outside the town, on a seen tile.
		if (offset == Point { 2, 2 } || (!InTown() && !IsTileSeen(tile)))
			continue;
		if (const int item = world.FloorItemAt(tile); item >= 0)
			return select(&CursorTargets::floorItem, item, tile);
	}
	return false;
}

// Chooses where to walk for a target. Without a player or a hover tile the target passes through
// unchanged. While the left button is held on a blocked target, the tile chosen first is used
// again, so a fresh search from each new position cannot switch the hero between neighbouring
// tiles.
void ResolveHostWalkTarget(Point &tile, Point target)
{
	Point hover;
	const Player *player = LocalPlayer();
	if (player == nullptr || !HostHoverTile(hover)) {
		tile = target;
		return;
	}
	HostWorldQueries &world = GetHostWorldQueries();
	const bool leftHeld = (input.buttonsHeld & 1) != 0;
	const bool targetFree = world.IsPositionFreeForPlayer(*player, target);
	// The remembered tile is used again only on the same level, while the target is still blocked
	// and the tile itself is free and reached or reachable within 99 steps. The path search stands
	// last, so it runs only when the other tests leave the answer open.
	if (leftHeld && input.approach.valid && input.approach.level == CurrentLevelIdentity() && !targetFree
	    && world.IsPositionFreeForPlayer(*player, input.approach.tile)
	    && (TileOf(*player) == input.approach.tile || world.FindPathSteps(*player, input.approach.tile, MaxApproachSteps) > 0)) {
		tile = input.approach.tile;
		return;
	}
	input.approach.valid = false;
	const Point approach = world.FindApproachTile(*player, target, MaxApproachSteps);
	// Remembered only for a held button and a blocked target that was really replaced. For
	// example, target 20,20 with approach 19,20 stores 19,20, and later calls return it until
	// ApplyHostPointerEvent sees a move, a new press or a release.
	if (leftHeld && approach != target && !targetFree) {
		input.approach.valid = true;
		input.approach.tile = approach;
		input.approach.level = CurrentLevelIdentity();
	}
	if (IsInputTraceOn() && approach != target)
		LogInfo("HostSubmitInput: walk to {},{} from {},{}: approach {},{}", target.x, target.y, player->position.tile.x, player->position.tile.y, approach.x,
		    approach.y);
	tile = approach;
}

} // namespace morvellian

using namespace morvellian;

// The host's entry point. A null record, or one that comes while the game is not embedded or has
// ended, is dropped before it can touch any input state.
extern "C" void HostSubmitInputChecked(const HostInputRecord *record)
{
	if (record == nullptr || !EmbeddedFlag || IsGameEnded())
		return;
	HostSubmitInput(*record);
}
