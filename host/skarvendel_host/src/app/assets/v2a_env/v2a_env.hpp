#pragma once
// The sequel-art environment's entry: which environment contract is in force (the converted one in the
// V2A folder, a built-in one in the host's assets folder, or none), the saved on/off choice and the
// priority between converted structures and HD pack placements, the Ctrl+E switch and the built-in
// environment's dependence on the core's HD graphics.
//   app.add_plugins(V2aEnvPlugin{host_assets_dir});   // reads HostOptions; inserts V2aEnvState
// The choice is kept in v2a_env.toml beside the V2A folder (settings.hpp); it is read only for a
// contract of the V2A folder and written only in interactive runs (no script, not offscreen).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/assets/v2a_env/settings.hpp"
#include "engine/app/app.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::v2a_env {

inline constexpr std::string_view kModule = "skarvendel_host::app::v2a_env";

struct V2aEnvState {
  // Inclusive tile rectangles (x0, z0, x1, z1) covered by converted structures.
  std::vector<std::array<std::int32_t, 4>> structure_rects;
  std::optional<std::filesystem::path> selected_dir;   // the folder whose env/env.resolved.json is in force
  std::optional<std::filesystem::path> settings_path;  // v2a_env.toml, for a contract of the V2A folder
  std::optional<EnvFile> contract;
  bool enabled = false;
  Priority priority = Priority::V2a;
  bool builtin = false;      // the contract came from the host's assets folder
  bool hd_graphics = true;   // last seen HD-graphics state of the core
  bool interactive = false;  // neither a script nor offscreen: only then is the settings file written
  bool dirty = true;         // the next application must run
  // The asset source the contract's model files load through: the V2A folder's "v2a", or for the
  // built-in contract "v2a_builtin_env" on the host's assets folder (registered by the plugin).
  std::string model_source = "v2a";

  // Switches the environment (never on without a contract), marks it for application and, in an
  // interactive run, rewrites the settings file atomically (a failed write is logged).
  void save_env_settings(bool on);
};

// The state the plugin build decides from the options and the host's assets folder, with its log record.
V2aEnvState resolve_env_state(const HostOptions& options, const std::optional<std::filesystem::path>& host_assets_dir);

// Whether an HD pack placement at the local tile position (x, z) lies under a converted structure
// while converted structures have priority: the environment on, priority V2a, and some rectangle
// (x0, z0, x1, z1) with x0 - 0.5 <= x <= x1 + 1.5 and z0 - 0.5 <= z <= z1 + 1.5. Such placements are
// hidden each frame; all others get inherited visibility.
bool placement_covered(const V2aEnvState& state, float x, float z);

// Whether converted level art for the level type `name` is in force: the environment on (a built-in one
// only while the core's HD graphics are on), a contract present, and its levels map holding exactly
// that key.
bool level_art_in_force(const V2aEnvState& state, std::string_view name);

// A fixed orbit camera for captures from SKARVENDEL_CAMERA ("distance[, pitch degrees[, yaw degrees]]",
// comma-separated; pieces that are not numbers are skipped; pitch 35.5 and yaw 45 when not given);
// none without any number.
struct CameraOverride {
  float distance = 0, pitch_degrees = 35.5f, yaw_degrees = 45.0f;
  friend bool operator==(const CameraOverride&, const CameraOverride&) = default;
};
std::optional<CameraOverride> camera_override_from(std::string_view text);

// Follows the core's HD graphics (an HD pack loaded and its option on; on without a core); a change
// re-applies the built-in environment, which shows only while they are on.
void watch_hd_graphics(ecs::World& world);

// "--v2a-env on|off" as a switch; none when not given.
std::optional<bool> env_switch_option(const HostOptions& options);

// The set in Update in which Ctrl+E switches the environment; upkeep that follows the switch runs after it.
struct EnvSwitches {};

struct V2aEnvPlugin : engine::NamedPlugin<V2aEnvPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::v2a_env::V2aEnvPlugin";
  std::optional<std::filesystem::path> host_assets_dir;
  V2aEnvPlugin() = default;
  explicit V2aEnvPlugin(std::optional<std::filesystem::path> assets) : host_assets_dir(std::move(assets)) {}
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::v2a_env
