// Runs the built launcher program: its help, its command-line errors with their exit codes, and the
// sound import without a window through a stand-in game executable.
#include <gtest/gtest.h>

#include "app/command_line.hpp"
#include "launcher/python_check.hpp"
#include "launcher/sound_fixture.hpp"
#include "process/process.hpp"

namespace {

using launcher::test::make_steam_install;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::write_fake_host;
using launcher::test::write_text;
namespace fs = std::filesystem;

// The code stays -1 when the program could not be started or did not end by exiting. No expected
// exit code here is negative, so such a run fails the comparison.
struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

class LauncherProgram : public ::testing::Test {
 protected:
  // Runs the program to its end with the test's folder as working folder, so relative arguments
  // such as "s.json" or "./fake_host" name files in there. HOME and XDG_DATA_HOME point into the
  // same folder, which keeps each test apart from the settings and sounds of the user who runs it.
  Ran launcher(std::vector<std::string> args) {
    process::Command command;
    command.program = LAUNCHER_PROGRAM;
    command.args = std::move(args);
    command.working_folder = dir_.path();
    command.environment = {{"HOME", dir_.path().string()}, {"XDG_DATA_HOME", (dir_ / "share").string()}};
    // No display: the window cannot open, whatever the machine running the tests has.
    command.remove_environment = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    command.output = process::Output::Pipe;
    command.error = process::Output::Pipe;
    const auto ran = process::run(command);
    EXPECT_TRUE(ran) << (ran ? "" : ran.error().text);
    if (!ran) return {};
    // Only a normal exit has a code worth comparing; an end of another kind, such as a signal, is
    // reported as -1 instead of its number.
    return {ran->status.kind == process::ExitStatus::Kind::Exited ? static_cast<int>(ran->status.code) : -1,
            ran->output, ran->error};
  }
  // Runs a Python check of a JSON file; the check's source reads the parsed object as `s`.
  void expect_json(const fs::path& file, const std::string& check) {
    // The check is appended below the line that binds s, so its statements must start in the first
    // column, and several of them need a newline between them. The names json and path have to
    // come from expect_python.
    launcher::test::expect_python(file, "s = json.load(open(path))\n" + check);
  }

  TempDir dir_{"program"};
};

// Each row is one full run of the program, compared by exit code and by both output streams
// exactly. Help goes to standard output with code 0, errors go to standard error with code 2, and
// the other stream must be empty.
TEST_F(LauncherProgram, HelpAndCommandLineErrors) {
  const std::string help(launcher::app::launcher_help_text());
  auto error = [](const std::string& text) { return text + "\nUse --help for launcher options.\n"; };
  // The accepted id is 64 lowercase letters. The rows around it change one property each: 63 and
  // 65 characters, and 64 uppercase ones.
  const std::string id(64, 'a');
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  // The rows also fix the precedence: the whole command line is read before help is printed.
  // "--help --page Sounds" therefore ends with code 2 although help came first, while a valid
  // "--join" followed by "--help" prints the help.
  const Case cases[] = {
      {{"--help"}, 0, help, ""},
      {{"-h", "--play", "--page", "options"}, 0, help, ""},
      {{"--help", "--page", "Sounds"}, 2, "", error("--page needs library, options or sounds")},
      {{"--page"}, 2, "", error("--page needs library, options or sounds")},
      {{"--page", "library\xFF"}, 2, "", error("--page needs library, options or sounds")},
      {{"--game"}, 2, "", error("--game needs an executable path")},
      {{"--settings"}, 2, "", error("--settings needs a file path")},
      {{"--import-v2a-sounds"}, 2, "", error("--import-v2a-sounds needs an owned V2A installation folder")},
      {{"--join"}, 2, "", error("--join needs a 64-character lobby game id")},
      {{"--join", std::string(64, 'A')}, 2, "", error("--join needs a 64-character lobby game id")},
      {{"--join", std::string(63, 'a')}, 2, "", error("--join needs a 64-character lobby game id")},
      {{"--join", std::string(65, 'a')}, 2, "", error("--join needs a 64-character lobby game id")},
      {{"--join", id, "--help"}, 0, help, ""},
      {{"one", "two"}, 2, "", error("Only one game executable can be selected")},
      {{"--game", "one", "two"}, 2, "", error("Only one game executable can be selected")},
      {{"-x"}, 2, "", error("Unknown option: -x")},
      {{"-"}, 2, "", error("Unknown option: -")},
      {{"--Help"}, 2, "", error("Unknown option: --Help")},
      // An argument that is not UTF-8 is never an option: a game path, or shown lossily when it begins with "-".
      {{"--game\xFF", "x"}, 2, "", error("Unknown option: --game\xEF\xBF\xBD")},
      {{"\xFF", "two"}, 2, "", error("Only one game executable can be selected")},
  };
  for (const Case& c : cases) {
    const Ran ran = launcher(c.args);
    std::string shown;
    // The arguments are joined for the failure message, because the table gives its rows no names.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(ran.code, c.code) << shown;
    EXPECT_EQ(ran.out, c.out) << shown;
    EXPECT_EQ(ran.err, c.err) << shown;
  }
}

// Both runs use the same s.json, so the second starts from a file that already holds "--play" and
// has to replace it.
TEST_F(LauncherProgram, AnOptionsValueMayLookLikeAnOption) {
  // "--game --play" selects a game named "--play"; a positional path and then --game take the second.
  // Without a display the window cannot open (exit code 1), after the settings were saved.
  Ran ran = launcher({"--settings", "s.json", "--game", "--play"});
  EXPECT_EQ(ran.code, 1) << ran.err;
  // Only the start of the message is compared, since the reason after it depends on the machine's
  // window system.
  EXPECT_NE(ran.err.find("The launcher window could not open: "), std::string::npos) << ran.err;
  expect_json(dir_ / "s.json", "assert s['game'] == '--play', s['game']");
  ran = launcher({"--settings", "s.json", "/first", "--game", "/second/morvellianz"});
  EXPECT_EQ(ran.code, 1) << ran.err;
  expect_json(dir_ / "s.json", "assert s['game'] == '/second/morvellianz' and s['runtime'] == 'Classic', s");
}

class SoundImportCommand : public LauncherProgram {
 protected:
  void SetUp() override {
    make_steam_install(dir_ / "v2a");
    write_fake_host(dir_ / "fake_host");
  }
  // The settings name is relative to the test's folder as well, so "new/u.json" asks for a file in
  // a folder that does not exist yet.
  Ran import(const std::string& settings = "s.json") {
    return launcher({"--settings", settings, "--game", "./fake_host", "--import-v2a-sounds", "v2a"});
  }
  // This follows from the XDG_DATA_HOME value set in launcher(); the two must change together.
  fs::path library() const { return dir_ / "share" / "skarvendel" / "morvellian" / "mods"; }
};

TEST_F(SoundImportCommand, ImportsWithoutAWindowAndKeepsUnknownKeys) {
  write_text(dir_ / "s.json",
             R"({"version": 3, "use_v2a": false, "sound_pack": "v2", "from_a_newer_launcher": {"x": [1, 2]}})");
  const Ran ran = import();
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  EXPECT_NE(ran.out.find("Importing owned V2A classic and remastered sounds\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("writing sound packs\n"), std::string::npos);
  EXPECT_NE(ran.out.find("Validating imported sound packs: 0/2\n"), std::string::npos);
  EXPECT_NE(ran.out.find("v2a-sounds-classic: 1 sounds \u00b7 0.0 MB\n"), std::string::npos);
  EXPECT_NE(ran.out.find("Publishing classic and remastered sounds: 2/2\n"), std::string::npos);
  EXPECT_TRUE(ran.out.ends_with("V2A Remastered selected. Other settings and saves preserved.\n")) << ran.out;
  // Two of the four keys change: use_v2a goes from false to true and sound_pack from "v2" to
  // "v2a_remastered". The exact key list shows that neither defaults nor the --game value of the
  // command line are added to an existing file.
  expect_json(dir_ / "s.json",
              "assert s['sound_pack'] == 'v2a_remastered', s\n"
              "assert s['use_v2a'] is True, s\n"
              "assert s['from_a_newer_launcher'] == {'x': [1, 2]}, s\n"
              "assert sorted(s) == ['from_a_newer_launcher', 'sound_pack', 'use_v2a', 'version'], s\n");
  EXPECT_TRUE(fs::exists(library() / "v2a-sounds-advanced" / "manifest.ini")) << library();
  // The file is written with sorted keys and an indent of two: from_a_newer_launcher stood last in
  // the input and comes first in the output.
  EXPECT_TRUE(read_text(dir_ / "s.json").starts_with("{\n  \"from_a_newer_launcher\": {\n    \"x\": [\n"));

  // "use_v2a" is set only where it exists; a missing file starts from the whole record.
  write_text(dir_ / "t.json", R"({"game": "elsewhere"})");
  ASSERT_EQ(import("t.json").code, 0);
  expect_json(dir_ / "t.json", "assert 'use_v2a' not in s and s['sound_pack'] == 'v2a_remastered', s");
  ASSERT_EQ(import("new/u.json").code, 0);
  // With no file to preserve, all 25 settings are written, the game from the command line among
  // them, and the missing folder is created.
  expect_json(dir_ / "new" / "u.json",
              "assert len(s) == 25 and s['sound_pack'] == 'v2a_remastered' and s['game'] == './fake_host', s");
}

// Whatever stage fails, the exit code is 1 and the settings file keeps its exact text.
TEST_F(SoundImportCommand, FailuresEndWithExitCodeOne) {
  const std::string sound_dir = R"({"sound_dir": "/my/sounds"})";
  write_text(dir_ / "s.json", sound_dir);
  Ran ran = import();
  EXPECT_EQ(ran.code, 1);
  EXPECT_EQ(ran.err,
            "A sound folder is chosen (/my/sounds). Imports go to the sound library: choose Use sound library in "
            "Sounds first.\n");
  EXPECT_FALSE(fs::exists(dir_ / "fake_host.args")) << "no job starts";
  EXPECT_EQ(read_text(dir_ / "s.json"), sound_dir);

  // The settings are reset because the sound_dir from above would be refused first and hide the
  // missing executable.
  write_text(dir_ / "s.json", "{}");
  ran = launcher({"--settings", "s.json", "--game", "./absent", "--import-v2a-sounds", "v2a"});
  EXPECT_EQ(ran.code, 1);
  EXPECT_EQ(ran.err, "Choose the game executable in Launch options before importing sounds\n");

  write_fake_host(dir_ / "fake_host", 3);
  write_text(dir_ / "s.json", "{}");
  ran = import();
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.err.find("fake_host exited with exit code: 3"), std::string::npos) << ran.err;
  // The settings are updated only after the import succeeds, so a failing game leaves "{}" as it
  // was.
  EXPECT_EQ(read_text(dir_ / "s.json"), "{}");

  // A file the generic reader cannot take is left as it was, after the import itself succeeded.
  write_fake_host(dir_ / "fake_host");
  // The first text is cut off and is not JSON at all; the second is valid JSON but an array. Each
  // has its own message, and the first character tells the loop which one to expect.
  for (const char* text : {"{\"sound_pack\": ", "[3, \"\"]"}) {
    write_text(dir_ / "s.json", text);
    ran = import();
    EXPECT_EQ(ran.code, 1) << text;
    EXPECT_TRUE(ran.err.starts_with(text[0] == '{' ? "Cannot update existing settings: "
                                                   : "Launcher settings must be a JSON object"))
        << ran.err;
    EXPECT_EQ(read_text(dir_ / "s.json"), text);
  }
}

}  // namespace
