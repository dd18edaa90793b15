// The archive tool's output reaches storage before it replaces anything: the temporary file is flushed
// before it is renamed over the target, and the folder after; a batch flushes its files' file system
// once before their renames and once after. fsync, syncfs and the renames are interposed in this test
// program to watch the order of the calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/granny/granny_writer.hpp"
#include "tool_fixture.hpp"
#include "tool_run.hpp"
#include "v2atool/commands.hpp"

namespace {

bool watching = false;
std::vector<std::string> calls;

std::string path_of(int folder, const char* name) {
  if (name != nullptr && name[0] == '/') return name;
  std::string link = folder == AT_FDCWD ? std::string("/proc/self/cwd") : "/proc/self/fd/" + std::to_string(folder);
  char buf[4096];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  std::string path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : link;
  if (name != nullptr) path += "/" + std::string(name);
  return path;
}

}  // namespace

extern "C" int fsync(int fd) {
  if (watching) calls.push_back("fsync " + path_of(fd, nullptr));
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int syncfs(int fd) {
  if (watching) calls.push_back("syncfs " + path_of(fd, nullptr));
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  if (watching) calls.push_back("rename " + path_of(from_folder, from) + " " + path_of(to_folder, to));
  return static_cast<int>(::syscall(SYS_renameat, from_folder, from, to_folder, to));
}

extern "C" int rename(const char* from, const char* to) { return renameat(AT_FDCWD, from, AT_FDCWD, to); }

namespace {

using namespace v2atool_test;

int run_tool(std::vector<std::string> args, const std::string& input = "") {
  watching = true;
  const int code = run(std::move(args), input).code;
  watching = false;
  return code;
}

// The calls that replaced `target`: the flush of the file renamed over it must come first, the flush of
// its folder after.
void expect_flushed_in_order(const fs::path& target) {
  const std::string suffix = " " + target.string();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    if (!call.starts_with("rename ") || !call.ends_with(suffix)) continue;
    const std::string temporary = call.substr(7, call.size() - 7 - suffix.size());
    bool file_flushed = false;
    for (std::size_t j = 0; j < i; ++j) file_flushed = file_flushed || calls[j] == "fsync " + temporary;
    EXPECT_TRUE(file_flushed) << temporary << " is renamed over " << target << " without being flushed";
    const bool folder_flushed = i + 1 < calls.size() && calls[i + 1] == "fsync " + target.parent_path().string();
    EXPECT_TRUE(folder_flushed) << "the folder of " << target << " is not flushed after the rename";
    return;
  }
  ADD_FAILURE() << "nothing was renamed over " << target;
}

// The same for the files of a batch: one flush of their file system before the first rename, one after
// the last; no file is flushed on its own.
void expect_batch_flushed_in_order(const std::vector<fs::path>& targets) {
  std::size_t first_rename = calls.size(), last_rename = 0, renames = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (!calls[i].starts_with("rename ")) continue;
    ++renames;
    first_rename = std::min(first_rename, i);
    last_rename = i;
  }
  ASSERT_EQ(renames, targets.size());
  for (const fs::path& target : targets)
    EXPECT_TRUE(std::any_of(
        calls.begin(), calls.end(),
        [&](const std::string& c) { return c.starts_with("rename ") && c.ends_with(" " + target.string()); }))
        << "nothing was renamed over " << target;
  const auto syncs_before = std::count_if(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(first_rename),
                                          [](const std::string& c) { return c.starts_with("syncfs "); });
  const auto syncs_after = std::count_if(calls.begin() + static_cast<std::ptrdiff_t>(last_rename), calls.end(),
                                         [](const std::string& c) { return c.starts_with("syncfs "); });
  EXPECT_EQ(syncs_before, 1) << "the files are flushed once, before any replaces its target";
  EXPECT_EQ(syncs_after, 1) << "the folders are flushed once, after the renames";
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("fsync "); }), 0);
}

TEST_F(ToolStorage, OutputFilesAreFlushedBeforeTheyReplaceTheTarget) {
  fs::create_directories(out);
  const fs::path real_out = fs::canonical(out);
  calls.clear();
  ASSERT_EQ(run_tool({gamedir(), "extract", "data:data\\global\\a.txt", (real_out / "one.txt").string()}), 0);
  expect_flushed_in_order(real_out / "one.txt");

  calls.clear();
  ASSERT_EQ(run_tool({gamedir(), "batch", real_out.string()}, "data:data\\hd\\big.bin\ndata:data\\global\\a.txt\n"), 0);
  expect_batch_flushed_in_order({real_out / "data" / "hd" / "big.bin", real_out / "data" / "global" / "a.txt"});

  fixtures::granny::File file;
  fixtures::granny::Section section;
  section.data = Bytes(24, 7);
  file.sections = {section};
  write_file(real_out / "m.gr2", fixtures::granny::write(file));
  calls.clear();
  ASSERT_EQ(run_tool({"-", "gr2flat", (real_out / "m.gr2").string(), (real_out / "m.grfl").string()}), 0);
  expect_flushed_in_order(real_out / "m.grfl");
}

}  // namespace
