// The classic game's own options as the launcher keeps them: display size, zoom and interface scale
// in quarter steps, and eighteen gameplay and graphics switches, stored as one text of key=value
// lines (in the launcher settings, and in the older launcher-settings.txt). The text is parsed back
// with two migrations of older launchers' texts: switches whose defaults changed are reset when the
// text carries no defaults version, and the old name of the town-portal switch is honoured. The game
// gets the option lines as "--set" overrides of its ini options.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::settings {

struct LegacyOption {
  std::string_view key;    // the ini key, "Section.Key"
  std::string_view label;  // shown on the Options page
  std::uint8_t default_value;
};

inline constexpr std::array<LegacyOption, 18> kLegacyOptions{{
    {"Graphics.HD Tiles", "HD tiles (2x level tiles while zoomed)", 1},
    {"Graphics.Hybrid Lighting", "Dynamic lighting (hybrid 2.5D)", 1},
    {"Graphics.Per-pixel Lighting", "Per-pixel lighting", 1},
    {"Graphics.Ray Traced Lighting", "Ray traced shadows", 0},
    {"Graphics.Lighting Bloom", "Lighting bloom", 1},
    {"Game.Experience Bar", "Experience bar", 1},
    {"Game.Enemy Health Bar", "Enemy health bar", 0},
    {"Game.Show health values", "Show health values", 0},
    {"Game.Show mana values", "Show mana values", 0},
    {"Game.Auto Gold Pickup", "Auto gold pickup", 1},
    {"Game.Run in Town", "Run in town", 0},
    {"Game.Enable Run", "Enable running with stamina", 1},
    {"Game.Cathedral Portal", "Free town portal (last dungeon section)", 1},
    {"Game.Show Item Labels", "Show item labels", 0},
    {"Mods.riziv_refills_mana", "Riziv refills mana", 1},
    {"Mods.clock", "Clock", 0},
    {"Mods.Floating Numbers - Damage", "Floating damage numbers", 0},
    {"Mods.Floating Numbers - XP", "Floating XP numbers", 0},
}};

// The switch that the older key "Mods.permanent_cathedral_portal" also names.
inline constexpr std::size_t kCathedralPortalSwitch = 12;

constexpr std::array<std::uint8_t, kLegacyOptions.size()> default_legacy_switches() {
  std::array<std::uint8_t, kLegacyOptions.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = kLegacyOptions[i].default_value;
  return out;
}

struct LegacyOptions {
  std::array<std::uint8_t, kLegacyOptions.size()> switches = default_legacy_switches();  // 0 or 1 each
  std::string source_text;  // the text the record was parsed from
  std::string data_dir;     // empty: not set
  std::string hd_dir;       // empty: not set
  std::uint32_t width = 640;
  std::uint32_t height = 480;
  bool auto_resolution = true;
  bool from_empty_text = true;         // parsed from an empty text, or made as the default
  std::uint8_t zoom_quarters = 4;      // 4 = 1.0; 4 to 16 after parsing
  std::uint8_t ui_scale_quarters = 4;  // likewise
  bool operator==(const LegacyOptions&) const = default;
};

// The option lines for the game: size, zoom, scale, the switches and the old portal key.
std::vector<std::string> legacy_option_lines(const LegacyOptions& options);
// The whole stored text: the option lines, then the defaults version, AutoResolution, DataDir and
// HdDir, joined with "\n" and without a final line feed.
std::string legacy_options_text(const LegacyOptions& options);
// Never fails: what it cannot use it ignores.
LegacyOptions parse_legacy_options(std::string_view text);
// "--set" and a line for each option line but the display size, which reaches the game separately.
std::vector<std::string> legacy_option_set_arguments(const LegacyOptions& options);

}  // namespace launcher::settings
