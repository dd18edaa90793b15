#pragma once
// Whether crash reports may be sent, decided once at the start of the launcher and of the host by the
// same variables: the user's switch SKARVENDEL_CRASH_REPORTS (exactly "0" turns reports off; any other
// value, and absence, changes nothing) and the consent that the brand's outer launcher hands over,
// QUENNA_TERMS_ACCEPTED (a positive decimal number of at most 9 digits without a leading zero) and
// QUENNA_USAGE_INSTALL_ID (32 lower-case hexadecimal digits). A handed-over value that is absent or not
// valid UTF-8 counts as empty. The handed-over values only gate the reports; they are never attached to one.

#include <optional>
#include <string>
#include <string_view>

namespace crash {

inline constexpr const char* kSwitchVariable = "SKARVENDEL_CRASH_REPORTS";
inline constexpr const char* kTermsVariable = "QUENNA_TERMS_ACCEPTED";
inline constexpr const char* kInstallIdVariable = "QUENNA_USAGE_INSTALL_ID";

// The three variables' values as read at start; none where a variable is not set.
struct ConsentInputs {
  std::optional<std::string> switch_value;
  std::optional<std::string> terms;
  std::optional<std::string> install_id;
};

bool switched_off(const std::optional<std::string>& switch_value);
bool terms_accepted(std::string_view terms);
bool install_id_valid(std::string_view install_id);
// Not switched off, and both handed-over values pass.
bool reports_allowed(const ConsentInputs& inputs);

// The variables of this process.
ConsentInputs consent_from_environment();

}  // namespace crash
