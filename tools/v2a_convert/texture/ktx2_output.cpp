/*
 * Wraps block-compressed textures as KTX2 files and decodes the first level of such a file to an
 * image. gpu_texture chooses the output format from the usage and the source format, drops mips
 * above the size limit, then copies the blocks or rebuilds them with bc3_normal_to_bc5, and hands
 * the levels to ktx2(). The normal path decodes what it has encoded to check it, since rounding in
 * the encoder can push a normal out of range.
 */
#include "texture/ktx2_output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ktx2/ktx2.hpp"

namespace v2a_convert::texture {

namespace {
std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// What the KTX2 header and its data format descriptor need for one block format. Bc4 and Bc5
// repeat one format number because Vulkan has no sRGB form of them. Two samples mean that the
// 16-byte block is two halves of 64 bits with a channel set each.
struct FormatInfo {
  std::uint32_t vk_linear, vk_srgb;
  std::uint8_t color_model;
  std::vector<std::pair<std::uint8_t, std::uint16_t>> samples;  // channel id, bit offset
};

FormatInfo format_info(Block b) {
  switch (b) {
    case Block::Bc1: return {133, 134, 128, {{1, 0}}};
    case Block::Bc3: return {137, 138, 130, {{15, 0}, {0, 64}}};
    case Block::Bc4: return {139, 139, 131, {{0, 0}}};
    case Block::Bc5: return {141, 141, 132, {{0, 0}, {1, 64}}};
  }
  return {};
}
}  // namespace

bool is_ktx2(std::span<const std::uint8_t> bytes) { return ktx2::has_identifier(bytes); }

std::vector<std::uint8_t> ktx2(Block block, bool srgb, std::uint32_t width, std::uint32_t height,
                               std::span<const std::vector<std::uint8_t>> levels) {
  const FormatInfo info = format_info(block);
  // A request for sRGB is ignored for Bc4 and Bc5, which are written as linear.
  const bool use_srgb = srgb && (block == Block::Bc1 || block == Block::Bc3);
  ktx2::WriteSpec spec;
  spec.vk_format = use_srgb ? info.vk_srgb : info.vk_linear;
  spec.type_size = 1;
  spec.width = width;
  spec.height = height;
  spec.level_alignment = static_cast<std::uint32_t>(block.bytes());
  auto& d = spec.descriptor;
  d.color_model = info.color_model;
  d.color_primaries = 1;
  d.transfer_function = use_srgb ? 2 : 1;
  d.flags = 0;
  // The descriptor stores sizes less one: 3 by 3 stands for blocks of 4 by 4 texels, and the bit
  // length of 63 below for 64 bits.
  d.block_dimension = {3, 3, 0, 0};
  d.bytes_plane = {static_cast<std::uint8_t>(block.bytes()), 0, 0, 0, 0, 0, 0, 0};
  for (auto [channel, offset] : info.samples) {
    ktx2::Sample s;
    s.bit_offset = offset;
    s.bit_length = 63;
    // Alpha is linear even in an sRGB texture, and the 0x10 bit says so: channel 15 becomes 31.
    s.channel_type = static_cast<std::uint8_t>(channel == 15 && use_srgb ? channel | 0x10 : channel);
    d.samples.push_back(s);
  }
  return ktx2::write(spec, levels);
}

Result<Image> decode_ktx2(std::span<const std::uint8_t> bytes) {
  if (!is_ktx2(bytes)) return fail("not a KTX2 texture");
  // Fixed places in the KTX2 header: the format follows the 12-byte identifier, width and height
  // are at 20 and 24, and the level index starts at 80 with the largest level.
  auto vk = ktx2::read_u32(bytes, 12);
  if (!vk) return fail("truncated texture header");
  std::optional<Block> block;
  switch (*vk) {
    case 133:
    case 134: block = Block::Bc1; break;
    case 137:
    case 138: block = Block::Bc3; break;
    case 139: block = Block::Bc4; break;
    case 141: block = Block::Bc5; break;
    default: return fail(fmt::format("unsupported KTX2 format {}", *vk));
  }
  auto width = ktx2::read_u32(bytes, 20);
  auto height = ktx2::read_u32(bytes, 24);
  if (!width || !height) return fail("truncated texture header");
  // Only the first entry's offset and length are read; its uncompressed length is not needed.
  auto offset = ktx2::read_u64(bytes, 80);
  auto length = ktx2::read_u64(bytes, 88);
  if (!offset || !length) return fail("truncated KTX2 level index");
  auto level = ktx2::level_data(bytes, {*offset, *length, *length});
  if (level.fault == ktx2::LevelFault::Overflow) return fail("KTX2 level overflow");
  if (level.fault == ktx2::LevelFault::PastEnd) return fail("truncated KTX2 level");
  return decode_blocks(*block, *width, *height, level.bytes);
}

// An Error means that the container could not be read; an empty optional means that it was read
// but has no direct block output for this usage and limit. Callers must tell the two apart.
Result<std::optional<std::vector<std::uint8_t>>> gpu_texture(std::span<const std::uint8_t> container,
                                                             std::string_view usage, std::uint32_t limit) {
  using Out = std::optional<std::vector<std::uint8_t>>;
  auto tex = Texture::parse(container);
  if (!tex) return std::unexpected(tex.error());
  auto source = tex->block();
  if (!source) return std::unexpected(source.error());
  if (!*source) return Out();
  const Block src = **source;
  std::optional<Block> out;
  // Just one pairing is re-encoded, "normal" from Bc3 to Bc5; the others keep their blocks byte
  // for byte. A pairing not named here, such as "albedo" in Bc5, ends with the empty optional.
  if ((usage == "albedo" || usage == "orm") && (src == Block::Bc1 || src == Block::Bc3))
    out = src;
  else if (usage == "orm" && src == Block::Bc5)
    out = Block::Bc5;
  else if (usage == "normal" && src == Block::Bc3)
    out = Block::Bc5;
  if (!out) return Out();

  std::optional<std::uint32_t> first;
  for (std::uint32_t m = 0; m < tex->mip_count(); ++m) {
    auto [w, h] = tex->size(m);
    // A limit of 0 means no limit. With 1024, a 4096 by 2048 texture whose sides halve per mip
    // starts at mip 2, 1024 by 512.
    if (limit == 0 || std::max(w, h) <= limit) {
      first = m;
      break;
    }
  }
  if (!first) return Out();
  auto [w0, h0] = tex->size(*first);
  // The first level kept must consist of whole 4 by 4 blocks; 1026 by 512 is turned down because
  // 1026 % 4 is 2. Later levels are not held to this.
  if (w0 % 4 || h0 % 4) return Out();

  std::vector<std::vector<std::uint8_t>> levels;
  for (std::uint32_t m = *first; m < tex->mip_count(); ++m) {
    auto bytes = tex->level(m);
    if (!bytes) return std::unexpected(bytes.error());
    if (*out == src) {
      levels.emplace_back(bytes->begin(), bytes->end());
      continue;
    }
    std::vector<std::uint8_t> converted;
    converted.reserve(bytes->size());
    // Bc3 and Bc5 blocks are both 16 bytes, so blocks are replaced one for one and keep their
    // order.
    for (std::size_t at = 0; at + 16 <= bytes->size(); at += 16) {
      auto b = bc3_normal_to_bc5(bytes->subspan(at, 16));
      converted.insert(converted.end(), b.begin(), b.end());
    }
    levels.push_back(std::move(converted));
  }
  return Out(ktx2(*out, usage == "albedo", w0, h0, levels));
}

// Maps each byte from 0 to 255 onto -1 to 1 and returns the squared length. Zero itself falls
// between 127 and 128, so no byte gives it exactly.
float normal_xy_squared(std::uint8_t x, std::uint8_t y) {
  float fx = static_cast<float>(x) / 127.5f - 1.0f;
  float fy = static_cast<float>(y) / 127.5f - 1.0f;
  return fx * fx + fy * fy;
}

// Packs 16 values into one BC4 block by trying several endpoint pairs and keeping the one with the
// smallest sum of squared differences. On a tie the earlier pair stays.
std::array<std::uint8_t, 8> bc4_encode(const std::array<std::uint8_t, 16>& v) {
  int lo = 255, hi = 0;
  for (auto x : v) {
    lo = std::min<int>(lo, x);
    hi = std::max<int>(hi, x);
  }
  // With every index 0, each texel takes the first endpoint, so a flat block is exact without a
  // search.
  if (lo == hi) return {static_cast<std::uint8_t>(hi), static_cast<std::uint8_t>(lo), 0, 0, 0, 0, 0, 0};
  const int span = hi - lo;
  // Seven sixths of the span, rounded, so that six of the palette's seven steps cover the values.
  // For 100 to 160 this is 70: the pairs 170, 100 and 160, 90 both have steps of 10 and still hit
  // 100 and 160, where the plain pair has steps of 60/7. Each is tried only if its new endpoint
  // stays within 0 to 255.
  const int stretch = (7 * span + 3) / 6;
  std::vector<std::pair<int, int>> pairs{{hi, lo}};
  if (lo + stretch <= 255) pairs.emplace_back(lo + stretch, lo);
  if (hi >= stretch) pairs.emplace_back(hi, hi - stretch);
  if (pairs.size() == 1) {
    // Reached when the values spread too widely for either stretched pair. For 10 to 250 this adds
    // 90, 170; a first endpoint below the second selects BC4's other mode, with four steps between
    // them plus fixed 0 and 255. The loop then tries endpoints up to 6 away from the extremes,
    // with a > b to stay in the eight-step mode.
    pairs.emplace_back(lo + span / 3, lo + (2 * span + 1) / 3);
    for (int da = -6; da <= 6; ++da)
      for (int db = -6; db <= 6; ++db) {
        int a = hi + da, b = lo + db;
        if (a >= 0 && a <= 255 && b >= 0 && b <= 255 && a > b) pairs.emplace_back(a, b);
      }
  }
  std::uint64_t best_error = UINT64_MAX;
  std::array<std::uint8_t, 8> best{};
  for (auto [a, b] : pairs) {
    auto palette = bc4_palette(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
    std::uint64_t error = 0;
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 16; ++i) {
      int best_index = 0, best_d = INT32_MAX;
      for (int k = 0; k < 8; ++k) {
        int d = (palette[k] - v[i]) * (palette[k] - v[i]);
        if (d < best_d) {
          best_d = d;
          best_index = k;
        }
      }
      error += static_cast<std::uint64_t>(best_d);
      bits |= static_cast<std::uint64_t>(best_index) << (3 * i);
    }
    if (error < best_error) {
      best_error = error;
      best = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
      // The 16 three-bit indices make 48 bits, stored after the two endpoints with the lowest byte
      // first.
      for (int i = 0; i < 6; ++i) best[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
  }
  return best;
}

namespace {
// Every texel pair of the two channel blocks lies inside the disk the renderer can rebuild Z from.
bool inside_disk(const std::array<std::uint8_t, 8>& bx, const std::array<std::uint8_t, 8>& by) {
  auto x = decode_channel_block(bx);
  auto y = decode_channel_block(by);
  for (int i = 0; i < 16; ++i)
    if (!(normal_xy_squared(x[i], y[i]) <= 0.998f)) return false;
  return true;
}

// Shrinks the signed value towards zero and maps it back to a byte: 255 at scale 0.9 gives 1.9 *
// 127.5 = 242.25, so 242.
std::uint8_t scale_component(std::uint8_t v, float scale) {
  float r = std::round(((static_cast<float>(v) / 127.5f - 1.0f) * scale + 1.0f) * 127.5f);
  return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}
}  // namespace

// X is the block's first half and Y the green of its colour half. A Bc5 channel has the same
// layout as that first half, so X is copied without loss where possible and only Y is encoded
// anew. The block must hold at least 16 bytes.
std::array<std::uint8_t, 16> bc3_normal_to_bc5(std::span<const std::uint8_t> block) {
  const auto x = decode_channel_block(block.subspan(0, 8));
  const auto colour = decode_colour_block(block.subspan(8, 8), false);
  std::array<std::uint8_t, 16> y;
  for (int i = 0; i < 16; ++i) y[i] = colour[i][1];

  std::array<std::uint8_t, 8> bx;
  std::copy_n(block.begin(), 8, bx.begin());
  auto by = bc4_encode(y);
  auto join = [](const std::array<std::uint8_t, 8>& a, const std::array<std::uint8_t, 8>& b) {
    std::array<std::uint8_t, 16> out;
    std::copy(a.begin(), a.end(), out.begin());
    std::copy(b.begin(), b.end(), out.begin() + 8);
    return out;
  };
  if (inside_disk(bx, by)) return join(bx, by);
  // Each round starts again from the decoded x and y, not from the last round's result, so
  // rounding does not add up. Only texels beyond the radius are pulled in, along their own
  // direction: 230, 230 has length 1.137 and becomes 217, 217 at 0.99. Smaller radii leave more
  // room for the error of encoding.
  for (float radius : {0.99f, 0.97f, 0.94f, 0.9f, 0.8f}) {
    std::array<std::uint8_t, 16> sx = x, sy = y;
    for (int i = 0; i < 16; ++i) {
      float length = std::sqrt(normal_xy_squared(x[i], y[i]));
      if (length > radius) {
        float scale = radius / length;
        sx[i] = scale_component(x[i], scale);
        sy[i] = scale_component(y[i], scale);
      }
    }
    bx = bc4_encode(sx);
    by = bc4_encode(sy);
    if (inside_disk(bx, by)) break;
  }
  return join(bx, by);
}

}  // namespace v2a_convert::texture
