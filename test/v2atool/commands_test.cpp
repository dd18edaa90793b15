// The archive tool's commands, run in-process over a synthetic storage.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "files/atomic_write.hpp"
#include "fixtures/granny/granny_writer.hpp"
#include "tool_fixture.hpp"
#include "tool_run.hpp"
#include "v2atool/commands.hpp"

namespace {

using namespace v2atool_test;

// Only the leading "data:" is removed, and only once, so "data:data:odd" keeps its second one.
// Backslashes become slashes, which turns a stored name into a relative path.
TEST(ToolNames, BatchOutputNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"data:data\\global\\a.txt", "data/global/a.txt"},
      {"data\\hd\\x.model", "data/hd/x.model"},
      {"data:data:odd", "data:odd"},
      {"plain", "plain"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(v2atool::batch_output_name(name), expected) << name;
}

// The check looks at the text alone. A part that is exactly ".." is refused even where the path
// would stay inside, as in "a/..", while "a..b" is an ordinary name. A colon is refused after a
// drive letter at the start but allowed further in.
TEST(ToolNames, OnlyContainedPathsAreAccepted) {
  // clang-format off
  const std::pair<const char*, bool> cases[] = {
      {"data/global/a.txt", true}, {"a..b/c", true},   {"./x", true},     {"x/y:z", true},
      {"", false},                 {"/etc/x", false},  {"../x", false},   {"a/../../x", false},
      {"a/..", false},             {"C:/x", false},    {"c:", false},     {"..", false},
  };
  // clang-format on
  for (const auto& [path, ok] : cases) EXPECT_EQ(v2atool::is_contained_path(path), ok) << path;
}

TEST(ToolCommands, VersionHelpAndUsage) {
  const std::string usage = v2atool::usage_line;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  // A lone "--version" or "--help" is an option, but with a second argument the first is taken as
  // the game folder, so "--version more" fails to open a storage. Usage goes to standard output
  // when asked for and to the error stream with code 64 when arguments are lacking. gr2flat gets
  // past "-" as a folder and fails only on its input file. An argument that is not valid UTF-8
  // ends with code 2 and no text.
  const std::vector<Case> cases = {
      {{"--version"}, 0, "v2atool 1 (CascLib 3.0)\n", ""},
      {{"--help"}, 0, usage, ""},
      {{}, 64, "", usage},
      {{"list"}, 64, "", usage},
      {{"--version", "more"}, 1, "", "open failed 3\n"},
      {{"/nonexistent/game\\", "list"}, 1, "", "open failed 3\n"},
      {{"-", "gr2flat", "/nonexistent/in.gr2", "/nonexistent/out"}, 2, "", ""},
      {{"bad\xff", "--version"}, 2, "", ""},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.code, c.code) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
  }
}

// The game folder is good in every case, so the refusal comes from the command itself. The first
// three lack arguments; "unpack" has enough but is not a command. All get the short message, not
// the usage line.
TEST_F(ToolStorage, CommandsNeedingMoreArgumentsAreBadCommands) {
  for (std::vector<std::string> args : {std::vector<std::string>{gamedir(), "gr2flat", "x"},
                                        {gamedir(), "extract", "a"},
                                        {gamedir(), "batch"},
                                        {gamedir(), "unpack", "x", "y"}}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.code, 64) << args[1];
    EXPECT_EQ(r.err, "bad command\n") << args[1];
    EXPECT_EQ(r.out, "");
  }
}

// Each line is the size, a tab and the stored name. The filter is a plain, case-sensitive
// substring, an empty one matches everything, and finding nothing is still a success.
TEST_F(ToolStorage, ListsWithAndWithoutFilter) {
  Outcome all = run({gamedir(), "list"});
  EXPECT_EQ(all.code, 0);
  EXPECT_EQ(all.out, "6\tdata:data\\global\\a.txt\n6\tdata:data\\global\\b.txt\n200000\tdata:data\\hd\\big.bin\n");
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(run({gamedir(), "list", ""}).out, all.out);
  EXPECT_EQ(run({gamedir(), "list", "global\\b"}).out, "6\tdata:data\\global\\b.txt\n");
  EXPECT_EQ(run({gamedir(), "list", "GLOBAL"}).out, "");  // case-sensitive
  const Outcome none = run({gamedir(), "list", "nothing"});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "");
}

// The folder "deep" does not exist beforehand, so extract has to create the parents of its target.
// A name the storage lacks gives code 2 without a message and leaves no file behind.
TEST_F(ToolStorage, ExtractsOneFile) {
  const fs::path target = out / "deep" / "big.bin";
  const Outcome r = run({gamedir(), "extract", "data:data\\hd\\big.bin", target.string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(read_file(target), big_content());

  const Outcome missing = run({gamedir(), "extract", "data:data\\hd\\none.bin", (out / "none.bin").string()});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.out + missing.err, "");
  EXPECT_FALSE(fs::exists(out / "none.bin"));
}

TEST_F(ToolStorage, DamagedFileLeavesNoPartialCopy) {
  const auto [begin, end] = written.frames.at("data:data\\hd\\big.bin");
  {
    // The inner block closes the stream, so the damage is on disk before the tool reads it. The 23
    // bytes land 200 before the end of the file's stored range, inside its own data, so the file
    // is still found and fails only while it is read.
    std::fstream data(written.data_file, std::ios::in | std::ios::out | std::ios::binary);
    data.seekp(static_cast<std::streamoff>(end - 200));
    data.write("garbage garbage garbage", 23);
  }
  const fs::path target = out / "big.bin";
  write_file(target, {9, 9, 9});  // an older copy stays whole
  const Outcome r = run({gamedir(), "extract", "data:data\\hd\\big.bin", target.string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(read_file(target), (Bytes{9, 9, 9}));
  // The older copy is the only entry in the folder, which shows that the new content was staged
  // under another name and removed after the failure.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), {}), 1);  // no temporary left

  // A batch goes on after a bad file: a.txt is still copied and the run ends with code 3, where a
  // single extract gives 2.
  const Outcome batch = run({gamedir(), "batch", out.string()}, "data:data\\hd\\big.bin\ndata:data\\global\\a.txt\n");
  EXPECT_EQ(batch.code, 3);
  EXPECT_EQ(batch.err, "missing: data:data\\hd\\big.bin\nextracted 1, failed 1\n");
  EXPECT_FALSE(fs::exists(out / "data" / "hd" / "big.bin"));
}

TEST_F(ToolStorage, BatchCopiesNamesFromStandardInput) {
  // The input has a blank line, which is skipped without being counted, and a last name without a
  // newline, which is still read. The argument after the output folder has no effect.
  const Outcome r = run({gamedir(), "batch", out.string(), "ignored"},
                        "data:data\\global\\a.txt\n\ndata:data\\global\\zzz.txt\ndata:data\\hd\\big.bin");
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "missing: data:data\\global\\zzz.txt\nextracted 2, failed 1\n");
  EXPECT_EQ(read_file(out / "data" / "global" / "a.txt"), fixtures::casc::bytes_of("alpha\n"));
  EXPECT_EQ(read_file(out / "data" / "hd" / "big.bin"), big_content());

  const Outcome empty = run({gamedir(), "batch", out.string()}, "");
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.err, "extracted 0, failed 0\n");

  // The same name twice is copied twice, also with another folder's name between; a carriage return
  // stays part of the name. Every file lands in its own folder.
  fs::remove_all(out);
  // Only the name ending in a carriage return fails, because no stored name has that byte. The
  // three copies of b.txt all count, so the total is 4 although only two files exist afterwards.
  const Outcome twice =
      run({gamedir(), "batch", out.string()},
          "data:data\\global\\b.txt\ndata:data\\global\\b.txt\ndata:data\\hd\\big.bin\ndata:data\\global\\b.txt\n"
          "data:data\\global\\a.txt\r\n");
  EXPECT_EQ(twice.code, 3);
  EXPECT_EQ(twice.err, "missing: data:data\\global\\a.txt\r\nextracted 4, failed 1\n");
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(out))
    if (entry.is_regular_file()) written.push_back(fs::relative(entry.path(), out).string());
  // Directory iteration has no fixed order, so the paths are sorted before the comparison.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"data/global/b.txt", "data/hd/big.bin"}));
  EXPECT_EQ(read_file(out / "data" / "global" / "b.txt"), fixtures::casc::bytes_of("bravo\n"));
}

// A batch longer than one staging round (files::AtomicBatch::kMaxStaged) commits round by round: every
// file is in place at the end with its content, the last copy of a repeated name wins, and no
// temporary file stays behind.
TEST_F(ToolStorage, ALongBatchIsCommittedWholeAndLeavesNoTemporaries) {
  std::string names;
  // Going 44 past the limit forces at least one commit in the middle of the run. The names
  // alternate between two files, so the same targets are staged again and again within a round.
  const std::size_t rounds = files::AtomicBatch::kMaxStaged + 44;
  for (std::size_t i = 0; i < rounds; ++i)
    names += i % 2 == 0 ? "data:data\\global\\a.txt\n" : "data:data\\global\\b.txt\n";
  names += "data:data\\hd\\big.bin\n";
  const Outcome r = run({gamedir(), "batch", out.string()}, names);
  EXPECT_EQ(r.code, 0);
  // The count is of copies, not of distinct files: every repeated name plus big.bin.
  EXPECT_EQ(r.err, fmt::format("extracted {}, failed 0\n", rounds + 1));
  EXPECT_EQ(read_file(out / "data" / "global" / "a.txt"), fixtures::casc::bytes_of("alpha\n"));
  EXPECT_EQ(read_file(out / "data" / "hd" / "big.bin"), big_content());
  // Any staging file left behind would show up as a fourth entry here.
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(out))
    if (entry.is_regular_file()) left.push_back(fs::relative(entry.path(), out).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"data/global/a.txt", "data/global/b.txt", "data/hd/big.bin"}));
}

TEST_F(ToolStorage, BatchNamesCannotLeaveTheOutputFolder) {
  // Stored names are not trusted to form paths: these would point outside OUTDIR.
  const std::string names =
      "data:..\\escape.txt\n"
      "data:data\\..\\..\\escape.txt\n"
      "data:/tmp/escape.txt\n"
      "data:C:\\escape.txt\n"
      "data:\n"
      "bad\xc3\n"
      "data:data\\global\\a.txt\n";
  // The output folder is one level down, so a name that climbs out of it would land in "out" or
  // "root", where the checks below can see it. "data:" leaves an empty path and "bad\xc3" ends in
  // an incomplete UTF-8 sequence; both are refused like the escapes. The good name at the end
  // shows that refusals do not stop the batch.
  const Outcome r = run({gamedir(), "batch", (out / "inner").string()}, names);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err,
            "missing: data:..\\escape.txt\nmissing: data:data\\..\\..\\escape.txt\nmissing: data:/tmp/escape.txt\n"
            "missing: data:C:\\escape.txt\nmissing: data:\nmissing: bad\xc3\nextracted 1, failed 6\n");
  EXPECT_FALSE(fs::exists(out / "escape.txt"));
  EXPECT_FALSE(fs::exists(root / "escape.txt"));
  EXPECT_TRUE(fs::exists(out / "inner" / "data" / "global" / "a.txt"));
}

// A NUL in a name part ends the name where the system reads it ("..\0" opens ".."), and a newline or
// another control character makes a name that the tool's own list output cannot show: both are refused
// in every name that reaches the file system.
TEST_F(ToolStorage, NamesWithControlCharactersAreNeverWritten) {
  using namespace std::string_literals;
  // The folder has to exist first, so that a target cut short to ".." would really resolve to its
  // parent.
  fs::create_directories(out / "inner");
  auto storage = casc::Storage::open(gamedir());
  ASSERT_TRUE(storage);
  // The s suffix keeps the whole literal; without it a std::string would end at the NUL and the
  // case would test a different name.
  for (const std::string& relative : {"..\0/esc"s, "data/..\0/esc"s, "esc\0"s, "data/a\nb.txt"s, "\x1b[0m.txt"s}) {
    // The source name is a stored file that extracts normally elsewhere, so only the target name
    // can cause the refusal.
    EXPECT_FALSE(v2atool::extract_beneath(*storage, "data:data\\global\\a.txt", (out / "inner").string(), relative))
        << relative;
    EXPECT_FALSE(v2atool::is_contained_path(relative)) << relative;
  }
  EXPECT_FALSE(fs::exists(out / "esc"));
  EXPECT_FALSE(fs::exists(out / "inner" / "esc"));
  EXPECT_FALSE(fs::exists(out / "inner" / "data" / "a\nb.txt"));

  const Outcome r = run({gamedir(), "batch", (out / "inner").string()}, "data:data\\global\\a.txt\n..\0/esc\n"s);
  EXPECT_EQ(r.code, 3);
  EXPECT_FALSE(fs::exists(out / "esc"));
  // Only the closing summary is compared, which leaves open how the refused name is printed before
  // it.
  EXPECT_EQ(r.err.substr(r.err.size() - std::string("extracted 1, failed 1\n").size()), "extracted 1, failed 1\n");
}

// A stored name holding a newline would show up as an extra file in the listing the converter reads:
// such names are left out of the listing, and said so on the error stream with the character escaped.
TEST_F(ToolStorage, TheListingLeavesOutNamesWithControlCharacters) {
  fixtures::casc::StorageSpec spec;
  // The second name carries a newline, a size and a tab, so printed as it is it would read as a
  // second, made-up entry. In the third name \a is the bell character, byte 7, which is why the
  // expected message shows \x07 followed by ".txt".
  spec.files = {
      {"data:data\\global\\a.txt", fixtures::casc::bytes_of("alpha\n"), fixtures::casc::Frames::plain, 0, 0},
      {"data:data\\x.txt\n9\tdata:data\\fake.txt", fixtures::casc::bytes_of("evil"), fixtures::casc::Frames::plain, 0,
       0},
      {"data:data\\bell\a.txt", fixtures::casc::bytes_of("bell"), fixtures::casc::Frames::plain, 0, 0},
  };
  const fs::path other = root / "other";
  fixtures::casc::write_storage(other, spec);
  const Outcome r = run({other.string() + "\\", "list"});
  // Leaving names out does not count as a failure: the code stays 0 and the listing holds just the
  // one clean line.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "6\tdata:data\\global\\a.txt\n");
  EXPECT_NE(r.err.find("left out (control character): data:data\\x.txt\\x0a9\\x09data:data\\fake.txt\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("data:data\\bell\\x07.txt"), std::string::npos) << r.err;
}

TEST_F(ToolStorage, BatchWritesDoNotFollowLinksOutOfTheOutputFolder) {
  const fs::path elsewhere = root / "elsewhere";
  struct Case {
    const char* what;
    fs::path link;  // inside OUTDIR, pointing to `elsewhere`
  } cases[] = {
      {"first folder", out / "data"},
      {"deeper folder", out / "data" / "global"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all deletes a link itself and not what it points to, so the folder behind the link is
    // cleared separately. Each case then starts with both sides empty.
    fs::remove_all(out);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    fs::create_directories(c.link.parent_path());
    fs::create_directory_symlink(elsewhere, c.link);
    // With the link at "data" both names pass through it and both fail. With the link at
    // "data/global" only a.txt does, and big.bin still goes into a real "data/hd" folder.
    const Outcome r = run({gamedir(), "batch", out.string()}, "data:data\\global\\a.txt\ndata:data\\hd\\big.bin\n");
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, c.link.filename() == "data"
                         ? "missing: data:data\\global\\a.txt\nmissing: data:data\\hd\\big.bin\nextracted 0, failed 2\n"
                         : "missing: data:data\\global\\a.txt\nextracted 1, failed 1\n");
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(elsewhere), {}), 0)
        << "nothing is written through the link";
  }

  // A link in place of the file itself is replaced by the file; its target stays as it was.
  fs::remove_all(out);
  write_file(elsewhere / "kept.txt", {1, 2});
  fs::create_directories(out / "data" / "global");
  // Here the link is the last part of the path. Opening it for writing would change kept.txt, so
  // the new file has to take the place of the link itself.
  fs::create_symlink(elsewhere / "kept.txt", out / "data" / "global" / "a.txt");
  const Outcome r = run({gamedir(), "batch", out.string()}, "data:data\\global\\a.txt\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(fs::is_symlink(out / "data" / "global" / "a.txt"));
  EXPECT_EQ(read_file(out / "data" / "global" / "a.txt"), fixtures::casc::bytes_of("alpha\n"));
  EXPECT_EQ(read_file(elsewhere / "kept.txt"), (Bytes{1, 2}));
}

// gr2flat works on plain files, so the game folder argument is never opened and can be any word.
TEST_F(ToolStorage, FlattensWithoutAStorage) {
  fixtures::granny::File file;
  fixtures::granny::Section s;
  s.data = Bytes(24, 7);
  s.fixups = {{8, 0, 4}};
  file.sections = {s};
  write_file(root / "m.gr2", fixtures::granny::write(file));
  const Outcome r = run({"anything", "gr2flat", (root / "m.gr2").string(), (out / "m.grfl").string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out + r.err, "");
  const Bytes image = read_file(out / "m.grfl");
  // The image is a 32-byte header, 8 bytes for the single section and its 24 data bytes, so the
  // data starts at 40. The section is filled with 7, so the 4 at data byte 8 and the 1 at data
  // byte 12 can only come from the fixup {8, 0, 4}.
  ASSERT_EQ(image.size(), 32u + 8 + 24);
  EXPECT_EQ(image[40 + 8], 4);
  EXPECT_EQ(image[40 + 12], 1);

  // An input of the wrong format has its own code, 4, with a message, unlike the silent 2 for an
  // unreadable input. The output must not be created.
  write_file(root / "text.gr2", Bytes(200, 'x'));
  const Outcome bad = run({"-", "gr2flat", (root / "text.gr2").string(), (out / "t.grfl").string()});
  EXPECT_EQ(bad.code, 4);
  EXPECT_EQ(bad.err, "not a Granny LE64 file\n");
  EXPECT_FALSE(fs::exists(out / "t.grfl"));
}

}  // namespace
