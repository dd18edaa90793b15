/*
 * Decodes the run commands of CEL or CL2 frames and writes the same pixels again as CLX runs,
 * appended to the caller's buffer. `Convert` decides between a plain list and a sheet,
 * `ConvertList` walks a list's frame table and skips the frame headers, and `DecodeRuns` feeds the
 * commands to a `FrameWriter`, which keeps the position in the row. Offsets and heights are filled
 * in once the output has reached them. After an error `out` holds a partial result that the caller
 * has to discard.
 */
#include "render/classic_sprites.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "render/clx_encoding.hpp"

namespace morvellian {

namespace {

enum class ClassicFormat : uint8_t {
	Cel,
	Cl2,
};

/// Collects one frame's pixels into CLX runs: transparent pixels are counted across rows, opaque pixels
/// are gathered until a transparent run or the row's end and then encoded.
class FrameWriter {
public:
	// `width` must not be 0, since positions are divided by it; `ConvertList` refuses such frames
	// first. `pending` is shared by the frames only to reuse its memory.
	FrameWriter(std::vector<uint8_t> &out, std::vector<uint8_t> &pending, unsigned width)
	    : out_(out)
	    , pending_(pending)
	    , width_(width)
	{
		pending_.clear();
	}

	// Only counts, so neighbouring transparent commands merge into one run. With width 10 and
	// column 7, a count of 25 gives 32: three rows more and column 2.
	void Transparent(unsigned count)
	{
		if (count == 0)
			return;
		FlushPending();
		transparent_ += count;
		const uint64_t column = uint64_t { column_ } + count;
		rows_ += column / width_;
		column_ = static_cast<unsigned>(column % width_);
	}

	/// `count` opaque pixels: the bytes at `pixels`, or `count` times `fill` when `pixels` is null.
	void Opaque(const uint8_t *pixels, uint8_t fill, unsigned count)
	{
		if (count == 0)
			return;
		// When opaque pixels follow opaque ones the count is 0, and this call must then add no
		// bytes: `pending_` still holds pixels that belong before them.
		AppendClxTransparentRun(transparent_, out_);
		transparent_ = 0;
		while (count > 0) {
			// With width 10 and column 7, five pixels are split: three complete the row and are
			// encoded, two begin the next.
			const unsigned take = std::min(count, width_ - column_);
			if (pixels != nullptr) {
				pending_.insert(pending_.end(), pixels, pixels + take);
				pixels += take;
			} else {
				pending_.insert(pending_.end(), take, fill);
			}
			count -= take;
			column_ += take;
			if (column_ == width_) {
				FlushPending();
				++rows_;
				column_ = 0;
			}
		}
	}

	/// Ends the frame; a last row the data leaves short is filled with transparent pixels. The frame's
	/// height.
	uint64_t Finish()
	{
		FlushPending();
		// The padding also counts the short row: at width 10 and column 4, six pixels bring
		// `rows_` up by one. A frame without pixels has height 0.
		if (column_ != 0)
			Transparent(width_ - column_);
		AppendClxTransparentRun(transparent_, out_);
		transparent_ = 0;
		return rows_;
	}

private:
	// `pending_` holds pixels of a single row at most, which keeps an encoded run from crossing a
	// row end.
	void FlushPending()
	{
		if (pending_.empty())
			return;
		AppendClxOpaquePixels(pending_, out_);
		pending_.clear();
	}

	std::vector<uint8_t> &out_;
	std::vector<uint8_t> &pending_;
	unsigned width_;
	unsigned column_ = 0;
	unsigned transparent_ = 0;
	// 64 bits wide, so a very tall frame is still seen as too tall by the check in `ConvertList`.
	uint64_t rows_ = 0;
};

/// Decodes the run commands of one frame (after its header) into the writer.
std::expected<void, std::string> DecodeRuns(ClassicFormat format, const uint8_t *p, const uint8_t *end, FrameWriter &writer)
{
	while (p < end) {
		const uint8_t control = *p++;
		if (format == ClassicFormat::Cel) {
			// CEL: 0x80 to 0xFF skip 256 minus the value, so 0xFE skips 2 pixels; lower values
			// give the number of literal bytes that follow.
			if (control >= 0x80) {
				writer.Transparent(256U - control);
				continue;
			}
			if (static_cast<size_t>(end - p) < control)
				return std::unexpected(fmt::format("a run of {} pixels reaches past the frame's end", control));
			writer.Opaque(p, 0, control);
			p += control;
			continue;
		}
		// CL2 has three ranges: up to 0x7F the value itself is a transparent count, 0x80 to 0xBE
		// repeat one colour 63 down to 1 times, and 0xBF to 0xFF introduce 65 down to 1 literal
		// bytes.
		if (control < 0x80) {
			writer.Transparent(control);
		} else if (control < 0xBF) {
			if (p == end)
				return std::unexpected("a fill run has no colour before the frame's end");
			writer.Opaque(nullptr, *p++, 191U - control);
		} else {
			const unsigned count = 256U - control;
			if (static_cast<size_t>(end - p) < count)
				return std::unexpected(fmt::format("a run of {} pixels reaches past the frame's end", count));
			writer.Opaque(p, 0, count);
			p += count;
		}
	}
	return {};
}

/// Converts one list that starts at `list` with `available` bytes up to the end of the data.
std::expected<void, std::string> ConvertList(ClassicFormat format, const uint8_t *list, size_t available, ClxFrameWidths widths,
    std::vector<uint8_t> &out, std::vector<uint8_t> &pending)
{
	if (available < 8)
		return std::unexpected(fmt::format("a list of {} bytes has no frame table", available));
	const uint32_t count = ClxReadU32(list);
	if (count == 0)
		return std::unexpected("the list has no frames");
	// The table is the count, one offset per frame and a closing offset: 3 frames take 5 values,
	// 20 bytes. Dividing `available` avoids a product that could overflow.
	if (uint64_t { count } + 2 > available / 4)
		return std::unexpected(fmt::format("the table of {} frames reaches past the data's end", count));
	const size_t listStart = out.size();
	// Reserves the table, filled in as the frames are written. Growing `out` may move its memory,
	// so places in it are kept as indexes, not pointers.
	out.resize(listStart + 4 * (size_t { count } + 2));
	PutClxU32(out, listStart, count);
	for (uint32_t frame = 0; frame < count; ++frame) {
		const uint32_t begin = ClxReadU32(list + 4 + 4 * size_t { frame });
		const uint32_t end = ClxReadU32(list + 8 + 4 * size_t { frame });
		if (begin > end || end > available)
			return std::unexpected(fmt::format("frame {}: its bytes {}..{} lie outside the list's {} bytes", frame, begin, end, available));
		const uint16_t width = widths.at(frame);
		if (width == 0)
			return std::unexpected(fmt::format("frame {} has no width", frame));
		const uint8_t *p = list + begin;
		const uint8_t *frameEnd = list + end;
		const size_t frameSize = end - begin;
		if (format == ClassicFormat::Cl2) {
			if (frameSize < 2)
				return std::unexpected(fmt::format("frame {} has no header", frame));
			const uint16_t headerSize = ClxReadU16(p);
			// The header's size includes its own two bytes, hence the minimum of 2.
			if (headerSize < 2 || headerSize > frameSize)
				return std::unexpected(fmt::format("frame {}: a header of {} bytes in a frame of {}", frame, headerSize, frameSize));
			p += headerSize;
		} else if (frameSize >= 10 && ClxReadU16(p) == 10) {
			p += 10;
		}
		PutClxU32(out, listStart + 4 * (size_t { frame } + 1), static_cast<uint32_t>(out.size() - listStart));
		const size_t header = out.size();
		// Six header bytes: size, width and height. The height is known only after decoding and is
		// written then.
		out.resize(header + 6);
		PutClxU16(out, header, 6);
		PutClxU16(out, header + 2, width);
		FrameWriter writer(out, pending, width);
		if (std::expected<void, std::string> decoded = DecodeRuns(format, p, frameEnd, writer); !decoded)
			return std::unexpected(fmt::format("frame {}: {}", frame, decoded.error()));
		const uint64_t height = writer.Finish();
		if (height > std::numeric_limits<uint16_t>::max())
			return std::unexpected(fmt::format("frame {} is {} rows tall", frame, height));
		PutClxU16(out, header + 4, static_cast<uint16_t>(height));
		// Checked after each frame, so that the next offset, cast to 32 bits, is still exact.
		if (out.size() - listStart > std::numeric_limits<uint32_t>::max())
			return std::unexpected("the converted list is larger than 4 GiB");
	}
	PutClxU32(out, listStart + 4 * (size_t { count } + 1), static_cast<uint32_t>(out.size() - listStart));
	return {};
}

std::expected<uint16_t, std::string> Convert(ClassicFormat format, const uint8_t *data, size_t size, ClxFrameWidths widths, std::vector<uint8_t> &out)
{
	if (size < 8)
		return std::unexpected(fmt::format("{} bytes are no sprite data", size));
	std::vector<uint8_t> pending;
	pending.reserve(4096);
	out.reserve(out.size() + size + size / 2);
	const uint32_t first = ClxReadU32(data);
	// The place of a list's closing offset: byte 16 for 3 frames. In 64 bits a huge first value
	// cannot wrap around and pass the size check below.
	const uint64_t endEntry = 4 * uint64_t { first } + 4;
	if (endEntry + 4 <= size && ClxReadU32(data + endEntry) == size) {
		if (std::expected<void, std::string> list = ConvertList(format, data, size, widths, out, pending); !list)
			return std::unexpected(std::move(list.error()));
		return 0;
	}
	if (first % 4 != 0 || first < 4 || first > size || first / 4 > std::numeric_limits<uint16_t>::max())
		return std::unexpected(fmt::format("the data is neither a frame list nor a sheet (first value {})", first));
	// In a sheet the first value is the offset of the first list, which is also the size of the
	// offset table: 32 means 8 lists.
	const uint16_t lists = static_cast<uint16_t>(first / 4);
	const size_t sheetStart = out.size();
	out.resize(sheetStart + 4 * size_t { lists });
	for (uint16_t i = 0; i < lists; ++i) {
		const uint32_t offset = ClxReadU32(data + 4 * size_t { i });
		if (offset > size)
			return std::unexpected(fmt::format("list {} starts at {}, past the data's {} bytes", i, offset, size));
		PutClxU32(out, sheetStart + 4 * size_t { i }, static_cast<uint32_t>(out.size() - sheetStart));
		// A sheet stores no list sizes, so each list may reach to the end of the data; one that
		// starts exactly there is refused for having no table. Frame widths count from entry 0
		// again in each list.
		if (std::expected<void, std::string> list = ConvertList(format, data + offset, size - offset, widths, out, pending); !list)
			return std::unexpected(fmt::format("list {}: {}", i, list.error()));
		if (out.size() - sheetStart > std::numeric_limits<uint32_t>::max())
			return std::unexpected("the converted sheet is larger than 4 GiB");
	}
	return lists;
}

} // namespace

std::expected<uint16_t, std::string> ConvertCelToClx(const uint8_t *data, size_t size, ClxFrameWidths widths, std::vector<uint8_t> &out)
{
	return Convert(ClassicFormat::Cel, data, size, widths, out);
}

std::expected<uint16_t, std::string> ConvertCl2ToClx(const uint8_t *data, size_t size, ClxFrameWidths widths, std::vector<uint8_t> &out)
{
	return Convert(ClassicFormat::Cl2, data, size, widths, out);
}

} // namespace morvellian
