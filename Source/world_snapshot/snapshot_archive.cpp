/*
 * Turns snapshot fields into bytes and back with one set of functions for both directions. The
 * typed coders widen a field to a 32-bit word, CodeWord splits or joins its bytes, and CodeBytes
 * appends to the output or copies from the input. CodeBytes alone moves the read position and
 * detects a short input.
 */
#include "world_snapshot/snapshot_archive.hpp"

#include <cstring>

namespace morvellian {

WorldSnapshotArchive WorldSnapshotArchive::ForWriting()
{
	return WorldSnapshotArchive(false);
}

WorldSnapshotArchive WorldSnapshotArchive::ForReading(std::span<const uint8_t> bytes)
{
	WorldSnapshotArchive archive(true);
	archive.input_ = bytes;
	return archive;
}

bool WorldSnapshotArchive::CodeBytes(void *bytes, std::size_t size)
{
	if (size == 0)
		return true; // an empty block may have no storage at all
	if (!reading_) {
		const auto *from = static_cast<const uint8_t *>(bytes);
		written_.insert(written_.end(), from, from + size);
		return true;
	}
	// Comparing with the remaining length avoids the overflow that position_ + size could have;
	// position_ stays within the input, so the subtraction cannot wrap.
	if (input_.size() - position_ < size) {
		valid_ = false;
		return false;
	}
	std::memcpy(bytes, input_.data() + position_, size);
	position_ += size;
	return true;
}

bool WorldSnapshotArchive::CodeWord(uint32_t &word)
{
	uint8_t bytes[4];
	if (!reading_) {
		// Shifting fixes the byte order whatever the machine's own: 0x01020304 is written as 04 03
		// 02 01.
		for (int i = 0; i < 4; ++i)
			bytes[i] = static_cast<uint8_t>(word >> (8 * i));
		return CodeBytes(bytes, sizeof(bytes));
	}
	if (!CodeBytes(bytes, sizeof(bytes)))
		return false;
	word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16
	    | static_cast<uint32_t>(bytes[3]) << 24;
	return true;
}

namespace {

/// Writes the value widened to 32 bits; reads the low bits back into the field's own width.
template <typename Field, typename Wide>
void CodeNarrow(WorldSnapshotArchive &archive, Field &field)
{
	// Wide decides the extension: an int8_t of -1 goes through int32_t to 0xFFFFFFFF, a uint8_t of
	// 255 through uint32_t to 0x000000FF.
	uint32_t word = static_cast<uint32_t>(static_cast<Wide>(field));
	// CodeWord also returns true when writing, so the reading check keeps a write from touching
	// the field.
	if (archive.CodeWord(word) && archive.reading())
		field = static_cast<Field>(word);
}

} // namespace

void CodeSnapshotInt32(WorldSnapshotArchive &archive, int32_t &field)
{
	CodeNarrow<int32_t, int32_t>(archive, field);
}

void CodeSnapshotInt32(WorldSnapshotArchive &archive, uint32_t &field)
{
	CodeNarrow<uint32_t, uint32_t>(archive, field);
}

void CodeSnapshotInt16(WorldSnapshotArchive &archive, int16_t &field)
{
	CodeNarrow<int16_t, int32_t>(archive, field);
}

void CodeSnapshotUInt16(WorldSnapshotArchive &archive, uint16_t &field)
{
	CodeNarrow<uint16_t, uint32_t>(archive, field);
}

void CodeSnapshotInt8(WorldSnapshotArchive &archive, int8_t &field)
{
	CodeNarrow<int8_t, int32_t>(archive, field);
}

void CodeSnapshotUInt8(WorldSnapshotArchive &archive, uint8_t &field)
{
	CodeNarrow<uint8_t, uint32_t>(archive, field);
}

void CodeSnapshotBool(WorldSnapshotArchive &archive, bool &field)
{
	uint32_t word = field ? 1 : 0;
	if (archive.CodeWord(word) && archive.reading())
		field = word != 0;
}

} // namespace morvellian
