#pragma once
// The host's input to the classic core. `gather_host_input` turns what the player does in the host
// window (pointer, buttons, wheel, pad, mouse-look, keys and text) into `PendingInput`, which the core
// driver hands to the core before the next tick and then clears of its one-shot fields.
// `update_pointer_capture` locks the pointer for mouse-look in the first- and third-person views:
// Escape, Alt or the window losing focus let it go, a left click takes it back (that click is not passed
// on, its release is). `InputPlugin` registers the module's systems: the gathering, hover picking, the
// view projection, the mouse-look crosshair and the autoplay driver (autoplay.hpp).
#include <cstdint>
#include <optional>
#include <string_view>

#include "host_interface/host_api.hpp"
#include "engine/engine.hpp"
#include "engine/input/input.hpp"
#include "engine/window/window.hpp"

namespace skarvendel_host::app::input {

// Everything the host hands to the core each frame.
struct PendingInput {
  std::uint32_t view_projection_present = 0;
  float view_projection[16] = {};  // column-major, world to classic-interface pixels
  std::uint32_t zoom_pending = 0;
  float zoom_distance = 0;
  std::int32_t zoom_mode = 0;  // 1 = alternate view
  HostInputRecord record{};
  LookInput look{};
  PendingInput() { reset_record(); }
  // Every field zero but the hover tile, which is (-1, -1): no hover.
  void reset_record() {
    record = HostInputRecord{};
    record.hoverTileX = record.hoverTileY = -1;
  }
  // After the hand-over: the fields that hold only this frame's input start empty again.
  void clear_one_shot();
  // While the loading screen holds a level: the record starts over but for what must not be lost until the
  // core's next tick, the releases of buttons and keys (none stays held in the core) and the host's
  // one-shot requests (the view keys T and F, the run toggle).
  void keep_through_hold();
  // An empty frame of input for a menu that took it: no buttons, keys, text, wheel, look or zoom, the
  // pad at rest and no hover; the pointer stays where it is.
  void clear_frame();
};

// Bits of `HostInputRecord::buttonsHeld`, `buttonsPressed` and `buttonsReleased`.
inline constexpr std::uint32_t kButtonLeft = 1, kButtonRight = 2, kButtonMiddle = 4;
// Bits of `HostInputRecord::options`.
inline constexpr std::uint32_t kOptionNoHover = 1, kOptionToggleRun = 2, kOptionToggleView = 4, kOptionCycleView = 8,
                               kOptionFocused = 16;
// `LookInput::flags`.
inline constexpr std::uint32_t kLookDrives = 1, kLookMouse = 2, kLookThirdPerson = 4, kLookAlways = 8;
inline constexpr std::size_t kMaxKeyEntries = 16;
inline constexpr std::size_t kTextBytes = 63;

// Pointer capture for mouse-look.
struct PointerCapture {
  bool released = false;          // the player let the pointer go (Escape, focus lost)
  bool wanted = false;            // capture is allowed this frame
  bool engaged_by_click = false;  // a left click captured the pointer this frame; the click stays with the host
};

// The input chain in Update, after the camera rig's update.
struct InputSystems {};

// The root of the mouse-look crosshair ("3D aim reticle"), shown while the pointer is captured.
struct ViewCrosshair {};

// Appends `text` to the record's text field, which stays NUL-terminated with at most 63 bytes; a
// character that does not fit whole is left out with everything after it. Returns the new length.
std::size_t append_text_input(char (&field)[64], std::string_view text);

// The classic-interface pixel under a cursor at `cursor` (logical pixels) of a window of `window`
// logical pixels: the layer sits where the overlay draws it (`render_mode::layer_area`), in every view
// letterboxed, scaled by the largest factor that fits, whole when `integer_scaling` holds and the factor
// is at least 1; with a ui side of 0 it covers the window.
struct PointerMapping {
  engine::Vec2 offset, area;
};
PointerMapping pointer_mapping(engine::Vec2 window, std::int32_t ui_width, std::int32_t ui_height,
                               bool integer_scaling);
std::pair<std::int32_t, std::int32_t> map_pointer(engine::Vec2 cursor, const PointerMapping& mapping,
                                                  std::int32_t ui_width, std::int32_t ui_height);

// A pad stick or trigger value as the core's axis word: -1..1 (triggers above 1 become 32767).
std::int16_t stick_axis(float value);
std::int16_t trigger_axis(float value);
// A stick component with its dead zone: below 6000 of 32767 it is 0.
float dead_zone(float value);

struct InputPlugin : engine::NamedPlugin<InputPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::input::InputPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::input
