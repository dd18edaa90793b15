/*
 * Checks how an installation is prepared beside its destination and then moved into place, and how
 * JSON records are written and read. create_staging_dir locks the destination's parent and makes a
 * staging folder there; publish_installation renames the content to the destination, first moving
 * an existing installation into the staging folder. Releasing the StagingDir frees the lock and
 * removes the folder, unless it holds the only copy of the former installation. The scopes in the
 * tests therefore matter: they decide when that release happens. Failing renames are simulated by
 * passing a RenameFn.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "jobs/managed_folders.hpp"
#include "jobs/records.hpp"
#include "launcher/job_fixture.hpp"
#include "process/process.hpp"

namespace {

using namespace launcher::jobs;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::write_text;
namespace fs = std::filesystem;

// Looks only at the direct entries of the parent, which must exist, because the iterator throws
// otherwise.
std::vector<std::string> staging_folders(const fs::path& parent) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(parent)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kStagingPrefix)) names.push_back(name);
  }
  return names;
}

// Success gets a text of its own, so an unexpected staging shows up as a readable mismatch. When
// called on a temporary result, the staging is released again at the end of that statement.
std::string error_of(const launcher::Result<StagingDir>& staging) {
  return staging ? "(staged)" : staging.error().text;
}

TEST(ManagedFolders, DestinationsThatCannotBeStaged) {
  const TempDir dir("refused");
  write_text(dir / "file", "x");
  fs::create_directories(dir / "real");
  // The link leads to a real directory, so a check that followed links would accept it.
  fs::create_directory_symlink(dir / "real", dir / "link");
  struct Case {
    fs::path destination;
    const char* text;
  };
  // "bare/" is listed because the path library gives it the parent "bare", although it names the
  // same place as "bare". "/" is its own parent and is refused as well.
  const Case cases[] = {
      {"/", "Installation needs an absolute destination with a parent"},
      {"bare", "Installation needs an absolute destination with a parent"},
      {"bare/", "Installation needs an absolute destination with a parent"},
      {"relative/dest", "Managed installation destination must be absolute"},
      {dir / "file", "Existing installation must be a directory, not a symlink or file"},
      {dir / "link", "Existing installation must be a directory, not a symlink or file"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(create_staging_dir(c.destination)), c.text) << c.destination;
  EXPECT_TRUE(staging_folders(dir.path()).empty());
  EXPECT_FALSE(fs::exists(dir / kInstallLockName)) << "refused before the lock is taken";
}

TEST(ManagedFolders, ASecondInstallIntoTheSameParentFailsAtOnceFromThisProcessAndAnother) {
  const TempDir dir("lock");
  // Neither "cache" nor "hd" exists yet; staging has to create the parent before it can lock it.
  const fs::path dest = dir / "cache" / "hd";
  auto first = create_staging_dir(dest);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->path().parent_path(), dir / "cache") << "staged beside the destination";
  EXPECT_TRUE(fs::is_directory(first->path()));

  const std::string busy =
      "Another asset install is using this cache: lock acquisition failed because the operation would block";
  // The destination is a different one, but the lock belongs to the parent folder, so both compete
  // for it.
  EXPECT_EQ(error_of(create_staging_dir(dir / "cache" / "other")), busy);

  // The probe is a separate program that tries to stage the given destination and prints "staged"
  // or the error. It shows that the lock also holds between processes.
  process::Command probe;
  probe.program = LAUNCHER_INSTALL_PROBE;
  probe.args = {dest.string()};
  probe.output = process::Output::Pipe;
  auto ran = process::run(probe);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->output, busy + "\n");

  // This asks for the same lock directly. Only the start of the message differs from that of a
  // second install.
  auto clearing = acquire_install_lock(dir / "cache");
  ASSERT_FALSE(clearing);
  EXPECT_EQ(clearing.error().text,
            "An asset import is still running: lock acquisition failed because the operation would block");
  // A missing folder is not an error: the result succeeds but holds no lock. A caller has to test
  // both the result and the value in it, as is done for held below.
  auto absent = acquire_install_lock(dir / "nowhere");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);

  // The path is copied before the staging is moved into the inner scope, whose end releases it.
  const fs::path staged = first->path();
  { auto released = std::move(*first); }
  EXPECT_FALSE(fs::exists(staged)) << "the staging folder goes with its release";
  EXPECT_TRUE(fs::exists(dir / "cache" / kInstallLockName)) << "the lock file stays";
  ran = process::run(probe);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->output, "staged\n");
  auto held = acquire_install_lock(dir / "cache");
  ASSERT_TRUE(held) << held.error().text;
  EXPECT_TRUE(*held);
}

TEST(ManagedFolders, PublishingFirstIntoAnEmptyPlaceAndThenOverAnInstallation) {
  const TempDir dir("publish");
  const fs::path dest = dir / "v2a-models" / "glb";
  launcher::test::TestContext t;
  {
    auto staging = create_staging_dir(dest);
    ASSERT_TRUE(staging);
    write_text(staging->path() / "content" / "a.txt", "first");
    ASSERT_TRUE(publish_installation(*staging, staging->path() / "content", dest, t.context));
    EXPECT_FALSE(fs::exists(staging->path() / "previous")) << "a single rename";
  }
  // Read after the scope has ended, so the installed content must have left the staging folder
  // before that was removed.
  EXPECT_EQ(read_text(dest / "a.txt"), "first");
  EXPECT_EQ(t.take_logs(), std::vector<std::string>{"Installed " + dest.string()});
  {
    auto staging = create_staging_dir(dest);
    ASSERT_TRUE(staging);
    write_text(staging->path() / "content" / "b.txt", "second");
    ASSERT_TRUE(publish_installation(*staging, staging->path() / "content", dest, t.context));
    EXPECT_EQ(read_text(staging->path() / "previous" / "a.txt"), "first") << "kept aside until the release";
  }
  EXPECT_EQ(read_text(dest / "b.txt"), "second");
  // The former installation is replaced as a whole and not merged, so its file is gone.
  EXPECT_FALSE(fs::exists(dest / "a.txt"));
  EXPECT_TRUE(staging_folders(dir / "v2a-models").empty());
}

TEST(ManagedFolders, APublishThatFailsMidwayRestoresThePreviousInstallation) {
  const TempDir dir("restore");
  const fs::path dest = dir / "hd-combined" / "hd";
  write_text(dest / "old.txt", "old");
  launcher::test::TestContext t;

  // The new content cannot be moved into place: the old installation comes back.
  auto staging = create_staging_dir(dest);
  ASSERT_TRUE(staging);
  write_text(staging->path() / "content" / "new.txt", "new");
  const fs::path content = staging->path() / "content";
  // Only the move of the new content fails. Moving the old installation aside and bringing it back
  // are real renames, so the restore itself is exercised.
  RenameFn failing_move_in = [&](const fs::path& from, const fs::path& to) {
    if (from == content) return std::make_error_code(std::errc::io_error);
    return rename_path(from, to);
  };
  auto published = publish_installation(*staging, content, dest, t.context, failing_move_in);
  ASSERT_FALSE(published);
  EXPECT_EQ(published.error().text, "Publish failed; previous installation restored: Input/output error (os error 5)");
  EXPECT_EQ(read_text(dest / "old.txt"), "old");

  // The same without a fault injected: content that vanished fails the same way.
  published = publish_installation(*staging, staging->path() / "missing", dest, t.context);
  ASSERT_FALSE(published);
  EXPECT_EQ(published.error().text,
            "Publish failed; previous installation restored: No such file or directory (os error 2)");
  EXPECT_EQ(read_text(dest / "old.txt"), "old");
  // Nothing of value is left in the staging folder, so its release may delete it.
  EXPECT_FALSE(staging->keep());
  // "Installed" is reported only after a successful publish; neither of the two failures may log
  // it.
  EXPECT_TRUE(t.take_logs().empty());
}

TEST(ManagedFolders, AFailedRestoreKeepsTheFormerInstallationInTheStagingFolder) {
  const TempDir dir("kept");
  const fs::path dest = dir / "hd-combined" / "hd";
  write_text(dest / "old.txt", "old");
  launcher::test::TestContext t;
  fs::path kept;
  {
    auto staging = create_staging_dir(dest);
    ASSERT_TRUE(staging);
    write_text(staging->path() / "content" / "new.txt", "new");
    const fs::path aside = staging->path() / "previous";
    // Two of the three renames fail: the new content going in, with error 5, and the old
    // installation coming back, with error 13. The first one, which moves the old installation
    // aside, really happens, so the destination is left empty.
    RenameFn failing = [&](const fs::path& from, const fs::path& to) {
      if (from == staging->path() / "content") return std::make_error_code(std::errc::io_error);
      if (from == aside) return std::make_error_code(std::errc::permission_denied);
      return rename_path(from, to);
    };
    auto published = publish_installation(*staging, staging->path() / "content", dest, t.context, failing);
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().text,
              "Publish failed (Input/output error (os error 5)); automatic restore failed (Permission denied (os error "
              "13)). Previous installation remains at " +
                  aside.string());
    // The staging folder now holds the only copy of the old installation, so the release must
    // leave it in place while still freeing the lock.
    EXPECT_TRUE(staging->keep());
    kept = staging->path();
  }
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(read_text(kept / "previous" / "old.txt"), "old") << "the former installation survives the release";

  auto next = create_staging_dir(dest);
  ASSERT_TRUE(next) << "the lock was released";
  // The new staging needs another name, or it would collide with the kept folder.
  EXPECT_NE(next->path(), kept);
  { auto released = std::move(*next); }
  EXPECT_TRUE(fs::exists(kept / "previous" / "old.txt")) << "a later install leaves the kept folder alone";
}

TEST(ManagedFolders, ACancelledPublishTouchesNothing) {
  const TempDir dir("cancelled");
  const fs::path dest = dir / "models" / "glb";
  write_text(dest / "old.txt", "old");
  launcher::test::TestContext t;
  // The stop is requested before anything is staged. create_staging_dir is not given the context
  // and still succeeds; the publish is what notices the request, before its first rename.
  t.context.cancel.request_stop();
  {
    auto staging = create_staging_dir(dest);
    ASSERT_TRUE(staging);
    write_text(staging->path() / "content" / "new.txt", "new");
    auto published = publish_installation(*staging, staging->path() / "content", dest, t.context);
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().text, "Cancelled; the existing installation was preserved");
  }
  EXPECT_EQ(read_text(dest / "old.txt"), "old");
  EXPECT_TRUE(staging_folders(dir / "models").empty());
}

TEST(Records, WrittenWholeInTheirOwnKeyOrderAndReadBackOrNone) {
  const TempDir dir("records");
  const fs::path path = dir / "cache" / "import-stamp.json";
  // The ordered type keeps keys as they were inserted. The default JSON type would sort them and
  // put "launcher" before "version".
  nlohmann::ordered_json record;
  record["version"] = 1;
  record["launcher"] = "0.1.0";
  record["source"] = {{"game_dir", "/games/v2a"}, {"build", "1.2"}};
  record["outputs"] = nlohmann::ordered_json::object();
  ASSERT_TRUE(write_json_atomic(path, record));
  // The whole text is compared: an indent of two, an empty object as "{}" and no newline at the
  // end.
  EXPECT_EQ(read_text(path),
            "{\n  \"version\": 1,\n  \"launcher\": \"0.1.0\",\n  \"source\": {\n    \"game_dir\": \"/games/v2a\",\n"
            "    \"build\": \"1.2\"\n  },\n  \"outputs\": {}\n}");
  EXPECT_EQ(read_json_record(path), record);

  // A leftover temporary file does not disturb the next write, and a failed write keeps the record.
  write_text(dir / "cache" / "import-stamp.json.writing", "partial");
  record["version"] = 2;
  ASSERT_TRUE(write_json_atomic(path, record));
  EXPECT_EQ((*read_json_record(path))["version"], 2);
  nlohmann::ordered_json bad = record;
  // The byte FF cannot occur in UTF-8, so the record cannot be turned into text. The failure has
  // to come back as an error and leave the file at version 2.
  bad["launcher"] = "\xFF";
  auto failed = write_json_atomic(path, bad);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text.find("UTF-8"), std::string::npos) << failed.error().text;
  EXPECT_EQ((*read_json_record(path))["version"], 2);

  write_text(dir / "malformed.json", "{\"version\": ");
  // Text that is cut off, a missing file and a folder in place of a file all read as no record,
  // without telling the caller which it was.
  EXPECT_FALSE(read_json_record(dir / "malformed.json"));
  EXPECT_FALSE(read_json_record(dir / "missing.json"));
  EXPECT_FALSE(read_json_record(dir.path()));
}

}  // namespace
