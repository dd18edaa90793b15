// Starting and stopping the core through the host interface, against the fake interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame/core/core_start.hpp"
#include "fake_core.hpp"
#include "files/utf8.hpp"

namespace skarvendel_host::core {
namespace {

using Args = std::vector<std::string>;

// The fake's state is shared by the whole process, so each test starts from a reset. The check
// afterwards catches a handle that outlived its test: only one core may run at a time, so a leaked
// one would make the next test's start be refused.
class CoreStartTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_core::reset(); }
  void TearDown() override { EXPECT_FALSE(game_core_running()) << "a test left the core running"; }
};

TEST_F(CoreStartTest, FillsTheStartRecordAndOwnsTheArgumentsUntilReleased) {
  struct Case {
    Args args;
    std::int32_t width, height;
  };
  // No arguments, ordinary ones with zero sizes, then an empty and a non-ASCII argument. Sizes and
  // bytes must reach the start record unchanged, so 0 by 0 arrives as 0 by 0.
  const Case cases[] = {
      {{}, 1280, 720},
      {{"--data-dir", "/games/vhorak", "--set", "Graphics.HD Graphics=1"}, 0, 0},
      {{"", "caf\xC3\xA9"}, 320, 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    // Without a reset per case the shutdown count would add up over the cases, and the check for
    // exactly 1 after the block would fail in the second round.
    fake_core::reset();
    {
      // The handle lives in an inner block so that its destruction, and the shutdown that comes
      // with it, falls between the two checks of the shutdown count.
      auto handle = start_game_core(c.args, c.width, c.height);
      ASSERT_TRUE(handle) << handle.error().message;
      auto& s = fake_core::state();
      EXPECT_EQ(s.version, 7u);
      EXPECT_EQ(s.width, c.width);
      EXPECT_EQ(s.height, c.height);
      // The host puts its own program name in front, so the second case's four arguments arrive as
      // five.
      Args expected{"skarvendel_host"};
      expected.insert(expected.end(), c.args.begin(), c.args.end());
      EXPECT_EQ(s.argv, expected);
      EXPECT_TRUE(s.argv_null_terminated);
      // The virtual-reality settings are switched off once, before the core loads its settings.
      EXPECT_EQ(s.xr_active, (std::vector<std::pair<std::uint8_t, int>>{{0, 0}}));
      EXPECT_TRUE(game_core_running());
      // The handle's argv still points at the same strings after the start.
      ASSERT_EQ(handle->argv().size(), expected.size() + 1);
      EXPECT_STREQ(handle->argv()[0], "skarvendel_host");
      // The null pointer closing the list is why argv holds one entry more than the expected
      // arguments.
      EXPECT_EQ(handle->argv().back(), nullptr);
      EXPECT_EQ(s.shutdown_calls, 0);
    }
    EXPECT_EQ(fake_core::state().shutdown_calls, 1);
  }
}

TEST_F(CoreStartTest, ASecondStartIsRefusedAndLeavesTheFirstCoreRunning) {
  auto first = start_game_core({}, 1280, 720);
  ASSERT_TRUE(first);
  auto second = start_game_core({}, 1280, 720);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "the game core is already running in this process");
  // The refusal comes before the core's init is reached: the count stays at the first start's 1.
  EXPECT_EQ(fake_core::state().init_calls, 1);
  EXPECT_EQ(fake_core::state().shutdown_calls, 0);
  EXPECT_TRUE(game_core_running());

  // Moving the handle moves the ownership: one shutdown, at the last owner's release.
  auto moved = std::move(*first);
  EXPECT_EQ(fake_core::state().shutdown_calls, 0);
  { auto gone = std::move(moved); }
  // Here `first` and `moved` are still in scope but own nothing; only the inner block's handle was
  // destroyed while owning the core.
  EXPECT_EQ(fake_core::state().shutdown_calls, 1);
  EXPECT_FALSE(game_core_running());

  // After the release a new start is accepted.
  auto again = start_game_core({}, 1280, 720);
  EXPECT_TRUE(again);
  EXPECT_EQ(fake_core::state().init_calls, 2);
}

TEST_F(CoreStartTest, AnArgumentWithANulByteIsNotPassedAndALaterStartWorks) {
  // The explicit length of 7 keeps the NUL and the three bytes behind it; built from the literal
  // alone, the string would end at "abc". The position 3 in the error counts within this argument,
  // not over the whole list.
  const Args args{"--ok", std::string("abc\0def", 7)};
  auto result = start_game_core(args, 640, 480);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "nul byte found in provided data at position: 3");
  EXPECT_EQ(fake_core::state().init_calls, 0);
  EXPECT_FALSE(game_core_running());
  // The returned handle is a temporary that dies at the end of this statement, so the core is
  // already stopped when TearDown looks.
  EXPECT_TRUE(start_game_core(Args{"--ok"}, 640, 480));
}

TEST_F(CoreStartTest, EveryStartFailureBecomesOneErrorText) {
  // Used when the core gives no text, an empty one or only whitespace; other texts pass through,
  // with invalid bytes replaced.
  const std::string fallback = "HostInit failed: game data missing or contract version mismatch";
  struct Case {
    std::optional<std::string> last_error;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, fallback},
      {"", fallback},
      {"  \n\t\r\n ", fallback},
      {"Data File Error: Unable to open main data archive (VHORDAT.MPQ).",
       "Data File Error: Unable to open main data archive (VHORDAT.MPQ)."},
      {" padded text \n", " padded text \n"},  // not trimmed
      {"the game is already running (one HostInit per process)",
       "the game is already running (one HostInit per process)"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    fake_core::reset();
    // Set after the reset, so that the prepared failure is what the next start meets.
    fake_core::state().init_result = false;
    fake_core::state().last_error = c.last_error;
    auto result = start_game_core(Args{"--data-dir", "/nowhere"}, 1280, 720);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.expected);
    EXPECT_FALSE(game_core_running());
    // A failed init leaves nothing to stop, so no shutdown may follow it.
    EXPECT_EQ(fake_core::state().shutdown_calls, 0);
  }
}

TEST(Utf8Test, InvalidSequencesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  // One replacement stands for the longest prefix that could still have become a character. F0 9F
  // 98 is such a prefix and gives one; after ED only 80 to 9F may follow, so ED A0 80 gives three;
  // C0 and F5 cannot start a character, so each byte counts alone.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // 2, 3 and 4 bytes
      {"\x80", r},
      {"\xC0\xAF", r + r},          // overlong lead bytes are never valid
      {"\xED\xA0\x80", r + r + r},  // surrogate: the second byte is out of range
      {"\xF0\x9F\x98", r},          // one truncated sequence, one replacement
      {"\xF0\x9F\x98x", r + "x"},
      {"\xF5\x80", r + r},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(files::lossy_utf8(in), out) << in;
}

}  // namespace
}  // namespace skarvendel_host::core
