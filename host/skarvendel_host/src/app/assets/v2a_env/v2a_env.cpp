/*
 * Decides which converted environment a run uses, whether it is on and which art has priority, and
 * keeps that in one V2aEnvState resource. The plugin resolves the state once from host options,
 * contract files and saved settings, registers the chosen folder as an asset source and adds two
 * update systems. Those systems, the key toggle and the HD graphics watcher, later change the
 * state and raise its dirty flag. The query functions read the same state to tell whether level
 * art applies or a placement is covered.
 */
#include "app/assets/v2a_env/v2a_env.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <system_error>

#include "app/frame/core_frame.hpp"
#include "app/frame/manifest/text_file.hpp"
#include "app/assets/v2a_env/captured_level.hpp"
#include "engine/asset/asset.hpp"
#include "engine/input/input.hpp"
#include "files/atomic_write.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env {

namespace {

namespace fs = std::filesystem;

constexpr const char* kContractFile = "env/env.resolved.json";

// A path as an optional value in a log record: Some("...") with backslashes and quotes escaped, or None.
std::string optional_path_text(const std::optional<fs::path>& p) {
  if (!p) return "None";
  std::string out = "Some(\"";
  for (char c : p->string()) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\")";
}

// The saved choice, or nothing saved. A missing file is silent; one that cannot be read or does not fit
// is reported, and the defaults apply.
Saved read_saved_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  auto text = manifest::read_text_file(path, manifest::kSettingsCap);
  if (!text) {
    module_logger(kModule)->warn("V2A environment settings {} not read ({}); the defaults apply", path.string(),
                                 text.error());
    return {};
  }
  auto saved = read_saved(*text);
  if (!saved) {
    module_logger(kModule)->warn("V2A environment settings {} not used ({}); the defaults apply", path.string(),
                                 saved.error());
    return {};
  }
  return *saved;
}

// "hd" is accepted as another spelling of "pack" here, though not in the settings file. An unknown
// word counts as no option, which lets the saved priority apply.
std::optional<Priority> priority_option(const HostOptions& o) {
  if (!o.v2a_env_priority) return std::nullopt;
  if (*o.v2a_env_priority == "v2a") return Priority::V2a;
  if (*o.v2a_env_priority == "pack" || *o.v2a_env_priority == "hd") return Priority::Pack;
  return std::nullopt;
}

// Ctrl+E switches the environment and saves the choice.
void toggle_env(ecs::Res<engine::ButtonInput<engine::KeyCode>> keys, ecs::ResMut<V2aEnvState> state) {
  using engine::KeyCode;
  // Ctrl may be held, but E must have gone down in this update, so holding both keys does not keep
  // switching.
  if (!(keys->pressed(KeyCode::ControlLeft) || keys->pressed(KeyCode::ControlRight)) ||
      !keys->just_pressed(KeyCode::KeyE))
    return;
  auto log = module_logger(kModule);
  // Returning here also protects the saved choice: without a contract, save_env_settings would
  // turn enabled to false and could write that to the file.
  if (!state->contract) {
    log->warn("V2A environment: no converted level art; import your V2A installation in the launcher");
    return;
  }
  // Read before saving, since the call below overwrites the flag that the log line depends on.
  const bool was = state->enabled;
  state.get_mut().save_env_settings(!was);
  log->info("V2A environment {}", was ? "off" : "on");
}

}  // namespace

bool level_art_in_force(const V2aEnvState& s, std::string_view name) {
  // The HD graphics setting holds back the built-in environment alone; a converted installation
  // ignores it.
  if (!s.enabled || (s.builtin && !s.hd_graphics) || !s.contract) return false;
  const auto& levels = s.contract->levels;
  return levels.find(std::string(name)) != levels.end();
}

bool placement_covered(const V2aEnvState& s, float x, float z) {
  if (!s.enabled || s.priority != Priority::V2a) return false;
  for (const auto& [x0, z0, x1, z1] : s.structure_rects)
    if (static_cast<float>(x0) - 0.5f <= x && x <= static_cast<float>(x1) + 1.5f &&
        static_cast<float>(z0) - 0.5f <= z && z <= static_cast<float>(z1) + 1.5f)
      return true;
  return false;
}

// Reads up to three comma-separated numbers as distance, pitch and yaw: "12, 45" sets the first
// two and leaves yaw at its default. Pieces that are not numbers are skipped without holding their
// place, so "12,x,30" gives pitch 30. Without a single number there is no override.
std::optional<CameraOverride> camera_override_from(std::string_view text) {
  std::vector<float> numbers;
  while (!text.empty()) {
    const auto comma = text.find(',');
    std::string_view piece = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front()))) piece.remove_prefix(1);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) piece.remove_suffix(1);
    float f = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), f);
    // The parse must end where the piece does, so "12abc" is skipped rather than read as 12.
    if (!piece.empty() && ec == std::errc{} && end == piece.data() + piece.size()) numbers.push_back(f);
  }
  if (numbers.empty()) return std::nullopt;
  CameraOverride o;
  o.distance = numbers[0];
  if (numbers.size() > 1) o.pitch_degrees = numbers[1];
  if (numbers.size() > 2) o.yaw_degrees = numbers[2];
  return o;
}

// An empty result means the command line does not decide, and resolve_env_state goes on to the
// saved value; a word other than "on" or "off" counts the same.
std::optional<bool> env_switch_option(const HostOptions& o) {
  if (!o.v2a_env) return std::nullopt;
  if (*o.v2a_env == "on") return true;
  if (*o.v2a_env == "off") return false;
  return std::nullopt;
}

void V2aEnvState::save_env_settings(bool on) {
  // The environment cannot be on without a contract, whatever was asked for, and the file receives
  // this corrected value.
  enabled = on && contract.has_value();
  dirty = true;
  // Scripted and offscreen runs, and states without a settings path, change in memory but write
  // nothing. A failed write likewise leaves the new choice in force for this run.
  if (!interactive || !settings_path) return;
  if (auto ok = files::write_file_atomic(*settings_path, saved_text(enabled, priority)); !ok)
    module_logger(kModule)->warn("V2A environment settings not saved: {}", ok.error());
}

// Tries the V2A folder first and the host's own assets second, then settles the switch and the
// priority. For both, a valid host option beats the saved value, which beats the default of on and
// V2a.
V2aEnvState resolve_env_state(const HostOptions& o, const std::optional<fs::path>& host_assets_dir) {
  V2aEnvState s;
  const std::optional<fs::path> v2a = o.v2a_dir ? std::optional<fs::path>(*o.v2a_dir) : std::nullopt;
  std::optional<fs::path> first;
  bool from_v2a = false, from_assets = false;
  if (v2a) {
    first = *v2a / kContractFile;
    s.contract = load_env_contract(*first);
    from_v2a = s.contract.has_value();
  }
  if (!s.contract && host_assets_dir) {
    s.contract = load_env_contract(*host_assets_dir / kContractFile);
    from_assets = s.contract.has_value();
  }
  // With no contract found, the V2A folder, or its absence, stays selected, so the state is not
  // marked built-in and saved settings can still be read.
  s.selected_dir = from_v2a ? v2a : from_assets ? host_assets_dir : v2a;
  const bool is_v2a = s.selected_dir == v2a;
  s.builtin = !is_v2a;
  Saved saved;
  // Settings belong to the V2A folder's parent directory. The built-in environment gets no path,
  // so its choice is neither read nor saved.
  if (is_v2a && s.selected_dir && s.selected_dir->has_parent_path()) {
    s.settings_path = s.selected_dir->parent_path() / "v2a_env.toml";
    saved = read_saved_file(*s.settings_path);
  }
  // Example: option "off" with a saved true gives off; no option and nothing saved gives on,
  // provided a contract was loaded.
  const bool want = env_switch_option(o).value_or(saved.enabled.value_or(true));
  s.enabled = want && s.contract.has_value();
  s.priority = priority_option(o).value_or(saved.priority.value_or(Priority::V2a));
  s.interactive = !o.script && !o.offscreen;
  auto log = module_logger(kModule);
  if (s.contract) {
    std::string levels;
    for (auto& [name, level] : s.contract->levels) levels += (levels.empty() ? "\"" : ", \"") + name + "\"";
    log->info("{} environment: {} models, {} materials, levels [{}] ({}, priority {})", is_v2a ? "V2A" : "Built-in",
              s.contract->models.size(), s.contract->materials.size(), levels, s.enabled ? "on" : "off",
              priority_name(s.priority));
  } else {
    log->info("V2A environment: not available (import your V2A installation in the launcher; looked for {})",
              optional_path_text(first));
  }
  return s;
}

void watch_hd_graphics(ecs::World& world) {
  const auto* seen = world.get_resource<V2aEnvState>();
  if (!seen) return;
  // While the core is not running, HD graphics count as on, so the built-in environment is not
  // held back.
  const bool hd = core_running(world) ? HostHdGraphicsEnabled() : true;
  if (hd == seen->hd_graphics) return;
  auto& state = world.resource_mut<V2aEnvState>();
  state.hd_graphics = hd;
  // The new value is recorded in either case, but it affects built-in art alone, so a converted
  // installation needs no dirty flag.
  if (!state.builtin) return;
  state.dirty = true;
  module_logger(kModule)->info("Built-in environment {} (HD Graphics {})", state.enabled && hd ? "on" : "off",
                               hd ? "on" : "off");
}

void V2aEnvPlugin::build(engine::App& app) {
  const HostOptions options =
      app.world().contains_resource<HostOptions>() ? app.world().resource<HostOptions>() : HostOptions{};
  V2aEnvState state = resolve_env_state(options, host_assets_dir);
  // The name must be set before the registration below, which uses it as the source's key.
  if (state.builtin) state.model_source = "v2a_builtin_env";
  if (state.contract && state.selected_dir) {
    const auto* server = app.world().get_resource<engine::AssetServer>();
    // A source already registered under this name is left in place.
    if (!server || !server->has_source(state.model_source))
      engine::register_asset_source(app, state.model_source, state.selected_dir->string());
  }
  // The state is moved away here, so anything that needs it has to come earlier.
  app.insert_resource(std::move(state));
  app.init_resource<CapturedLevel>();
  // toggle_env needs the key resource to exist; one that is already present is kept.
  if (!app.world().contains_resource<engine::ButtonInput<engine::KeyCode>>())
    app.init_resource<engine::ButtonInput<engine::KeyCode>>();
  app.add_systems(engine::Update,
                  ecs::system(&toggle_env, "skarvendel_host::app::v2a_env::toggle_env").in_set<EnvSwitches>());
  // Ordered after the core driver systems, so the HD setting is read once they have run in that
  // update.
  app.add_systems(engine::Update, ecs::system(&watch_hd_graphics, "skarvendel_host::app::v2a_env::watch_hd_graphics")
                                      .in_set<EnvSwitches>()
                                      .after<CoreDriverSystems>());
}

}  // namespace skarvendel_host::app::v2a_env
