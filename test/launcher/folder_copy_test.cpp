// The checked folder scans (their limits as one table) and the copy that checks every file again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "jobs/folder_copy.hpp"
#include "launcher/job_fixture.hpp"

namespace {

using namespace launcher::jobs;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::TestContext;
using launcher::test::write_text;
namespace fs = std::filesystem;

// The planners take a predicate as their last argument; this one answers false every time, so each
// result below depends on the folder alone.
const std::function<bool()> kNever = [] { return false; };

// The bool picks the scanner, which also decides the wording of an error: "Folder ..." from one,
// "Existing HD reference ..." from the other.
TEST(FolderScan, WhatAManagedFolderMustNotHold) {
  const TempDir dir("scan");
  struct Case {
    const char* name;
    bool reference;  // the in-place scanner, which follows folder links
    std::function<void(const fs::path& root, const fs::path& outside)> build;
    std::string error;  // "{root}" and "{outside}" stand for the folders; empty: the scan succeeds
  };
  // The root itself does not count as a level: with `levels` 64 the file lies in the 64th nested
  // "d", which is still accepted, and one more "d" is refused.
  auto nest = [](const fs::path& root, int levels) {
    fs::path p = root;
    for (int i = 0; i < levels; ++i) p /= "d";
    write_text(p / "f.png", "x");
  };
  const std::vector<Case> cases = {
      {"names that differ in letter case", false,
       [](const fs::path& r, const fs::path&) {
         // The case needs a filesystem that keeps letter case apart; elsewhere the second write
         // would land in the first file and leave nothing to collide.
         write_text(r / "Tiles.txt", "a");
         write_text(r / "tiles.txt", "b");
       },
       "Folder has filenames that collide on a case-insensitive filesystem"},
      {"accented names that differ in letter case", true,
       [](const fs::path& r, const fs::path&) {
         // The bytes are UTF-8 for "Été.png" and "été.png", which differ only in the accented
         // first letter. Folding only A to Z would take them for two distinct names.
         write_text(r / "\xC3\x89t\xC3\xA9.png", "a");
         write_text(r / "\xC3\xA9t\xC3\xA9.png", "b");
       },
       "Existing HD reference has filenames that collide on a case-insensitive filesystem"},
      {"a reserved device name", false, [](const fs::path& r, const fs::path&) { write_text(r / "CON/a.png", "a"); },
       "Reserved Windows asset path: CON"},
      {"a name ending in a dot", false, [](const fs::path& r, const fs::path&) { write_text(r / "a./b.png", "a"); },
       "Unsafe asset path: a."},
      {"a link inside", false,
       [](const fs::path& r, const fs::path& o) {
         // The target is an ordinary file outside the root, so the refusal comes from the link
         // itself, and the error gives the link's own path and not the target's.
         write_text(o / "x.png", "x");
         fs::create_directories(r);
         fs::create_symlink(o / "x.png", r / "x.png");
       },
       "Symlinks are not imported: {root}/x.png"},
      {"a special file", false,
       [](const fs::path& r, const fs::path&) {
         // Neither mkfifo nor the symlink calls make parent folders, so these cases create the
         // root first; write_text needs no such step.
         fs::create_directories(r);
         ::mkfifo((r / "pipe").c_str(), 0644);
       },
       "Special files are not imported: {root}/pipe"},
      {"64 levels in place", true, [&](const fs::path& r, const fs::path&) { nest(r, 64); }, ""},
      {"65 levels in place", true, [&](const fs::path& r, const fs::path&) { nest(r, 65); },
       "Existing HD reference exceeds 64 directory levels"},
      {"a link to an ancestor", true,
       [](const fs::path& r, const fs::path&) {
         // Following the link gives a/up/a/up and so on without end. The error names the folder
         // that is entered again, here the root, and not the link.
         fs::create_directories(r / "a");
         fs::create_directory_symlink(r, r / "a/up");
       },
       "Directory link cycle in existing HD reference: {root}"},
      {"a link into the staging folder", true,
       [](const fs::path& r, const fs::path& o) {
         // The loop below passes outside/stage as the staging folder, so this link would make the
         // copy read from the place it writes to.
         write_text(o / "stage/x.png", "x");
         fs::create_directories(r);
         fs::create_directory_symlink(o / "stage", r / "stage");
       },
       "Existing HD reference points into its own installation stage"},
      {"exactly 256 GiB", false,
       [](const fs::path& r, const fs::path&) {
         write_text(r / "a.bin", "x");
         // Growing the file sets its length without writing the data. The sizes add up to (limit -
         // 1) + 1, exactly the limit, which still passes.
         fs::resize_file(r / "a.bin", kScanByteLimit - 1);
         write_text(r / "b.bin", "x");
       },
       ""},
      {"one byte more", false,
       [](const fs::path& r, const fs::path&) {
         write_text(r / "a.bin", "x");
         // Here the sum is limit + 1, the smallest total that is refused.
         fs::resize_file(r / "a.bin", kScanByteLimit);
         write_text(r / "b.bin", "x");
       },
       "Asset import exceeds the 256 GiB limit"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a numbered pair of folders, so nothing left by one case can change the result
    // of the next.
    const fs::path root = dir / ("root" + std::to_string(n)), outside = dir / ("outside" + std::to_string(n));
    ++n;
    c.build(root, outside);
    const auto plan =
        c.reference ? plan_hd_reference_copy(root, outside / "stage", kNever) : plan_folder_copy(root, kNever);
    std::string expected = c.error;
    // Puts the real paths into the expected text, at most one place for each key. For the sixth
    // case "{root}/pipe" becomes the path of root5 followed by "/pipe".
    for (const auto& [key, value] :
         {std::pair{std::string("{root}"), root}, std::pair{std::string("{outside}"), outside}}) {
      if (const auto at = expected.find(key); at != std::string::npos) expected.replace(at, key.size(), value.string());
    }
    // A successful plan is compared as an empty string, so accepted and refused folders share one
    // check.
    EXPECT_EQ(plan ? std::string() : plan.error().text, expected) << c.name;
    // remove_all deletes a link without following it, so the cases with links lose only what they
    // built themselves.
    fs::remove_all(root);
    fs::remove_all(outside);
  }
  // A linked root is refused by the folder scanner.
  fs::create_directories(dir / "real");
  // The target is a plain empty folder, which the scanner accepts when named directly, so only the
  // link can cause the refusal.
  fs::create_directory_symlink(dir / "real", dir / "linked");
  EXPECT_EQ(plan_folder_copy(dir / "linked", kNever).error().text,
            "Folder contains a link or special entry: " + (dir / "linked").string());
}

// Reaching one folder twice is no cycle, because neither link leads back to a folder that contains
// it.
TEST(FolderScan, TwoLinksToOneFolderAreTwoCopiesInPlace) {
  const TempDir dir("twice");
  write_text(dir / "shared/a.png", "a");
  fs::create_directories(dir / "ref");
  fs::create_directory_symlink(dir / "shared", dir / "ref/one");
  fs::create_directory_symlink(dir / "shared", dir / "ref/two");
  const auto plan = plan_hd_reference_copy(dir / "ref", dir / "stage", kNever);
  ASSERT_TRUE(plan) << plan.error().text;
  ASSERT_EQ(plan->size(), 2u);
  EXPECT_EQ((*plan)[0].relative, fs::path("one/a.png"));
  EXPECT_EQ((*plan)[1].relative, fs::path("two/a.png"));
  // The destination keeps the link's name while the source is the resolved path, so both entries
  // read the same real file.
  EXPECT_EQ((*plan)[0].source, fs::canonical(dir / "shared/a.png"));
}

TEST(FolderCopy, EveryFileIsCheckedAgainWhileItIsCopied) {
  const TempDir dir("copy");
  write_text(dir / "src/hd/sprites.txt", "clip a a.png\n");
  write_text(dir / "src/hd/a.png", std::string(300000, 'p'));
  {
    TestContext job;
    ASSERT_TRUE(copy_folder_checked(dir / "src", dir / "out", "HD pack", job.context));
    EXPECT_EQ(read_text(dir / "out/hd/a.png"), std::string(300000, 'p'));
    EXPECT_EQ(read_text(dir / "out/hd/sprites.txt"), "clip a a.png\n");
  }
  // A copy is readable by no one the source is not readable by, and stays the launcher's to replace.
  {
    const struct {
      mode_t source, copy;
    } modes[] = {{0600, 0600}, {0640, 0640}, {0400, 0600}, {0755, 0644}, {0444, 0644}};
    // The expected mode is the source's read bits for group and others plus read and write for the
    // owner. 0400 gains owner write and becomes 0600; 0755 loses its execute bits and becomes
    // 0644.
    for (const auto& m : modes) {
      ASSERT_EQ(::chmod((dir / "src/hd/sprites.txt").c_str(), m.source), 0);
      // The umask belongs to the whole process and would change the modes under test, so it is
      // fixed for the copy and put back before the first assertion that could leave the test.
      const mode_t umask_was = ::umask(022);
      TestContext job;
      const fs::path out = dir / ("out-mode-" + std::to_string(m.source));
      const auto copied = copy_folder_checked(dir / "src", out, "HD pack", job.context);
      ::umask(umask_was);
      ASSERT_TRUE(copied) << copied.error().text;
      struct stat info {};
      ASSERT_EQ(::stat((out / "hd/sprites.txt").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, m.copy) << std::oct << m.source;
    }
    ASSERT_EQ(::chmod((dir / "src/hd/sprites.txt").c_str(), 0644), 0);
  }
  // A file that changed between the scan and the copy.
  auto plan = plan_folder_copy(dir / "src", kNever);
  ASSERT_TRUE(plan);
  // The plan was made with 300000 bytes in this file. One more byte is enough for the copy to stop
  // instead of storing something the scan did not see.
  write_text(dir / "src/hd/a.png", std::string(300001, 'p'));
  TestContext job;
  EXPECT_EQ(copy_planned_files(*plan, dir / "out2", "HD pack", job.context).error().text,
            "Source changed during import");

  // An empty folder: an empty plan, the destination made, progress 0 of 0.
  fs::create_directories(dir / "empty");
  TestContext empty;
  ASSERT_TRUE(copy_folder_checked(dir / "empty", dir / "out3", "HD pack", empty.context));
  EXPECT_TRUE(fs::is_directory(dir / "out3"));
  std::optional<Progress> last;
  // Empties the channel and keeps the last progress message, passing over the other kinds. Even
  // with no file to copy, at least one progress message must arrive.
  while (auto m = empty.messages.try_receive()) {
    if (auto* p = std::get_if<Progress>(&*m)) last = *p;
  }
  ASSERT_TRUE(last);
  EXPECT_EQ(last->done, 0u);
  EXPECT_EQ(last->total, 0u);
}

}  // namespace
