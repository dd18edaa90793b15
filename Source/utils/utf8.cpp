#include "utils/utf8.hpp"

#include <cstring>

namespace morvellian {

namespace {

/// The code point of the sequence at the start of a non-empty text and its length; false for a byte that
/// starts no valid sequence (overlong forms, surrogates and values above U+10FFFF are not valid).
bool DecodeSequence(std::string_view text, char32_t &value, std::size_t &length)
{
	const auto lead = static_cast<unsigned char>(text[0]);
	if (lead < 0x80) {
		value = lead;
		length = 1;
		return true;
	}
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
	if (text.size() < length)
		return false;
	for (std::size_t k = 1; k < length; ++k) {
		const auto next = static_cast<unsigned char>(text[k]);
		if ((next & 0xC0) != 0x80)
			return false;
		value = (value << 6) | (next & 0x3F);
	}
	return !((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF));
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
	std::size_t i = 0;
	while (i < text.size()) {
		char32_t value;
		std::size_t length;
		if (!DecodeSequence(text.substr(i), value, length))
			return false;
		i += length;
	}
	return true;
}

char32_t DecodeFirstUtf8(std::string_view text, std::size_t &length)
{
	char32_t value;
	if (DecodeSequence(text, value, length))
		return value;
	length = 1;
	return U'\uFFFD';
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
