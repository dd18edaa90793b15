// Runs the built archive tool program: exit codes, standard output and standard error texts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "fixtures/granny/granny_writer.hpp"
#include "tool_fixture.hpp"

namespace {

using namespace v2atool_test;

// Makes one shell word of any text: a quote inside closes the string, adds an escaped quote and
// reopens it, so a'b becomes 'a'\''b'. Within single quotes the backslashes of storage names and
// of GAMEDIR reach the program unchanged, and an empty argument stays an argument.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string text_of(const fs::path& path) {
  const Bytes b = read_file(path);
  return std::string(b.begin(), b.end());
}

struct Outcome {
  int code;
  std::string out, err;
};

class Program : public ToolStorage {
 protected:
  Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
    // The three stream files are reused by every run of a test. Their contents are copied into the
    // Outcome before returning, so earlier outcomes stay valid.
    const fs::path in = root / "stdin.txt", out_file = root / "stdout.txt", err_file = root / "stderr.txt";
    write_file(in, Bytes(input.begin(), input.end()));
    std::string command = quote(V2ATOOL_PROGRAM);
    for (const auto& a : args) command += " " + quote(a);
    command += " < " + quote(in.string()) + " > " + quote(out_file.string()) + " 2> " + quote(err_file.string());
    const int status = std::system(command.c_str());
    // The -1 lies outside the range of real exit statuses, so an abnormal end matches no expected
    // code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text_of(out_file), text_of(err_file)};
  }
};

TEST_F(Program, VersionHelpAndUsageErrors) {
  const std::string usage =
      "usage: v2atool GAMEDIR list [substr] | extract NAME OUT | batch OUTDIR < names | - gr2flat IN OUT\n";
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "v2atool 1 (CascLib 3.0)\n");
  EXPECT_EQ(version.err, "");

  const Outcome help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, usage);

  // The usage text asked for goes to standard output with code 0; without arguments the same text
  // goes to standard error with code 64.
  const Outcome none = run({});
  EXPECT_EQ(none.code, 64);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, usage);

  const Outcome open = run({(root / "absent").string() + "\\", "list"});
  EXPECT_EQ(open.code, 1);
  EXPECT_EQ(open.err, "open failed 3\n");

  const Outcome bad = run({gamedir(), "gr2flat", "x"});
  EXPECT_EQ(bad.code, 64);
  EXPECT_EQ(bad.err, "bad command\n");
}

TEST_F(Program, ListsExtractsAndCopiesBatches) {
  // The filter keeps two of the three stored files; each line is size, tab and name, 6 being the
  // length of "alpha\n".
  const Outcome list = run({gamedir(), "list", "global"});
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.out, "6\tdata:data\\global\\a.txt\n6\tdata:data\\global\\b.txt\n");
  EXPECT_EQ(list.err, "");

  // The fixture only names the out folder, so the program has to create it here.
  const Outcome extract = run({gamedir(), "extract", "data:data\\hd\\big.bin", (out / "big.bin").string()});
  EXPECT_EQ(extract.code, 0);
  EXPECT_EQ(read_file(out / "big.bin"), big_content());

  // The missing name stands in the middle to show that the batch goes on after it: b.txt is still
  // written, and code 3 reports the gap. The part of a name up to the colon is dropped and its
  // backslashes become folders.
  const Outcome batch = run({gamedir(), "batch", out.string()},
                            "data:data\\global\\a.txt\ndata:data\\global\\missing.txt\ndata:data\\global\\b.txt\n");
  EXPECT_EQ(batch.code, 3);
  EXPECT_EQ(batch.out, "");
  EXPECT_EQ(batch.err, "missing: data:data\\global\\missing.txt\nextracted 2, failed 1\n");
  EXPECT_EQ(text_of(out / "data" / "global" / "b.txt"), "bravo\n");

  // a.txt exists from the batch before and is replaced without complaint. The summary goes to
  // standard error even on success.
  const Outcome clean = run({gamedir(), "batch", out.string()}, "data:data\\global\\a.txt\n");
  EXPECT_EQ(clean.code, 0);
  EXPECT_EQ(clean.err, "extracted 1, failed 0\n");
}

TEST_F(Program, FlattensAndReportsGrannyFailures) {
  fixtures::granny::File file;
  fixtures::granny::Section s;
  s.compression = 4;
  s.data = Bytes(5000, 3);
  file.sections = {s};
  write_file(root / "m.gr2", fixtures::granny::write(file));
  const Outcome ok = run({"-", "gr2flat", (root / "m.gr2").string(), (out / "m.grfl").string()});
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.out + ok.err, "");
  // Head of 32 bytes, one 8-byte table entry, then the 5000 expanded bytes.
  EXPECT_EQ(read_file(out / "m.grfl").size(), 32u + 8 + 5000);

  Bytes broken = fixtures::granny::write(file);
  // The first word of a section entry is its compression; 1 replaces the 4 that was written.
  fixtures::granny::put_u32(broken, fixtures::granny::section_entry(0), 1);
  write_file(root / "c.gr2", broken);
  const Outcome unsupported = run({"-", "gr2flat", (root / "c.gr2").string(), (out / "c.grfl").string()});
  EXPECT_EQ(unsupported.code, 5);
  EXPECT_EQ(unsupported.err, "section 0: unsupported compression 1\n");
  EXPECT_FALSE(fs::exists(out / "c.grfl"));

  const Outcome unreadable = run({"-", "gr2flat", (root / "none.gr2").string(), (out / "n.grfl").string()});
  EXPECT_EQ(unreadable.code, 2);
  EXPECT_EQ(unreadable.out + unreadable.err, "");
}

}  // namespace
