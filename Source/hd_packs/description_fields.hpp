#pragma once
// Field helpers shared by the HD pack's text descriptions (tile pages, interface sheets).
#include <optional>
#include <string_view>
#include <vector>

namespace morvellian {

/// An optional "-" and one or more decimal digits that fit an int; anything else is no number.
[[nodiscard]] std::optional<int> ParseDecimalInt(std::string_view field);

/// A file named by a description must stay inside the pack: no absolute path, no drive letter and no ".."
/// part.
[[nodiscard]] bool IsPackRelativePath(std::string_view file);

/// The fields of a line, separated by runs of the given blank characters.
[[nodiscard]] std::vector<std::string_view> SplitDescriptionFields(std::string_view line, std::string_view blanks);

} // namespace morvellian
