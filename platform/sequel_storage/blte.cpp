/*
 * Turns encoded data into plain bytes in two steps: the header is checked and cut into chunk
 * positions, then a chunk is read and decoded by its mode byte. One header parser serves both data
 * on disk and data nested in a chunk, because it takes its bytes through a reader callback. The
 * general decoder calls itself for encrypted and nested chunks, with a depth counter and a byte
 * limit that shrinks as output is gathered. Callers must pass a chunk's own index, since
 * decryption depends on it. The only state kept between calls is one inflater per thread.
 */
#include "sequel_storage/blte.hpp"

#include <libdeflate.h>
#include <sodium.h>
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

// Succeeds only when the whole span is filled. An empty span needs no read, so it succeeds once
// the seek does.
bool read_at(std::FILE* file, std::uint64_t offset, std::span<std::uint8_t> out) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return out.empty() || std::fread(out.data(), 1, out.size(), file) == out.size();
}

Error damaged(std::string text) { return Error{bad_format, std::move(text)}; }

}  // namespace

namespace {

// The chunks of the encoded data of `length` bytes at `offset`, read through `read(at, bytes)`.
template <class Read>
std::expected<std::vector<BlteChunk>, Error> list_chunks(const Read& read, std::uint64_t offset, std::uint64_t length) {
  std::uint8_t head[12];
  if (length < 8 || !read(offset, std::span(head, 8))) return std::unexpected(damaged("truncated frame header"));
  if (head[0] != 'B' || head[1] != 'L' || head[2] != 'T' || head[3] != 'E') {
    return std::unexpected(damaged("missing frame signature"));
  }
  const std::uint32_t header_size = be32(head + 4);
  std::vector<BlteChunk> chunks;
  // Without a table the rest of the data is one chunk of unknown decoded size. At least the mode
  // byte must follow the 8 header bytes, and the chunk's size must fit its 32-bit field.
  if (header_size == 0) {
    if (length <= 8 || length - 8 > 0xFFFFFFFFull) return std::unexpected(damaged("bad frame size"));
    chunks.push_back({offset + 8, static_cast<std::uint32_t>(length - 8), 0});
    return chunks;
  }
  // The header size counts from the signature, so 12 is the smallest header with a table: 8 bytes
  // already read and the 4 read here.
  if (header_size < 12 || header_size > length || !read(offset + 8, std::span(head + 8, 4))) {
    return std::unexpected(damaged("bad frame header"));
  }
  const std::uint32_t count = (std::uint32_t{head[9]} << 16) | (std::uint32_t{head[10]} << 8) | head[11];
  // The count and the header size must agree exactly: 3 chunks need 3 * 24 + 12 = 84 bytes. As the
  // header was found to fit in `length`, the table allocated below is never larger than the data
  // itself.
  if (head[8] != 0x0F || count == 0 || std::uint64_t{count} * 24 + 12 != header_size) {
    return std::unexpected(damaged("bad frame table"));
  }
  std::vector<std::uint8_t> table(std::size_t{count} * 24);
  if (!read(offset + 12, std::span(table))) return std::unexpected(damaged("truncated frame table"));
  std::uint64_t at = offset + header_size;
  const std::uint64_t end = offset + length;
  // Chunks lie back to back after the header, so their positions are summed from the encoded
  // sizes. Only the first 8 of a row's 24 bytes are used.
  for (std::uint32_t i = 0; i < count; ++i) {
    const BlteChunk chunk{at, be32(&table[i * 24]), be32(&table[i * 24 + 4])};
    // `at` never passes `end`, so the subtraction cannot wrap, and a size that would run past the
    // data is caught before it is added.
    if (chunk.encoded_size == 0 || chunk.encoded_size > end - at) return std::unexpected(damaged("frame out of range"));
    at += chunk.encoded_size;
    chunks.push_back(chunk);
  }
  return chunks;
}

}  // namespace

std::expected<std::vector<BlteChunk>, Error> read_blte_chunks(std::FILE* file, std::uint64_t offset,
                                                              std::uint64_t length) {
  return list_chunks([file](std::uint64_t at, std::span<std::uint8_t> out) { return read_at(file, at, out); }, offset,
                     length);
}

bool read_blte_chunk(std::FILE* file, const BlteChunk& chunk, std::vector<std::uint8_t>& encoded) {
  encoded.resize(chunk.encoded_size);
  auto* at = encoded.data();
  std::size_t left = encoded.size();
  auto offset = static_cast<off_t>(chunk.offset);
  while (left > 0) {
    // pread may return fewer bytes than asked, hence the loop. It takes its own offset and leaves
    // the stream position of `file` alone.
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
  // A libdeflate decompressor may not serve two threads at once, so each thread keeps its own and
  // frees it when the thread ends.
  thread_local std::unique_ptr<libdeflate_decompressor, InflaterDeleter> made(libdeflate_alloc_decompressor());
  return made.get();
}

// A 'Z' chunk without a stated size: inflated as a stream, the output growing up to the limit and one
// byte more to catch a longer stream.
std::expected<void, Error> inflate_unsized(std::span<const std::uint8_t> body, std::uint64_t limit,
                                           std::vector<std::uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::unexpected(Error{8, "out of memory"});
  z.next_in = const_cast<Bytef*>(body.data());
  z.avail_in = static_cast<uInt>(body.size());
  // The first room is four times the input, but at least 4096 bytes and at most limit + 1. With a
  // limit of 10000 and a small body it grows from 4096 to 8192 and then to 10001.
  out.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, std::max<std::size_t>(body.size() * 4, 4096))));
  int rc = Z_OK;
  bool over = false;
  while (true) {
    // Set anew on each turn, because the resize below may have moved the buffer.
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR only says that no progress was possible; the tests below find out whether room
    // or input ran out.
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (z.avail_out == 0) {
      // A full buffer of limit + 1 bytes proves that the stream is too long, while a smaller one
      // is just enlarged.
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
  // All breaks of the loop lead here, so zlib's state is released before the result is judged.
  inflateEnd(&z);
  // A stream may end exactly on the extra byte. It then reports a proper end with limit + 1 bytes,
  // which the loop does not flag as too long.
  if (over || (rc == Z_STREAM_END && produced > limit)) return std::unexpected(too_large(limit));
  if (rc != Z_STREAM_END) return std::unexpected(damaged_frame());
  out.resize(produced);
  return {};
}

// A 'Z' chunk of a stated size, inflated in one call into `out`, which is the room: a stream that would
// give more fails, one that gives less is short.
std::expected<void, Error> inflate_into(std::span<const std::uint8_t> body, std::span<std::uint8_t> out) {
  libdeflate_decompressor* d = inflater();
  if (d == nullptr) return std::unexpected(Error{8, "out of memory"});
  std::size_t produced = 0;
  // Because `produced` is passed, libdeflate reports success for a stream shorter than the room,
  // so the length has to be compared as well.
  if (libdeflate_zlib_decompress(d, body.data(), body.size(), out.data(), out.size(), &produced) !=
          LIBDEFLATE_SUCCESS ||
      produced != out.size()) {
    return std::unexpected(damaged_frame());
  }
  return {};
}

}  // namespace

namespace {

// Frames nest (an encoded file inside a chunk, an encrypted chunk around another) at most this deep.
constexpr int kMaxNesting = 8;

// Declared ahead because the two functions below call back into it.
std::expected<void, Error> decode(std::span<const std::uint8_t> encoded, std::uint32_t decoded_size,
                                  std::uint64_t limit, std::vector<std::uint8_t>& out, const ChunkContext& context,
                                  int depth);

// An 'E' chunk's body: key name size (8), key name, IV size (1 to 8), IV, cipher ('S' Salsa20, 'A' ARC4),
// then the encrypted chunk.
std::expected<void, Error> decode_encrypted(std::span<const std::uint8_t> body, std::uint32_t decoded_size,
                                            std::uint64_t limit, std::vector<std::uint8_t>& out,
                                            const ChunkContext& context, int depth) {
  // The first test guards body[0]. The last one makes sure that the IV size at body[9] can be
  // read.
  if (body.size() < 1 || body[0] != 8 || body.size() < 1 + 8 + 1)
    return std::unexpected(damaged("bad encrypted frame"));
  std::uint64_t name = 0;
  // The key name is stored with its lowest byte first, so the loop runs from the last byte down:
  // 01 followed by seven zero bytes is key name 1.
  for (int i = 7; i >= 0; --i) name = name << 8 | body[1 + static_cast<std::size_t>(i)];
  const std::size_t iv_size = body[9];
  if (iv_size == 0 || iv_size > 8 || body.size() < 10 + iv_size + 1)
    return std::unexpected(damaged("bad encrypted frame"));
  std::array<std::uint8_t, 8> nonce{};
  std::copy_n(body.begin() + 10, iv_size, nonce.begin());
  // The index goes in lowest byte first. For index 258 (0x102), nonce byte 0 is XORed with 0x02
  // and byte 1 with 0x01. Bytes beyond a short IV start as zero.
  for (int i = 0; i < 4; ++i) nonce[static_cast<std::size_t>(i)] ^= static_cast<std::uint8_t>(context.index >> (8 * i));
  const std::uint8_t cipher = body[10 + iv_size];
  if (cipher == 'A') return std::unexpected(Error{not_supported, "ARC4-encrypted frames are not supported"});
  if (cipher != 'S')
    return std::unexpected(Error{not_supported, fmt::format("unsupported frame cipher 0x{:02x}", cipher)});
  const auto key = context.keys != nullptr ? context.keys->find(name) : FrameKeys::const_iterator{};
  // The null test comes first, so the placeholder iterator from the line above is never compared
  // with a map's end.
  if (context.keys == nullptr || key == context.keys->end()) {
    return std::unexpected(
        Error{file_encrypted,
              fmt::format("a frame is encrypted with the key {:016X}, which the storage does not give", name)});
  }
  // The cipher works in place and `body` is read-only, hence the copy. It starts after 1 + 8 + 1 +
  // iv_size + 1 bytes and may be empty, which decode() refuses.
  std::vector<std::uint8_t> plain(body.begin() + static_cast<std::ptrdiff_t>(11 + iv_size), body.end());
  salsa20_xor(plain, key->second, nonce);
  return decode(plain, decoded_size, limit, out, context, depth + 1);
}

// An 'F' chunk's body: a whole encoded file, whose chunks are numbered from 0 again.
std::expected<void, Error> decode_nested(std::span<const std::uint8_t> body, std::uint32_t decoded_size,
                                         std::uint64_t limit, std::vector<std::uint8_t>& out,
                                         const ChunkContext& context, int depth) {
  // Reads from memory under the same rule as read_at: the whole span or failure. Offsets count
  // from the start of `body`.
  const auto read = [body](std::uint64_t at, std::span<std::uint8_t> into) {
    if (at > body.size() || into.size() > body.size() - at) return false;
    std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
    return true;
  };
  auto chunks = list_chunks(read, 0, body.size());
  if (!chunks) return std::unexpected(chunks.error());
  out.clear();
  std::vector<std::uint8_t> piece;
  for (std::size_t i = 0; i < chunks->size(); ++i) {
    const BlteChunk& c = (*chunks)[i];
    const ChunkContext inner{context.keys, static_cast<std::uint32_t>(i)};
    // decode() refuses to give more than its limit, so `limit - out.size()` cannot wrap. The
    // subspan is in range because list_chunks checked each chunk against the body's size.
    auto done = decode(body.subspan(static_cast<std::size_t>(c.offset), c.encoded_size), c.decoded_size,
                       limit - out.size(), piece, inner, depth + 1);
    if (!done) return done;
    out.insert(out.end(), piece.begin(), piece.end());
  }
  // A stated size of 0 means unknown, so there is nothing to compare.
  if (decoded_size != 0 && out.size() != decoded_size) return std::unexpected(damaged("frame size mismatch"));
  return {};
}

std::expected<void, Error> decode(std::span<const std::uint8_t> encoded, std::uint32_t decoded_size,
                                  std::uint64_t limit, std::vector<std::uint8_t>& out, const ChunkContext& context,
                                  int depth) {
  if (encoded.empty()) return std::unexpected(damaged("empty frame"));
  if (depth > kMaxNesting) return std::unexpected(damaged("frames nested too deep"));
  // This must come before the switch: the 'Z' case resizes `out` to the stated size, which is
  // thereby held to the limit.
  if (decoded_size > limit) return std::unexpected(too_large(limit));
  const std::span<const std::uint8_t> body = encoded.subspan(1);
  switch (encoded[0]) {
    case 'N':
      if (body.size() > limit) return std::unexpected(too_large(limit));
      if (decoded_size != 0 && body.size() != decoded_size) return std::unexpected(damaged("frame size mismatch"));
      out.assign(body.begin(), body.end());
      return {};
    case 'Z':
      if (decoded_size == 0) return inflate_unsized(body, limit, out);
      out.resize(decoded_size);
      return inflate_into(body, out);
    case 'F': return decode_nested(body, decoded_size, limit, out, context, depth);
    case 'E': return decode_encrypted(body, decoded_size, limit, out, context, depth);
    case '4': return std::unexpected(Error{not_supported, "LZ4 frames are not supported"});
    default:
      return std::unexpected(Error{not_supported, fmt::format("unsupported frame encoding 0x{:02x}", encoded[0])});
  }
}

}  // namespace

void salsa20_xor(std::span<std::uint8_t> data, const std::array<std::uint8_t, 16>& key,
                 const std::array<std::uint8_t, 8>& nonce) {
  // A 16-byte key is Salsa20's key twice over with its own constant ("expand 16-byte k").
  static constexpr unsigned char kTau[16] = {'e', 'x', 'p', 'a', 'n', 'd', ' ', '1',
                                             '6', '-', 'b', 'y', 't', 'e', ' ', 'k'};
  unsigned char doubled[32];
  std::copy(key.begin(), key.end(), doubled);
  std::copy(key.begin(), key.end(), doubled + 16);
  unsigned char input[16];
  std::copy(nonce.begin(), nonce.end(), input);
  unsigned char block[64];
  for (std::uint64_t counter = 0, at = 0; at < data.size(); ++counter, at += 64) {
    // The block counter fills input bytes 8 to 15, lowest byte first. For 100 bytes of data, block
    // 0 covers the first 64 and block 1 the other 36.
    for (int i = 0; i < 8; ++i) input[8 + i] = static_cast<unsigned char>(counter >> (8 * i));
    crypto_core_salsa20(block, input, doubled, kTau);
    const std::size_t n = std::min<std::size_t>(64, data.size() - at);
    for (std::size_t i = 0; i < n; ++i) data[at + i] ^= block[i];
  }
}

std::expected<void, Error> decode_blte_chunk_into(std::span<const std::uint8_t> encoded, std::uint64_t limit,
                                                  std::span<std::uint8_t> out, const ChunkContext& context) {
  if (encoded.empty()) return std::unexpected(damaged("empty frame"));
  if (out.size() > limit) return std::unexpected(too_large(limit));
  const std::span<const std::uint8_t> body = encoded.subspan(1);
  if (encoded[0] == 'N') {
    if (body.size() != out.size()) return std::unexpected(damaged("frame size mismatch"));
    std::copy(body.begin(), body.end(), out.begin());
    return {};
  }
  // Inflates directly into the caller's memory, so after a failure `out` may already be partly
  // overwritten.
  if (encoded[0] == 'Z') return inflate_into(body, out);
  // Encrypted and nested chunks are decoded aside and then put in place.
  std::vector<std::uint8_t> decoded;
  auto done = decode(encoded, static_cast<std::uint32_t>(out.size()), limit, decoded, context, 0);
  if (!done) return done;
  // decode() takes a size of 0 as unknown and then checks nothing, so the copy below relies on
  // this comparison.
  if (decoded.size() != out.size()) return std::unexpected(damaged("frame size mismatch"));
  std::copy(decoded.begin(), decoded.end(), out.begin());
  return {};
}

std::expected<void, Error> decode_blte_chunk(std::span<const std::uint8_t> encoded, std::uint32_t decoded_size,
                                             std::uint64_t limit, std::vector<std::uint8_t>& out,
                                             const ChunkContext& context) {
  return decode(encoded, decoded_size, limit, out, context, 0);
}

}  // namespace casc
