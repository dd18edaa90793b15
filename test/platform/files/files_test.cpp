#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/atomic_write.hpp"
#include "files/beneath.hpp"
#include "files/utf8.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sk-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

TEST(Utf8, AcceptsWellFormedAndRefusesMalformed) {
  struct Case { std::string_view text; bool valid; };
  const Case cases[] = {
      {"", true}, {"plain", true}, {"\xC3\xA9", true}, {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC3", false},              // cut short
      {"\x80", false},              // stray continuation
      {"a\xE2\x82", false},
  };
  for (const auto& c : cases) EXPECT_EQ(files::is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST_F(AtomicWrite, ReplacesWholeAndLeavesNoTemporary) {
  const fs::path target = dir_ / "settings.json";
  ASSERT_TRUE(files::write_file_atomic(target, std::string_view("old")));
  ASSERT_TRUE(files::write_file_atomic(target, std::string_view("new content")));
  EXPECT_EQ(read_all(target), "new content");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, AbandonedFileKeepsOldContent) {
  const fs::path target = dir_ / "save.sv";
  ASSERT_TRUE(files::write_file_atomic(target, std::string_view("kept")));
  {
    files::AtomicFile file(target);
    ASSERT_TRUE(file.open());
    const std::uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(file.write(bytes));
  }
  EXPECT_EQ(read_all(target), "kept");
  EXPECT_EQ(entries(), 1u);
}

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
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, AFileWrittenByAnotherProgramReplacesTheTarget) {
  std::ofstream(dir_ / "image.grfl") << "old";
  std::ofstream(dir_ / "image.grfl.tmp") << "new";
  EXPECT_FALSE(files::replace_file(dir_ / "image.grfl.tmp", dir_ / "image.grfl"));
  EXPECT_EQ(read_all(dir_ / "image.grfl"), "new");
  EXPECT_EQ(entries(), 1u);
  const std::error_code missing = files::replace_file(dir_ / "gone.tmp", dir_ / "image.grfl");
  EXPECT_EQ(missing, std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_all(dir_ / "image.grfl"), "new");
}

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

using Beneath = AtomicWrite;

TEST_F(Beneath, FilesOpenOnlyAsRegularFilesInsideTheRoot) {
  const fs::path root = dir_ / "root";
  const fs::path outside = dir_ / "outside";
  fs::create_directories(root / "sub");
  fs::create_directories(outside / "sub");
  std::ofstream(root / "sub" / "in.txt") << "in";
  std::ofstream(root / "top.txt") << "top";
  std::ofstream(outside / "sub" / "in.txt") << "out";
  std::ofstream(outside / "secret.txt") << "secret";
  fs::create_directory_symlink(outside, root / "away");
  fs::create_directory_symlink(root / "sub", root / "alias");  // a link, even one that stays inside
  fs::create_symlink(outside / "secret.txt", root / "secret.txt");
  fs::create_directories(root / "folder.txt");
  ASSERT_EQ(::mkfifo((root / "pipe.txt").c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* content;  // none: refused with an error that starts with `error`
    const char* error;
  } cases[] = {
      {"sub/in.txt", "in", ""},           {"./sub//in.txt", "in", ""},
      {"top.txt", "top", ""},             {"missing.txt", nullptr, "file not found: "},
      {"sub/missing/x", nullptr, "file not found: "},
      {"away/sub/in.txt", nullptr, "cannot open "}, {"alias/in.txt", nullptr, "cannot open "},
      {"secret.txt", nullptr, "cannot open "},      {"../outside/secret.txt", nullptr, "cannot open "},
      {"sub/../../outside/secret.txt", nullptr, "cannot open "},
      {"/etc/hostname", nullptr, "cannot open "},   {"folder.txt", nullptr, "not a file: "},
      {"pipe.txt", nullptr, "not a file: "},        {"", nullptr, "not a file: "},
  };
  for (const Case& c : cases) {
    auto file = files::open_file_beneath(root, c.name);
    if (c.content != nullptr) {
      ASSERT_TRUE(file) << c.name << ": " << file.error();
      char buf[16] = {};
      EXPECT_EQ(std::string(buf, static_cast<std::size_t>(::read(file->get(), buf, sizeof buf))), c.content) << c.name;
    } else {
      ASSERT_FALSE(file) << c.name;
      EXPECT_EQ(file.error().rfind(c.error, 0), 0u) << c.name << ": " << file.error();
    }
  }
  EXPECT_NE(files::open_file_beneath(root, "away/sub/in.txt").error().find("link"), std::string::npos);
}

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
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "a" / "b" / "c"), {}), 1);

  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", root / "a" / "link");
  EXPECT_FALSE(files::open_folder_beneath(root, "a/link/new", true));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "new"));
  EXPECT_FALSE(files::open_folder_beneath(root, "a/../..", true));
  EXPECT_FALSE(files::open_folder_beneath(root, "a/b/missing", false));
  EXPECT_TRUE(files::open_folder_beneath(root, "", false));
}

}  // namespace
