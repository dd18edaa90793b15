#pragma once
// The folders the core reads from and writes to.
//
// Each folder is a UTF-8 folder string: empty (the working directory) or ending with a backslash, so file
// names are built by concatenation. A folder is cached for the process: its setter stores it, or the first
// call of its getter fills it by its default rule; afterwards it changes only through its setter.
//   base folder           GetBasePath    the program folder (--data-dir)
//   save folder           GetPrefPath    the per-user folder, or empty with a writable "vhorak.ini" in the
//                                        working directory (portable layout) (--save-dir)
//   configuration folder  GetConfigPath  same rule as the save folder, cached separately (--config-dir)
//   assets folder         GetAssetsPath  the program folder + "assets\\" (set by the host)
#include <string>
#include <string_view>

namespace morvellian {

const std::string &GetBasePath();
const std::string &GetPrefPath();
const std::string &GetConfigPath();
const std::string &GetAssetsPath();

/// Store the folder, appending a backslash unless it is empty or already ends with one.
void SetBasePath(std::string_view path);
void SetPrefPath(std::string_view path);
void SetConfigPath(std::string_view path);
/// As the other setters, after turning every forward slash into a backslash.
void SetAssetsPath(std::string_view path);

/// SDL's program folder, queried anew on every call; empty when SDL cannot name it.
std::string QueryProgramFolder();
/// SDL's program folder, queried once for the process and untouched by the setters.
const std::string &GetProgramFolder();

/// The application and organisation names under which SDL places the per-user folder.
inline constexpr const char *PrefPathApplication = "morvellian";
inline constexpr const char *PrefPathOrganisation = "skarvendel";

} // namespace morvellian
