// Install kinds, build fingerprints, the rows of .build.info and the advice for failed tool runs.
#include <csignal>

#include "convert_fixture.hpp"
#include "storage/build_info.hpp"

namespace {

using namespace v2a_convert_test;
using process::ExitStatus;
using v2a_convert::storage::build_fingerprint;
using v2a_convert::storage::BuildFile;
using v2a_convert::storage::BuildInfoRow;
using v2a_convert::storage::describe_tool_failure;
using v2a_convert::storage::find_build_file;
using v2a_convert::storage::parse_build_info;

using BuildInfo = TempFolder;

// A .build.info counts when a directory called Data or data stands beside it; a plain file of that
// name will not do. Where both build files exist, .build.info takes precedence.
TEST_F(BuildInfo, BothInstallKindsAreRecognised) {
  struct Case {
    const char* name;
    std::vector<std::string> files;    // created with some content
    std::vector<std::string> folders;  // created empty
    BuildFile::Kind kind;
    // Compared for BuildConfig rows alone: a BuildInfo result must carry the game folder itself,
    // and for None the path is left unchecked.
    const char* path;  // relative to the game folder
  };
  const Case cases[] = {
      {"build-info", {".build.info"}, {"Data"}, BuildFile::Kind::BuildInfo, ""},
      {"build-info with a lower-case data folder", {".build.info"}, {"data"}, BuildFile::Kind::BuildInfo, ""},
      {"build-info without a data folder", {".build.info"}, {}, BuildFile::Kind::None, ""},
      {"build-info whose data is a file", {".build.info", "Data"}, {}, BuildFile::Kind::None, ""},
      {"build-config", {"Data/.build.config"}, {}, BuildFile::Kind::BuildConfig, "Data/.build.config"},
      {"build-config in DATA", {"DATA/.build.config"}, {}, BuildFile::Kind::BuildConfig, "DATA/.build.config"},
      {"build-info wins", {".build.info", "Data/.build.config"}, {}, BuildFile::Kind::BuildInfo, ""},
      {"data folder only", {}, {"Data"}, BuildFile::Kind::None, ""},
  };
  for (const Case& c : cases) {
    const fs::path game = root / c.name;
    fs::create_directories(game);
    for (const auto& f : c.files) write_text(game / f, "x");
    for (const auto& d : c.folders) fs::create_directories(game / d);
    const BuildFile found = find_build_file(game);
    EXPECT_EQ(found.kind, c.kind) << c.name;
    if (c.kind == BuildFile::Kind::BuildInfo) {
      EXPECT_EQ(found.path, game) << c.name;
    } else if (c.kind == BuildFile::Kind::BuildConfig) {
      EXPECT_EQ(found.path, game / c.path) << c.name;
    }
  }
  EXPECT_EQ(find_build_file(root / "absent").kind, BuildFile::Kind::None);
}

// A usable name is taken over as it stands, and the leftmost of two Version columns wins. Byte
// order marks and carriage returns are skipped, and so is a build-name line without "=". Without a
// usable name the result is a prefix plus a hash of the content: the one-byte file "a" gives
// "unknown-" or "steam-" and then af63dc4c8601ec8c.
TEST_F(BuildInfo, FingerprintNamesTheBuildOrHashesTheFile) {
  struct Case {
    BuildFile::Kind kind;
    std::string content;
    std::string fingerprint;
  };
  // FNV-1a of "a" is af63dc4c8601ec8c.
  // clang-format off
  const Case cases[] = {
      {BuildFile::Kind::BuildInfo, "Branch!STRING:0|Version!String:0\neu|1.2.3\n", "1.2.3"},
      {BuildFile::Kind::BuildInfo, "\xEF\xBB\xBF\xEF\xBB\xBF" "Branch!STRING:0|Version!String:0\r\neu|1.2.3\r\n", "1.2.3"},
      {BuildFile::Kind::BuildInfo, "Version!STRING:0|Version!STRING:0\nfirst|second\n", "first"},
      {BuildFile::Kind::BuildInfo, "a", "unknown-af63dc4c8601ec8c"},
      {BuildFile::Kind::BuildConfig, "a", "steam-af63dc4c8601ec8c"},
      {BuildFile::Kind::BuildConfig, "root = x\nbuild-name  =  1.2.345 \r\nbuild-name = 9\n", "1.2.345"},
      {BuildFile::Kind::BuildConfig, "build-name\nbuild-name = 7_a-b\n", "7_a-b"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const fs::path game = root / "game";
    fs::create_directories(game);
    const fs::path file = c.kind == BuildFile::Kind::BuildInfo ? game / ".build.info" : game / "Data" / ".build.config";
    write_text(file, c.content);
    // The path has the form that find_build_file returns: the folder for BuildInfo, the file
    // itself for BuildConfig.
    auto fp = build_fingerprint({c.kind, c.kind == BuildFile::Kind::BuildInfo ? game : file});
    ASSERT_TRUE(fp) << fp.error().text;
    EXPECT_EQ(*fp, c.fingerprint) << c.content;
  }
  // Invalid names fall back to the hash: a blank inside, a column spelled in lower case, nothing after
  // the "=", a leading dot.
  const std::pair<BuildFile::Kind, std::string> hashed[] = {
      {BuildFile::Kind::BuildInfo, "Branch!STRING:0|Version!String:0\neu|1.2 3\n"},
      {BuildFile::Kind::BuildInfo, "Branch!STRING:0|version!String:0\neu|1.2.3\n"},
      {BuildFile::Kind::BuildInfo, "Branch!STRING:0|Version!String:0\n"},
      {BuildFile::Kind::BuildConfig, "build-name =\n"},
      {BuildFile::Kind::BuildConfig, "build-name = .1\n"},
  };
  for (const auto& [kind, content] : hashed) {
    const fs::path game = root / "hashed";
    const fs::path file = kind == BuildFile::Kind::BuildInfo ? game / ".build.info" : game / "Data" / ".build.config";
    write_text(file, content);
    auto fp = build_fingerprint({kind, kind == BuildFile::Kind::BuildInfo ? game : file});
    ASSERT_TRUE(fp);
    EXPECT_TRUE(fp->starts_with(kind == BuildFile::Kind::BuildInfo ? "unknown-" : "steam-")) << content << " " << *fp;
    EXPECT_EQ(fp->size(), (kind == BuildFile::Kind::BuildInfo ? 8u : 6u) + 16) << content;
  }

  // A file that cannot be read is an error instead of a hash. The caller passes the folder, yet
  // the message names the .build.info inside it.
  auto missing = build_fingerprint({BuildFile::Kind::BuildInfo, root / "none"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "Cannot read the V2A build file " + (root / "none" / ".build.info").string() +
                                      ": No such file or directory");
}

// The header is the first line that is neither blank nor a comment, and columns are found by name,
// not position. ACTIVE works here just as Active does in the ToolFailure tests, whereas
// build_fingerprint rejects a lower-case version. Keys are lowered, so ABCDEF is read as abcdef.
TEST(BuildInfoRows, ParsedWithTrimmedFieldsAndLowerCaseKeys) {
  const auto rows = parse_build_info(
      "\xEF\xBB\xBF# comment\n\n Branch!STRING:0 | ACTIVE!DEC:1|Build Key!HEX:16|CDN "
      "Key!HEX:16|Version!STRING:0|Product!"
      "STRING:0\r\n"
      "eu| 1 |ABCDEF| 0123 |1.0.2|wqj\n"
      "# another comment\n"
      "us|0|aa|bb|1.0.1|wqjb\n"
      "kr|1\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (BuildInfoRow{true, "wqj", "abcdef", "0123", "1.0.2"}));
  EXPECT_EQ(rows[1], (BuildInfoRow{false, "wqjb", "aa", "bb", "1.0.1"}));
  // "kr|1" stops after its second column: a short row is kept, and the fields it lacks are empty
  // strings.
  EXPECT_EQ(rows[2], (BuildInfoRow{true, "", "", "", ""}));
  EXPECT_TRUE(parse_build_info("").empty());
  EXPECT_TRUE(parse_build_info("# only a comment\nActive|Product\n").empty());

  std::vector<BuildInfoRow> choice = {
      {false, "wqj", "", "", ""}, {true, "other", "", "", ""}, {true, "wqj", "", "", ""}};
  // sequel_row prefers an active wqj row, then settles for an active row of another product, and
  // returns null when no row is active. Here it passes over index 1 to reach index 2. The result
  // points into the vector passed in, hence the address comparison, so it must not outlive that
  // vector.
  EXPECT_EQ(v2a_convert::storage::sequel_row(choice), &choice[2]);
  choice[2].active = false;
  EXPECT_EQ(v2a_convert::storage::sequel_row(choice), &choice[1]);
  choice[1].active = false;
  EXPECT_EQ(v2a_convert::storage::sequel_row(choice), nullptr);
}

class ToolFailure : public TempFolder {
 protected:
  // A build-info install whose build configuration exists; the CDN configuration and the index files
  // are up to the test.
  void SetUp() override {
    TempFolder::SetUp();
    game = root / "game";
    write_text(game / ".build.info",
               "Branch!STRING:0|Active!DEC:1|Build Key!HEX:16|CDN Key!HEX:16|Version!STRING:0|Product!STRING:0\n"
               "eu|1|aabbccdd|11223344|1.0.2|wqj\n");
    // A configuration file sits under two folders named after the first two pairs of characters of
    // its key: aabbccdd is at aa/bb/aabbccdd.
    write_text(game / "Data/config/aa/bb/aabbccdd", "build");
    fs::create_directories(game / "Data/data");
  }
  std::string describe(const std::string& err, ExitStatus status = ExitStatus::exited(1)) {
    return describe_tool_failure({status, err}, {BuildFile::Kind::BuildInfo, game});
  }
  fs::path game;
};

// For codes 2 and 3 the install is examined in order, first the CDN configuration and then the
// index files, and the first gap found becomes the message. The test fills one gap at a time to
// reach the next step. The code is read as a signed number, so +8 is reported as 8 and words after
// it are ignored.
TEST_F(ToolFailure, OpenFailuresGetInstallDiagnosisOrAdvice) {
  const std::string prefix = "v2atool could not open the V2A archives (CascLib error ";
  const fs::path cdn = game / "Data/config/11/22/11223344";
  EXPECT_EQ(describe("open failed 2\n"),
            prefix + "2): Sablegate has not finished downloading V2A 1.0.2 (" + cdn.string() +
                " is missing); open Sablegate and let it finish updating, or run Scan and Repair");
  write_text(cdn, "cdn");
  EXPECT_EQ(describe("open failed 3"), prefix + "3): " + (game / "Data/data").string() +
                                           " has no archive index files (*.idx); the install is incomplete, so run "
                                           "Scan and Repair in Sablegate");
  // The upper-case extension still counts as an index file, and empty content will do: the check
  // looks at names, not data.
  write_text(game / "Data/data/0000000001.IDX", "");
  // A whole install gets the advice for the code; other codes never look into the folder.
  EXPECT_EQ(describe("open failed 2"),
            prefix +
                "2): the folder is missing V2A archive files; choose the folder that holds V2A.exe and Data, and "
                "let Sablegate or Steam finish installing");
  // clang-format off
  const std::pair<const char*, const char*> advice[] = {
      {"open failed 5", "5): access was denied; check the folder's permissions and that antivirus is not blocking v2atool.exe"},
      {"open failed 14", "14): the system ran out of memory"},
      {"open failed 1392", "1392): the archives look damaged or mid-update; let Sablegate or Steam finish updating, or run "
                           "Scan and Repair / Verify integrity"},
      {"open failed 33", "33): the archives are in use; close V2A and let Sablegate or Steam finish any update, then retry"},
      {"open failed 50", "50): this V2A build stores its archives in a format the bundled reader does not support yet; "
                         "report the V2A version"},
      {"open failed -7 later words", "-7): check that the folder is a complete, up-to-date V2A install"},
      {"  open failed\t+8\n", "8): the system ran out of memory"},
  };
  // clang-format on
  for (const auto& [err, text] : advice) EXPECT_EQ(describe(err), prefix + text) << err;
  EXPECT_EQ(describe_tool_failure({ExitStatus::exited(1), "open failed 3"}, {BuildFile::Kind::BuildConfig, game / "x"}),
            prefix +
                "3): the folder is missing V2A archive files; choose the folder that holds V2A.exe and Data, and "
                "let Sablegate or Steam finish installing");
}

// The checks run in a fixed order and the first to fail is reported: a build row exists, a row is
// active, its build key is valid, its CDN key is valid. The third case has no CDN key either, yet
// the build key is named. The last has no Product column and is reached through sequel_row's
// fallback.
TEST_F(ToolFailure, BrokenBuildInfoIsNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"Active|Product\n", ".build.info lists no builds; run Scan and Repair in Sablegate"},
      {"Active|Product|Version\n0|wqj|1\n",
       ".build.info marks no build as active, so Sablegate has an install or update pending; open Sablegate, let "
       "Vhorak "
       "II: Ascendant finish updating, then retry"},
      {"Active|Product|Build Key\n1|wqj|abc\n",
       ".build.info has no valid build config key; run Scan and Repair in Sablegate"},
      {"Active|Build Key|CDN Key\n1|aabbccdd|12\xC3\xA9\n",
       ".build.info has no valid CDN config key; run Scan and Repair in Sablegate"},
  };
  for (const auto& [info, text] : cases) {
    write_text(game / ".build.info", info);
    EXPECT_EQ(describe("open failed 2"),
              std::string("v2atool could not open the V2A archives (CascLib error 2): ") + text)
        << info;
  }
  // Without a version the download advice says "build".
  write_text(game / ".build.info", "Active|Build Key|CDN Key\n1|aabbccdd|99887766\n");
  // SetUp stored a configuration for the build key but none for 99887766, so the install looks
  // half downloaded. "build" stands where the first ToolFailure test has 1.0.2.
  EXPECT_NE(describe("open failed 2").find("downloading V2A build ("), std::string::npos);
}

// Error text that is not "open failed" with a number is passed on behind the exit status, squeezed
// into one line of valid UTF-8. Empty text becomes "no error output".
TEST_F(ToolFailure, OtherFailuresNameTheStatusAndTheMessage) {
  EXPECT_EQ(describe("not a Granny LE64 file\n", ExitStatus::exited(4)),
            "v2atool exited with exit code: 4: not a Granny LE64 file");
  // On Windows 0xC0000005 is the status of an access violation, so it is printed in hex and
  // explained, while a plain code such as 4 stays decimal.
  EXPECT_EQ(describe("", ExitStatus::exited(0xC0000005)),
            "v2atool exited with exit code: 0xc0000005 (it crashed with an access violation): no error output");
  EXPECT_EQ(describe("", ExitStatus::signaled(SIGSEGV)),
            "v2atool exited with signal: 11 (SIGSEGV) (it crashed with an access violation): no error output");
  // A run of blanks, tabs and line breaks shrinks to one space, and the stray byte FF, which is
  // not valid UTF-8, turns into the replacement character EF BF BD.
  EXPECT_EQ(describe("missing: data:x\n  extracted 0,\tfailed 1\n\xFF", ExitStatus::exited(3)),
            "v2atool exited with exit code: 3: missing: data:x extracted 0, failed 1 \xEF\xBF\xBD");
  // "two" is not a number, so there is no code to give advice on.
  EXPECT_EQ(describe("open failed two"), "v2atool exited with exit code: 1: open failed two");
}

}  // namespace
