/*
 * Opens the launcher window with SDL and OpenGL, and runs it until it closes. The loop in
 * `run_launcher_window` gathers events and the display size into a `FrameInput`, and
 * `update_launcher_window` does one frame's work and answers how long to wait and whether to
 * close. That function makes no SDL or OpenGL call of its own, so a frame needs only an app, an
 * input and a toolkit frame in progress. A close during a background job is put off until the job
 * has ended. After the loop, `on_launcher_exit` runs before the graphics are torn down.
 */
#include "native/window.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <limits>

#include "app/background_work.hpp"
#include "app/game_start.hpp"
#include "app/startup.hpp"
#include "crash/report.hpp"
#include "native/pages.hpp"
#include "native/theme.hpp"
#include "native/widgets.hpp"
#include "process/process.hpp"
#include "text/text.hpp"

namespace launcher::native {
namespace {

// Converting a float outside the target range is undefined, so both ends are caught first. The
// upper literal rounds to 4294967296 as a float, and each value below that fits.
std::uint32_t to_u32(float value) {
  if (!(value > 0)) return 0;  // negative values and NaN
  if (value >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// Runs in each frame, so automatic resolution overwrites a size set by hand. With an unknown
// display the stored resolution stays.
void follow_display(app::LauncherApp& app, const FrameInput& input) {
  if (!app.settings.auto_resolution) return;
  if (const auto pixels = display_pixel_size(input)) app.settings.resolution = display_resolution(*pixels);
}

void check_folder_changes(app::LauncherApp& app) {
  // Compares the current settings with those of the last check, so edits made anywhere in the
  // launcher are noticed without a call at each place. No check is requested while the launcher is
  // closing.
  if (app.closing || app::launch_snapshot(app.settings) == app.last_check_snapshot) return;
  app::request_setup_check(app);
}

// The first regular file of that name in the folders of PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    // Without a further colon the length is npos, which takes all that remains. Empty entries are
    // skipped: "/usr/bin::/bin" looks in two folders.
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(folder) / name;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// The highest value means that no event type is registered, which is also what
// `SDL_RegisterEvents` returns on failure.
Uint32 g_repaint_event = static_cast<Uint32>(-1);

// Wakes the loop from its wait for events. SDL allows events to be pushed from other threads, so
// background work can ask for a frame this way.
void push_repaint() {
  if (g_repaint_event == static_cast<Uint32>(-1)) return;
  SDL_Event event{};
  event.type = g_repaint_event;
  SDL_PushEvent(&event);
}

}  // namespace

std::optional<std::array<float, 2>> display_pixel_size(const FrameInput& input) {
  if (!input.display_points) return std::nullopt;
  // A zero, negative or NaN scale is treated as 1, so a display size is never lost to a bad scale.
  const float scale = input.pixels_per_point > 0 ? input.pixels_per_point : 1.0f;
  return std::array<float, 2>{(*input.display_points)[0] * scale, (*input.display_points)[1] * scale};
}

// Each side is clamped separately, so the aspect ratio can change: 320 by 200 becomes 640 by 480,
// while 3840 by 2160 passes unchanged. A NaN becomes 0 first and then the minimum.
std::array<std::uint32_t, 2> display_resolution(std::array<float, 2> pixels) {
  return {std::clamp<std::uint32_t>(to_u32(pixels[0]), 640, 7680),
          std::clamp<std::uint32_t>(to_u32(pixels[1]), 480, 4320)};
}

FrameOutcome update_launcher_window(app::LauncherApp& app, const FrameInput& input) {
  FrameOutcome outcome;
  bool close = input.close_requested;
  // The queue is emptied before the cancel request so that no waiting job follows the cancelled
  // one. `closing` remembers the request, because `close_requested` is set for one frame only.
  if (close && app.job) {
    close = false;
    app.closing = true;
    app.job_queue.clear();
    app.job->request_cancel();
    app.cancel_requested = true;
  }
  app::poll_background_work(app);
  // Checked after the poll, which may just have collected the finished job; the window can then
  // close in this same frame.
  if (!app.job && app.closing) close = true;
  if (app.job) {
    // A finished job gets its next frame without a pause, so that the following poll can collect
    // it.
    outcome.next_frame = app.job->is_done() ? std::chrono::milliseconds(0) : kJobFramePause;
  } else {
    outcome.next_frame = kIdleFramePause;
  }
  follow_display(app, input);
  launcher_central_panel(app);
  check_folder_changes(app);
  // Comes after the panel and the display update, so that changes made in this frame are saved
  // with it.
  app::save_launcher_settings(app);
  outcome.close = close;
  return outcome;
}

void on_launcher_exit(app::LauncherApp& app) {
  // Only asks the job to stop; nothing here waits for it.
  if (app.job) app.job->request_cancel();
  app.companion_program.reset();
  // The game's process group ends with the launcher, so that no game outlives it.
  app::stop_game(app);
  app::save_launcher_settings(app);
}

std::optional<std::filesystem::path> zenity_pick(const app::PickRequest& request) {
  // Looked up once and kept for the life of the process, so a zenity installed later is found only
  // after a restart.
  static const std::optional<std::filesystem::path> zenity = find_on_path("zenity");
  if (!zenity) return std::nullopt;
  process::Command command;
  command.program = *zenity;
  command.args = {"--file-selection", "--title=" + std::string(request.title)};
  if (request.folder) command.args.emplace_back("--directory");
  // Folder requests take no filter. For the extension "exe" the patterns are "*.exe *.EXE", which
  // covers both usual spellings.
  if (!request.folder && !request.extension.empty()) {
    std::string upper(request.extension);
    // `std::toupper` is undefined for negative values, hence the cast through unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    command.args.push_back(fmt::format("--file-filter={} | *.{} *.{}", request.filter_name, request.extension, upper));
  }
  command.output = process::Output::Pipe;
  command.error = process::Output::Discard;
  const auto ran = process::run(command);
  // A cancelled dialog ends with a failure status, so it gives the same empty result as a dialog
  // that could not run.
  if (!ran || !ran->status.success()) return std::nullopt;
  // The dialog ends its output with a line break, which must not become part of the path. Spaces
  // are kept, as they may belong to the name.
  std::string chosen(ran->output.begin(), ran->output.end());
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
  if (chosen.empty()) return std::nullopt;
  return std::filesystem::path(chosen);
}

app::LauncherApp& create_launcher_app(ImGuiContext* context, app::LauncherApp& app) {
  apply_launcher_theme(context);
  // A picker that is already set is kept, so a caller can supply its own before the window opens.
  if (!app.pick) app.pick = zenity_pick;
  return app;
}

namespace {

// The OpenGL driver the window draws with, for a crash report to carry.
void describe_gpu_for_crash_reports() {
  // `glGetString` returns null on an error or without a current context, and a string must not be
  // built from null.
  auto text = [](GLenum name) {
    const GLubyte* value = glGetString(name);
    return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
  };
  crash::set_context("gpu", {{"name", text(GL_RENDERER)},
                             {"vendor_name", text(GL_VENDOR)},
                             {"version", text(GL_VERSION)},
                             {"api_type", "opengl"}});
}

}  // namespace

// Returns 0 after a normal close and 1 when no window could be opened. Settings are saved on each
// of these ways out.
int run_launcher_window(app::LauncherApp& app) {
  // Without a display SDL may fall back to a driver whose windows nobody sees; the launcher then
  // says so instead of waiting for a close that cannot come (unless that driver was asked for).
  const bool started = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
  const bool unseen = driver != nullptr && std::getenv("SDL_VIDEODRIVER") == nullptr &&
                      (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy");
  if (!started || unseen) {
    // The driver name and the error text belong to SDL, so the reason is copied before SDL shuts
    // down.
    const std::string reason = started ? "no display was found" : SDL_GetError();
    if (started) SDL_Quit();
    app::save_launcher_settings(app);
    if (!app.status.text.empty()) std::fprintf(stderr, "%s\n", app.status.text.c_str());
    std::fprintf(stderr, "The launcher window could not open: %s\n", reason.c_str());
    return 1;
  }
  // SDL reads these attributes when it creates the window and context, so they must be set before
  // that. The 3.2 core profile matches the "#version 150" shaders requested below.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  const std::string title(app::kWindowTitle);
  SDL_Window* window =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, app::kWindowWidth,
                       app::kWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_GLContext gl = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
  if (gl == nullptr) {
    // Printed before the clean-up, since later SDL calls can replace the error text.
    std::fprintf(stderr, "The launcher window could not open: %s\n", SDL_GetError());
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
    app::save_launcher_settings(app);
    return 1;
  }
  SDL_SetWindowMinimumSize(window, app::kWindowMinWidth, app::kWindowMinHeight);
  SDL_GL_MakeCurrent(window, gl);
  SDL_GL_SetSwapInterval(1);

  // Registered before the callback is handed out, so that a repaint request finds a usable event
  // type.
  g_repaint_event = SDL_RegisterEvents(1);
  app.request_repaint = push_repaint;
  ImGuiContext* context = ImGui::CreateContext();
  create_launcher_app(context, app);
  ImGui_ImplSDL2_InitForOpenGL(window, gl);
  ImGui_ImplOpenGL3_Init("#version 150");

  // Zero lets the first frame be drawn without waiting for an event.
  std::chrono::milliseconds wait{0};
  bool running = true;
  bool first_frame = true;
  while (running) {
    FrameInput input;
    SDL_Event event;
    // Sleeps until an event arrives or the pause from the last frame is over. All waiting events
    // are then taken, so one frame answers them together instead of one frame being drawn for
    // each.
    bool have = SDL_WaitEventTimeout(&event, static_cast<int>(wait.count())) != 0;
    while (have) {
      ImGui_ImplSDL2_ProcessEvent(&event);
      if (event.type == SDL_QUIT) input.close_requested = true;
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
          event.window.windowID == SDL_GetWindowID(window)) {
        input.close_requested = true;
      }
      have = SDL_PollEvent(&event) != 0;
    }
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    // If either query fails, `display_points` stays empty and the frame leaves the resolution
    // alone.
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) {
      // SDL reports the display in pixels; one point is one pixel here.
      input.display_points = std::array<float, 2>{static_cast<float>(mode.w), static_cast<float>(mode.h)};
      input.pixels_per_point = 1.0f;
    }

    // The two backends prepare their part first, because `ImGui::NewFrame` uses the display size
    // and timing they provide.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const FrameOutcome outcome = update_launcher_window(app, input);
    ImGui::Render();
    int width = 0, height = 0;
    // On a high-density display the drawable has more pixels than the window has points, and the
    // viewport needs pixels.
    SDL_GL_GetDrawableSize(window, &width, &height);
    glViewport(0, 0, width, height);
    const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    // The driver is described before a requested crash, so that the crash report can carry it.
    if (first_frame) {
      first_frame = false;
      describe_gpu_for_crash_reports();
      crash::crash_if_requested();
    }

    wait = outcome.next_frame;
    // The closing frame is still drawn and shown before the loop ends.
    if (outcome.close) running = false;
  }
  on_launcher_exit(app);
  // The app belongs to the caller and outlives this window, so it must not keep a callback into a
  // loop that has ended.
  app.request_repaint = nullptr;
  g_repaint_event = static_cast<Uint32>(-1);

  // Torn down in reverse order of creation: the backends still need the toolkit and OpenGL
  // contexts, and the OpenGL context goes before its window.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context);
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

}  // namespace launcher::native
