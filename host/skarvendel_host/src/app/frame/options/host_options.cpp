/*
 * Turns the argument list into HostOptions in one pass from left to right: a word is looked up
 * among the flags, then among the options that take a value, whose setters check the value and
 * write it into the result. After that pass the environment supplies the upscale settings the
 * arguments left open, and the upscaler and render scale are checked together. The first error
 * ends the parse, so a caller gets either finished options or one message. The word tables further
 * down turn names into numbers, and several setters use them just to check a word that is then
 * kept as typed.
 */
#include "app/frame/options/host_options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <vector>

#include "app/frame/look/look_presets.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host {

namespace {

// std::from_chars takes neither white space nor a "+", and for an unsigned type no "-" either. It
// stops at the first character that is no digit, so the test of p against the end refuses "12a",
// and ec reports overflow: "4294967296" gives none.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t v = 0;
  const auto* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc{} || p != end || text.empty()) return std::nullopt;
  return v;
}

// "WxH" with both sides up to 16384, and above 0 unless `allow_zero`.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_size(std::string_view text, bool allow_zero = false) {
  // The first "x" splits the text: "1280x720" gives 1280 and 720, while "1x2x3" leaves "2x3" for
  // the height and fails. A capital "X" is not found.
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto w = parse_u32(text.substr(0, x)), h = parse_u32(text.substr(x + 1));
  // The upper bound also lets "--ui-size" cast both sides to a signed 32-bit integer without loss.
  if (!w || !h || *w > 16384 || *h > 16384) return std::nullopt;
  if (!allow_zero && (*w == 0 || *h == 0)) return std::nullopt;
  return std::pair{*w, *h};
}

// Compared exactly, so "On" or "1" gives none.
std::optional<bool> parse_on_off(std::string_view text) {
  if (text == "on") return true;
  if (text == "off") return false;
  return std::nullopt;
}

Error bad_value(std::string_view option, std::string_view value, std::string_view expected) {
  return Error{fmt::format("invalid value '{}' for {} (expected {})", value, option, expected)};
}

// "auto" in any letter case (white space trimmed) leaves the scale to the output's size; a number is
// the fixed scale, whose range is checked once every option is read (NaN and infinity fail there).
std::optional<Error> parse_render_scale(HostOptions& o, std::string_view source, std::string_view v) {
  // The trimmed view is kept apart from v, so that an error can quote the value as it was given.
  std::string_view t = v;
  // The range from '\t' to '\r' covers the codes 9 to 13: tab, line feed, vertical tab, form feed
  // and carriage return.
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!t.empty() && space(t.front())) t.remove_prefix(1);
  while (!t.empty() && space(t.back())) t.remove_suffix(1);
  std::string lower(t);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  if (lower == "auto") {
    // A full scale goes with auto, so the later range check passes and a number read earlier is
    // undone: "0.5" followed by "auto" ends at 1.0 with the auto flag set.
    o.render_scale = 1.0f;
    o.render_scale_auto = true;
    return std::nullopt;
  }
  float f = 0;
  // The whole trimmed text has to be used up: "0.5x" stops before the "x" and is refused, while
  // "5e-1" reads as 0.5.
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), f);
  if (t.empty() || ec != std::errc{} || p != t.data() + t.size()) return bad_value(source, v, "auto or a number");
  o.render_scale = f;
  // The flag starts out true, so a number has to clear it.
  o.render_scale_auto = false;
  return std::nullopt;
}

}  // namespace

// A null pointer leaves its setting as it is, but a variable that is set and empty counts as a bad
// value. The settings are written one after another, so after an error the earlier ones may
// already have changed; parse_host_options then drops the whole result.
std::optional<Error> read_upscale_env(HostOptions& o, const char* scale, const char* filter, const char* sharpness) {
  if (scale) {
    if (auto err = parse_render_scale(o, "SKARVENDEL_RENDER_SCALE", scale)) return err;
  }
  if (filter) {
    auto f = parse_upscale_filter(filter);
    // parse_upscale_filter reports a plain string, which is wrapped here into the Error type of
    // the other option readers.
    if (!f) return Error{f.error()};
    o.upscale_filter = *f;
  }
  if (sharpness) {
    const std::string_view t(sharpness);
    float f = 0;
    // White space is not trimmed here, in contrast to the render scale and the filter: " 0.5" is
    // an error.
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), f);
    if (t.empty() || ec != std::errc{} || p != t.data() + t.size()) return Error{"bad SKARVENDEL_UPSCALE_SHARPNESS"};
    // The range is checked on the spot because check_upscale_options does not get the sharpness.
    // NaN would pass both comparisons, hence the isfinite test.
    if (!std::isfinite(f) || f < 0.0f || f > 1.0f) return Error{"SKARVENDEL_UPSCALE_SHARPNESS must be between 0 and 1"};
    o.upscale_sharpness = f;
  }
  return std::nullopt;
}

std::expected<HostOptions, Error> parse_host_options(std::span<const std::string> args) {
  // The setters and the flag table below refer to fields of this local object, so they must not be
  // kept beyond this call.
  HostOptions o;
  // These record that an option was given, which the result alone can't show: "--render-scale
  // auto" leaves the same values as no option at all, yet it has to keep the environment variable
  // out.
  bool render_scale_given = false, upscale_filter_given = false;
  using Setter = std::function<std::optional<Error>(const std::string&)>;
  // Takes whatever text follows, even an empty one, and a repeated option replaces the earlier
  // value. The inner capture refers to the field passed in, not to the parameter, so it stays
  // valid after this helper returns.
  const auto text = [](std::optional<std::string>& field) {
    return Setter([&field](const std::string& v) -> std::optional<Error> {
      field = v;
      return std::nullopt;
    });
  };
  // A word out of a fixed list, kept as given.
  const auto one_of = [](std::string_view name, std::optional<std::string>& field,
                         std::initializer_list<std::string_view> words, std::string_view expected) {
    // The words are copied into a vector because the array behind an initializer_list is gone by
    // the time the setter runs. The views themselves point at string literals, which last for the
    // whole run.
    return Setter([name, &field, words = std::vector<std::string_view>(words),
                   expected](const std::string& v) -> std::optional<Error> {
      if (std::find(words.begin(), words.end(), v) == words.end()) return bad_value(name, v, expected);
      field = v;
      return std::nullopt;
    });
  };
  // Stores a real bool, unlike one_of, which keeps the word; an unset field still means that the
  // option was not given.
  const auto on_off = [](std::string_view name, std::optional<bool>& field) {
    return Setter([name, &field](const std::string& v) -> std::optional<Error> {
      field = parse_on_off(v);
      if (!field) return bad_value(name, v, "on or off");
      return std::nullopt;
    });
  };
  const std::map<std::string, Setter, std::less<>> valued = {
      {"--window",
       [&](const std::string& v) -> std::optional<Error> {
         // Without allow_zero a side of 0 is refused, so "0x720" is an error here but valid for
         // "--ui-size".
         auto s = parse_size(v);
         if (!s) return bad_value("--window", v, "WIDTHxHEIGHT");
         std::tie(o.window_width, o.window_height) = *s;
         return std::nullopt;
       }},
      {"--ui-size",
       [&](const std::string& v) -> std::optional<Error> {
         // 0 leaves that side to the core (640 x 480).
         auto s = parse_size(v, true);
         if (!s) return bad_value("--ui-size", v, "WIDTHxHEIGHT");
         o.ui_width = static_cast<std::int32_t>(s->first);
         o.ui_height = static_cast<std::int32_t>(s->second);
         return std::nullopt;
       }},
      {"--screenshot", text(o.screenshot)},
      {"--screenshot-frame",
       [&](const std::string& v) -> std::optional<Error> {
         auto n = parse_u32(v);
         if (!n) return bad_value("--screenshot-frame", v, "a frame number");
         o.screenshot_frame = *n;
         return std::nullopt;
       }},
      {"--script", text(o.script)},
      {"--hero", text(o.hero)},
      {"--class",
       [&](const std::string& v) -> std::optional<Error> {
         // The class number serves only as the check. The word is stored as typed, so "Warrior"
         // keeps its capital.
         if (!hero_class_from_name(v)) return bad_value("--class", v, kHeroClassWords);
         o.hero_class = v;
         return std::nullopt;
       }},
      {"--hero-model", text(o.hero_model)},
      {"--hd", on_off("--hd", o.hd)},
      {"--hd-dir", text(o.hd_dir)},
      {"--fps", on_off("--fps", o.fps)},
      {"--render-mode",
       [&](const std::string& v) -> std::optional<Error> {
         const auto n = parse_u32(v);
         // A number decides by itself: 0 to 2 is the mode, and a larger one such as "7" gives none
         // without a look at the names. "3d" is no number because of its trailing letter, so it
         // goes on to render_mode_from_name and gives 0.
         const auto mode = n && *n <= 2 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*n))
                           : n          ? std::nullopt
                                        : render_mode_from_name(v);
         if (!mode) return bad_value("--render-mode", v, "3d, classic, hd, 0, 1 or 2");
         o.render_mode = *mode;
         return std::nullopt;
       }},
      {"--render-scale",
       [&](const std::string& v) -> std::optional<Error> {
         render_scale_given = true;
         return parse_render_scale(o, "--render-scale", v);
       }},
      {"--upscale-filter",
       [&](const std::string& v) -> std::optional<Error> {
         // Tells the step after the loop to leave SKARVENDEL_UPSCALE_FILTER unread.
         upscale_filter_given = true;
         auto filter = parse_upscale_filter(v);
         if (!filter) return Error{filter.error()};
         o.upscale_filter = *filter;
         return std::nullopt;
       }},
      {"--upscale",
       [&](const std::string& v) -> std::optional<Error> {
         // This checks only that the word is known. "metalfx" passes here and is refused by
         // check_upscale_options once the arguments have been read.
         auto upscaler = parse_upscaler(v);
         if (!upscaler) return upscaler.error();
         o.upscale = *upscaler;
         return std::nullopt;
       }},
      {"--v2a-dir", text(o.v2a_dir)},
      {"--mapping", text(o.mapping)},
      {"--v2a", one_of("--v2a", o.v2a, {"on", "off"}, "on or off")},
      {"--v2a-models", one_of("--v2a-models", o.v2a_models, {"on", "off"}, "on or off")},
      {"--v2a-env", one_of("--v2a-env", o.v2a_env, {"on", "off"}, "on or off")},
      {"--v2a-env-priority",
       [&](const std::string& v) -> std::optional<Error> {
         if (v != "v2a" && v != "pack" && v != "hd") return bad_value("--v2a-env-priority", v, "v2a, pack or hd");
         o.v2a_env_priority = v;
         return std::nullopt;
       }},
      {"--rt",
       [&](const std::string& v) -> std::optional<Error> {
         // The request is worked out only to check the word; whoever needs its meaning calls
         // rt_request_from_name again on the stored text.
         if (!rt_request_from_name(v)) return bad_value("--rt", v, "off, on, low, medium, high or ultra");
         o.rt = v;
         return std::nullopt;
       }},
      {"--look",
       [&](const std::string& v) -> std::optional<Error> {
         const auto preset = app::look::parse_look_preset(v);
         if (!preset) return Error{fmt::format("unknown look '{}' (v2a, legacy)", v)};
         o.look_preset = *preset;
         return std::nullopt;
       }},
      {"--look-file", text(o.look_file)},
      {"--look-set",
       [&](const std::string& v) -> std::optional<Error> {
         // Collected unchecked and in order; look_settings_from_options applies the entries later
         // and reports a bad one.
         o.look_sets.push_back(v);
         return std::nullopt;
       }},
      {"--ui-theme", one_of("--ui-theme", o.ui_theme, {"v2a", "auto", "classic"}, "v2a, auto or classic")},
  };
  // clang-format off
  const std::map<std::string, bool*, std::less<>> flags = {
      {"--offscreen", &o.offscreen}, {"--orbit", &o.orbit},     {"--continue", &o.continue_game},
      {"--hide-cursor", &o.hide_cursor}, {"--vr", &o.vr},       {"--rt-perf", &o.rt_perf},
      {"--profile", &o.profile},     {"--help", &o.help},       {"-h", &o.help},
      {"--mute", &o.mute},           {"--script-follow", &o.script_follow},
      {"--script-observe", &o.script_observe},
      {"--autoplay", &o.autoplay},   {"--integer-scaling", &o.integer_scaling},
      {"--brightness-setup", &o.brightness_setup}, {"--brightness-preview", &o.brightness_preview},
  };
  // clang-format on

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // With "--" at index 2 the game arguments start at index 3. When "--" is the last word the
      // range is empty, and so is the list. Words after it are not looked up, so they may share
      // names with host options.
      o.game_args.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    // A flag can only be switched on, so repeating it changes nothing.
    if (auto f = flags.find(arg); f != flags.end()) {
      *f->second = true;
      continue;
    }
    // The word is looked up whole: "--hd=on" is unknown, and the value has to be an argument of
    // its own.
    auto v = valued.find(arg);
    if (v == valued.end()) return std::unexpected(Error{fmt::format("unknown option '{}' (see --help)", arg)});
    if (i + 1 >= args.size()) return std::unexpected(Error{fmt::format("{} needs a value", arg)});
    // Stepping i here makes the loop skip the value, which is therefore not read as an option
    // itself: "--script --" takes "--" as the path and does not start the game arguments.
    if (auto err = v->second(args[++i])) return std::unexpected(std::move(*err));
  }
  // This has to wait until the loop has seen the last option, since null stands for a setting the
  // command line already made. It also comes before the combined check, so a render scale of 2
  // from the environment is caught there like one from the arguments.
  if (auto err = read_upscale_env(o, render_scale_given ? nullptr : std::getenv("SKARVENDEL_RENDER_SCALE"),
                                  upscale_filter_given ? nullptr : std::getenv("SKARVENDEL_UPSCALE_FILTER"),
                                  std::getenv("SKARVENDEL_UPSCALE_SHARPNESS")))
    return std::unexpected(std::move(*err));
  if (auto err = check_upscale_options(o.upscale, o.render_scale)) return std::unexpected(std::move(*err));
  // Done after the loop so that the order of "--v2a off" and "--v2a-dir" does not matter. An unset
  // v2a compares unequal to "off" and keeps the folder.
  if (o.v2a == "off") o.v2a_dir.reset();
  return o;
}

// Only an empty text and exactly "0" count as no: "off" and "00" both ask for silence. The null
// test must stay first because the next one reads through the pointer.
bool mute_requested_by_env(const char* env_value) {
  return env_value != nullptr && *env_value != '\0' && std::string_view(env_value) != "0";
}

namespace {

// The sizes must be compared first, since std::equal takes b's length from a. Only A to Z are
// folded, independent of the locale; other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

// Digits are not names here: "0" gives none, and the "--render-mode" setter handles them before it
// calls this.
std::optional<std::uint8_t> render_mode_from_name(std::string_view word) {
  for (std::string_view w : {"3d", "world", "world3d"})
    if (iequals(word, w)) return std::uint8_t{0};
  for (std::string_view w : {"2d", "classic", "original"})
    if (iequals(word, w)) return std::uint8_t{1};
  for (std::string_view w : {"hd", "hd2d"})
    if (iequals(word, w)) return std::uint8_t{2};
  return std::nullopt;
}

std::optional<std::uint8_t> rt_quality_from_name(std::string_view word) {
  static constexpr std::pair<std::string_view, std::uint8_t> kQualities[] = {
      {"low", 0}, {"med", 1}, {"medium", 1}, {"high", 2}, {"ultra", 3}};
  for (const auto& [w, q] : kQualities)
    if (iequals(word, w)) return q;
  return std::nullopt;
}

// "off" and "on" are matched exactly, the quality words in any ASCII case: "HIGH" gives quality 2,
// but "ON" gives none. "off", "on" and "low" all carry quality 0, so enabled has to be read to
// tell off from the others.
std::optional<RtRequest> rt_request_from_name(std::string_view word) {
  if (word == "off") return RtRequest{.enabled = false, .quality = 0};
  if (word == "on") return RtRequest{.enabled = true, .quality = 0};
  if (auto quality = rt_quality_from_name(word)) return RtRequest{.enabled = true, .quality = *quality};
  return std::nullopt;
}

// A class added to this table also needs a place in kHeroClassWords, which the error for "--class"
// prints, and in the usage text.
std::optional<std::uint8_t> hero_class_from_name(std::string_view word) {
  static constexpr std::pair<std::string_view, std::uint8_t> kClasses[] = {
      {"warrior", 0}, {"rogue", 1}, {"sorcerer", 2}, {"sorceror", 2}, {"monk", 3}, {"bard", 4}, {"barbarian", 5}};
  for (const auto& [w, c] : kClasses)
    if (iequals(word, w)) return c;
  return std::nullopt;
}

// The text is written by hand, not built from the option tables, so a new option or a changed
// default such as 1280x720 or frame 120 has to be entered here as well.
std::string host_usage() {
  return "usage: skarvendel_host [options] [-- game arguments]\n"
         "  --window WxH          window (or offscreen image) size, default 1280x720\n"
         "  --ui-size WxH         classic interface layer size, default 1280x720 (0x0: the core's 640x480)\n"
         "  --offscreen           render into an image instead of a window\n"
         "  --screenshot PATH     save a screenshot (PNG) on frame --screenshot-frame N (default 120)\n"
         "  --render-mode MODE    3d (0) 3D world, classic (1) original graphics, hd (2) HD 2D\n"
         "  --integer-scaling     show the original graphics at whole multiples of their size\n"
         "  --render-scale auto|S the 3D view's internal size, S from 0.1 to 1.0 (default auto)\n"
         "  --upscale-filter fsr|bilinear  how the reduced 3D view is scaled up (default fsr)\n"
         "  --upscale native|bilinear|metalfx  the platform upscaler (this build: native only)\n"
         "  --hero NAME           start with the saved hero NAME, or create it; --class C its class when created\n"
         "                        (warrior, rogue, sorcerer, monk, bard, barbarian); --continue loads its save\n"
         "  --hero-model NAME     the hero model asked for, kept in the capture record\n"
         "  --autoplay            let the host play by itself (for test runs)\n"
         "  --hide-cursor         hide the pointer\n"
         "  --orbit               start in the free orbit camera\n"
         "  --vr                  the VR view\n"
         "  --hd on|off, --hd-dir DIR  the HD pack on or off; the HD pack's folder\n"
         "  --fps on|off          the frame-rate label\n"
         "  --v2a-dir DIR         the converted art of the sequel; --v2a off leaves it out (on keeps it)\n"
         "  --v2a-models on|off, --v2a-env on|off  the converted models and environments\n"
         "  --v2a-env-priority v2a|pack|hd  which environment art comes first\n"
         "  --mapping PATH        model/sound mapping (.ron or .toml; default assets/model_map.ron if present)\n"
         "  --ui-theme v2a|auto|classic  the host-drawn HUD over the 3D view (default auto)\n"
         "  --look v2a|legacy     the built-in 3D look (default v2a); --look-file PATH lays a TOML look file\n"
         "                        over it, each --look-set KEY=VALUE one value (camera.fov=40);\n"
         "                        Ctrl+K switches between the two looks while playing\n"
         "  --rt off|on|low|medium|high|ultra  ray-traced lighting (default off; on is low)\n"
         "  --brightness-setup    reopen the first-load Cathedral display calibration\n"
         "  --brightness-preview  an unattended run of the calibration\n"
         "  --script PATH         run an input script; --script-follow also runs lines appended to it;\n"
         "                        --script-observe leaves the game to the window's input (no input commands)\n"
         "  --profile             render statistics and frame-time windows in the log\n"
         "  --rt-perf             as --profile, waiting for the GPU after each frame\n"
         "  --mute                no sound (also SKARVENDEL_MUTE=1)\n"
         "  -h, --help            this text\n"
         "  --import-v2-sounds v2a --v2a-game-dir G --sound-output-dir S\n"
         "                        import the sequel's sounds from the install G into sound packs in S, then end\n"
         "  --bake-v2a-impostors ...  bake impostor sheets of converted models (first; --help prints its usage)\n"
         "A bad value of an option stops the start with exit code 2.\n"
         "Game arguments after \"--\" go to the game core, for example: -- --data-dir <folder with VHORDAT.MPQ>\n"
         "(also --save-dir, --config-dir, --set; --ashmourn or --vhorak plays that game without asking which).\n";
}

void log_upscale_mode(const HostOptions& options) {
  const auto logger = module_logger("skarvendel_host::app::upscale");
  // Returning early saves building the line when information messages are switched off.
  if (!logger->should_log(spdlog::level::info)) return;
  // With an automatic render scale this prints scale=1, the value parse_render_scale sets beside
  // the auto flag, not a size chosen later.
  logger->info(upscale_mode_line(options.upscale, options.render_scale));
}

}  // namespace skarvendel_host
