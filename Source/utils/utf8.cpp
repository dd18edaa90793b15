#include "utils/utf8.hpp"

#include <algorithm>
#include <cstring>

namespace morvellian {

bool IsValidUtf8(std::string_view text)
{
	size_t i = 0;
	while (i < text.size()) {
		const auto lead = static_cast<unsigned char>(text[i]);
		if (lead < 0x80) {
			++i;
			continue;
		}
		size_t length;
		char32_t value;
		if (lead >= 0xC2 && lead <= 0xDF) {
			length = 2;
			value = lead & 0x1F;
		} else if (lead >= 0xE0 && lead <= 0xEF) {
			length = 3;
			value = lead & 0x0F;
		} else if (lead >= 0xF0 && lead <= 0xF4) {
			length = 4;
			value = lead & 0x07;
		} else {
			return false;
		}
		if (text.size() - i < length)
			return false;
		for (size_t k = 1; k < length; ++k) {
			const auto next = static_cast<unsigned char>(text[i + k]);
			if ((next & 0xC0) != 0x80)
				return false;
			value = (value << 6) | (next & 0x3F);
		}
		if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF
		    || (value >= 0xD800 && value <= 0xDFFF))
			return false;
		i += length;
	}
	return true;
}

DecodedCodePoint DecodeUtf8CodePoint(std::string_view text)
{
	if (text.empty())
		return { 0, 1 };
	const auto lead = static_cast<unsigned char>(text[0]);
	std::size_t length = 1;
	char32_t value = lead;
	if (lead >= 0xC0 && lead <= 0xDF) {
		length = 2;
		value = lead & 0x1F;
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		length = 3;
		value = lead & 0x0F;
	} else if (lead >= 0xF0 && lead <= 0xF7) {
		length = 4;
		value = lead & 0x07;
	}
	length = std::min(length, text.size());
	for (std::size_t k = 1; k < length; ++k)
		value = (value << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
	return { value, length };
}

std::string_view TruncateUtf8View(std::string_view text, std::size_t size)
{
	if (text.size() <= size)
		return text;
	std::size_t count = size;
	// Move the cut back while the first byte left out continues a sequence.
	while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80)
		--count;
	return text.substr(0, count);
}

void CopyUtf8Truncated(char *dest, std::string_view source, std::size_t size)
{
	const std::string_view kept = TruncateUtf8View(source, size - 1);
	std::memcpy(dest, kept.data(), kept.size());
	dest[kept.size()] = '\0';
}

} // namespace morvellian
