/*
 * Turns environment text into booleans by two rules: a trimmed, case-folded word list with a
 * fallback, and a narrower test that looks for an explicit off. The classic-motion switch lays an
 * atomic override over the environment's answer, so a value set during the run wins.
 */
#include "app/frame/env_switch.hpp"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace skarvendel_host {

namespace {

std::string switch_word(const char* value) {
  std::string_view v(value);
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
  std::string word;
  for (char c : v) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

}  // namespace

bool switch_on(const char* value) { return parse_env_bool(value, false); }

// Null is answered before switch_word, which builds a string_view and needs a real string.
bool parse_env_bool(const char* value, bool fallback) {
  if (value == nullptr) return fallback;
  const std::string word = switch_word(value);
  if (word == "1" || word == "on" || word == "yes" || word == "true") return true;
  if (word == "0" || word == "no" || word == "off" || word == "false") return false;
  return fallback;
}

bool switch_not_off(const char* value) {
  if (!value) return true;
  const std::string_view v(value);
  if (v == "0") return false;
  // Only a three-byte text can spell "off", so the indexing below stays in range; " off" has four
  // bytes and counts as on.
  if (v.size() != 3) return true;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return !(lower(v[0]) == 'o' && lower(v[1]) == 'f' && lower(v[2]) == 'f');
}

bool env_switch_on(const char* name) { return switch_on(std::getenv(name)); }

namespace {

// -1 until set: the environment's switch then.
std::atomic<int> classic_motion_set{-1};

}  // namespace

bool classic_motion_enabled() {
  static const bool from_environment = env_switch_on("SKARVENDEL_CLASSIC_MOTION");
  // Relaxed order is enough, because no other data is published through this flag.
  const int set = classic_motion_set.load(std::memory_order_relaxed);
  return set < 0 ? from_environment : set != 0;
}

void set_classic_motion(bool on) { classic_motion_set.store(on ? 1 : 0, std::memory_order_relaxed); }

}  // namespace skarvendel_host
