/*
 * Reads on/off switches from text. `switch_on` needs a clear yes and ignores surrounding
 * whitespace and case: " On " is true, "2" and null are false.
 */
#include "env_switch.hpp"

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace skarvendel_host {

bool switch_on(const char* value) {
  if (value == nullptr) return false;
  std::string_view v(value);
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
  std::string word;
  for (char c : v) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

// The reverse default: only exactly "0" or "off" in any case turns it off, so null and an empty
// text give true.
bool switch_not_off(const char* value) {
  if (!value) return true;
  const std::string_view v(value);
  if (v == "0") return false;
  if (v.size() != 3) return true;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return !(lower(v[0]) == 'o' && lower(v[1]) == 'f' && lower(v[2]) == 'f');
}

bool env_switch_on(const char* name) { return switch_on(std::getenv(name)); }

}  // namespace skarvendel_host
