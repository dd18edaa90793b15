/*
 * Number scanning, C string joining and ASCII lower-casing, each done byte by byte with no shared
 * state and no use of the locale.
 */
#include "utils/text_parse.hpp"

namespace morvellian {

std::expected<int32_t, ParseIntRangeError> ParseIntInRange(std::string_view text, int32_t minimum, int32_t maximum, std::size_t *end)
{
	std::size_t at = 0;
	const bool negative = !text.empty() && text[0] == '-';
	if (negative)
		++at;
	const std::size_t digitsStart = at;
	// A negative value may reach one past the positive limit.
	const int64_t limit = negative ? 2147483648LL : 2147483647LL;
	int64_t value = 0;
	bool overflow = false;
	for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
		// Later digits are still stepped over, so `end` lands after the whole number, while the
		// value stops growing long before 64 bits run out.
		if (overflow)
			continue;
		value = value * 10 + (text[at] - '0');
		overflow = value > limit;
	}
	// A lone "-" also ends here, and `end` then points before the sign.
	if (at == digitsStart) {
		if (end != nullptr)
			*end = 0;
		return std::unexpected(ParseIntRangeError::NoDigits);
	}
	if (end != nullptr)
		*end = at;
	if (negative)
		value = -value;
	// "-2147483648" passes: 2147483648 equals the negative limit and fits once negated.
	if (overflow || value < minimum || value > maximum)
		return std::unexpected(ParseIntRangeError::OutOfRange);
	return static_cast<int32_t>(value);
}

std::string ConcatCStrings(const char *first, const char *second)
{
	constexpr const char *Null = "(nullptr)";
	std::string joined = first != nullptr ? first : Null;
	joined += second != nullptr ? second : Null;
	return joined;
}

std::string AsciiLowerCopy(std::string_view text)
{
	std::string copy(text);
	for (char &c : copy) {
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	}
	return copy;
}

} // namespace morvellian
