/*
 * Reads the environment switches and answers yes-or-no questions about them. Each
 * environment-reading function fetches its variable and hands the text to a pure counterpart that
 * takes it as an argument, so the parsing rules can be exercised without touching the environment.
 */
#include "app/tracing/raytrace/rt_switches.hpp"

#include <cstdlib>

#include "app/frame/rt_config.hpp"
#include "files/utf8.hpp"

namespace skarvendel_host::app::raytrace {

namespace {

// The UTF-8 forms of the white-space code points above ASCII: U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// The length of the white-space character `s` starts with, 0 when it starts with none.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  const char c = s.front();
  if (c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1C' || c == '\x1D' || c == '\x1E' || c == '\x1F') return 1;
  for (std::string_view w : kWideSpaces)
    if (s.starts_with(w)) return w.size();
  return 0;
}

std::size_t trailing_space(std::string_view s) {
  if (s.empty()) return 0;
  const char c = s.back();
  if (c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1C' || c == '\x1D' || c == '\x1E' || c == '\x1F') return 1;
  // Matching whole sequences from the end cannot cut a character in two as long as the text is
  // valid UTF-8, which rt_debug_list_has checks first.
  for (std::string_view w : kWideSpaces)
    if (s.ends_with(w)) return w.size();
  return 0;
}

std::string_view trimmed(std::string_view s) {
  while (std::size_t n = leading_space(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_space(s)) s.remove_suffix(n);
  return s;
}

// The view points into the environment's own storage, so it must not be kept across a change of
// that variable.
std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !files::is_valid_utf8(value)) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

bool requested_rt_enabled(bool requested, std::optional<std::string_view> env) {
  if (!requested) return false;
  if (!env) return true;
  const std::string_view v = *env;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const bool off = v.size() == 3 && lower(v[0]) == 'o' && lower(v[1]) == 'f' && lower(v[2]) == 'f';
  // Any other value leaves the request standing: "OFF" disables, while "", "no" and " off" do not.
  return !(v == "0" || off);
}

bool requested_rt_enabled(bool requested) {
  return requested && requested_rt_enabled(true, environment("SKARVENDEL_RT"));
}

bool rt_debug_list_has(std::string_view list, std::string_view token) {
  // An empty token is refused here, since it would otherwise equal the empty item in "a,,b".
  if (token.empty() || !files::is_valid_utf8(list)) return false;
  while (true) {
    const std::size_t comma = list.find(',');
    // With no comma left, the count is npos and the rest of the list is the last item; " di4 ,
    // restir" yields "di4", then "restir".
    if (trimmed(list.substr(0, comma)) == token) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

bool rt_debug_has(std::string_view token) {
  const auto list = environment("SKARVENDEL_RT_DEBUG");
  return list && rt_debug_list_has(*list, token);
}

std::string_view rt_quality_name(std::uint8_t quality) { return kQualityNames[quality < 4 ? quality : 3]; }

}  // namespace skarvendel_host::app::raytrace
