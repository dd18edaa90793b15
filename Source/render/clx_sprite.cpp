/*
 * Measures, owns and checks sprite buffers. A buffer's size is not stored beside it but read back
 * from its own offset tables; the owners do this when they report a release, so the report has to
 * come before the bytes are freed. The checks build on each other: the structural test of a list
 * serves both the telling of lists from sheets and the full validation, which then walks the runs
 * of each frame.
 */
#include "render/clx_sprite.hpp"

#include <fmt/format.h>

#include "render/sprite_data_release.hpp"

namespace morvellian {

uint64_t ClxSpriteSheet::dataSize() const
{
	return ClxSheetDataSize(data_, numLists_);
}

uint64_t ClxSheetDataSize(const uint8_t *data, uint16_t numLists)
{
	// A list's size is its last offset entry, at 4 + 4 N (taken modulo 2^32 like every offset).
	const auto listSize = [](const uint8_t *list) {
		const uint32_t frames = ClxReadU32(list);
		return ClxReadU32(list + static_cast<uint32_t>(4 + 4 * frames));
	};
	if (numLists == 0)
		return listSize(data);
	// The subtraction relies on count 0 having returned above; the sum is 64-bit, so a start near
	// 2^32 does not wrap.
	const uint32_t lastStart = ClxReadU32(data + 4 * static_cast<size_t>(numLists - 1));
	return uint64_t { lastStart } + listSize(data + lastStart);
}

OwnedClxSpriteList &OwnedClxSpriteList::operator=(OwnedClxSpriteList &&other) noexcept
{
	// Self-assignment must be caught, because reset would free the very buffer about to be moved.
	if (this != &other) {
		reset();
		data_ = std::move(other.data_);
	}
	return *this;
}

void OwnedClxSpriteList::reset()
{
	if (data_ == nullptr)
		return;
	NotifySpriteDataFreed(data_.get(), ClxSheetDataSize(data_.get(), 0));
	data_.reset();
}

OwnedClxSpriteSet &OwnedClxSpriteSet::operator=(OwnedClxSpriteSet &&other) noexcept
{
	if (this != &other) {
		reset();
		data_ = std::move(other.data_);
		numLists_ = other.numLists_;
		other.numLists_ = 0;
	}
	return *this;
}

void OwnedClxSpriteSet::reset()
{
	if (data_ == nullptr)
		return;
	// numLists_ must still hold its count here, since dataSize uses it to tell a list from a
	// sheet.
	NotifySpriteDataFreed(data_.get(), dataSize());
	data_.reset();
	numLists_ = 0;
}

bool IsClxSpriteList(const uint8_t *data, size_t size)
{
	if (data == nullptr || size < 8)
		return false;
	// Held in 64 bits so that 4 * n + 8 cannot wrap for a huge count. One frame puts the end of
	// the offset table at 12, the lowest first offset then accepted.
	const uint64_t n = ClxReadU32(data);
	if (n == 0 || size < 4 * n + 8)
		return false;
	uint64_t previous = 4 * n + 8;
	for (uint64_t i = 0; i <= n; ++i) {
		const uint64_t offset = ClxReadU32(data + 4 + 4 * i);
		if (offset < previous || offset > size)
			return false;
		previous = offset;
	}
	return true;
}

uint16_t CountClxSheetLists(const uint8_t *data, size_t size)
{
	if (IsClxSpriteList(data, size))
		return 0;
	if (data == nullptr || size < 8)
		return 0;
	// With no stored count, the first list's offset doubles as the table's size: 32 means 8 lists.
	// At least two entries are required, and 0x3FFFF caps the count at 65535, so the cast at the
	// end loses nothing.
	const uint32_t first = ClxReadU32(data);
	if (first < 8 || first % 4 != 0 || first > size || first > 0x3FFFF)
		return 0;
	const uint32_t k = first / 4;
	for (uint32_t j = 0; j < k; ++j) {
		const uint64_t begin = ClxReadU32(data + 4 * j);
		const uint64_t end = j + 1 < k ? ClxReadU32(data + 4 * (j + 1)) : size;
		if (begin < first || begin > end || end > size || end - begin < 8)
			return 0;
		if (!IsClxSpriteList(data + begin, end - begin))
			return 0;
	}
	return static_cast<uint16_t>(k);
}

std::string ValidateClxFrame(const uint8_t *frame, size_t size)
{
	if (size < 6)
		return fmt::format("frame of {} bytes has no header", size);
	const uint16_t headerSize = ClxReadU16(frame);
	const unsigned width = ClxReadU16(frame + 2);
	const unsigned height = ClxReadU16(frame + 4);
	if (headerSize < 6 || headerSize > size)
		return fmt::format("header size {} of a {}-byte frame", headerSize, size);
	const uint8_t *p = frame + headerSize;
	const uint8_t *end = frame + size;
	const uint64_t total = static_cast<uint64_t>(width) * height;
	// Also keeps width from being 0 at the modulo below, since a frame without pixels never enters
	// the loop.
	if (total == 0 && p != end)
		return fmt::format("{} x {} frame carries run data", width, height);
	uint64_t covered = 0;
	while (p < end) {
		const uint8_t control = *p;
		const unsigned n = ClxRunLength(control);
		if (covered + n > total)
			return fmt::format("runs cover more than {} x {} pixels", width, height);
		if (ClxIsTransparent(control)) {
			++p;
		} else {
			// At width 32 with 40 pixels covered, column is 8: a fill 0xA0 of 31 pixels would end
			// at 39 and is refused, while a literal 0xF0 of 16 ends at 24 and takes 17 bytes.
			const unsigned column = static_cast<unsigned>(covered % width);
			if (column + n > width)
				return fmt::format("run of {} pixels at column {} crosses the end of a {}-pixel row", n, column, width);
			const size_t bytes = ClxIsFill(control) ? 2 : 1 + size_t { n };
			if (static_cast<size_t>(end - p) < bytes)
				return "run colours reach past the end of the frame";
			p += bytes;
		}
		covered += n;
	}
	if (covered != total)
		return fmt::format("runs cover {} of {} x {} pixels", covered, width, height);
	return {};
}

namespace {

std::string ValidateList(const uint8_t *data, size_t size)
{
	if (!IsClxSpriteList(data, size))
		return "not a sprite list";
	const ClxSpriteList list(data);
	const uint32_t n = list.numSprites();
	for (uint32_t i = 0; i < n; ++i) {
		const uint32_t begin = list.spriteOffset(i);
		std::string error = ValidateClxFrame(data + begin, list.spriteOffset(i + 1) - begin);
		if (!error.empty())
			return fmt::format("frame {}: {}", i, error);
	}
	return {};
}

} // namespace

std::string ValidateClxSpriteSet(const uint8_t *data, size_t size, uint16_t numLists)
{
	if (numLists == 0)
		return ValidateList(data, size);
	const size_t table = 4 * size_t { numLists };
	if (data == nullptr || size < table)
		return fmt::format("no room for the offsets of {} sprite lists", numLists);
	for (uint16_t j = 0; j < numLists; ++j) {
		const uint32_t begin = ClxReadU32(data + 4 * j);
		// The last list has no successor, so it runs to the end of the data.
		const uint64_t end = j + 1 < numLists ? ClxReadU32(data + 4 * (j + 1)) : size;
		if (begin < table || begin > end || end > size)
			return fmt::format("list {}: offset {} out of order", j, begin);
		std::string error = ValidateList(data + begin, static_cast<size_t>(end - begin));
		if (!error.empty())
			return fmt::format("list {}: {}", j, error);
	}
	return {};
}

} // namespace morvellian
