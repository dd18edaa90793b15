#pragma once
// The saved environment choice, v2a_env.toml beside the converted models' folder:
//   enabled = true
//   priority = "v2a"
// `Saved` holds the two keys, each optional; `read_saved` takes the file's text (other keys are
// skipped, a key given twice or a value of another kind fails the whole record) and `saved_text`
// writes both keys in that form.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace skarvendel_host::app::v2a_env {

// Which art wins where converted structures and HD pack placements share tiles.
enum class Priority : std::uint8_t { V2a = 0, Pack = 1 };

// "v2a" or "pack", as the file spells them.
std::string_view priority_text(Priority p);
// "V2a" or "Pack", as log records print them.
std::string_view priority_name(Priority p);
// "v2a" and "pack" (case-sensitive); anything else is an unknown-variant error naming the text.
std::expected<Priority, std::string> priority_from_text(std::string_view text);

struct Saved {
  std::optional<bool> enabled;
  std::optional<Priority> priority;
  friend bool operator==(const Saved&, const Saved&) = default;
};

// The record from the file's TOML text, or the reason it does not fit.
std::expected<Saved, std::string> read_saved(std::string_view text);
// The file's two lines, each ended by a line feed.
std::string saved_text(bool enabled, Priority priority);

}  // namespace skarvendel_host::app::v2a_env
