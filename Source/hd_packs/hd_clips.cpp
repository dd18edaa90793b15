/*
 * Reads clip records line by line into a table and answers lookups and frame positions from it. A
 * line loses its comment and outer blanks, is cut into tokens, checked, and then either stored
 * through AddHdClip or turned into an error text. AddHdClip appends the clip and its index entry
 * together, which keeps an index value equal to the clip's position in the list. The cell and fit
 * calculations round the row count up in the same way, so they agree on the grid's size.
 */
#include "hd_packs/hd_clips.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "hd_packs/description_fields.hpp"

namespace morvellian {

namespace {

constexpr size_t ClipTokens = 10;

enum class LineError {
	None,
	Malformed,
	Sizes,
	Path,
	Duplicate
};

// Expects tokens[0] to have been checked by the caller. The clip is filled before its sizes and
// path are judged, so its contents count only when the result is None.
LineError ParseClipLine(const std::vector<std::string_view> &tokens, HdClip &clip)
{
	if (tokens.size() != ClipTokens)
		return LineError::Malformed;
	int32_t numbers[7];
	for (size_t i = 0; i < 7; i++) {
		if (!ParseClipInteger(tokens[i + 3], numbers[i]))
			return LineError::Malformed;
	}
	if (numbers[6] != 0 && numbers[6] != 1)
		return LineError::Malformed;
	clip.name = std::string(tokens[1]);
	clip.path = std::string(tokens[2]);
	clip.frames = numbers[0];
	clip.columns = numbers[1];
	clip.width = numbers[2];
	clip.height = numbers[3];
	clip.anchorX = numbers[4];
	clip.anchorY = numbers[5];
	clip.loop = numbers[6] == 1;
	if (clip.frames <= 0 || clip.columns <= 0 || clip.width <= 0 || clip.height <= 0)
		return LineError::Sizes;
	if (!IsPackRelativePath(clip.path))
		return LineError::Path;
	return LineError::None;
}

} // namespace

std::vector<std::string_view> SplitClipTokens(std::string_view line)
{
	return SplitDescriptionFields(line, " \t");
}

bool ParseClipInteger(std::string_view token, int32_t &value)
{
	const std::optional<int> parsed = ParseDecimalInt(token);
	if (!parsed)
		return false;
	value = *parsed;
	return true;
}

HdClipTable ParseHdClipRecords(std::string_view text)
{
	HdClipTable table;
	size_t start = 0;
	// The counter advances on every pass, skipped lines included, so the numbers in the error
	// texts match the file.
	for (int lineNumber = 1; start < text.size(); lineNumber++) {
		const size_t end = std::min(text.find('\n', start), text.size());
		std::string_view line = text.substr(start, end - start);
		start = end + 1;
		line = line.substr(0, line.find('#'));
		const size_t first = line.find_first_not_of(" \t\r\n");
		if (first == std::string_view::npos)
			continue;
		// Trimming removes the "\r" of a CRLF line, which the token split does not count as a
		// blank; left in place, it would make the LOOP token "1\r" malformed.
		line = line.substr(first, line.find_last_not_of(" \t\r\n") + 1 - first);
		const std::vector<std::string_view> tokens = SplitClipTokens(line);
		if (tokens.front() != "clip") {
			table.errors.push_back(fmt::format("line {}: unknown record '{}'", lineNumber, tokens.front()));
			continue;
		}
		HdClip clip;
		switch (ParseClipLine(tokens, clip)) {
		case LineError::Malformed:
			table.errors.push_back(fmt::format("line {}: malformed clip record", lineNumber));
			continue;
		case LineError::Sizes:
			table.errors.push_back(fmt::format("line {}: clip sizes must be positive", lineNumber));
			continue;
		case LineError::Path:
			table.errors.push_back(fmt::format("line {}: clip path must be a path inside the pack", lineNumber));
			continue;
		case LineError::Duplicate:
		case LineError::None:
			break;
		}
		// The first record of a name wins. AddHdClip would drop the later one silently, so the
		// error has to be raised before it.
		if (table.index.contains(clip.name)) {
			table.errors.push_back(fmt::format("line {}: duplicate clip '{}'", lineNumber, clip.name));
			continue;
		}
		AddHdClip(table, clip);
	}
	return table;
}

int32_t FindHdClip(const HdClipTable &table, std::string_view name)
{
	const auto found = table.index.find(name);
	return found != table.index.end() ? found->second : -1;
}

int32_t AddHdClip(HdClipTable &table, const HdClip &clip)
{
	// The list's size before the append is the new clip's position. For a known name emplace
	// changes nothing and yields the existing entry, whose index is returned.
	const auto [at, added] = table.index.emplace(clip.name, static_cast<int32_t>(table.clips.size()));
	if (added)
		table.clips.push_back(clip);
	return at->second;
}

HdClipCell HdClipCellOf(const HdClip &clip, int32_t frame)
{
	// Products of large sizes are kept within int32 rather than overflowing.
	const auto fit = [](int64_t value) { return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX)); };
	const int32_t f = std::clamp(frame, 0, clip.frames - 1);
	// Rounds up for a partly filled last row: 10 frames in 4 columns take 3 rows, and frame 9 lies
	// in column 1 of row 2.
	const int64_t rows = (static_cast<int64_t>(clip.frames) + clip.columns - 1) / clip.columns;
	return { fit(static_cast<int64_t>(clip.width) * (f % clip.columns)), fit(static_cast<int64_t>(clip.height) * (f / clip.columns)), clip.width,
		clip.height, fit(static_cast<int64_t>(clip.width) * clip.columns), fit(clip.height * rows) };
}

std::string_view HdClipImage(const HdClip &clip)
{
	return clip.path.empty() ? std::string_view(clip.name) : std::string_view(clip.path);
}

bool HdClipFitsImage(const HdClip &clip, int32_t imageWidth, int32_t imageHeight)
{
	// Repeated here because AddHdClip accepts clips that never went through the record parser;
	// zero columns would divide by zero below.
	if (clip.frames <= 0 || clip.columns <= 0 || clip.width <= 0 || clip.height <= 0)
		return false;
	const int64_t rows = (static_cast<int64_t>(clip.frames) + clip.columns - 1) / clip.columns;
	return static_cast<int64_t>(clip.width) * clip.columns <= imageWidth && static_cast<int64_t>(clip.height) * rows <= imageHeight;
}

} // namespace morvellian
