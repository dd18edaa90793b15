// What the launch options page takes from the window's shared widgets: the game executable's path field.
#pragma once

#include <filesystem>

#include "native/pages.hpp"

namespace launcher::native {

// The one-line field 300 points wide that shows `game` and writes an edit back to it.
inline void game_path_field(std::filesystem::path& game) { path_text_field("game", game); }

}  // namespace launcher::native
