// The companion program beside the game, with a stand-in program that writes one line per run (its
// working folder and arguments) to its log: the bridge port's rules, the restart 3 s after an end with
// the log appended, a fresh log for each game start, and no restart once the game has ended.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "app/background_work.hpp"
#include "companion_pilot/companion_pilot.hpp"
#include "launcher/job_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using launcher::companion_pilot::CompanionPilot;
using launcher::companion_pilot::parse_bridge_port;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::write_text;

TEST(CompanionPilot, TheBridgePortIsADecimalFrom1To65535WithOneOptionalPlus) {
  struct Case {
    std::optional<std::string_view> value;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"70000", std::nullopt},
      {"-1", std::nullopt},
      {" 8794", std::nullopt},
      {"8794 ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++8794", std::nullopt},
      {"\xFF", std::nullopt},
      {"99999999999", std::nullopt},
      {"8794", 8794},
      {"+8794", 8794},
      {"65535", 65535},
      {"1", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_bridge_port(c.value), c.port) << (c.value ? std::string(*c.value) : "(unset)");
  }
}

class StandInCompanion : public ::testing::Test {
 protected:
  // The program lies in a folder of its own; each run adds a line and then runs `body`.
  void use_program(const std::string& body) {
    write_text(program(), "#!/bin/sh\necho \"run $(pwd) $*\"\n" + body);
    ::chmod(program().c_str(), 0755);
  }
  fs::path program() const { return dir_ / "quillimar dir/quillimar"; }
  fs::path log() const { return dir_ / "launcher/quillimar-pilot.log"; }
  std::string run_line(const std::string& args) const {
    return "run " + (dir_ / "quillimar dir").string() + " " + args + "\n";
  }
  // Polls, as the window's frames do, until the pilot has noticed that the program ended.
  static void poll_until_waiting(CompanionPilot& pilot) {
    for (int i = 0; i < 2000 && pilot.running(); ++i) {
      ASSERT_TRUE(pilot.poll());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(pilot.running()) << "the stand-in program did not end";
  }

  TempDir dir_{"companion"};
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  launcher::companion_pilot::SteadyClock clock_ = [this] { return now_; };
};

TEST_F(StandInCompanion, AnEndedProgramStartsAgainAfterThreeSecondsWithItsLogAppended) {
  fs::create_directories(log().parent_path());
  use_program("exit 0\n");
  auto pilot = CompanionPilot::start(program(), 8794, log(), clock_);
  ASSERT_TRUE(pilot) << pilot.error().text;
  poll_until_waiting(*pilot);
  // The working folder is the program's own; the arguments are "--game" and the port.
  EXPECT_EQ(read_text(log()), run_line("--game 8794"));

  now_ += std::chrono::milliseconds(2999);
  ASSERT_TRUE(pilot->poll());
  EXPECT_FALSE(pilot->running());
  now_ += std::chrono::milliseconds(1);
  ASSERT_TRUE(pilot->poll());
  poll_until_waiting(*pilot);
  EXPECT_EQ(read_text(log()), run_line("--game 8794") + run_line("--game 8794"));

  // The next game start empties the log; without a port there is no port argument.
  auto next = CompanionPilot::start(program(), std::nullopt, log(), clock_);
  ASSERT_TRUE(next);
  poll_until_waiting(*next);
  EXPECT_EQ(read_text(log()), run_line("--game"));
}

TEST_F(StandInCompanion, NoRestartOnceTheGameHasEnded) {
  fs::create_directories(log().parent_path());
  use_program("exit 0\n");
  launcher::app::LauncherApp app;
  auto pilot = CompanionPilot::start(program(), std::nullopt, log(), clock_);
  ASSERT_TRUE(pilot);
  poll_until_waiting(*pilot);
  app.companion_program = std::move(*pilot);
  // The game ends while the program waits for its restart: the poll drops the record.
  process::Command game;
  game.program = "/bin/sh";
  game.args = {"-c", "exit 0"};
  auto child = process::spawn(game);
  ASSERT_TRUE(child);
  app.child = std::move(*child);
  for (int i = 0; i < 2000 && app.child; ++i) {
    launcher::app::poll_background_work(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(app.child);
  EXPECT_FALSE(app.companion_program);
  now_ += std::chrono::seconds(10);
  launcher::app::poll_background_work(app);
  EXPECT_EQ(read_text(log()), run_line("--game"));
}

TEST_F(StandInCompanion, StoppingEndsARunningProgram) {
  fs::create_directories(log().parent_path());
  use_program("exec sleep 60\n");
  auto pilot = CompanionPilot::start(program(), std::nullopt, log(), clock_);
  ASSERT_TRUE(pilot);
  const pid_t pid = *pilot->process_id();
  pilot = std::unexpected(launcher::Error{"dropped"});
  EXPECT_NE(::kill(pid, 0), 0);
  // A program that cannot start names itself and the system's reason.
  const auto missing = CompanionPilot::start(dir_ / "none/quillimar", std::nullopt, log(), clock_);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with((dir_ / "none/quillimar").string() + ": ")) << missing.error().text;
}

}  // namespace
