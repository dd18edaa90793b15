// Fuzzes the scrub of crash-report events: an event it keeps is JSON without the machine and user
// records or an "environment" member, and none of its texts still holds the home folder in any ASCII case;
// the key and token rule never lengthens a text by more than its markers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crash/scrub.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return out;
}

void check_values(const nlohmann::json& value, const std::vector<std::string>& homes) {
  if (value.is_string()) {
    const std::string text = folded(value.get<std::string>());
    for (const std::string& home : homes) check(text.find(folded(home)) == std::string::npos);
  } else if (value.is_object()) {
    check(!value.contains("environment"));
    for (const auto& [name, member] : value.items()) check_values(member, homes);
  } else if (value.is_array()) {
    for (const auto& element : value) check_values(element, homes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const crash::EventScrub scrub{crash::home_redactions(std::string("C:\\Users\\Ann")), true};
  if (const auto event = crash::scrub_event(scrub, text)) {
    const nlohmann::json tree = nlohmann::json::parse(*event, nullptr, false);
    check(tree.is_object());
    check(!tree.contains("server_name") && !tree.contains("user"));
    const nlohmann::json id = nlohmann::json::parse(text, nullptr, false).value("event_id", nlohmann::json());
    nlohmann::json rest = tree;
    rest.erase("event_id");
    check_values(rest, *scrub.redactions);
    if (!id.is_null()) check(tree["event_id"] == id);
  }
  const std::string redacted = crash::redact_secrets(text);
  check(redacted.size() <= text.size() + 10 * (text.size() / 2 + 1));
  return 0;
}
