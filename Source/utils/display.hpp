#pragma once
// The core's display state: the size of the 8-bit frame (the screen size), the 640 x 480 interface
// rectangle centred on it, the height of the world view, the window-active flag, the graphics adapter name
// the host reports and the hardware-cursor record.
//
// The core opens no window: the host asks for a frame size before the game starts (the forced size), and
// the start-up sets the screen size from it once. Before that the screen size is 0 x 0.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "utils/rectangle.hpp"

namespace morvellian {

uint16_t GetScreenWidth();
uint16_t GetScreenHeight();
/// ((screen width - 640) / 2, (screen height - 480) / 2, 640, 480), halves truncated toward zero.
const Rectangle &GetUiRectangle();
/// The height of the world view above the main panel.
uint16_t GetViewportHeight();
/// Set by the panel layout.
void SetViewportHeight(uint16_t height);

/// Stores the size and the UI rectangle. `SetScreenSize` (panels/panel_layout.hpp) also recomputes the
/// interface and panel layouts that depend on them.
void StoreScreenSize(int32_t width, int32_t height);

/// Always false: the core has no window of its own.
bool IsFullscreen();

struct ForcedSize {
	int32_t width = 0;
	int32_t height = 0;
};
/// The frame size the host asked for.
extern ForcedSize ForcedResolution;

/// Set to 1 at start-up; read by the frame counter and the front end.
extern uint8_t WindowActiveFlag;

inline constexpr size_t MaxGpuAdapterNameLength = 4096;
/// Stores the first min(length, 4096) bytes of the name.
void SetGpuAdapterName(const char *name, size_t length);
std::string_view GetGpuAdapterName();

enum class CursorKind : uint8_t {
	None = 0,
	UserInterface = 1,
	Game = 2,
};

struct HardwareCursorInfo {
	CursorKind kind = CursorKind::None;
	int32_t id = 0;
	bool enabled = false;
	bool needsReinitialization = false;
};

HardwareCursorInfo GetCurrentHardwareCursor();
/// Stores the record with its needs-re-creation flag cleared; kind None also hides SDL's cursor.
void SetHardwareCursor(HardwareCursorInfo info);

} // namespace morvellian
