/*
 * Reads the pixel size of a PNG or WebP image from its leading bytes. `ReadHdImageHeader` picks
 * the format by signature, the format's reader checks lengths before it touches a field, and
 * `Sized` makes the final range check. Whatever fails on the way gives an empty result.
 */
#include "hd/image_header.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace morvellian {

namespace {

// Starts at the last byte, which is the highest: 1A 02 00 gives 0x00021A, or 538. Callers check
// the length first.
uint32_t Little(std::span<const uint8_t> bytes, size_t at, int count)
{
	uint32_t value = 0;
	for (int i = count - 1; i >= 0; --i)
		value = value << 8 | bytes[at + static_cast<size_t>(i)];
	return value;
}

uint32_t Big32(std::span<const uint8_t> bytes, size_t at)
{
	return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 | static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

bool Has(std::span<const uint8_t> bytes, size_t at, std::string_view text)
{
	return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

std::optional<HdImageHeader> Sized(HdImageFormat format, uint32_t width, uint32_t height)
{
	// The upper limit keeps the casts to int32_t from turning negative.
	if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
		return std::nullopt;
	return HdImageHeader { format, static_cast<int32_t>(width), static_cast<int32_t>(height) };
}

std::optional<HdImageHeader> ReadPng(std::span<const uint8_t> head)
{
	// Width and height fill bytes 16 to 23, so 24 bytes are enough.
	if (head.size() < 24 || !Has(head, 12, "IHDR"))
		return std::nullopt;
	return Sized(HdImageFormat::Png, Big32(head, 16), Big32(head, 20));
}

std::optional<HdImageHeader> ReadWebp(std::span<const uint8_t> head, uint64_t fileSize)
{
	constexpr size_t Payload = 20;
	if (head.size() < Payload || !Has(head, 8, "WEBP"))
		return std::nullopt;
	// The sums are 64-bit because a size near 0xFFFFFFFF plus 8 would wrap in 32 bits.
	const uint64_t riffEnd = uint64_t { Little(head, 4, 4) } + 8;
	const uint64_t chunkEnd = Payload + uint64_t { Little(head, 16, 4) };
	// A file shorter than its RIFF header says was cut off; the first chunk must lie inside the RIFF.
	if (riffEnd > fileSize || chunkEnd > riffEnd)
		return std::nullopt;
	const uint64_t chunkSize = chunkEnd - Payload;
	if (Has(head, 12, "VP8X")) {
		if (chunkSize < 10 || head.size() < Payload + 10)
			return std::nullopt;
		// The canvas size is stored less one, so 1919 means 1920.
		return Sized(HdImageFormat::Webp, Little(head, 24, 3) + 1, Little(head, 27, 3) + 1);
	}
	if (Has(head, 12, "VP8L")) {
		if (chunkSize < 5 || head.size() < Payload + 5 || head[Payload] != 0x2F)
			return std::nullopt;
		const uint32_t bits = Little(head, Payload + 1, 4);
		// The top three bits are the format version, which must be 0. Below them, two 14-bit
		// fields hold width and height, each less one.
		if ((bits >> 29) != 0)
			return std::nullopt;
		return Sized(HdImageFormat::Webp, (bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1);
	}
	if (Has(head, 12, "VP8 ")) {
		constexpr uint8_t StartCode[] = { 0x9D, 0x01, 0x2A };
		// A set lowest bit marks a frame that is not a key frame and so carries no size.
		if (chunkSize < 10 || head.size() < Payload + 10 || (head[Payload] & 1) != 0
		    || !std::equal(std::begin(StartCode), std::end(StartCode), head.begin() + Payload + 3))
			return std::nullopt;
		// The upper two bits of each field are a scaling hint, so only 14 are kept.
		return Sized(HdImageFormat::Webp, Little(head, Payload + 6, 2) & 0x3FFF, Little(head, Payload + 8, 2) & 0x3FFF);
	}
	return std::nullopt;
}

} // namespace

std::optional<HdImageHeader> ReadHdImageHeader(std::span<const uint8_t> head, uint64_t fileSize)
{
	head = head.first(std::min(head.size(), HdImageHeaderBytes));
	if (Has(head, 0, "\x89PNG\r\n\x1A\n"))
		return ReadPng(head);
	if (Has(head, 0, "RIFF"))
		return ReadWebp(head, fileSize);
	return std::nullopt;
}

} // namespace morvellian
