#pragma once
// The read and write streams of every file inside a save archive.
//
// `SaveFileReader` holds one whole decoded file and hands out fixed-width values in order; a read past the
// end yields 0 and leaves the position, so a short file loads as if its missing tail were zeros (skips still
// move the position). `SaveFileWriter` collects one file's values in memory, drops what does not fit its
// capacity, and stores the encoded bytes under its name when it goes out of scope (or when `Flush` is
// called). Values are little-endian unless a record says big-endian; the streams add no filler.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "saves/save_archives.hpp"

namespace morvellian {

class SaveFileReader {
public:
	SaveFileReader() = default;
	/// Reads and decodes the named file of the archive; without an archive, or when the file is missing or
	/// does not decode, the reader holds nothing.
	SaveFileReader(const std::optional<MpqArchive> &archive, std::string_view name);
	/// A reader over a decoded file, whose buffer it keeps.
	explicit SaveFileReader(DecodedSaveFile &&file);
	/// A reader over a copy of plain bytes (tests, and files read some other way).
	SaveFileReader(const uint8_t *data, std::size_t size);

	[[nodiscard]] bool IsValid(std::size_t count = 1) const { return storage_ != nullptr && size_ >= position_ + count; }
	[[nodiscard]] std::size_t Size() const { return size_; }
	[[nodiscard]] std::size_t Position() const { return position_; }
	/// The decoded bytes (null when the reader holds nothing).
	[[nodiscard]] const uint8_t *Data() const { return Bytes(); }
	void Seek(std::size_t position) { position_ = position; }

	template <typename T>
	T ReadLE()
	{
		static_assert(std::is_integral_v<T>);
		if (!IsValid(sizeof(T)))
			return 0;
		const uint8_t *bytes = Bytes() + position_;
		std::make_unsigned_t<T> value = 0;
		for (std::size_t i = 0; i < sizeof(T); ++i)
			value |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i));
		position_ += sizeof(T);
		return static_cast<T>(value);
	}
	template <typename T>
	T ReadBE()
	{
		static_assert(sizeof(T) == 4);
		if (!IsValid(4))
			return 0;
		const uint8_t *bytes = Bytes() + position_;
		const uint32_t value = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 | static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
		position_ += 4;
		return static_cast<T>(value);
	}
	bool ReadBool8() { return ReadLE<uint8_t>() != 0; }
	bool ReadBool32() { return ReadLE<uint32_t>() != 0; }
	/// An i32 plus the adjustment, clamped to -128..127.
	int8_t ReadClampedInt8(int32_t adjust);
	/// An i32 clamped to the range.
	int32_t ReadClampedInt32(int32_t low, int32_t high);
	/// Copies count bytes; what lies past the end reads as zeros (the position moves by count).
	void ReadBytes(void *out, std::size_t count);
	void Skip(std::size_t count) { position_ += count; }

private:
	[[nodiscard]] const uint8_t *Bytes() const { return reinterpret_cast<const uint8_t *>(storage_.get()); }

	std::unique_ptr<std::byte[]> storage_;
	std::size_t size_ = 0;
	std::size_t position_ = 0;
};

class SaveFileWriter {
public:
	SaveFileWriter(MpqArchiveWriter &archive, std::string name, std::size_t capacity);
	/// Stores the file unless it was flushed already.
	~SaveFileWriter();
	SaveFileWriter(const SaveFileWriter &) = delete;
	SaveFileWriter &operator=(const SaveFileWriter &) = delete;

	template <typename T>
	void WriteLE(T value)
	{
		static_assert(std::is_integral_v<T>);
		if (position_ + sizeof(T) > capacity_)
			return;
		const auto bits = static_cast<std::make_unsigned_t<T>>(value);
		for (std::size_t i = 0; i < sizeof(T); ++i)
			buffer_[position_ + i] = static_cast<uint8_t>(bits >> (8 * i));
		position_ += sizeof(T);
	}
	template <typename T>
	void WriteBE(T value)
	{
		static_assert(sizeof(T) == 4);
		if (position_ + 4 > capacity_)
			return;
		const auto bits = static_cast<uint32_t>(value);
		buffer_[position_] = static_cast<uint8_t>(bits >> 24);
		buffer_[position_ + 1] = static_cast<uint8_t>(bits >> 16);
		buffer_[position_ + 2] = static_cast<uint8_t>(bits >> 8);
		buffer_[position_ + 3] = static_cast<uint8_t>(bits);
		position_ += 4;
	}
	void WriteBool8(bool value) { WriteLE<uint8_t>(value ? 1 : 0); }
	void WriteBool32(bool value) { WriteLE<uint32_t>(value ? 1 : 0); }
	void WriteBytes(const void *data, std::size_t count);
	/// count zero bytes; those at or beyond the capacity are not stored, the position still moves.
	void Skip(std::size_t count);

	[[nodiscard]] std::size_t Position() const { return position_; }
	/// Encodes what was written and stores it under the name; later writes are dropped.
	void Flush();

private:
	MpqArchiveWriter &archive_;
	std::string name_;
	std::unique_ptr<uint8_t[]> buffer_;
	std::size_t capacity_;
	std::size_t position_ = 0;
	bool flushed_ = false;
};

} // namespace morvellian
