/*
 * Carries the graphics choices between the running world and a JSON file. At start-up
 * load_saved_graphics decides on the path, turns the file into a SavedGraphics, puts the values
 * that are set over the world's resources and leaves the path behind as a HostSettingsFile
 * resource. save_graphics goes the other way and needs that resource, so it does nothing until
 * loading has run. It reads the file again, merges the current choices into it and writes the
 * result. In both directions an unset optional means that the other side keeps what it has.
 */
#include "app/interface/pause_menu/saved_settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "app/frame/manifest/text_file.hpp"
#include "app/frame/look/look_presets.hpp"
#include "app/interface/brightness/brightness.hpp"
#include "app/frame/env_switch.hpp"
#include "files/atomic_write.hpp"
#include "app/frame/log.hpp"
#include "app/frame/plain_number.hpp"

namespace skarvendel_host::app::pause_menu {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kModule = "skarvendel_host::app::pause_menu";
constexpr int kVersion = 1;

// The three readers below test the JSON type before get, which throws on a mismatch, so a value of
// the wrong type counts the same as an absent key.
std::optional<bool> flag(const json& file, const char* key) {
  const auto found = file.find(key);
  return found != file.end() && found->is_boolean() ? std::optional(found->get<bool>()) : std::nullopt;
}

std::optional<float> number(const json& file, const char* key) {
  const auto found = file.find(key);
  if (found == file.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  return std::isfinite(value) ? std::optional(static_cast<float>(value)) : std::nullopt;
}

std::optional<std::string> text(const json& file, const char* key) {
  const auto found = file.find(key);
  return found != file.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

// The float as the shortest decimal that reads back to it (0.3, not 0.30000001192092896).
json short_number(float v) { return std::strtod(plain_float(v).c_str(), nullptr); }

}  // namespace

SavedGraphics saved_graphics_from(const json& file) {
  SavedGraphics saved;
  if (!file.is_object()) return saved;
  // The comparison is numeric: 1 and 1.0 both pass, the string "1" does not. Without a match no
  // choice is taken from the file at all.
  if (const auto version = file.find("version"); version == file.end() || *version != kVersion) return saved;
  if (const auto aa = text(file, "antialiasing")) {
    // A spelling's place in the list is cast to the enum, so the list has to keep the order of
    // look::AntiAliasing. An unknown spelling leaves the choice unset.
    const auto names = look::antialiasing_spellings();
    if (const auto found = std::find(names.begin(), names.end(), *aa); found != names.end())
      saved.antialiasing = static_cast<look::AntiAliasing>(found - names.begin());
  }
  // Out-of-range strengths are pulled in rather than dropped: 0.9 becomes 0.6 and -1 becomes 0.
  if (const auto bloom = number(file, "bloom")) saved.bloom = std::clamp(*bloom, 0.0f, 0.6f);
  saved.fog_town = flag(file, "fog_town");
  saved.fog_dungeon = flag(file, "fog_dungeon");
  saved.classic_motion = flag(file, "classic_motion");
  saved.ray_tracing = flag(file, "ray_tracing");
  // The key holds a string or a number. An empty optional does not equal "auto", so a number goes
  // on to the second branch, where 0.3 becomes 0.5; a string other than "auto" fails both tests
  // and leaves the scale unset.
  if (text(file, "render_scale") == "auto")
    saved.render_scale = render_scale::RenderScaleChoice::automatic();
  else if (const auto factor = number(file, "render_scale"))
    saved.render_scale = render_scale::RenderScaleChoice::fixed(std::clamp(*factor, 0.5f, 1.0f));
  if (const auto quality = text(file, "ray_tracing_quality"))
    if (const auto level = rt_quality_from_name(*quality)) saved.ray_tracing_quality = *level;
  return saved;
}

// Edits its own copy of `file`, so keys not named here survive into the result and the caller's
// object is untouched.
json saved_graphics_json(const SavedGraphics& saved, json file) {
  if (!file.is_object()) file = json::object();
  file["version"] = kVersion;
  if (saved.antialiasing) file["antialiasing"] = std::string(look::spelling(*saved.antialiasing));
  if (saved.bloom) file["bloom"] = short_number(*saved.bloom);
  // Skips an unset value instead of writing null, so the key keeps what the file had.
  const auto put = [&](const char* key, const std::optional<bool>& value) {
    if (value) file[key] = *value;
  };
  put("fog_town", saved.fog_town);
  put("fog_dungeon", saved.fog_dungeon);
  put("classic_motion", saved.classic_motion);
  put("ray_tracing", saved.ray_tracing);
  if (saved.render_scale)
    file["render_scale"] = saved.render_scale->kind == render_scale::RenderScaleChoice::Kind::Auto
                               ? json("auto")
                               : short_number(saved.render_scale->scale);
  // The modulo keeps the index within 0..3, so a stored 5 would pick the name at 1.
  if (saved.ray_tracing_quality)
    file["ray_tracing_quality"] = std::string(raytrace::kQualityNames[*saved.ray_tracing_quality % 4]);
  return file;
}

// A null `scale` or `rt` leaves its choices unset, and saved_graphics_json then keeps the file's
// values for them.
SavedGraphics current_graphics(const look::LookSettings& look, const render_scale::RenderScaleSettings* scale,
                               const raytrace::RtConfig* rt) {
  SavedGraphics saved;
  saved.antialiasing = look.antialiasing;
  saved.bloom = look.bloom.intensity;
  saved.fog_town = look.town.fog.enabled;
  saved.fog_dungeon = look.dungeon.fog.enabled;
  saved.classic_motion = classic_motion_enabled();
  if (scale) saved.render_scale = scale->choice;
  if (rt) {
    saved.ray_tracing = rt->enabled;
    saved.ray_tracing_quality = rt->quality;
  }
  return saved;
}

void apply_saved_graphics(const SavedGraphics& saved, look::LookSettings& look,
                          render_scale::RenderScaleSettings* scale, raytrace::RtConfig* rt) {
  if (saved.antialiasing) look.antialiasing = *saved.antialiasing;
  if (saved.bloom) look.bloom.intensity = *saved.bloom;
  if (saved.fog_town) look.town.fog.enabled = *saved.fog_town;
  if (saved.fog_dungeon) look.dungeon.fog.enabled = *saved.fog_dungeon;
  if (saved.classic_motion) set_classic_motion(*saved.classic_motion);
  if (scale && saved.render_scale) scale->choice = *saved.render_scale;
  if (rt && saved.ray_tracing) rt->enabled = *saved.ray_tracing;
  if (rt && saved.ray_tracing_quality) rt->quality = *saved.ray_tracing_quality;
}

std::optional<fs::path> host_settings_path(const HostOptions& options, const char* appdata) {
  const auto& args = options.game_args;
  // The pair search needs an argument after "--config-dir", so the switch as the very last
  // argument does not count as naming a folder.
  const bool named = std::adjacent_find(args.begin(), args.end(), [](const std::string& a, const std::string&) {
                       return a == "--config-dir";
                     }) != args.end();
  const bool attended = !options.script && !options.offscreen;
  if (!named && !attended) return std::nullopt;
  return brightness::display_settings_path(options, appdata, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))
             .parent_path() /
         "host.json";
}

namespace {

// The file's object; an empty one for a file that is absent (or, logged, one that does not read).
json read_host_settings(const fs::path& path) {
  std::error_code missing;
  // With the error code this overload does not throw; a path that cannot be examined is treated as
  // absent.
  if (!fs::exists(path, missing)) return json::object();
  const auto text = manifest::read_text_file(path, manifest::kSettingsCap);
  // Parsing with exceptions off yields a discarded value for broken JSON, which fails the object
  // test below just as a valid array or number would.
  json file = text ? json::parse(*text, nullptr, false) : json();
  if (!file.is_object()) {
    module_logger(kModule)->warn("host settings {}: {}", path.string(), text ? "not a JSON object" : text.error());
    return json::object();
  }
  return file;
}

}  // namespace

void load_saved_graphics(ecs::World& world) {
  const auto* options = world.get_resource<HostOptions>();
  HostSettingsFile file{options ? host_settings_path(*options, std::getenv("APPDATA")) : std::nullopt};
  if (file.path) {
    const SavedGraphics saved = saved_graphics_from(read_host_settings(*file.path));
    // Without LookSettings nothing is applied, not even the other choices; the render-scale and
    // ray-tracing resources may each be missing.
    if (auto* look = world.get_resource_mut<look::LookSettings>())
      apply_saved_graphics(saved, *look, world.get_resource_mut<render_scale::RenderScaleSettings>(),
                           world.get_resource_mut<raytrace::RtConfig>());
  }
  // Inserted even when there is no path, and last, because the path is still read above.
  world.insert_resource(std::move(file));
}

// An empty result means either that the file was written or that there was nothing to write to;
// text is returned only for a failure.
std::optional<std::string> save_graphics(ecs::World& world) {
  const auto* file = world.get_resource<HostSettingsFile>();
  const auto* look = world.get_resource<look::LookSettings>();
  if (!file || !file->path || !look) return std::nullopt;
  // The file is read anew on each save, so edits made to its other keys during the run are kept.
  const json saved =
      saved_graphics_json(current_graphics(*look, world.get_resource<render_scale::RenderScaleSettings>(),
                                           world.get_resource<raytrace::RtConfig>()),
                          read_host_settings(*file->path));
  std::error_code error;
  // A folder that already exists is no error here.
  fs::create_directories(file->path->parent_path(), error);
  if (error) return error.message();
  if (auto written = files::write_file_atomic(*file->path, saved.dump(2) + "\n"); !written) return written.error();
  return std::nullopt;
}

}  // namespace skarvendel_host::app::pause_menu
