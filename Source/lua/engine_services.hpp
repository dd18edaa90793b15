#pragma once
// What the scripting runtime takes from the core engine's services: the mounting of the enabled mods'
// folders and archives for the mods reload, under the name the reload uses. The entry hands straight to
// the archive discovery.
#include <string_view>
#include <vector>

#include "discovery/archive_discovery.hpp"

namespace morvellian {

/// Adds the folders and opens the archives of the mods, in the order their manifests require; problems
/// are logged and never reach the caller.
inline void MountModArchives(const std::vector<std::string_view> &names)
{
	LoadModArchives(names);
}

} // namespace morvellian
