/*
 * Implements the in-memory streams between save records and archive files. A reader takes over a
 * decoded buffer or copies plain bytes; a writer fills a buffer that Flush encodes and stores, at
 * the latest from the destructor, so the archive writer must outlive it.
 */
#include "saves/save_stream.hpp"

#include <algorithm>

#include "saves/archive_services.hpp"

namespace morvellian {

SaveFileReader::SaveFileReader(const std::optional<MpqArchive> &archive, std::string_view name)
{
	if (!archive)
		return;
	if (std::optional<DecodedSaveFile> file = ReadArchiveFile(*archive, name); file)
		*this = SaveFileReader(std::move(*file));
}

SaveFileReader::SaveFileReader(DecodedSaveFile &&file)
    : storage_(std::move(file.data))
    , size_(file.size)
{
}

// One byte is allocated even for size 0, so the storage pointer is never null here.
SaveFileReader::SaveFileReader(const uint8_t *data, std::size_t size)
    : storage_(std::make_unique<std::byte[]>(size == 0 ? 1 : size))
    , size_(size)
{
	if (size != 0)
		std::memcpy(storage_.get(), data, size);
}

int8_t SaveFileReader::ReadClampedInt8(int32_t adjust)
{
	// Widening to 64 bits keeps the addition from overflowing. A stored 200 with adjustment -50
	// gives 150, which is clamped to 127.
	const int64_t value = static_cast<int64_t>(ReadLE<int32_t>()) + adjust;
	return static_cast<int8_t>(std::clamp<int64_t>(value, -128, 127));
}

int32_t SaveFileReader::ReadClampedInt32(int32_t low, int32_t high)
{
	return std::clamp(ReadLE<int32_t>(), low, high);
}

void SaveFileReader::ReadBytes(void *out, std::size_t count)
{
	auto *bytes = static_cast<uint8_t *>(out);
	// Testing the position first prevents the unsigned subtraction from wrapping. With size 10,
	// position 8 and count 4, two bytes are copied, two are zeroed and the position becomes 12.
	const std::size_t held = storage_ != nullptr && position_ < size_ ? std::min(count, size_ - position_) : 0;
	if (held != 0)
		std::memcpy(bytes, Bytes() + position_, held);
	if (count > held)
		std::memset(bytes + held, 0, count - held);
	position_ += count;
}

SaveFileWriter::SaveFileWriter(MpqArchiveWriter &archive, std::string name, std::size_t capacity)
    : archive_(archive)
    , name_(std::move(name))
    , buffer_(std::make_unique<uint8_t[]>(GetEncodedSaveFileLength(capacity)))
    , capacity_(capacity)
{
}

SaveFileWriter::~SaveFileWriter()
{
	Flush();
}

void SaveFileWriter::WriteBytes(const void *data, std::size_t count)
{
	const auto *bytes = static_cast<const uint8_t *>(data);
	for (std::size_t i = 0; i < count; ++i)
		WriteLE<uint8_t>(bytes[i]);
}

void SaveFileWriter::Skip(std::size_t count)
{
	if (position_ < capacity_)
		std::memset(buffer_.get() + position_, 0, std::min(count, capacity_ - position_));
	position_ += count;
}

void SaveFileWriter::Flush()
{
	if (flushed_)
		return;
	flushed_ = true;
	// Skip can move the position beyond the capacity, so the length is cut back to what the buffer
	// holds.
	const std::size_t plain = std::min(position_, capacity_);
	const std::size_t encoded = GetEncodedSaveFileLength(plain);
	EncodeSaveFileData(buffer_.get(), plain, encoded, GetSaveArchivePassword());
	archive_.writeEntry(name_, buffer_.get(), encoded);
	buffer_.reset();
}

} // namespace morvellian
