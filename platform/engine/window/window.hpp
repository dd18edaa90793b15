#pragma once
// Windows on SDL2. A window is an entity with a Window component (and CursorOptions); the primary one
// also has PrimaryWindow. WindowPlugin spawns the primary window, creates an OS window for every Window
// entity, applies later changes of Window and CursorOptions to it, and turns OS events into window
// messages (WindowFocused, WindowOccluded, WindowResized, WindowCloseRequested, CursorMoved) and input
// messages (engine/input). In headless mode the window entities exist but no OS window is opened.
// With exit_on_close a close request closes that window, and closing the primary window exits the app.
// Clipboard text and message boxes go through SDL; without a video device they fall back as noted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "engine/app/app.hpp"
#include "engine/input/input.hpp"
#include "engine/math/math.hpp"

namespace engine::inline window {

enum class WindowMode : std::uint8_t { Windowed, BorderlessFullscreen, Fullscreen };

// How frames are handed to the screen. The render layer waits for vertical sync with AutoVsync, Fifo
// and FifoRelaxed, and presents at once with the others (Immediate where the system offers it, else
// Mailbox, else it still waits).
enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Immediate, Mailbox };
inline bool waits_for_vsync(PresentMode m) {
  return m == PresentMode::AutoVsync || m == PresentMode::Fifo || m == PresentMode::FifoRelaxed;
}

// Size in physical pixels and the OS's scale factor from logical to physical pixels. A scale-factor
// override, when set, takes the OS's place for the logical size the program lays out with.
struct WindowResolution {
  std::uint32_t physical_width = 1280, physical_height = 720;
  float scale_factor = 1.0f;
  std::optional<float> scale_factor_override;
  static WindowResolution logical(float w, float h, float scale = 1.0f) {
    return {static_cast<std::uint32_t>(w * scale + 0.5f), static_cast<std::uint32_t>(h * scale + 0.5f), scale, {}};
  }
  float effective_scale_factor() const {
    return scale_factor_override && *scale_factor_override > 0 ? *scale_factor_override : scale_factor;
  }
  float width() const { return static_cast<float>(physical_width) / effective_scale_factor(); }
  float height() const { return static_cast<float>(physical_height) / effective_scale_factor(); }
  friend bool operator==(const WindowResolution&, const WindowResolution&) = default;
};

enum class CursorGrabMode : std::uint8_t { None, Confined, Locked };

struct CursorOptions {
  CursorGrabMode grab_mode = CursorGrabMode::None;
  bool visible = true;
  friend bool operator==(const CursorOptions&, const CursorOptions&) = default;
};

struct Window {
  using Required = std::tuple<CursorOptions>;
  std::string title = "Skarvendel";
  WindowResolution resolution;
  WindowMode mode = WindowMode::Windowed;
  PresentMode present_mode = PresentMode::AutoVsync;
  bool resizable = true;
  bool visible = true;
  bool focused = false;
  bool occluded = false;
  // Cursor inside the window, physical pixels from the top left; none while outside.
  std::optional<Vec2> physical_cursor_position;
  std::optional<Vec2> cursor_position() const {
    if (!physical_cursor_position) return std::nullopt;
    return *physical_cursor_position * (1.0f / resolution.effective_scale_factor());
  }
  friend bool operator==(const Window&, const Window&) = default;
};

struct PrimaryWindow {};

// The OS window behind a window entity, inserted by the window plugin once the window exists; the render
// layer presents on it (it is created Vulkan-capable where the system allows).
struct RawWindowHandle {
  void* sdl_window = nullptr;
};

// Messages.
struct WindowFocused {
  ecs::Entity window{};
  bool focused = false;
};
struct WindowOccluded {
  ecs::Entity window{};
  bool occluded = false;
};
// New logical size.
struct WindowResized {
  ecs::Entity window{};
  float width = 0, height = 0;
};
struct WindowCloseRequested {
  ecs::Entity window{};
};
// The window's entity was closed (despawned) and its OS window destroyed.
struct WindowClosed {
  ecs::Entity window{};
};
// Cursor position in logical pixels; delta is none for the first position after entering.
struct CursorMoved {
  ecs::Entity window{};
  Vec2 position;
  std::optional<Vec2> delta;
};

struct WindowPlugin : NamedPlugin<WindowPlugin> {
  static constexpr std::string_view kName = "engine::window::WindowPlugin";
  std::optional<Window> primary_window = Window{};
  bool headless = false;
  bool exit_on_close = true;
  void build(App& app) override;
};

// Set of the OS event pump in PreUpdate (before InputProcessing).
struct WindowEvents {};

// Clipboard text. Without a video device a text kept by this process stands in for the clipboard.
bool set_clipboard_text(std::string_view text);
std::optional<std::string> clipboard_text();

enum class MessageBoxLevel : std::uint8_t { Info, Warning, Error };
// Shows a modal message box; false when none could be shown (the failure is logged with SDL's reason; the
// caller keeps its own record of the text).
bool show_message_box(MessageBoxLevel level, std::string_view title, std::string_view text);

}  // namespace engine::inline window
