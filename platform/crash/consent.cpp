/*
 * Reads the consent variables once and judges them. The environment is copied into plain values
 * first and the decision works on those alone, so one set of inputs gives one answer. An "off"
 * switch outranks any consent.
 */
#include "crash/consent.hpp"

#include <algorithm>
#include <cstdlib>

#include "files/utf8.hpp"

namespace crash {

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A variable set to nothing gives an empty string, not none; the copy keeps the value should the
// environment change later.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A handed-over value: absent or not valid UTF-8 counts as empty.
std::string handed_over(const std::optional<std::string>& value) {
  if (!value || !files::is_valid_utf8(*value)) return {};
  return *value;
}

}  // namespace

bool switched_off(const std::optional<std::string>& switch_value) { return switch_value && *switch_value == "0"; }

bool terms_accepted(std::string_view terms) {
  // The empty test must come first, since front() needs a character. "12" passes; "0", "012" and
  // "1234567890" do not.
  return !terms.empty() && terms.size() <= 9 && terms.front() != '0' && std::ranges::all_of(terms, ascii_digit);
}

bool install_id_valid(std::string_view install_id) {
  return install_id.size() == 32 &&
         std::ranges::all_of(install_id, [](char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f'); });
}

bool reports_allowed(const ConsentInputs& inputs) {
  if (switched_off(inputs.switch_value)) return false;
  return terms_accepted(handed_over(inputs.terms)) && install_id_valid(handed_over(inputs.install_id));
}

ConsentInputs consent_from_environment() {
  return {variable(kSwitchVariable), variable(kTermsVariable), variable(kInstallIdVariable)};
}

}  // namespace crash
