#pragma once
// The probe: a diagnostic console over the 3D scene and the core's graphics report. Commands (from SKARVENDEL_PROBE, read once when
// `ProbePlugin` is built, and from "probe" lines of a run script) are queued in `ProbeState::pending`
// and carried out by `run_probe_command` in PostUpdate: hide and show scene objects by a text in their
// name, switch material channels off and on (channel_views.hpp), write a JSON report of the named scene objects, and print
// the graphics capability report.
// Scene objects are the entities with both a name and a visibility setting.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/tools/probe/channel_views.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::probe {

// The material channels a probe command names, in the order of its error text.
enum class MaterialChannel : std::uint8_t { Albedo, Normal, Orm, Emissive, Depth, Lit, Cull, Alpha };
inline constexpr std::string_view kChannelWords[] = {"albedo", "normal", "orm",  "emissive",
                                                     "depth",  "lit",    "cull", "alpha"};
// The channel's word; "unknown" for a value outside the enumeration.
std::string_view channel_word(MaterialChannel channel);

struct ListCommand {
  std::string path;
  // Set for commands of a run script: the report is written only below this folder.
  std::optional<std::filesystem::path> output_root;
  friend bool operator==(const ListCommand&, const ListCommand&) = default;
};
struct HideCommand {
  std::string text;
  friend bool operator==(const HideCommand&, const HideCommand&) = default;
};
struct ShowCommand {
  std::optional<std::string> text;  // none: show all
  friend bool operator==(const ShowCommand&, const ShowCommand&) = default;
};
struct MaterialCommand {
  MaterialChannel channel = MaterialChannel::Albedo;
  bool on = false;
  std::optional<std::string> filter;
  friend bool operator==(const MaterialCommand&, const MaterialCommand&) = default;
};
// Prints the core's graphics capability report as one JSON line on the standard output.
struct GraphicsCommand {
  friend bool operator==(const GraphicsCommand&, const GraphicsCommand&) = default;
};
using ProbeCommand = std::variant<ListCommand, HideCommand, ShowCommand, MaterialCommand, GraphicsCommand>;

// The words of one command, without the word "probe"; the error text names the accepted forms.
std::expected<ProbeCommand, std::string> parse_probe_command(std::span<const std::string> words);
// The commands of a SKARVENDEL_PROBE value: pieces split at ";", each parsed on its own; a bad piece is
// logged and dropped.
std::vector<ProbeCommand> parse_probe_variable(std::string_view value);

// A switched-off channel, for every material (no filter) or for the materials of objects whose lower-case
// name holds the filter.
struct ChannelOverride {
  MaterialChannel channel = MaterialChannel::Albedo;
  std::optional<std::string> filter;
  friend bool operator==(const ChannelOverride&, const ChannelOverride&) = default;
};

// The report's "materials_off" array: one {"channel": word, "for": filter or null} per switch, in order.
nlohmann::json material_switch_entries(std::span<const ChannelOverride> switches);

// One group of the list report: the scene objects of one name, and the nearest of them to the camera
// target. A distance of the largest finite float or more (or not finite) means no nearest object.
struct ProbeGroup {
  std::string name;
  std::uint64_t count = 0, drawn = 0, hidden_by_probe = 0;
  float nearest_distance = std::numeric_limits<float>::max();
  std::optional<engine::Vec3> nearest_position;
  std::uint64_t nearest_vertices = 0;
  nlohmann::json nearest_material;
};

// The report's "objects" array: one object per group in order, its keys sorted; counts as integers, and
// a missing nearest object's distance and position as null (a non-finite coordinate too).
nlohmann::json probe_list_entries(std::vector<ProbeGroup> groups);

struct ProbeState {
  std::vector<ProbeCommand> pending;
  std::vector<std::string> hidden;  // lower-case name patterns, no two equal
  std::vector<ChannelOverride> materials_off;
  std::map<std::uint64_t, engine::Visibility> saved_visibility;  // by entity bits: what each hidden object had
  // By material: what each changed material was before its first change (channel_views.hpp).
  std::unordered_map<engine::UntypedAssetId, MaterialSnapshot> standard_snapshots, fade_snapshots;
  bool idle() const {
    return pending.empty() && hidden.empty() && materials_off.empty() && saved_visibility.empty() &&
           standard_snapshots.empty() && fade_snapshots.empty();
  }
};

// Full lower-case mapping of UTF-8 text (invalid bytes kept as they are).
std::string lower_case(std::string_view text);

// One run: takes the pending commands, carries them out, hides and shows objects and writes the reports.
void run_probe_command(ecs::World& world);

struct ProbePlugin : engine::NamedPlugin<ProbePlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::probe::ProbePlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::probe
