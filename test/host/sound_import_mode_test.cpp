// The host program in its sound-import mode, run as the launcher runs it: a fake remastered install from
// the storage writer, the sound maps inside a core archive from the core's archive writer, the packs and
// the lines the program prints, and the refusals with their texts and exit codes.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/casc/casc_writer.hpp"
#include "archives/writer.hpp"
#include "process/process.hpp"

namespace {

namespace fs = std::filesystem;

// Binary mode hands back the exact bytes, carriage returns included. A file that can't be opened
// gives an empty string instead of an exception, so a missing output shows up as a failed
// comparison with its expected content.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The parent folders are made first because an ofstream creates only the file itself. An existing
// file is truncated, so a second call for the same path replaces the map.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// What one run of the host left behind. A run that could not be started comes back in this default
// state, code 0 and empty texts, with the failure already recorded by run_host.
struct Ran {
  std::uint32_t code = 0;
  std::string out, err;
};

Ran run_host(std::vector<std::string> args) {
  process::Command command;
  command.program = SK_HOST_BINARY;
  command.args = std::move(args);
  command.output = process::Output::Pipe;
  command.error = process::Output::Pipe;
  auto result = process::run(command);
  // EXPECT rather than ASSERT: the ASSERT macros return without a value, which does not compile in
  // a function returning Ran. The check below therefore does the leaving by hand, before the
  // result is dereferenced.
  EXPECT_TRUE(result.has_value());
  if (!result) return {};
  EXPECT_EQ(result->status.kind, process::ExitStatus::Kind::Exited) << result->error;
  return {result->status.code, result->output, result->error};
}

class SoundImportModeTest : public ::testing::Test {
 protected:
  // The process id in the folder's name keeps test processes running at the same time apart, and
  // the removal clears what an earlier process with the same id may have left. The storage is
  // built so that the two sounds differ: door has a classic and an hd file, hello only a classic
  // one.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("sk-host-sound-import-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fixtures::casc::StorageSpec spec;
    for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
             {"data:data\\global\\sfx\\door.flac", "fLaC door"},
             {"data:data\\hd\\global\\sfx\\door.flac", "fLaC door remastered"},
             {"data:data\\global\\speech\\hello.flac", "fLaC hello"}})
      spec.files.push_back({name, fixtures::casc::bytes_of(content)});
    fixtures::casc::write_storage(install(), spec);
    fs::create_directories(install() / "Data" / "indices");
  }
  void TearDown() override { fs::remove_all(root_); }

  // These only name the paths. Nothing in the fixture creates the output folder, so its existence
  // after a run tells that the host wrote something.
  fs::path install() const { return root_ / "v2a"; }
  fs::path output() const { return root_ / "out"; }

  // A core archive holding the given files, as the build writes morvellianz.mpq.
  fs::path assets_with(const std::vector<std::pair<std::string, std::string>>& files) {
    // The folder is the same at each call, so a second call within one test writes to the archive
    // path of the first. Cases that rely on the first archive have to run before that.
    const fs::path assets = root_ / "assets";
    fs::create_directories(assets);
    morvellian::MpqWriterHandle* writer = nullptr;
    EXPECT_EQ(morvellian::MpqWriterOpen((assets / "morvellianz.mpq").c_str(), 16, &writer), morvellian::MpqSuccess);
    for (const auto& [name, content] : files)
      EXPECT_EQ(morvellian::MpqWriterAddFile(writer, name.c_str(), content.data(), content.size()),
                morvellian::MpqSuccess);
    // The writer is closed before the folder is handed out, because the host is another process
    // and must find a finished archive.
    EXPECT_EQ(morvellian::MpqWriterClose(writer), morvellian::MpqSuccess);
    return assets;
  }

  // The order matters to the refusal test, which edits this list by position: 1 is the kind, 3 the
  // install, 4 and 5 the output flag with its value. Arguments put in before them would shift
  // those edits onto the wrong entries.
  std::vector<std::string> args(const fs::path& assets) const {
    return {"--import-v2-sounds", "v2a", "--v2a-game-dir",    install().string(), "--sound-output-dir",
            output().string(),    "--",  "--host-assets-dir", assets.string()};
  }

  fs::path root_;
};

TEST_F(SoundImportModeTest, ImportsWithTheMapsOfTheCoreArchive) {
  const fs::path assets =
      assets_with({{"txtdata\\sound\\v2_sfx_map.tsv",
                    "vhorak\tsequel\tremastered\r\nsfx\\door.wav\tdata\\global\\sfx\\door\t\r\n"
                    "sfx\\gone.wav\tdata\\global\\sfx\\gone\t\r\n"},
                   {"txtdata\\sound\\v2_speech_map.tsv", "speech\\hello.wav\tdata\\global\\speech\\hello\n"}});
  const Ran ran = run_host(args(assets));
  EXPECT_EQ(ran.code, 0u) << ran.err;
  // The two maps have three rows besides the header: door, gone and hello. Door and hello are
  // found, so classic=2, and gone is the one missing. Only door has an hd file, so remastered=1,
  // yet advanced=2 because hello is counted there as well.
  EXPECT_EQ(ran.out,
            "V2A sound import: progress=1\nV2A sound import: progress=100\n"
            "V2A sound import: classic=2 advanced=2 remastered=1 missing=1 total=3\n");
  const fs::path classic = output() / "v2a-sounds-classic";
  const fs::path advanced = output() / "v2a-sounds-advanced";
  // The packed file takes the .wav name of the map's first column, while its content is the
  // storage's .flac bytes unchanged.
  EXPECT_EQ(read_text(classic / "sfx" / "door.wav"), "fLaC door");
  // The row leaves its remastered column empty, so the hd file has to be found from the classic
  // path: data\global\sfx\door leads to data\hd\global\sfx\door.flac.
  EXPECT_EQ(read_text(advanced / "sfx" / "door.wav"), "fLaC door remastered");
  EXPECT_EQ(read_text(classic / "speech" / "hello.wav"), "fLaC hello");
  EXPECT_TRUE(fs::exists(classic / "manifest.ini"));
  EXPECT_TRUE(fs::exists(advanced / "manifest.ini"));
  EXPECT_FALSE(fs::exists(classic / "sfx" / "gone.wav"));

  // Loose maps in the assets folder win over the archive's.
  write_text(assets / "txtdata" / "sound" / "v2_sfx_map.tsv", "sfx\\door.wav\tdata\\global\\sfx\\door\n");
  const Ran loose = run_host(args(assets));
  EXPECT_EQ(loose.code, 0u) << loose.err;
  // The total of 2 shows that the choice is made for each map by itself: door comes from the loose
  // effects map and hello still from the archive's speech map. The loose map has no row for gone,
  // hence missing=0. This run also writes over the packs of the first.
  EXPECT_NE(loose.out.find("classic=2 advanced=2 remastered=1 missing=0 total=2\n"), std::string::npos) << loose.out;
}

TEST_F(SoundImportModeTest, RefusalsAndErrors) {
  const std::string speech = "speech\\hello.wav\tdata\\global\\speech\\hello\n";
  const fs::path assets = assets_with({{"txtdata\\sound\\v2_speech_map.tsv", speech}});
  // The checks of the request come before the maps are looked for.
  std::vector<std::string> no_output = args(assets);
  // Removes the output flag together with its value. Taking only one of them would leave a stray
  // argument and test something else.
  no_output.erase(no_output.begin() + 4, no_output.begin() + 6);
  std::vector<std::string> wrong_kind = args(assets);
  // This request and the one without an output folder use the assets that lack an effects map. If
  // the maps were looked for first, both would end with the missing-map text of the first case.
  wrong_kind[1] = "v2";
  // With both maps, the install is checked.
  const fs::path full = root_ / "full";
  // Both maps hold one valid row, so neither can be the reason for a refusal, and the wrong source
  // is what remains. The folder has no archive, so the loose maps must be enough.
  write_text(full / "txtdata" / "sound" / "v2_sfx_map.tsv", speech);
  write_text(full / "txtdata" / "sound" / "v2_speech_map.tsv", speech);
  std::vector<std::string> wrong_source = args(full);
  // The folder above the install: it exists, but the storage lies one level further down in v2a.
  wrong_source[3] = root_.string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::uint32_t code;
    std::string err;  // the start of standard error
  };
  const std::vector<Case> cases = {
      {"no sound-effects map", args(assets), 2,
       "V2A sound import: missing sound map txtdata\\sound\\v2_sfx_map.tsv in "},
      {"no core archive", args(root_ / "nothing"), 2,
       "V2A sound import: missing sound map txtdata\\sound\\v2_sfx_map.tsv (neither "},
      {"no output folder", no_output, 2,
       "V2A sound import requires a fresh process and explicit source/output/map directories.\n"},
      {"not an install", wrong_source, 2,
       "V2A sound import: the source is not an installed Vhorak II Ascendant archive.\n"},
      {"the classic sequel", wrong_kind, 2,
       "skarvendel_host: invalid value 'v2' for --import-v2-sounds (expected v2a)\n"},
  };
  for (const Case& c : cases) {
    const Ran ran = run_host(c.args);
    EXPECT_EQ(ran.code, c.code) << c.what;
    // Only the start is compared, as some messages go on with paths. substr shortens its count to
    // the text there is, so a shorter error output fails the comparison without throwing.
    EXPECT_EQ(ran.err.substr(0, c.err.size()), c.err) << c.what << ": " << ran.err;
    EXPECT_EQ(ran.out, "") << c.what;
    // The cases share one output path, so a folder left by one of them would make the later ones
    // fail too.
    EXPECT_FALSE(fs::exists(output())) << c.what;
  }
  // An empty map (only its header) is refused before anything is written.
  const fs::path empty = assets_with({{"txtdata\\sound\\v2_sfx_map.tsv", "vhorak\tsequel\tremastered\n"},
                                      {"txtdata\\sound\\v2_speech_map.tsv", speech}});
  const Ran ran = run_host(args(empty));
  EXPECT_EQ(ran.code, 2u);
  EXPECT_EQ(ran.err, "V2A sound import: empty or invalid sound map txtdata\\sound\\v2_sfx_map.tsv in " +
                         (empty / "morvellianz.mpq").string() + "\n");
  EXPECT_FALSE(fs::exists(output()));
  // A loose map is named by its own path, the folder it lies in.
  write_text(empty / "txtdata" / "sound" / "v2_sfx_map.tsv", speech);
  // The effects map written just before has a usable row, so the refusal has to name this one,
  // whose only line is a comment.
  write_text(empty / "txtdata" / "sound" / "v2_speech_map.tsv", "# no rows\n");
  const Ran loose = run_host(args(empty));
  EXPECT_EQ(loose.code, 2u);
  EXPECT_EQ(loose.err, "V2A sound import: empty or invalid sound map " +
                           (empty / "txtdata" / "sound" / "v2_speech_map.tsv").string() + "\n");
  EXPECT_FALSE(fs::exists(output()));
  // A map over the cap of its kind is refused by its name and the cap, unread.
  fs::resize_file(empty / "txtdata" / "sound" / "v2_speech_map.tsv", (16u << 20) + 1);
  // The file is now 16777217 bytes long, one over the cap, and still begins with the comment line.
  // Reading it would give the empty-map text again, so the other message shows that the size is
  // checked first.
  const Ran large = run_host(args(empty));
  EXPECT_EQ(large.code, 2u);
  EXPECT_EQ(large.err, "V2A sound import: sound map " + (empty / "txtdata" / "sound" / "v2_speech_map.tsv").string() +
                           ": larger than 16 MiB, the cap for a sound map\n");
  EXPECT_FALSE(fs::exists(output()));
}

}  // namespace
