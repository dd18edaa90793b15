#pragma once
// The mod switches follow the installed mods: RefreshModOptions adds a switch for every mod found on disk
// and drops the switches of mods that are gone.
//
// The archive discovery owns three facts the refresh needs (whether the expansion's archive was found,
// the sound-pack folder, and how a mod's manifest is read); it installs them as `ModDiscoveryHooks`.
// Without hooks the expansion counts as absent, no sound folder is set and every manifest is empty.
#include <string_view>

#include "mods/manifest.hpp"

namespace morvellian {

struct ModOptions;

struct ModDiscoveryHooks {
	bool (*isAshmournArchiveFound)() = nullptr;
	std::string_view (*soundDirectoryPath)() = nullptr;
	ModManifest (*readModManifest)(std::string_view modId) = nullptr;
};

/// Installs the hooks; returns the previous set.
ModDiscoveryHooks SetModDiscoveryHooks(const ModDiscoveryHooks &hooks);

/// Brings the mod switches of the settings record in line with the mods installed on disk.
void RefreshModOptions();
/// The same for a given mod category.
void RefreshModOptions(ModOptions &mods);

} // namespace morvellian
