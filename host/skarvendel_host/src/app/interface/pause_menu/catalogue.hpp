#pragma once
// The option catalogue: the rows each page of the pause menu shows (key, label, kind, value text,
// enabled rule and rectangle) and what each option row does when it is stepped or dragged. Values that
// the core owns go to it as pending requests and are shown from their queued record until the core
// reports them; window choices are kept for the run; the look's anti-aliasing, bloom and fog, classic
// motion, the 3D resolution and ray tracing also for the next start (saved_settings.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/look/look_settings.hpp"
#include "app/interface/pause_menu/pause_menu.hpp"
#include "app/frame/rt_config.hpp"
#include "app/look/render_scale/render_scale.hpp"
#include "engine/window/window.hpp"

namespace skarvendel_host::app::pause_menu {

// The values as the menu shows them: the queued value while one is queued, else the core's.
struct ShownValues {
  std::int32_t music = 0, sound = 0;
  bool ui_scale_known = false;
  std::int32_t ui_option = 4, ui_fitted = 4;
  OutlineState outline;  // enabled 2: no answer
  std::uint8_t fps = 2;  // 2: no answer
};
ShownValues shown_values(const PauseMenuState& state);

struct WindowFacts {
  engine::WindowMode mode = engine::WindowMode::Windowed;
  std::uint32_t physical_width = 0, physical_height = 0;
  engine::PresentMode present = engine::PresentMode::AutoVsync;
};

struct CatalogueInputs {
  PauseMenuPage page;
  std::uint32_t flags = 0;  // HostGameStatus flags
  ShownValues shown;
  look::LookSettings look;
  raytrace::RtConfig rt;
  bool rt_supported = false;
  std::optional<WindowFacts> window;
  std::uint8_t camera_mode = 0, level_type = 0;
  CameraOptions camera{};
  std::optional<std::string> render_scale_text;  // none: no render-scale settings, or not in use
  bool classic_motion = false;
};

std::vector<PauseMenuRow> build_option_rows(const CatalogueInputs& in);

// What an option action may change besides the menu state.
struct OptionTargets {
  PauseMenuState& state;
  double now = 0;
  look::LookSettings* look = nullptr;
  raytrace::RtConfig* rt = nullptr;
  bool rt_supported = false;
  engine::Window* window = nullptr;
  render_scale::RenderScaleSettings* render_scale = nullptr;
  std::uint8_t level_type = 0;
  std::uint8_t camera_mode = 0;  // of the latest core frame
};

// Runs the action of an option row with step direction d (+1 or -1) or, for a slider drag, the fill
// fraction f; false for an action that is not an option's.
bool run_option_action(OptionTargets& t, const PauseMenuAction& action, int d, std::optional<float> f);

// round(): halves away from zero.
std::int32_t round_half_away(double v);

}  // namespace skarvendel_host::app::pause_menu
