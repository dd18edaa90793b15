#pragma once
// What the sound-pack folders take from the core engine's archive discovery: the sound-pack root given on
// the command line, under the name the sound-pack code uses for it.
#include <string>

#include "discovery/archive_discovery.hpp"

namespace morvellian {

/// The folder given with "--sound-dir"; empty when none was given.
inline const std::string &GetDataDirectoryPath()
{
	return GetSoundDirectoryPath();
}

} // namespace morvellian
