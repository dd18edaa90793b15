/*
 * Reads a frame stored at an offset inside a larger file and decodes its chunks. read_blte_chunks
 * checks the header and yields each chunk's place and sizes, read_blte_chunk fetches the stored
 * bytes of one, and the decode functions turn those into output, choosing by the first byte
 * between a plain copy ('N') and a zlib stream ('Z'). A chunk with a stated size is inflated in
 * one call by a decompressor kept per thread; one without is inflated as a growing stream. Output
 * is held to the caller's limit on both paths.
 */
#include "casc/blte.hpp"

#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace casc {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Moves the stream's position, so callers sharing one FILE must not interleave calls. A short read
// counts as failure.
bool read_at(std::FILE* file, std::uint64_t offset, std::span<std::uint8_t> out) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return out.empty() || std::fread(out.data(), 1, out.size(), file) == out.size();
}

Error damaged(std::string text) { return Error{bad_format, std::move(text)}; }

}  // namespace

std::expected<std::vector<BlteChunk>, Error> read_blte_chunks(std::FILE* file, std::uint64_t offset,
                                                              std::uint64_t length) {
  std::uint8_t head[12];
  if (length < 8 || !read_at(file, offset, std::span(head, 8)))
    return std::unexpected(damaged("truncated frame header"));
  if (head[0] != 'B' || head[1] != 'L' || head[2] != 'T' || head[3] != 'E') {
    return std::unexpected(damaged("missing frame signature"));
  }
  const std::uint32_t header_size = be32(head + 4);
  std::vector<BlteChunk> chunks;
  // No table: the rest of the frame is a single chunk. Its last field is 0, the value
  // decode_blte_chunk takes as "size not stated".
  if (header_size == 0) {
    if (length <= 8 || length - 8 > 0xFFFFFFFFull) return std::unexpected(damaged("bad frame size"));
    chunks.push_back({offset + 8, static_cast<std::uint32_t>(length - 8), 0});
    return chunks;
  }
  // The size is checked against the frame's length before the table is allocated, so a damaged
  // count cannot ask for more memory than the frame could fill.
  if (header_size < 12 || header_size > length || !read_at(file, offset + 8, std::span(head + 8, 4))) {
    return std::unexpected(damaged("bad frame header"));
  }
  const std::uint32_t count = (std::uint32_t{head[9]} << 16) | (std::uint32_t{head[10]} << 8) | head[11];
  // The 24-bit count must account for the header exactly: 3 chunks need 3 * 24 + 12 = 84 bytes.
  if (head[8] != 0x0F || count == 0 || std::uint64_t{count} * 24 + 12 != header_size) {
    return std::unexpected(damaged("bad frame table"));
  }
  std::vector<std::uint8_t> table(std::size_t{count} * 24);
  if (!read_at(file, offset + 12, table)) return std::unexpected(damaged("truncated frame table"));
  std::uint64_t at = offset + header_size;
  const std::uint64_t end = offset + length;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Only the first 8 of an entry's 24 bytes are used, both sizes being big-endian; the other 16
    // are not examined.
    const BlteChunk chunk{at, be32(&table[i * 24]), be32(&table[i * 24 + 4])};
    // `at` never passes `end`, so comparing with the remainder cannot wrap, as adding the size to
    // `at` first might.
    if (chunk.encoded_size == 0 || chunk.encoded_size > end - at) return std::unexpected(damaged("frame out of range"));
    at += chunk.encoded_size;
    chunks.push_back(chunk);
  }
  return chunks;
}

bool read_blte_chunk(std::FILE* file, const BlteChunk& chunk, std::vector<std::uint8_t>& encoded) {
  encoded.resize(chunk.encoded_size);
  auto* at = encoded.data();
  std::size_t left = encoded.size();
  auto offset = static_cast<off_t>(chunk.offset);
  while (left > 0) {
    // pread may return fewer bytes than asked, hence the loop; 0 means the file ended inside the
    // chunk. Unlike read_at, it leaves the file position alone.
    const ssize_t got = ::pread(::fileno(file), at, left, offset);
    if (got <= 0) return false;
    at += got;
    left -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

namespace {

Error too_large(std::uint64_t limit) {
  return Error{not_supported, fmt::format("a frame decodes to more than the {} bytes its file's records state", limit)};
}

Error damaged_frame() { return damaged("damaged compressed frame"); }

struct InflaterDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// This thread's whole-buffer inflater, made on first use; null when out of memory.
libdeflate_decompressor* inflater() {
  // A decompressor must not be used by two threads at once, so each thread has its own, freed when
  // the thread ends.
  thread_local std::unique_ptr<libdeflate_decompressor, InflaterDeleter> made(libdeflate_alloc_decompressor());
  return made.get();
}

// A 'Z' chunk without a stated size: inflated as a stream, the output growing up to the limit and one
// byte more to catch a longer stream.
std::expected<void, Error> inflate_unsized(std::span<const std::uint8_t> body, std::uint64_t limit,
                                           std::vector<std::uint8_t>& out) {
  // Zeroed fields make zlib use its default allocator; inflateInit reads them.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::unexpected(Error{8, "out of memory"});
  z.next_in = const_cast<Bytef*>(body.data());
  z.avail_in = static_cast<uInt>(body.size());
  // The first guess is four times the input, at least 4096. With 500 bytes in and a limit of 10000
  // the buffer goes 4096, 8192, 10001.
  out.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, std::max<std::size_t>(body.size() * 4, 4096))));
  int rc = Z_OK;
  bool over = false;
  while (true) {
    // Set anew each round, since the resize below may have moved the buffer.
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR only says that no progress was possible; the tests below find out whether room
    // or input ran out.
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    // Full output is tested before empty input, because zlib can still hold output after taking
    // the last input byte.
    if (z.avail_out == 0) {
      if (out.size() > limit) {
        over = true;  // more bytes than the records say
        break;
      }
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{out.size()} * 2, limit + 1)));
    } else if (z.avail_in == 0) {
      rc = Z_DATA_ERROR;  // input ended before the stream did
      break;
    }
  }
  const std::size_t produced = z.total_out;
  inflateEnd(&z);
  // A stream that ends exactly on the extra byte leaves the loop without setting `over`, so the
  // count is compared too.
  if (over || (rc == Z_STREAM_END && produced > limit)) return std::unexpected(too_large(limit));
  if (rc != Z_STREAM_END) return std::unexpected(damaged_frame());
  out.resize(produced);
  return {};
}

}  // namespace

// out.size() must be the exact decoded size, for a plain copy as well. After a failure `out` may
// be partly written.
std::expected<void, Error> decode_blte_chunk_into(std::span<const std::uint8_t> encoded, std::uint64_t limit,
                                                  std::span<std::uint8_t> out) {
  if (encoded.empty()) return std::unexpected(damaged("empty frame"));
  if (out.size() > limit) return std::unexpected(too_large(limit));
  const std::span<const std::uint8_t> body = encoded.subspan(1);
  if (encoded[0] == 'N') {
    if (body.size() != out.size()) return std::unexpected(damaged("frame size mismatch"));
    std::copy(body.begin(), body.end(), out.begin());
    return {};
  }
  if (encoded[0] != 'Z') {
    return std::unexpected(Error{not_supported, fmt::format("unsupported frame encoding 0x{:02x}", encoded[0])});
  }
  libdeflate_decompressor* d = inflater();
  if (d == nullptr) return std::unexpected(Error{8, "out of memory"});
  // The stated size is the room: a stream that would give more fails, one that gives less is short.
  std::size_t produced = 0;
  // Given a place for the count, libdeflate reports success for a short output too, so the count
  // has to be compared.
  if (libdeflate_zlib_decompress(d, body.data(), body.size(), out.data(), out.size(), &produced) !=
          LIBDEFLATE_SUCCESS ||
      produced != out.size()) {
    return std::unexpected(damaged_frame());
  }
  return {};
}

std::expected<void, Error> decode_blte_chunk(std::span<const std::uint8_t> encoded, std::uint32_t decoded_size,
                                             std::uint64_t limit, std::vector<std::uint8_t>& out) {
  if (encoded.empty()) return std::unexpected(damaged("empty frame"));
  // Checked before the resize, so a damaged size field cannot cause an allocation beyond the
  // limit.
  if (decoded_size > limit) return std::unexpected(too_large(limit));
  // Zero means the size is unknown: a plain chunk then takes its body's length, and a compressed
  // one is inflated until its stream ends.
  if (decoded_size != 0) {
    out.resize(decoded_size);
    return decode_blte_chunk_into(encoded, limit, out);
  }
  const std::span<const std::uint8_t> body = encoded.subspan(1);
  if (encoded[0] == 'N') {
    if (body.size() > limit) return std::unexpected(too_large(limit));
    out.assign(body.begin(), body.end());
    return {};
  }
  if (encoded[0] != 'Z') {
    return std::unexpected(Error{not_supported, fmt::format("unsupported frame encoding 0x{:02x}", encoded[0])});
  }
  return inflate_unsized(body, limit, out);
}

}  // namespace casc
