#pragma once
// Finding an installed copy of the sequel the sound import reads: variant 0, the classic sequel (MPQ
// archives), or variant 1, the remastered sequel (CASC storage). The configured folder of the [Audio]
// settings comes first, then the usual install folders (on POSIX the Steam libraries of the user's Steam
// folder for variant 1); a folder counts only when it holds the variant's data.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

/// "Vhorak II" (variant 0) or "Vhorak II Ascendant" (variant 1).
[[nodiscard]] std::string_view SequelDisplayName(int variant);
[[nodiscard]] std::optional<std::string> FindSequelInstall(int variant);
[[nodiscard]] std::vector<std::string> ListInstallCandidates(int variant);
/// A folder holding "v2sfx.mpq" (letter case ignored).
[[nodiscard]] bool IsV2Install(const std::string &folder);
/// A folder with a data folder that holds "indices" (with ".build.info" beside it) or ".build.config".
[[nodiscard]] bool IsV2aInstall(const std::string &folder);
/// The folder itself with ".build.info", else its data folder's ".build.config", else the folder.
[[nodiscard]] std::string ResolveCascStoragePath(const std::string &folder);
/// The regular file of that lower-case name in the folder, any letter case; empty when there is none.
[[nodiscard]] std::string FindFileIgnoreCase(const std::string &folder, std::string_view lowerName);
/// The folder's "Data" subfolder, any letter case; empty when there is none.
[[nodiscard]] std::string FindDataFolder(const std::string &folder);
/// Appends the Steam folder's own candidate, then one per library its libraryfolders.vdf names.
void AddSteamLibraryCandidates(std::vector<std::string> &candidates, const std::string &steamFolder);
/// The "path" values of a libraryfolders.vdf in text order.
[[nodiscard]] std::vector<std::string> ParseLibraryFoldersVdf(std::string_view text);

} // namespace morvellian
