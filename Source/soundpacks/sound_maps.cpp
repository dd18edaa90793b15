/*
 * Turns the tab-separated sound maps into the entries an import walks through. LoadSoundMaps
 * fetches each file and passes its bytes to ParseSoundMap, which leaves out unusable rows without
 * reporting them. RemasteredSoundPath derives a row's remastered path on demand when the row names
 * none.
 */
#include "soundpacks/sound_maps.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "engine/assets.hpp"
#include "soundpacks/import_log.hpp"

namespace morvellian {

namespace {

std::string_view TrimBlanks(std::string_view text)
{
	const auto blank = [](char c) { return c == ' ' || c == '\t'; };
	while (!text.empty() && blank(text.front()))
		text.remove_prefix(1);
	while (!text.empty() && blank(text.back()))
		text.remove_suffix(1);
	return text;
}

// The prefix must be given in lower case, as only the text is lowered.
bool StartsWithLower(std::string_view text, std::string_view prefix)
{
	if (text.size() < prefix.size())
		return false;
	for (std::size_t i = 0; i < prefix.size(); ++i) {
		if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
			return false;
	}
	return true;
}

} // namespace

std::vector<SoundMapEntry> ParseSoundMap(std::string_view text)
{
	std::vector<SoundMapEntry> entries;
	bool first = true;
	while (!text.empty()) {
		const std::size_t end = text.find('\n');
		std::string_view line = text.substr(0, end);
		text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
		if (!line.empty() && line.back() == '\r')
			line.remove_suffix(1);
		if (first) {
			first = false;
			if (line.size() > 2 && line.substr(0, 3) == "\xEF\xBB\xBF")
				line.remove_prefix(3);
			if (line.size() > 5 && line.substr(0, 6) == "vhorak")
				continue;
		}
		// The trimmed copy serves only this test. The fields are cut from the untrimmed line,
		// because a leading tab means an empty classic path; trimming it would move the sequel
		// path into the first field.
		const std::string_view trimmed = TrimBlanks(line);
		if (trimmed.empty() || trimmed.front() == '#')
			continue;
		std::string_view fields[3];
		// Missing columns come out empty, and those after the third are ignored.
		for (std::string_view &field : fields) {
			const std::size_t tab = line.find('\t');
			field = TrimBlanks(line.substr(0, tab));
			line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
		}
		if (fields[0].empty() || (fields[1].empty() && fields[2].empty()))
			continue;
		entries.push_back({ std::string(fields[0]), std::string(fields[1]), std::string(fields[2]) });
	}
	return entries;
}

std::vector<SoundMapEntry> LoadSoundMaps()
{
	std::vector<SoundMapEntry> entries;
	for (const std::string_view name : { SoundEffectsMapFile, SpeechMapFile }) {
		const std::expected<AssetData, std::string> data = ReadAssetData(name);
		if (!data) {
			ImportLog(2, fmt::format("Failed to load the sound map {}: {}", name, data.error()));
			// The other map can still be used; when both fail, the empty list ends the import with
			// status 2.
			continue;
		}
		std::vector<SoundMapEntry> rows = ParseSoundMap({ reinterpret_cast<const char *>(data->data.get()), data->size });
		entries.insert(entries.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
	}
	return entries;
}

std::string RemasteredSoundPath(const SoundMapEntry &entry)
{
	if (!entry.remasteredPath.empty())
		return entry.remasteredPath;
	// The prefix is 12 characters long and at least one must follow it: "Data\Global\sfx\hit"
	// becomes "data\hd\global\sfx\hit".
	if (entry.sequelPath.size() >= 13 && StartsWithLower(entry.sequelPath, "data\\global\\"))
		return "data\\hd\\global\\" + entry.sequelPath.substr(12);
	return {};
}

} // namespace morvellian
