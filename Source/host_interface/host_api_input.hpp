#pragma once
// The host interface's input side: the pending requests and key bindings, the camera options, the look
// input and the host's input record of each frame.
#include <cstddef>
#include <cstdint>

extern "C" {

/// The host's copy of one gamepad action.
struct KeyBindingEntry {
	char name[128];     ///< translated display name, UTF-8, NUL-terminated
	uint32_t button;    ///< 0 = none
	uint32_t modifier;  ///< 0 = none
	uint32_t available; ///< 1 when the action can be used now
};

/// One key transition of `HostInputRecord`.
struct HostKeyEntry {
	int32_t key; ///< the window system's key code
	uint16_t modifiers;
	uint8_t pressed; ///< 1 pressed, 0 released
	uint8_t repeat;  ///< 1 auto-repeat
};

/// One frame of host input. The wheel words are read from contract 4, the option bits as
/// `HostInputOption*` say.
struct HostInputRecord {
	int32_t pointerX; ///< classic-screen pixels
	int32_t pointerY;
	uint32_t buttonsHeld;    ///< bit 0 left, 1 right, 2 middle
	uint32_t buttonsPressed; ///< since the last record
	uint32_t buttonsReleased;
	int32_t hoverTileX; ///< -1: over no world tile
	int32_t hoverTileY;
	uint32_t hoverTarget; ///< entity id, 0 none
	uint32_t keyCount;    ///< entries beyond 16 are ignored
	HostKeyEntry keys[16];
	char text[64];       ///< UTF-8, NUL-terminated unless it fills all 64 bytes
	uint32_t padButtons; ///< one bit per virtual gamepad button 0..20
	int16_t padAxes[6];
	uint8_t reserved[4];
	int32_t wheelX;
	int32_t wheelY;
	uint32_t options; ///< HostInputOption*
};

/// The camera options as the host shows them.
struct CameraOptions {
	float fieldOfView;      ///< degrees, 60..110
	float mouseSensitivity; ///< 1..20
	float distance;         ///< third-person distance in tiles, 0.8..6
	uint32_t style;         ///< 0 over the shoulder, 1 orbit chase
	uint32_t flags;         ///< CameraOptionFlag*
};

/// The host's look angles and movement axes of one frame.
struct LookInput {
	uint32_t flags; ///< LookInputFlag*
	float yaw;      ///< radians
	float pitch;
	float roll;  ///< passed on to the view code
	float axisX; ///< -1..1
	float axisY;
};

// Pending requests, applied by the core at its next event poll. Posting returns true when stored.
bool HostRequestMenuAction(uint32_t kind);
bool HostSetVolumePercent(uint32_t channel, int32_t percent);
/// The host draws the in-game menu itself.
void HostSetHostMenu(bool hostDrawsMenu);
bool HostGetShowFps(uint8_t *value);
bool HostSetPendingGameplayOption(uint32_t slot, uint8_t value);
bool HostGetHoverOutlines(uint8_t *on, int32_t *width);
bool HostSetPendingShowFps(uint8_t value);
bool HostSetPendingHoverOutlines(uint8_t on, int32_t width);
bool HostSetPendingUiScale(int32_t value);
/// The "UI Scale" option and the scale that fits the output.
bool HostGetUiScale(int32_t *option, int32_t *fitted);
uint32_t HostKeyBindingCount();
/// Copies one gamepad action binding; the size must be 140.
bool HostGetKeyBinding(uint32_t action, KeyBindingEntry *entry, uint32_t size);
bool HostRebindKey(uint32_t action, uint32_t button, uint32_t modifier);
bool HostPostSurvivorsChoice(int32_t offerToken, uint32_t kind, uint32_t offerIndex);

// Camera and view options.
void HostGetCameraOptions(CameraOptions *options);
void HostSetCameraOptions(const CameraOptions *options);
void HostSetCameraMode(uint32_t mode);
/// Sets the third-person distance (tiles) and style.
void HostSetCameraZoom(float distance, int32_t style);
/// Look and pointer input, from contract 6.
void HostSubmitLook(const LookInput *look);

// Input.
/// Hands one frame of input to the core while a game runs and has not ended.
void HostSubmitInputChecked(const HostInputRecord *input);

} // extern "C"

/// `HostInputRecord::options` and the contract version each needs.
inline constexpr uint32_t HostInputOptionOverHostUi = 1 << 0;        ///< from 4: no world hover this frame
inline constexpr uint32_t HostInputOptionToggleRun = 1 << 1;         ///< from 5
inline constexpr uint32_t HostInputOptionToggleFirstPerson = 1 << 2; ///< from 5
inline constexpr uint32_t HostInputOptionCycleCamera = 1 << 3;       ///< from 6

/// `CameraOptions::flags`.
inline constexpr uint32_t CameraOptionFlagHeadBob = 1 << 0;
inline constexpr uint32_t CameraOptionFlagFullBody = 1 << 1;
inline constexpr uint32_t CameraOptionFlagInvertY = 1 << 2;
inline constexpr uint32_t CameraOptionFlagWeapon = 1 << 3;
/// `LookInput::flags`.
inline constexpr uint32_t LookInputFlagAngles = 1 << 0;
inline constexpr uint32_t LookInputFlagPointerCaptured = 1 << 1;
inline constexpr uint32_t LookInputFlagInIsometric = 1 << 3;

static_assert(sizeof(KeyBindingEntry) == 140 && offsetof(KeyBindingEntry, button) == 128 && offsetof(KeyBindingEntry, available) == 136);
static_assert(sizeof(HostKeyEntry) == 8 && offsetof(HostKeyEntry, modifiers) == 4 && offsetof(HostKeyEntry, repeat) == 7);
static_assert(sizeof(HostInputRecord) == 260 && offsetof(HostInputRecord, hoverTarget) == 28 && offsetof(HostInputRecord, keys) == 36);
static_assert(offsetof(HostInputRecord, text) == 164 && offsetof(HostInputRecord, padButtons) == 228);
static_assert(offsetof(HostInputRecord, padAxes) == 232 && offsetof(HostInputRecord, wheelX) == 248 && offsetof(HostInputRecord, options) == 256);
static_assert(sizeof(CameraOptions) == 20 && offsetof(CameraOptions, style) == 12 && offsetof(CameraOptions, flags) == 16);
static_assert(sizeof(LookInput) == 24 && offsetof(LookInput, roll) == 12 && offsetof(LookInput, axisY) == 20);
