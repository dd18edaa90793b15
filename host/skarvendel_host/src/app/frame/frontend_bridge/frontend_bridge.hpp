#pragma once
// What the core's front end shows, for the host's own front end: `read_core_frontend` copies the
// core's front-end record, checks it and turns it into an owned `FrontendSnapshot`. Commands go back to
// the core through `SubmitFrontendCommand` with the snapshot's revision. A record that fails a check
// gives nothing, without a message.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_interface/host_api.hpp"

namespace skarvendel_host::frontend_bridge {

struct FrontendEntry {
  std::string label;
  std::int32_t value = 0;  // the core item's value; on the main menu its choice code
  bool enabled = false;    // the row can be focused and selected
  friend bool operator==(const FrontendEntry&, const FrontendEntry&) = default;
};

struct FrontendSnapshot {
  std::uint32_t stage = 0;  // 0..7; 0 while no front-end screen is shown or a level runs
  std::uint32_t revision = 0, selected = 0, hero_class = 0, hero_level = 0;
  std::string hero_name, title, subtitle;
  std::vector<FrontendEntry> entries;
  friend bool operator==(const FrontendSnapshot&, const FrontendSnapshot&) = default;
};

inline constexpr std::uint32_t kMaxFrontendEntries = 64;

// Decodes the core's record; none unless its version is 1, its screen below 8 and its entry count at
// most 64. Texts end at their first NUL (the whole field without one); invalid UTF-8 is replaced.
std::optional<FrontendSnapshot> decode_frontend_record(const FrontendState& record);

// The core's current front-end screen; none while the core refuses the copy.
std::optional<FrontendSnapshot> read_core_frontend();

}  // namespace skarvendel_host::frontend_bridge
