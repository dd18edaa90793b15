/*
 * Checks how the launcher recognises the folders it is given: the classic game's base archive, the
 * sequel's installation, the importer's recipe folder and the root of the converted models. Each
 * test first builds its folder trees in a temporary directory of its own, with writers for the
 * archives and storages, and then compares what the lookups return. The classic lookup is compared
 * as one line of text per status, the others by value.
 */
#include <gtest/gtest.h>

#include "assets/installs.hpp"
#include "fixtures/casc/casc_writer.hpp"
#include "launcher/job_fixture.hpp"
#include "archives/writer.hpp"

namespace {

using namespace launcher::assets;
using launcher::test::TempDir;
using launcher::test::write_text;
namespace fs = std::filesystem;

// A small archive made by the core's own writer.
void write_archive(const fs::path& path) {
  fs::create_directories(path.parent_path());
  morvellian::MpqWriterHandle* writer = nullptr;
  ASSERT_EQ(morvellian::MpqWriterOpen(path.c_str(), 4, &writer), morvellian::MpqSuccess);
  const std::string text = "levels\\town.dun";
  ASSERT_EQ(morvellian::MpqWriterAddFile(writer, "levels\\town.dun", text.data(), text.size()), morvellian::MpqSuccess);
  ASSERT_EQ(morvellian::MpqWriterClose(writer), morvellian::MpqSuccess);
}

// Puts the flag, the message and the folder into one string, so the table compares a whole status
// at once; without a folder the ` @` part is left out.
std::string status_text(const SetupStatus& s) {
  return (s.ok ? "ok: " : "not ok: ") + s.message + (s.path ? " @" + s.path->string() : "");
}

TEST(ClassicData, TheArchiveIsFoundByNameAndToldBySignature) {
  const TempDir dir("classic");
  write_archive(dir / "full" / "VHORDAT.MPQ");
  write_archive(dir / "mixed" / "Vhordat.Mpq");
  // The empty `VHORDAT.MPQ` comes before a good `ZOVOR.URU` and decides the result: the search
  // does not fall back to the second name.
  write_text(dir / "empty-first" / "VHORDAT.MPQ", "");
  write_archive(dir / "empty-first" / "ZOVOR.URU");
  write_text(dir / "user-data" / "zovor.uru", std::string("MPQ\x1B", 4) + "user data header");
  // Differs from the accepted signature above only in its fourth byte. The `short` file has just
  // three bytes, so there reading the signature fails before it can be compared.
  write_text(dir / "wrong-sig" / "VHORDAT.MPQ", std::string("MPQ\x1C", 4) + "....");
  write_text(dir / "short" / "VHORDAT.MPQ", "MPQ");
  write_text(dir / "other" / "readme.txt", "x");
  fs::create_directories(dir / "link");
  // The target is a good archive, yet the link to it is refused, whether the folder or the link
  // itself is chosen.
  fs::create_symlink(dir / "full" / "VHORDAT.MPQ", dir / "link" / "VHORDAT.MPQ");

  struct Case {
    std::optional<fs::path> chosen;
    std::string status;
  };
  const std::string d = dir.path().string();
  // When a file is chosen, the status still names its folder: `full/VHORDAT.MPQ` and `full` give
  // the same text.
  const Case cases[] = {
      {std::nullopt, "not ok: Choose the folder with VHORDAT.MPQ or ZOVOR.URU"},
      {dir / "full", "ok: Owned base archive: VHORDAT.MPQ @" + d + "/full"},
      {dir / "full" / "VHORDAT.MPQ", "ok: Owned base archive: VHORDAT.MPQ @" + d + "/full"},
      {dir / "mixed", "ok: Owned base archive: Vhordat.Mpq @" + d + "/mixed"},
      {dir / "empty-first",
       "not ok: Not a nonempty regular file: " + d + "/empty-first/VHORDAT.MPQ @" + d + "/empty-first"},
      {dir / "user-data", "ok: Owned base archive: zovor.uru @" + d + "/user-data"},
      {dir / "wrong-sig", "not ok: Base archive has no MPQ signature @" + d + "/wrong-sig"},
      {dir / "short", "not ok: failed to fill whole buffer @" + d + "/short"},
      {dir / "other", "not ok: VHORDAT.MPQ or ZOVOR.URU not found @" + d + "/other"},
      {dir / "other" / "readme.txt", "not ok: Choose VHORDAT.MPQ or ZOVOR.URU @" + d + "/other"},
      {dir / "link" / "VHORDAT.MPQ", "not ok: Not a nonempty regular file: " + d + "/link/VHORDAT.MPQ @" + d + "/link"},
      {dir / "link", "not ok: Not a nonempty regular file: " + d + "/link/VHORDAT.MPQ @" + d + "/link"},
      {dir / "missing", "not ok: No such file or directory (os error 2) @" + d + "/missing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status_text(find_classic_data(c.chosen)), c.status) << (c.chosen ? c.chosen->string() : "(none)");
  }
  // Only the last path component counts, compared whole and without regard to case.
  EXPECT_TRUE(is_base_archive_name("x/ZoVoR.uRu"));
  EXPECT_FALSE(is_base_archive_name("x/vhordat.mpq.bak"));
  EXPECT_FALSE(is_base_archive_name("x/"));
}

TEST(SequelInstall, StoreAndSteamLayoutsFromFixtureStorages) {
  const TempDir dir("sequel");
  fixtures::casc::StorageSpec store;
  store.files = {{"base\\a.txt", fixtures::casc::bytes_of("a")}};
  fixtures::casc::write_storage(dir / "store", store);
  fixtures::casc::StorageSpec steam = store;
  steam.build_config_install = true;
  fixtures::casc::write_storage(dir / "steam", steam);
  fixtures::casc::write_storage(dir / "both", steam);
  // Now the folder carries the marks of both layouts, and the store's kind wins.
  write_text(dir / "both" / ".build.info", "Active!DEC:1|Product!STRING:0\n1|wqj\n");
  fixtures::casc::write_storage(dir / "lower", store);
  fs::rename(dir / "lower" / "Data", dir / "lower" / "data");
  // This folder and the next each have one half of an installation: `.build.info` without a data
  // folder, and a data folder with nothing in it.
  write_text(dir / "info-only" / ".build.info", "Active!DEC:1\n1\n");
  fs::create_directories(dir / "plain" / "Data");

  using Kind = V2aInstall::Kind;
  // The path beside the kind differs: the data folder for the store layout, the `.build.config`
  // file for Steam.
  EXPECT_EQ(detect_v2a_install(dir / "store"), (V2aInstall{Kind::Sablegate, dir / "store" / "Data"}));
  EXPECT_EQ(detect_v2a_install(dir / "steam"), (V2aInstall{Kind::Steam, dir / "steam" / "Data" / ".build.config"}));
  EXPECT_EQ(detect_v2a_install(dir / "both").kind, Kind::Sablegate);
  EXPECT_EQ(detect_v2a_install(dir / "lower"), (V2aInstall{Kind::Sablegate, dir / "lower" / "data"}));
  EXPECT_EQ(detect_v2a_install(dir / "info-only").kind, Kind::None);
  EXPECT_EQ(detect_v2a_install(dir / "plain").kind, Kind::None);
  EXPECT_EQ(detect_v2a_install(dir / "missing").kind, Kind::None);
  EXPECT_TRUE(is_v2a_install(dir / "steam"));

  // A picked data folder becomes its installation; any other folder is kept as picked.
  EXPECT_EQ(normalize_v2a_game_dir(dir / "store" / "Data"), dir / "store");
  EXPECT_EQ(normalize_v2a_game_dir(dir / "lower" / "data/"), dir / "lower");
  EXPECT_EQ(normalize_v2a_game_dir(dir / "steam"), dir / "steam");
  // The name `Data` is not enough: the parent has to be an installation, which neither `plain` nor
  // `store/Data` is.
  EXPECT_EQ(normalize_v2a_game_dir(dir / "plain" / "Data"), dir / "plain" / "Data");
  EXPECT_EQ(normalize_v2a_game_dir(dir / "store" / "Data" / "data"), dir / "store" / "Data" / "data");

  EXPECT_EQ(steam_game_dir("/games/steam"), fs::path("/games/steam/steamapps/common/Vhorak II Ascendant"));
}

TEST(SequelInstall, OnlyTheFirst256EntriesAreSearchedForTheDataFolder) {
  const TempDir dir("crowded");
  write_text(dir / "game" / ".build.info", "Active!DEC:1\n1\n");
  for (int i = 0; i < 300; ++i) write_text(dir / "game" / ("entry" + std::to_string(i)), "");
  fs::create_directories(dir / "game" / "dATa");
  int position = 0;
  // The order of a directory listing is unspecified, so the test counts where `dATa` really lies
  // and derives the expected answer from that. Positions start at 0: at 255 the folder is the
  // 256th entry and is found, at 256 it is not. The folder holds 302 entries, so either outcome
  // can occur.
  for (const auto& entry : fs::directory_iterator(dir / "game")) {
    if (entry.path().filename() == "dATa") break;
    ++position;
  }
  EXPECT_EQ(is_v2a_install(dir / "game"), position < 256) << "the data folder is entry " << position + 1;
}

TEST(ImporterTools, RecipeFoldersAndTheConvertedModelsRoot) {
  const TempDir dir("tools");
  write_text(dir / "half" / "mapping.toml", "");
  write_text(dir / "nested" / "tools" / "v2a-import" / "mapping.toml", "");
  write_text(dir / "nested" / "tools" / "v2a-import" / "env_mapping.toml", "");
  write_text(dir / "release" / "resources" / "v2a-import" / "mapping.toml", "");
  write_text(dir / "release" / "resources" / "v2a-import" / "env_mapping.toml", "");
  write_text(dir / "release" / "v2a-import" / "mapping.toml", "");  // incomplete: skipped

  EXPECT_FALSE(find_import_tool_dir(dir / "half"));
  EXPECT_EQ(find_import_tool_dir(dir / "nested"), dir / "nested" / "tools" / "v2a-import");
  EXPECT_EQ(find_import_tool_dir(dir / "release"), dir / "release" / "resources" / "v2a-import");
  // The chosen folder goes before the candidates, though `nested` would do as well.
  EXPECT_EQ(choose_import_tool_dir(dir / "release", {dir / "nested"}), dir / "release" / "resources" / "v2a-import");
  // `half` has one recipe of two and `missing` does not exist, so the search moves on to `nested`.
  EXPECT_EQ(choose_import_tool_dir(dir / "half", {dir / "missing", dir / "nested"}),
            dir / "nested" / "tools" / "v2a-import");
  EXPECT_FALSE(choose_import_tool_dir(std::nullopt, {dir / "half"}));

  fs::create_directories(dir / "cache" / "glb");
  EXPECT_EQ(converted_models_root(dir / "cache"), dir / "cache" / "glb");
  // Without a `glb` subfolder the given folder itself is the root.
  EXPECT_EQ(converted_models_root(dir / "half"), dir / "half");
}

}  // namespace
