/*
 * Takes a crash event as JSON text and gives it back without personal data or secrets, or gives
 * none when it cannot. scrub_event parses the text, drops two top-level members and walks the
 * tree; each string passes first through the key and token rules of redact_secrets and then
 * through the home folder texts that home_redactions prepared. scrub_value is the lighter walk,
 * which replaces only the home folder. The functions share no mutable state: what they need comes
 * in as arguments.
 */
#include "crash/scrub.hpp"

#include <algorithm>
#include <cstdlib>

#include "files/known_folders.hpp"
#include "files/utf8.hpp"

namespace crash {

namespace {

// Changes one ASCII byte into one byte, so the result is as long as the input and offsets found in
// it hold for the original. Bytes of multi-byte UTF-8 characters stay as they are.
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

constexpr std::string_view kRedacted = "[redacted]";
// Names whose value is hidden: the whole name, or its last part after "_" or "-".
constexpr std::string_view kSecretNames[] = {"key",         "apikey",      "token",      "secret",
                                             "password",    "passwd",      "auth",       "authorization",
                                             "credentials", "bridge_port", "bridge-port"};
constexpr std::size_t kLongRun = 32;

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The whole name or its last part counts: "API_TOKEN" matches through "token" after "_", while
// "monkey" ends with "key" but has "n" before it and does not.
bool secret_name(std::string_view name) {
  const std::string lower = folded(name);
  return std::ranges::any_of(kSecretNames, [&](std::string_view secret) {
    if (lower == secret) return true;
    // The name must be longer than the secret here, or the index of the byte before it would fall
    // below zero.
    if (lower.size() <= secret.size() || !std::string_view(lower).ends_with(secret)) return false;
    const char before = lower[lower.size() - secret.size() - 1];
    return before == '_' || before == '-';
  });
}

bool value_end(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == ',' || c == ';' || c == '&' ||
         c == ')' || c == '}' || c == ']';
}

// A run of word characters long enough to be a key, holding both a letter and a digit.
bool token_like(std::string_view word) {
  return word.size() >= kLongRun && std::ranges::any_of(word, [](char c) { return c >= '0' && c <= '9'; }) &&
         std::ranges::any_of(word, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

void scrub_command_line(nlohmann::json& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!args[i].is_string()) continue;
    const std::string arg = args[i].get<std::string>();
    // A flag that comes last has no value and is left alone. Otherwise ++i moves to the value, so
    // a value that itself reads "--set" is not taken for a flag. "--bridge-port=4123" needs no
    // branch here: redact_secrets sees the name "--bridge-port" before "=" and hides the number.
    if ((arg == "--set" || arg == "--bridge-port") && i + 1 < args.size()) {
      args[++i] = kRedacted;
    } else if (arg.starts_with("--set=")) {
      args[i] = "--set=" + std::string(kRedacted);
    }
  }
}

void scrub_tree(nlohmann::json& value, const EventScrub& scrub) {
  if (value.is_string()) {
    // Runs on every string, also when there are no home folder texts to replace.
    std::string text = redact_secrets(value.get<std::string>());
    if (scrub.redactions) {
      for (const std::string& redaction : *scrub.redactions) text = redact(text, redaction, scrub.ignore_ascii_case);
    }
    value = std::move(text);
  } else if (value.is_array()) {
    for (auto& element : value) scrub_tree(element, scrub);
  } else if (value.is_object()) {
    // Erased before the loop starts, since erasing a member while iterating would invalidate the
    // iterator.
    value.erase("environment");
    for (auto& [name, member] : value.items()) {
      if (name == "command_line" && member.is_array()) scrub_command_line(member);
      // The text rules cannot see a member's name, so a plain value such as {"token": "abc"} is
      // caught here. Arrays and objects under such a name are kept and walked by the call below,
      // which leaves "[redacted]" unchanged.
      if (secret_name(name) && (member.is_string() || member.is_number())) member = kRedacted;
      scrub_tree(member, scrub);
    }
  }
}

}  // namespace

std::string redact_secrets(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!word_char(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && word_char(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    // Tested before the name rule, on the whole run of word characters, so a long token is hidden
    // wherever it stands, with no name before it.
    if (token_like(word)) {
      out += kRedacted;
      i = end;
      continue;
    }
    out.append(word);
    i = end;
    const bool bearer = folded(word) == "bearer";
    // An ordinary word is already copied, and the scan goes on right after it.
    if (!bearer && !secret_name(word)) continue;
    // The separator: spaces and quotes around "=" or ":" (a single space after "Bearer").
    std::size_t at = i;
    while (at < text.size() && (text[at] == ' ' || text[at] == '"' || text[at] == '\'')) ++at;
    if (!bearer) {
      // A name with no "=" or ":" after it is plain prose. Since i still stands at the end of the
      // word, the skipped spaces and quotes are copied by the next passes.
      if (at >= text.size() || (text[at] != '=' && text[at] != ':')) continue;
      ++at;
      while (at < text.size() && (text[at] == ' ' || text[at] == '"' || text[at] == '\'')) ++at;
    } else if (at == i) {
      continue;
    }
    std::size_t value = at;
    while (value < text.size() && !value_end(text[value])) ++value;
    // Nothing stands where the value should be, as in "token=" at the end of a text, so there is
    // nothing to hide.
    if (value == at) continue;
    // "Authorization: Bearer <token>": the scheme's word and the token go together.
    if (const std::string scheme = folded(text.substr(at, value - at));
        !bearer && (scheme == "bearer" || scheme == "basic")) {
      // In "Authorization: Basic abc", at marks "Basic" and value moves to the end of "abc", which
      // gives "Authorization: [redacted]". With no token after it, only the scheme's word is
      // replaced.
      std::size_t next = value;
      while (next < text.size() && text[next] == ' ') ++next;
      std::size_t token = next;
      while (token < text.size() && !value_end(text[token])) ++token;
      if (token > next) value = token;
    }
    // The separator is kept as written: "token": "abc" in quotes becomes "token": "[redacted]",
    // and the closing quote is copied by the next pass.
    out.append(text.substr(i, at - i));
    out += kRedacted;
    i = value;
  }
  return out;
}

std::optional<std::vector<std::string>> home_redactions(const std::optional<std::string>& home) {
  // A one-byte folder such as "/" would turn every slash of the event into "~".
  if (!home || home->size() < 2 || !files::is_valid_utf8(*home)) return std::nullopt;
  std::vector<std::string> out;
  for (std::string form : {replaced(*home, '\\', "\\\\"), *home, replaced(*home, '\\', "/")}) {
    // Comparing with the last entry is enough: without a backslash all three forms are equal and
    // one remains, and with one they all differ.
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
  // An empty redaction would match at the same place for ever.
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
  // With exceptions turned off, malformed text gives a discarded value, which is no object and so
  // ends in none below.
  nlohmann::json tree = nlohmann::json::parse(event, nullptr, false);
  if (!tree.is_object()) return std::nullopt;
  tree.erase("server_name");
  tree.erase("user");
  // The event's own id is random and kept as it is.
  const nlohmann::json event_id = tree.contains("event_id") ? tree["event_id"] : nlohmann::json();
  try {
    scrub_tree(tree, scrub);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  // An id of 32 hexadecimal digits would usually look like a token to the walk, so the copy taken
  // before it is put back.
  if (!event_id.is_null()) tree["event_id"] = event_id;
  // Texts that are not valid UTF-8 cannot be written back as JSON: the event is dropped.
  try {
    return tree.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace crash
