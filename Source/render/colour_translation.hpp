#pragma once
// Colour translation tables: 256 bytes, entry i the palette index that replaces index i when a sprite is
// drawn through the table. The optional tables that come beside a sprite file (or with a hero class)
// load here; the three fixed tables (infravision, stone, pause) are read at start-up
// (view/lighting.hpp).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvellian {

using ColourTranslation = std::array<uint8_t, 256>;

/// The table of the file `path` + ".trn": its first 256 bytes. None (and no message) when the file is
/// missing or shorter than 256 bytes; a longer file is not an error.
[[nodiscard]] std::optional<ColourTranslation> LoadSpriteTrn(std::string_view path);

/// As `LoadSpriteTrn` for a whole file name.
[[nodiscard]] std::optional<ColourTranslation> LoadTrnFile(std::string_view fileName);

} // namespace morvellian
