#pragma once
// What the archive discovery takes from the mods layer: the manifest parser and the record of the mods of
// the last mount, under the names the discovery uses for them. Each entry hands straight to the mods code.
#include <string_view>

#include "mods/identity.hpp"
#include "mods/manifest.hpp"

namespace morvellian {

/// The manifest of a "manifest.ini" text; one without the mod fields (after logging) when it cannot be parsed.
inline ModManifest ParseModManifest(std::string_view text)
{
	return ParseModManifestText(text);
}

/// Empties the record of loaded mods.
inline void ClearLoadedMods()
{
	ClearModIdentities();
}

/// Records a mod loaded from its archive, with the archive's content hash; the caller may fill the
/// returned record's manifest.
inline ModIdentity &RegisterLoadedMod(std::string_view name, const char *archivePath)
{
	return AddArchiveModIdentity(name, archivePath);
}

/// Records a mod found neither as an archive nor as a folder.
inline void RegisterMissingMod(std::string_view name)
{
	AddMissingModIdentity(name);
}

} // namespace morvellian
