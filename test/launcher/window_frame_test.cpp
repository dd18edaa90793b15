// The launcher window's frames drawn without a display: a toolkit context of the test's own, the
// items each frame drew read back from a frame record, and pointer input placed on them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

#include "app/game_start.hpp"
#include "app/microphones.hpp"
#include "assets/setup_report.hpp"
#include "jobs/hd_install.hpp"
#include "launcher/frame_fixture.hpp"
#include "launcher/job_fixture.hpp"
#include "native/pages.hpp"
#include "native/theme.hpp"
#include "native/widgets.hpp"
#include "native/window.hpp"

namespace {

// Steps of 2 ms a wait on the launcher's own work takes at most: its background jobs and scans finish
// when they finish, and a busy machine can hold them for seconds.
constexpr int kWaitSteps = 15000;

using namespace launcher::app;
using namespace launcher::native;
using launcher::assets::SetupCheck;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::write_text;
namespace fs = std::filesystem;
namespace jobs = launcher::jobs;
using std::chrono::milliseconds;

// Each frame() call draws one whole launcher frame while the recorder points at last_, so last()
// describes only the latest frame. The object owns the context from headless_launcher_context()
// and destroys it at the end of its life.
class Frames {
 public:
  Frames() : context_(launcher::test::headless_launcher_context()) {}
  ~Frames() { ImGui::DestroyContext(context_); }

  // Clearing last_ before drawing ends the life of every DrawnItem recorded earlier. A pointer
  // from last().find() is therefore good only until the next frame(), and tests look items up
  // again after drawing.
  FrameOutcome frame(LauncherApp& app, const FrameInput& input = {}) {
    last_ = {};
    record_items(&last_);
    ImGui::NewFrame();
    const FrameOutcome outcome = update_launcher_window(app, input);
    ImGui::Render();
    // The recorder is detached once the frame is rendered, so that it no longer points at last_
    // between frames or after this object is gone.
    record_items(nullptr);
    return outcome;
  }
  // Moves the pointer onto the item, presses and releases, one frame each.
  void click(LauncherApp& app, const DrawnItem& item) {
    ImGuiIO& io = ImGui::GetIO();
    // The centre has to be read before the first frame() below. Callers usually pass an item that
    // lives in last_, and that call wipes the record the reference points into.
    io.MousePos = item.centre();
    frame(app);
    // The toolkit compares the button with its state on the frame before, so press and release
    // need a frame each; set and cleared between two frames, the press would never be seen. The
    // release frame is the last one drawn, so last() then shows the result of the click.
    io.MouseDown[0] = true;
    frame(app);
    io.MouseDown[0] = false;
    frame(app);
  }
  // Returns a reference to the one record that frame() refills. Two references taken at different
  // times show the same, newest frame; a caller that wants to keep a frame must copy it.
  const FrameRecord& last() const { return last_; }

 private:
  ImGuiContext* context_;
  FrameRecord last_;
};

// A job without a worker. The test keeps the sending end and the done flag and gives the app the
// handle, so the job lasts until the test sends Finished or resets app_.job.
struct QueuedJob {
  std::pair<jobs::Sender<jobs::WorkerMessage>, jobs::Receiver<jobs::WorkerMessage>> channel =
      jobs::make_channel<jobs::WorkerMessage>(16);
  // Shared with the handle, so the test can still set the flag after the app has taken the job.
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  // Moves the receiver out of the channel, so it can be called once for each QueuedJob. The sender
  // stays behind in channel.first.
  jobs::JobHandle handle() { return {std::move(channel.second), {}, done}; }
};

FrameInput closing_input() {
  FrameInput input;
  input.close_requested = true;
  return input;
}

class WindowFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.settings = launcher::settings::default_settings();
    app_.settings_path = dir_ / "settings.json";
    app_.dirs.launcher = dir_ / "launcher";
    app_.dirs.mods = dir_ / "mods";
    app_.dirs.models = dir_ / "models";
    // The snapshot is taken from the very settings the app starts with, so the first frame sees no
    // difference and starts no check. A test gets a check by changing a launch setting such as
    // data_dir.
    app_.last_check_snapshot = launch_snapshot(app_.settings);
    // Replaces the real setup check with one that reads no files: the executable and the data
    // folder count as ready as soon as a path is set, whether or not it exists. The HD entry keeps
    // its default value. checks_ counts the runs.
    app_.operations.converted_cache_status = [this](const jobs::RefreshStatus& r, jobs::JobContext&) {
      ++checks_;
      SetupCheck report;
      report.executable = {"found", r.game, r.game.has_value()};
      report.data = {"found", r.data_dir, r.data_dir.has_value()};
      return report;
    };
  }
  // Frames have to be drawn while waiting, because it is a frame that takes in the job's result
  // and clears app_.job. With 15000 steps of 2 ms the sleeps add up to 30 s at most. Without a job
  // it draws nothing, and the last record stays as it was.
  void wait_for_job() {
    for (int i = 0; i < kWaitSteps && app_.job; ++i) {
      frames_.frame(app_);
      std::this_thread::sleep_for(milliseconds(2));
    }
    // A fatal assertion in a helper returns from the helper only. The test is marked as failed but
    // goes on with its next line.
    ASSERT_FALSE(app_.job);
  }
  // Draws until the frames start no job and none runs: a changed setting starts its setup check on the next
  // frame, and the check's end redraws the page.
  void settle_jobs() {
    for (int i = 0; i < 500; ++i) {
      frames_.frame(app_);
      // The first frame may be the one that starts the check, so an empty app_.job counts only
      // from the second frame on. For example, frame 0 starts a check, some later frame takes its
      // result and clears the job, and the loop ends there. The limit is 500 steps of 2 ms, about
      // 1 s of sleep.
      if (i >= 1 && !app_.job) return;
      std::this_thread::sleep_for(milliseconds(2));
    }
    ASSERT_FALSE(app_.job);
  }

  // Declared first and so destroyed last, after the app and the toolkit context that work with
  // paths inside it.
  TempDir dir_{"window"};
  LauncherApp app_;
  Frames frames_;
  // Atomic because the check function can run on a job's thread while the test reads the count.
  std::atomic<int> checks_{0};
};

TEST_F(WindowFrames, TheHeaderTheTabsAndTheSetupBadges) {
  app_.page = LauncherPage::Sounds;
  SetupCheck report;
  report.hd = {"Choose an HD pack", std::nullopt, false};
  report.data = {"Owned base archive: VHORDAT.MPQ", dir_ / "data", true};
  // Setting the report directly gives the badges something to show without running a check. The
  // parts not filled in above keep their defaults.
  app_.setup_check = report;
  frames_.frame(app_);
  const FrameRecord& sounds = frames_.last();
  const DrawnItem* title = sounds.find(ItemKind::Label, "SKARVENDEL");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->colour, kGold);
  EXPECT_EQ(title->font, Font::Title);
  const DrawnItem* subtitle = sounds.find(ItemKind::Label, "PREPARE YOUR DESCENT");
  ASSERT_TRUE(subtitle);
  EXPECT_EQ(subtitle->colour, kGrey);
  EXPECT_EQ(subtitle->font, Font::Small);
  // The page is Sounds, so only that tab may be recorded as checked.
  for (const auto& [text, selected] :
       {std::pair{"Asset library", false}, {"Launch options", false}, {"Sounds", true}}) {
    const DrawnItem* tab = sounds.find(ItemKind::Selectable, text);
    ASSERT_TRUE(tab) << text;
    EXPECT_EQ(tab->checked, selected) << text;
  }
  // The tabs read left to right, flush with the right edge.
  EXPECT_LE(sounds.find(ItemKind::Selectable, "Asset library")->max.x,
            sounds.find(ItemKind::Selectable, "Launch options")->min.x);

  frames_.click(app_, *sounds.find(ItemKind::Selectable, "Asset library"));
  EXPECT_EQ(app_.page, LauncherPage::Library);
  // sounds and library are references to the same record. click() has refilled it, so from here on
  // sounds shows the Library page too and the earlier pointers title, subtitle and tab must not be
  // used.
  const FrameRecord& library = frames_.last();
  EXPECT_TRUE(library.find(ItemKind::Button, "Import ZIP\u2026")) << "the new page is drawn in the frame of the click";
  const DrawnItem* not_set_up = nullptr;
  const DrawnItem* ready = nullptr;
  // Several cards can carry the same badge text, so a badge is identified by its text together
  // with the message it shows on hover, which comes from the report set above.
  for (const DrawnItem& item : library.items) {
    if (item.text == "NOT SET UP" && item.hover == "Choose an HD pack") not_set_up = &item;
    if (item.text == "READY" && item.hover == "Owned base archive: VHORDAT.MPQ") ready = &item;
  }
  ASSERT_TRUE(not_set_up);
  EXPECT_EQ(not_set_up->colour, kGrey);
  EXPECT_EQ(not_set_up->font, Font::Small);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->colour, kGreen);
}

#ifdef SK_PYTHON3
// "Import ZIP..." with the real install and the real status check: the pack is installed into the
// launcher's HD folder and the HD card then shows READY.
TEST_F(WindowFrames, ImportZipInstallsThePackAndTheHdCardShowsReady) {
  const fs::path archive = dir_ / "pack.zip";
  // The script builds a pack with one index, sprites.txt, that names one image, and the image
  // itself. The badge text expected at the end counts exactly these two.
  write_text(dir_ / "make.py",
             "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
             "z.writestr('pack/hd/sprites.txt', 'clip hero images/hero.png\\n')\n"
             "z.writestr('pack/hd/images/hero.png', 'png')\nz.close()\n");
  const std::string command =
      std::string(SK_PYTHON3) + " '" + (dir_ / "make.py").string() + "' '" + archive.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  app_.dirs.hd = dir_ / "hd-combined/hd";
  // The real install and the real check take the place of the functions set in SetUp, so checks_
  // is not counted in this test.
  app_.operations.install_hd_pack = jobs::install_hd_pack;
  app_.operations.converted_cache_status = [](const jobs::RefreshStatus& r, jobs::JobContext&) {
    return launcher::assets::converted_cache_status(r.game, r.data_dir, r.hd_dir, r.cache_dir, r.sound_dir);
  };
  // Answers a request for a file with the archive and a request for a folder as if the dialog had
  // been cancelled.
  app_.pick = [&](const PickRequest& request) -> std::optional<fs::path> {
    if (request.folder) return std::nullopt;
    return archive;
  };
  frames_.frame(app_);
  wait_for_job();
  // Looked up only after the wait, since each frame drawn there replaces the record.
  const DrawnItem* import = frames_.last().find(ItemKind::Button, "Import ZIP\u2026");
  ASSERT_TRUE(import);
  frames_.click(app_, *import);
  // The install, then the setup check it requests.
  for (int i = 0; i < 2000 && (app_.job || app_.check_pending || !app_.setup_check || !app_.setup_check->hd.ok); ++i) {
    frames_.frame(app_);
    std::this_thread::sleep_for(milliseconds(2));
  }
  ASSERT_TRUE(app_.setup_check);
  EXPECT_TRUE(app_.setup_check->hd.ok) << app_.setup_check->hd.message;
  EXPECT_EQ(launcher::test::read_text(app_.dirs.hd / "images/hero.png"), "png");
  // No line of the test sets hd_dir, so the app itself must have switched to the folder it
  // installed into.
  EXPECT_EQ(app_.settings.hd_dir, app_.dirs.hd);
  frames_.frame(app_);
  bool ready = false;
  for (const DrawnItem& item : frames_.last().items) {
    if (item.text == "READY" && item.hover == "1 HD indexes, 1 referenced images") ready = true;
  }
  EXPECT_TRUE(ready) << "the HD card's badge";
}
#endif

TEST_F(WindowFrames, FramesArePacedAndAnIdleCloseSavesTheSettings) {
  // An idle window asks for its next frame after 500 ms. The steps below show the shorter waits:
  // 80 ms while a job runs, and none once its done flag is set.
  EXPECT_EQ(frames_.frame(app_).next_frame, milliseconds(500));
  // SetUp writes no settings file, so this one comes from the first frame.
  EXPECT_TRUE(fs::exists(dir_ / "settings.json"));

  QueuedJob job;
  app_.job = job.handle();
  EXPECT_EQ(frames_.frame(app_).next_frame, milliseconds(80));
  // The flag is set before any Finished message is sent. The frame then asks to be drawn again at
  // once, so that the result is picked up without waiting out the 80 ms.
  job.done->store(true);
  EXPECT_EQ(frames_.frame(app_).next_frame, milliseconds(0));
  ASSERT_TRUE(job.channel.first.send(jobs::Finished{jobs::JobOutcome{jobs::Cleared{}}}));
  frames_.frame(app_);
  wait_for_job();

  // Changed just before the closing frame. The new value must be in the file once
  // on_launcher_exit() has returned, whichever of the two calls wrote it.
  app_.settings.render_mode = "classic";
  const FrameOutcome closed = frames_.frame(app_, closing_input());
  EXPECT_TRUE(closed.close);
  on_launcher_exit(app_);
  EXPECT_NE(read_text(dir_ / "settings.json").find("\"classic\""), std::string::npos);
}

TEST_F(WindowFrames, ACloseDuringAJobWaitsForItAndStartsNothingMore) {
  QueuedJob job;
  app_.job = job.handle();
  // A second job waits in the queue, to show that closing drops work not yet started as well as
  // cancelling the running job.
  app_.job_queue.push_back(jobs::ClearImportedAssets{});
  EXPECT_FALSE(frames_.frame(app_, closing_input()).close);
  EXPECT_TRUE(app_.closing);
  EXPECT_TRUE(app_.cancel_requested);
  EXPECT_TRUE(app_.job->cancelling());
  EXPECT_TRUE(app_.job_queue.empty());
  // A folder change while closing starts no check.
  app_.settings.data_dir = "/data";
  // This frame's input carries no close request. The wish to close is kept in app_.closing, and
  // the window still waits because the job has not reported its end.
  EXPECT_FALSE(frames_.frame(app_).close);
  EXPECT_FALSE(app_.check_pending);

  // A cancelled job ends with an error result. The frame that takes it in clears the job and
  // closes the window at once, without starting the check for the changed folder.
  ASSERT_TRUE(job.channel.first.send(jobs::Finished{launcher::fail("Cancelled")}));
  EXPECT_TRUE(frames_.frame(app_).close);
  EXPECT_FALSE(app_.job);
  EXPECT_EQ(checks_, 0);
}

TEST_F(WindowFrames, AFolderChangeRequestsASetupCheckInTheSameFrame) {
  app_.settings.importer = "/tools";  // not launch-relevant
  frames_.frame(app_);
  EXPECT_FALSE(app_.job);
  app_.settings.data_dir = "/data";
  frames_.frame(app_);
  EXPECT_TRUE(app_.job);
  // The snapshot moves to the new folder when the check is started, not when it ends. Later frames
  // then see no difference, which is why the wait below ends with exactly one check.
  EXPECT_EQ(app_.last_check_snapshot.data_dir, fs::path("/data"));
  wait_for_job();
  EXPECT_EQ(checks_, 1);
  ASSERT_TRUE(app_.setup_check);
}

TEST(WindowResolution, TheDisplaySizeInPixelsWithinItsLimits) {
  struct Case {
    std::array<float, 2> points;
    float ppp;
    std::array<std::uint32_t, 2> resolution;
  };
  // The size in points times the scale gives pixels, held between 640 x 480 and 7680 x 4320. So
  // 2560 x 1440 at 1.5 becomes 3840 x 2160 and a width of 10240 becomes 7680. A scale of 0 counts
  // as 1, a negative or NaN side takes the lower limit, and 1e12 ends at the upper limit instead
  // of overflowing the integer.
  const Case cases[] = {
      {{2560, 1440}, 1.5f, {3840, 2160}}, {{600, 400}, 1.0f, {640, 480}}, {{10240, 4320}, 1.0f, {7680, 4320}},
      {{1920, 1080}, 0.0f, {1920, 1080}}, {{-5, NAN}, 1.0f, {640, 480}},  {{1e12f, 1e12f}, 1.0f, {7680, 4320}},
  };
  for (const Case& c : cases) {
    const auto pixels = display_pixel_size(FrameInput{false, c.points, c.ppp});
    ASSERT_TRUE(pixels);
    EXPECT_EQ(display_resolution(*pixels), c.resolution);
  }
  // Without a reported display there is no size at all, rather than the lower limit. A caller can
  // thus tell an unknown display from a tiny one.
  EXPECT_EQ(display_pixel_size(FrameInput{}), std::nullopt) << "no display reported yet";
}

TEST(LauncherApp, CreateLauncherAppStylesTheContextAndKeepsAGivenPicker) {
  ImGuiContext* before = ImGui::GetCurrentContext();
  for (const bool own_picker : {false, true}) {
    SCOPED_TRACE(own_picker);
    // CreateContext() leaves a context that is already current in place, so the check further down
    // can show that create_launcher_app() makes the given one current.
    ImGuiContext* context = ImGui::CreateContext();
    LauncherApp app;
    bool own_called = false;
    if (own_picker)
      app.pick = [&](const launcher::app::PickRequest&) -> std::optional<fs::path> {
        own_called = true;
        return std::nullopt;
      };
    LauncherApp& prepared = create_launcher_app(context, app);
    EXPECT_EQ(&prepared, &app);
    EXPECT_EQ(ImGui::GetCurrentContext(), context);
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr) << "no settings file of the toolkit's own";
    const ImVec4 text = ImGui::GetStyle().Colors[ImGuiCol_Text];
    // The style keeps colours as floats from 0 to 1, so they are scaled by 255 and rounded before
    // being compared with whole numbers.
    EXPECT_EQ(std::lround(text.x * 255), 227);
    EXPECT_EQ(std::lround(text.y * 255), 218);
    EXPECT_EQ(std::lround(text.z * 255), 196);
    EXPECT_EQ(ImGui::GetStyle().FrameBorderSize, 1.0f);
    ASSERT_TRUE(app.pick);
    // Only the test's own picker is called: its flag proves that it was kept and not replaced. In
    // the other round it is enough that some picker has been installed.
    if (own_picker) {
      app.pick({});
      EXPECT_TRUE(own_called);
    }
    ImGui::DestroyContext(context);
  }
  // Destroying the current context leaves none current, so the one found at the start is put back
  // for whatever runs next.
  ImGui::SetCurrentContext(before);
}

TEST_F(WindowFrames, TheFollowedDisplayBecomesTheResolution) {
  app_.settings.resolution = {1280, 720};
  // Three frames separate the two conditions. With auto_resolution off the display is ignored;
  // with it on but no display reported the old value stays; only both together give 2560 x 1.5 =
  // 3840 by 1440 x 1.5 = 2160.
  frames_.frame(app_, {.display_points = std::array<float, 2>{2560, 1440}, .pixels_per_point = 1.5f});
  EXPECT_EQ(app_.settings.resolution, (std::array<std::uint32_t, 2>{1280, 720}));
  app_.settings.auto_resolution = true;
  frames_.frame(app_, {});
  EXPECT_EQ(app_.settings.resolution, (std::array<std::uint32_t, 2>{1280, 720}));
  frames_.frame(app_, {.display_points = std::array<float, 2>{2560, 1440}, .pixels_per_point = 1.5f});
  EXPECT_EQ(app_.settings.resolution, (std::array<std::uint32_t, 2>{3840, 2160}));
}

TEST_F(WindowFrames, PlayIsEnabledOnceTheCheckIsReadyAndAClickStartsTheGame) {
  const fs::path game = dir_ / "bin/skarvendel_host";
  // The script leaves a .ran file next to itself, which shows at the end that the chosen file
  // really was started.
  write_text(game, "#!/bin/sh\necho started > \"$0.ran\"\n");
  ::chmod(game.c_str(), 0755);
  choose_game(app_.settings, game);
  frames_.frame(app_);  // the changed executable requests a check
  const DrawnItem* play = frames_.last().find(ItemKind::Button, "PLAY");
  ASSERT_NE(play, nullptr);
  // PLAY stays disabled while the check is running, and the label under test is the general one,
  // as no report has arrived yet.
  EXPECT_FALSE(play->enabled);
  EXPECT_TRUE(frames_.last().has_label("Setup needs attention"));
  EXPECT_TRUE(app_.job);
  wait_for_job();
  frames_.frame(app_);
  // The check has now passed the executable, so the message moves on to the next thing missing,
  // the data folder.
  EXPECT_TRUE(frames_.last().has_label("Select your Vhorak game data before playing"));

  app_.settings.data_dir = dir_ / "data";
  frames_.frame(app_);
  wait_for_job();
  frames_.frame(app_);
  // The earlier pointer went stale with the frames drawn since, so the button is looked up again.
  play = frames_.last().find(ItemKind::Button, "PLAY");
  ASSERT_NE(play, nullptr);
  ASSERT_TRUE(play->enabled);
  EXPECT_TRUE(frames_.last().has_label("Ready to enter Harrowmere"));
  frames_.click(app_, *play);
  EXPECT_EQ(app_.status.text, "Game running.");
  // The end of the game is noticed by a frame, which then clears app_.child. Sleeping without
  // drawing would never end the wait.
  for (int i = 0; i < 500 && app_.child; ++i) {
    frames_.frame(app_);
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(app_.status, (Status{"Game closed.", false}));
  EXPECT_EQ(read_text(game.string() + ".ran"), "started\n");
}

TEST_F(WindowFrames, TheSoundsPageOffersOnlyWhatIsReady) {
  app_.page = LauncherPage::Sounds;
  frames_.frame(app_);
  // before and chosen below are the same record, so everything said about the first state has to
  // be checked before the next frame is drawn.
  const FrameRecord& before = frames_.last();
  EXPECT_EQ(before.labels().size() > 0, true);
  const auto not_imported = std::count_if(before.items.begin(), before.items.end(), [](const DrawnItem& i) {
    return i.kind == ItemKind::Label && i.text == "Not imported";
  });
  EXPECT_EQ(not_imported, 3);
  const DrawnItem* import = before.find(ItemKind::Button, "Import V2A sounds\u2026");
  ASSERT_NE(import, nullptr);
  EXPECT_TRUE(import->enabled);
  EXPECT_EQ(before.find(ItemKind::Button, "Use sound library"), nullptr);

  app_.settings.sound_dir = dir_ / "sounds";
  app_.settings.sound_pack = launcher::settings::SoundPack::V2aClassic;  // stored, though not ready
  // With a folder of the user's own set, imports are blocked, since they go to the sound library,
  // and a button to return to it appears. The stored pack is still shown as the choice although it
  // is not ready.
  frames_.frame(app_);
  const FrameRecord& chosen = frames_.last();
  import = chosen.find(ItemKind::Button, "Import V2A sounds\u2026");
  ASSERT_NE(import, nullptr);
  EXPECT_FALSE(import->enabled);
  EXPECT_EQ(import->hover, "Imports go to the sound library. Click \"Use sound library\" first.");
  ASSERT_NE(chosen.find(ItemKind::Button, "Use sound library"), nullptr);
  const DrawnItem* pack = chosen.find_id(ItemKind::Combo, "sound_pack");
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(pack->text, "V2A Classic");
  EXPECT_TRUE(chosen.has_label("Chosen folder"));
}

TEST(Microphones, TheListingAndItsFailures) {
  const TempDir dir("microphones");
  struct Case {
    const char* body;
    MicrophoneResult expected;
  };
  // The host's output must be a JSON array of names, and an empty array is a valid result. On a
  // failing exit code the error text is what the host wrote to stderr, with the spaces around it
  // removed, or a general sentence if it wrote nothing. An object in place of the array gives the
  // message about microphone support.
  const std::vector<Case> cases = {
      {"echo '[\"Desk\", \"Headset\"]'\n", std::vector<std::string>{"Desk", "Headset"}},
      {"echo '[]'\n", std::vector<std::string>{}},
      {"exit 3\n", std::unexpected(std::string("The selected host could not list microphones."))},
      {"echo '  no capture device  ' >&2\nexit 3\n", std::unexpected(std::string("no capture device"))},
      {"echo '{\"a\": 1}'\n", std::unexpected(std::string("Select a Nerith host with microphone support."))},
  };
  for (const Case& c : cases) {
    const fs::path host = dir / "host";
    // The same path is rewritten for each case, so every result has to come from running the file
    // again.
    write_text(host, std::string("#!/bin/sh\n") + c.body);
    ::chmod(host.c_str(), 0755);
    EXPECT_EQ(list_microphones(host), c.expected) << c.body;
  }
}

TEST_F(WindowFrames, TheCompanionsPanelListsMicrophonesOncePerExecutable) {
  const fs::path host = dir_ / "bin/skarvendel_host";
  // Each run appends one line to the .listed file, so its length tells how often the host was
  // started. The setup check that the new executable triggers does not add to it, because the
  // fixture's check runs nothing.
  write_text(host, "#!/bin/sh\necho x >> \"$0.listed\"\necho '[\"Desk\"]'\n");
  ::chmod(host.c_str(), 0755);
  choose_game(app_.settings, host);
  app_.settings.companion_voice = true;
  app_.settings.voice_microphone = "Headset";
  app_.page = LauncherPage::Options;
  // Waits until a list is there and the scan has been cleared as well.
  for (int i = 0; i < kWaitSteps && !(app_.microphone_list && !app_.microphone_scan); ++i) {
    frames_.frame(app_);
    std::this_thread::sleep_for(milliseconds(2));
  }
  frames_.frame(app_);
  EXPECT_TRUE(frames_.last().has_label("The saved microphone is unavailable. Reconnect it or choose another."));
  const DrawnItem* mic = frames_.last().find_id(ItemKind::Combo, "voice_microphone");
  ASSERT_NE(mic, nullptr);
  EXPECT_EQ(mic->text, "Headset");
  // Five more frames with the same executable would add lines to the file if the page listed the
  // microphones again on each one.
  for (int i = 0; i < 5; ++i) frames_.frame(app_);
  EXPECT_EQ(read_text(host.string() + ".listed"), "x\n");
}

}  // namespace

namespace {

TEST_F(WindowFrames, ThePlayBarShowsTheJobAndOnlyWhatTheRuntimeOffers) {
  QueuedJob job;
  app_.job = job.handle();
  // More steps done than the total: the text keeps the real numbers, 5 / 4, while the bar's
  // fraction is held at 1.
  app_.job_progress = JobProgress{5, 4};
  app_.job_label = "Converting";
  app_.pending_join = std::string(64, 'b');
  // The play bar takes its place from the height it measured on the frame before.
  frames_.frame(app_);
  frames_.frame(app_);
  const DrawnItem* bar = frames_.last().find(ItemKind::ProgressBar, "5 / 4");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->fraction, 1.0f);
  const DrawnItem* resume = frames_.last().find(ItemKind::Button, "Resume Save");
  ASSERT_NE(resume, nullptr);
  EXPECT_FALSE(resume->enabled);
  EXPECT_EQ(resume->hover, "Press Play to join the lobby game");
  EXPECT_TRUE(frames_.last().has_label("Finish or cancel setup before playing"));

  const DrawnItem* cancel = frames_.last().find(ItemKind::Button, "Cancel");
  ASSERT_NE(cancel, nullptr);
  // Cancel must also empty the queue, or the next job would start as soon as the running one
  // ended.
  app_.job_queue.push_back(jobs::ClearImportedAssets{});
  frames_.click(app_, *cancel);
  EXPECT_TRUE(app_.job_queue.empty());
  // The job is only asked to stop. This one never reports its end, so the play bar stays in the
  // stopping state, with Cancel disabled.
  EXPECT_TRUE(app_.job->cancelling());
  frames_.frame(app_);
  EXPECT_TRUE(frames_.last().has_label("Stopping and preserving existing assets\u2026"));
  cancel = frames_.last().find(ItemKind::Button, "Cancel");
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(cancel->enabled);

  // A total of 0 allows no fraction, so no bar is drawn at all.
  app_.job_progress = JobProgress{3, 0};
  // The classic runtime offers neither resuming a save nor a choice of graphics here, while PLAY
  // is still drawn.
  app_.settings.runtime = launcher::settings::GameRuntime::Classic;
  frames_.frame(app_);
  EXPECT_EQ(frames_.last().find(ItemKind::ProgressBar, "3 / 0"), nullptr);
  EXPECT_EQ(frames_.last().find(ItemKind::Button, "Resume Save"), nullptr);
  EXPECT_EQ(frames_.last().find_id(ItemKind::Combo, "playbar_render_mode"), nullptr);
  ASSERT_NE(frames_.last().find(ItemKind::Button, "PLAY"), nullptr);
}

}  // namespace

namespace {

// The Launch options page, drawn and driven as the window draws it.
class OptionsPage : public WindowFrames {
 protected:
  void SetUp() override {
    WindowFrames::SetUp();
    app_.page = LauncherPage::Options;
    // Tall enough for the whole page without scrolling, so that every item can be clicked where it is drawn.
    ImGui::GetIO().DisplaySize = ImVec2(980, 1600);
    // next_pick_ is read when the dialog is asked for, so a test sets it just before its click. An
    // empty value acts as a cancelled dialog.
    app_.pick = [this](const PickRequest& request) {
      picker_titles_.emplace_back(request.title);
      return next_pick_;
    };
  }
  // The reference returned is to the record that the next draw() or click refills. Copy it, as the
  // play bar test does, to keep a frame.
  const FrameRecord& draw() {
    frames_.frame(app_);
    return frames_.last();
  }
  // Clicks the item found in the frame drawn now (the frame before it lays the play bar out).
  void click(ItemKind kind, std::string_view text) {
    draw();
    const DrawnItem* item = draw().find(kind, text);
    // On a missing item this returns from the helper only, and the test goes on without the click
    // having happened.
    ASSERT_NE(item, nullptr) << text;
    frames_.click(app_, *item);
  }
  void click_id(ItemKind kind, std::string_view id) {
    draw();
    const DrawnItem* item = draw().find_id(kind, id);
    ASSERT_NE(item, nullptr) << id;
    frames_.click(app_, *item);
  }
  // The entries of the drop-down `id` once it is opened.
  std::vector<DrawnItem> open_list(std::string_view id) {
    click_id(ItemKind::Combo, id);
    std::vector<DrawnItem> out;
    for (const DrawnItem& item : draw().items) {
      if (item.kind == ItemKind::Selectable && item.id == id) out.push_back(item);
    }
    return out;
  }
  // The entry must match in full. One that is not in the list fails the test here rather than
  // leaving the setting silently unchanged.
  void choose(std::string_view id, std::string_view entry) {
    for (const DrawnItem& item : open_list(id)) {
      if (item.text == entry) return frames_.click(app_, item);
    }
    FAIL() << entry << " is not in " << id;
  }

  std::optional<fs::path> next_pick_;
  std::vector<std::string> picker_titles_;
};

// A place on no item, to close an open list.
DrawnItem outside_item() {
  DrawnItem outside;
  // A box without size, so that its centre is this very point.
  outside.min = outside.max = ImVec2(1, 1);
  return outside;
}

std::vector<std::string> checkbox_texts(const FrameRecord& frame) {
  std::vector<std::string> out;
  for (const DrawnItem& item : frame.items) {
    if (item.kind == ItemKind::Checkbox) out.push_back(item.text);
  }
  return out;
}

TEST_F(OptionsPage, TheRuntimeDecidesTheCompanionsRendererAndClassicDisplay) {
  using launcher::settings::kLegacyOptions;
  // The range is half open: rows(5, 18) gives rows 5 to 17, and rows(0, 5) gives rows 0 to 4.
  auto rows = [](std::size_t from, std::size_t to) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < to; ++i) out.emplace_back(kLegacyOptions[i].label);
    return out;
  };
  for (const auto runtime : {launcher::settings::GameRuntime::Nerith, launcher::settings::GameRuntime::Classic}) {
    app_.settings.runtime = runtime;
    const FrameRecord& frame = draw();
    const bool nerith = runtime == launcher::settings::GameRuntime::Nerith;
    EXPECT_TRUE(frame.has_label("Game & display"));
    EXPECT_TRUE(frame.has_label("Gameplay"));
    EXPECT_EQ(frame.has_label("Classic display"), !nerith);
    EXPECT_EQ(frame.find_id(ItemKind::Combo, "companion_ai") != nullptr, nerith);
    EXPECT_EQ(frame.find_id(ItemKind::Combo, "render_mode") != nullptr, nerith);
    EXPECT_EQ(frame.find(ItemKind::Checkbox, "Ray tracing") != nullptr, nerith);
    const DrawnItem* face = frame.find_id(ItemKind::Combo, "runtime");
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text, nerith ? "3D game (Nerith)" : "Classic SDL game");
    // The classic switches: Gameplay rows 5 to 17 always, then Classic display rows 0 to 4.
    std::vector<std::string> expected = rows(5, 18);
    if (!nerith) {
      const auto display = rows(0, 5);
      expected.insert(expected.end(), display.begin(), display.end());
    }
    std::vector<std::string> shown = checkbox_texts(frame);
    // Takes out the check boxes that do not come from kLegacyOptions. What is left is compared in
    // drawing order, so a missing, extra or moved switch fails the test.
    std::erase_if(shown, [](const std::string& t) {
      return t == "Match display" || t == "Ray tracing" || t.starts_with("Bring companions") ||
             t.starts_with("Enable companion voice");
    });
    EXPECT_EQ(shown, expected);
    const DrawnItem* section = frame.find(ItemKind::Section, "Import tools & library locations");
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->checked);
  }
}

TEST_F(OptionsPage, APickedFileSetsTheRuntimeButATypedPathOrTheListChangesOnlyItsOwnField) {
  using launcher::settings::GameRuntime;
  struct Case {
    const char* path;
    GameRuntime runtime;
  };
  // The name is matched without regard to case, with or without an extension, and with more text
  // behind it, as in MorvellianZ-debug.exe. Without the final z, as in morvellian.exe, the file
  // counts as a 3D game.
  const Case cases[] = {{"/g/MORVELLIANZ.EXE", GameRuntime::Classic},
                        {"/g/morvellianz", GameRuntime::Classic},
                        {"/g/morvellian.exe", GameRuntime::Nerith},
                        {"/g/skarvendel_host.exe", GameRuntime::Nerith},
                        {"/g/MorvellianZ-debug.exe", GameRuntime::Classic}};
  for (const Case& c : cases) {
    // Starts from the opposite runtime, so the expectation can only hold if picking the file
    // really changed it.
    app_.settings.runtime = c.runtime == GameRuntime::Classic ? GameRuntime::Nerith : GameRuntime::Classic;
    next_pick_ = fs::path(c.path);
    // A changed game starts a setup check whose end redraws the page: the click waits for it to end.
    settle_jobs();
    click(ItemKind::Button, "Browse\u2026");
    EXPECT_EQ(app_.settings.game, fs::path(c.path));
    EXPECT_EQ(app_.settings.runtime, c.runtime) << c.path;
  }
  ASSERT_FALSE(picker_titles_.empty());
  EXPECT_EQ(picker_titles_.back(), "Select skarvendel_host or the classic game executable");

  // A cancelled dialog changes nothing.
  next_pick_.reset();
  settle_jobs();
  click(ItemKind::Button, "Browse\u2026");
  EXPECT_EQ(app_.settings.game, fs::path("/g/MorvellianZ-debug.exe"));
  EXPECT_EQ(app_.settings.runtime, GameRuntime::Classic);

  // The runtime list changes only the runtime.
  settle_jobs();
  // The stored path still names a classic game, and choosing from the list must not be overruled
  // by it.
  choose("runtime", "3D game (Nerith)");
  EXPECT_EQ(app_.settings.runtime, GameRuntime::Nerith);
  EXPECT_EQ(app_.settings.game, fs::path("/g/MorvellianZ-debug.exe"));

  // A typed path changes only the path, even to a classic game's name.
  app_.settings.game.clear();
  settle_jobs();
  // The click gives the field the keyboard. The path was emptied first, so the characters entered
  // next make up the whole value.
  click_id(ItemKind::TextField, "game");
  ImGui::GetIO().AddInputCharactersUTF8("/g/morvellianz.exe");
  draw();
  draw();
  // The typed path is a changed game, so its check is allowed to finish before the values are
  // read.
  settle_jobs();
  EXPECT_EQ(app_.settings.game, fs::path("/g/morvellianz.exe"));
  EXPECT_EQ(app_.settings.runtime, GameRuntime::Nerith);
}

TEST_F(OptionsPage, ResolutionPresetsAndMatchDisplay) {
  app_.settings.resolution = {1000, 700};
  app_.settings.auto_resolution = false;
  EXPECT_EQ(draw().find_id(ItemKind::Combo, "native_resolution")->text, "1000 \u00d7 700");
  const std::vector<DrawnItem> presets = open_list("native_resolution");
  ASSERT_EQ(presets.size(), 19u);
  EXPECT_EQ(presets.front().text, "640 \u00d7 480");
  EXPECT_EQ(presets.back().text, "7680 \u00d7 4320");
  // The current 1000 x 700 is not a preset: the face of the drop-down shows it, but no entry is
  // marked.
  EXPECT_TRUE(std::ranges::none_of(presets, [](const DrawnItem& i) { return i.checked; }));
  // A click outside closes the list.
  frames_.click(app_, outside_item());

  // A preset ends "Match display", also when it is the resolution already.
  for (int round = 0; round < 2; ++round) {
    // The frames drawn here report no display, so turning this on does not change the resolution
    // by itself. Whatever changes below comes from the chosen preset.
    app_.settings.auto_resolution = true;
    choose("native_resolution", "1280 \u00d7 720");
    EXPECT_EQ(app_.settings.resolution, (std::array<std::uint32_t, 2>{1280, 720}));
    EXPECT_FALSE(app_.settings.auto_resolution) << round;
  }
  click(ItemKind::Checkbox, "Match display");
  EXPECT_TRUE(app_.settings.auto_resolution);
  // The drop-down stays usable while the display is followed.
  EXPECT_TRUE(draw().find_id(ItemKind::Combo, "native_resolution")->enabled);
}

TEST_F(OptionsPage, TheRayTracingQualityFollowsTheCheckBoxInTheSameFrame) {
  app_.settings.rt = false;
  // A value the list does not offer. It is shown as stored, and further down no entry is checked,
  // so an unknown value is not quietly swapped for a known one.
  app_.settings.rt_quality = "extreme";
  const DrawnItem* quality = draw().find_id(ItemKind::Combo, "rt_quality");
  ASSERT_NE(quality, nullptr);
  EXPECT_FALSE(quality->enabled);
  EXPECT_EQ(quality->text, "extreme");
  EXPECT_EQ(draw().find(ItemKind::Checkbox, "Ray tracing")->hover, "Optional on supported GPUs. Disabled by default.");
  click(ItemKind::Checkbox, "Ray tracing");
  EXPECT_TRUE(app_.settings.rt);
  // The frame of the click already drew the quality enabled.
  EXPECT_TRUE(frames_.last().find_id(ItemKind::Combo, "rt_quality")->enabled);
  const std::vector<DrawnItem> qualities = open_list("rt_quality");
  std::vector<std::string> texts;
  for (const DrawnItem& q : qualities) texts.push_back(q.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"low", "medium", "high", "ultra"}));
  EXPECT_TRUE(std::ranges::none_of(qualities, [](const DrawnItem& i) { return i.checked; }));
  choose("rt_quality", "ultra");
  EXPECT_EQ(app_.settings.rt_quality, "ultra");
}

TEST_F(OptionsPage, WhileAJobRunsThePageIsInertUntilTheFrameAfterItsEnd) {
  // With the classic runtime all the legacy switches are on the page, so these can be tried as
  // well.
  app_.settings.runtime = launcher::settings::GameRuntime::Classic;
  QueuedJob job;
  app_.job = job.handle();
  // A copy, taken before the clicks, to compare the settings with afterwards.
  const launcher::settings::Settings before = app_.settings;
  click(ItemKind::Checkbox, "Match display");
  // A disabled drop-down does not open, which shows as the absence of any entry with its id.
  click_id(ItemKind::Combo, "runtime");
  EXPECT_TRUE(std::ranges::none_of(
      draw().items, [](const DrawnItem& i) { return i.kind == ItemKind::Selectable && i.id == "runtime"; }));
  click(ItemKind::Section, "Import tools & library locations");
  EXPECT_FALSE(draw().find(ItemKind::Section, "Import tools & library locations")->checked);
  EXPECT_EQ(app_.settings.auto_resolution, before.auto_resolution);
  EXPECT_EQ(app_.legacy_options.switches, launcher::settings::LegacyOptions{}.switches);
  // Row 5 is the first Gameplay switch, drawn for both runtimes.
  click(ItemKind::Checkbox, launcher::settings::kLegacyOptions[5].label);
  EXPECT_EQ(app_.legacy_options.switches, launcher::settings::LegacyOptions{}.switches);

  // Drops the job without a result. The helper draws two frames before it clicks, so the page has
  // been drawn as usable by the time the pointer arrives.
  app_.job.reset();
  click(ItemKind::Checkbox, "Match display");
  EXPECT_NE(app_.settings.auto_resolution, before.auto_resolution);
  click(ItemKind::Section, "Import tools & library locations");
  const FrameRecord& open = draw();
  EXPECT_TRUE(open.find(ItemKind::Section, "Import tools & library locations")->checked);
  EXPECT_TRUE(open.has_label("V2A conversion uses the included native importer and archive helper."));
  EXPECT_TRUE(open.has_label("Settings: " + (dir_ / "settings.json").string()));
  EXPECT_TRUE(open.has_label("HD library: " + app_.dirs.hd.string()));
}

TEST_F(OptionsPage, RenderModesAndCompanionChoices) {
  // The stored value differs from the known mode "3d" in its case alone, and that is enough to
  // make it unknown. The face then shows HD 2D and no entry is checked, until choosing 3D
  // (preview) stores "3d".
  app_.settings.render_mode = "3D";
  const DrawnItem* face = draw().find_id(ItemKind::Combo, "render_mode");
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->text, "HD 2D");
  EXPECT_EQ(face->hover, "The HD art pack's tiles, sprites and interface. Without a pack, the original art.");
  EXPECT_EQ(face->hover.size(), 81u);
  const std::vector<DrawnItem> modes = open_list("render_mode");
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(modes[2].hover, "3D buildings and heroes; the ground uses the original tiles. HD tiles show in HD 2D.");
  EXPECT_TRUE(std::ranges::none_of(modes, [](const DrawnItem& i) { return i.checked; }));
  choose("render_mode", "3D (preview)");
  EXPECT_EQ(app_.settings.render_mode, "3d");

  app_.settings.companion_ai = launcher::settings::CompanionAi::BuiltIn;
  const std::vector<DrawnItem> companions = open_list("companion_ai");
  ASSERT_EQ(companions.size(), 2u);
  EXPECT_EQ(companions[0].text, "Quillimar");
  EXPECT_EQ(companions[1].text, "Built-in");
  EXPECT_TRUE(companions[1].checked);
  choose("companion_ai", "Quillimar");
  EXPECT_EQ(app_.settings.companion_ai, launcher::settings::CompanionAi::Quillimar);
}

TEST(PlayBar, TheStatusSentenceByState) {
  struct Case {
    PlayState state;
    std::string_view sentence;
  };
  // The order of precedence: the last flag gives "Game is running" whatever the others say. With
  // it off, a false fourth flag gives "Finish or cancel setup before playing", even when there is
  // a problem text. The problem text itself never changes the sentence.
  const Case cases[] = {
      {{true, true, std::nullopt, true, false}, "3D preview: HD ground tiles show in HD 2D"},
      {{true, false, std::nullopt, true, false}, "Ready to enter Harrowmere"},
      {{false, false, "Choose the game executable in Launch options", true, false}, "Setup needs attention"},
      {{false, false, std::nullopt, true, false}, "Setup needs attention"},
      {{false, false, "Choose the game executable in Launch options", false, false},
       "Finish or cancel setup before playing"},
      {{false, false, std::nullopt, false, true}, "Game is running"},
      {{false, false, std::nullopt, true, true}, "Game is running"},
  };
  for (const Case& c : cases) EXPECT_EQ(status_sentence(c.state), c.sentence);
}

TEST_F(OptionsPage, ThePlayBarTellsWhetherTheGameCanStartAndItsProblemBelow) {
  // No setup check yet: no plan, no second line.
  FrameRecord frame = draw();
  EXPECT_TRUE(frame.has_label("Setup needs attention"));
  // Counts the small grey labels other than the two known ones, the header's subtitle and
  // "Graphics". A result of 0 means that no problem line is drawn below the sentence.
  const auto small_grey = [](const FrameRecord& f) {
    return std::ranges::count_if(f.items, [](const DrawnItem& i) {
      return i.kind == ItemKind::Label && i.font == Font::Small && i.colour == kGrey && i.text != "Graphics" &&
             i.text != "PREPARE YOUR DESCENT";
    });
  };
  EXPECT_EQ(small_grey(frame), 0);
  const DrawnItem* graphics = frame.find(ItemKind::Label, "Graphics");
  ASSERT_NE(graphics, nullptr);
  EXPECT_EQ(graphics->font, Font::Small);
  EXPECT_EQ(graphics->colour, kGrey);

  // A check without an executable: the plan's message below the sentence.
  SetupCheck report;
  app_.setup_check = report;
  frame = draw();
  EXPECT_TRUE(frame.has_label("Setup needs attention"));
  const auto plan = build_launch_plan(app_);
  // There are two levels here: the outer value is empty as long as no check has reported, and the
  // inner one holds either a plan or the reason why there is none. The default report must give a
  // reason, which the play bar then shows.
  ASSERT_TRUE(plan && !plan->has_value());
  const DrawnItem* message = frame.find(ItemKind::Label, plan->error());
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->font, Font::Small);
  EXPECT_EQ(message->colour, kGrey);

  // The classic game: no graphics selector; the status line is the same.
  app_.settings.runtime = launcher::settings::GameRuntime::Classic;
  frame = draw();
  EXPECT_EQ(frame.find_id(ItemKind::Combo, "playbar_render_mode"), nullptr);
  EXPECT_EQ(frame.find(ItemKind::Label, "Graphics"), nullptr);
  EXPECT_TRUE(frame.has_label("Setup needs attention"));
}

}  // namespace

namespace {

TEST_F(OptionsPage, SoundPacksAndMicrophonesFromTheirLists) {
  app_.page = LauncherPage::Sounds;
  app_.settings.sound_pack = launcher::settings::SoundPack::V2aRemastered;  // its folder was removed since
  EXPECT_EQ(draw().find_id(ItemKind::Combo, "sound_pack")->text, "V2A Remastered");
  const std::vector<DrawnItem> packs = open_list("sound_pack");
  ASSERT_EQ(packs.size(), 4u);
  EXPECT_EQ(packs[0].text, "Vhorak (original)");
  EXPECT_TRUE(packs[0].enabled);
  // Nothing has been imported into the test's folder, so every pack but the original is disabled.
  // The stored one is still marked as the current choice.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(packs[i].enabled) << packs[i].text;
  EXPECT_TRUE(packs[3].checked);
  // A click on a disabled entry must leave the stored pack alone.
  frames_.click(app_, packs[2]);
  EXPECT_EQ(app_.settings.sound_pack, launcher::settings::SoundPack::V2aRemastered);
  choose("sound_pack", "Vhorak (original)");
  EXPECT_EQ(app_.settings.sound_pack, launcher::settings::SoundPack::Original);
  // While a job runs the drop-down cannot be opened.
  QueuedJob job;
  app_.job = job.handle();
  EXPECT_FALSE(draw().find_id(ItemKind::Combo, "sound_pack")->enabled);
  EXPECT_TRUE(open_list("sound_pack").empty());
  app_.job.reset();

  // Microphones: a saved one that is not listed selects nothing; equal names select together.
  struct Case {
    const char* listed;
    std::optional<std::string> saved;
    std::vector<std::pair<std::string, bool>> items;
  };
  const Case cases[] = {
      {"[]", std::nullopt, {{"System default", true}}},
      {"[\"Desk\"]", "Headset", {{"System default", false}, {"Desk", false}}},
      {"[\"Desk\", \"Desk\"]", "Desk", {{"System default", false}, {"Desk", true}, {"Desk", true}}},
  };
  app_.page = LauncherPage::Options;
  app_.settings.companion_voice = true;
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a folder of its own, bin0, bin1 and bin2, so the executable's path changes
    // every time and its microphones are listed anew.
    const fs::path host = dir_ / ("bin" + std::to_string(n++)) / "skarvendel_host";
    write_text(host, std::string("#!/bin/sh\necho '") + c.listed + "'\n");
    ::chmod(host.c_str(), 0755);
    choose_game(app_.settings, host);
    app_.settings.voice_microphone = c.saved;
    // The list from the case before may still be there, so the wait also compares the executable
    // it was made for. Without that, the second case could read the first one's empty list.
    for (int i = 0;
         i < kWaitSteps && !(app_.microphone_list && app_.microphone_list->executable == host && !app_.microphone_scan);
         ++i) {
      draw();
      std::this_thread::sleep_for(milliseconds(2));
    }
    std::vector<std::pair<std::string, bool>> items;
    for (const DrawnItem& item : open_list("voice_microphone")) items.emplace_back(item.text, item.checked);
    EXPECT_EQ(items, c.items) << c.listed;
    // Closes the list, so that the next case starts with it shut.
    frames_.click(app_, outside_item());
  }
  // Choosing the system default clears the saved name.
  choose("voice_microphone", "System default");
  // An empty value stands for the system default. The last case left "Desk" saved, so the choice
  // had something to clear.
  EXPECT_FALSE(app_.settings.voice_microphone);
}

}  // namespace
