/*
 * Turns the text describing a pack's sprite sheets into a SheetDescription, one directive per
 * line. ParseSheetDescription strips the comment, splits the line into fields and hands them to
 * Parser, which returns an error text or nothing; an error is recorded with its line number and
 * parsing goes on. A sheet line has to come before the frame lines that use it. Frames are stored
 * under the result of NormalizeAssetKey, so a lookup needs a key normalised the same way.
 */
#include "hd_packs/sheet_description.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "hd_packs/description_fields.hpp"

namespace morvellian {

namespace {

constexpr std::string_view Blanks = " \t\r";
constexpr int32_t MaxSheetSide = 8192;
// A frame list grows to its highest number, so this bounds it to 65536 entries.
constexpr int32_t MaxFrameNumber = 65535;

// Writes to `out` only after a line has passed its checks, so a refused line leaves the
// description as it was.
struct Parser {
	SheetDescription &out;

	std::optional<std::string_view> Scale(const std::vector<std::string_view> &fields)
	{
		if (fields.size() != 2)
			return "bad scale";
		const std::optional<int> value = ParseDecimalInt(fields[1]);
		if (!value || *value < 1 || *value > 8)
			return "bad scale";
		out.scale = *value;
		return std::nullopt;
	}

	std::optional<std::string_view> SheetLine(const std::vector<std::string_view> &fields)
	{
		if (fields.size() != 5 && fields.size() != 6)
			return "bad sheet";
		const std::optional<int> id = ParseDecimalInt(fields[1]);
		const std::optional<int> width = ParseDecimalInt(fields[3]);
		const std::optional<int> height = ParseDecimalInt(fields[4]);
		if (!id || !width || !height || *width < 1 || *width > MaxSheetSide || *height < 1 || *height > MaxSheetSide)
			return "bad sheet";
		if (fields.size() == 6 && fields[5] != "indexed")
			return "bad sheet";
		// The id doubles as the index into `sheets`. After a refused sheet line the higher ids are
		// refused too, as the count has stayed behind.
		if (static_cast<size_t>(*id) != out.sheets.size() || *id < 0)
			return "sheet ids must be contiguous from 0";
		if (!IsPackRelativePath(fields[2]))
			return "sheet file must be a path inside the pack";
		out.sheets.push_back({ std::string(fields[2]), *width, *height, fields.size() == 6 });
		return std::nullopt;
	}

	std::optional<std::string_view> Frame(const std::vector<std::string_view> &fields)
	{
		if (fields.size() != 8)
			return "bad frame";
		int values[6];
		for (size_t i = 0; i < 6; ++i) {
			const std::optional<int> value = ParseDecimalInt(fields[i + 2]);
			if (!value)
				return "bad frame";
			values[i] = *value;
		}
		const int number = values[0], sheet = values[1], x = values[2], y = values[3], w = values[4], h = values[5];
		if (number < 0 || number > MaxFrameNumber)
			return "bad frame";
		if (sheet < 0 || static_cast<size_t>(sheet) >= out.sheets.size())
			return "frame refers to an unknown sheet";
		const Sheet &target = out.sheets[static_cast<size_t>(sheet)];
		// The sums are 64-bit so that they cannot overflow. On a sheet 256 wide, x = 224 with w =
		// 32 just fits and x = 225 does not.
		if (w < 1 || h < 1 || x < 0 || y < 0 || int64_t { x } + w > target.width || int64_t { y } + h > target.height)
			return "frame rectangle outside its sheet";
		std::vector<SheetFrame> &frames = out.assets[NormalizeAssetKey(fields[1])];
		// Frames may come in any order: number 3 first makes four entries, 0 to 2 keeping defaults
		// until their own lines come. A repeated number overwrites the earlier frame.
		if (frames.size() <= static_cast<size_t>(number))
			frames.resize(static_cast<size_t>(number) + 1);
		frames[static_cast<size_t>(number)] = { sheet, x, y, w, h };
		return std::nullopt;
	}

	std::optional<std::string_view> Line(const std::vector<std::string_view> &fields)
	{
		const std::string_view directive = fields.front();
		if (directive == "scale")
			return Scale(fields);
		if (directive == "sheet")
			return SheetLine(fields);
		if (directive == "frame")
			return Frame(fields);
		return "unknown directive";
	}
};

/// The line without its comment: only the first "#" counts, and only at the start or after a blank.
std::string_view StripComment(std::string_view line)
{
	const size_t hash = line.find('#');
	if (hash == std::string_view::npos)
		return line;
	// A "#" inside a field belongs to an asset key, so "hero.cel#2" stays whole.
	if (hash == 0 || line[hash - 1] == ' ' || line[hash - 1] == '\t')
		return line.substr(0, hash);
	return line;
}

} // namespace

SheetDescription ParseSheetDescription(std::string_view text)
{
	SheetDescription description;
	// A UTF-8 byte order mark would otherwise become part of the first directive and make it
	// unknown.
	if (text.starts_with("\xEF\xBB\xBF"))
		text.remove_prefix(3);
	Parser parser { description };
	int number = 0;
	while (!text.empty()) {
		const size_t newline = text.find('\n');
		const std::string_view line = text.substr(0, newline);
		text = newline == std::string_view::npos ? std::string_view {} : text.substr(newline + 1);
		++number;
		const std::vector<std::string_view> fields = SplitDescriptionFields(StripComment(line), Blanks);
		if (fields.empty())
			continue;
		if (const std::optional<std::string_view> error = parser.Line(fields))
			description.errors.push_back(fmt::format("line {}: {}", number, *error));
	}
	return description;
}

std::string NormalizeAssetKey(std::string_view path)
{
	std::string key(path);
	for (char &c : key) {
		if (c == '\\')
			c = '/';
		else if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	}
	// The suffix is set aside first, so that a dot in it is not taken for the extension's:
	// "Data\Hero.CEL#2" becomes "data/hero#2".
	std::string suffix;
	if (const size_t hash = key.find('#'); hash != std::string::npos) {
		suffix = key.substr(hash);
		key.resize(hash);
	}
	const size_t slash = key.rfind('/');
	const size_t dot = key.rfind('.');
	if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
		key.resize(dot);
	return key + suffix;
}

} // namespace morvellian
