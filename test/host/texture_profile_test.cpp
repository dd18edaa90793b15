// The texture profile: the switch, the low-video-memory marker and the machine's memory, then the
// limits' overrides and the log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "app/assets/model_mips/texture_profile.hpp"

namespace skarvendel_host::app::model_mips {
namespace {

namespace fs = std::filesystem;
// Shifting an unsigned one stays within 32 bits, and the 64-bit type of the constants then makes
// products such as 32 * kGiB 64-bit as well.
constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kGiB = 1u << 30;

// The returned closure owns the map, so it stays usable after the argument is gone. An absent name
// gives nullopt, which differs from a variable set to an empty string.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The process id in the directory name keeps test processes running at the same time from sharing
// a marker. The directory is made and removed anew around each test.
class TextureProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("texture_profile_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "skarvendel" / "host");
    // The dereference relies on LOCALAPPDATA being in the lookup, since without it there is no
    // path to return. Only the path is worked out here; a test that needs the file creates it
    // itself.
    marker_ = *low_video_memory_marker_path(env_of({{"LOCALAPPDATA", root_.string()}}));
  }
  // remove_all is needed because the first test ends with a directory in the marker's place.
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_, marker_;
};

TEST_F(TextureProfileTest, ChoosesFromTheSwitchTheMarkerAndTheMemory) {
  const std::uint64_t plenty = 32 * kGiB;
  // The members are the budget in bytes, the largest scenery side and the largest model side, in
  // that order. The model side of 0 in the full limits is printed as "model max 0 px".
  const ModelTextureLimits full{1536 * kMiB, 512, 0}, low{640 * kMiB, 256, 1024};
  // The temporary stream closes at the end of the statement, leaving an empty file: its existence
  // counts, not its content. It stays there for the whole table, so a row without the marker
  // passes nullopt instead of deleting it.
  std::ofstream(marker_) << "";
  const std::string marker_reason = "the graphics card ran out of video memory in an earlier session (" +
                                    marker_.string() +
                                    "; delete it or set SKARVENDEL_TEXTURE_PROFILE=full to try full textures again)";
  // The rows also fix the precedence: the switch beats the marker and the memory, and an unknown
  // switch value falls through to them. A budget of 17592186044416 MiB is 2^44 * 2^20 = 2^64
  // bytes, one past the range, so it saturates; one MiB less still fits.
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    bool with_marker;
    std::uint64_t memory;
    // Overrides replace single members of the chosen profile. In the 4 GiB row both sides are
    // overridden while the budget stays at the low profile's 640 MiB.
    ModelTextureLimits limits;
    // An empty reason stands for the full profile, so this one string also gives the expected
    // low_memory flag.
    std::string reason;
  };
  // clang-format off
  const Case cases[] = {
      {"LOW", {{"SKARVENDEL_TEXTURE_PROFILE", "LOW"}}, false, plenty, low, "SKARVENDEL_TEXTURE_PROFILE=low"},
      {"lOw", {{"SKARVENDEL_TEXTURE_PROFILE", "lOw"}}, true, plenty, low, "SKARVENDEL_TEXTURE_PROFILE=low"},
      {"low with a leading space falls through", {{"SKARVENDEL_TEXTURE_PROFILE", " low"}}, false, plenty, full, ""},
      {"full despite the marker", {{"SKARVENDEL_TEXTURE_PROFILE", "full"}}, true, 4 * kGiB, full, ""},
      {"the marker", {}, true, plenty, low, marker_reason},
      {"another value and the marker", {{"SKARVENDEL_TEXTURE_PROFILE", "medium"}}, true, plenty, low, marker_reason},
      {"11.4 GiB rounds to 11", {}, false, 11 * kGiB + 4 * kGiB / 10, low, "11 GiB of system memory"},
      {"11.6 GiB rounds to 12", {}, false, 11 * kGiB + 6 * kGiB / 10, full, ""},
      {"unknown memory", {}, false, 0, full, ""},
      {"budget override with spaces and a plus", {{"SKARVENDEL_MODEL_TEXTURE_BUDGET_MB", " +384 "}}, false, plenty,
       {384 * kMiB, 512, 0}, ""},
      {"no budget", {{"SKARVENDEL_MODEL_TEXTURE_BUDGET_MB", "0"}}, false, plenty, {0, 512, 0}, ""},
      {"negative budget ignored", {{"SKARVENDEL_MODEL_TEXTURE_BUDGET_MB", "-1"}}, false, plenty, full, ""},
      {"budget with a unit ignored", {{"SKARVENDEL_MODEL_TEXTURE_BUDGET_MB", "384MB"}}, false, plenty, full, ""},
      {"budget past 64 bits", {{"SKARVENDEL_MODEL_TEXTURE_BUDGET_MB", "17592186044416"}}, false, plenty, {~std::uint64_t{0}, 512, 0}, ""},
      {"largest budget that fits", {{"SKARVENDEL_MODEL_TEXTURE_BUDGET_MB", "17592186044415"}}, false, plenty,
       {17592186044415ull * kMiB, 512, 0}, ""},
      {"sides clamp to 32 bits", {{"SKARVENDEL_SCENERY_TEXTURE_MAX", "99999999999"}, {"SKARVENDEL_MODEL_TEXTURE_MAX", "2048"}}, false,
       4 * kGiB, {640 * kMiB, 4294967295u, 2048}, "4 GiB of system memory"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextureProfile p =
        choose_texture_profile(env_of(c.env), c.with_marker ? std::optional(marker_) : std::nullopt, c.memory);
    EXPECT_EQ(p.limits, c.limits);
    // A budget override alone does not make the profile a low one: the 384 MiB row still expects
    // false.
    EXPECT_EQ(p.low_memory, !c.reason.empty());
    EXPECT_EQ(p.reason, c.reason);
  }
  // The file has to go before the directory of the same name can be created. In between, the path
  // is passed with nothing behind it and must not lower the limits.
  fs::remove(marker_);
  EXPECT_FALSE(choose_texture_profile(env_of({}), marker_, plenty).low_memory) << "no marker file";
  fs::create_directories(marker_);
  EXPECT_TRUE(choose_texture_profile(env_of({}), marker_, plenty).low_memory) << "any kind of entry counts";
}

TEST_F(TextureProfileTest, MarkerPathLogLineAndNumbers) {
  EXPECT_EQ(marker_, root_ / "skarvendel" / "host" / "low-video-memory");
  // Without LOCALAPPDATA there is no place for a marker, and the result is empty instead of a
  // relative path.
  EXPECT_EQ(low_video_memory_marker_path(env_of({})), std::nullopt);

  const TextureProfile low = choose_texture_profile(env_of({}), std::nullopt, 8 * kGiB);
  EXPECT_EQ(texture_profile_message(low),
            "model textures: scenery max 256 px, model max 1024 px, budget 640 MiB (low-memory limits: 8 GiB of system "
            "memory)");
  // The bracketed part with the reason appears only for low limits, so this line ends after the
  // budget.
  EXPECT_EQ(texture_profile_message(choose_texture_profile(env_of({}), std::nullopt, 16 * kGiB)),
            "model textures: scenery max 512 px, model max 0 px, budget 1536 MiB");

  // clang-format off
  const std::pair<const char*, std::optional<std::uint64_t>> numbers[] = {
      {"7", 7},       {" 7\t", 7},  {"+0", 0},      {"", std::nullopt},   {"+", std::nullopt}, {"-", std::nullopt},
      {"1 2", std::nullopt}, {"0x10", std::nullopt}, {"18446744073709551615", ~std::uint64_t{0}},
      {"18446744073709551616", std::nullopt},
  };
  // clang-format on
  for (const auto& [text, value] : numbers) EXPECT_EQ(parse_env_u64(text), value) << '"' << text << '"';
  // The value depends on the machine running the test, so only non-zero can be checked; 0 is what
  // the table above passes for unknown memory.
  EXPECT_GT(total_physical_memory(), 0u);
}

}  // namespace
}  // namespace skarvendel_host::app::model_mips
