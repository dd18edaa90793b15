// The host command line and the core's argument list built from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/sinks/ostream_sink.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/host/program/core_args.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"
#include "app/host/program/runner.hpp"
#include "app/frame/options/upscale.hpp"
#include "app/frame/options/upscale_filter.hpp"

namespace skarvendel_host {
namespace {

using Args = std::vector<std::string>;

// A refused command line fails the test here without ending it. The caller then gets a default
// HostOptions, so later checks still run on valid memory, though their failures may only be echoes
// of this one.
HostOptions parse_ok(const Args& args) {
  auto o = parse_host_options(args);
  EXPECT_TRUE(o) << (o ? "" : o.error().message);
  return o ? *o : HostOptions{};
}

TEST(HostOptionsTest, DefaultsAndValues) {
  // An empty command line yields the plain defaults. `d` is read again further down for the look's
  // preset and file, so it has to stay free of arguments.
  const HostOptions d = parse_ok({});
  EXPECT_EQ(d.window_width, 1280u);
  EXPECT_EQ(d.window_height, 720u);
  EXPECT_EQ(d.ui_width, 1280);
  EXPECT_EQ(d.ui_height, 720);
  EXPECT_FALSE(d.offscreen);
  EXPECT_FALSE(d.mute);
  EXPECT_EQ(d.screenshot_frame, 120u);
  EXPECT_TRUE(d.game_args.empty());

  // One command line covers many options at once. The first "--" ends the host's own options:
  // "--data-dir" passes after it, while the same word without it is refused as unknown in the next
  // test.
  const HostOptions o = parse_ok(
      {"--offscreen", "--window", "320x180", "--ui-size",     "640x480", "--screenshot", "a.png", "--screenshot-frame",
       "7",           "--hd",     "off",     "--render-mode", "2",       "--v2a-dir",    "/v2a",  "--v2a",
       "off",         "--mute",   "--",      "--data-dir",    "/d",      "--",           "-x"});
  EXPECT_TRUE(o.offscreen);
  EXPECT_TRUE(o.mute);
  EXPECT_EQ(o.window_width, 320u);
  EXPECT_EQ(o.window_height, 180u);
  EXPECT_EQ(o.ui_width, 640);
  EXPECT_EQ(o.ui_height, 480);
  EXPECT_EQ(o.screenshot, "a.png");
  EXPECT_EQ(o.screenshot_frame, 7u);
  // hd can be on, off or unset, and build_core_args treats off and unset differently. Comparing
  // with false, instead of only testing for "not on", makes this fail if the option was left
  // unset.
  EXPECT_EQ(o.hd, false);
  EXPECT_EQ(o.render_mode, 2);
  EXPECT_FALSE(o.v2a_dir) << "--v2a off unsets the converted assets folder";
  // Everything after the first "--" goes to the core unchanged, a second "--" included.
  EXPECT_EQ(o.game_args, (Args{"--data-dir", "/d", "--", "-x"}));

  // A zero size is accepted for --ui-size only. For --window the next test expects "0x180" to be
  // refused.
  const HostOptions zero = parse_ok({"--ui-size", "0x0"});
  EXPECT_EQ(zero.ui_width, 0) << "0 leaves the size to the core";
  EXPECT_EQ(zero.ui_height, 0);

  // Digits and words lead to the same numbers: 3d is 0, classic is 1 and hd is 2. The words are
  // matched without regard to case, so "HD" gives 2, just as "2" did above.
  EXPECT_EQ(parse_ok({"--render-mode", "classic"}).render_mode, 1) << "the mode's word";
  EXPECT_EQ(parse_ok({"--render-mode", "HD"}).render_mode, 2);
  EXPECT_EQ(parse_ok({"--render-mode", "3d"}).render_mode, 0);

  // The look: the preset by any of its names, the last look file, every override in order.
  EXPECT_EQ(d.look_preset, app::look::LookPreset::V2a);
  EXPECT_FALSE(d.look_file);
  const HostOptions look = parse_ok({"--look", "OLD", "--look-file", "a.toml", "--look-set", "exposure=1",
                                     "--look-file", "b.toml", "--look-set", "camera.fov=40"});
  EXPECT_EQ(look.look_preset, app::look::LookPreset::Legacy);
  EXPECT_EQ(look.look_file, "b.toml");
  EXPECT_EQ(look.look_sets, (Args{"exposure=1", "camera.fov=40"}));
  // A repeated --look replaces the earlier one: legacy is set first, then "v2", another name of
  // the V2a preset, takes its place.
  EXPECT_EQ(parse_ok({"--look", "legacy", "--look", "v2"}).look_preset, app::look::LookPreset::V2a);
}

TEST(HostOptionsTest, ErrorsNameTheOption) {
  // Each row holds a command line and the complete message it must produce, so a change of wording
  // in the parser has to be made here too. A missing value and an empty one are different errors:
  // {"--look"} reports that a value is needed, while {"--look", ""} reaches the name check and is
  // reported as an unknown look.
  const std::pair<Args, std::string> cases[] = {
      {{"--window", "320"}, "invalid value '320' for --window (expected WIDTHxHEIGHT)"},
      {{"--window", "0x180"}, "invalid value '0x180' for --window (expected WIDTHxHEIGHT)"},
      {{"--ui-size", "12x-4"}, "invalid value '12x-4' for --ui-size (expected WIDTHxHEIGHT)"},
      {{"--window"}, "--window needs a value"},
      {{"--hd", "maybe"}, "invalid value 'maybe' for --hd (expected on or off)"},
      {{"--render-mode", "3"}, "invalid value '3' for --render-mode (expected 3d, classic, hd, 0, 1 or 2)"},
      {{"--render-mode", "flat"}, "invalid value 'flat' for --render-mode (expected 3d, classic, hd, 0, 1 or 2)"},
      {{"--data-dir", "/d"}, "unknown option '--data-dir' (see --help)"},
      {{"--look", "sepia"}, "unknown look 'sepia' (v2a, legacy)"},
      {{"--look", ""}, "unknown look '' (v2a, legacy)"},
      {{"--look"}, "--look needs a value"},
      {{"--look-file"}, "--look-file needs a value"},
      {{"--look-set"}, "--look-set needs a value"},
      // Every option that takes one of a few words refuses any other, naming the words.
      {{"--rt", "bogus"}, "invalid value 'bogus' for --rt (expected off, on, low, medium, high or ultra)"},
      {{"--rt", ""}, "invalid value '' for --rt (expected off, on, low, medium, high or ultra)"},
      {{"--ui-theme", "bogus"}, "invalid value 'bogus' for --ui-theme (expected v2a, auto or classic)"},
      {{"--ui-theme", "Classic"}, "invalid value 'Classic' for --ui-theme (expected v2a, auto or classic)"},
      {{"--v2a", "no"}, "invalid value 'no' for --v2a (expected on or off)"},
      {{"--v2a-models", "1"}, "invalid value '1' for --v2a-models (expected on or off)"},
      {{"--v2a-env", "yes"}, "invalid value 'yes' for --v2a-env (expected on or off)"},
      {{"--class", "paladin"},
       "invalid value 'paladin' for --class (expected warrior, rogue, sorcerer, monk, bard or barbarian)"},
      {{"--fps", "maybe"}, "invalid value 'maybe' for --fps (expected on or off)"},
      {{"--v2a-env-priority", "x"}, "invalid value 'x' for --v2a-env-priority (expected v2a, pack or hd)"},
  };
  for (const auto& [args, text] : cases) {
    auto o = parse_host_options(args);
    // This has to be an ASSERT: the next line reads the error, which exists only when parsing
    // failed. An accepted row therefore ends the test, and the rows after it are not tried.
    ASSERT_FALSE(o) << text;
    EXPECT_EQ(o.error().message, text);
  }
}

TEST(HostOptionsTest, WordOptionsTakeTheirWords) {
  // Words are stored as they were typed, so "Barbarian" keeps its capital. Class names ignore
  // case, whereas --ui-theme does not: "Classic" is among the refused values above.
  const HostOptions o = parse_ok({"--rt", "ultra", "--ui-theme", "classic", "--v2a-models", "off", "--v2a-env", "on",
                                  "--class", "Barbarian", "--v2a", "on", "--v2a-dir", "/v"});
  EXPECT_EQ(o.rt, "ultra");
  EXPECT_EQ(o.ui_theme, "classic");
  EXPECT_EQ(o.v2a_models, "off");
  EXPECT_EQ(o.v2a_env, "on");
  EXPECT_EQ(o.hero_class, "Barbarian");
  EXPECT_EQ(o.v2a_dir, "/v") << "--v2a on keeps the converted folder";
  // "off" and "on" share quality 0 and differ only in `enabled`, so a caller has to look at both
  // fields. "MED" shows that a short form is taken and that case does not matter; it gives the
  // same request as "medium".
  for (const auto& [word, enabled, quality] : {std::tuple{"off", false, 0},
                                               {"on", true, 0},
                                               {"medium", true, 1},
                                               {"MED", true, 1},
                                               {"high", true, 2},
                                               {"ultra", true, 3}}) {
    const auto request = rt_request_from_name(word);
    ASSERT_TRUE(request) << word;
    EXPECT_EQ(request->enabled, enabled) << word;
    EXPECT_EQ(request->quality, quality) << word;
  }
  // The result is the class's place, counted from 0, in the list that the --class error prints:
  // sorcerer is 2 and bard is 4. The spelling "sorceror" is taken too, and an empty name gives no
  // class at all.
  EXPECT_EQ(hero_class_from_name("sorceror"), 2);
  EXPECT_EQ(hero_class_from_name("BARD"), 4);
  EXPECT_FALSE(hero_class_from_name(""));
}

// The usage names every option the parser takes, and the modes that take the whole command line.
TEST(HostOptionsTest, UsageListsEveryOption) {
  // clang-format off
  constexpr std::string_view kEveryOption[] = {
      "--window", "--ui-size", "--offscreen", "--screenshot", "--screenshot-frame", "--render-mode",
      "--integer-scaling", "--render-scale", "--upscale-filter", "--upscale ", "--hero ", "--class", "--continue",
      "--hero-model", "--autoplay", "--hide-cursor", "--orbit", "--vr", "--hd ", "--hd-dir", "--fps", "--v2a-dir",
      "--v2a ", "--v2a-models", "--v2a-env ", "--v2a-env-priority", "--mapping", "--ui-theme", "--look ",
      "--look-file", "--look-set", "--rt ", "--brightness-setup", "--brightness-preview", "--script ",
      "--script-follow", "--script-observe", "--profile", "--rt-perf", "--mute", "-h, --help", "--import-v2-sounds",
      "--v2a-game-dir", "--sound-output-dir", "--bake-v2a-impostors", "--ashmourn", "--vhorak"};
  // clang-format on
  const std::string usage = host_usage();
  // The search is for a substring, which is why some entries end in a space: without it, "--hd"
  // would already be found inside "--hd-dir". The list is kept by hand, so a new option is checked
  // only once it has been added there.
  for (std::string_view option : kEveryOption)
    EXPECT_NE(usage.find(option), std::string::npos) << option << " is not in the usage";
}

// This build has no platform upscaler: native output at a render scale from 0.1 to 1.0 is all that passes,
// and a bad scale is named before a non-native upscaler.
TEST(HostOptionsTest, RenderScaleAndUpscalerFollowOneCheck) {
  const std::string scale_text = "--render-scale must be finite and between 0.1 and 1.0";
  // The refusal names what the player can do instead: native output, reduced by the host's own filter.
  const auto upscaler_text = [](std::string_view given) {
    // Builds the refusal for an upscaler whose name is known but which this build cannot run. An
    // unknown name gets a different message, as the "MetalFX" row shows.
    return fmt::format(
        "--upscale {}: this build has no platform upscaler; leave out --upscale (or give --upscale native) and use "
        "--render-scale with --upscale-filter fsr|bilinear, which scales the 3D view up itself",
        given);
  };
  // An empty text means that the command line must be accepted. Both bounds belong to the range:
  // 0.1 and 1.0 pass, 0.0999 and 1.0001 do not. "nan" and "inf" count as numbers and fail the
  // range check, while "half" is no number and fails earlier with its own message. In the row with
  // metalfx before nan the scale is still the one reported, so the order of the arguments does not
  // decide which error comes first.
  const std::pair<Args, std::string> cases[] = {
      {{"--render-scale", "0.1"}, ""},
      {{"--render-scale", "1.0"}, ""},
      {{"--render-scale", "0.75", "--upscale", "native"}, ""},
      {{"--render-scale", "0.0999"}, scale_text},
      {{"--render-scale", "1.0001"}, scale_text},
      {{"--render-scale", "nan"}, scale_text},
      {{"--render-scale", "inf"}, scale_text},
      {{"--render-scale", "-inf"}, scale_text},
      {{"--upscale", "metalfx", "--render-scale", "nan"}, scale_text},
      {{"--render-scale", "inf", "--upscale", "bilinear"}, scale_text},
      {{"--upscale", "bilinear"}, upscaler_text("bilinear")},
      {{"--upscale", "bilinear", "--render-scale", "0.5"}, upscaler_text("bilinear")},
      {{"--upscale", "metalfx", "--render-scale", "0.5"}, upscaler_text("metalfx")},
      {{"--upscale", "MetalFX"}, "unknown upscaler 'MetalFX'; use native, bilinear or metalfx"},
      {{"--upscale", "metalfx-spatial"}, "unknown upscaler 'metalfx-spatial'; use native, bilinear or metalfx"},
      {{"--render-scale", "half"}, "invalid value 'half' for --render-scale (expected auto or a number)"},
  };
  for (const auto& [args, text] : cases) {
    auto o = parse_host_options(args);
    // Success is turned into an empty string, so one comparison serves accepted and refused rows
    // alike. The failure text reads args[0] and args[1], so a row needs at least two arguments.
    EXPECT_EQ(o ? std::string() : o.error().message, text) << args[0] << " " << args[1];
  }
  EXPECT_EQ(parse_ok({"--render-scale", "0.1"}).render_scale, 0.1f);

  // std::nullopt marks a name that must be refused. The match is exact, with neither trimming nor
  // case folding: " native" and "Native" both fail. parse_upscale_filter, tested below, does trim.
  const std::pair<std::string, std::optional<Upscaler>> names[] = {
      {"native", Upscaler::Native},   {"bilinear", Upscaler::Bilinear},
      {"metalfx", Upscaler::Metalfx}, {"MetalFX", std::nullopt},
      {"Native", std::nullopt},       {" native", std::nullopt},
      {"native ", std::nullopt},      {"", std::nullopt},
  };
  for (const auto& [name, upscaler] : names) {
    const auto parsed = parse_upscaler(name);
    if (upscaler) {
      EXPECT_EQ(parsed, *upscaler) << name;
    } else {
      ASSERT_FALSE(parsed) << name;
      EXPECT_EQ(parsed.error().message, "unknown upscaler '" + name + "'; use native, bilinear or metalfx");
    }
  }
}

TEST(HostOptionsTest, TheStartUpLineNamesTheUpscaleMode) {
  // The printed mode is not always the option's word: Metalfx appears as "metalfx-spatial", a
  // spelling that --upscale itself refuses. A whole scale is printed without decimals, so 1.0f
  // becomes "1".
  EXPECT_EQ(upscale_mode_line(Upscaler::Native, 1.0f),
            "upscale mode=native scale=1 adaptive=false interpolation=false");
  EXPECT_EQ(upscale_mode_line(Upscaler::Metalfx, 0.75f),
            "upscale mode=metalfx-spatial scale=0.75 adaptive=false interpolation=false");
  EXPECT_EQ(upscale_mode_line(Upscaler::Bilinear, 0.1f),
            "upscale mode=bilinear scale=0.1 adaptive=false interpolation=false");

  // The line goes to the module's own logger.
  std::ostringstream seen;
  // log_upscale_mode has to reach this same logger, which outlives the test. The extra sink refers
  // to the local stream `seen`, so it must be removed before the test ends, or a later log line
  // would write to a dead stream.
  const auto logger = module_logger("skarvendel_host::app::upscale");
  const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(seen);
  // The pattern is set on this sink alone, so the logger's other sinks keep their format. It
  // prints the logger's name, the level and the text, which leaves out the time and makes the
  // exact comparison below possible.
  sink->set_pattern("%n %l %v");
  logger->sinks().push_back(sink);
  const auto level = logger->level();
  // The line is logged at info level and would be dropped if the logger were set any higher. The
  // old level is put back afterwards so that other tests see the logger as it was.
  logger->set_level(spdlog::level::info);
  log_upscale_mode(parse_ok({}));
  logger->set_level(level);
  // pop_back removes the last sink, which is the one added above as long as nothing else is pushed
  // in between.
  logger->sinks().pop_back();
  EXPECT_EQ(seen.str(),
            "skarvendel_host::app::upscale info upscale mode=native scale=1 adaptive=false interpolation=false\n");
}

TEST(HostOptionsTest, UpscaleFilterNamesAreExactAfterTrimming) {
  // Several words lead to one filter: "linear" means Bilinear, while "easu" and "sharp" mean Fsr.
  // Surrounding spaces are ignored but case is not, so "FSR" is refused.
  const std::pair<std::string_view, std::optional<UpscaleFilter>> cases[] = {
      {" bilinear ", UpscaleFilter::Bilinear},
      {"linear", UpscaleFilter::Bilinear},
      {"fsr", UpscaleFilter::Fsr},
      {"easu", UpscaleFilter::Fsr},
      {"sharp", UpscaleFilter::Fsr},
      {"FSR", std::nullopt},
  };
  for (const auto& [text, filter] : cases) {
    const auto parsed = parse_upscale_filter(text);
    // A failed parse becomes std::nullopt, so accepted and refused names go through the same
    // comparison.
    EXPECT_EQ(parsed ? std::optional(*parsed) : std::nullopt, filter) << text;
  }
  // The message quotes the name after trimming: " FSR " is reported as 'FSR'. Here the error is
  // the text itself, not an object with a `message` as in parse_upscaler.
  EXPECT_EQ(parse_upscale_filter(" FSR ").error(), "unknown upscale filter 'FSR'; use fsr or bilinear");
}

TEST(HostOptionsTest, SkarvendelMuteSilencesWhenSetToAnythingButZero) {
  // nullptr stands for a variable that is not set. The value is compared as text, not as a number,
  // so "0" leaves the sound on but "00" mutes. Passing the value in keeps the test away from the
  // process's real environment.
  const std::pair<const char*, bool> cases[] = {{nullptr, false}, {"", false},   {"0", false},
                                                {"1", true},      {"yes", true}, {"00", true}};
  for (const auto& [value, mute] : cases) EXPECT_EQ(mute_requested_by_env(value), mute) << (value ? value : "unset");
}

TEST(CoreArgsTest, BuildsTheListInItsFixedOrder) {
  HostOptions o;
  o.game_args = {"--data-dir", "/d"};
  o.hero = "Aria";
  o.hero_class = "rogue";
  o.continue_game = true;
  o.hide_cursor = true;
  o.hd = true;
  o.hd_dir = "/hd";
  o.fps = false;
  o.vr = true;
  // The whole list is compared, so a switch that is moved, added or dropped fails the test. The
  // game's own arguments come first, then the --host switches, and the "--set" pairs last. With hd
  // on, the folder and the setting are both passed.
  EXPECT_EQ(build_core_args(o, "/assets"), (Args{"--data-dir",
                                                 "/d",
                                                 "--host-hero",
                                                 "Aria",
                                                 "--host-class",
                                                 "rogue",
                                                 "--host-continue",
                                                 "--host-hide-cursor",
                                                 "--host-hd-dir",
                                                 "/hd",
                                                 "--host-assets-dir",
                                                 "/assets",
                                                 "--set",
                                                 "Graphics.HD Graphics=1",
                                                 "--set",
                                                 "Graphics.Host FPS=0",
                                                 "--set",
                                                 "Graphics.Camera Mode=1",
                                                 "--set",
                                                 "VR.Enabled=1"}));
}

TEST(CoreArgsTest, OptionalPartsFollowTheirConditions) {
  struct Case {
    const char* name;
    HostOptions options;
    std::string assets;
    Args expected;
  };
  // Neither the class nor the continue flag has any effect without a hero name, so this case
  // expects an empty list.
  HostOptions class_without_hero;
  class_without_hero.hero_class = "rogue";
  class_without_hero.continue_game = true;
  // With HD switched off the folder is left out even though it is given. With HD unset, the next
  // case, the folder is passed but no "HD Graphics" setting is.
  HostOptions hd_off;
  hd_off.hd = false;
  hd_off.hd_dir = "/hd";
  HostOptions hd_unset;
  hd_unset.hd_dir = "/hd";
  // Both switches are already among the game's arguments, so neither "/assets" nor "/hd" is added
  // and the player's own values stay the only ones.
  HostOptions given;
  given.game_args = {"--host-assets-dir", "/mine", "--host-hd-dir", "/hd2"};
  given.hd_dir = "/hd";
  const Case cases[] = {
      {"class and continue only with a hero", class_without_hero, "", {}},
      {"HD off", hd_off, "", {"--host-no-hd", "--set", "Graphics.HD Graphics=0"}},
      {"HD unset with a folder", hd_unset, "", {"--host-hd-dir", "/hd"}},
      {"switches already given are kept", given, "/assets", {"--host-assets-dir", "/mine", "--host-hd-dir", "/hd2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(build_core_args(c.options, c.assets), c.expected) << c.name;
}

TEST(CoreArgsTest, OffscreenRunsGetScratchConfigAndSaveFolders) {
  // The path repeats the name that build_core_args makes from the temp folder and the process id,
  // so the two must change together. Anything left there is removed first, so that the folders
  // found below were made by this call.
  const auto scratch = std::filesystem::temp_directory_path() / ("skarvendel-host-run-" + std::to_string(::getpid()));
  std::filesystem::remove_all(scratch);
  HostOptions o;
  o.offscreen = true;
  // Building the list also has an effect on disk: the config and save folders named in it are
  // created, as the two checks after this show.
  EXPECT_EQ(build_core_args(o, ""),
            (Args{"--config-dir", (scratch / "config").string(), "--save-dir", (scratch / "save").string()}));
  EXPECT_TRUE(std::filesystem::is_directory(scratch / "config"));
  EXPECT_TRUE(std::filesystem::is_directory(scratch / "save"));

  // A scripted run whose game arguments name a config folder keeps it and only gets the save folder.
  HostOptions scripted;
  // A script alone is enough to ask for scratch folders; `offscreen` stays false here.
  scripted.script = "run.txt";
  scripted.game_args = {"--config-dir", "/cfg"};
  EXPECT_EQ(build_core_args(scripted, ""), (Args{"--config-dir", "/cfg", "--save-dir", (scratch / "save").string()}));
  std::filesystem::remove_all(scratch);
}

TEST(CoreArgsTest, AScratchFolderThatIsALinkIsNotUsed) {
  const auto scratch = std::filesystem::temp_directory_path() / ("skarvendel-host-run-" + std::to_string(::getpid()));
  const auto elsewhere =
      std::filesystem::temp_directory_path() / ("skarvendel-host-elsewhere-" + std::to_string(::getpid()));
  std::filesystem::remove_all(scratch);
  std::filesystem::remove_all(elsewhere);
  std::filesystem::create_directories(elsewhere);
  // The link points to a folder that exists, so writing through it would succeed. Only the empty
  // `elsewhere` at the end shows that it was not followed.
  std::filesystem::create_directory_symlink(elsewhere, scratch);
  HostOptions o;
  o.offscreen = true;
  o.game_args = {"--data-dir", "/d"};
  // When the scratch folder cannot be used, the list holds just the game's arguments, with no
  // --config-dir or --save-dir.
  EXPECT_EQ(build_core_args(o, ""), (Args{"--data-dir", "/d"}));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "nothing is created through the link";
  // remove deletes the link itself and leaves its target, which is why `elsewhere` is removed
  // separately.
  std::filesystem::remove(scratch);
  std::filesystem::remove_all(elsewhere);
}

TEST(CoreArgsTest, AssetsFolderBesideTheProgramNeedsTheSpellTable) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("skarvendel-host-assets-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets" / "txtdata" / "spells");
  // The folder exists but the table does not yet, so this place must not be chosen. What is
  // returned instead is left open.
  EXPECT_NE(find_core_assets_dir(dir), (dir / "assets").string());
  { std::ofstream(dir / "assets" / "txtdata" / "spells" / "spelldat.tsv") << "x"; }
  // The file holds a single "x", so its presence is enough and its content is not checked.
  EXPECT_EQ(find_core_assets_dir(dir), (dir / "assets").string());
  std::filesystem::remove_all(dir);
}

TEST(OfflineCaptureTest, TheFixedClockNeedsAnOffscreenScriptedRunAndARateFromOneTo120) {
  // `capture` meets every condition. The two copies below each change one thing, so a refused "30"
  // can be put down to that one difference.
  HostOptions capture;
  capture.offscreen = true;
  capture.script = "run.txt";
  HostOptions windowed = capture;
  windowed.offscreen = false;
  HostOptions unscripted = capture;
  unscripted.script.reset();
  struct Case {
    // Points to one of the three locals above, so they have to outlive the table.
    const HostOptions* options;
    const char* env;
    // std::nullopt means that no fixed rate is used. Both ends of the range count, so 1 and 120
    // pass while 0.5 and 120.5 do not, and the whole text must be a number, which rules out
    // "30fps".
    std::optional<double> rate;
  };
  // clang-format off
  const Case cases[] = {
      {&capture, "30", 30.0},  {&capture, "1", 1.0},         {&capture, "120", 120.0}, {&capture, "120.5", std::nullopt},
      {&capture, "0.5", std::nullopt}, {&capture, "nan", std::nullopt}, {&capture, "30fps", std::nullopt},
      {&capture, "", std::nullopt},    {&capture, nullptr, std::nullopt}, {&windowed, "30", std::nullopt},
      {&unscripted, "30", std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(offline_capture_rate(*c.options, c.env), c.rate) << (c.env ? c.env : "(unset)");
}

}  // namespace
}  // namespace skarvendel_host
