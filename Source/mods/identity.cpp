/*
 * Keeps one list of mod records for the whole program and works out two values from it on demand.
 * The Add functions append in call order, and ClearModIdentities empties the list before another
 * set is recorded. GetModSaveExtension and GetGameProgramId walk the list afresh on each call, so
 * they see manifests filled in later through the reference from AddArchiveModIdentity. In both, a
 * later valid choice replaces an earlier one.
 */
#include "mods/identity.hpp"

#include <cstdio>

#include "utils/file_util.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

std::vector<ModIdentity> Identities;
// Backs the view that GetModSaveExtension returns. The next call rewrites it, so a caller that
// keeps the extension must copy it.
std::string SaveExtension;

// The first character lands in the top byte: "VRTL" gives 0x5652544C. The casts through uint8_t
// stop a negative char from spreading its sign over the other bytes.
constexpr uint32_t FourCc(const char (&text)[5])
{
	return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16)
	    | (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

bool IsAlphanumeric(std::string_view text)
{
	for (char c : text) {
		const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
		if (!letterOrDigit)
			return false;
	}
	return true;
}

} // namespace

const std::vector<ModIdentity> &ModIdentities()
{
	return Identities;
}

void ClearModIdentities()
{
	Identities.clear();
}

ModIdentity &AddArchiveModIdentity(std::string_view name, const char *archivePath)
{
	ModIdentity identity;
	identity.name = std::string(name);
	// A failed hash leaves the digest at zero, and the record is still appended, so the mod keeps
	// its place in the list.
	if (!HashFileSha256(archivePath, identity.digest))
		LogError("Failed to hash mod archive: {}", archivePath != nullptr ? archivePath : "(nullptr)");
	Identities.push_back(std::move(identity));
	return Identities.back();
}

void AddMissingModIdentity(std::string_view name)
{
	ModIdentity identity;
	identity.name = std::string(name);
	identity.missing = true;
	Identities.push_back(std::move(identity));
}

bool HashFileSha256(const char *path, std::array<uint8_t, 32> &digest)
{
	std::FILE *file = OpenFileUtf8(path, "rb");
	if (file == nullptr)
		return false;
	Sha256Hasher hasher;
	std::vector<unsigned char> buffer(32768);
	std::size_t count;
	while ((count = std::fread(buffer.data(), 1, buffer.size(), file)) != 0)
		hasher.Add(buffer.data(), count);
	// fread returns 0 both at the end of the file and on an error; ferror tells them apart and
	// must be asked before the file is closed.
	const bool failed = std::ferror(file) != 0;
	std::fclose(file);
	if (failed)
		return false;
	digest = hasher.Finish();
	return true;
}

std::string_view GetModSaveExtension()
{
	SaveExtension.clear();
	for (const ModIdentity &identity : Identities) {
		if (!identity.missing) {
			SaveExtension = "msv";
			break;
		}
	}
	// No break here, so the last acceptable extension wins. One leading dot is dropped: ".abc"
	// gives "abc", while "..abc" still holds a dot and is skipped.
	for (const ModIdentity &identity : Identities) {
		std::string_view extension = identity.manifest.saveExtension;
		if (extension.empty())
			continue;
		if (extension.front() == '.')
			extension.remove_prefix(1);
		// Anything but letters and digits could change the path a save is written to, and a long extension
		// could make every save path too long for the system; such an extension is ignored like an empty one.
		if (extension.empty() || extension.size() > MaxSaveExtensionLength || extension == "sv" || !IsAlphanumeric(extension))
			continue;
		SaveExtension = std::string(extension);
	}
	return SaveExtension;
}

uint32_t GetGameProgramId()
{
	bool custom = false;
	uint32_t customId = 0;
	bool archiveSeen = false;
	for (const ModIdentity &identity : Identities) {
		const std::string &p = identity.manifest.programId;
		if (p.size() == 4) {
			const uint32_t v = (static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 16)
			    | (static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(p[3]));
			if (v != 0 && v != FourCc("VRTL") && v != FourCc("VSHR")) {
				custom = true;
				customId = v;
				continue;
			}
		}
		// Reached when the manifest gives no usable id. A present mod without one still moves the
		// result from "VRTL" to "SKMD"; a missing mod does not.
		if (!identity.missing)
			archiveSeen = true;
	}
	if (custom)
		return customId;
	return archiveSeen ? FourCc("SKMD") : FourCc("VRTL");
}

} // namespace morvellian
