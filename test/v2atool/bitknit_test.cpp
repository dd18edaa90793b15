// BitKnit decoding: raw blocks, rANS blocks from the test encoder, and refused streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fixtures/granny/bitknit_encoder.hpp"
#include "v2atool/bitknit.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace bk = fixtures::bitknit;

Bytes words(std::initializer_list<std::uint16_t> list) {
  Bytes out;
  for (auto w : list) out.push_back(w & 0xFF), out.push_back(w >> 8);
  return out;
}

Bytes random_bytes(std::size_t n, unsigned seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % alphabet);
  return out;
}

// Text-like data with many repeats at short and far distances.
Bytes repetitive(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  const char* words[] = {"granny ", "section ", "fixup ", "bone ", "mesh ", "texture ", "\n", "0123456789"};
  Bytes out;
  while (out.size() < n) {
    if (rng() % 7 == 0 && out.size() > 300) {
      const std::size_t from = out.size() - 1 - rng() % 300, len = 20 + rng() % 200;
      for (std::size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
    } else if (rng() % 11 == 0) {
      out.insert(out.end(), 40 + rng() % 900, static_cast<std::uint8_t>(rng()));
    } else {
      const char* w = words[rng() % 8];
      out.insert(out.end(), w, w + std::strlen(w));
    }
  }
  out.resize(n);
  return out;
}

struct Decoded {
  bool ok;
  Bytes out;
  std::string messages;
};

Decoded decode(const Bytes& stream, std::size_t size) {
  Decoded d{false, Bytes(size, 0xEE), {}};
  d.ok = v2atool::bitknit_decompress(d.out, stream, d.messages);
  return d;
}

TEST(Bitknit, EmptyOutputSucceedsWithoutInput) {
  const Decoded d = decode({}, 0);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.messages, "");
}

TEST(Bitknit, RawBlockCopiesItsWords) {
  for (std::size_t k : {1u, 7u, 32768u}) {
    Bytes stream = words({0x75B1, 0});
    const Bytes payload = random_bytes(2 * k, static_cast<unsigned>(k));
    stream.insert(stream.end(), payload.begin(), payload.end());
    const Decoded d = decode(stream, 2 * k);
    ASSERT_TRUE(d.ok) << k;
    EXPECT_EQ(d.out, payload) << k;
  }
}

struct RoundTrip {
  const char* what;
  Bytes data;
  bk::Options options;
};

TEST(Bitknit, EncodedStreamsDecodeExactly) {
  bk::Options literals_only;
  literals_only.matches = false;
  bk::Options mixed_blocks;
  mixed_blocks.blocks = {bk::BlockKind::raw, bk::BlockKind::rans, bk::BlockKind::rans, bk::BlockKind::raw};
  bk::Options raw_first;
  raw_first.blocks = {bk::BlockKind::raw, bk::BlockKind::rans};
  Bytes zeros(100000, 0);
  Bytes long_runs;
  for (int i = 0; i < 40; ++i) long_runs.insert(long_runs.end(), 34 + i * 211, static_cast<std::uint8_t>(i * 37));

  const std::vector<RoundTrip> cases = {
      {"one byte", {0x42}, {}},
      {"two bytes, literal after the first", {0x10, 0x15}, {}},
      {"random literals", random_bytes(5000, 1), literals_only},
      {"text with matches", repetitive(20000, 2), {}},
      {"zeros across blocks", zeros, {}},
      {"long matches of every length class", long_runs, {}},
      {"several blocks with rescaled models", repetitive(300000, 3), {}},
      {"raw and rANS blocks mixed", repetitive(262144 + 777, 4), mixed_blocks},
      {"rANS block after a raw one, odd end", repetitive(65536 + 1001, 5), raw_first},
      {"small alphabet", random_bytes(70000, 6, 3), {}},
  };
  for (const RoundTrip& c : cases) {
    const Bytes stream = bk::encode(c.data, c.options);
    const Decoded d = decode(stream, c.data.size());
    ASSERT_TRUE(d.ok) << c.what << ": " << d.messages;
    EXPECT_TRUE(d.out == c.data) << c.what;
    EXPECT_EQ(d.messages, "") << c.what;
  }
}

// Random command scripts exercise the recent-offset cache: offsets come from a small pool, so they are
// reused, moved to the front and evicted in every order.
TEST(Bitknit, RecentOffsetCacheFollowsTheCommands) {
  std::mt19937 rng(7);
  const std::uint32_t pool[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377};
  Bytes data = random_bytes(400, 8);
  std::vector<bk::Command> commands(399);  // literals after the first byte
  while (data.size() < 150000) {
    if (rng() % 4 == 0) {
      data.push_back(static_cast<std::uint8_t>(rng()));
      commands.push_back({});
      continue;
    }
    const std::uint32_t offset = pool[rng() % 13];
    const std::uint32_t length = rng() % 5 == 0 ? 34 + rng() % 3000 : 2 + rng() % 32;
    for (std::uint32_t i = 0; i < length; ++i) data.push_back(data[data.size() - offset]);
    commands.push_back({length, offset, std::nullopt});
  }
  bk::Options options;
  options.commands = commands;
  const Bytes stream = bk::encode(data, options);
  const Decoded d = decode(stream, data.size());
  ASSERT_TRUE(d.ok) << d.messages;
  EXPECT_TRUE(d.out == data);
}

// A hand-worked sequence of cache symbols: reuse moves a slot to the front of the order word, a new
// offset goes to the slot named by nibble 6 and pushes that slot's value into the slot of nibble 7.
// The encoder refuses a forced symbol whose slot does not hold the expected offset.
TEST(Bitknit, RecentOffsetOrderFollowsMoveToFront) {
  struct Step {
    std::uint32_t length, offset;
    std::optional<std::uint32_t> cache;
  };
  const Step steps[] = {
      {3, 1, 0},              // slot 0, order unchanged
      {5, 17, std::nullopt},  // new: slot 6 = 17, slot 7 = 1
      {4, 29, std::nullopt},  // new: slot 6 = 29, slot 7 = 17
      {3, 1, 3},              // slot 3 to the front: nibbles 7 6 5 4 2 1 0 3
      {4, 29, 6},             // slot 6 to the front: 7 5 4 2 1 0 3 6
      {6, 37, std::nullopt},  // new: slot 5 = 37, slot 7 = 1 (17 is gone)
      {3, 37, 6},             // slot 5 to the front: 7 4 2 1 0 3 6 5
      {2, 1, 7},              // slot 7 holds 1 now
      {4, 29, 2},             // nibble 2 names slot 6
  };
  std::mt19937 rng(12);
  Bytes data(41);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  std::vector<bk::Command> commands(40);
  for (const Step& step : steps) {
    for (std::uint32_t i = 0; i < step.length; ++i) data.push_back(data[data.size() - step.offset]);
    commands.push_back({step.length, step.offset, step.cache});
    for (int i = 0; i < 3; ++i) data.push_back(static_cast<std::uint8_t>(rng())), commands.push_back({});
  }
  bk::Options options;
  options.commands = commands;
  const Decoded d = decode(bk::encode(data, options), data.size());
  ASSERT_TRUE(d.ok) << d.messages;
  EXPECT_TRUE(d.out == data);
}

// Offsets of 2^16 and more blocks of 32 bytes carry their top bits in a word read straight from the
// stream after the state's raw bits.
TEST(Bitknit, FarOffsetsReadAnExtraWord) {
  for (std::uint32_t j : {16u, 20u}) {
    const std::size_t far = (std::size_t{32} << j) + 16;
    Bytes data = random_bytes(16, j);
    data.resize(far, 0);
    data.insert(data.end(), data.begin(), data.begin() + 16);
    std::vector<bk::Command> commands(15);
    commands.push_back({});  // the first zero
    std::size_t pos = 17;
    while (pos < far) {
      const std::uint32_t len = static_cast<std::uint32_t>(std::min<std::size_t>(8223, far - pos));
      if (len < 2) {
        commands.push_back({});
        pos += 1;
        continue;
      }
      commands.push_back({len, 1, std::nullopt});
      pos += len;
    }
    commands.push_back({16, static_cast<std::uint32_t>(far), 8});  // force a new offset
    bk::Options options;
    options.commands = commands;
    const Decoded d = decode(bk::encode(data, options), data.size());
    ASSERT_TRUE(d.ok) << j << ": " << d.messages;
    EXPECT_TRUE(d.out == data) << j;
  }
}

TEST(Bitknit, BrokenStreamsAreRefused) {
  const Bytes data = repetitive(3000, 9);
  const Bytes good = bk::encode(data);

  bk::Options wrong_end;
  wrong_end.final_state = 0x10001;
  bk::Options before_start;
  before_start.unchecked = true;
  before_start.commands = {{}, {4, 9, std::nullopt}, {}, {}, {}, {}};
  bk::Options past_end;
  past_end.unchecked = true;
  past_end.commands = {{}, {}, {}, {20, 2, std::nullopt}};

  struct Case {
    const char* what;
    Bytes stream;
    std::size_t size;
    std::string messages;  // empty: a plain refusal
  };
  Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Bytes bad_magic = good;
  bad_magic[0] ^= 1;
  const std::vector<Case> cases = {
      {"no input", {}, 10, ""},
      {"one byte", {0xB1}, 10, ""},
      {"wrong magic", bad_magic, data.size(), ""},
      {"raw block too short for the output", words({0x75B1, 0, 1, 2}), 10, ""},
      {"magic only", words({0x75B1}), 4, ""},
      {"truncated rANS block", truncated, data.size(), "bitknit: unexpected end of bitstream\n"},
      {"states left over", bk::encode(data, wrong_end), data.size(), "bitknit: rANS stream corrupted\n"},
      {"offset before the start", bk::encode(Bytes(10, 1), before_start), 10, "bitknit: invalid copy offset\n"},
      {"match past the end", bk::encode(Bytes(8, 1), past_end), 8, "bitknit: invalid copy length\n"},
  };
  for (const Case& c : cases) {
    const Decoded d = decode(c.stream, c.size);
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_EQ(d.messages, c.messages) << c.what;
  }
}

TEST(Bitknit, WordsAfterTheOutputAreIgnored) {
  // Words after the complete output are ignored.
  const Bytes data = repetitive(5000, 10);
  Bytes stream = bk::encode(data);
  stream.insert(stream.end(), {0x12, 0x34, 0x56, 0x78});
  const Decoded d = decode(stream, data.size());
  ASSERT_TRUE(d.ok) << d.messages;
  EXPECT_TRUE(d.out == data);
}

TEST(Bitknit, StatesLeftOverFailEvenWhenEveryByteWasProduced) {
  const Bytes data = repetitive(2000, 11);
  bk::Options wrong_end;
  wrong_end.final_state = 0x1F000;
  const Decoded d = decode(bk::encode(data, wrong_end), data.size());
  EXPECT_FALSE(d.ok);
  EXPECT_TRUE(d.out == data);
  EXPECT_EQ(d.messages, "bitknit: rANS stream corrupted\n");
}

}  // namespace
