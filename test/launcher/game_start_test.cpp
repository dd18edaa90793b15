// The game start: the host's and the classic core's argument lists, the environment, the start of
// stand-in games (shell scripts) with their output in game.log and their ends as status texts, and the
// background polling of job events.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "app/background_work.hpp"
#include "app/game_start.hpp"
#include "launcher/job_fixture.hpp"
#include "native/window.hpp"
#include "settings/legacy_options.hpp"

namespace {

using namespace launcher::app;
using launcher::assets::SetupCheck;
using launcher::assets::SetupStatus;
using launcher::settings::GameRuntime;
using launcher::settings::Settings;
using launcher::settings::SoundPack;
using launcher::test::ends_soon;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::write_text;
namespace fs = std::filesystem;
namespace jobs = launcher::jobs;
using Args = std::vector<std::string>;

// The last value is the `ok` flag that the launch check reads; the cases below clear it, or the
// path, to make one item unready.
SetupStatus ready(const fs::path& folder) { return {"ready", folder, true}; }

// Everything ready: the executable, the data, the HD pack, the converted art and every sound pack.
SetupCheck all_ready() {
  // Tests start from this complete record and spoil single items, so a refused launch can come
  // only from the item that a case changed.
  SetupCheck r;
  r.executable = ready("/games/skarvendel_host");
  r.data = ready("/data");
  r.hd = ready("/hd");
  r.models = ready("/cache/glb");
  r.environment = ready("/cache/glb");
  r.interface = ready("/cache/glb");
  r.portal = ready("/cache/glb");
  r.v2_sounds = ready("/sounds/v2sounds");
  r.v2a_classic_sounds = ready("/sounds/v2a-sounds-classic");
  r.v2a_remastered_sounds = ready("/sounds/v2a-sounds-advanced");
  return r;
}

// Fields not set here keep their defaults, and the expected lists rely on them: HD art, characters
// and world on, ray tracing off, the original sounds.
Settings host_settings() {
  Settings s = launcher::settings::default_settings();
  s.game = "/games/skarvendel_host";
  s.runtime = GameRuntime::Nerith;
  s.data_dir = "/data";
  s.hd_dir = "/hd";
  s.v2a_dir = "/cache";
  s.resolution = {1920, 1080};
  return s;
}

Args concat(std::initializer_list<Args> parts) {
  Args out;
  for (const Args& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The classic options of a fresh settings record, as "--set" pairs (their own test is the options'.)
Args legacy_sets() { return launcher::settings::legacy_option_set_arguments(launcher::settings::LegacyOptions{}); }

// The number goes into "Audio.Sound Pack", and at most one of the three mod switches is 1. For
// pack 2 that is "Mods.v2a-sounds-classic=1" with the other two at 0; pack 0 leaves all three at
// 0.
Args sound_sets(int pack) {
  return {"--set", "Audio.Sound Pack=" + std::to_string(pack),
          "--set", std::string("Mods.v2sounds=") + (pack == 1 ? "1" : "0"),
          "--set", std::string("Mods.v2a-sounds-classic=") + (pack == 2 ? "1" : "0"),
          "--set", std::string("Mods.v2a-sounds-advanced=") + (pack == 3 ? "1" : "0")};
}

// In the host's lists, "--" separates the host's own options from those of the game core. The
// classic core gets only the second kind, so its list has no "--". The lists are compared whole,
// so a change of order fails just as a missing option does.
TEST(GameStart, ArgumentListsForTheHostAndTheClassicCore) {
  struct Case {
    const char* name;
    std::function<void(Settings&, SetupCheck&)> change;
    Args expected;
  };
  // For the host the core's picture size equals "--ui-size", 1280x720, whatever the window
  // measures; the chosen resolution of 1920x1080 appears only in "--window".
  const Args host_tail_720 = {"--set", "Graphics.Width=1280", "--set", "Graphics.Height=720"};
  const std::vector<Case> cases = {
      {"everything on and ready", [](Settings&, SetupCheck&) {},
       concat({{"--render-mode",
                "hd",
                "--hd",
                "on",
                "--window",
                "1920x1080",
                "--ui-size",
                "1280x720",
                "--rt",
                "off",
                "--v2a-models",
                "on",
                "--v2a-env",
                "on",
                "--v2a-dir",
                "/cache/glb",
                "--hd-dir",
                "/hd",
                "--",
                "--vhorak",
                "--remember-launch-options",
                "--data-dir",
                "/data"},
               legacy_sets(),
               sound_sets(0),
               host_tail_720})},
      {"sequel art off with the remastered pack chosen: counts as the original pack",
       [](Settings& s, SetupCheck&) {
         // This switch overrules the character, world and sound choices: both art options turn
         // off, "--v2a off" and the classic theme are added, "--v2a-dir" is left out, and the
         // remastered pack is passed as pack 0. The ray tracing option carries the quality name
         // when it is on.
         s.use_v2a = false;
         s.sound_pack = SoundPack::V2aRemastered;
         s.rt = true;
         s.rt_quality = "high";
         s.render_mode = "3d";
       },
       concat({{"--render-mode",
                "3d",
                "--hd",
                "on",
                "--window",
                "1920x1080",
                "--ui-size",
                "1280x720",
                "--rt",
                "high",
                "--v2a-models",
                "off",
                "--v2a-env",
                "off",
                "--v2a",
                "off",
                "--ui-theme",
                "classic",
                "--hd-dir",
                "/hd",
                "--",
                "--vhorak",
                "--remember-launch-options",
                "--data-dir",
                "/data"},
               legacy_sets(),
               sound_sets(0),
               host_tail_720})},
      {"characters ready, world not: the characters' folder, world off",
       [](Settings& s, SetupCheck& r) {
         // The world is both switched off and missing. An item that is switched off does not block
         // the start, so the launch succeeds and still passes the folder for the characters. With
         // HD art off, "--hd-dir" disappears as well.
         s.use_environment = false;
         s.use_hd = false;
         r.environment = {"missing", "/cache/glb", false};
       },
       concat({{"--render-mode",
                "hd",
                "--hd",
                "off",
                "--window",
                "1920x1080",
                "--ui-size",
                "1280x720",
                "--rt",
                "off",
                "--v2a-models",
                "on",
                "--v2a-env",
                "off",
                "--v2a-dir",
                "/cache/glb",
                "--",
                "--vhorak",
                "--remember-launch-options",
                "--data-dir",
                "/data"},
               legacy_sets(),
               sound_sets(0),
               host_tail_720})},
      {"the sequel's sounds from a chosen folder",
       [](Settings& s, SetupCheck&) {
         // A chosen sound folder adds "--sound-dir" after the data folder, ahead of the "--set"
         // pairs.
         s.sound_dir = "/sounds";
         s.sound_pack = SoundPack::V2;
         s.use_hd = false;
       },
       concat({{"--render-mode",
                "hd",
                "--hd",
                "off",
                "--window",
                "1920x1080",
                "--ui-size",
                "1280x720",
                "--rt",
                "off",
                "--v2a-models",
                "on",
                "--v2a-env",
                "on",
                "--v2a-dir",
                "/cache/glb",
                "--",
                "--vhorak",
                "--remember-launch-options",
                "--data-dir",
                "/data",
                "--sound-dir",
                "/sounds"},
               legacy_sets(),
               sound_sets(1),
               host_tail_720})},
      {"the classic core: its own options only, with its own window size",
       [](Settings& s, SetupCheck&) {
         // Here "--hd" stands without a value and is matched by a "--set" pair, and width and
         // height come from the chosen resolution, 1024x768, instead of the fixed 1280x720. The
         // classic sound pack stays pack 2.
         s.runtime = GameRuntime::Classic;
         s.resolution = {1024, 768};
         s.sound_pack = SoundPack::V2aClassic;
       },
       concat({{"--vhorak", "--remember-launch-options", "--data-dir", "/data", "--hd", "--hd-dir", "/hd", "--set",
                "Graphics.HD Graphics=1"},
               legacy_sets(),
               sound_sets(2),
               {"--set", "Graphics.Width=1024", "--set", "Graphics.Height=768"}})},
  };
  for (const Case& c : cases) {
    // Both records are built anew for each case, so one case's changes do not reach the next.
    Settings s = host_settings();
    SetupCheck r = all_ready();
    c.change(s, r);
    const auto launch = build_host_launch(s, {}, r);
    // The assertion has to come before the dereferences below, since a refused launch holds only
    // an error text.
    ASSERT_TRUE(launch) << c.name << ": " << launch.error();
    EXPECT_EQ(launch->program, fs::path("/games/skarvendel_host")) << c.name;
    EXPECT_EQ(launch->args, c.expected) << c.name;
  }
}

// Each case spoils the complete setup and expects the one text shown to the player. The case with
// both the data and the HD pack unready fixes their order: the data is reported first.
TEST(GameStart, TheFirstUnreadyItemNamesWhatToDo) {
  struct Case {
    std::function<void(Settings&, SetupCheck&)> change;
    const char* message;
  };
  const std::vector<Case> cases = {
      {[](Settings&, SetupCheck& r) { r.executable.ok = false; }, "Choose the game executable in Launch options"},
      {[](Settings&, SetupCheck& r) { r.executable.path.reset(); }, "The game executable could not be resolved"},
      {[](Settings&, SetupCheck& r) {
         r.data.ok = false;
         r.hd.ok = false;
       },
       "Select your Vhorak game data before playing"},
      {[](Settings& s, SetupCheck& r) {
         // Which sound text appears depends on the pack and on the sound folder. The sequel's own
         // sounds ask for a folder; the two V2A packs ask for an import while no folder is chosen,
         // and for another folder once one is, as the third sound case shows.
         s.sound_pack = SoundPack::V2;
         r.v2_sounds.ok = false;
       },
       "Choose a folder with the imported Vhorak II sounds in Sounds, or choose Vhorak (original)"},
      {[](Settings& s, SetupCheck& r) {
         s.sound_pack = SoundPack::V2aClassic;
         r.v2a_classic_sounds.ok = false;
       },
       "Import the selected sound pack in Sounds, or choose Vhorak (original)"},
      {[](Settings& s, SetupCheck& r) {
         s.sound_pack = SoundPack::V2aRemastered;
         s.sound_dir = "/sounds";
         r.v2a_remastered_sounds.ok = false;
       },
       "Choose a folder with the imported V2A sound pack in Sounds, or choose Vhorak (original)"},
      {[](Settings&, SetupCheck& r) { r.hd.ok = false; },
       "The selected HD pack needs attention; import it again or switch HD art off"},
      {[](Settings&, SetupCheck& r) { r.models.ok = false; },
       "V2A characters are incomplete; import them or switch characters off"},
      {[](Settings&, SetupCheck& r) { r.environment.ok = false; },
       "V2A world assets are incomplete; import them or switch world assets off"},
  };
  for (const Case& c : cases) {
    Settings s = host_settings();
    SetupCheck r = all_ready();
    c.change(s, r);
    const auto launch = build_host_launch(s, {}, r);
    ASSERT_FALSE(launch) << c.message;
    EXPECT_EQ(launch.error(), c.message);
  }
  // The classic core does not need the sequel's art.
  Settings s = host_settings();
  // With the host runtime the same record is refused because of the incomplete characters.
  s.runtime = GameRuntime::Classic;
  SetupCheck r = all_ready();
  r.models.ok = false;
  EXPECT_TRUE(build_host_launch(s, {}, r));
}

// All three variables are listed for removal in each case, also when nothing is added and for the
// classic core. A value the launcher itself inherited therefore does not pass for a choice made in
// the settings.
TEST(GameStart, TheEnvironmentCarriesTheCompanionChoicesToTheHostOnly) {
  using launcher::settings::CompanionAi;
  const std::vector<std::string> removed = {"SK_VOICE_MICROPHONE", "SK_QUILLIMAR_SOLO_PARTY", "SK_COMPANION_AI"};
  struct Case {
    GameRuntime runtime;
    bool companions, voice;
    CompanionAi ai;
    std::optional<std::string> microphone;
    std::vector<std::pair<std::string, std::string>> added;
  };
  // Voice alone is enough to switch the solo party on, as the third and fourth cases show. The
  // microphone is passed only when voice is on and a name is set: the second case has a name
  // without voice, the fourth voice without a name. The pairs are compared in order.
  const std::vector<Case> cases = {
      {GameRuntime::Nerith, false, false, CompanionAi::BuiltIn, "Mic", {}},
      {GameRuntime::Nerith, true, false, CompanionAi::BuiltIn, "Mic", {{"SK_QUILLIMAR_SOLO_PARTY", "1"}}},
      {GameRuntime::Nerith,
       false,
       true,
       CompanionAi::Quillimar,
       "Mic",
       {{"SK_QUILLIMAR_SOLO_PARTY", "1"}, {"SK_COMPANION_AI", "quillimar"}, {"SK_VOICE_MICROPHONE", "Mic"}}},
      {GameRuntime::Nerith, false, true, CompanionAi::BuiltIn, std::nullopt, {{"SK_QUILLIMAR_SOLO_PARTY", "1"}}},
      {GameRuntime::Nerith, false, false, CompanionAi::Quillimar, std::nullopt, {{"SK_COMPANION_AI", "quillimar"}}},
      {GameRuntime::Classic, true, true, CompanionAi::Quillimar, "Mic", {}},
  };
  for (const Case& c : cases) {
    Settings s = host_settings();
    s.runtime = c.runtime;
    s.companions = c.companions;
    s.companion_voice = c.voice;
    s.companion_ai = c.ai;
    s.voice_microphone = c.microphone;
    const GameEnvironment env = game_environment(s);
    EXPECT_EQ(env.removed, removed);
    EXPECT_EQ(env.added, c.added);
  }
}

// The folder is recognised by the spell table inside it. With no such file there is no result;
// "Resources" one level above the program's folder is found next; "assets" beside the program then
// wins, although "Resources" still exists.
TEST(GameStart, TheHostAssetsFolderAndTheStartFailureText) {
  const TempDir dir("assets");
  write_text(dir / "bin/skarvendel_host", "#!/bin/sh\n");
  EXPECT_EQ(host_assets_dir(dir / "bin/skarvendel_host"), std::nullopt);
  write_text(dir / "Resources/txtdata/spells/spelldat.tsv", "x");
  // Path comparison goes by the text of the parts, so the expected path must keep its ".." just as
  // the function returns it.
  EXPECT_EQ(host_assets_dir(dir / "bin/skarvendel_host"), dir / "bin/../Resources");
  write_text(dir / "bin/assets/txtdata/spells/spelldat.tsv", "x");
  EXPECT_EQ(host_assets_dir(dir / "bin/skarvendel_host"), dir / "bin/assets");

  // The error number is a parameter of its own, so the additional Windows sentence for 740 can be
  // checked on any system.
  EXPECT_EQ(start_failure_text("/g/host", "Permission denied (os error 13)", 13),
            "Could not start /g/host: Permission denied (os error 13).");
  EXPECT_TRUE(start_failure_text("/g/host", "elevation", 740)
                  .ends_with(". Windows requires administrator permission for this executable. Remove its 'Run this "
                             "program as an administrator' compatibility setting, or start the launcher with the same "
                             "permission."));
}

// A launcher record whose latest setup check is ready and taken for its settings, with a stand-in game.
class StandInGame : public ::testing::Test {
 protected:
  // Settings, log and mods all lie in the temporary folder, so a start in these tests leaves the
  // user's own launcher files alone.
  void SetUp() override {
    app_.dirs.launcher = dir_ / "launcher";
    app_.dirs.mods = dir_ / "mods";
    app_.settings_path = dir_ / "settings.json";
    app_.settings = launcher::settings::default_settings();
  }
  // The script first writes its arguments, one to a line, to a file named after itself with
  // ".args" added, and then runs `body`. printf repeats its format for each argument, which gives
  // the separate lines.
  void use_game(const std::string& body) {
    const fs::path game = dir_ / "bin/skarvendel_host";
    write_text(game, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n" + body);
    ::chmod(game.c_str(), 0755);
    app_.settings.game = game;
    app_.settings.data_dir = "/data";
    SetupCheck r;
    r.executable = ready(game);
    r.data = ready("/data");
    app_.setup_check = r;
    // The snapshot must be taken after the settings are complete. start_game compares the two, and
    // a difference makes it ask for a new check instead of starting the game.
    app_.last_check_snapshot = launch_snapshot(app_.settings);
  }
  fs::path game() const { return dir_ / "bin/skarvendel_host"; }
  // Splits the file the script wrote. "a\nb\n" gives two entries and no empty third one, and a
  // last line without a newline is still taken whole. An argument that itself held a newline would
  // come back as two.
  Args game_args() const {
    Args lines;
    std::string text = read_text(game().string() + ".args");
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t nl = text.find('\n', at);
      lines.push_back(text.substr(at, nl - at));
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
  }
  // Polls until the game has ended, as the window's frames do.
  void poll_until_ended() {
    // The record of the child is cleared by the polling, not by the end of the process alone, so
    // the loop has to poll. It gives up after 1000 rounds of 5 ms, about five seconds.
    for (int i = 0; i < 1000 && app_.child; ++i) {
      poll_background_work(app_);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A failed assertion leaves only this helper; the test that called it goes on.
    ASSERT_FALSE(app_.child) << "the stand-in game did not end";
  }

  // Members are destroyed in reverse order, so the launcher record goes first, while the folder
  // with its log and settings still exists.
  TempDir dir_{"game"};
  LauncherApp app_;
};

// The same record and log path serve all three runs, and after each the log holds just that run's
// two lines, so a start must empty the log and not append to it.
TEST_F(StandInGame, EachEndOfTheGameShowsItsStatusAndTheLogHoldsItsOutput) {
  struct Case {
    const char* body;
    Status expected;  // "{log}" stands for the game log's path
  };
  // A normal end gives a plain text without the log's path. A nonzero exit code and a signal both
  // count as errors and name the log. The third script kills itself, since "$$" is its own process
  // number.
  const std::vector<Case> cases = {
      {"echo 'to the log'\necho 'an error line' >&2\nexit 0\n", {"Game closed.", false}},
      {"echo 'to the log'\necho 'an error line' >&2\nexit 1\n",
       {"The game exited with exit code: 1. Game log: {log}", true}},
      {"echo 'to the log'\necho 'an error line' >&2\nkill -9 $$\n",
       {"The game exited with signal: 9 (SIGKILL). Game log: {log}", true}},
  };
  for (const Case& c : cases) {
    use_game(c.body);
    start_game(app_, false);
    // Checked before the first poll, while the record of the child is certain to be there even if
    // the script has already finished.
    EXPECT_EQ(app_.status, (Status{"Game running.", false}));
    ASSERT_TRUE(app_.child);
    poll_until_ended();
    const fs::path log = dir_ / "launcher/game.log";
    std::string expected = c.expected.text;
    if (const auto at = expected.find("{log}"); at != std::string::npos) expected.replace(at, 5, log.string());
    EXPECT_EQ(app_.status, (Status{expected, c.expected.error})) << c.body;
    EXPECT_EQ(app_.game_log_path, log);
    // Standard output and standard error go to the same file, in the order in which the script
    // wrote them.
    EXPECT_EQ(read_text(log), "to the log\nan error line\n");
  }
  // The saved settings were written before the start.
  EXPECT_TRUE(fs::exists(dir_ / "settings.json"));
}

TEST_F(StandInGame, JoinAndResumeAreTheLastArgumentsOfTheHost) {
  use_game("exit 0\n");
  // A join is pending and the second argument of start_game asks for a resume as well. The join
  // wins: its address comes last and "--host-resume-last" is absent.
  app_.pending_join = std::string(64, 'a');
  start_game(app_, true);
  poll_until_ended();
  Args args = game_args();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.back(), "skarvendel://join/" + std::string(64, 'a'));
  EXPECT_EQ(std::count(args.begin(), args.end(), "--host-resume-last"), 0);
  EXPECT_FALSE(app_.pending_join);

  // The first start used up the pending join, so the same call now ends with the resume option.
  // Were the join kept, each later start would try to join again.
  start_game(app_, true);
  poll_until_ended();
  args = game_args();
  EXPECT_EQ(args.back(), "--host-resume-last");
}

TEST_F(StandInGame, ChangedFoldersRequestACheckInsteadOfAStart) {
  use_game("exit 0\n");
  app_.operations.converted_cache_status = [](const jobs::RefreshStatus&, jobs::JobContext&) { return SetupCheck{}; };
  // Changed after use_game took its snapshot, so the ready check on record no longer belongs to
  // these settings.
  app_.settings.data_dir = "/other";
  start_game(app_, false);
  EXPECT_FALSE(app_.child);
  // The old result is dropped at once and the snapshot already shows the new folder, so the
  // running check counts for the settings as they are now.
  EXPECT_FALSE(app_.setup_check);
  ASSERT_TRUE(app_.job);
  EXPECT_EQ(app_.job_label, "Preparing\u2026");
  EXPECT_EQ(app_.last_check_snapshot.data_dir, fs::path("/other"));
  // The script writes this file as its first action, so its absence shows that the game was not
  // run at all.
  EXPECT_FALSE(fs::exists(game().string() + ".args"));
}

TEST_F(StandInGame, AProgramThatCannotStartIsNamedInTheStatus) {
  use_game("exit 0\n");
  ::chmod(game().c_str(), 0644);
  // use_game makes the script executable, so the mode has to be taken away after it. The file
  // still exists and the check still says ready; only the start itself can notice, and it must
  // leave no child behind.
  start_game(app_, false);
  EXPECT_FALSE(app_.child);
  EXPECT_EQ(app_.status, (Status{"Could not start " + game().string() + ": Permission denied (os error 13).", true}));
}

TEST_F(StandInGame, NoGameOutlivesTheClosedLauncher) {
  // The game starts a helper of its own and waits for it.
  use_game("sleep 60 &\necho $$ $! > \"$0.pids\"\nwait\n");
  start_game(app_, false);
  ASSERT_TRUE(app_.child);
  const fs::path pids = game().string() + ".pids";
  // Waits for the newline and not just for the file, since the shell creates the file before it
  // writes the numbers and a read in between would find nothing to parse.
  for (int i = 0; i < 500 && read_text(pids).find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_t game_pid = 0, helper_pid = 0;
  ASSERT_EQ(std::sscanf(read_text(pids).c_str(), "%d %d", &game_pid, &helper_pid), 2);
  // The helper is a child of the game and not of the launcher, so ending the game's process alone
  // would leave its 60 second sleep running. Both numbers are checked for that reason.
  launcher::native::on_launcher_exit(app_);
  EXPECT_FALSE(app_.child);
  EXPECT_TRUE(ends_soon(game_pid));
  EXPECT_TRUE(ends_soon(helper_pid));
}

// A job handle over a channel the test fills itself.
struct QueuedJob {
  // The channel has room for 1000 messages, more than any test here queues, so the test can send
  // everything before the first poll takes something out.
  std::pair<jobs::Sender<jobs::WorkerMessage>, jobs::Receiver<jobs::WorkerMessage>> channel =
      jobs::make_channel<jobs::WorkerMessage>(1000);
  // Stays false here; the tests end a job through its Finished message.
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  // Moves the receiving end out, so it can be called once for each object. The sending end stays
  // behind, and a test can go on sending while the launcher holds the handle.
  jobs::JobHandle handle() { return {std::move(channel.second), {}, done}; }
};

TEST(BackgroundWork, AtMost128EventsAFrameInOrder) {
  LauncherApp app;
  QueuedJob queued;
  for (int i = 0; i < 300; ++i) {
    // Even numbers are log lines and odd ones are progress, so a batch of 128 messages holds 64 of
    // each.
    if (i % 2 == 0) {
      ASSERT_TRUE(queued.channel.first.send(jobs::Log{"line " + std::to_string(i)}));
    } else {
      ASSERT_TRUE(queued.channel.first.send(jobs::Progress{"Converting", static_cast<std::uint64_t>(i), 300}));
    }
  }
  app.job = queued.handle();
  poll_background_work(app);
  // The first call takes messages 0 to 127: their 64 even numbers are in the log and 172 messages
  // still wait. The limit keeps a talkative job from holding up a frame.
  EXPECT_EQ(app.import_log.size(), 64u);
  EXPECT_EQ(app.job->messages.size(), 300u - 128u);
  poll_background_work(app);
  // After 128 and 128 messages this third call takes the last 44. An empty channel does not end
  // the job, because no Finished message has come yet.
  poll_background_work(app);
  ASSERT_TRUE(app.job);
  std::vector<std::string> expected;
  // 150 lines, 0 to 298, all kept and in the order they were sent.
  for (int i = 0; i < 300; i += 2) expected.push_back("line " + std::to_string(i));
  EXPECT_EQ(std::vector<std::string>(app.import_log.begin(), app.import_log.end()), expected);
  ASSERT_TRUE(app.job_progress);
  // Only the newest progress is kept; the last odd number sent was 299.
  EXPECT_EQ(app.job_progress->done, 299u);
  EXPECT_EQ(app.job_progress->total, 300u);
  EXPECT_EQ(app.job_label, "Converting");

  ASSERT_TRUE(queued.channel.first.send(jobs::Finished{launcher::fail("Conversion failed")}));
  // A job waiting behind the failed one is discarded and not started, and no check follows either,
  // so the launcher is idle after this single call. The error text goes to the status and also to
  // the end of the log.
  app.job_queue.push_back(jobs::ClearImportedAssets{});
  poll_background_work(app);
  EXPECT_FALSE(app.job);
  EXPECT_TRUE(app.job_queue.empty());
  EXPECT_EQ(app.status, (Status{"Conversion failed", true}));
  EXPECT_EQ(app.import_log.back(), "Conversion failed");
}

// Each case delivers one finished result in a single poll and looks at the status text, the
// changed settings and the job that follows.
TEST(BackgroundWork, JobResultsBecomeSettingsAndTexts) {
  struct Case {
    jobs::JobOutcome outcome;
    bool queued_after;
    Status status;
  };
  // The same HD result gives two texts: with another job waiting it announces the addition,
  // otherwise it reports the finished import. The flag in the art result chooses the "unchanged"
  // text, and the number of cleared folders chooses between "1 folder", "2 folders" and "Nothing
  // to clear".
  const std::vector<Case> cases = {
      {jobs::HdInstalled{"/lib/hd"}, true, {"Base pack copied; importing the addition\u2026", false}},
      {jobs::HdInstalled{"/lib/hd"}, false, {"HD art imported into your library.", false}},
      {jobs::ArtImported{"/lib/models", true},
       false,
       {"V2A art is already imported and unchanged; nothing was converted.", false}},
      {jobs::SoundsImported{"/lib/mods", false},
       false,
       {"V2A classic and remastered sounds imported. Remastered selected.", false}},
      {jobs::Cleared{{"/a"}},
       false,
       {"Cleared the V2A import (1 folder). Your V2A installation, saves and other mods were not touched.", false}},
      {jobs::Cleared{{"/a", "/b"}},
       false,
       {"Cleared the V2A import (2 folders). Your V2A installation, saves and other mods were not touched.", false}},
      {jobs::Cleared{{}}, false, {"Nothing to clear; no V2A import was found.", false}},
  };
  for (const Case& c : cases) {
    LauncherApp app;
    // The art folder in the settings is the launcher's own one, and the sound pack is not the
    // original, so a clear has two settings to reset.
    app.dirs.models = "/lib/models";
    app.settings.v2a_dir = "/lib/models";
    app.settings.sound_pack = SoundPack::V2;
    // The next job and the check after it run the stand-in operations.
    app.operations.converted_cache_status = [](const jobs::RefreshStatus&, jobs::JobContext&) { return SetupCheck{}; };
    app.operations.clear_imported_assets = [](const jobs::ClearImportedAssets&, jobs::JobContext&) {
      return launcher::Result<jobs::Cleared>(jobs::Cleared{});
    };
    QueuedJob queued;
    ASSERT_TRUE(queued.channel.first.send(jobs::Finished{c.outcome}));
    app.job = queued.handle();
    if (c.queued_after) app.job_queue.push_back(jobs::ClearImportedAssets{});
    poll_background_work(app);
    EXPECT_EQ(app.status, c.status);
    // The next queued job, or the check a finished job asks for, starts in the same call.
    ASSERT_TRUE(app.job);
    // A waiting job goes first and the check is only noted for later. With nothing waiting the
    // check itself is the new job, so none is pending any more.
    EXPECT_EQ(app.check_pending, c.queued_after);
    // The reset also happens when no folder was found, as the last case shows, so the settings do
    // not keep pointing at an import that is not there.
    if (std::holds_alternative<jobs::Cleared>(c.outcome)) {
      EXPECT_EQ(app.settings.v2a_dir, std::nullopt);
      EXPECT_EQ(app.settings.sound_pack, SoundPack::Original);
    }
    // A sound import selects the remastered pack by itself, replacing the earlier choice, and
    // writes the library's folder to the log, since the status text does not give it.
    if (std::holds_alternative<jobs::SoundsImported>(c.outcome)) {
      EXPECT_EQ(app.settings.sound_pack, SoundPack::V2aRemastered);
      EXPECT_EQ(app.import_log.back(), "Sound library: /lib/mods");
    }
  }
}

}  // namespace
