/*
 * Points HOME and XDG_DATA_HOME into a temporary folder and checks the paths that user_data_dirs
 * derives from them. The environment belongs to the whole process, so the fixture saves both
 * variables before the test and puts them back afterwards, even when an ASSERT ends the body
 * early.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "assets/user_dirs.hpp"
#include "launcher/job_fixture.hpp"
#include "utils/paths.hpp"

namespace {

using launcher::assets::user_data_dirs;
namespace fs = std::filesystem;

class UserDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  // Holds copies, since a later setenv may invalidate getenv's pointer; nullopt means the variable
  // was unset, which differs from set but empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(UserDirsTest, FoldersFollowTheUsersDataFolderAndNothingIsCreated) {
  const launcher::test::TempDir dir("user-dirs");
  const fs::path data = dir / "absent" / "share";
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const auto dirs = user_data_dirs();
  ASSERT_TRUE(dirs) << dirs.error().text;
  EXPECT_EQ(dirs->launcher, data / "skarvendel" / "launcher");
  EXPECT_EQ(dirs->models, data / "skarvendel" / "v2a-models");
  EXPECT_EQ(dirs->hd.string(), (data / "skarvendel").string() + "/hd-combined/hd");
  // Must come before SDL_GetPrefPath below, which creates the folder it returns.
  EXPECT_FALSE(fs::exists(dir / "absent"));
  EXPECT_FALSE(fs::exists(dir / "home"));

  // The mods folder is the one the classic core finds: "mods" in SDL's per-user folder for the core.
  char* core = SDL_GetPrefPath(morvellian::PrefPathOrganisation, morvellian::PrefPathApplication);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(dirs->mods, fs::path(core) / "mods");
  SDL_free(core);

  ::unsetenv("XDG_DATA_HOME");
  // Without XDG_DATA_HOME the data folder falls back to .local/share under HOME.
  const auto fallback = user_data_dirs();
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->models, dir / "home" / ".local" / "share" / "skarvendel" / "v2a-models");
}

}  // namespace
