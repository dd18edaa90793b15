/*
 * Runs the launcher's whole start-up against a temporary home and checks the LauncherApp it hands
 * to the window. The fixture points the environment at a TempDir, writes settings and files there,
 * and replaces the outside services with small lambdas. The window callback moves the app into a
 * member, so a test can inspect it after the run returns; an empty member means that no window
 * opened. The setup check runs as a background job, so its results are read only after its
 * messages have been drained. For the direct start, a double supplies the game, the polling and a
 * clock that advances only on sleep.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/startup.hpp"
#include "launcher/sound_fixture.hpp"
#include "settings/settings_file.hpp"

namespace {

using namespace launcher::app;
using launcher::test::make_sound_pack;
using launcher::test::make_steam_install;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::write_text;
namespace fs = std::filesystem;
namespace jobs = launcher::jobs;

// A start-up in a temporary home: the launcher lies in `program`, the user's folders below `share`.
class Startup : public ::testing::Test {
 protected:
  // The old values are saved before anything is overwritten, with nullopt for a variable that was
  // not set. The user folders are asked for last because they must resolve inside the temporary
  // home; asked earlier, they would follow the real environment and the tests would write there.
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "SK_QUILLIMAR_PILOT"}) {
      const char* value = std::getenv(name);
      saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "share").c_str(), 1);
    ::unsetenv("SK_QUILLIMAR_PILOT");
    dirs_ = *launcher::assets::user_data_dirs();
  }
  // A variable that was unset before is unset again rather than set to an empty string, since
  // getenv tells these two apart. This also undoes values that a test sets in its own body.
  void TearDown() override {
    for (const auto& [name, value] : saved_env_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

  // Builds a fresh set of services for one run. Tests that need another window, game or clock
  // change the returned value before they pass it to run().
  StartupServices services() {
    StartupServices s;
    s.program_folder = program_;
    // The job may outlive the test, so what it records is shared with it.
    s.operations.converted_cache_status = [checks = checks_](const jobs::RefreshStatus& r, jobs::JobContext&) {
      std::lock_guard lock(checks->mutex);
      checks->seen.push_back(r);
      launcher::assets::SetupCheck report;
      report.executable = {"ready", r.game, r.game.has_value()};
      return report;
    };
    // An empty answer keeps the result from depending on what is installed on the machine running
    // the tests.
    s.resolve_locations = [] { return launcher::assets::AssetLocations{}; };
    // Moving the app out keeps its job, queue and status alive after launcher_app_new has
    // returned. The 0 returned here is the exit code that the tests expect from run().
    s.run_window = [this](LauncherApp& app) {
      window_.emplace(std::move(app));
      return 0;
    };
    return s;
  }
  // The window of an earlier run is dropped first, so a window_ that is set afterwards can only
  // come from this run. References into the old app dangle from here on.
  int run(std::vector<std::string> args, StartupServices s) {
    window_.reset();
    return launcher_app_new(args, std::move(s));
  }
  int run(std::vector<std::string> args = {}) { return run(std::move(args), services()); }
  void write_settings(const std::string& json) { write_text(dirs_.launcher / "settings.json", json); }
  void write_executable(const fs::path& path) { write_text(path, "#!/bin/sh\n"); }
  // Waits for the job to finish before it takes the lock. The other way round, the check would
  // block on the mutex while this thread waited for its Finished message, and neither could go on.
  // Without a window or a job it returns what has been recorded so far.
  std::vector<jobs::RefreshStatus> checks_seen() {
    if (window_ && window_->job) launcher::test::drain_until_finished(window_->job->messages);
    std::lock_guard lock(checks_->mutex);
    return checks_->seen;
  }

  // Declared first because program_ is built from it, and destroyed last, so the folder outlives
  // the app held in window_.
  TempDir dir_{"startup"};
  fs::path program_ = dir_ / "pkg";
  launcher::assets::UserDirs dirs_;
  std::optional<LauncherApp> window_;
  // Shared by the test thread and the thread of the job; seen is touched only with the mutex held.
  struct Checks {
    std::mutex mutex;
    std::vector<jobs::RefreshStatus> seen;
  };
  std::shared_ptr<Checks> checks_ = std::make_shared<Checks>();
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// A PACKAGE.json marks a folder as a package. A saved game inside a foreign package gives way to
// the executable beside the launcher, while one outside every package stays. With
// old-pkg/morvellianz.exe saved, for example, the run ends with pkg/skarvendel_host.exe.
TEST_F(Startup, TheGameExecutableBesideTheLauncherWinsOverOneOfAnotherPackage) {
  write_text(program_ / "PACKAGE.json", "{}");
  write_executable(program_ / "skarvendel_host.exe");
  const fs::path found = program_ / "skarvendel_host.exe";
  const fs::path older = dir_ / "old-pkg" / "morvellianz.exe";
  write_text(dir_ / "old-pkg" / "PACKAGE.json", "{}");
  write_executable(older);
  const fs::path loose = dir_ / "loose" / "morvellianz.exe";
  write_executable(loose);

  struct Case {
    std::string saved;  // the saved game
    std::vector<std::string> args;
    fs::path game;
    launcher::settings::GameRuntime runtime;
  };
  using launcher::settings::GameRuntime;
  // The last two rows show that the command line beats the executable found, and that --game beats
  // the bare path /first. The test creates neither of the chosen paths, so an argument is taken
  // without a file behind it. The morvellianz-sdl row yields Classic but the loose morvellianz.exe
  // yields Nerith, so the shared start of the name does not decide the runtime.
  const Case cases[] = {
      {"", {}, found, GameRuntime::Nerith},
      {older.string(), {}, found, GameRuntime::Nerith},                // another package
      {loose.string(), {}, loose, GameRuntime::Nerith},                // outside any package: kept as loaded
      {(dir_ / "gone.exe").string(), {}, found, GameRuntime::Nerith},  // not a file any more
      {"", {"/opt/morvellianz-sdl"}, "/opt/morvellianz-sdl", GameRuntime::Classic},
      {"", {"/first", "--game", "/games/skarvendel_host"}, "/games/skarvendel_host", GameRuntime::Nerith},
  };
  for (const Case& c : cases) {
    write_settings(R"({"game": ")" + c.saved + R"("})");
    ASSERT_EQ(run(c.args), 0);
    ASSERT_TRUE(window_);
    EXPECT_EQ(window_->settings.game, c.game) << c.saved;
    EXPECT_EQ(window_->settings.runtime, c.runtime) << c.saved;
  }
  EXPECT_EQ(find_game_executable(program_), found);
  EXPECT_EQ(find_game_executable(dir_ / "nothing-here"), std::nullopt);
  // Then the bin folder and ../Resources; a folder of the right name does not count.
  fs::create_directories(dir_ / "a" / "morvellianz.exe");
  write_executable(dir_ / "a" / "bin" / "Skarvendel.app");
  // The directory a/morvellianz.exe is passed over although it is looked at before bin.
  EXPECT_EQ(find_game_executable(dir_ / "a"), dir_ / "a" / "bin" / "Skarvendel.app");
  write_executable(dir_ / "Resources" / "morvellianz.app");
  fs::create_directories(dir_ / "b");
  // Paths compare element by element without resolving "..", so the expected value has to be
  // spelled with "../Resources" just as the search builds it. Folder b is empty, which makes the
  // search fall through to that last place.
  EXPECT_EQ(find_game_executable(dir_ / "b"), dir_ / "b" / "../Resources" / "morvellianz.app");
}

// Follows the package rule of the game executable: only an importer inside a package other than
// the launcher's own is dropped. The resources folder in the second row is never created, so being
// kept does not depend on the folder existing.
TEST_F(Startup, AnImporterOfAnotherPackageIsForgotten) {
  write_text(program_ / "PACKAGE.json", "{}");
  write_text(dir_ / "old" / "PACKAGE.json", "{}");
  fs::create_directories(dir_ / "old" / "resources" / "v2a-import");
  fs::create_directories(dir_ / "tools");
  const std::pair<fs::path, bool> cases[] = {
      {dir_ / "old" / "resources" / "v2a-import", false},
      {program_ / "resources", true},
      {dir_ / "tools", true},  // in no package
  };
  for (const auto& [importer, kept] : cases) {
    write_settings(R"({"importer": ")" + importer.string() + R"("})");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(window_->settings.importer.has_value(), kept) << importer;
  }
}

TEST_F(Startup, TheRecordIsBuiltAndTheFirstSetupCheckRunsInTheBackground) {
  write_text(dir_ / "quillimar", "");
  ::setenv("SK_QUILLIMAR_PILOT", (dir_ / "quillimar").c_str(), 1);
  // In the raw string, \n stays as two characters that JSON turns into a line break. The legacy
  // options therefore arrive as two lines, giving the width 800 and the folder /hd checked below.
  write_settings(R"({"game": "/games/host", "data_dir": "/data", "v2a_dir": "/v2a", "sound_dir": "",
                     "legacy_options": "Graphics.Width=800\nHdDir=/hd", "reimport_generation": 1})");
  ASSERT_EQ(run({"--page", "sounds"}), 0);
  ASSERT_TRUE(window_);
  LauncherApp& app = *window_;
  EXPECT_EQ(app.settings_path, dirs_.launcher / "settings.json");
  EXPECT_EQ(app.dirs, dirs_);
  EXPECT_EQ(app.page, LauncherPage::Sounds);
  EXPECT_EQ(app.status, Status{});
  EXPECT_TRUE(app.last_saved_text.empty());
  EXPECT_EQ(app.legacy_options.width, 800u);
  EXPECT_EQ(app.legacy_options.hd_dir, "/hd");
  EXPECT_EQ(app.companion_program_path, dir_ / "quillimar");
  // The window callback of the fixture never polls. Discovery has therefore been started but not
  // marked done, and the setup check has no result in the app yet, even if its thread has already
  // finished.
  EXPECT_TRUE(app.discovery);
  EXPECT_FALSE(app.discovery_done);
  EXPECT_FALSE(app.setup_check);
  EXPECT_FALSE(app.pending_join);
  EXPECT_EQ(app.last_check_snapshot, (LaunchSnapshot{"/games/host", "/data", {}, "/v2a", {}}));
  EXPECT_TRUE(app.job_queue.empty());
  // Exactly one check must have run, with the game and cache folder from the settings. This waits
  // for the job, so the count does not depend on thread timing.
  const auto checks = checks_seen();
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].game, fs::path("/games/host"));
  EXPECT_EQ(checks[0].cache_dir, fs::path("/v2a"));

  // The companion program must be named by an absolute path to a file.
  for (const char* pilot : {"quillimar", "/nonexistent/quillimar"}) {
    ::setenv("SK_QUILLIMAR_PILOT", pilot, 1);
    ASSERT_EQ(run(), 0);
    EXPECT_FALSE(window_->companion_program_path) << pilot;
  }
}

TEST_F(Startup, LoadErrorsAndJoinShowInTheStatusLine) {
  // This is well-formed JSON, so the error comes from the type of the value and not from the
  // syntax.
  write_settings("{\"use_hd\": 1}");
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(window_->status.error);
  EXPECT_TRUE(window_->status.text.starts_with("Could not read saved launcher settings: ")) << window_->status.text;
  // Kept aside while it was read, and said so: the first save has nothing left to copy.
  EXPECT_FALSE(window_->unusable_settings);
  EXPECT_EQ(read_text(dirs_.launcher / "settings.json.unreadable"), "{\"use_hd\": 1}");
  ASSERT_FALSE(window_->import_log.empty());
  EXPECT_NE(window_->import_log.back().find("settings.json.unreadable"), std::string::npos);
  // No models/glb folder exists here, so the defaults are marked as up to date at once.
  EXPECT_EQ(window_->settings.reimport_generation, 1u) << "the defaults, then nothing to re-import";

  const std::string id(64, 'a');
  ASSERT_EQ(run({"--join", id}), 0);
  EXPECT_EQ(window_->status, (Status{"Press Play to join the lobby game.", false}));
  EXPECT_EQ(window_->pending_join, id);
  EXPECT_EQ(window_->page, LauncherPage::Library);
}

TEST_F(Startup, NothingToReimportMarksTheGenerationAtTheFirstSave) {
  write_settings(R"({"reimport_generation": 0})");
  StartupServices s = services();
  // This callback replaces the one that fills window_, so the checks on the app have to be made
  // inside it. Saving here stands for the first save a user would cause, and the file is then
  // parsed again to see that 0 has become 1.
  s.run_window = [](LauncherApp& app) {
    save_launcher_settings(app);
    EXPECT_TRUE(app.import_log.empty());
    EXPECT_TRUE(app.job_queue.empty());
    return 0;
  };
  ASSERT_EQ(run({}, std::move(s)), 0);
  const auto saved = launcher::settings::parse_settings_json(read_text(dirs_.launcher / "settings.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->reimport_generation, 1u);
}

// Sets up all that a re-import needs: a models/glb folder from an earlier import, a sound pack, an
// importer with both mapping files, and a V2A installation. The settings carry no
// reimport_generation, which makes the import count as an old one.
TEST_F(Startup, EarlierImportsAreClearedAndImportedAgainOnce) {
  const fs::path install = dir_ / "Vhorak II Ascendant";
  make_steam_install(install);
  const fs::path tools = dir_ / "importer";
  write_text(tools / "mapping.toml", "");
  write_text(tools / "env_mapping.toml", "");
  const fs::path host = dir_ / "bin" / "skarvendel_host";
  write_executable(host);
  make_sound_pack(dirs_.mods / "v2a-sounds-advanced");
  fs::create_directories(dirs_.models / "glb");
  // The settings name no V2A installation, so this file is the source for it. The spaces in front
  // and the line break behind must be trimmed, or the path would not equal install in the checks
  // below.
  write_text(dirs_.models / "game_dir.txt", "  " + install.string() + "\n");
  write_settings(R"({"game": ")" + host.string() + R"(", "importer": ")" + tools.string() +
                 R"(", "data_dir": "/data", "use_models": false, "sound_pack": "v2a_classic"})");
  ASSERT_EQ(run(), 0);
  LauncherApp& app = *window_;

  // The order matters: clearing works on the same models and sound folders that the two imports
  // fill, so running it later would delete their results.
  ASSERT_EQ(app.job_queue.size(), 3u);
  const auto& clear = std::get<jobs::ClearImportedAssets>(app.job_queue[0]);
  EXPECT_EQ(clear.models_dir, dirs_.models);
  EXPECT_EQ(clear.sounds_dir, dirs_.mods);
  // Folders that the clearing job must leave alone: the installation the import reads from, the
  // user's data folder and the HD folder.
  EXPECT_EQ(clear.protected_dirs, (std::vector<fs::path>{install, "/data", dirs_.hd}));
  const auto& art = std::get<jobs::ImportV2aArt>(app.job_queue[1]).request;
  EXPECT_EQ(art.game_dir, install);
  EXPECT_EQ(art.cache_root, dirs_.models);
  EXPECT_EQ(art.tools_dir, tools);
  EXPECT_EQ(art.log_path, dirs_.launcher / "v2a-convert.log");
  const auto& sounds = std::get<jobs::ImportV2aSounds>(app.job_queue[2]).request;
  EXPECT_EQ(sounds.executable, host);
  EXPECT_EQ(sounds.game_dir, install);
  EXPECT_EQ(sounds.sound_library, dirs_.mods);

  EXPECT_EQ(app.settings.v2a_install, install);
  // The generation is raised as soon as the jobs are queued, which is what makes the update happen
  // once.
  EXPECT_EQ(app.settings.reimport_generation, 1u);
  EXPECT_EQ(app.saved_art_toggles, (SavedArtToggles{true, false, true, launcher::settings::SoundPack::V2aClassic}));
  EXPECT_EQ(std::vector<std::string>(app.import_log.begin(), app.import_log.end()),
            (std::vector<std::string>{"This version converts V2A art differently; clearing and re-importing it once"}));
  EXPECT_EQ(app.status,
            (Status{"Updating your V2A import for this version (smaller textures). This runs once.", false}));
  EXPECT_EQ(checks_seen().size(), 1u) << "the setup check runs first; the queue waits behind it";
}

// The generation must stay at 0, since that is what lets the next start try again. The
// installation is looked for before the importer files, so the third row, with a valid
// installation, is the only one to reach the second message.
TEST_F(Startup, AReimportThatCannotFindItsSourcesIsTriedAgainNextTime) {
  fs::create_directories(dirs_.models / "glb");
  struct Case {
    std::string settings;
    const char* log;
  };
  // The installation exists for all three rows, yet the first must still report it as not found,
  // because nothing in its settings points there.
  const fs::path install = dir_ / "Vhorak II Ascendant";
  make_steam_install(install);
  const Case cases[] = {
      {"{}", "V2A import update skipped: the V2A installation was not found"},
      {R"({"v2a_install": ")" + (dir_ / "not-an-install").string() + R"("})",
       "V2A import update skipped: the V2A installation was not found"},
      {R"({"v2a_install": ")" + install.string() + R"("})",
       "V2A import update skipped: the importer files were not found"},
  };
  for (const Case& c : cases) {
    write_settings(c.settings);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(window_->settings.reimport_generation, 0u) << c.settings;
    EXPECT_TRUE(window_->job_queue.empty());
    EXPECT_EQ(std::vector<std::string>(window_->import_log.begin(), window_->import_log.end()),
              std::vector<std::string>{c.log});
    EXPECT_FALSE(window_->saved_art_toggles);
  }
}

// The game start and the polling as the direct start uses them, with a clock that only moves when the
// start-up sleeps.
struct DirectPlayDouble {
  // Starts at the clock's epoch, so subtracting a default time_point gives the time spent waiting.
  std::chrono::steady_clock::time_point now{};
  int polls = 0;
  int started = 0;
  int game_polls_left = 0;  // polls until the game ends
  // When false, the messages of the job are left unread and setup_check stays empty, as with a
  // check that never ends.
  bool check_finishes = true;
  // Returned as the answer to whether the host can be launched: nullopt means ready, a text is the
  // reason why not.
  std::optional<std::string> not_ready;
  std::optional<Status> status_after_game;

  // The lambdas hold a pointer to this double, so it must outlive the run that uses them.
  GameStart game() {
    GameStart g;
    g.poll_background_work = [this](LauncherApp& app) {
      ++polls;
      if (app.discovery && app.discovery->try_receive()) app.discovery_done = true;
      if (check_finishes && app.job) {
        while (auto m = app.job->messages.try_receive()) {
          if (auto* f = std::get_if<jobs::Finished>(&*m)) {
            // The report is copied out before the job is reset. The break is needed because the
            // loop condition reads app.job->messages, and app.job is empty after the reset.
            app.setup_check = std::get<jobs::Status>(*f->result).report;
            app.job.reset();
            break;
          }
        }
      }
      // Counts down only once the game has started. With game_polls_left at 2, the first poll
      // leaves 1 and the second reaches 0 and writes the final status. Without such a status,
      // "Game running." stays, which is not an error.
      if (started > 0 && game_polls_left > 0 && --game_polls_left == 0 && status_after_game) {
        app.status = *status_after_game;
      }
    };
    g.build_host_launch = [this](const LauncherApp&) { return not_ready; };
    g.start_game = [this](LauncherApp& app, bool resume) {
      EXPECT_FALSE(resume);
      ++started;
      app.status = {"Game running.", false};
    };
    g.game_running = [this](const LauncherApp&) { return started > 0 && game_polls_left > 0; };
    return g;
  }
  // A sleep moves the fake time by the full pause but costs only about 200 microseconds, so a wait
  // of ten seconds passes quickly. The short real sleep is still needed, because the discovery and
  // check threads run in real time.
  Clock clock() {
    return {[this] { return now; },
            [this](std::chrono::milliseconds pause) {
              now += pause;
              // Give the background threads a moment, as real sleeps would.
              std::this_thread::sleep_for(std::chrono::microseconds(200));
            }};
  }
};

TEST_F(Startup, PlayStartsTheGameWithoutAWindowWhenSetupIsComplete) {
  // Generation 1 leaves nothing to re-import, so only the setup check stands before the game
  // start.
  write_settings(R"({"reimport_generation": 1})");
  DirectPlayDouble play;
  play.game_polls_left = 3;
  StartupServices s = services();
  s.game = play.game();
  s.clock = play.clock();
  ASSERT_EQ(run({"--play"}, std::move(s)), 0);
  EXPECT_EQ(play.started, 1);
  EXPECT_FALSE(window_) << "the game ended well: no window";
}

// Each row spoils one condition of the direct start and expects the window instead. Only the first
// row gets as far as starting the game; the other two must stop before it, hence the 0.
TEST_F(Startup, PlayOpensTheWindowWhenTheGameFailsSetupNeedsAttentionOrTheCheckIsSlow) {
  write_settings(R"({"reimport_generation": 1})");
  struct Case {
    const char* name;
    std::function<void(DirectPlayDouble&)> arrange;
    int started;
  };
  const Case cases[] = {
      {"game exits with an error",
       [](DirectPlayDouble& p) {
         p.game_polls_left = 2;
         p.status_after_game = Status{"The game exited with exit code: 3.", true};
       },
       1},
      {"setup needs attention",
       [](DirectPlayDouble& p) { p.not_ready = "Choose the game executable in Launch options"; }, 0},
      {"check takes longer than ten seconds", [](DirectPlayDouble& p) { p.check_finishes = false; }, 0},
  };
  for (const Case& c : cases) {
    DirectPlayDouble play;
    c.arrange(play);
    StartupServices s = services();
    s.game = play.game();
    s.clock = play.clock();
    ASSERT_EQ(run({"--play"}, std::move(s)), 0) << c.name;
    EXPECT_TRUE(window_) << c.name;
    EXPECT_EQ(play.started, c.started) << c.name;
    if (!play.check_finishes) {
      // The start-up must wait at least kDirectPlayWait before it gives up, and may overshoot by
      // less than 100 ms of fake time, which also limits how long its pauses can be.
      EXPECT_GE(play.now - std::chrono::steady_clock::time_point{}, kDirectPlayWait) << c.name;
      EXPECT_LT(play.now - std::chrono::steady_clock::time_point{}, kDirectPlayWait + std::chrono::milliseconds(100));
    }
  }

  // Without a game start, --play goes straight to the window.
  ASSERT_EQ(run({"--play"}), 0);
  EXPECT_TRUE(window_);
}

}  // namespace

namespace {

TEST_F(Startup, ACrashReportOfTheLauncherOrTheGameIsOfferedOnceWithItsFolder) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  // The game's reports lie in a host folder next to the launcher's own folder, not inside it.
  const fs::path host_reports = dirs_.launcher.parent_path() / "host" / "crash-reports";
  write_settings(R"({"reimport_generation": 99})");
  // Nothing to tell without a report.
  ASSERT_EQ(run(), 0);
  EXPECT_FALSE(window_->crash_report_folder);

  // The file name is a number padded to 20 digits, followed by the id. The fixed width makes the
  // names sort in the same order as the numbers.
  write_text(host_reports / ("00000000001700000000-" + id + ".json"), "{}");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(window_->crash_report_folder, host_reports);
  EXPECT_EQ(window_->status.text, "The last run ended in a crash. Its report is kept in " + host_reports.string());
  EXPECT_TRUE(window_->status.error);

  // Once told, and also once the report was sent, it is not offered again; a newer one is.
  fs::rename(host_reports / ("00000000001700000000-" + id + ".json"),
             host_reports / ("00000000001700000000-" + id + ".sent.json"));
  // The renamed report keeps its number, 1700000000, so it does not count as a newer one.
  ASSERT_EQ(run(), 0);
  EXPECT_FALSE(window_->crash_report_folder);
  const fs::path own = dirs_.launcher / "crash-reports";
  // 1700000500 is greater than the number already told, so this report is offered although its id
  // is the same. It lies in the launcher's own folder, and that is the folder the app must now
  // name.
  write_text(own / ("00000000001700000500-" + id + ".json"), "{}");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(window_->crash_report_folder, own);
}

}  // namespace
