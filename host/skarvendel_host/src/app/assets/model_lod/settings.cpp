/*
 * Builds the settings through a lookup passed in by the caller, starting from the struct's
 * defaults. Every variable goes through the same trimming helper, and a number that can't be used
 * leaves its default in place without an error. The finished settings can be put into one line of
 * text for the log.
 */
#include "app/assets/model_lod/settings.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace skarvendel_host::app::model_lod {

namespace {

// The UTF-8 forms of the white-space characters beyond ASCII.
constexpr std::array<std::string_view, 19> kWideSpaces{
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

// The length of the white-space character at the start (or, with `back`, the end) of `s`; 0 for none.
std::size_t space_at(std::string_view s, bool back) {
  if (s.empty()) return 0;
  const char c = back ? s.back() : s.front();
  // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  auto match = [&](std::string_view w) { return back ? s.ends_with(w) : s.starts_with(w); };
  // The size is in bytes, two or three here, so trimming removes whole characters and never splits
  // one.
  for (std::string_view w : kWideSpaces)
    if (match(w)) return w.size();
  return 0;
}

}  // namespace

std::optional<std::string> read_env_trimmed(const EnvLookup& env, const char* name) {
  std::optional<std::string> value = env(name);
  if (!value) return std::nullopt;
  // s only views value, so the trimmed part is copied out before value goes away.
  std::string_view s = *value;
  while (const std::size_t n = space_at(s, false)) s.remove_prefix(n);
  while (const std::size_t n = space_at(s, true)) s.remove_suffix(n);
  return std::string(s);
}

ModelLodSettings read_model_lod_settings(const EnvLookup& env, const std::optional<std::filesystem::path>& assets_dir) {
  ModelLodSettings s;
  if (auto v = read_env_trimmed(env, "SKARVENDEL_MODEL_LOD")) s.enabled = !(*v == "0" || *v == "off" || *v == "false");
  if (auto v = read_env_trimmed(env, "SKARVENDEL_MODEL_LOD_PIXELS")) {
    std::string_view text = *v;
    // std::from_chars takes no leading plus, so "+2.5" has to lose it first.
    if (text.starts_with('+')) text.remove_prefix(1);
    float pixels = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pixels);
    // The whole text must be consumed, so "2px" keeps the default. std::from_chars also reads
    // "inf" and "nan", which the finite test turns away.
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(pixels) &&
        pixels >= 0.0f)
      s.pixels = pixels;
  }
  if (auto v = read_env_trimmed(env, "SKARVENDEL_MODEL_LOD_MIN_TRIANGLES"))
    if (auto n = model_mips::parse_env_u64(*v)) s.min_triangles = *n;
  if (auto v = read_env_trimmed(env, "SKARVENDEL_MODEL_LOD_CACHE")) {
    if (!(v->empty() || *v == "0" || *v == "off")) s.cache_dir = std::filesystem::path(*v);
  } else if (assets_dir) {
    s.cache_dir = *assets_dir / "env" / "lod-cache";
  }
  if (auto v = read_env_trimmed(env, "SKARVENDEL_RENDER_STATS")) s.render_stats = *v == "1" || *v == "on";
  return s;
}

std::string describe_model_lod_settings(const ModelLodSettings& s) {
  return fmt::format("model LOD: {} ({} px, min {} triangles, cache {})", s.enabled ? "on" : "off", s.pixels,
                     s.min_triangles, s.cache_dir ? s.cache_dir->string() : std::string("off"));
}

}  // namespace skarvendel_host::app::model_lod
