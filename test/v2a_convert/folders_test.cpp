// The folder checks that begin every command.
#include "convert_fixture.hpp"
#include "storage/folders.hpp"

namespace {

using namespace v2a_convert_test;
using v2a_convert::storage::BuildFile;
using v2a_convert::storage::validate_folders;

// Calls validate_folders on a temporary installation and compares either the accepted paths or the
// exact refusal text. The fixture makes the installation anew for each test, and the tests add
// caches and plain files around it. What lies on disk afterwards is checked too, because
// validation creates the cache folder as it goes.
const char* const INSTALL_TEXT =
    "Choose your Vhorak II: Ascendant install folder. A Sablegate install has .build.info and Data; a Steam install "
    "has Data/.build.config.";

class Folders : public TempFolder {
 protected:
  // The base step comes first, because the lines after it build on root.
  void SetUp() override {
    TempFolder::SetUp();
    game = root / "Game Folder";
    write_text(game / ".build.info", "Active|Product\n1|wqj\n");
    fs::create_directories(game / "Data");
  }
  fs::path game;
};

TEST_F(Folders, AcceptedPathsAreMadeAbsoluteAndSimple) {
  // Relative arguments resolve against the working directory. It is put back before the first
  // assertion that can leave the test, so a failure does not strand later tests in the temporary
  // folder.
  const fs::path saved = fs::current_path();
  fs::current_path(root);
  auto a = validate_folders("Game Folder/./", "tools/../v2atool", fs::path("cache"));
  fs::current_path(saved);
  ASSERT_TRUE(a) << a.error().text;
  EXPECT_EQ(a->build_file(), (BuildFile{BuildFile::Kind::BuildInfo, game}));
  EXPECT_EQ(a->cache_folder(), root / "cache");
  EXPECT_EQ(a->tool_path(), root / "v2atool");  // need not exist
  EXPECT_TRUE(fs::is_directory(root / "cache"));

  // A folder beside the installation whose name only begins with the installation's name.
  auto beside = validate_folders(game.string(), "/v2atool", root / "Game Folder cache");
  // A plain text prefix test would take "Game Folder cache" to be inside "Game Folder"; the
  // comparison must respect whole path components.
  ASSERT_TRUE(beside) << beside.error().text;
  // A cache above the installation.
  EXPECT_TRUE(validate_folders(game.string(), "/v2atool", root));
}

TEST_F(Folders, RefusalsUseTheirTexts) {
  const fs::path file = root / "plain-file";
  // Serves as a cache path that is no folder and, through "below", as the parent of one.
  write_text(file, "x");
  struct Case {
    std::string game, tool;
    fs::path cache;
    std::string error;
  };
  // Each early case names its own cache folder, so the checks at the end can tell which calls got
  // as far as making one.
  const Case cases[] = {
      {"", "/v2atool", root / "c1", "Invalid V2A folder: Invalid argument"},
      {(root / "absent").string(), "/v2atool", root / "c2", INSTALL_TEXT},
      {root.string(), "/v2atool", root / "c3", INSTALL_TEXT},
      {game.string(), "", root / "c4", "V2A archive helper unavailable: Invalid argument"},
      {game.string(), "/v2atool", file, "Cannot use the conversion cache " + file.string() + ": Not a directory"},
      {game.string(), "/v2atool", file / "below",
       "Cannot use the conversion cache " + (file / "below").string() + ": Not a directory"},
      {game.string(), "/v2atool", game, "The conversion cache must be outside the V2A installation"},
      {game.string() + "/", "/v2atool", game / "cache" / "deeper",
       "The conversion cache must be outside the V2A installation"},
      {game.string(), "/v2atool", root / "Game Folder" / "x" / "..",
       "The conversion cache must be outside the V2A installation"},
  };
  for (const Case& c : cases) {
    auto a = validate_folders(c.game, c.tool, c.cache);
    ASSERT_FALSE(a) << c.game << " " << c.cache;
    EXPECT_EQ(a.error().text, c.error);
  }
  // The refused cache folder was made and stays; the folder checks come before anything else.
  EXPECT_TRUE(fs::is_directory(game / "cache" / "deeper"));
  // A bad installation is refused before its cache is made, while a cache inside the installation
  // is made first and refused afterwards.
  EXPECT_FALSE(fs::exists(root / "c1"));
  EXPECT_FALSE(fs::exists(root / "c3"));
}

}  // namespace
