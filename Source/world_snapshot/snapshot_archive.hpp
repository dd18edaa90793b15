#pragma once
// The field coding of the authoritative world snapshot. One archive either writes (every coded field is
// appended) or reads (from received bytes); each coder codes its field kind in both directions, so the
// writer and the reader share one field list.
//
// Every field takes exactly four bytes, least significant first, whatever its width: narrower values are
// written sign- or zero-extended and read back from their first bytes; a bool is written 1 or 0 and reads
// true when any of its four bytes is set. A read with fewer than four bytes left clears `valid`, leaves
// the field unchanged and does not move the position; later reads still run, and the snapshot's reader
// rejects the snapshot once decoding is done.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvellian {

class WorldSnapshotArchive {
public:
	/// An archive that appends every coded field to its bytes.
	static WorldSnapshotArchive ForWriting();
	/// An archive that reads fields from the bytes (which must outlive it).
	static WorldSnapshotArchive ForReading(std::span<const uint8_t> bytes);

	[[nodiscard]] bool reading() const { return reading_; }
	[[nodiscard]] bool valid() const { return valid_; }
	/// The read position (reading) or the bytes written so far (writing).
	[[nodiscard]] std::size_t position() const { return reading_ ? position_ : written_.size(); }
	[[nodiscard]] const std::vector<uint8_t> &written() const { return written_; }

	/// One four-byte word: appended when writing; when reading, filled from the next four bytes (false,
	/// with `valid` cleared and nothing moved, when fewer are left).
	bool CodeWord(uint32_t &word);
	/// `size` raw bytes (a packed record inside the snapshot), with the same short-read rule.
	bool CodeBytes(void *bytes, std::size_t size);
	/// Marks the bytes read as unusable (a value the reader refuses); later reads still run.
	void Invalidate() { valid_ = false; }

private:
	explicit WorldSnapshotArchive(bool reading)
	    : reading_(reading)
	{
	}

	bool reading_;
	bool valid_ = true;
	std::vector<uint8_t> written_;
	std::span<const uint8_t> input_;
	std::size_t position_ = 0;
};

void CodeSnapshotInt32(WorldSnapshotArchive &archive, int32_t &field);
/// An unsigned 32-bit field (a seed) travels as the same four bytes.
void CodeSnapshotInt32(WorldSnapshotArchive &archive, uint32_t &field);
void CodeSnapshotInt16(WorldSnapshotArchive &archive, int16_t &field);
void CodeSnapshotUInt16(WorldSnapshotArchive &archive, uint16_t &field);
void CodeSnapshotInt8(WorldSnapshotArchive &archive, int8_t &field);
void CodeSnapshotUInt8(WorldSnapshotArchive &archive, uint8_t &field);
void CodeSnapshotBool(WorldSnapshotArchive &archive, bool &field);

} // namespace morvellian
