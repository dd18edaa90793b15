/*
 * Builds the launcher's folders by joining paths onto the system's known folders, and finds the
 * program's own folder through the /proc/self/exe link of Linux.
 */
#include "assets/user_dirs.hpp"

#include "files/known_folders.hpp"
#include "utils/paths.hpp"

namespace launcher::assets {

Result<UserDirs> user_data_dirs() {
  const auto home = files::known_folder(files::KnownFolder::Home);
  const auto roaming = files::known_folder(files::KnownFolder::RoamingData);
  const auto local = files::known_folder(files::KnownFolder::LocalData);
  // The home folder is required although no path below uses it.
  if (!home || !roaming || !local) return fail("Cannot locate the current user's folders");
  const std::filesystem::path root = *local / "skarvendel";
  return UserDirs{
      .launcher = root / "launcher",
      .hd = root / "hd-combined/hd",
      .models = root / "v2a-models",
      .mods = *roaming / morvellian::PrefPathOrganisation / morvellian::PrefPathApplication / "mods",
  };
}

std::optional<std::filesystem::path> running_program_folder() {
  std::error_code ec;
  // The error_code form reports an unreadable link without throwing, and the caller then gets no
  // folder. A link to /opt/x/launcher gives /opt/x.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !program.has_parent_path()) return std::nullopt;
  return program.parent_path();
}

}  // namespace launcher::assets
