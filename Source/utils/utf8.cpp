#include "utils/utf8.hpp"

#include <cstring>

namespace morvellian {

namespace {

/// One step of the decoder: the code point at `position`, or U+FFFD for an ill-formed part (then
/// `wellFormed` is false), with the position moved past what was taken.
uint32_t DecodeStep(const uint8_t *bytes, std::size_t length, std::size_t &position, bool &wellFormed)
{
	wellFormed = false;
	const uint8_t lead = bytes[position++];
	if (lead < 0x80) {
		wellFormed = true;
		return lead;
	}
	// The sequence class of the lead byte: its length, the range of its second byte and its value bits.
	std::size_t count;
	uint8_t secondLow = 0x80;
	uint8_t secondHigh = 0xBF;
	uint32_t value;
	if (lead >= 0xC2 && lead <= 0xDF) {
		count = 2;
		value = lead & 0x1F;
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		count = 3;
		value = lead & 0x0F;
		if (lead == 0xE0)
			secondLow = 0xA0; // overlong forms
		else if (lead == 0xED)
			secondHigh = 0x9F; // surrogates
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		count = 4;
		value = lead & 0x07;
		if (lead == 0xF0)
			secondLow = 0x90; // overlong forms
		else if (lead == 0xF4)
			secondHigh = 0x8F; // above U+10FFFF
	} else {
		return Utf8Replacement;
	}
	for (std::size_t k = 1; k < count; ++k) {
		if (position >= length)
			return Utf8Replacement; // cut short: the bytes present are one ill-formed part
		const uint8_t next = bytes[position];
		const uint8_t low = k == 1 ? secondLow : 0x80;
		const uint8_t high = k == 1 ? secondHigh : 0xBF;
		if (next < low || next > high)
			return Utf8Replacement; // the byte is not consumed: it starts the next code point
		value = (value << 6) | (next & 0x3F);
		++position;
	}
	wellFormed = true;
	return value;
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
	const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
	std::size_t position = 0;
	while (position < text.size()) {
		bool wellFormed;
		DecodeStep(bytes, text.size(), position, wellFormed);
		if (!wellFormed)
			return false;
	}
	return true;
}

uint32_t DecodeUtf8CodePoint(const uint8_t *bytes, std::size_t length, std::size_t &position)
{
	if (position >= length)
		return Utf8EndOfData;
	bool wellFormed;
	return DecodeStep(bytes, length, position, wellFormed);
}

char32_t DecodeFirstUtf8CodePoint(std::string_view text, std::size_t &length)
{
	length = 0;
	return static_cast<char32_t>(DecodeUtf8CodePoint(reinterpret_cast<const uint8_t *>(text.data()), text.size(), length));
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
