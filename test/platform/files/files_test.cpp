/*
 * Exercises the file helpers on a real POSIX file system: UTF-8 checks and encoding, file locks,
 * known folders, atomic replacement and opening names beneath a root folder. The fixtures start
 * each test in an empty scratch folder and remove it afterwards, so counting its entries shows
 * whether a temporary was left behind. An atomic writer is opened, written and then either
 * committed or staged into a batch, whose own commit does the replacing. Dropping a writer or a
 * batch before that must leave the old file as it was. Results are read back with the standard
 * library and plain system calls, so a helper is not used to confirm its own work.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <sstream>

#include "files/atomic_write.hpp"
#include "files/beneath.hpp"
#include "files/file_lock.hpp"
#include "files/known_folders.hpp"
#include "files/utf8.hpp"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, the
// same as an empty file, so tests that care about existence check it separately.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives every test an empty folder of its own; the Beneath tests use the same fixture through an
// alias.
class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart, and the test name keeps the tests within
    // one process apart.
    dir_ = fs::temp_directory_path() / ("sk-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that crashed before TearDown may have left a folder with
    // this very name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Counts direct children only: a subfolder is one entry whatever it holds.
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

// The refused rows would decode to something if only the bit patterns were checked: C0 AF carries
// 0x2F, ED A0 80 carries 0xD800 and F4 90 80 80 carries 0x110000. The validator therefore has to
// check ranges as well as the number of continuation bytes.
TEST(Utf8, AcceptsWellFormedAndRefusesMalformed) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  // clang-format off
  const Case cases[] = {
      {"", true}, {"plain", true}, {"\xC3\xA9", true}, {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC3", false},              // cut short
      {"\x80", false},              // stray continuation
      {"a\xE2\x82", false},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(files::is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

// The number of replacements depends on how far a sequence was still possible. After E2 the byte
// 82 is allowed, so a cut E2 82 becomes one replacement. After ED only 80 to 9F may follow, so in
// ED A0 80 the lead stands alone and the other two bytes are strays: three replacements.
TEST(Utf8, LossyDecodingReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  // clang-format off
  const Case cases[] = {
      {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xE2\x82", "a\xEF\xBF\xBD"},                         // a sequence cut short is one replacement
      {"\xE2\x82" "b", "\xEF\xBF\xBD" "b"},
      {"\xFF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // bytes that open nothing, one each
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // overlong lead
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: the second byte is out of range
      {"\xF0\x9F\x98" "x", "\xEF\xBF\xBD" "x"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(files::lossy_utf8(c.bytes), c.text) << testing::PrintToString(c.bytes);
    // The decoder's output must pass the validator, which ties the two functions to the same idea
    // of well-formed text.
    EXPECT_TRUE(files::is_valid_utf8(files::lossy_utf8(c.bytes)));
  }
}

// Each row pair is the smallest and largest code point of one encoded length, from one byte to
// four, so an off-by-one in a length threshold shows up as a wrong byte count.
TEST(Utf8, CodePointsAreWrittenInTheShortestFormAtEveryLengthBoundary) {
  struct Case {
    char32_t cp;
    // The row for code point 0 states its length, because a view built from a plain literal would
    // stop at the NUL and be empty.
    std::string_view bytes;
  };
  // clang-format off
  const Case cases[] = {
      {0x00, std::string_view("\0", 1)}, {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},               {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},          {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},    {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The existing "x" shows that the function appends and does not overwrite; substr(1) then
    // leaves just the encoded bytes.
    std::string out = "x";
    files::append_utf8(out, c.cp);
    EXPECT_EQ(out.substr(1), c.bytes) << static_cast<std::uint32_t>(c.cp);
    EXPECT_TRUE(files::is_valid_utf8(out));
  }
}

// The folder name carries only the process id, which is enough while tests in one process run one
// after another and SetUp clears the folder.
class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sk-lock-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FileLockTest, ASecondHolderFailsAtOnceInThisProcessAndInAnother) {
  const fs::path path = dir_ / "install.lock";
  // Held in an optional so that the lock outlives the block below and can be released at a chosen
  // moment with reset().
  std::optional<files::FileLock> held;
  {
    auto first = files::FileLock::try_lock(path);
    ASSERT_TRUE(first);
    // The moved-from object is destroyed at the end of this block. The Busy result that follows
    // shows that its destruction does not release the lock now owned by held.
    held.emplace(std::move(*first));
  }
  // The same process asks again through a fresh call. A lock owned by the process as a whole, as
  // classic fcntl record locks are, would be granted here.
  auto second = files::FileLock::try_lock(path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, files::LockFailure::Kind::Busy);

  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  // The child reports only through its exit code, 0 for Busy and 1 for anything else. It leaves
  // with _exit so that neither the fixture's TearDown nor the test runner's remaining work runs a
  // second time in the copy.
  if (other == 0) {
    auto there = files::FileLock::try_lock(path);
    ::_exit(!there && there.error().kind == files::LockFailure::Kind::Busy ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  // WIFEXITED comes first because the exit status means nothing if a signal ended the child.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process got the lock";

  held.reset();
  EXPECT_TRUE(files::FileLock::try_lock(path)) << "closing releases the lock";
  // Releasing the lock leaves the lock file in place and empty: its presence alone does not mean
  // that somebody holds it.
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);

  // A lock file that cannot be opened is reported apart from a held lock, with the system's error
  // number, so a caller can tell a wait-and-retry case from a bad path.
  auto nowhere = files::FileLock::try_lock(dir_ / "missing" / "install.lock");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().kind, files::LockFailure::Kind::Open);
  EXPECT_EQ(nowhere.error().error, ENOENT);
}

// Sets environment variables for one test and puts the old values back.
class Environment {
 public:
  // No value means unset, which differs from an empty string. Only the first call for a name saves
  // the old value; a second call would otherwise save the test's own value and restore that.
  void set(const char* name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      // Copied into a string, since the pointer from getenv may stop being valid once setenv
      // changes the variable.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  // An entry without a value records that the variable was not set, so the destructor removes it
  // again.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(KnownFolders, XdgDataHomeWhenAbsoluteElseTheHomeFoldersShare) {
  struct Case {
    // The loop dereferences home, so every row must give one; xdg may be absent.
    std::optional<std::string> home, xdg;
    std::string data;
  };
  // An empty or relative XDG_DATA_HOME counts as not set: "relative/share" gives
  // /home/u/.local/share, not a path under the working directory.
  const Case cases[] = {
      {"/home/u", std::nullopt, "/home/u/.local/share"},
      {"/home/u", "/data/u", "/data/u"},
      {"/home/u", "", "/home/u/.local/share"},
      {"/home/u", "relative/share", "/home/u/.local/share"},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so the variables are back to their old values before the next row
    // saves them.
    Environment env;
    env.set("HOME", c.home);
    env.set("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(files::known_folder(files::KnownFolder::Home), fs::path(*c.home));
    // Roaming and local data are expected to be the same folder here.
    EXPECT_EQ(files::known_folder(files::KnownFolder::RoamingData), fs::path(c.data));
    EXPECT_EQ(files::known_folder(files::KnownFolder::LocalData), fs::path(c.data));
  }
  // Without HOME the password database names the home folder.
  Environment env;
  env.set("HOME", std::nullopt);
  env.set("XDG_DATA_HOME", std::nullopt);
  const auto home = files::known_folder(files::KnownFolder::Home);
  ASSERT_TRUE(home);
  // The actual folder depends on the account that runs the tests, so only its form can be checked.
  EXPECT_TRUE(home->is_absolute());
  EXPECT_EQ(files::known_folder(files::KnownFolder::LocalData), *home / ".local" / "share");
}

TEST_F(AtomicWrite, ReplacesWholeAndLeavesNoTemporary) {
  const fs::path target = dir_ / "settings.json";
  ASSERT_TRUE(files::write_file_atomic(target, std::string_view("old")));
  ASSERT_TRUE(files::write_file_atomic(target, std::string_view("new content")));
  EXPECT_EQ(read_all(target), "new content");
  // A temporary left by either write would be a second entry.
  EXPECT_EQ(entries(), 1u);
}

// A replaced file keeps its permission bits (a private settings file stays private), written by path, in
// an open folder or in a batch; a new file, or one that replaces a link, gets the default ones.
TEST_F(AtomicWrite, AReplacedFileKeepsItsPermissions) {
  // Uses lstat so that a link reports on itself and not on its target. The failure value 07777
  // matches none of the modes compared below, so a missing file fails the check.
  const auto mode_of = [](const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : mode_t{07777};
  };
  // The mask can only be read by setting it, so it is changed and put back at once. With a mask of
  // 022 a new file is expected to have 0666 & ~022 = 0644.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  // 0444 has no write bit even for the owner: replacing a file needs rights on its folder, not on
  // the file itself.
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0444}, mode_t{0755}}) {
    SCOPED_TRACE(mode);
    for (const char* name : {"path.json", "folder.json", "batch.json"}) {
      // Removed first because the 0444 round leaves files that an ordinary user could not reopen
      // for writing.
      fs::remove(dir_ / name);
      std::ofstream(dir_ / name) << "old";
      // Set explicitly, as the mode of a file just created depends on the mask.
      ASSERT_EQ(::chmod((dir_ / name).c_str(), mode), 0);
    }
    ASSERT_TRUE(files::write_file_atomic(dir_ / "path.json", std::string_view("new")));
    // An empty name stands for the root folder itself. The open folder is then moved into the
    // writer, which takes a bare file name.
    auto folder = files::open_folder_beneath(dir_, "", /*create=*/false);
    ASSERT_TRUE(folder);
    files::AtomicFile in_folder(std::move(*folder), "folder.json");
    ASSERT_TRUE(in_folder.open());
    ASSERT_TRUE(in_folder.write(bytes));
    ASSERT_TRUE(in_folder.commit());
    files::AtomicBatch batch;
    files::AtomicFile staged(dir_ / "batch.json");
    ASSERT_TRUE(staged.open());
    ASSERT_TRUE(staged.write(bytes));
    ASSERT_TRUE(batch.stage(staged, "batch"));
    // An empty result from the batch commit means that no file failed.
    EXPECT_TRUE(batch.commit().empty());
    for (const char* name : {"path.json", "folder.json", "batch.json"}) {
      EXPECT_EQ(read_all(dir_ / name), "new") << name;
      EXPECT_EQ(mode_of(dir_ / name), mode) << name;
    }
  }
  ASSERT_TRUE(files::write_file_atomic(dir_ / "fresh.json", std::string_view("new")));
  EXPECT_EQ(mode_of(dir_ / "fresh.json"), 0666 & ~mask);
  // Makes the target's mode differ from the default, so that a mode copied through the link would
  // be noticed.
  ASSERT_EQ(::chmod((dir_ / "path.json").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "path.json", dir_ / "link.json");
  ASSERT_TRUE(files::write_file_atomic(dir_ / "link.json", std::string_view("new")));
  EXPECT_EQ(mode_of(dir_ / "link.json"), 0666 & ~mask) << "the link is replaced, not its target's mode taken";
}

TEST_F(AtomicWrite, AbandonedFileKeepsOldContent) {
  const fs::path target = dir_ / "save.sv";
  ASSERT_TRUE(files::write_file_atomic(target, std::string_view("kept")));
  {
    // Goes out of scope without a commit, which must discard the three bytes and the temporary.
    files::AtomicFile file(target);
    ASSERT_TRUE(file.open());
    const std::uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(file.write(bytes));
  }
  EXPECT_EQ(read_all(target), "kept");
  EXPECT_EQ(entries(), 1u);
}

// A batch's staged files replace nothing until the batch commits (then all, in path and folder form); a
// batch dropped uncommitted removes its temporaries and leaves the old files.
TEST_F(AtomicWrite, BatchedFilesReplaceTheirTargetsOnlyWhenTheBatchCommits) {
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_TRUE(files::write_file_atomic(dir_ / "a.txt", std::string_view("old")));
  {
    // Declared before the file, so the file object is destroyed first and the batch, which took
    // over the staged temporary, cleans it up.
    files::AtomicBatch batch;
    files::AtomicFile file(dir_ / "a.txt");
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write(bytes));
    ASSERT_TRUE(batch.stage(file, "a"));
    EXPECT_EQ(batch.staged(), 1u);
    EXPECT_EQ(read_all(dir_ / "a.txt"), "old");
  }
  EXPECT_EQ(read_all(dir_ / "a.txt"), "old");
  EXPECT_EQ(entries(), 1u) << "the dropped batch's temporary is gone";

  files::AtomicBatch batch;
  files::AtomicFile by_path(dir_ / "a.txt");
  ASSERT_TRUE(by_path.open());
  ASSERT_TRUE(by_path.write(bytes));
  ASSERT_TRUE(batch.stage(by_path, "a"));
  auto folder = files::open_folder_beneath(dir_, "sub", /*create=*/true);
  ASSERT_TRUE(folder);
  files::AtomicFile in_folder(std::move(*folder), "b.txt");
  ASSERT_TRUE(in_folder.open());
  in_folder.expect_size(1u << 20);  // room reserved past the end is given back when staged
  ASSERT_TRUE(in_folder.write(bytes));
  ASSERT_TRUE(batch.stage(in_folder, "b"));
  // The folder already exists at this point, because opening it created it, but the file appears
  // only with the commit.
  EXPECT_FALSE(fs::exists(dir_ / "sub" / "b.txt"));
  EXPECT_TRUE(batch.commit().empty());
  // A commit empties the batch.
  EXPECT_EQ(batch.staged(), 0u);
  EXPECT_EQ(read_all(dir_ / "a.txt"), "new");
  EXPECT_EQ(read_all(dir_ / "sub" / "b.txt"), "new");
  // The two entries are a.txt and the folder sub.
  EXPECT_EQ(entries(), 2u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub"), {}), 1);
  // Three bytes, not the 1 MiB that was announced.
  EXPECT_EQ(fs::file_size(dir_ / "sub" / "b.txt"), 3u);
}

// Reads Linux's /proc. The listing itself uses a descriptor that is counted too, which cancels out
// as the callers compare two counts.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Staged files stay open only until their group's write-back starts: a long batch never holds most of its
// files open, and a committed or a dropped batch leaves none open. Every file, in whichever group it was
// staged, holds its own bytes, and a dropped batch removes all its temporaries, also those still open.
TEST_F(AtomicWrite, ABatchHoldsFewOfItsFilesOpenAndClosesEveryOne) {
  constexpr std::size_t count = 200;
  // The letter repeats every 26 files but the length does not: file 1 is 40097 times 'b' and file
  // 27 is 42619 times 'b'. Content swapped between files is therefore noticed.
  auto content = [](std::size_t i) { return std::string(40000 + i * 97, static_cast<char>('a' + i % 26)); };
  for (const bool committed : {true, false}) {
    SCOPED_TRACE(committed ? "committed" : "dropped");
    const std::size_t before = open_descriptors();
    std::size_t most_open = 0;
    {
      // The inner block ends the batch's life before the descriptors are counted again, in both
      // rounds.
      files::AtomicBatch batch;
      for (std::size_t i = 0; i < count; ++i) {
        files::AtomicFile file(dir_ / ("f" + std::to_string(i)));
        ASSERT_TRUE(file.open());
        const std::string text = content(i);
        ASSERT_TRUE(file.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
        ASSERT_TRUE(batch.stage(file, std::to_string(i)));
        // Sampled after each stage call, so the peak covers the whole run and not just its end.
        most_open = std::max(most_open, open_descriptors() - before);
      }
      if (committed) {
        EXPECT_TRUE(batch.commit().empty());
      }
    }
    EXPECT_EQ(open_descriptors(), before);
    // With 200 files the peak must stay below 50.
    EXPECT_LT(most_open, count / 4) << "staged files are closed group by group";
    if (!committed) {
      EXPECT_EQ(entries(), 0u);
      continue;
    }
    ASSERT_EQ(entries(), count);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(read_all(dir_ / ("f" + std::to_string(i))), content(i)) << i;
    // Clears the committed files so that the dropped round starts empty and its count of zero
    // entries speaks for its own temporaries.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

// A size hint reserves room ahead of the writes, but the committed file holds exactly what was written,
// keeps no room past its end, and a hint far too large never holds much more disk space than was used.
TEST_F(AtomicWrite, SizeHintsNeverChangeWhatIsCommitted) {
  constexpr std::uint64_t MiB = 1u << 20;
  const struct Case {
    std::uint64_t hint;
    std::size_t size;
  } cases[] = {
      {0, 100000},               // no hint
      {100000, 100000},          // the right size
      {MiB, 10},                 // the copy ended early
      {MiB, 0},                  // nothing came
      {10, 100000},              // more came than was stated
      {1024 * MiB, 5 * MiB + 3}  // far too large, written over several write-back steps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("hint " + std::to_string(c.hint) + ", size " + std::to_string(c.size));
    std::string content(c.size, '\0');
    // The first term repeats every 256 bytes; the second shifts the pattern every 2048 bytes. Byte
    // 0 is 0 while byte 2048 is 1, so a block written at the wrong offset shows up.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 31) ^ (i >> 11));
    const fs::path target = dir_ / "out.bin";
    files::AtomicFile file(target);
    ASSERT_TRUE(file.open());
    file.expect_size(c.hint);
    // Written in pieces as a copy would do it: 100000 bytes go as 65536 and 34464. With size 0
    // nothing is written and the commit must still give an empty file.
    for (std::size_t at = 0; at < content.size(); at += 65536) {
      const std::size_t n = std::min<std::size_t>(65536, content.size() - at);
      ASSERT_TRUE(file.write(std::span(reinterpret_cast<const std::uint8_t*>(content.data()) + at, n)));
    }
    struct stat before {};
    // Measured on the temporary before the commit, while reserved room may still be there.
    ASSERT_EQ(::stat(file.temporary().c_str(), &before), 0);
    // st_blocks counts 512-byte units actually allocated. For the last row the limit is 5 MiB + 3
    // bytes plus 65 MiB, about 70 MiB against a hint of 1024 MiB.
    EXPECT_LE(static_cast<std::uint64_t>(before.st_blocks) * 512, c.size + 65 * MiB);
    ASSERT_TRUE(file.commit());
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(after.st_size), c.size);
    // The 256 KiB of slack allows for the file system's rounding and bookkeeping.
    EXPECT_LE(static_cast<std::uint64_t>(after.st_blocks) * 512, c.size + MiB / 4) << "room past the end is kept";
    // Compared as a bool so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(read_all(target) == content);
    EXPECT_EQ(entries(), 1u);
  }
}

// The parent folder does not exist and the write is expected to fail, with the path in its
// message.
TEST_F(AtomicWrite, FailureNamesThePathAndKeepsTheOldFile) {
  const fs::path target = dir_ / "missing-folder" / "x.json";
  auto result = files::write_file_atomic(target, std::string_view("x"));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("missing-folder"), std::string::npos) << result.error();

  // A target that is a folder cannot be replaced: the folder stays and no temporary remains.
  const fs::path folder = dir_ / "taken";
  fs::create_directories(folder / "inside");
  EXPECT_FALSE(files::write_file_atomic(folder, std::string_view("x")));
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  // The one entry is the folder itself.
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, AFileWrittenByAnotherProgramReplacesTheTarget) {
  std::ofstream(dir_ / "image.grfl") << "old";
  std::ofstream(dir_ / "image.grfl.tmp") << "new";
  // The result is an error code, so false means success.
  EXPECT_FALSE(files::replace_file(dir_ / "image.grfl.tmp", dir_ / "image.grfl"));
  EXPECT_EQ(read_all(dir_ / "image.grfl"), "new");
  EXPECT_EQ(entries(), 1u);
  // With no source to move, the error is reported and the target keeps its content.
  const std::error_code missing = files::replace_file(dir_ / "gone.tmp", dir_ / "image.grfl");
  EXPECT_EQ(missing, std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_all(dir_ / "image.grfl"), "new");
}

// x.sv and x.hsv differ only in extension, so a name built from the stem alone could let their
// temporaries meet. Two requests for the same target must differ as well, so that two writers do
// not share a temporary.
TEST(AtomicWritePaths, TemporaryNamesKeepTheWholeFileNameAndNeverRepeat) {
  const auto a = files::temporary_path_for("dir/x.sv");
  const auto b = files::temporary_path_for("dir/x.hsv");
  const auto c = files::temporary_path_for("dir/x.sv");
  EXPECT_EQ(a.parent_path(), fs::path("dir"));
  EXPECT_EQ(a.filename().string().rfind("x.sv.", 0), 0u);
  EXPECT_EQ(b.filename().string().rfind("x.hsv.", 0), 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
}

// A final name of up to 255 bytes (the longest a folder entry can be) is written whole: its temporary
// name stays short whatever the final name is, cut at a character boundary.
TEST_F(AtomicWrite, TheLongestNamesAreWrittenThroughAShortTemporaryName) {
  // A suffix such as .12345-0.tmp takes 12 bytes. Appended to a whole name it would reach exactly
  // 255 bytes for a length of 243 and pass the limit for 244, so the lengths lie on both sides of
  // that edge.
  for (const std::size_t length : {200u, 243u, 244u, 250u, 255u}) {
    SCOPED_TRACE(length);
    std::string name(length - 4, 'n');
    name += ".bin";
    const fs::path target = dir_ / name;
    const auto temporary = files::temporary_path_for(target).filename().string();
    EXPECT_LE(temporary.size(), 255u);
    ASSERT_TRUE(files::write_file_atomic(target, std::string_view("whole")));
    EXPECT_EQ(read_all(target), "whole");
    files::AtomicFile in_folder(*files::open_folder_beneath(dir_, "", false), name);
    ASSERT_TRUE(in_folder.open());
    ASSERT_TRUE(in_folder.write(std::span(reinterpret_cast<const std::uint8_t*>("again"), 5)));
    ASSERT_TRUE(in_folder.commit());
    EXPECT_EQ(read_all(target), "again");
    // Removed so that the final count of zero also shows that no temporary stayed behind.
    fs::remove(target);
  }
  // Multi-byte characters are never cut in two.
  std::string wide;
  while (wide.size() < 250) wide += "\xC3\xA9";  // e with an acute accent, two bytes
  const auto cut = files::temporary_path_for(dir_ / wide).filename().string();
  EXPECT_LE(cut.size(), 255u);
  // A cut after the first byte of a character would leave a lone C3, which the validator refuses.
  EXPECT_TRUE(files::is_valid_utf8(cut)) << cut;
  EXPECT_EQ(entries(), 0u);
}

// The process id of a child that has ended (and been waited for): no process has it now.
pid_t ended_process_id() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  // Waiting matters: until then the ended child is a zombie and its id still counts as in use.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A writer killed mid-write leaves its temporary file; the next atomic write in that folder removes the
// temporaries of this naming whose process is gone, and nothing else.
TEST_F(AtomicWrite, StaleTemporariesOfEndedProcessesAreRemovedByTheNextWrite) {
  const std::string dead = std::to_string(ended_process_id());
  // The form is final name, process id, counter and .tmp. The second entry belongs to another
  // target than the one written below, so the clean-up covers the folder and not just one file
  // name.
  const std::vector<std::string> stale = {"settings.json." + dead + "-0.tmp", "other.bin." + dead + "-17.tmp"};
  // Each name misses one condition for removal. The first two belong to running processes; the
  // others have no process id, an id that is not a number, no counter, or text after .tmp.
  const std::vector<std::string> kept = {
      "settings.json.1-0.tmp",                                     // process 1 runs
      "settings.json." + std::to_string(::getpid()) + "-999.tmp",  // this process's own
      "notes.tmp",
      "x.12ab-1.tmp",
      "y." + dead + ".tmp",
      "z." + dead + "-1.tmp.bak",  // other names
  };
  for (const auto& name : stale) std::ofstream(dir_ / name) << "partial";
  for (const auto& name : kept) std::ofstream(dir_ / name) << "keep";
  ASSERT_TRUE(files::write_file_atomic(dir_ / "settings.json", std::string_view("new")));
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_EQ(read_all(dir_ / "settings.json"), "new");

  // The same through a folder opened beneath a root.
  const fs::path sub = dir_ / "sub";
  fs::create_directories(sub);
  std::ofstream(sub / ("a.txt." + dead + "-2.tmp")) << "partial";
  files::AtomicFile in_folder(*files::open_folder_beneath(dir_, "sub", false), "b.txt");
  ASSERT_TRUE(in_folder.open());
  // Opening and committing without a write is enough to trigger the clean-up.
  ASSERT_TRUE(in_folder.commit());
  EXPECT_FALSE(fs::exists(sub / ("a.txt." + dead + "-2.tmp")));
}

using Beneath = AtomicWrite;

TEST_F(Beneath, FilesOpenOnlyAsRegularFilesInsideTheRoot) {
  // Root and outside are siblings, so ../outside/secret.txt really exists: a refusal comes from
  // the rule and not from a missing file.
  const fs::path root = dir_ / "root";
  const fs::path outside = dir_ / "outside";
  fs::create_directories(root / "sub");
  fs::create_directories(outside / "sub");
  std::ofstream(root / "sub" / "in.txt") << "in";
  std::ofstream(root / "top.txt") << "top";
  // Differs from the file of the same name inside the root, so the content tells which one was
  // read.
  std::ofstream(outside / "sub" / "in.txt") << "out";
  std::ofstream(outside / "secret.txt") << "secret";
  fs::create_directory_symlink(outside, root / "away");
  fs::create_directory_symlink(root / "sub", root / "alias");  // a link, even one that stays inside
  fs::create_symlink(outside / "secret.txt", root / "secret.txt");
  fs::create_directories(root / "folder.txt");
  // A plain blocking open of a pipe for reading waits for a writer, so the test would hang if the
  // helper opened it that way.
  ASSERT_EQ(::mkfifo((root / "pipe.txt").c_str(), 0600), 0);
  using namespace std::string_view_literals;
  // Names are views because some rows contain a NUL; the sv suffix keeps the bytes after it. The
  // empty name means the root itself, which is a folder and so not a file.
  struct Case {
    std::string_view name;
    const char* content;  // none: refused with an error that starts with `error`
    const char* error;
  } cases[] = {
      {"sub/in.txt", "in", ""},
      {"./sub//in.txt", "in", ""},
      {"top.txt", "top", ""},
      {"missing.txt", nullptr, "file not found: "},
      {"sub/missing/x", nullptr, "file not found: "},
      {"away/sub/in.txt", nullptr, "cannot open "},
      {"alias/in.txt", nullptr, "cannot open "},
      {"secret.txt", nullptr, "cannot open "},
      {"../outside/secret.txt", nullptr, "cannot open "},
      {"sub/../../outside/secret.txt", nullptr, "cannot open "},
      {"/etc/hostname", nullptr, "cannot open "},
      {"folder.txt", nullptr, "not a file: "},
      {"pipe.txt", nullptr, "not a file: "},
      {"", nullptr, "not a file: "},
      // A NUL ends the name where the system reads it: "..\0" would open "..". Every control character
      // is refused.
      {"..\0/outside/secret.txt"sv, nullptr, "cannot open "},
      {"sub/in.txt\0.png"sv, nullptr, "cannot open "},
      {"sub/in\n.txt", nullptr, "cannot open "},
      {"sub\x7f/in.txt", nullptr, "cannot open "},
  };
  for (const Case& c : cases) {
    auto file = files::open_file_beneath(root, c.name);
    if (c.content != nullptr) {
      ASSERT_TRUE(file) << c.name << ": " << file.error();
      char buf[16] = {};
      EXPECT_EQ(std::string(buf, static_cast<std::size_t>(::read(file->get(), buf, sizeof buf))), c.content) << c.name;
    } else {
      ASSERT_FALSE(file) << c.name;
      // rfind with position 0 tests for a prefix, leaving the rest of the message free.
      EXPECT_EQ(file.error().rfind(c.error, 0), 0u) << c.name << ": " << file.error();
    }
  }
  EXPECT_NE(files::open_file_beneath(root, "away/sub/in.txt").error().find("link"), std::string::npos);
  EXPECT_NE(files::open_file_beneath(root, "..\0/outside/secret.txt"sv).error().find("control character"),
            std::string::npos);
  // Cut at the NUL this name would be "..", the root's parent, which exists and could be opened.
  EXPECT_FALSE(files::open_folder_beneath(root, "..\0"sv, /*create=*/true));
  EXPECT_FALSE(files::open_folder_beneath(root, "new\tfolder", /*create=*/true));
  // The name has to be refused before anything is created, even with create set.
  EXPECT_FALSE(fs::exists(root / "new\tfolder"));
}

// The root does not exist yet either; it is made together with a, b and c.
TEST_F(Beneath, FoldersAreCreatedOnTheWayButNeverThroughALink) {
  const fs::path root = dir_ / "new-root";
  auto folder = files::open_folder_beneath(root, "a/b/c", /*create=*/true);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(fs::is_directory(root / "a" / "b" / "c"));
  {
    files::AtomicFile file(std::move(*folder), "x.bin");
    ASSERT_TRUE(file.open());
    const std::uint8_t bytes[] = {7};
    ASSERT_TRUE(file.write(bytes));
    ASSERT_TRUE(file.commit());
  }
  EXPECT_EQ(read_all(root / "a" / "b" / "c" / "x.bin"), "\x07");
  // Only x.bin remains, so the temporary was made in this folder and is gone after the commit.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "a" / "b" / "c"), {}), 1);

  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", root / "a" / "link");
  // The link sits in the middle of the name, so following it would create "new" in the other
  // folder; the next check looks for exactly that.
  EXPECT_FALSE(files::open_folder_beneath(root, "a/link/new", true));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "new"));
  // Would climb from a to the root and then to the root's parent.
  EXPECT_FALSE(files::open_folder_beneath(root, "a/../..", true));
  EXPECT_FALSE(files::open_folder_beneath(root, "a/b/missing", false));
  // An empty name is accepted for a folder, though the same name is refused as a file.
  EXPECT_TRUE(files::open_folder_beneath(root, "", false));
}

}  // namespace
