#pragma once
// CLX sprites: the core's run-length encoding of 8-bit palette sprites, and the views and owners of it.
//
// A frame is a little-endian header (header size, width, height) followed by run commands that cover
// its pixels from the bottom row upwards: 0x00-0x7F a transparent run of c pixels, 0x80-0xBE a fill of
// 191 - c pixels of one colour, 0xBF-0xFF a literal run of 256 - c colours. Frames form sprite lists
// (a count, count + 1 offsets, the frames) and lists form sprite sheets (a table of list offsets).
//
// `ClxSprite`, `ClxSpriteList` and `ClxSpriteSheet` are non-owning views, passed by value. The owners
// `OwnedClxSpriteList` and `OwnedClxSpriteSet` report every release of their buffer to the host render
// hooks before they free it. `IsClxSpriteList` and `CountClxSheetLists` tell lists from sheets;
// `ValidateClxSpriteSet` checks every frame of loaded data before anything draws it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace morvellian {

[[nodiscard]] inline uint16_t ClxReadU16(const uint8_t *p)
{
	return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

[[nodiscard]] inline uint32_t ClxReadU32(const uint8_t *p)
{
	return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
	    | (static_cast<uint32_t>(p[3]) << 24);
}

/// Pixel count of a transparent run (c < 0x80), fill (c < 0xBF) or literal run.
[[nodiscard]] constexpr unsigned ClxRunLength(uint8_t control)
{
	return control < 0x80 ? control : (control < 0xBF ? 191U - control : 256U - control);
}
[[nodiscard]] constexpr bool ClxIsTransparent(uint8_t control) { return control < 0x80; }
[[nodiscard]] constexpr bool ClxIsFill(uint8_t control) { return control >= 0x80 && control < 0xBF; }

/// One frame: its first byte (the header) and the byte count of its run commands.
class ClxSprite {
public:
	ClxSprite(const uint8_t *data, uint32_t pixelDataSize)
	    : data_(data)
	    , pixelDataSize_(pixelDataSize)
	{
	}

	[[nodiscard]] uint16_t width() const { return ClxReadU16(data_ + 2); }
	[[nodiscard]] uint16_t height() const { return ClxReadU16(data_ + 4); }
	[[nodiscard]] uint16_t headerSize() const { return ClxReadU16(data_); }
	/// The first run command.
	[[nodiscard]] const uint8_t *pixelData() const { return data_ + headerSize(); }
	[[nodiscard]] uint32_t pixelDataSize() const { return pixelDataSize_; }
	/// The frame's first byte.
	[[nodiscard]] const uint8_t *data() const { return data_; }

private:
	const uint8_t *data_;
	uint32_t pixelDataSize_;
};

/// A list of frames: u32 count, count + 1 u32 offsets from the list's start (the last is its size), frames.
class ClxSpriteList {
public:
	explicit ClxSpriteList(const uint8_t *data)
	    : data_(data)
	{
	}

	[[nodiscard]] uint32_t numSprites() const { return ClxReadU32(data_); }
	/// Frame i; the caller keeps i below `numSprites`.
	[[nodiscard]] ClxSprite ClxSpriteAt(uint32_t i) const
	{
		const uint32_t begin = spriteOffset(i);
		const uint32_t end = spriteOffset(i + 1);
		const uint8_t *frame = data_ + begin;
		return ClxSprite(frame, end - begin - ClxReadU16(frame));
	}
	[[nodiscard]] ClxSprite operator[](uint32_t i) const { return ClxSpriteAt(i); }
	[[nodiscard]] uint32_t spriteOffset(uint32_t i) const { return ClxReadU32(data_ + 4 + 4 * static_cast<size_t>(i)); }
	/// The list's byte size: the last offset entry.
	[[nodiscard]] uint32_t dataSize() const { return spriteOffset(numSprites()); }
	[[nodiscard]] const uint8_t *data() const { return data_; }

private:
	const uint8_t *data_;
};

/// A sheet of lists: a table of u32 list offsets from the sheet's start, then the lists. The count is not
/// stored in the data.
class ClxSpriteSheet {
public:
	ClxSpriteSheet(const uint8_t *data, uint16_t numLists)
	    : data_(data)
	    , numLists_(numLists)
	{
	}

	[[nodiscard]] uint16_t numLists() const { return numLists_; }
	[[nodiscard]] ClxSpriteList list(uint16_t j) const { return ClxSpriteList(data_ + ClxReadU32(data_ + 4 * j)); }
	[[nodiscard]] ClxSpriteList operator[](uint16_t j) const { return list(j); }
	/// The offset of the last list plus its size.
	[[nodiscard]] uint64_t dataSize() const;
	[[nodiscard]] const uint8_t *data() const { return data_; }

private:
	const uint8_t *data_;
	uint16_t numLists_;
};

/// The byte size of a buffer holding one list (count 0) or a sheet of `numLists` lists, read from at most
/// three header values: a list's last offset entry, or the last list's start plus that list's size (so the
/// lists of a sheet must stand in the order of their offsets). The buffer's offsets must lie inside it,
/// as the loaders check (`ValidateClxSpriteSet`).
[[nodiscard]] uint64_t ClxSheetDataSize(const uint8_t *data, uint16_t numLists);

/// Owns one heap buffer holding a single sprite list. Move-only.
class OwnedClxSpriteList {
public:
	OwnedClxSpriteList() = default;
	explicit OwnedClxSpriteList(std::unique_ptr<uint8_t[]> data)
	    : data_(std::move(data))
	{
	}
	OwnedClxSpriteList(OwnedClxSpriteList &&other) noexcept = default;
	OwnedClxSpriteList &operator=(OwnedClxSpriteList &&other) noexcept;
	OwnedClxSpriteList(const OwnedClxSpriteList &) = delete;
	OwnedClxSpriteList &operator=(const OwnedClxSpriteList &) = delete;
	~OwnedClxSpriteList() { reset(); }

	/// Reports the release and frees the buffer; nothing for an empty owner.
	void reset();
	[[nodiscard]] bool empty() const { return data_ == nullptr; }
	[[nodiscard]] ClxSpriteList list() const { return ClxSpriteList(data_.get()); }
	[[nodiscard]] ClxSprite operator[](uint32_t i) const { return list().ClxSpriteAt(i); }
	[[nodiscard]] const uint8_t *data() const { return data_.get(); }

private:
	std::unique_ptr<uint8_t[]> data_;
};

/// Owns one heap buffer holding a single list (list count 0) or a sheet of k lists. Move-only.
class OwnedClxSpriteSet {
public:
	OwnedClxSpriteSet() = default;
	OwnedClxSpriteSet(std::unique_ptr<uint8_t[]> data, uint16_t numLists)
	    : data_(std::move(data))
	    , numLists_(numLists)
	{
	}
	OwnedClxSpriteSet(OwnedClxSpriteSet &&other) noexcept
	    : data_(std::move(other.data_))
	    , numLists_(other.numLists_)
	{
		other.numLists_ = 0;
	}
	OwnedClxSpriteSet &operator=(OwnedClxSpriteSet &&other) noexcept;
	OwnedClxSpriteSet(const OwnedClxSpriteSet &) = delete;
	OwnedClxSpriteSet &operator=(const OwnedClxSpriteSet &) = delete;
	~OwnedClxSpriteSet() { reset(); }

	void reset();
	[[nodiscard]] bool empty() const { return data_ == nullptr; }
	[[nodiscard]] uint16_t numLists() const { return numLists_; }
	[[nodiscard]] bool isSheet() const { return numLists_ != 0; }
	[[nodiscard]] ClxSpriteList list() const { return ClxSpriteList(data_.get()); }
	[[nodiscard]] ClxSpriteSheet sheet() const { return ClxSpriteSheet(data_.get(), numLists_); }
	/// The list for a facing direction: list (direction) of a sheet, or the single list for every direction.
	[[nodiscard]] ClxSpriteList listFor(uint16_t direction) const { return isSheet() ? sheet().list(direction) : list(); }
	/// The bytes the set holds; none while nothing is loaded.
	[[nodiscard]] uint64_t dataSize() const { return data_ ? ClxSheetDataSize(data_.get(), numLists_) : 0; }
	[[nodiscard]] const uint8_t *data() const { return data_.get(); }

private:
	std::unique_ptr<uint8_t[]> data_;
	uint16_t numLists_ = 0;
};

/// True when `size` bytes at `data` form a sprite list: count >= 1, room for its offsets, offsets
/// non-decreasing from 4 n + 8 and none past `size`.
[[nodiscard]] bool IsClxSpriteList(const uint8_t *data, size_t size);

/// 0 for a sprite list (or anything that is not a sheet); otherwise the number of lists of a sheet.
[[nodiscard]] uint16_t CountClxSheetLists(const uint8_t *data, size_t size);

/// Checks one frame of `size` bytes: a header of at least 6 bytes and run commands that cover exactly
/// width x height pixels, end with the data, and never carry a fill or literal run past its row.
/// Returns an empty text when the frame is sound, else what is wrong.
[[nodiscard]] std::string ValidateClxFrame(const uint8_t *frame, size_t size);

/// Checks a whole list (`numLists` 0) or sheet of `numLists` lists in `size` bytes: the offsets, every
/// list and every frame.
/// Returns an empty text when it is sound, else what is wrong (with the list and frame numbers).
[[nodiscard]] std::string ValidateClxSpriteSet(const uint8_t *data, size_t size, uint16_t numLists);

} // namespace morvellian
