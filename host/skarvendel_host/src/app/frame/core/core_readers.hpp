#pragma once
// The core's small values, read after a tick: the info (tooltip) text, the pending clipboard message,
// the hero's name, the HD pack folder, the names of held items, item icons, and the pose table of the
// heroes that hero models show. Texts become owned UTF-8 with invalid sequences replaced; an empty
// answer of the core is none (or an empty text where the caller needs one). Main thread, between ticks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/frame/core/pending_core_records.hpp"

namespace skarvendel_host::core {

struct InfoText {
  std::string text;
  std::uint32_t colour_flags = 0;
};
// The text is cut to 1,023 bytes by the core; a buffer filled to its end without a NUL is taken whole.
InfoText read_core_info_text();

std::optional<std::string> take_core_message();
std::optional<std::string> read_core_hero_name();
std::optional<std::string> core_hd_pack_dir();

struct HeldItemNames {
  std::string weapon, shield;  // empty when the hand holds nothing
};
HeldItemNames read_equipped_item_names(std::int32_t entity_id);

inline constexpr std::uint32_t kMaxIconSide = 256;
struct ItemIcon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width x height x 4
};
// None unless the core states a size of 1..256 pixels a side whose bytes it then fills exactly.
std::optional<ItemIcon> read_item_icon(std::int32_t key);

struct PoseEntry {
  std::vector<std::string> clips;  // candidate clip names, most specific first
  float phase = 0;
  bool looping = false;
  friend bool operator==(const PoseEntry&, const PoseEntry&) = default;
};
using PoseTable = std::unordered_map<std::uint32_t, PoseEntry>;  // by core entity id

// The host's side of the graphics capability report, as the core reads it.
struct GraphicsFacts {
  std::uint32_t window_width = 0, window_height = 0;      // logical pixels
  std::uint32_t drawable_width = 0, drawable_height = 0;  // physical pixels
  bool fullscreen = false;
  bool vsync = false;
  std::string gpu_name, gpu_driver, gpu_api;
  std::uint32_t gpu_vendor_id = 0;
  friend bool operator==(const GraphicsFacts&, const GraphicsFacts&) = default;
};
// The "key=value" lines of the facts (one a line, each ended by a line feed).
std::string graphics_report_text(const GraphicsFacts& facts);
// Hands the text to the core, which keeps it for its report until the next call.
void set_core_graphics_report(std::string_view text);
// The core's graphics capability report as one JSON object.
std::string read_core_graphics_report_json();

// Replaces `table` with the poses of the list; a later pose of an entity replaces an earlier one.
void refresh_pose_table(PoseTable& table, std::span<const HostPlayerAnimation> poses);

}  // namespace skarvendel_host::core
