#pragma once
// The interface art of the core's own archive that the classic archives lack: panels, buttons, bars and
// tags, drawn here in the core's CLX sprite format from a table of names, frame counts and sizes. The
// drawing uses the palette's darker and lighter shades of a few ramps, so the art suits every level's
// palette; one table gives one set of bytes.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace assets_pack {

/// One art file: its member name, its frames' size and count, and how they are drawn.
struct ArtFile {
  enum class Style : uint8_t {
    Panel,        ///< a framed panel: border, bevel, a dark field
    Button,       ///< raised faces; frame 1 (and any after it) pressed
    ButtonPairs,  ///< frame 0 raised, then pairs of a raised and a pressed face (the attribute buttons)
    Bar,          ///< a filled bar in the given colour ramp
    Tag,          ///< a small framed square, one colour per frame
  };
  const char* name;
  uint16_t width;
  uint16_t height;
  uint16_t frames;
  Style style;
  uint8_t colour;  ///< the first index of the colour ramp
};

/// Every art file the core's archive ships.
const std::vector<ArtFile>& core_art_files();

/// The CLX sprite list of the art file.
std::vector<uint8_t> draw_art(const ArtFile& art);

/// Writes every art file below `folder` under its member name (backslashes become folders).
std::expected<void, std::string> write_core_art(const std::filesystem::path& folder);

}  // namespace assets_pack
