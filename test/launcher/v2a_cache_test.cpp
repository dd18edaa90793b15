// The import fingerprints, the output inventory, the clearing of imported assets and the check of a
// recorded import against the current source.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "jobs/import_records.hpp"
#include "jobs/managed_folders.hpp"
#include "jobs/v2a_cache.hpp"
#include "launcher/job_fixture.hpp"

namespace {

using namespace launcher::jobs;
using launcher::test::TempDir;
using launcher::test::write_text;
namespace fs = std::filesystem;

// Expected hashes use the same fnv1a step as the launcher, so the tests pin which bytes are hashed
// and not the hash function itself.
std::uint64_t fnv(std::string_view bytes) {
  std::uint64_t h = kFnvOffset;
  fnv1a(h, bytes);
  return h;
}

TEST(ImportFingerprints, TheBuildNameRules) {
  const TempDir dir("build");
  struct Case {
    bool steam;
    std::string file;
    std::string build;  // "{hex}": "steam-" and the file's hash
  };
  const std::vector<Case> cases = {
      {true, "build-name = 1.0.3.1234\nother = 1\n", "1.0.3.1234"},
      {true, "region = eu\r\n  build-name  =  x_1-b \r\n", "x_1-b"},
      {true,
       "\xEF\xBB\xBF"
       "build-name=2.0\n",
       "2.0"},
      {true, "build-name = 1.0 beta\n", "{hex}"},
      {true, "build-name =\n", "{hex}"},
      {true, "build-name = .5\n", "{hex}"},
      {true, "name = 1\n", "{hex}"},
      {false, "Branch!STRING:0|Active!DEC:1|Build Key!HEX:16|Version!STRING:0\nus|1|abc|\n", ""},
      {false, "Branch!STRING:0|Version!STRING:0\neu|1.4.2.5 \n", "1.4.2.5 "},
      {false, "Version|Branch\n", "?"},
      {false, "Version\n", "?"},
      {false, "Branch|Build\neu|1\n", "?"},
      {false, "Branch|Version\neu\n", "?"},
  };
  for (const Case& c : cases) {
    const fs::path game = dir / (c.steam ? "steam" : "sablegate");
    fs::remove_all(game);
    fs::create_directories(game / "Data");
    write_text(c.steam ? game / "Data/.build.config" : game / ".build.info", c.file);
    const auto f = v2a_build_fingerprint(game, 77);
    ASSERT_TRUE(f) << f.error().text;
    const std::uint64_t hash = fnv(c.file);
    const std::string expected = c.build == "{hex}" ? fmt::format("steam-{:016x}", hash) : c.build;
    EXPECT_EQ(f->build, expected) << c.file;
    // The file's hash is kept even when a build name was read, so an edit that leaves the name
    // alone still shows.
    EXPECT_EQ(f->build_info, hash);
    EXPECT_EQ(f->converter, 77u);
    EXPECT_EQ(f->game_dir, fs::canonical(game));
  }
  // A build file above its cap is refused by name before it fills memory.
  const fs::path steam = dir / "steam";
  // The loop's last steam case left this folder in place. Growing its file to 16777217 bytes puts
  // it one byte over the cap.
  fs::resize_file(steam / "Data/.build.config", (16u << 20) + 1);
  EXPECT_EQ(v2a_build_fingerprint(steam, 0).error().text, "Cannot read " +
                                                              (fs::canonical(steam) / "Data/.build.config").string() +
                                                              ": larger than 16 MiB, the cap for a build file");
  fs::create_directories(dir / "none");
  EXPECT_EQ(v2a_build_fingerprint(dir / "none", 0).error().text,
            fs::canonical(dir / "none").string() +
                " is not a V2A install: it has neither .build.info nor Data/.build.config");
}

TEST(ImportFingerprints, TheTreeFingerprint) {
  const TempDir dir("tree");
  // Builds the same two-file tree under a new root each time, then lets extra alter it before
  // hashing. Equal results for different roots therefore also show that the root's own name does
  // not count.
  auto tree = [&](const std::string& name, const std::function<void(const fs::path&)>& extra) {
    const fs::path root = dir / name;
    write_text(root / "mapping.toml", "[a]\n");
    write_text(root / "recipes/env.toml", "b = 1\n");
    extra(root);
    return *fingerprint_tree(root, {});
  };
  const std::uint64_t base = tree("base", [](const fs::path&) {});
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> extra;
    bool same;
  };
  // Files that cannot affect an import leave the fingerprint alone. The rename case keeps all
  // bytes and still changes it, so relative names are hashed along with contents.
  const std::vector<Case> cases = {
      {"a readme", [](const fs::path& r) { write_text(r / "README.md", "x"); }, true},
      {"a tests folder", [](const fs::path& r) { write_text(r / "tests/t.toml", "x"); }, true},
      {"a dot file", [](const fs::path& r) { write_text(r / "recipes/.cache", "x"); }, true},
      {"compiled python", [](const fs::path& r) { write_text(r / "__pycache__/a.pyc", "x"); }, true},
      {"a link", [](const fs::path& r) { fs::create_symlink(r / "mapping.toml", r / "linked.toml"); }, true},
      {"another file", [](const fs::path& r) { write_text(r / "recipes/ui.toml", "x"); }, false},
      {"a renamed file", [](const fs::path& r) { fs::rename(r / "recipes/env.toml", r / "recipes/env2.toml"); }, false},
      {"changed bytes", [](const fs::path& r) { write_text(r / "mapping.toml", "[b]\n"); }, false},
  };
  int n = 0;
  for (const Case& c : cases) EXPECT_EQ(tree("t" + std::to_string(n++), c.extra) == base, c.same) << c.name;
  // An excluded path is left out whole.
  write_text(dir / "base/out/result.json", "{}");
  // Exclusions are relative to the root. The next line shows that the same file does count when it
  // is not listed.
  EXPECT_EQ(*fingerprint_tree(dir / "base", {"out/result.json"}), base);
  EXPECT_NE(*fingerprint_tree(dir / "base", {}), base);

  // Above 16 MiB only the size and the modification time count.
  const fs::path big = dir / "big/data.bin";
  // One byte over the limit is enough to leave content hashing.
  write_text(big, std::string(kContentHashLimit + 1, 'a'));
  struct stat before {};
  ::stat(big.c_str(), &before);
  const std::uint64_t first = *fingerprint_tree(dir / "big", {});
  write_text(big, std::string(kContentHashLimit + 1, 'b'));
  // The rewrite changed every byte but not the size. Putting the old times back leaves nothing for
  // the fingerprint to notice; without this the new modification time would change it.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ::utimensat(AT_FDCWD, big.c_str(), times, 0);
  EXPECT_EQ(*fingerprint_tree(dir / "big", {}), first);
  // hash_file_contents has no such shortcut: it reads the new bytes whatever the size.
  EXPECT_EQ(*hash_file_contents(big), fnv(std::string(kContentHashLimit + 1, 'b')));
}

TEST(ImportFingerprints, TheOutputInventory) {
  const TempDir dir("inventory");
  write_text(dir / "out/a.glb", "12345");
  write_text(dir / "out/env/b.png", "12");
  write_text(dir / "out/ui/c.png", "1");
  EXPECT_EQ(*list_output_files(dir / "out", {}), (OutputInventory{{"a.glb", 5}, {"env/b.png", 2}, {"ui/c.png", 1}}));
  // Naming subfolders limits the listing to them, so a.glb drops out, but the keys stay relative
  // to the output root.
  EXPECT_EQ(*list_output_files(dir / "out", {"ui", "env"}), (OutputInventory{{"env/b.png", 2}, {"ui/c.png", 1}}));
  EXPECT_EQ(list_output_files(dir / "out", {"a.glb"}).error().text, (dir / "out/a.glb").string() + " is not a folder");
  // A link inside the tree fails the whole listing instead of being followed or skipped.
  fs::create_directory_symlink(dir / "out/env", dir / "out/ui/env");
  EXPECT_EQ(list_output_files(dir / "out", {}).error().text, (dir / "out/ui/env").string() + " is a link");
}

TEST(ImportClearing, OnlyTheLaunchersOwnFoldersAreRemoved) {
  const TempDir dir("clear");
  const fs::path models = dir / "v2a-models", sounds = dir / "mods";
  // other-mod stands for a mod the launcher did not import; it shares the mods folder and has to
  // survive the clearing.
  auto fill = [&] {
    write_text(models / "glb/a.glb", "x");
    write_text(sounds / "v2a-sounds-classic/manifest.ini", "x");
    write_text(sounds / "other-mod/manifest.ini", "x");
  };
  fill();
  EXPECT_EQ(clear_imported_assets("v2a-models", sounds, {}).error().text, "Refusing to clear a relative path");
  // The folder's name has to match exactly, including case.
  EXPECT_EQ(clear_imported_assets(dir / "V2A-Models", sounds, {}).error().text,
            "Refusing to clear " + (dir / "V2A-Models").string() + ": not the launcher's v2a-models folder");
  // The last argument lists folders that must not be touched. The install folder does not exist
  // here and raises no error; the overlap comes from glb, which lies inside the models folder. The
  // message gives both paths in canonical form.
  const auto overlap = clear_imported_assets(models, sounds, {dir / "install", models / "glb"});
  ASSERT_FALSE(overlap);
  EXPECT_EQ(overlap.error().text, "Refusing to clear " + fs::canonical(models).string() + ": it overlaps " +
                                      fs::canonical(models / "glb").string());
  EXPECT_TRUE(fs::exists(models / "glb/a.glb"));
  {
    // An import that holds the models folder's install lock keeps the clearing away.
    auto held = acquire_install_lock(models);
    // The result can be an error or hold an empty value, so both layers are checked. The lock
    // lasts until the end of this block, which the successful clearing below depends on.
    ASSERT_TRUE(held && *held);
    const auto locked = clear_imported_assets(models, sounds, {});
    ASSERT_FALSE(locked);
    EXPECT_TRUE(locked.error().text.starts_with("An asset import is still running: ")) << locked.error().text;
    EXPECT_TRUE(fs::exists(models / "glb/a.glb"));
  }

  const auto removed = clear_imported_assets(models, sounds, {dir / "install"});
  ASSERT_TRUE(removed) << removed.error().text;
  // The models folder goes whole, but from the mods folder only the launcher's own sound mod is
  // removed. The returned list names them in that order.
  EXPECT_EQ(*removed, (std::vector<fs::path>{models, sounds / "v2a-sounds-classic"}));
  EXPECT_FALSE(fs::exists(models));
  EXPECT_TRUE(fs::exists(sounds / "other-mod/manifest.ini"));
}

TEST(ImportRecords, ARecordHoldsUntilItsSourceOrOutputsChange) {
  // The two numbers are the build file's hash and the converter's fingerprint: changing 7 to 8
  // reports a changed build, 9 to 10 a changed importer.
  const SourceFingerprint source{"/games/v2a", "1.0.3", 7, 9};
  const ImportStamp stamp{1, "0.1.0", source, {{"a.glb", 5}, {"b.png", 2}}};
  const OutputInventory same = stamp.outputs;
  struct Case {
    const char* name;
    std::optional<ImportStamp> recorded;
    SourceFingerprint current;
    // A Result, so that a failed listing can be handed to the check, which turns it into a reason
    // of its own.
    launcher::Result<OutputInventory> outputs;
    std::string reason;  // empty: valid
  };
  auto with = [&](const std::function<void(ImportStamp&)>& change) {
    ImportStamp s = stamp;
    change(s);
    return std::optional<ImportStamp>(s);
  };
  // A record without files is refused even though the current listing is just as empty, since the
  // two would otherwise match. Where b.png is missing and c.png is extra, the missing file is the
  // one reported.
  const std::vector<Case> cases = {
      {"unchanged", stamp, source, same, ""},
      {"the same folder written with a doubled separator", stamp, {"/games//v2a", "1.0.3", 7, 9}, same, ""},
      {"no record", std::nullopt, source, same, "no previous import recorded"},
      {"another format", with([](ImportStamp& s) { s.version = 2; }), source, same,
       "import record is from another launcher format"},
      {"another installation",
       stamp,
       {"/games/other", "1.0.3", 7, 9},
       same,
       "a different V2A installation was selected"},
      {"a new build file, same name", stamp, {"/games/v2a", "1.0.3", 8, 9}, same, "V2A build changed (1.0.3 -> 1.0.3)"},
      {"a new importer", stamp, {"/games/v2a", "1.0.3", 7, 10}, same, "the importer changed"},
      {"no recorded files", with([](ImportStamp& s) { s.outputs.clear(); }), source, OutputInventory{},
       "previous import recorded no files"},
      {"unreadable outputs", stamp, source, launcher::fail("x is a link"), "outputs unreadable: x is a link"},
      {"a missing file before an extra one", stamp, source, OutputInventory{{"a.glb", 5}, {"c.png", 1}},
       "b.png is missing"},
      {"a grown file", stamp, source, OutputInventory{{"a.glb", 6}, {"b.png", 2}}, "a.glb changed size"},
      {"an extra file", stamp, source, OutputInventory{{"a.glb", 5}, {"b.png", 2}, {"c.png", 1}},
       "c.png was not part of the recorded import"},
  };
  for (const Case& c : cases) {
    const auto checked = check_import_stamp(c.recorded, c.current, c.outputs);
    // Success becomes an empty string, so one comparison covers valid and refused records.
    EXPECT_EQ(checked ? std::string() : checked.error().text, c.reason) << c.name;
  }
}

TEST(ImportRecords, WrittenRecordsReadBack) {
  // The outputs are given out of order on purpose; the text must still list a.glb before b.png.
  const ImportStamp stamp{1, "0.1.0", {"/games/v2a", "1.0.3", 7, 9}, {{"b.png", 2}, {"a.glb", 5}}};
  const std::string text = *import_stamp_text(stamp);
  // The 34 characters are the brace line (2), the version line (16) and the start of the launcher
  // line (16), which pins the two-space indent and the key order.
  EXPECT_EQ(text.substr(0, 34), "{\n  \"version\": 1,\n  \"launcher\": \"0");
  EXPECT_LT(text.find("\"a.glb\""), text.find("\"b.png\""));
  EXPECT_EQ(*decode_import_stamp(text), stamp);

  // The ui entry has a recipe fingerprint but no inventory. That is written as null, which keeps
  // it apart from an inventory with no files.
  const ResumeState state{
      1, {"/games/v2a", "1.0.3", 7, 0}, {{"models", {3, OutputInventory{{"m.glb", 11}}}}, {"ui", {4, {}}}}};
  const std::string compact = *resume_state_text(state);
  // Works as a test for compact output because none of the values contains a space.
  EXPECT_EQ(compact.find(' '), std::string::npos);
  EXPECT_NE(compact.find("\"ui\":{\"recipe\":4,\"outputs\":null}"), std::string::npos) << compact;
  EXPECT_EQ(*decode_resume_state(compact), state);

  ImportStamp bad = stamp;
  // The byte 0xFF never occurs in UTF-8, so the path cannot be stored as JSON text; writing has to
  // return an error and not a damaged record.
  bad.source.game_dir = fs::path("/games/\xFF");
  EXPECT_EQ(import_stamp_text(bad).error().text, "path contains invalid UTF-8 characters");
}

}  // namespace
