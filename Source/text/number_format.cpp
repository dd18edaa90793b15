/*
 * Formats integers as decimal text with the language's separator between groups of three digits:
 * the formatters split a value into magnitude and sign, write the digits to a stack buffer and
 * hand them to GroupDigits.
 */
#include "text/number_format.hpp"

#include <charconv>
#include <cstdlib>

#include "text/translate.hpp"

namespace morvellian {

char *WriteUnsignedInteger(char *buffer, uint64_t number)
{
	// 20 digits hold every 64-bit value.
	return std::to_chars(buffer, buffer + 20, number).ptr;
}

std::string GroupDigits(std::string_view digits, bool negative, std::string_view separator)
{
	const size_t n = digits.size();
	std::string text;
	if (n <= 3) {
		text.reserve(n + 1);
		if (negative)
			text.push_back('-');
		text.append(digits);
		return text;
	}
	// Seven digits need (7 - 1) / 3 = 2 separators, and the extra one is room for the sign.
	text.reserve(n + 1 + (n - 1) / 3 * separator.size());
	if (negative)
		text.push_back('-');
	// The leading group takes the one to three digits left over, so 1234567 splits into 1, 234 and
	// 567 and the loop finds whole groups.
	const size_t first = n % 3 == 0 ? 3 : n % 3;
	text.append(digits.substr(0, first));
	for (size_t at = first; at < n; at += 3) {
		text.append(separator);
		text.append(digits.substr(at, 3));
	}
	return text;
}

std::string FormatIntegerGrouped(int32_t value)
{
	// The magnitude as unsigned, so that the smallest value has its digits too.
	const uint32_t magnitude = value < 0 ? 0U - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
	char digits[20];
	const char *end = WriteUnsignedInteger(digits, magnitude);
	return GroupDigits({ digits, static_cast<size_t>(end - digits) }, value < 0, TranslateText(","));
}

std::string FormatIntegerGrouped(int64_t value)
{
	// Negating after the cast avoids signed overflow for the smallest int64_t.
	const uint64_t magnitude = value < 0 ? 0U - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
	char digits[20];
	const char *end = WriteUnsignedInteger(digits, magnitude);
	return GroupDigits({ digits, static_cast<size_t>(end - digits) }, value < 0, TranslateText(","));
}

std::string FormatUnsignedGrouped(uint32_t value)
{
	char digits[20];
	const char *end = WriteUnsignedInteger(digits, value);
	return GroupDigits({ digits, static_cast<size_t>(end - digits) }, false, TranslateText(","));
}

} // namespace morvellian
