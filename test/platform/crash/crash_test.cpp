// Crash-report consent from the switch and the handed-over values, and the scrub of report events:
// the home folder's forms replaced in every text, the machine name and user record dropped, an
// unreadable event dropped.
#include <gtest/gtest.h>

#include "crash/consent.hpp"
#include "crash/scrub.hpp"

namespace {

using crash::ConsentInputs;

const std::string kId = "0123456789abcdef0123456789abcdef";

TEST(CrashConsent, OnlyASingleZeroSwitchesOffAndBothHandedOverValuesMustPass) {
  struct Case {
    std::optional<std::string> switch_value, terms, id;
    bool allowed;
  };
  const Case cases[] = {
      // The switch: only "0" turns reports off; "1" does not stand in for consent.
      {std::nullopt, "1", kId, true},
      {"0", "1", kId, false},
      {"00", "1", kId, true},
      {"false", "1", kId, true},
      {"0 ", "1", kId, true},
      {"", "1", kId, true},
      {"1", std::nullopt, std::nullopt, false},
      // The terms: a positive decimal number of at most nine digits, no leading zero.
      {std::nullopt, "999999999", kId, true},
      {std::nullopt, "0", kId, false},
      {std::nullopt, "01", kId, false},
      {std::nullopt, "1234567890", kId, false},
      {std::nullopt, "+1", kId, false},
      {std::nullopt, " 1", kId, false},
      {std::nullopt, "5a", kId, false},
      {std::nullopt, "", kId, false},
      {std::nullopt, "\xFF", kId, false},
      // The installation id: 32 lower-case hexadecimal digits.
      {std::nullopt, "1", "0123456789ABCDEF0123456789ABCDEF", false},
      {std::nullopt, "1", kId.substr(1), false},
      {std::nullopt, "1", kId + "0", false},
      {std::nullopt, "1", std::string(31, 'a') + "g", false},
      {std::nullopt, "1", std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crash::reports_allowed({c.switch_value, c.terms, c.id}), c.allowed)
        << c.switch_value.value_or("(unset)") << " / " << c.terms.value_or("(unset)") << " / "
        << c.id.value_or("(unset)");
  }
}

TEST(CrashConsent, TheVariablesAreReadFromTheEnvironment) {
  ::setenv(crash::kSwitchVariable, "0", 1);
  ::setenv(crash::kTermsVariable, "7", 1);
  ::setenv(crash::kInstallIdVariable, kId.c_str(), 1);
  EXPECT_FALSE(crash::reports_allowed(crash::consent_from_environment()));
  ::unsetenv(crash::kSwitchVariable);
  EXPECT_TRUE(crash::reports_allowed(crash::consent_from_environment()));
  ::unsetenv(crash::kTermsVariable);
  ::unsetenv(crash::kInstallIdVariable);
  EXPECT_FALSE(crash::reports_allowed(crash::consent_from_environment()));
}

TEST(CrashScrub, TheHomeFolderBecomesATildeInEveryText) {
  const auto redactions = crash::home_redactions(std::string("C:\\Users\\Ann"));
  ASSERT_TRUE(redactions);
  EXPECT_EQ(*redactions, (std::vector<std::string>{"C:\\\\Users\\\\Ann", "C:\\Users\\Ann", "C:/Users/Ann"}));
  const crash::EventScrub scrub{redactions, true};
  struct Case {
    const char* text;
    const char* scrubbed;
  };
  const Case cases[] = {
      {"cannot open C:\\Users\\Ann\\save.dat", "cannot open ~\\save.dat"},
      {"c:/users/ann/x", "~/x"},
      {"C:\\\\Users\\\\Ann\\\\x", "~\\\\x"},
      {"C:\\Users\\Anna\\x", "~a\\x"},
      {"C:\\Users\\AnnC:\\Users\\Ann", "~~"},
      {"D:\\Games", "D:\\Games"},
  };
  for (const Case& c : cases) {
    nlohmann::json value = c.text;
    crash::scrub_value(value, scrub);
    EXPECT_EQ(value, c.scrubbed) << c.text;
  }
  // Matching without case folding, and a non-ASCII letter that must match exactly.
  EXPECT_EQ(crash::redact("c:/users/ann/x", "C:/Users/Ann", false), "c:/users/ann/x");
  EXPECT_EQ(crash::redact("/home/\xC3\x84nn/x /home/\xC3\xA4nn/y", "/home/\xC3\x84nn", true), "~/x /home/\xC3\xA4nn/y");

  // A path without backslashes gives one form; a one-character or unusable home gives none.
  EXPECT_EQ(crash::home_redactions(std::string("/home/ann")), (std::vector<std::string>{"/home/ann"}));
  EXPECT_FALSE(crash::home_redactions(std::string("/")));
  EXPECT_FALSE(crash::home_redactions(std::nullopt));
  EXPECT_FALSE(crash::home_redactions(std::string("/home/\xFF")));
}

TEST(CrashScrub, EventsLoseTheMachineAndUserAndKeepMemberNames) {
  const crash::EventScrub scrub{crash::home_redactions(std::string("/home/ann")), true};
  const auto event = crash::scrub_event(scrub, R"({"server_name": "ann-laptop", "user": {"id": "ann"},
      "message": "cannot open /home/ann/save.dat",
      "extra": {"/home/ann/notes": "/home/ann/notes", "frames": [1, true, null, "/HOME/ANN/a"]}})");
  ASSERT_TRUE(event);
  EXPECT_EQ(nlohmann::json::parse(*event), nlohmann::json::parse(R"({"message": "cannot open ~/save.dat",
      "extra": {"/home/ann/notes": "~/notes", "frames": [1, true, null, "~/a"]}})"));

  // Without a home folder nothing is replaced, but the machine and user still go.
  const auto plain = crash::scrub_event({std::nullopt, true}, R"({"server_name": "x", "user": {}, "m": "/home/ann"})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(nlohmann::json::parse(*plain), nlohmann::json::parse(R"({"m": "/home/ann"})"));

  // An event that cannot be read is dropped, not passed on as it was.
  for (const char* unreadable : {"", "{\"message\": ", "[1, 2]", "\"text\"", "{\"m\": \"\xFF\"}"}) {
    EXPECT_FALSE(crash::scrub_event(scrub, unreadable)) << unreadable;
  }
}

TEST(CrashScrub, KeysTokensTheEnvironmentAndSetValuesAreRedacted) {
  struct Case {
    const char* text;
    const char* scrubbed;
  };
  const Case cases[] = {
      {"api_key=abc123", "api_key=[redacted]"},
      {"token: \"xyz\"", "token: \"[redacted]\""},
      {"GITHUB_TOKEN=ghx&next=1", "GITHUB_TOKEN=[redacted]&next=1"},
      {"Authorization: Bearer abc.def", "Authorization: [redacted]"},
      {"Bearer abc.def next", "Bearer [redacted] next"},
      {"password = hunter2, user", "password = [redacted], user"},
      {"SK_QUILLIMAR_BRIDGE_PORT=8794", "SK_QUILLIMAR_BRIDGE_PORT=[redacted]"},
      {"id 0123456789abcdef0123456789abcdef end", "id [redacted] end"},
      // Not keys: a name that only ends in the letters of one, a long run of letters only, a bare word.
      {"monkey=3 keyboard=us", "monkey=3 keyboard=us"},
      {"abcdefghijklmnopqrstuvwxyzabcdefghij", "abcdefghijklmnopqrstuvwxyzabcdefghij"},
      {"the token expired", "the token expired"},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "llvmpipe (LLVM 15.0.6, 256 bits)"},
  };
  for (const Case& c : cases) EXPECT_EQ(crash::redact_secrets(c.text), c.scrubbed) << c.text;

  const auto event = crash::scrub_event({crash::home_redactions(std::string("/home/ann")), true}, R"({
      "event_id": "0123456789abcdef0123456789abcdef",
      "extra": {"environment": {"HOME": "/home/ann"}, "token": "abc",
                "command_line": ["--set", "Game.X=1", "--set=Mods.Y=2", "--bridge-port", "8794", "--set"]},
      "contexts": {"environment": "x", "os": {"name": "Linux"}}})");
  ASSERT_TRUE(event);
  EXPECT_EQ(nlohmann::json::parse(*event), nlohmann::json::parse(R"({
      "event_id": "0123456789abcdef0123456789abcdef",
      "extra": {"token": "[redacted]",
                "command_line": ["--set", "[redacted]", "--set=[redacted]", "--bridge-port", "[redacted]", "--set"]},
      "contexts": {"os": {"name": "Linux"}}})"));
}

}  // namespace
