#pragma once
// The text data table (txtdata\text\textdat.tsv): every spoken or scrolled dialogue text by text id, with
// the speech effect played with it and whether it scrolls. Rows name built-in ids ("TEXT_KING1" ...) or add
// new ones, numbered from 407 in file order (`AddedTextIds`, world/text_ids.hpp).
//
// `LoadTextData` rebuilds the table and the added ids from scratch on every run; every bad cell ends the
// program through the data layer's fatal-error path.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

class DataFile;

struct TextData {
	std::string text;
	bool scrlltxt = false;
	/// The speech effect played with the text; -1 none.
	int16_t sfxnr = 0;
};

/// Indexed by text id: the 407 built-in ids first, then the added ones.
extern std::vector<TextData> TextDataTable;

void LoadTextData();
/// The rows of an opened text file (after its header).
void LoadTextRows(const DataFile &file, std::string_view path);

/// The entry of a text id, or null for an id outside the table.
[[nodiscard]] const TextData *FindTextData(int16_t id);

} // namespace morvellian
