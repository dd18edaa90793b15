// The two rules that every operation on user-supplied packs and on the conversion cache applies
// before it touches a file.
//   check_portable_asset_path: a relative path from a manifest, an archive entry or a folder walk is
//     portable on every system and stays inside its base folder; the path comes back rebuilt from its
//     pieces. The rule looks at the text only, and refuses the Windows device names everywhere.
//   require_nonempty_regular_file: the file about to be read is a real, non-empty regular file, not a
//     link, a folder or an empty placeholder. It reads the path's own metadata once.
#pragma once

#include <filesystem>
#include <string_view>

#include "error.hpp"

namespace launcher::assets {

Result<std::filesystem::path> check_portable_asset_path(std::string_view relative);
Result<void> require_nonempty_regular_file(const std::filesystem::path& path);

}  // namespace launcher::assets
