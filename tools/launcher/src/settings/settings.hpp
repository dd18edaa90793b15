// The launcher's settings record: every choice the user makes in the window, stored as one JSON
// document (settings.json).
//   parse_settings_json is a strict reader: one JSON document and nothing after it, at most 128 levels
//     deep, an object (keys in any order; a known key given twice is refused; unknown keys must be
//     well-formed and are skipped, so the next save drops them) or an array of the field values in
//     file order (missing trailing fields take their defaults). Every value must have its field's exact
//     type; an enumeration may also be written as {"value": null}. Errors name the problem and where.
//   normalize_settings repairs what the reader lets through: the schema version, the window size, and
//     render modes, ray-tracing qualities and sound folders that name nothing.
//   settings_to_json_text writes all 25 keys in file order, indented by two spaces; the value form is a
//     generic object (keys in byte order) for edits that must keep keys this launcher does not know.
// Paths are held as system paths; one that is not valid UTF-8 cannot be written.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace launcher::settings {

namespace fs = std::filesystem;

enum class GameRuntime : std::uint8_t { Nerith, Classic };
enum class SoundPack : std::uint8_t { Original, V2, V2aClassic, V2aRemastered };
enum class CompanionAi : std::uint8_t { BuiltIn, Quillimar };

inline constexpr std::uint32_t kSettingsVersion = 3;
// The generation of the one-time re-import of converted sequel art that this launcher performs.
inline constexpr std::uint32_t kReimportGeneration = 1;
inline constexpr std::size_t kSettingsFieldCount = 25;
inline constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";

struct Settings {
  std::uint32_t version = kSettingsVersion;
  fs::path game;  // empty: none chosen
  GameRuntime runtime = GameRuntime::Nerith;
  std::optional<fs::path> data_dir;
  std::optional<fs::path> hd_dir;
  std::optional<fs::path> v2a_dir;
  std::optional<fs::path> v2a_install;
  std::optional<fs::path> importer;
  bool use_hd = true;
  bool use_v2a = true;
  bool use_models = true;
  bool use_environment = true;
  std::array<std::uint32_t, 2> resolution{1280, 720};
  bool auto_resolution = false;
  std::string render_mode = "hd";
  bool rt = false;
  std::string rt_quality = "low";
  SoundPack sound_pack = SoundPack::Original;
  std::optional<fs::path> sound_dir;
  std::string legacy_options;
  bool companions = false;
  bool companion_voice = false;
  CompanionAi companion_ai = CompanionAi::Quillimar;
  std::optional<std::string> voice_microphone;  // none: the system's default microphone
  std::uint32_t reimport_generation = 0;
  bool operator==(const Settings&) const = default;
};

// The defaults; legacy_options holds the text of the default classic options.
Settings default_settings();

Result<Settings> parse_settings_json(std::string_view bytes);
Settings normalize_settings(Settings settings);

Result<std::string> settings_to_json_text(const Settings& settings);
Result<nlohmann::json> settings_to_json_value(const Settings& settings);

std::string_view runtime_to_json(GameRuntime runtime);
std::string_view sound_pack_to_json(SoundPack pack);
std::string_view companion_ai_to_json(CompanionAi ai);

}  // namespace launcher::settings
