// The "ui" command's conversion: the sequel's interface art becomes PNG images (HUD frame, orbs, belt,
// buttons, panels, item and skill icons, options controls, and two derived images: the blue mana globe
// and the classic-style inventory background), up to two font files and the manifest
// "ui.resolved.json" that names every image and font and carries the HUD and panel geometry taken from
// the layout files. Everything is returned in memory, keyed by plain file name; nothing is written, so
// a failure leaves no partial output.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "storage/asset_access.hpp"

namespace v2a_convert::ui {

using FileSet = std::map<std::string, std::vector<std::uint8_t>>;

inline constexpr std::string_view MANIFEST_NAME = "ui.resolved.json";

// `game_build` goes into the manifest's "build" unchanged.
std::expected<FileSet, Error> convert_ui(storage::AssetAccess& access, std::string_view game_build);

}  // namespace v2a_convert::ui
