#pragma once
// The host's own pause and options menu, drawn over the game view while the core's game menu is open.
// The core keeps the menu's life (it opens and closes its game menu and reports it in its game status);
// the host draws it, reads keyboard, mouse and pad for it and sends every change to the core as a
// pending request. `PauseMenuPlugin` loads the menu's artwork, creates `PauseMenuState`, reads the
// graphics choices kept in the host settings after start-up (saved_settings.hpp) and registers the chain
// input -> builder -> pointer in `PauseMenuSystems` (after the input, script and HUD sets) and the
// hand-back of the game menu to the core at exit.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/pause_menu_shown.hpp"
#include "engine/engine.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::pause_menu {

// The virtual panel every position of the menu is given on.
inline constexpr float kCanvasWidth = 1200, kCanvasHeight = 1006;

// The values the core takes in HostRequestMenuAction.
enum class MenuRequestKind : std::uint32_t { ResumeGame = 1, Save = 2, Load = 3, ExitToMainMenu = 4, Quit = 5 };

struct PauseMenuPage {
  enum class Kind : std::uint8_t { Home, Graphics, Camera, Audio, Gameplay, Controller, Confirm };
  Kind kind = Kind::Home;
  MenuRequestKind request = MenuRequestKind::ResumeGame;  // of Confirm only
  static constexpr PauseMenuPage confirm(MenuRequestKind k) { return {Kind::Confirm, k}; }
  bool is_options_tab() const { return kind >= Kind::Graphics && kind <= Kind::Controller; }
  // The options tab's number 1..5 (0 on Home and Confirm).
  int tab() const { return is_options_tab() ? static_cast<int>(kind) : 0; }
  static PauseMenuPage from_tab(int tab) { return {static_cast<Kind>(tab), MenuRequestKind::ResumeGame}; }
  friend bool operator==(const PauseMenuPage& a, const PauseMenuPage& b) {
    return a.kind == b.kind && (a.kind != Kind::Confirm || a.request == b.request);
  }
};
// "Home", "Graphics", ... and "Confirm(4)" with the request kind's number.
std::string page_text(const PauseMenuPage& page);

enum class ActionKind : std::uint8_t {
  Request,
  OpenOptions,
  GoTo,
  Back,
  WindowMode,
  Resolution,
  UiScale,
  HoverOutlines,
  ShowFps,
  OutlineWidth,
  Vsync,
  RenderScale,
  AntiAliasing,
  Bloom,
  Fog,
  Brightness,
  RayTracing,
  RtQuality,
  CameraMode,
  CameraFov,
  CameraBody,
  CameraWeapon,
  CameraBob,
  CameraSensitivity,
  CameraInvert,
  CameraStyle,
  CameraDistance,
  MusicVolume,
  SoundVolume,
  RunEnabled,
  RunMode,
  FreeTownPortal,
  ClassicMotion,
  ChangePadStyle,
  PadPage,
  PadBinding,
  Confirm,
};

// What a row does when it is activated or stepped.
struct PauseMenuAction {
  ActionKind kind = ActionKind::Back;
  MenuRequestKind request = MenuRequestKind::ResumeGame;  // Request, Confirm
  PauseMenuPage page{};                                   // GoTo
  std::uint32_t binding = 0;                              // PadBinding
  friend bool operator==(const PauseMenuAction&, const PauseMenuAction&) = default;
};

enum class RowKind : std::uint8_t { Button, Choice, Toggle, Slider };

// A canvas rectangle: x0, y0, x1, y1.
using CanvasRect = std::array<float, 4>;

struct PauseMenuRow {
  std::string_view key;  // the option's short name, such as "music"
  std::string label, value_text;
  PauseMenuAction action{};
  RowKind kind = RowKind::Button;
  bool checked = false;  // Toggle
  float fraction = 0;    // Slider, nominally 0..1
  CanvasRect rect{};
  bool enabled = true;
};

// A value sent to the core and shown until the core reports it (or its deadline passes).
template <class T>
struct Queued {
  bool active = false;
  T value{};
  double deadline = 0;
};

// The hover-outline pair; enabled 2 = no answer from the core (or, queued, nothing queued).
struct OutlineState {
  std::int32_t width = 4;
  std::uint8_t enabled = 2;
};
struct QueuedOutline {
  std::int32_t width = 4;
  std::uint8_t enabled = 2;
  double deadline = 0;
};

// A pad binding capture (phase 2 none, 0 waiting for release, 1 armed).
struct CaptureState {
  double start = 0;
  std::uint32_t binding = 0;
  std::uint32_t first = 0;
  std::uint8_t phase = 2;
};
inline constexpr std::uint8_t kCaptureWaiting = 0, kCaptureArmed = 1, kCaptureNone = 2;

struct StatusMessage {
  std::string text;
  double deadline = 0;  // 0: stays until replaced
};

enum class PadStyle : std::uint8_t { Xbox = 0, PlayStation = 1, Nintendo = 2 };

struct PauseMenuState {
  bool hovered = false;
  std::size_t hover_index = 0;
  Queued<std::int32_t> queued_music, queued_sound, queued_ui_scale;
  Queued<bool> queued_fps;
  std::vector<PauseMenuRow> rows;
  StatusMessage status;
  std::vector<KeyBindingEntry> bindings;  // the visible page, at most 5
  PauseMenuPage page{};
  std::optional<PauseMenuAction> drag;
  OutlineState outline;
  QueuedOutline queued_outline;
  CaptureState capture;
  std::size_t focus = 0;
  std::uint32_t binding_count = 0, binding_page = 0;
  std::array<float, 2> last_pointer{-1e9f, -1e9f};
  double next_repeat = 0;
  bool ui_scale_known = false;
  std::int32_t ui_scale_quarters = 4, effective_ui_scale_quarters = 4;
  std::uint32_t native_flags = 0;
  std::uint32_t music_percent = 0, sound_percent = 0;
  std::uint32_t pad_held = 0;
  std::uint32_t previous_pad_buttons = 0;
  std::array<float, 2> canvas_size{1, 1}, panel_origin{0, 0};
  float panel_scale = 1;
  bool active = false;
  bool brightness_request = false;
  bool await_activation_release = false;
  bool native_art_ready = false;
  bool graphics_changed = false;  // a choice kept in the host settings changed; written once no drag holds it
  bool click_handed_on = false;   // the held left button's press went on to the core, and its release will
  std::uint8_t fps = 2;           // 2: no answer from the core
  std::uint8_t pad_style = 0;
  // Kept by the builder: the menu's root entity and the text of the last tree built.
  std::optional<ecs::Entity> root;
  std::string last_signature;
  std::uint32_t builds = 0;  // trees built so far
  // The pointer's visibility when the menu opened, given back when it closes.
  std::optional<bool> pointer_before;
};

struct PauseMenuPlugin : engine::NamedPlugin<PauseMenuPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::pause_menu::PauseMenuPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::pause_menu
