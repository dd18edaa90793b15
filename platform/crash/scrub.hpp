#pragma once
// The scrub of personal data from a crash-report event before it is written or sent: the event loses
// its machine name ("server_name") and its user record ("user"), and every occurrence of the user's home
// folder in its texts becomes "~". An event that cannot be read as a JSON object is dropped, never sent
// as it was.
//   home_redactions(home)  the texts to replace for a home folder P, in order: P with its backslashes
//                          doubled, P, P with backslashes turned into slashes (an entry equal to the one
//                          before it left out); none for a folder shorter than 2 bytes or not valid UTF-8
//   scrub_value(v, scrub)  replaces, in every string below v (member names are kept), each redaction in
//                          turn: non-overlapping matches from the left, each by the one character "~";
//                          with ignore_ascii_case, A to Z match a to z and every other byte must be equal
//   scrub_event(scrub, e)  the scrubbed event's JSON text, or none when the event is dropped
// Besides the home folder, the event also loses what may identify the user or open a door:
//   - every member named "environment" (the process's variables), at any depth;
//   - in an array member named "command_line", the value after each "--set" (and after "--set=") and
//     after each "--bridge-port", each becoming "[redacted]";
//   - in every text, the value of a key, token, secret, password or authorisation written as
//     NAME=VALUE, NAME: VALUE or "Bearer VALUE", and every run of 32 or more letters, digits, "_" and "-"
//     that holds both a letter and a digit (the event's own "event_id" is kept), each becoming
//     "[redacted]"; also the bridge port in SK_QUILLIMAR_BRIDGE_PORT=<digits>.
// The state is built once and only read, so the scrub may run on several threads at once.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crash {

struct EventScrub {
  std::optional<std::vector<std::string>> redactions;
  bool ignore_ascii_case = true;
};

std::optional<std::vector<std::string>> home_redactions(const std::optional<std::string>& home);
// The home folder of this process (USERPROFILE when set and not empty, else the system's home folder).
std::optional<std::string> home_folder();

std::string redact(std::string_view text, std::string_view redaction, bool ignore_ascii_case);
// The key and token rules above on one text.
std::string redact_secrets(std::string_view text);
void scrub_value(nlohmann::json& value, const EventScrub& scrub);
std::optional<std::string> scrub_event(const EventScrub& scrub, std::string_view event);

}  // namespace crash
