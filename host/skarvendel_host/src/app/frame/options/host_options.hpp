#pragma once
// The host's command line: the host options before "--" and the game arguments after it, parsed into
// `HostOptions`, an app resource for the whole run.
//   skarvendel_host [options] [-- game arguments]
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/look/look_settings.hpp"
#include "app/frame/error.hpp"
#include "app/frame/options/upscale.hpp"
#include "app/frame/options/upscale_filter.hpp"

namespace skarvendel_host {

struct HostOptions {
  std::uint32_t window_width = 1280, window_height = 720;  // "--window WxH"
  std::int32_t ui_width = 1280,
               ui_height = 720;           // "--ui-size WxH": the classic interface layer (0: the core's 640 x 480)
  bool offscreen = false;                 // "--offscreen": render into an image, no window
  std::optional<std::string> screenshot;  // "--screenshot PATH"
  std::uint32_t screenshot_frame = 120;   // "--screenshot-frame N"
  std::optional<std::string> script;      // "--script PATH"
  bool script_follow = false;             // "--script-follow": run lines appended to the script while running
  bool script_observe = false;  // "--script-observe": the window's input drives the game; the script only watches
  bool orbit = false;           // "--orbit": free orbit camera from the start
  std::optional<std::string> hero, hero_class, hero_model;  // "--hero", "--class", "--hero-model"
  bool continue_game = false;                               // "--continue"
  bool hide_cursor = false;                                 // "--hide-cursor"
  std::optional<bool> hd;                                   // "--hd on|off"
  std::optional<std::string> hd_dir;                        // "--hd-dir"
  std::optional<bool> fps;                                  // "--fps on|off"
  bool vr = false;                                          // "--vr"
  bool brightness_setup = false;                      // "--brightness-setup": open the display calibration at start
  bool brightness_preview = false;                    // "--brightness-preview": an unattended run of the calibration
  bool mute = false;                                  // "--mute" (or SKARVENDEL_MUTE): no audio output
  bool autoplay = false;                              // "--autoplay": the host plays by itself
  bool integer_scaling = false;                       // "--integer-scaling": the classic view at whole scales
  bool rt_perf = false, profile = false;              // "--rt-perf", "--profile"
  std::optional<std::uint8_t> render_mode;            // "--render-mode 3d|classic|hd" (or 0|1|2)
  float render_scale = 1.0f;                          // "--render-scale", 0.1 to 1.0
  bool render_scale_auto = true;                      // no number given: "--render-scale auto" or nothing
  UpscaleFilter upscale_filter = UpscaleFilter::Fsr;  // "--upscale-filter fsr|bilinear"
  float upscale_sharpness = 0.8f;                     // SKARVENDEL_UPSCALE_SHARPNESS, 0..1
  Upscaler upscale = Upscaler::Native;                // "--upscale native|bilinear|metalfx"
  std::optional<std::string> v2a_dir;                 // "--v2a-dir"; unset with "--v2a off"
  std::optional<std::string> mapping;                 // "--mapping PATH": the model/sound mapping
  std::optional<std::string> v2a_env_priority;        // "--v2a-env-priority v2a|pack|hd"
  app::look::LookPreset look_preset = app::look::LookPreset::V2a;  // "--look v2a|legacy"
  std::optional<std::string> look_file;                            // "--look-file PATH": the last one counts
  std::vector<std::string> look_sets;                              // every "--look-set KEY=VALUE", in order
  // Kept as given once checked: "--rt off|on|low|medium|high|ultra", "--v2a on|off", "--v2a-models on|off",
  // "--v2a-env on|off", "--ui-theme v2a|auto|classic".
  std::optional<std::string> rt, v2a, v2a_models, v2a_env, ui_theme;
  bool help = false;                   // "-h", "--help"
  std::vector<std::string> game_args;  // everything after "--"
};

// SKARVENDEL_RENDER_SCALE and SKARVENDEL_UPSCALE_FILTER (each null when its option was given) and
// SKARVENDEL_UPSCALE_SHARPNESS; parse_host_options reads them after the arguments.
std::optional<Error> read_upscale_env(HostOptions& o, const char* scale, const char* filter, const char* sharpness);

// Parses the arguments after the program name. Errors name the option and what was wrong.
std::expected<HostOptions, Error> parse_host_options(std::span<const std::string> args);

// True when SKARVENDEL_MUTE (`env_value`) asks for silence: set, not empty and not "0".
bool mute_requested_by_env(const char* env_value);

// Render-mode and lighting-quality words, without regard to ASCII case: "3d", "world", "world3d" 0; "2d",
// "classic", "original" 1; "hd", "hd2d" 2. "low" 0, "med" and "medium" 1, "high" 2, "ultra" 3.
std::optional<std::uint8_t> render_mode_from_name(std::string_view word);
std::optional<std::uint8_t> rt_quality_from_name(std::string_view word);

// What a "--rt" value asks for: "off", "on" (low quality) or a quality word; none for any other value.
struct RtRequest {
  bool enabled = false;
  std::uint8_t quality = 0;
};
std::optional<RtRequest> rt_request_from_name(std::string_view word);

// The hero classes "--class" takes (as the core reads them, without regard to ASCII case, "sorceror" too):
// the class's number, none for another word.
inline constexpr std::string_view kHeroClassWords = "warrior, rogue, sorcerer, monk, bard or barbarian";
std::optional<std::uint8_t> hero_class_from_name(std::string_view word);

// The usage text printed by "--help".
std::string host_usage();

// Logs the upscaler and render scale in force (`upscale_mode_line`) at information level for the module
// "skarvendel_host::app::upscale".
void log_upscale_mode(const HostOptions& options);

}  // namespace skarvendel_host
