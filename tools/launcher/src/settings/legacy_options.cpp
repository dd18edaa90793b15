/*
 * Converts the option record to key=value lines and back. Writing starts from legacy_option_lines,
 * which both the stored text and the game's arguments extend or filter, so the two forms cannot
 * drift apart. Parsing starts from a default record, applies the lines in order and then runs the
 * two migrations. These look at the raw lines again, because the record alone cannot tell a switch
 * that was named from one that kept its default.
 */
#include "settings/legacy_options.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <cmath>
#include <optional>

#include "text/text.hpp"

namespace launcher::settings {
namespace {

constexpr std::string_view kDefaultsVersionKey = "LauncherDefaultsVersion=";
constexpr std::string_view kOldPortalKey = "Mods.permanent_cathedral_portal=";
// Switches whose defaults older launchers wrote differently: Game.Enemy Health Bar, Game.Show health
// values, Game.Show mana values and Mods.riziv_refills_mana.
constexpr std::size_t kResetWithoutDefaultsVersion[] = {6, 7, 8, 14};

// The whole part is q / 4 and the remainder picks the fraction: 6 gives "1.5", 4 gives "1" with no
// fraction.
std::string quarters_text(std::uint8_t q) {
  static constexpr std::string_view fractions[] = {"", ".25", ".5", ".75"};
  return fmt::format("{}{}", q / 4, fractions[q % 4]);
}

// Lines split at "\n", each without a "\r" directly before its "\n".
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text and are valid only as long as it is. A text ending in
  // "\n" gives no extra empty line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// A decimal floating-point number: optional sign, digits with an optional fraction and exponent, or
// inf, infinity and nan in any case; nothing else around it.
std::optional<double> decimal_number(std::string_view s) {
  // std::from_chars takes no leading plus, so it is dropped here. The second check keeps "+-1"
  // from being read as -1.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('+') || s.starts_with('-')) return std::nullopt;
  }
  // std::from_chars would accept the "nan(...)" form, so a parenthesis is refused beforehand.
  if (s.empty() || s.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// A scale in quarter steps, limited to 4 (1.0) to 16 (4.0); none when it cannot be read or is negative.
std::optional<std::uint8_t> scale_quarters(std::string_view value) {
  const auto x = decimal_number(text::trim(value));
  if (!x) return std::nullopt;
  const double v = std::round(*x * 4);  // halves away from zero; -0.1 gives minus zero, which counts as 0
  // Written so that NaN fails it too; infinity and negative values are refused with it.
  if (!(v == 0 || (v > 0 && std::isfinite(v)))) return std::nullopt;
  const double limited = std::min(v, 255.0);
  // Only whole values from 5 to 15 reach the cast, so it is exact. "1.3" gives 5.2, rounds to 5
  // and means 1.25.
  if (limited < 5) return 4;
  if (limited >= 16) return 16;
  return static_cast<std::uint8_t>(limited);
}

// Lines are applied in text order, so a repeated key takes its last usable value. Unknown keys
// fall through without effect.
void apply_line(LegacyOptions& options, std::string_view key, std::string_view value) {
  for (std::size_t i = 0; i < kLegacyOptions.size(); ++i) {
    if (key == kLegacyOptions[i].key) {
      // Exactly "1" turns a switch on; "true" or " 1" turns it off, since the value is not
      // trimmed.
      options.switches[i] = value == "1" ? 1 : 0;
      return;
    }
  }
  if (key == "Graphics.Width" || key == "Graphics.Height") {
    // An unreadable number leaves the size as it was.
    if (const auto n = text::unsigned_decimal_32(value))
      (key == "Graphics.Width" ? options.width : options.height) = *n;
  } else if (key == "Graphics.Zoom Level" || key == "Graphics.UI Scale") {
    if (const auto q = scale_quarters(value)) {
      (key == "Graphics.Zoom Level" ? options.zoom_quarters : options.ui_scale_quarters) = *q;
    }
  } else if (key == "Graphics.Zoom") {
    // The on/off form of the zoom: 8 quarters are 2.0, 4 are 1.0. It shares its field with
    // Graphics.Zoom Level, so the later of the two lines wins.
    options.zoom_quarters = value == "1" ? 8 : 4;
  } else if (key == "AutoResolution") {
    options.auto_resolution = value == "1";
  } else if (key == "DataDir") {
    options.data_dir = std::string(value);
  } else if (key == "HdDir") {
    options.hd_dir = std::string(value);
  }
}

}  // namespace

std::vector<std::string> legacy_option_lines(const LegacyOptions& options) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("Graphics.Width={}", options.width));
  lines.push_back(fmt::format("Graphics.Height={}", options.height));
  lines.push_back("Graphics.Zoom Level=" + quarters_text(options.zoom_quarters));
  lines.push_back("Graphics.UI Scale=" + quarters_text(options.ui_scale_quarters));
  for (std::size_t i = 0; i < kLegacyOptions.size(); ++i) {
    lines.push_back(fmt::format("{}={}", kLegacyOptions[i].key, options.switches[i] != 0 ? 1 : 0));
  }
  lines.push_back(fmt::format("{}{}", kOldPortalKey, options.switches[kCathedralPortalSwitch] != 0 ? 1 : 0));
  return lines;
}

std::string legacy_options_text(const LegacyOptions& options) {
  std::vector<std::string> lines = legacy_option_lines(options);
  // Without this line the next parse would put the switches in kResetWithoutDefaultsVersion back
  // to their defaults.
  lines.push_back(std::string(kDefaultsVersionKey) + "1");
  lines.push_back(fmt::format("AutoResolution={}", options.auto_resolution ? 1 : 0));
  lines.push_back("DataDir=" + options.data_dir);
  lines.push_back("HdDir=" + options.hd_dir);
  return fmt::format("{}", fmt::join(lines, "\n"));
}

LegacyOptions parse_legacy_options(std::string_view text) {
  LegacyOptions options;
  const auto lines = split_lines(text);
  for (std::string_view line : lines) {
    // Only the first "=" separates, so "DataDir=/a=b" keeps "/a=b" as its value. A line without
    // "=" is skipped.
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) apply_line(options, line.substr(0, eq), line.substr(eq + 1));
  }

  bool current = false;
  for (std::string_view line : lines) {
    if (!line.starts_with(kDefaultsVersionKey)) continue;
    const auto version = text::unsigned_decimal_32(line.substr(kDefaultsVersionKey.size()));
    // One line with a readable version other than 0 is enough; "0" or an unreadable number counts
    // as no version.
    current = current || (version && *version != 0);
  }
  // Must follow the loop over the lines, as it overrides what they set: "Game.Enemy Health Bar=1"
  // without a version ends as 0.
  if (!current) {
    for (std::size_t i : kResetWithoutDefaultsVersion) options.switches[i] = kLegacyOptions[i].default_value;
  }

  // Presence of the new key decides, not its value: "Game.Cathedral Portal=0" beats an old key set
  // to 1.
  const std::string portal_key = std::string(kLegacyOptions[kCathedralPortalSwitch].key) + "=";
  bool portal_named = false;
  for (std::string_view line : lines) portal_named = portal_named || line.starts_with(portal_key);
  if (!portal_named) {
    for (std::string_view line : lines) {
      if (!line.starts_with(kOldPortalKey)) continue;
      options.switches[kCathedralPortalSwitch] = line.substr(kOldPortalKey.size()) == "1" ? 1 : 0;
      // The first line with the old key counts, unlike in apply_line, where the last one does.
      break;
    }
  }

  // The source text takes part in operator==, so two records with equal options differ when their
  // texts differ.
  options.source_text = std::string(text);
  options.from_empty_text = text.empty();
  return options;
}

std::vector<std::string> legacy_option_set_arguments(const LegacyOptions& options) {
  std::vector<std::string> args;
  for (std::string& line : legacy_option_lines(options)) {
    // The remaining lines each stay one argument, spaces included, as in "--set" followed by
    // "Graphics.Zoom Level=1.5".
    if (line.starts_with("Graphics.Width=") || line.starts_with("Graphics.Height=")) continue;
    args.push_back("--set");
    args.push_back(std::move(line));
  }
  return args;
}

}  // namespace launcher::settings
