#pragma once
// The user's own folders, as the system names them. Nothing is created or checked for existence.
//   Home         the home folder: HOME when it is absolute, else the user's entry in the password database
//   RoamingData  per-user application data that follows the user: XDG_DATA_HOME, else home/.local/share
//   LocalData    per-user application data kept on this machine: the same folder as RoamingData here,
//                since the XDG base directories make no such split
// An XDG variable that is unset, empty or not absolute is ignored, as the base-directory rules say.
// On Windows these are the known folders Profile, RoamingAppData and LocalAppData.

#include <filesystem>
#include <optional>

namespace files {

enum class KnownFolder { Home, RoamingData, LocalData };

// None when the system gives no such folder.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

}  // namespace files
