#include "crash/scrub.hpp"

#include <algorithm>
#include <cstdlib>

#include "files/known_folders.hpp"
#include "files/utf8.hpp"

namespace crash {

namespace {

std::string folded(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return out;
}

std::string replaced(std::string_view text, char from, std::string_view to) {
  std::string out;
  for (const char c : text) {
    if (c == from)
      out += to;
    else
      out += c;
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> home_redactions(const std::optional<std::string>& home) {
  if (!home || home->size() < 2 || !files::is_valid_utf8(*home)) return std::nullopt;
  std::vector<std::string> out;
  for (std::string form : {replaced(*home, '\\', "\\\\"), *home, replaced(*home, '\\', "/")}) {
    if (out.empty() || out.back() != form) out.push_back(std::move(form));
  }
  return out;
}

std::optional<std::string> home_folder() {
  if (const char* profile = std::getenv("USERPROFILE"); profile != nullptr && *profile != '\0') return profile;
  if (auto home = files::known_folder(files::KnownFolder::Home)) return home->string();
  return std::nullopt;
}

std::string redact(std::string_view text, std::string_view redaction, bool ignore_ascii_case) {
  if (redaction.empty()) return std::string(text);
  const std::string folded_text = ignore_ascii_case ? folded(text) : std::string(text);
  const std::string folded_redaction = ignore_ascii_case ? folded(redaction) : std::string(redaction);
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = folded_text.find(folded_redaction, from)) != std::string::npos;
       from = at + redaction.size()) {
    out.append(text.substr(from, at - from));
    out += '~';
  }
  out.append(text.substr(from));
  return out;
}

void scrub_value(nlohmann::json& value, const EventScrub& scrub) {
  if (!scrub.redactions) return;
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    for (const std::string& redaction : *scrub.redactions) text = redact(text, redaction, scrub.ignore_ascii_case);
    value = std::move(text);
  } else if (value.is_array() || value.is_object()) {
    for (auto& element : value) scrub_value(element, scrub);
  }
}

std::optional<std::string> scrub_event(const EventScrub& scrub, std::string_view event) {
  nlohmann::json tree = nlohmann::json::parse(event, nullptr, false);
  if (!tree.is_object()) return std::nullopt;
  tree.erase("server_name");
  tree.erase("user");
  scrub_value(tree, scrub);
  // Texts that are not valid UTF-8 cannot be written back as JSON: the event is dropped.
  try {
    return tree.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace crash
