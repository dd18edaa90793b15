#pragma once
// Sprite-sheet descriptions: the text file of an HD pack ("hd/ui.txt") that names the pack's sheet images
// and says which rectangle of which sheet replaces frame N of a classic sprite file.
//
// Lines end at LF; a "#" at the start of a line or after a blank begins a comment. Fields are separated by
// spaces, tabs and CR:
//   scale S                        the sheets' scale, 1..8 (4 when absent)
//   sheet ID FILE W H [indexed]    sheet ID (0, 1, 2 ... in order) of W x H pixels, 1..8192
//   frame ASSET N SHEET X Y W H    frame N (0..65535) of the asset key of ASSET
// A bad line is reported with its number and skipped; the rest of the text still counts.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvellian {

struct Sheet {
	/// The image file as written, relative to the pack folder.
	std::string file;
	int32_t width = 0;
	int32_t height = 0;
	/// The image holds palette indices rather than colours.
	bool indexed = false;
};

struct SheetFrame {
	/// -1: this classic frame has no HD replacement.
	int32_t sheet = -1;
	int32_t x = 0;
	int32_t y = 0;
	int32_t w = 0;
	int32_t h = 0;
};

struct SheetDescription {
	int32_t scale = 4;
	std::vector<Sheet> sheets;
	std::unordered_map<std::string, std::vector<SheetFrame>> assets;
	/// "line N: message" per rejected line, in file order.
	std::vector<std::string> errors;
};

[[nodiscard]] SheetDescription ParseSheetDescription(std::string_view text);

/// The lookup key of a classic sprite path: "\" made "/", A-Z lower case, the extension of the last path
/// part removed; a "#" suffix is kept as it is.
[[nodiscard]] std::string NormalizeAssetKey(std::string_view path);

} // namespace morvellian
