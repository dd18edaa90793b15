/*
 * Puts a disk cache in front of the mesh simplifier. cached_lod_chain hashes the mesh and the
 * simplifier settings into a key, names a file after it and tries to read and decode that file; on
 * a miss it builds the levels, encodes them and writes them back. A changed mesh or setting gives
 * another key and so another file, which is why stored files carry no other sign of their source.
 * The encoder and the decoder share one layout, so a change to either needs the same change in the
 * other and a new kLodCacheVersion.
 */
#include "app/assets/model_lod/lod_cache.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "files/atomic_write.hpp"
#include "app/assets/model_lod/lod_chain_services.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::model_lod {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::model_lod";
constexpr std::array<std::uint8_t, 8> kMagic{'S', 'K', 'M', 'L', 'O', 'D', 0, 0};
constexpr std::size_t kHeaderBytes = 16;

// put_u32 and get_u32 shift bytes and give the same result on any machine, but lod_mesh_key hashes
// floats and indices as they lie in memory, so the key depends on this byte order.
static_assert(std::endian::native == std::endian::little, "the cache file is written in memory order");

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void put_f32(std::vector<std::uint8_t>& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }
std::uint32_t get_u32(const std::uint8_t* b) {
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// A missing file and a failed read both give none, which the caller treats as a cache miss.
std::optional<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

LodKey lod_mesh_key(std::span<const Vec3f> positions, std::optional<std::span<const Vec3f>> normals,
                    std::span<const std::uint32_t> indices) {
  std::vector<std::uint8_t> settings;
  put_u32(settings, kLodCacheVersion);
  for (const LodRequest& r : kModelLodRequests) {
    put_f32(settings, r.ratio);
    put_f32(settings, r.target_error);
  }
  put_f32(settings, kModelLodNormalWeight);
  const std::uint64_t vertices = positions.size();
  // The arrays are hashed one after another without separators; the vertex count tells where the
  // positions end.
  put_u32(settings, static_cast<std::uint32_t>(vertices));
  put_u32(settings, static_cast<std::uint32_t>(vertices >> 32));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, settings.data(), settings.size());
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(positions.data()), positions.size_bytes());
  if (normals)
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(normals->data()), normals->size_bytes());
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(indices.data()), indices.size_bytes());
  LodKey key;
  crypto_hash_sha256_final(&state, key.data());
  return key;
}

std::string lod_key_hex(const LodKey& key) {
  std::string hex;
  hex.reserve(2 * key.size());
  // Two digits per byte keep leading zeros, so 10 becomes "0a" and a key is 64 characters long.
  for (std::uint8_t b : key) hex += fmt::format("{:02x}", b);
  return hex;
}

// One level of 6 indices takes 16 + 8 + 24 = 48 bytes; an empty chain is the 16-byte header alone.
std::vector<std::uint8_t> encode_lod_cache(std::span<const LodLevel> levels) {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  put_u32(out, kLodCacheVersion);
  put_u32(out, static_cast<std::uint32_t>(levels.size()));
  for (const LodLevel& level : levels) {
    put_f32(out, level.error);
    put_u32(out, static_cast<std::uint32_t>(level.indices.size()));
    for (std::uint32_t i : level.indices) put_u32(out, i);
  }
  return out;
}

std::optional<std::vector<LodLevel>> decode_lod_cache(std::span<const std::uint8_t> bytes, std::size_t vertex_count) {
  if (bytes.size() < kHeaderBytes || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return std::nullopt;
  if (get_u32(bytes.data() + 8) != kLodCacheVersion) return std::nullopt;
  const std::uint32_t count = get_u32(bytes.data() + 12);
  std::size_t at = kHeaderBytes;
  std::vector<LodLevel> levels;
  // Nothing is reserved from count, so a damaged count ends at the first record the bytes cannot
  // fill.
  for (std::uint32_t n = 0; n < count; ++n) {
    // `at` never exceeds bytes.size(), so this unsigned subtraction cannot wrap.
    if (bytes.size() - at < 8) return std::nullopt;
    LodLevel level;
    level.error = std::bit_cast<float>(get_u32(bytes.data() + at));
    const std::uint32_t m = get_u32(bytes.data() + at + 4);
    at += 8;
    // Dividing the bytes left by 4, rather than multiplying m, keeps a huge m from overflowing the
    // comparison.
    if (!std::isfinite(level.error) || m % 3 != 0 || (bytes.size() - at) / 4 < m) return std::nullopt;
    level.indices = decode_index_words(bytes.subspan(at, std::size_t(m) * 4));
    at += std::size_t(m) * 4;
    for (std::uint32_t i : level.indices)
      if (i >= vertex_count) return std::nullopt;
    levels.push_back(std::move(level));
  }
  if (at != bytes.size()) return std::nullopt;
  return levels;
}

CachedLodChain cached_lod_chain(std::span<const Vec3f> positions, std::optional<std::span<const Vec3f>> normals,
                                std::span<const std::uint32_t> indices,
                                const std::optional<std::filesystem::path>& cache_dir) {
  std::filesystem::path file;
  if (cache_dir) {
    file = *cache_dir / (lod_key_hex(lod_mesh_key(positions, normals, indices)) + ".lod");
    // A file that is unreadable or fails decoding falls through to a rebuild, which then replaces
    // it.
    if (auto bytes = read_whole(file))
      if (auto levels = decode_lod_cache(*bytes, positions.size())) return {std::move(*levels), true};
  }
  // An empty chain is stored too, so a mesh that yields no levels is not simplified again on the
  // next run.
  CachedLodChain built{
      validate_mesh_for_simplify(positions, normals, indices, kModelLodRequests, kModelLodNormalWeight), false};
  if (cache_dir) {
    // With an error_code a directory failure is reported here instead of thrown, and the built
    // levels are still returned.
    std::error_code ec;
    std::filesystem::create_directories(*cache_dir, ec);
    const std::vector<std::uint8_t> bytes = encode_lod_cache(built.levels);
    if (ec)
      module_logger(kModule)->warn("model LOD: cannot write {}: {}", file.string(), ec.message());
    else if (auto written = files::write_file_atomic(file, bytes); !written)
      module_logger(kModule)->warn("model LOD: cannot write {}: {}", file.string(), written.error());
  }
  return built;
}

}  // namespace skarvendel_host::app::model_lod
