/*
 * Saves the running game into a side copy of the hero archive and compares two such copies by
 * their decoded files. The reference and the actual copy go through the same write path, so a
 * difference points to the game state and not to the way it was saved. The hero's own archive is
 * only copied from.
 */
#include "saves/demo_outcome.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "archives/writer.hpp"
#include "saves/hero_slots.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_edition.hpp"
#include "utils/file_util.hpp"

namespace morvellian {

namespace {

std::string CopyPath(int32_t demo, const char *kind)
{
	return GetSaveFilePrefix(CurrentSaveNumber, fmt::format("demo_{}_{}_", demo, kind));
}

void WriteDemoCopy(const std::string &path)
{
	// The copy comes first because the writer then adds the current records to that file. It is
	// closed before returning, since the comparison opens the same path next.
	CopySaveArchive(CurrentSaveNumber, path);
	MpqArchiveWriter writer(PlatformPath(path).c_str(), true);
	WriteHeroRecords(writer, true);
	writer.CloseMpqWriter();
}

struct PlainFile {
	std::vector<uint8_t> bytes;
	bool present = false;
};

PlainFile ReadPlain(const std::optional<MpqArchive> &archive, const std::string &name)
{
	PlainFile file;
	// An archive that did not open counts as one without files.
	if (!archive)
		return file;
	if (std::optional<DecodedSaveFile> decoded = ReadArchiveFile(*archive, name); decoded) {
		file.present = true;
		const auto *data = reinterpret_cast<const uint8_t *>(decoded->data.get());
		// The bytes are copied because the decoded buffer is gone after this block.
		file.bytes.assign(data, data + decoded->size);
	}
	return file;
}

} // namespace

void CopySaveArchive(uint32_t saveNumber, const std::string &destination)
{
	CopyFileUtf8(GetSaveFilePrefix(saveNumber, "").c_str(), destination.c_str());
}

void SaveDemoReference(int32_t demo)
{
	WriteDemoCopy(CopyPath(demo, "reference"));
}

DemoOutcome CompareDemoOutcome(int32_t demo)
{
	const std::string reference = CopyPath(demo, "reference");
	if (!FileExists(reference.c_str()))
		return {};
	const std::string actual = CopyPath(demo, "actual");
	WriteDemoCopy(actual);
	// The actual copy goes first; swapped arguments would swap "Expected" and "Actual" in the
	// message.
	return CompareSaveArchives(actual, reference);
}

DemoOutcome CompareSaveArchives(const std::string &actualPath, const std::string &referencePath)
{
	const std::optional<MpqArchive> actual = OpenArchiveAtPath(actualPath);
	const std::optional<MpqArchive> reference = OpenArchiveAtPath(referencePath);
	std::vector<std::string> names { "hero", "game", "additionalMissiles" };
	// Ends at the first index without a level file name, which must come before the 8-bit index
	// wraps at 256.
	for (uint8_t index = 0;; ++index) {
		const std::optional<std::string> level = GetLevelFileName(index, "perm");
		if (!level)
			break;
		names.push_back(*level);
	}
	DemoOutcome outcome;
	outcome.kind = DemoOutcomeKind::Same;
	for (const std::string &name : names) {
		const PlainFile mine = ReadPlain(actual, name);
		const PlainFile theirs = ReadPlain(reference, name);
		if (!mine.present && !theirs.present)
			continue;
		// A file present on one side only has no bytes on the other, so it is reported by size,
		// such as "Expected: 120 Actual: 0".
		if (mine.bytes == theirs.bytes)
			continue;
		outcome.kind = DemoOutcomeKind::Different;
		if (!outcome.message.empty())
			outcome.message += '\n';
		if (mine.bytes.size() == theirs.bytes.size())
			outcome.message += fmt::format("file \"{}\" has different content.", name);
		else
			outcome.message += fmt::format("file \"{}\" is different size. Expected: {} Actual: {}", name, theirs.bytes.size(), mine.bytes.size());
	}
	return outcome;
}

std::string DemoOutcomeLogLine(const DemoOutcome &outcome)
{
	switch (outcome.kind) {
	case DemoOutcomeKind::NoReference: return "Timedemo: No final comparison because reference is not present.";
	case DemoOutcomeKind::Same: return "Timedemo: Same outcome as initial run. :)";
	case DemoOutcomeKind::Different: break;
	}
	return fmt::format("Timedemo: Different outcome than initial run. ;(\n{}", outcome.message);
}

} // namespace morvellian
