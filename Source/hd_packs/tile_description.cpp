/*
 * Turns the text of a tile page description into flat lookup tables and answers which images
 * replace a piece at a tile. Parsing has two stages: the Parser checks each line by itself and
 * gathers pages and entries, then ParseTilePageDescription checks the images against the pages,
 * packs them into one array and gives each entry a range in it. Positioned entries are then
 * chained into a grid when their coordinates are small enough. Both public lookups share one
 * routine that tries the tile's own entry first and falls back to the entry for the number alone.
 */
#include "hd_packs/tile_description.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "hd_packs/description_fields.hpp"
#include "hd_packs/pack_layout.hpp"

namespace morvellian {

namespace {

// Bounds the declared page sizes and also the image rectangles, which are read before their page
// may be known.
constexpr int MaxPageSize = 4096;
// Caps the position grid at 1024 x 1024 tiles, which is 3 x 1024 x 1024 chain heads or 12 MiB.
// Descriptions that reach further are looked up in the hash maps.
constexpr uint32_t MaxGridSide = 1024;
// The third chain head of a tile; the layer values 0 and 1 are the first two.
constexpr uint8_t SlotSpecial = 2;

// The kind is part of the key of Parser::entryIndex because packed keys alone can collide: floor
// piece 5 and special 5 both pack to 5 << 8.
enum EntryKind : uint8_t {
	KindPiece = 0,
	KindAt = 1,
	KindSpecial = 2,
	KindAtSpecial = 3,
};

// Keeps the line number with the image, so that a page error found after the whole text was read
// can still name its line.
struct ImageLine {
	int line;
	TileImage image;
};

// `images` has at least one element once the line that creates the entry has been handled, which
// keeps the entry's final range different from 0.
struct Entry {
	EntryKind kind;
	uint64_t key;
	std::vector<ImageLine> images;
};

constexpr std::string_view Blanks = " \t\r\v\f";
constexpr std::string_view Trimmed = " \t\r\n\v\f";

std::string FormatTileDescriptionError(std::string_view name, int line, std::string_view message)
{
	return fmt::format("{} line {}: {}", name, line, message);
}

/// The fields an image directive needs, its key count and the place of its layer field (0: none).
struct ImageDirective {
	// `fields` counts the directive word too. For "piece" that is the word, one key, the layer and
	// seven image numbers, 10 in all; "at" has two more keys, hence 12.
	std::string_view name;
	EntryKind kind;
	size_t fields;
	size_t keys;
	size_t layerField;
};
constexpr std::array<ImageDirective, 4> ImageDirectives { {
	{ "piece", KindPiece, 10, 1, 2 },
	{ "at", KindAt, 12, 3, 4 },
	{ "special", KindSpecial, 9, 1, 0 },
	{ "at_special", KindAtSpecial, 11, 3, 0 },
} };

struct Parser {
	std::string_view name;
	// 0 means not yet defined, which works as a marker because accepted scales start at 1.
	int scale = 0;
	// Indexed by page number. Atlas lines may come in any order, so a slot can stay empty until a
	// later line fills it; slots still empty at the end are an error.
	std::vector<std::optional<TilePage>> pages;
	// Maps kind and packed key to an index into `entries`. The vector keeps the entries in order
	// of first appearance, which makes the layout of the final image array follow the text.
	std::map<std::pair<uint8_t, uint64_t>, size_t> entryIndex;
	std::vector<Entry> entries;

	std::optional<std::string> Scale(const std::vector<std::string_view> &fields)
	{
		if (fields.size() != 2)
			return "expected 'scale <S>'";
		const std::optional<int> value = ParseDecimalInt(fields[1]);
		if (!value || *value < 1 || *value > 4)
			return "scale must be 1..4";
		if (scale != 0)
			return "scale is defined twice";
		scale = *value;
		return std::nullopt;
	}

	std::optional<std::string> Atlas(const std::vector<std::string_view> &fields)
	{
		if (fields.size() != 5)
			return "expected 'atlas <N> <file> <width> <height>'";
		const std::optional<int> index = ParseDecimalInt(fields[1]);
		const std::optional<int> width = ParseDecimalInt(fields[3]);
		const std::optional<int> height = ParseDecimalInt(fields[4]);
		if (!index || !width || !height || *index < 0)
			return "atlas index, width and height must be integers";
		if (*index >= MaxTilePages)
			return fmt::format("atlas index must be below {}", MaxTilePages);
		if (*width < 1 || *width > MaxPageSize || *height < 1 || *height > MaxPageSize)
			return "atlas width and height must be 1..4096";
		const auto n = static_cast<size_t>(*index);
		if (n < pages.size() && pages[n])
			return fmt::format("atlas {} is defined twice", *index);
		if (pages.size() <= n)
			pages.resize(n + 1);
		pages[n] = TilePage { NormalizeTilePagePath(fields[2]), *width, *height };
		return std::nullopt;
	}

	std::optional<std::string> Image(const ImageDirective &directive, const std::vector<std::string_view> &fields, int line)
	{
		if (fields.size() != directive.fields)
			return fmt::format("expected {} fields for '{}'", directive.fields, directive.name);
		// Ten is the largest number of integers a directive has, three keys and seven image
		// numbers. The field count check above keeps the writes below inside this array.
		std::array<int, 10> values {};
		size_t count = 0;
		uint8_t layer = 0;
		for (size_t i = 1; i < fields.size(); ++i) {
			// i starts at 1, so a layerField of 0 never matches and the directive has no layer.
			if (i == directive.layerField) {
				if (fields[i] == "floor")
					layer = static_cast<uint8_t>(TileLayer::Floor);
				else if (fields[i] == "cell")
					layer = static_cast<uint8_t>(TileLayer::Cell);
				else
					return "layer must be 'floor' or 'cell'";
				continue;
			}
			const std::optional<int> value = ParseDecimalInt(fields[i]);
			if (!value)
				return fmt::format("'{}' is not an integer", fields[i]);
			values[count++] = *value;
		}
		for (size_t k = 0; k < directive.keys; ++k) {
			if (values[k] < 0 || values[k] > 65535)
				return "key values must be 0..65535";
		}
		const int *image = values.data() + directive.keys;
		const int page = image[0], x = image[1], y = image[2], w = image[3], h = image[4], ox = image[5], oy = image[6];
		if (page < 0 || page >= MaxTilePages)
			return "page out of range";
		// Subtracting on the right avoids overflow of x + w for huge input; w is known to be at
		// least 1 by then. At x = 4000 a width of 96 passes and 97 fails, as 4096 - 97 is 3999.
		if (x < 0 || y < 0 || w < 1 || h < 1 || x > MaxPageSize - w || y > MaxPageSize - h)
			return "image rectangle must be non-empty and inside 4096x4096";
		if (ox < -32768 || ox > 32767 || oy < -32768 || oy > 32767)
			return "offset out of range";

		// The narrowing loses nothing, since the key values were checked against 0..65535 above.
		const auto key16 = [&](size_t k) { return static_cast<uint16_t>(values[k]); };
		uint64_t key = 0;
		switch (directive.kind) {
		case KindPiece: key = MakeTileEntryKey(0, 0, key16(0), layer); break;
		case KindAt: key = MakeTileEntryKey(key16(0), key16(1), key16(2), layer); break;
		case KindSpecial: key = MakeTileEntryKey(0, 0, key16(0), 0); break;
		case KindAtSpecial: key = MakeTileEntryKey(key16(0), key16(1), key16(2), 0); break;
		}
		// A repeated key finds the existing entry and adds its image there, even when other lines
		// stand in between.
		const auto [found, inserted] = entryIndex.try_emplace({ directive.kind, key }, entries.size());
		if (inserted)
			entries.push_back({ directive.kind, key, {} });
		entries[found->second].images.push_back({ line,
		    TileImage { static_cast<uint8_t>(page), static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(w),
		        static_cast<uint16_t>(h), static_cast<int16_t>(ox), static_cast<int16_t>(oy) } });
		return std::nullopt;
	}

	std::optional<std::string> Line(std::string_view line, int number)
	{
		// The caller passes only trimmed lines that are not blank, so there is a first field to
		// read.
		const std::vector<std::string_view> fields = SplitDescriptionFields(line, Blanks);
		const std::string_view directive = fields.front();
		if (directive == "scale")
			return Scale(fields);
		if (directive == "atlas")
			return Atlas(fields);
		for (const ImageDirective &image : ImageDirectives) {
			if (directive == image.name)
				return Image(image, fields, number);
		}
		return fmt::format("unknown directive '{}'", directive);
	}
};

// Numbers skipped by the resize get range 0, which the lookups return as "no replacement".
void SetRange(std::vector<TileImageRange> &byNumber, size_t number, TileImageRange range)
{
	if (byNumber.size() <= number)
		byNumber.resize(number + 1, 0);
	byNumber[number] = range;
}

// Builds linked chains inside gridEntries, one per tile and slot. Two entries in the same slot end
// up as entry 1 with next 0 and entry 2 with next 1, with the head at 2. Indices are 1-based so
// that a zero-filled cell is an empty chain.
void BuildTilePositionGrid(TilePageDescription &description)
{
	uint32_t maxX = 0;
	uint32_t maxY = 0;
	const auto measure = [&](const std::unordered_map<uint64_t, TileImageRange> &entries) {
		for (const auto &[key, range] : entries) {
			maxX = std::max(maxX, static_cast<uint32_t>(key >> 48 & 0xFFFF));
			maxY = std::max(maxY, static_cast<uint32_t>(key >> 32 & 0xFFFF));
		}
	};
	measure(description.positionedPieces);
	measure(description.positionedSpecials);
	// Leaving gridWidth at 0 is what sends Lookup to the hash maps.
	if ((description.positionedPieces.empty() && description.positionedSpecials.empty()) || maxX >= MaxGridSide || maxY >= MaxGridSide)
		return;
	description.gridWidth = static_cast<int>(maxX + 1);
	description.gridHeight = static_cast<int>(maxY + 1);
	description.gridCells.assign(static_cast<size_t>(description.gridWidth) * description.gridHeight * 3, 0);
	const auto chain = [&](const std::unordered_map<uint64_t, TileImageRange> &entries, bool specials) {
		for (const auto &[key, range] : entries) {
			const auto x = static_cast<size_t>(key >> 48 & 0xFFFF);
			const auto y = static_cast<size_t>(key >> 32 & 0xFFFF);
			const size_t slot = specials ? SlotSpecial : static_cast<size_t>(key & 0xFF);
			uint32_t &head = description.gridCells[(y * static_cast<size_t>(description.gridWidth) + x) * 3 + slot];
			description.gridEntries.push_back({ static_cast<uint16_t>(key >> 8 & 0xFFFF), head, range });
			// The size after the push is the 1-based index of the new entry, which already holds
			// the old head as its next.
			head = static_cast<uint32_t>(description.gridEntries.size());
		}
	};
	chain(description.positionedPieces, false);
	chain(description.positionedSpecials, true);
}

// A tile outside the grid has no positioned entry, since the grid spans the largest x and y in
// use.
std::optional<TileImageRange> LookupInGrid(const TilePageDescription &description, int tileX, int tileY, int id, size_t slot)
{
	if (tileX < 0 || tileY < 0 || tileX >= description.gridWidth || tileY >= description.gridHeight)
		return std::nullopt;
	const size_t cell = (static_cast<size_t>(tileY) * static_cast<size_t>(description.gridWidth) + static_cast<size_t>(tileX)) * 3 + slot;
	for (uint32_t at = description.gridCells[cell]; at != 0; at = description.gridEntries[at - 1].next) {
		const TilePageDescription::GridEntry &entry = description.gridEntries[at - 1];
		if (entry.id == static_cast<uint16_t>(id))
			return entry.range;
	}
	return std::nullopt;
}

// Tries the positioned entry and then the one for the number alone. `slot` selects the chain in
// the grid and `layer` the low byte of the hash key; they differ for specials.
TileImageRange Lookup(const TilePageDescription &description, const std::unordered_map<uint64_t, TileImageRange> &positioned,
    const std::vector<TileImageRange> &byNumber, int tileX, int tileY, int id, size_t slot, uint8_t layer)
{
	if (description.gridWidth > 0) {
		if (const std::optional<TileImageRange> range = LookupInGrid(description, tileX, tileY, id, slot))
			return *range;
	} else if (!positioned.empty() && tileX >= 0 && tileY >= 0 && tileX <= 0xFFFF && tileY <= 0xFFFF && id >= 0 && id <= 0xFFFF) {
		// The range checks above must precede these casts, or tile 65536 would wrap to 0 and match
		// the wrong entry.
		const uint64_t key = MakeTileEntryKey(static_cast<uint16_t>(tileX), static_cast<uint16_t>(tileY), static_cast<uint16_t>(id), layer);
		if (const auto found = positioned.find(key); found != positioned.end())
			return found->second;
	}
	if (id >= 0 && static_cast<size_t>(id) < byNumber.size())
		return byNumber[static_cast<size_t>(id)];
	return 0;
}

} // namespace

std::string NormalizeTilePagePath(std::string_view path)
{
	std::string normal = "hd\\" + std::string(hd_pack::PackRelativePath(path));
	std::replace(normal.begin(), normal.end(), '/', '\\');
	return normal;
}

std::expected<TilePageDescription, std::string> ParseTilePageDescription(std::string_view text, std::string_view name)
{
	Parser parser;
	parser.name = name;
	int number = 0;
	// `<=` gives the text after the last LF a turn as well, even if it is empty. Without a further
	// LF, `end` is the text size and the next `start` lies past it, which ends the loop.
	for (size_t start = 0; start <= text.size();) {
		const size_t end = std::min(text.find('\n', start), text.size());
		std::string_view line = text.substr(start, end - start);
		start = end + 1;
		++number;
		// A UTF-8 byte order mark would otherwise become part of the first directive and make it
		// unknown.
		if (number == 1 && line.size() > 2 && line.starts_with("\xEF\xBB\xBF"))
			line.remove_prefix(3);
		// Without a "#", find returns npos and substr keeps the whole line.
		line = line.substr(0, line.find('#'));
		const size_t first = line.find_first_not_of(Trimmed);
		if (first == std::string_view::npos)
			continue;
		line = line.substr(first, line.find_last_not_of(Trimmed) - first + 1);
		if (std::optional<std::string> error = parser.Line(line, number))
			return std::unexpected(FormatTileDescriptionError(name, number, *error));
	}

	if (parser.scale == 0)
		return std::unexpected(fmt::format("{} defines no scale", name));
	if (parser.pages.empty())
		return std::unexpected(fmt::format("{} defines no atlas pages", name));
	TilePageDescription description;
	description.scale = parser.scale;
	for (size_t j = 0; j < parser.pages.size(); ++j) {
		// Atlas lines for pages 0 and 2 alone fail here with page 1.
		if (!parser.pages[j])
			return std::unexpected(fmt::format("{} is missing atlas page {}", name, j));
		description.pages.push_back(std::move(*parser.pages[j]));
	}
	// Page checks wait until here so that image lines may stand before the atlas lines they refer
	// to.
	for (const Entry &entry : parser.entries) {
		const auto first = static_cast<uint32_t>(description.images.size());
		for (const ImageLine &line : entry.images) {
			const TileImage &image = line.image;
			if (image.page >= description.pages.size())
				return std::unexpected(FormatTileDescriptionError(name, line.line, fmt::format("page {} is not defined", image.page)));
			const TilePage &page = description.pages[image.page];
			// The uint16_t operands are promoted to int, so the sums cannot wrap.
			if (image.x + image.width > page.width || image.y + image.height > page.height)
				return std::unexpected(FormatTileDescriptionError(name, line.line, fmt::format("image rectangle is outside page {}", image.page)));
			description.images.push_back(image);
		}
		// Two images starting at index 5 give 0x200000005. The count is widened before the shift,
		// as shifting a 32-bit value by 32 is undefined.
		const TileImageRange range = static_cast<uint64_t>(entry.images.size()) << 32 | first;
		const auto number16 = static_cast<size_t>(entry.key >> 8 & 0xFFFF);
		switch (entry.kind) {
		case KindPiece:
			SetRange((entry.key & 0xFF) == static_cast<uint8_t>(TileLayer::Floor) ? description.floorPieces : description.cellPieces, number16, range);
			break;
		case KindAt: description.positionedPieces[entry.key] = range; break;
		case KindSpecial: SetRange(description.specials, number16, range); break;
		case KindAtSpecial: description.positionedSpecials[entry.key] = range; break;
		}
	}
	BuildTilePositionGrid(description);
	return description;
}

TileImageRange LookupPieceImages(const TilePageDescription &description, int tileX, int tileY, int piece, TileLayer layer)
{
	// The layer value serves both as the grid slot and as the low byte of the key.
	const auto slot = static_cast<uint8_t>(layer);
	return Lookup(description, description.positionedPieces, layer == TileLayer::Floor ? description.floorPieces : description.cellPieces, tileX,
	    tileY, piece, slot, slot);
}

TileImageRange LookupSpecialImages(const TilePageDescription &description, int tileX, int tileY, int special)
{
	// Keys of positioned specials are packed with layer 0, while their grid chains use the third
	// slot.
	return Lookup(description, description.positionedSpecials, description.specials, tileX, tileY, special, SlotSpecial, 0);
}

} // namespace morvellian
