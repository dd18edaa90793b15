#pragma once
// HD clips: named strips of equally sized frames laid out in a grid inside one pack image, with an anchor
// and a loop flag, and the one parser of the clip-record lines that hd/sprites.txt, hd/items.txt and
// hd/objects.txt share:
//
//   clip NAME PATH FRAMES COLUMNS WIDTH HEIGHT ANCHORX ANCHORY LOOP
//
// "#" starts a comment; tokens are separated by spaces and tabs; the numbers are decimal int32 values
// with an optional "-", LOOP is 0 or 1, the four sizes are positive and PATH is a path inside the pack.
// Every bad line becomes one error text ("line N: ...") and the parse goes on with the next line.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvellian {

struct HdClip {
	std::string name; ///< unique key, compared byte for byte
	std::string path; ///< the image in the pack; empty: the name is the image path
	int32_t frames = 0, columns = 0;
	int32_t width = 0, height = 0; ///< one frame, in image pixels (four per classic pixel)
	int32_t anchorX = 0, anchorY = 0;
	bool loop = false;
};

/// Hashes names as string views, so that a lookup needs no string of its own.
struct HdClipNameHash {
	using is_transparent = void;
	size_t operator()(std::string_view name) const { return std::hash<std::string_view> {}(name); }
};

struct HdClipTable {
	std::vector<HdClip> clips; ///< in file order; a clip's index is its position
	std::unordered_map<std::string, int32_t, HdClipNameHash, std::equal_to<>> index;
	std::vector<std::string> errors;
};

[[nodiscard]] HdClipTable ParseHdClipRecords(std::string_view text);
/// The tokens of a line: runs of bytes other than space and tab.
[[nodiscard]] std::vector<std::string_view> SplitClipTokens(std::string_view line);
/// True when the whole token is an int32 ("-" and decimal digits), which is then stored.
bool ParseClipInteger(std::string_view token, int32_t &value);
/// The index of the clip named exactly `name`, or -1.
[[nodiscard]] int32_t FindHdClip(const HdClipTable &table, std::string_view name);
/// Appends a clip to a table unless one of that name exists; the index of the clip of that name.
int32_t AddHdClip(HdClipTable &table, const HdClip &clip);

/// Where frame `frame` (clamped to the clip's frames) lies in the clip's image, and the image's size
/// (columns x the rows the frames fill). For a clip with positive columns and frames only.
struct HdClipCell {
	int32_t x, y, width, height;
	int32_t sheetWidth, sheetHeight;
};
[[nodiscard]] HdClipCell HdClipCellOf(const HdClip &clip, int32_t frame);
/// The image the clip's frames are read from: its path, or its name when the path is empty.
[[nodiscard]] std::string_view HdClipImage(const HdClip &clip);
/// The clip's frame grid fits an image of that size (the grid is refused when it is larger).
[[nodiscard]] bool HdClipFitsImage(const HdClip &clip, int32_t imageWidth, int32_t imageHeight);

} // namespace morvellian
