// KTX2 output: the file layout, the compressed path's choices, the normal-map re-encoding, the reader
// and resize; files are also parsed by the independent KTX2 parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <random>

#include "fixtures/v2a_texture/bc_encoder.hpp"
#include "fixtures/v2a_texture/container_writer.hpp"
#include "ktx2/ktx2.hpp"
#include "node_tools.hpp"
#include "texture/ktx2_output.hpp"

namespace {

namespace tex = v2a_convert::texture;
namespace fx = fixtures::v2a_texture;
using tex::Block;
using Bytes = std::vector<std::uint8_t>;

// Reads a little-endian number of up to eight bytes, lowest byte first: 86 00 00 00 in hex gives
// 134.
std::uint64_t le(const Bytes& b, std::size_t at, int size) {
  std::uint64_t v = 0;
  for (int i = 0; i < size; ++i) v |= std::uint64_t(b[at + i]) << (8 * i);
  return v;
}

std::string hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s.push_back(digits[c >> 4]);
    s.push_back(digits[c & 15]);
  }
  return s;
}

// Bytes that differ between levels, so that swapped or shifted data is noticed. With seed 1 they
// run 1, 32, 63 and so on, modulo 256.
Bytes patterned(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return b;
}

// Parses a file with the independent parser; nothing (after a skip) when it cannot run.
std::optional<nlohmann::json> parse_independently(const Bytes& file) {
  if (v2a_test::validator_missing("ktx-parse")) return std::nullopt;
  auto run = v2a_test::run_script("parse_ktx2.mjs", file, ".ktx2");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // A parser that runs and rejects the file has already been recorded as a failure, so an empty
  // result must not be read as a mere skip.
  if (run.exit_code != 0) return std::nullopt;
  return nlohmann::json::parse(run.output);
}

// The basic descriptor the format table gives, as the parser reports it.
nlohmann::json expected_descriptor(std::uint8_t model, std::uint8_t transfer, std::uint8_t block_bytes,
                                   std::vector<std::pair<int, int>> samples) {
  // Sizes in a data format descriptor are stored less one: bitLength 63 means 64 bits and the
  // block dimension 3, 3 means 4 x 4 texels. Each sample is a channel number and the bit where its
  // 8-byte half of the block starts.
  nlohmann::json s = nlohmann::json::array();
  for (auto [channel, offset] : samples)
    s.push_back({{"bitOffset", offset},
                 {"bitLength", 63},
                 {"channelType", channel},
                 {"samplePosition", {0, 0, 0, 0}},
                 {"sampleLower", 0},
                 {"sampleUpper", 4294967295u}});
  return {{"vendorId", 0},
          {"descriptorType", 0},
          {"versionNumber", 2},
          {"colorModel", model},
          {"colorPrimaries", 1},
          {"transferFunction", transfer},
          {"flags", 0},
          {"texelBlockDimension", {3, 3, 0, 0}},
          {"bytesPlane", {block_bytes, 0, 0, 0, 0, 0, 0, 0}},
          {"samples", s}};
}

void expect_descriptor(const nlohmann::json& parsed, const nlohmann::json& expected) {
  const auto& d = parsed["dataFormatDescriptor"][0];
  // Goes over the expected keys only, so further fields that the parser reports do not matter.
  for (auto& [key, value] : expected.items()) EXPECT_EQ(d[key], value) << key << " in " << d.dump();
}

TEST(Ktx2Output, WorkedExampleLayout) {
  // BC1 uses 8 bytes for 4 x 4 texels: 16 blocks for 16 x 16, 4 for 8 x 8, and one whole block
  // each for 4 x 4, 2 x 2 and 1 x 1.
  std::vector<Bytes> levels{patterned(128, 1), patterned(32, 2), patterned(8, 3), patterned(8, 4), patterned(8, 5)};
  auto file = tex::ktx2(Block::Bc1, true, 16, 16, levels);
  // 80 bytes of header and five index entries of 24 make 200, the descriptor's 44 make 244,
  // padding to a multiple of 8 gives 248, and the levels add 184.
  ASSERT_EQ(file.size(), 432u);
  EXPECT_TRUE(tex::is_ktx2(file));
  EXPECT_EQ(le(file, 12, 4), 134u);
  EXPECT_EQ(le(file, 40, 4), 5u);
  EXPECT_EQ(le(file, 48, 4), 200u);
  EXPECT_EQ(le(file, 52, 4), 44u);
  // The descriptor's first word repeats its own total size, the same 44 that the header gives.
  EXPECT_EQ(le(file, 200, 4), 44u);
  // The index lists the largest level first, but the data starts with the smallest: level 4 at
  // 248, level 0 last at 304.
  const std::size_t offsets[] = {304, 272, 264, 256, 248};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(le(file, 80 + 24 * i, 8), offsets[i]) << i;
    EXPECT_EQ(le(file, 88 + 24 * i, 8), levels[i].size());
    // Without supercompression the stored and the uncompressed length of a level are equal.
    EXPECT_EQ(le(file, 96 + 24 * i, 8), levels[i].size());
    EXPECT_TRUE(std::equal(levels[i].begin(), levels[i].end(), file.begin() + static_cast<long>(offsets[i])));
  }
  auto parsed = parse_independently(file);
  // The skip comes after the checks on the raw bytes, so those count even where the parser is not
  // installed.
  if (!parsed) GTEST_SKIP() << "ktx-parse not run: " << v2a_test::validator_missing("ktx-parse").value_or("failed");
  EXPECT_EQ((*parsed)["vkFormat"], 134);
  EXPECT_EQ((*parsed)["pixelWidth"], 16);
  EXPECT_EQ((*parsed)["pixelHeight"], 16);
  EXPECT_EQ((*parsed)["supercompressionScheme"], 0);
  ASSERT_EQ((*parsed)["levels"].size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ((*parsed)["levels"][i]["data"], hex(levels[i])) << i;
  expect_descriptor(*parsed, expected_descriptor(128, 2, 8, {{1, 0}}));
}

TEST(Ktx2Output, EveryEncodingRoundTrips) {
  // BC4 and BC5 give the same format and linear transfer with srgb on or off. For sRGB BC3 the
  // alpha channel changes from 15 to 31, which is 15 with the linear bit 16 set, because alpha is
  // not gamma encoded.
  struct Case {
    Block block;
    bool srgb;
    std::uint32_t vk;
    std::uint8_t model;
    std::uint8_t transfer;
    std::vector<std::pair<int, int>> samples;
  } cases[] = {
      {Block::Bc1, false, 133, 128, 1, {{1, 0}}},           {Block::Bc1, true, 134, 128, 2, {{1, 0}}},
      {Block::Bc3, false, 137, 130, 1, {{15, 0}, {0, 64}}}, {Block::Bc3, true, 138, 130, 2, {{31, 0}, {0, 64}}},
      {Block::Bc4, false, 139, 131, 1, {{0, 0}}},           {Block::Bc4, true, 139, 131, 1, {{0, 0}}},
      {Block::Bc5, false, 141, 132, 1, {{0, 0}, {1, 64}}},  {Block::Bc5, true, 141, 132, 1, {{0, 0}, {1, 64}}},
  };
  for (const auto& c : cases) {
    // Block counts for 12 x 8, 6 x 4 and 3 x 2: 3 * 2 = 6, 2 * 1 = 2 and 1. The chain stops before
    // 1 x 1, so a partial chain must be accepted too.
    std::vector<Bytes> levels{patterned(c.block.bytes() * 6, 7), patterned(c.block.bytes() * 2, 9),
                              patterned(c.block.bytes(), 3)};
    auto file = tex::ktx2(c.block, c.srgb, 12, 8, levels);
    auto decoded = tex::decode_ktx2(file);
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(*decoded, *tex::decode_blocks(c.block, 12, 8, levels[0]));
    // Level data has to start at a multiple of the block size. For the 16-byte blocks of BC3 and
    // BC5 this is stricter than a multiple of 8.
    for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(le(file, 80 + 24 * i, 8) % c.block.bytes(), 0u);
    auto parsed = parse_independently(file);
    // Moves on without a skip, so the remaining encodings still get the checks that need no
    // parser.
    if (!parsed) continue;
    EXPECT_EQ((*parsed)["vkFormat"], c.vk);
    EXPECT_EQ((*parsed)["levels"].size(), 3u);
    EXPECT_EQ((*parsed)["levels"][0]["data"], hex(levels[0]));
    expect_descriptor(*parsed,
                      expected_descriptor(c.model, c.transfer, static_cast<std::uint8_t>(c.block.bytes()), c.samples));
  }
}

// A container whose levels are the fixture encoder's output for a full chain of two-tone pictures.
Bytes chain_container(std::uint16_t code, fx::Encoding e, std::uint32_t w, std::uint32_t h,
                      std::vector<Bytes>* levels_out = nullptr) {
  std::vector<Bytes> levels;
  // Each edge is halved and held at 1 until both are 1, so 64 x 64 gives seven levels. The level
  // number also goes into the picture, which makes the levels differ.
  for (std::uint32_t m = 0;; ++m) {
    auto pic = fx::two_tone(std::max(1u, w >> m), std::max(1u, h >> m), m);
    levels.push_back(fx::encode(e, pic));
    if (pic.width == 1 && pic.height == 1) break;
  }
  if (levels_out) *levels_out = levels;
  return fx::build_container(code, w, h, levels);
}

TEST(Ktx2Output, GpuTextureKeepsBlocksAndChain) {
  std::vector<Bytes> source;
  auto data = chain_container(57, fx::Encoding::Bc1, 64, 64, &source);
  ASSERT_EQ(source.size(), 7u);
  auto albedo = tex::gpu_texture(data, "albedo", 0);
  // Two layers are tested here: the outer one says that nothing failed, the inner one that a KTX2
  // file was made and the caller need not fall back.
  ASSERT_TRUE(albedo && *albedo);
  const Bytes& a = **albedo;
  EXPECT_EQ(le(a, 12, 4), 134u);
  EXPECT_EQ(le(a, 40, 4), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    // Cuts level i out by its index entry. Equality with the source shows that blocks are copied
    // and not encoded again.
    Bytes level(a.begin() + static_cast<long>(le(a, 80 + 24 * i, 8)),
                a.begin() + static_cast<long>(le(a, 80 + 24 * i, 8) + le(a, 88 + 24 * i, 8)));
    EXPECT_EQ(level, source[i]) << i;
  }
  auto orm = tex::gpu_texture(data, "orm", 16);
  ASSERT_TRUE(orm && *orm);
  const Bytes& o = **orm;
  // The same BC1 blocks are labelled linear (133) for orm and sRGB (134) for albedo; the usage
  // decides, not the container.
  EXPECT_EQ(le(o, 12, 4), 133u);
  EXPECT_EQ(le(o, 20, 4), 16u);
  // The limit of 16 drops the 64 and 32 levels, so source level 2 becomes the first and five
  // remain, 16 down to 1.
  EXPECT_EQ(le(o, 40, 4), 5u);
  EXPECT_EQ(*tex::decode_ktx2(o), *tex::decode(data, 2));
  if (auto parsed = parse_independently(o)) {
    EXPECT_EQ((*parsed)["levels"].size(), 5u);
    EXPECT_EQ((*parsed)["levels"][0]["data"], hex(source[2]));
    expect_descriptor(*parsed, expected_descriptor(128, 1, 8, {{1, 0}}));
  }
}

TEST(Ktx2Output, NormalMapsBecomeBc5) {
  auto data = chain_container(61, fx::Encoding::Bc3, 16, 16);
  auto normal = tex::gpu_texture(data, "normal", 0);
  ASSERT_TRUE(normal && *normal);
  // The BC3 source has become linear BC5 (141), with the chain still at five levels.
  EXPECT_EQ(le(**normal, 12, 4), 141u);
  EXPECT_EQ(le(**normal, 40, 4), 5u);
  if (auto parsed = parse_independently(**normal))
    expect_descriptor(*parsed, expected_descriptor(132, 1, 16, {{0, 0}, {1, 64}}));
  // BC3 albedo keeps BC3 as sRGB; orm with BC5 keeps BC5.
  auto albedo = tex::gpu_texture(data, "albedo", 0);
  ASSERT_TRUE(albedo && *albedo);
  EXPECT_EQ(le(**albedo, 12, 4), 138u);
  auto bc5 = tex::gpu_texture(chain_container(65, fx::Encoding::Bc5, 8, 8), "orm", 0);
  ASSERT_TRUE(bc5 && *bc5);
  EXPECT_EQ(le(**bc5, 12, 4), 141u);
}

TEST(Ktx2Output, GpuTextureFallsBackOrFails) {
  auto raw = fx::build_container(31, 4, 4, {Bytes(64)});
  // These cases succeed with an empty result, which tells the caller to take another path. They
  // cover formats that do not suit the usage, a width of 6 that is not a multiple of 4, a limit of
  // 2 below the smallest level of 4, and a container without levels. Damaged or unknown input
  // further down is an error instead.
  struct Case {
    const char* what;
    Bytes data;
    const char* usage;
    std::uint32_t limit;
  } nothing[] = {
      {"raw", raw, "albedo", 0},
      {"bc4 as orm", chain_container(63, fx::Encoding::Bc4, 16, 16), "orm", 0},
      {"bc1 as normal", chain_container(57, fx::Encoding::Bc1, 16, 16), "normal", 0},
      {"bc5 as albedo", chain_container(65, fx::Encoding::Bc5, 16, 16), "albedo", 0},
      {"other usage", chain_container(57, fx::Encoding::Bc1, 16, 16), "emissive", 0},
      {"6 x 8", chain_container(57, fx::Encoding::Bc1, 6, 8), "albedo", 0},
      {"limit below every level", fx::build_container(57, 16, 16, {Bytes(128), Bytes(32), Bytes(8)}), "albedo", 2},
      {"no levels", fx::build_container(57, 16, 16, {}), "albedo", 0},
  };
  for (const auto& c : nothing) {
    auto r = tex::gpu_texture(c.data, c.usage, c.limit);
    ASSERT_TRUE(r) << c.what << ": " << r.error().text;
    EXPECT_FALSE(*r) << c.what;
  }
  auto damaged = fx::build_container(57, 64, 64, {Bytes(256)});
  // 64 x 64 in BC1 needs 16 * 16 blocks of 8 bytes, 2048 in all.
  EXPECT_EQ(tex::gpu_texture(damaged, "albedo", 0).error().text, "mip 0: 256 bytes, expected 2048 for format 57");
  EXPECT_EQ(tex::gpu_texture(fx::build_container(77, 4, 4, {}), "albedo", 0).error().text,
            "unknown V2A texture format 77");
  EXPECT_EQ(tex::gpu_texture(Bytes{'x'}, "albedo", 0).error().text, "not a V2A texture");
  // A damaged lower level fails instead of falling back.
  auto lower = fx::build_container(57, 8, 8, {Bytes(32), Bytes(7)});
  // The 8 x 8 level is complete with 32 bytes, so the refusal comes from checking the whole chain
  // and not only the level used first.
  EXPECT_EQ(tex::gpu_texture(lower, "albedo", 0).error().text, "mip 1: 7 bytes, expected 8 for format 57");
}

TEST(Ktx2Output, DecodeKtx2Refusals) {
  // A file of 160 bytes: header and one index entry end at 104, the descriptor at 148, and the
  // single block lies at 152 after padding.
  auto good = tex::ktx2(Block::Bc1, false, 4, 4, std::vector<Bytes>{Bytes(8)});
  auto with = [&](auto edit) {
    auto b = good;
    edit(b);
    return b;
  };
  // Writes a little-endian number, the reverse of le, to patch single header fields.
  auto put = [](Bytes& b, std::size_t at, std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // The format is judged before the rest of the header is required, so format 999 is named even in
  // a file of 20 bytes.
  struct Case {
    const char* what;
    Bytes data;
    std::string expected;
  } cases[] = {
      {"eleven bytes", with([](Bytes& b) { b.resize(11); }), "not a KTX2 texture"},
      {"bad identifier", with([](Bytes& b) { b[1] = 0; }), "not a KTX2 texture"},
      {"fifteen bytes", with([](Bytes& b) { b.resize(15); }), "truncated texture header"},
      {"format 999 in 20 bytes", with([&](Bytes& b) {
         put(b, 12, 999, 4);
         b.resize(20);
       }),
       "unsupported KTX2 format 999"},
      {"format 132", with([&](Bytes& b) { put(b, 12, 132, 4); }), "unsupported KTX2 format 132"},
      {"27 bytes", with([](Bytes& b) { b.resize(27); }), "truncated texture header"},
      {"95 bytes", with([](Bytes& b) { b.resize(95); }), "truncated KTX2 level index"},
      {"96 bytes", with([&](Bytes& b) {
         // Points the level at bytes 88 to 95, so it ends exactly where the file is cut. The file
         // then holds the header and only the offset and length of the index entry, and that is
         // enough for the reader.
         put(b, 80, 88, 8);
         put(b, 88, 8, 8);
         b.resize(96);
       }),
       "ok"},
      {"overflow", with([&](Bytes& b) { put(b, 80, ~0ull, 8); }), "KTX2 level overflow"},
      {"past the end", with([&](Bytes& b) { put(b, 88, 9, 8); }), "truncated KTX2 level"},
      {"size mismatch", with([&](Bytes& b) { put(b, 20, 8, 4); }), "block data does not match the image size"},
      {"huge size", with([&](Bytes& b) {
         // Both edges at the 32-bit maximum must be refused by size before anything is computed or
         // allocated from their product.
         put(b, 20, 0xFFFFFFFF, 4);
         put(b, 24, 0xFFFFFFFF, 4);
       }),
       "image too large"},
  };
  for (const auto& c : cases) {
    auto r = tex::decode_ktx2(c.data);
    EXPECT_EQ(r ? "ok" : r.error().text, c.expected) << c.what;
  }
}

TEST(Ktx2Output, DecodeKtx2WithoutPixels) {
  // A zero edge gives an empty image, whatever the other edge (the decoder returns before walking the
  // 2^30 empty rows of blocks of a zero-wide image; the texture fuzz target guards that it stays quick).
  for (auto [width, height] : {std::pair{0u, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0u}, {0u, 0u}}) {
    auto file = tex::ktx2(Block::Bc1, false, width, height, std::vector<Bytes>{Bytes()});
    auto r = tex::decode_ktx2(file);
    ASSERT_TRUE(r) << r.error().text;
    // The edges are reported as stored, even when the other one is zero and no pixels exist.
    EXPECT_EQ(r->width, width);
    EXPECT_EQ(r->height, height);
    EXPECT_TRUE(r->rgba.empty());
  }
}

TEST(Bc4Encode, FlatAndColourDerivedBlocks) {
  std::array<std::uint8_t, 16> flat;
  flat.fill(77);
  auto b = tex::bc4_encode(flat);
  // Equal endpoints and all indices 0: each texel takes the first endpoint, so a flat block is
  // exact.
  EXPECT_EQ(b, (std::array<std::uint8_t, 8>{77, 77, 0, 0, 0, 0, 0, 0}));
  auto back = tex::decode_channel_block(b);
  for (auto v : back) EXPECT_EQ(v, 77);
  // Green from four-colour blocks converts within one level when its range fits a stretched range.
  std::mt19937 rng(5);
  int tested = 0;
  for (int n = 0; n < 4000; ++n) {
    Bytes colour(8);
    for (auto& c : colour) c = static_cast<std::uint8_t>(rng());
    auto texels = tex::decode_colour_block(colour, false);
    std::array<std::uint8_t, 16> green;
    for (int i = 0; i < 16; ++i) green[i] = texels[i][1];
    int lo = *std::min_element(green.begin(), green.end()), hi = *std::max_element(green.begin(), green.end());
    // A colour block divides its range in thirds, a channel block in sevenths. Stretching by 7/6
    // makes both meet: for 100 to 160 the stretch is 70, its steps are 10, and the colour values
    // 100, 120, 140 and 160 are all hit.
    int stretch = (7 * (hi - lo) + 3) / 6;
    // Left out when the stretched range fits neither upwards from lo nor downwards from hi, as
    // with 10 to 250, where the stretch is 280.
    if (lo + stretch > 255 && hi < stretch) continue;
    ++tested;
    auto decoded = tex::decode_channel_block(tex::bc4_encode(green));
    for (int i = 0; i < 16; ++i) ASSERT_LE(std::abs(decoded[i] - green[i]), 1) << n;
  }
  // Guards the skip above: if nearly all blocks were left out, the loop would pass without testing
  // much.
  EXPECT_GT(tested, 1000);
}

// Checks a BC5 block as it will be decoded, X from the first eight bytes and Y from the second.
// All 16 texels must keep x² + y² at or below 0.998, so that a positive Z can still be derived.
bool passes_disk(const std::array<std::uint8_t, 16>& bc5) {
  auto x = tex::decode_channel_block(std::span(bc5).subspan(0, 8));
  auto y = tex::decode_channel_block(std::span(bc5).subspan(8, 8));
  for (int i = 0; i < 16; ++i)
    if (tex::normal_xy_squared(x[i], y[i]) > 0.998f) return false;
  return true;
}

TEST(NormalToBc5, StaysInsideTheDisk) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> angle(0, 2 * 3.14159265358979), tilt(0, 1.3);
  for (int n = 0; n < 500; ++n) {
    // A block of unit normals facing outwards, encoded as the sequel does (X in alpha, Y in green).
    fx::Rgba pic{4, 4, std::vector<std::uint8_t>(64)};
    double base_a = angle(rng), base_t = tilt(rng);
    for (int i = 0; i < 16; ++i) {
      // The tilt is held at 1.45, just under a quarter turn (about 1.571), so each normal still
      // faces outwards, though the steepest ones come close to the rim.
      double a = base_a + 0.2 * (i % 4), t = std::min(1.45, base_t + 0.05 * (i / 4));
      double x = std::sin(t) * std::cos(a), y = std::sin(t) * std::sin(a);
      // Maps -1 to 1 onto 0 to 255; a zero component becomes 128.
      pic.pixels[4 * i + 1] = static_cast<std::uint8_t>(std::lround((y + 1) * 127.5));
      pic.pixels[4 * i + 3] = static_cast<std::uint8_t>(std::lround((x + 1) * 127.5));
    }
    auto block = fx::encode(fx::Encoding::Bc3, pic);
    auto out = tex::bc3_normal_to_bc5(block);
    EXPECT_TRUE(passes_disk(out)) << n;
  }
  // Texels far outside the disk are pulled in.
  Bytes corner{255, 255, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  // Both source channels decode to 255 here, so x and y are both 1 and their squares add up to 2,
  // twice what the disk allows.
  EXPECT_TRUE(passes_disk(tex::bc3_normal_to_bc5(corner)));
}

TEST(NormalToBc5, InnerBlocksKeepX) {
  // X in 100..150 and Y in the green of a colour block with a narrow range: well inside the disk.
  Bytes block{150, 100, 0x24, 0x92, 0x49, 0x24, 0x92, 0x49};
  // Green widens to 125 and 138 in 8 bits, close to the centre. Red is larger in c0 than in c1,
  // which keeps c0 > c1 although its green is smaller.
  std::uint16_t c0 = 0x1F << 5 | 0x10 << 11, c1 = 0x22 << 5 | 0x0F << 11;  // green 6-bit 31 and 34
  block.insert(block.end(),
               {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c0 >> 8), static_cast<std::uint8_t>(c1),
                static_cast<std::uint8_t>(c1 >> 8), 0x1B, 0xE4, 0x4E, 0xB1});
  auto out = tex::bc3_normal_to_bc5(block);
  // A BC3 alpha block and a BC5 channel have the same layout, so X can be copied byte for byte. It
  // must stay untouched when nothing has to be pulled in.
  EXPECT_TRUE(std::equal(block.begin(), block.begin() + 8, out.begin()));
  auto colour = tex::decode_colour_block(std::span(block).subspan(8, 8), false);
  auto y = tex::decode_channel_block(std::span(out).subspan(8, 8));
  // Y does go through a new encoding, from colour block to channel block, and may move by one
  // level.
  for (int i = 0; i < 16; ++i) EXPECT_LE(std::abs(y[i] - colour[i][1]), 1);
}

TEST(Resize, LimitsTheLongEdge) {
  // The long edge of 8 is halved to reach the limit of 4, and the short edge follows from 2 to 1.
  tex::Image tall{2, 8, Bytes(2 * 8 * 4, 90)};
  auto r = tex::resize(tall, 4);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width, 1u);
  EXPECT_EQ(r->height, 4u);
  EXPECT_EQ(r->rgba, Bytes(16, 90));  // a flat picture stays flat
  // A limit of 0 means no limit, and an edge equal to the limit is left alone; both return the
  // picture unchanged.
  EXPECT_EQ(*tex::resize(tall, 0), tall);
  EXPECT_EQ(*tex::resize(tall, 8), tall);
  tex::Image wide{300, 7, Bytes(300 * 7 * 4, 0)};
  auto w = tex::resize(wide, 64);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->width, 64u);
  // 7 * 64 / 300 is about 1.5 and comes out as 1.
  EXPECT_EQ(w->height, 1u);
  // 16 x 16 texels need 1024 bytes, so 100 do not match the stated size.
  tex::Image broken{16, 16, Bytes(100)};
  EXPECT_EQ(tex::resize(broken, 4).error().text, "Invalid image dimensions");
  // A left-to-right ramp keeps its ordering after shrinking.
  tex::Image ramp{64, 1, Bytes(64 * 4)};
  for (int x = 0; x < 64; ++x)
    for (int c = 0; c < 4; ++c) ramp.rgba[4 * x + c] = static_cast<std::uint8_t>(x * 4);
  auto small = tex::resize(ramp, 8);
  ASSERT_TRUE(small);
  // Compares the red bytes of neighbouring texels; strictly rising values rule out mirrored or
  // repeated columns.
  for (int x = 1; x < 8; ++x) EXPECT_GT(small->rgba[4 * x], small->rgba[4 * (x - 1)]);
}

// Pins the exact text, so any change to it has to be made here as well.
TEST(Ktx2Output, OutputFormatName) { EXPECT_EQ(tex::OUTPUT_FORMAT, "model-textures:ktx2-bc-1"); }

}  // namespace
