/*
 * Cuts description lines into fields and checks numbers and paths, answering bad input through the
 * return value; the fields are views into the caller's line, whose text must outlive them.
 */
#include "hd_packs/description_fields.hpp"

#include <algorithm>
#include <charconv>

namespace morvellian {

std::optional<int> ParseDecimalInt(std::string_view field)
{
	const std::string_view digits = field.starts_with('-') ? field.substr(1) : field;
	if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
		return std::nullopt;
	int value = 0;
	// Only digits after an optional "-" get this far, so what can still fail is the range: with a
	// 32-bit int, "2147483648" gives none.
	const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
	if (error != std::errc {} || end != field.data() + field.size())
		return std::nullopt;
	return value;
}

bool IsPackRelativePath(std::string_view file)
{
	if (file.empty() || file.front() == '/' || file.front() == '\\')
		return false;
	if (file.find(':') != std::string_view::npos)
		return false;
	size_t start = 0;
	while (start <= file.size()) {
		// Parts are compared whole: "a/../b" is refused at its second part, while "a..b" is a
		// single part and passes.
		const size_t end = std::min(file.find_first_of("/\\", start), file.size());
		if (file.substr(start, end - start) == "..")
			return false;
		start = end + 1;
	}
	return true;
}

std::vector<std::string_view> SplitDescriptionFields(std::string_view line, std::string_view blanks)
{
	std::vector<std::string_view> fields;
	size_t at = 0;
	while (true) {
		at = line.find_first_not_of(blanks, at);
		if (at == std::string_view::npos)
			break;
		const size_t end = std::min(line.find_first_of(blanks, at), line.size());
		fields.push_back(line.substr(at, end - at));
		at = end;
	}
	return fields;
}

} // namespace morvellian
