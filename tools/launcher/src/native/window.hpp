// The launcher window around its pages: the work of every frame (a close request while a job runs,
// the polling of background work, the repaint pacing, the resolution that follows the display, the
// pages, the setup check on folder changes and the settings save), the exit step, and the window
// itself on SDL2 with OpenGL.
//   update_launcher_window draws into the toolkit's current frame and needs no display, so the frame
// tests drive it with a toolkit context of their own; run_launcher_window opens the real window.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "app/launcher_app.hpp"

struct ImGuiContext;

namespace launcher::native {

inline constexpr std::chrono::milliseconds kJobFramePause{80};
inline constexpr std::chrono::milliseconds kIdleFramePause{500};

// What the window system told the frame.
struct FrameInput {
  bool close_requested = false;
  std::optional<std::array<float, 2>> display_points;  // the display's size in points, when known
  float pixels_per_point = 1.0f;                       // 0 or less: unknown, taken as 1
};

struct FrameOutcome {
  bool close = false;                                     // the window closes after this frame
  std::chrono::milliseconds next_frame{kIdleFramePause};  // at the latest; input redraws sooner
};

// The display's size in pixels: its size in points times the pixels per point; none before the window
// system has reported the display.
std::optional<std::array<float, 2>> display_pixel_size(const FrameInput& input);
// The resolution stored for a display of that many pixels: each side truncated toward zero (0 for a
// negative or NaN side), clamped to 640..7680 by 480..4320.
std::array<std::uint32_t, 2> display_resolution(std::array<float, 2> pixels);

// One frame, between the toolkit's NewFrame and Render.
FrameOutcome update_launcher_window(app::LauncherApp& app, const FrameInput& input);
// Once, when the window is about to close.
void on_launcher_exit(app::LauncherApp& app);

// Asks the user for a file or folder with zenity, when it is installed; nothing otherwise.
std::optional<std::filesystem::path> zenity_pick(const app::PickRequest& request);

// Prepares the app as the window's application object on the toolkit context the window was created with:
// the launcher's theme on the context (made current), and the zenity picker when the app has no picker.
app::LauncherApp& create_launcher_app(ImGuiContext* context, app::LauncherApp& app);

// Opens the window and runs it until it closes; the result is the process's exit code. Without a
// display the status goes to the terminal and the result is 1.
int run_launcher_window(app::LauncherApp& app);

}  // namespace launcher::native
