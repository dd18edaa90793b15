#pragma once
// What the host's sequel sound import entry takes from the sound import: the test that a folder holds the
// sequel's installation, and the import job it steps.
#include <string>

#include "soundpacks/sequel_install.hpp"
#include "soundpacks/sound_import.hpp"

namespace morvellian {

/// The folder holds the installation's build information beside a data folder with an index folder, or a
/// data folder with a build configuration file.
[[nodiscard]] inline bool IsSequelInstall(const std::string &folder)
{
	return IsV2aInstall(folder);
}

/// One import over the sound map entries, stepped with a time budget.
using SoundImportJob = V2SoundImportJob;

} // namespace morvellian
