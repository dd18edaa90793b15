#pragma once
// The mod identity list: the mods of the last mount, each archive with the SHA-256 digest of its file and
// its manifest. The save-file extension and the network program identifier follow from it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/crypto.hpp"
#include "mods/manifest.hpp"

namespace morvellian {

struct ModIdentity {
	std::string name;
	std::array<uint8_t, 32> digest {}; ///< all zero for a missing mod and when hashing failed
	bool missing = false;              ///< found neither as an archive nor as a folder
	ModManifest manifest;
};

/// The records of the last mount, in load order.
const std::vector<ModIdentity> &ModIdentities();

void ClearModIdentities();
/// Appends an archive mod with the digest of the archive file (zero, after logging, when it cannot be
/// read). The reference is valid until the list changes.
ModIdentity &AddArchiveModIdentity(std::string_view name, const char *archivePath);
void AddMissingModIdentity(std::string_view name);

/// The SHA-256 digest of a whole file; false (output untouched) when it cannot be opened or read.
bool HashFileSha256(const char *path, std::array<uint8_t, 32> &digest);

/// The longest save-file extension taken from a manifest.
inline constexpr std::size_t MaxSaveExtensionLength = 16;

/// The save-file extension without its dot, or empty when no mod decides (saves then end in ".sv").
/// Only letters and digits, at most `MaxSaveExtensionLength` of them, are taken from a manifest, since the
/// extension becomes part of file names.
std::string_view GetModSaveExtension();

/// The program identifier that network games announce.
uint32_t GetGameProgramId();

} // namespace morvellian
