/*
 * Bridges SDL2 and the entity world. build starts SDL, stores the context as a main-thread
 * resource and schedules the systems. In PreUpdate, sync_windows brings the OS windows in line
 * with the Window components, then pump_events turns OS events into component updates and
 * messages; sync_windows runs again in Last to pick up changes made during the frame. Both share
 * SdlState, whose record of the last applied Window and CursorOptions tells changes made by the
 * program from those reported by the OS. The clipboard and message box functions at the end need
 * no plugin state.
 */
#include "engine/window/window.hpp"

#include <SDL.h>
#include <spdlog/spdlog.h>
#include <wayland-client-core.h>

#include <cstdarg>
#include <cstdio>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "ecs/commands.hpp"
#include "ecs/query.hpp"
#include "ecs/system.hpp"
#include "engine/window/sdl_keys.hpp"
#include "engine/window/x11_iconify.hpp"

namespace engine::inline window {

namespace {

// The Wayland log callback receives only a format and its arguments, no user pointer, so the
// message has to pass through globals.
std::mutex wayland_mutex;
std::string wayland_first_message;

// Called by the Wayland library. Text beyond 511 characters is cut off, and trailing newlines and
// spaces are stripped so that the log gets a single line.
void keep_first_wayland_message(const char* fmt, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, args);
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  std::lock_guard lock(wayland_mutex);
  // While a message is held, later ones are dropped. A line that is blank after stripping leaves
  // the slot empty, so the next message can still fill it.
  if (wayland_first_message.empty()) wayland_first_message = std::move(line);
}

// Returns the held message and puts an empty string in its place, which the emptiness test above
// relies on to accept another one.
std::string take_wayland_message() {
  std::lock_guard lock(wayland_mutex);
  return std::exchange(wayland_first_message, std::string());
}

}  // namespace

namespace {

using ecs::Entity;

// An OS window plus the component values last applied to it or reported by it. sync_windows
// compares against these copies, so each place that writes an OS-reported value into a Window must
// write it here too.
struct OsWindow {
  SDL_Window* sdl = nullptr;
  Window applied;
  CursorOptions applied_cursor;
};

// Owns raw SDL handles, which the destructor releases, so there must be one owner. windows and
// by_id describe the same set of windows and are filled and erased together.
struct SdlState {
  // Flags passed to a successful SDL_InitSubSystem; 0 means nothing was started and nothing is to
  // be quit.
  std::uint32_t subsystems = 0;
  bool video = false;
  std::unordered_map<Entity, OsWindow> windows;
  std::unordered_map<std::uint32_t, Entity> by_id;
  SDL_GameController* pad = nullptr;
  // The joystick instance id of the open controller, -1 while none is open. Removal, button and
  // axis events are matched against it.
  SDL_JoystickID pad_id = -1;
  Entity pad_entity{};

  // The controller and the windows go first, because their handles belong to the subsystems that
  // are quit last.
  ~SdlState() {
    if (pad) SDL_GameControllerClose(pad);
    for (auto& [e, w] : windows) SDL_DestroyWindow(w.sdl);
    if (subsystems) SDL_QuitSubSystem(subsystems);
  }
};

// Main-thread resource owning SDL's subsystems, the OS windows and the open game controller.
struct SdlContext {
  // Held by pointer so that moving the context into the world hands over the handles without
  // running the destructor on live ones.
  std::unique_ptr<SdlState> state = std::make_unique<SdlState>();
};

std::mutex g_clipboard_mutex;
std::string g_clipboard;  // stands in for the clipboard without a video device

Entity window_of(const SdlState& s, std::uint32_t id) {
  auto it = s.by_id.find(id);
  if (it != s.by_id.end()) return it->second;
  // Events without a window (or of an unknown one) belong to the only window, when there is one.
  if (s.windows.size() == 1) return s.windows.begin()->first;
  // The null entity: window events are then dropped, while key, text, button and wheel messages
  // are still written with no window set.
  return Entity{};
}

// Serves both window creation and SDL_SetWindowFullscreen, where 0 means return to a normal
// window.
std::uint32_t fullscreen_flags(WindowMode m) {
  switch (m) {
    case WindowMode::BorderlessFullscreen: return SDL_WINDOW_FULLSCREEN_DESKTOP;
    case WindowMode::Fullscreen: return SDL_WINDOW_FULLSCREEN;
    default: return 0;
  }
}

void read_physical_size(SDL_Window* w, Window& win) {
  int lw = 0, lh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(w, &lw, &lh);
  SDL_GetWindowSizeInPixels(w, &pw, &ph);
  // A size that is not positive leaves the previous resolution in place, so no zero size gets into
  // later divisions. The scale comes from the widths alone: 2560 pixels over 1280 OS units gives
  // 2.0.
  if (pw > 0 && ph > 0) {
    win.resolution.physical_width = static_cast<std::uint32_t>(pw);
    win.resolution.physical_height = static_cast<std::uint32_t>(ph);
    if (lw > 0) win.resolution.scale_factor = static_cast<float>(pw) / static_cast<float>(lw);
  }
}

// The OS window's size in its own units (physical pixels over the OS's scale factor).
std::pair<int, int> os_size(const WindowResolution& r) {
  // Uses the OS's scale and not the override, which only affects the logical layout. Adding 0.5
  // rounds to nearest: 1280x720 at scale 1.5 gives 853x480. A scale of zero or less counts as 1.
  const float s = r.scale_factor > 0 ? r.scale_factor : 1.0f;
  return {static_cast<int>(static_cast<float>(r.physical_width) / s + 0.5f),
          static_cast<int>(static_cast<float>(r.physical_height) / s + 0.5f)};
}

// Only the grab belongs to the given window. Relative mode and cursor visibility are SDL-wide, so
// the last call decides them.
void apply_cursor(SDL_Window* w, const CursorOptions& c) {
  SDL_SetWindowGrab(w, c.grab_mode == CursorGrabMode::Confined ? SDL_TRUE : SDL_FALSE);
  SDL_SetRelativeMouseMode(c.grab_mode == CursorGrabMode::Locked ? SDL_TRUE : SDL_FALSE);
  SDL_ShowCursor(c.visible ? SDL_ENABLE : SDL_DISABLE);
}

// Opens the OS window and registers it in both maps. win is updated to the size really obtained;
// on failure nothing is registered and the caller leaves the component alone.
bool create_os_window(SdlState& s, Entity e, Window& win, const CursorOptions& cursor) {
  std::uint32_t flags = SDL_WINDOW_ALLOW_HIGHDPI | fullscreen_flags(win.mode);
  flags |= win.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if (win.resizable) flags |= SDL_WINDOW_RESIZABLE;
  // A size that rounds to zero is raised to 1 in the calls below.
  const auto [w, h] = os_size(win.resolution);
  // Vulkan-capable so the render layer can present on it; a system without a Vulkan loader still gets a
  // plain window (the render layer then skips presenting to it).
  SDL_Window* sdl = SDL_CreateWindow(win.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w > 0 ? w : 1,
                                     h > 0 ? h : 1, flags | SDL_WINDOW_VULKAN);
  if (!sdl) {
    spdlog::warn("engine::window: no Vulkan-capable window ({}); opening a plain one", SDL_GetError());
    sdl = SDL_CreateWindow(win.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w > 0 ? w : 1,
                           h > 0 ? h : 1, flags);
  }
  if (!sdl) {
    spdlog::error("engine::window: cannot create window \"{}\": {}", win.title, SDL_GetError());
    return false;
  }
  read_physical_size(sdl, win);
  apply_cursor(sdl, cursor);
  detail::watch_iconify_requests(sdl);
  // Stored after read_physical_size, so the copy holds the real size and the next sync finds no
  // difference to apply.
  s.windows[e] = OsWindow{sdl, win, cursor};
  s.by_id[SDL_GetWindowID(sdl)] = e;
  return true;
}

// Pushes only the fields that differ from the last applied values, so changing a title does not
// also resize the window. Fields with no call here, such as present_mode, are merely recorded.
void apply_changes(OsWindow& os, Window& win, const CursorOptions& cursor) {
  auto& a = os.applied;
  if (win.title != a.title) SDL_SetWindowTitle(os.sdl, win.title.c_str());
  if (win.mode != a.mode) SDL_SetWindowFullscreen(os.sdl, fullscreen_flags(win.mode));
  if (win.resolution != a.resolution) {
    const auto [w, h] = os_size(win.resolution);
    SDL_SetWindowSize(os.sdl, w, h);
    // The OS may grant another size than the one asked for; reading it back lets the component
    // show the real one.
    read_physical_size(os.sdl, win);
  }
  if (win.resizable != a.resizable) SDL_SetWindowResizable(os.sdl, win.resizable ? SDL_TRUE : SDL_FALSE);
  if (win.visible != a.visible) win.visible ? SDL_ShowWindow(os.sdl) : SDL_HideWindow(os.sdl);
  if (!(cursor == os.applied_cursor)) apply_cursor(os.sdl, cursor);
  os.applied = win;
  os.applied_cursor = cursor;
}

// Creates OS windows for new Window entities, applies changes to existing ones, destroys those whose
// entity lost its Window. Runs before the event pump and again at the end of the frame.
void sync_windows(ecs::NonSendMut<SdlContext> ctx, ecs::Query<Entity, ecs::Mut<Window>, const CursorOptions&> windows,
                  ecs::RemovedComponents<Window> removed, ecs::MessageWriter<WindowClosed> closed,
                  ecs::Commands commands) {
  // Removals are handled first and do not depend on video. WindowClosed is written only for
  // entities that had an OS window, so a headless run gets none.
  auto& s = *ctx.bypass_change_detection().state;
  for (Entity e : removed.read()) {
    auto it = s.windows.find(e);
    if (it == s.windows.end()) continue;
    // The id must be looked up while the SDL window still exists, hence before the destroy call.
    s.by_id.erase(SDL_GetWindowID(it->second.sdl));
    SDL_DestroyWindow(it->second.sdl);
    s.windows.erase(it);
    closed.write(WindowClosed{e});
  }
  if (!s.video) return;
  for (auto [e, win, cursor] : windows) {
    auto it = s.windows.find(e);
    if (it == s.windows.end()) {
      // Works on a copy, so the component is written only if the OS window's real size or scale
      // differs from what was asked. A failed creation leaves the entity out of the map, and the
      // next sync tries again.
      Window w = win.get();
      if (create_os_window(s, e, w, cursor)) {
        win.set_if_neq(std::move(w));
        commands.entity(e).insert(RawWindowHandle{s.windows[e].sdl});
      }
      continue;
    }
    // Compares values, so updates that the event pump has already copied into applied are not sent
    // back to the OS.
    const bool changed = !(win.get() == it->second.applied) || !(cursor == it->second.applied_cursor);
    if (!changed) continue;
    Window w = win.get();
    apply_changes(it->second, w, cursor);
    win.set_if_neq(w);
    it->second.applied = w;
  }
}

// Opens a controller only while none is open, so at most one Gamepad entity comes from here.
// device_index is SDL's current position in the device list, not the lasting instance id.
void open_first_pad(ecs::World& world, SdlState& s, int device_index) {
  if (s.pad || !SDL_IsGameController(device_index)) return;
  SDL_GameController* pad = SDL_GameControllerOpen(device_index);
  if (!pad) return;
  s.pad = pad;
  s.pad_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
  const char* name = SDL_GameControllerName(pad);
  // SDL may have no name for the controller and return null, which becomes an empty name.
  std::string n = name ? name : "";
  s.pad_entity = world.spawn(Gamepad{n});
  world.write_message(GamepadConnection{s.pad_entity, true, n});
}

// Needs an open controller. pad must be null before the search below, as both the loop and
// open_first_pad stop when it is set.
void close_pad(ecs::World& world, SdlState& s) {
  SDL_GameControllerClose(s.pad);
  s.pad = nullptr;
  s.pad_id = -1;
  world.write_message(GamepadConnection{s.pad_entity, false, {}});
  world.despawn(s.pad_entity);
  s.pad_entity = Entity{};
  // The next connected controller, if any, becomes the first.
  for (int i = 0; i < SDL_NumJoysticks() && !s.pad; ++i) open_first_pad(world, s, i);
}

template <class F>
void update_window(ecs::World& world, Entity e, F&& fn) {
  if (auto* w = world.get_mut<Window>(e)) fn(*w);
}

void handle_window_event(ecs::World& world, SdlState& s, const SDL_WindowEvent& ev) {
  const Entity e = window_of(s, ev.windowID);
  if (!e) return;
  // May be missing even though the entity is known, so each use checks it. The cases copy only the
  // field they change into applied, which leaves other pending changes by the program visible to
  // sync_windows.
  auto os = s.windows.find(e);
  switch (ev.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      const bool f = ev.event == SDL_WINDOWEVENT_FOCUS_GAINED;
      update_window(world, e, [&](Window& w) { w.focused = f; });
      if (os != s.windows.end()) os->second.applied.focused = f;
      world.write_message(WindowFocused{e, f});
      break;
    }
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_EXPOSED: {
      const bool occluded = ev.event == SDL_WINDOWEVENT_HIDDEN || ev.event == SDL_WINDOWEVENT_MINIMIZED;
      const auto* w = world.get<Window>(e);
      // Several of these events can report the same state, such as SHOWN followed by EXPOSED; only
      // a real change is passed on.
      if (!w || w->occluded == occluded) break;
      update_window(world, e, [&](Window& win) { win.occluded = occluded; });
      if (os != s.windows.end()) os->second.applied.occluded = occluded;
      world.write_message(WindowOccluded{e, occluded});
      break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      if (os == s.windows.end()) break;
      Window* w = world.get_mut<Window>(e);
      if (!w) break;
      read_physical_size(os->second.sdl, *w);
      // Without this copy, the next sync would take the user's resize for a request by the program
      // and set the size again.
      os->second.applied.resolution = w->resolution;
      world.write_message(WindowResized{e, w->resolution.width(), w->resolution.height()});
      break;
    }
    case SDL_WINDOWEVENT_LEAVE:
      update_window(world, e, [](Window& w) { w.physical_cursor_position.reset(); });
      if (os != s.windows.end()) os->second.applied.physical_cursor_position.reset();
      break;
    // Only asks. The window stays open until something despawns its entity, as
    // close_when_requested does.
    case SDL_WINDOWEVENT_CLOSE: world.write_message(WindowCloseRequested{e}); break;
    default: break;
  }
}

// Asks every window to close, those without an OS window (headless) as well, so that a quit ends a
// headless run as it ends a windowed one.
void request_close_of_every_window(ecs::World& world) {
  ecs::QueryState<Entity, ecs::With<Window>> state(world);
  ecs::Query<Entity, ecs::With<Window>> windows(world, state, 0, world.current_tick());
  for (Entity e : windows) world.write_message(WindowCloseRequested{e});
}

// Reads every pending OS event and writes the window and input messages it stands for.
void pump_events(ecs::World& world) {
  auto* ctx = world.get_non_send_resource<SdlContext>();
  if (!ctx) return;
  auto& s = *ctx->state;
  // Key records are held back until the queue is empty, so that text can still be added to the
  // press it belongs to. They keep their own order but are written after the other messages of
  // this pump.
  std::vector<KeyboardInput> keys;
  bool last_was_key_down = false;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    const bool key_down = ev.type == SDL_KEYDOWN;
    switch (ev.type) {
      case SDL_QUIT:  // the last OS window closed, or SIGINT or SIGTERM, which SDL turns into a quit
        request_close_of_every_window(world);
        break;
      case SDL_WINDOWEVENT: handle_window_event(world, s, ev.window); break;
      case SDL_SYSWMEVENT:  // only enabled where no window manager answers iconify requests
        if (ev.syswm.msg) {
          // Lists this program's windows so that a request aimed at another client's window is
          // left unanswered.
          std::vector<SDL_Window*> own;
          for (const auto& [e, w] : s.windows) own.push_back(w.sdl);
          detail::answer_iconify_request(*ev.syswm.msg, own);
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        KeyboardInput k;
        k.key_code = detail::key_from_scancode(ev.key.keysym.scancode);
        k.pressed = ev.type == SDL_KEYDOWN;
        k.repeat = ev.key.repeat != 0;
        k.window = window_of(s, ev.key.windowID);
        keys.push_back(std::move(k));
        break;
      }
      case SDL_TEXTINPUT: {
        // The text of a key press follows the press itself; other text comes from composition.
        if (last_was_key_down && !keys.empty() && !keys.back().text) {
          keys.back().text = std::string(ev.text.text);
        } else {
          KeyboardInput k;
          k.text = std::string(ev.text.text);
          k.pressed = true;
          k.window = window_of(s, ev.text.windowID);
          keys.push_back(std::move(k));
        }
        break;
      }
      case SDL_MOUSEMOTION: {
        const Entity e = window_of(s, ev.motion.windowID);
        // Relative motion is written even when no window is found; the cursor position below needs
        // one.
        world.write_message(MouseMotion{Vec2{static_cast<float>(ev.motion.xrel), static_cast<float>(ev.motion.yrel)}});
        Window* w = e ? world.get_mut<Window>(e) : nullptr;
        if (!w) break;
        // SDL reports OS units; the engine keeps physical pixels and reports logical ones.
        const Vec2 phys{ev.motion.x * w->resolution.scale_factor, ev.motion.y * w->resolution.scale_factor};
        // Read before the new position is stored, or the delta would be zero. After a LEAVE event
        // it is none, so the first move back inside has no delta. At scale 2 without an override,
        // x = 100 is stored as 200 and reported as 100.
        const auto old = w->cursor_position();
        w->physical_cursor_position = phys;
        if (auto os = s.windows.find(e); os != s.windows.end()) os->second.applied.physical_cursor_position = phys;
        const Vec2 pos = *w->cursor_position();
        world.write_message(CursorMoved{e, pos, old ? std::optional(pos - *old) : std::nullopt});
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (auto b = detail::mouse_button_from_sdl(ev.button.button))
          world.write_message(MouseButtonInput{*b, ev.type == SDL_MOUSEBUTTONDOWN, window_of(s, ev.button.windowID)});
        break;
      case SDL_MOUSEWHEEL: {
        // With flipped scrolling SDL delivers negated values; multiplying by -1 gives both
        // settings the same direction.
        const float sign = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        world.write_message(MouseWheel{MouseScrollUnit::Line, ev.wheel.preciseX * sign, ev.wheel.preciseY * sign,
                                       window_of(s, ev.wheel.windowID)});
        break;
      }
      // For this event, which is a device index; for the other controller events it is an instance
      // id. The two must not be mixed.
      case SDL_CONTROLLERDEVICEADDED: open_first_pad(world, s, ev.cdevice.which); break;
      case SDL_CONTROLLERDEVICEREMOVED:
        if (s.pad && ev.cdevice.which == s.pad_id) close_pad(world, s);
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        if (s.pad && ev.cbutton.which == s.pad_id)
          if (auto b = detail::pad_button_from_sdl(ev.cbutton.button))
            world.write_message(GamepadButtonChanged{s.pad_entity, *b, ev.type == SDL_CONTROLLERBUTTONDOWN});
        break;
      case SDL_CONTROLLERAXISMOTION:
        if (s.pad && ev.caxis.which == s.pad_id)
          if (auto a = detail::pad_axis_from_sdl(ev.caxis.axis, ev.caxis.value)) {
            a->gamepad = s.pad_entity;
            world.write_message(*a);
          }
        break;
      default: break;
    }
    // Set after the switch, so that the text case still sees the previous event's kind.
    last_was_key_down = key_down;
  }
  for (auto& k : keys) world.write_message(std::move(k));
}

// The despawn is deferred. The sync in Last then finds the Window removed, destroys the OS window
// and writes WindowClosed.
void close_when_requested(ecs::Commands commands, ecs::MessageReader<WindowCloseRequested> requests) {
  for (auto* r : requests.read_ptrs()) commands.entity(r->window).despawn();
}

void exit_on_primary_closed(ecs::Query<Entity, ecs::With<PrimaryWindow>> primary, ecs::MessageWriter<AppExit> exit,
                            ecs::Local<bool> seen) {
  // seen stops the app from exiting before a primary window has ever existed, or when none is
  // configured. Resetting it after the exit message means one message per disappearance, not one
  // every frame.
  const bool any = primary.begin() != primary.end();
  if (any) *seen = true;
  if (*seen && !any) {
    exit.write(AppExit::success());
    *seen = false;
  }
}

}  // namespace

void WindowPlugin::build(App& app) {
  if (!app.is_plugin_added<InputPlugin>()) app.add_plugins(InputPlugin{});
  app.add_message<WindowFocused>()
      .add_message<WindowOccluded>()
      .add_message<WindowResized>()
      .add_message<WindowCloseRequested>()
      .add_message<WindowClosed>()
      .add_message<CursorMoved>();

  // Stays local until startup has succeeded; if the throw below happens, its destructor cleans up
  // with no subsystem recorded.
  SdlContext ctx;
  auto& s = *ctx.state;
  // Controller events arrive also while no window of this program has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  const std::uint32_t wanted = headless ? SDL_INIT_GAMECONTROLLER : SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
  // The Wayland library's own messages (without a desktop session: "XDG_RUNTIME_DIR is invalid or not
  // set") go to the log as one line instead of the program's output.
  wl_log_set_handler_client(&keep_first_wayland_message);
  const bool started = SDL_InitSubSystem(wanted) == 0;
  // Taken after SDL's start, which is when the library would complain about a missing session.
  if (const std::string wayland = take_wayland_message(); !wayland.empty())
    spdlog::info("engine::window: Wayland: {}", wayland);
  if (started) {
    // In headless mode a failed start is only logged and the flags stay 0; with windows it ends in
    // an exception.
    s.subsystems = wanted;
  } else if (!headless) {
    throw std::runtime_error(std::string("cannot start the video subsystem: ") + SDL_GetError());
  } else {
    spdlog::warn("engine::window: no game controllers: {}", SDL_GetError());
  }
  s.video = !headless;
  app.insert_non_send_resource(std::move(ctx));

  // Only the entity is made here; its OS window is opened by the first sync_windows run.
  if (primary_window) app.world().spawn(Window(*primary_window), PrimaryWindow{});

  app.configure_sets(PreUpdate, ecs::set<WindowEvents>().before<InputProcessing>());
  // The order matters: windows must be registered before the pump can match events to their
  // entities.
  app.add_systems(PreUpdate, chain(sync_windows, pump_events).in_set<WindowEvents>());
  // Catches windows despawned or changed later in the frame, including those closed in PostUpdate.
  app.add_systems(Last, system(sync_windows));
  if (exit_on_close) {
    app.add_systems(PostUpdate, system(close_when_requested));
    // After PostUpdate's commands have closed the window.
    app.add_systems(Last, system(exit_on_primary_closed));
  }
}

// The copy supplies the terminating null that SDL needs and a string_view may lack. Which
// clipboard is used is decided on each call by whether video is running.
bool set_clipboard_text(std::string_view text) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return SDL_SetClipboardText(std::string(text).c_str()) == 0;
  std::lock_guard lock(g_clipboard_mutex);
  g_clipboard = std::string(text);
  return true;
}

// Empty text counts as no text, so storing an empty string and reading it back gives none.
std::optional<std::string> clipboard_text() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* t = SDL_GetClipboardText();
    if (!t) return std::nullopt;
    // SDL hands over a buffer that the caller must release with SDL_free, so the text is copied
    // out first.
    std::string out(t);
    SDL_free(t);
    return out;
  }
  std::lock_guard lock(g_clipboard_mutex);
  if (g_clipboard.empty()) return std::nullopt;
  return g_clipboard;
}

bool show_message_box(MessageBoxLevel level, std::string_view title, std::string_view text) {
  const std::uint32_t flags = level == MessageBoxLevel::Error     ? SDL_MESSAGEBOX_ERROR
                              : level == MessageBoxLevel::Warning ? SDL_MESSAGEBOX_WARNING
                                                                  : SDL_MESSAGEBOX_INFORMATION;
  const std::string t(title), m(text);
  if (SDL_ShowSimpleMessageBox(flags, t.c_str(), m.c_str(), nullptr) == 0) return true;
  spdlog::error("engine::window: cannot show the message box \"{}\": {}", t, SDL_GetError());
  // The error is already logged; clearing it keeps a later SDL_GetError from repeating it.
  SDL_ClearError();
  return false;
}

}  // namespace engine::inline window
