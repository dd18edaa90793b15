/*
 * Decodes Smacker videos held in memory into 8-bit palette pictures and PCM sound, one frame at a
 * time. Opening checks the header, loads the frame tables and reads four picture trees that serve
 * for the whole video; then each frame is unpacked in stored order: palette, sound by track,
 * picture. Pictures and palettes build on those of the frame before, so frames can only be decoded
 * in sequence, and going back means rewinding to the start. Sizes taken from the data are checked
 * before use, and a bit reader that runs dry yields zeros and raises a flag that the decoders turn
 * into an error.
 */
#include "smacker/video.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace smacker {

namespace {

constexpr std::size_t kHeaderSize = 104;
// Frame sizes and picture sizes a video may have; larger ones are refused as damaged.
constexpr std::uint32_t kMaxFrames = 1 << 20;
// At this limit a picture has 1024 x 1024 blocks, so block counts fit 32 bits, and a picture of
// doubled height takes 32 MiB.
constexpr std::uint32_t kMaxSide = 4096;
// A Huffman tree deeper than this is damaged (an 8-bit tree needs at most 255 levels).
constexpr int kMaxTreeDepth = 512;
// One frame's sound of one track: at least 1 MiB even where the header names less, and never more than
// 4 MiB (over 20 seconds of 48 kHz 16-bit stereo), whatever a damaged header names.
constexpr std::uint32_t kMinFrameSoundLimit = 1u << 20;
constexpr std::uint32_t kMaxFrameSoundLimit = 4u << 20;

// Flags in the top bits of a track's rate field; the low 24 bits hold the sample rate itself (see
// audio_info).
enum : std::uint32_t {
  kRateCompressed = 1u << 31,
  kRateHasData = 1u << 30,
  kRate16Bit = 1u << 29,
  kRateStereo = 1u << 28,
};

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Bits from the least significant one of each byte; reading past the end gives zeros and sets `overrun`.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}
  std::uint32_t bit() {
    if (pos_ >= bits_) {
      overrun = true;
      return 0;
    }
    // The byte index is pos_ / 8 and the bit index pos_ % 8, so position 10 is bit 2 of byte 1.
    const std::uint32_t b = (data_[pos_ >> 3] >> (pos_ & 7)) & 1u;
    ++pos_;
    return b;
  }
  // The first bit read becomes the lowest bit of the result: from a byte 0x06, bits(3) reads 0, 1,
  // 1 and gives 6.
  std::uint32_t bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= bit() << i;
    return v;
  }
  // Stays set once raised. Using up exactly the last bit does not raise it; only a read beyond
  // that does, so callers may test it after a whole batch of reads.
  bool overrun = false;

 private:
  const std::uint8_t* data_;
  std::size_t bits_;
  std::size_t pos_ = 0;
};

// A Huffman tree of byte values; an absent tree decodes as 0 without reading bits.
class ByteTree {
 public:
  // A leading 0 bit means the tree is absent, which is valid and leaves it empty. Otherwise the
  // nodes follow, then a closing 0 bit; a 1 there means the data is damaged.
  bool read(BitReader& in) {
    nodes_.clear();
    if (in.bit() == 0) return true;
    if (!read_node(in, 0)) return false;
    return in.bit() == 0 && !in.overrun;
  }
  std::uint8_t decode(BitReader& in) const {
    if (nodes_.empty()) return 0;
    // A root that is itself a leaf gives its value without using a bit. After an overrun the zero
    // bits lead down the left children, so the walk still ends at a leaf.
    std::size_t i = 0;
    while (!nodes_[i].leaf) i = in.bit() != 0 ? nodes_[i].right : i + 1;
    return nodes_[i].value;
  }

 private:
  // Nodes lie in the order they are read: a left child directly follows its parent, so only the
  // index of the right child is stored.
  struct Node {
    bool leaf;
    std::uint8_t value;
    std::size_t right;
  };
  bool read_node(BitReader& in, int depth) {
    // 256 different bytes need at most 511 nodes, so the node limit lets any such tree through
    // while stopping a damaged one from growing without end.
    if (depth > kMaxTreeDepth || nodes_.size() > 2 * 256 || in.overrun) return false;
    const std::size_t at = nodes_.size();
    if (in.bit() == 0) {
      nodes_.push_back({true, static_cast<std::uint8_t>(in.bits(8)), 0});
      return true;
    }
    nodes_.push_back({false, 0, 0});
    if (!read_node(in, depth + 1)) return false;
    // The right child starts where the left subtree ended. For an inner node with leaves A and B
    // the nodes are inner, A, B, and right is 2. The node is reached by index because push_back
    // may have moved the vector.
    nodes_[at].right = nodes_.size();
    return read_node(in, depth + 1);
  }
  std::vector<Node> nodes_;
};

// A Huffman tree of 16-bit values whose leaves are coded with two byte trees; three escape leaves stand
// for the three values decoded last.
class WordTree {
 public:
  // Layout: a presence bit, the low-byte tree, the high-byte tree, three 16-bit escape values, the
  // nodes and a closing 0 bit. The byte trees are needed only while the leaves are read, so they
  // are locals.
  bool read(BitReader& in, std::size_t max_leaves) {
    nodes_.clear();
    if (in.bit() == 0) return true;
    ByteTree low, high;
    if (!low.read(in) || !high.read(in)) return false;
    for (auto& e : escapes_) e = static_cast<std::uint16_t>(in.bits(16));
    // A binary tree with n leaves has 2n - 1 nodes, so this leaves a little room: 100 leaves allow
    // 201 nodes. The minimum of 4 keeps very small trees from being refused when the header names
    // a size near zero.
    max_nodes_ = 2 * std::max<std::size_t>(max_leaves, 4) + 1;
    if (!read_node(in, low, high, 0)) return false;
    return in.bit() == 0 && !in.overrun;
  }
  // Must run on all four trees before each picture, since the recent values do not carry over from
  // one frame to the next.
  void reset_recent() { recent_ = {0, 0, 0}; }
  std::uint16_t decode(BitReader& in) {
    if (nodes_.empty()) return 0;
    std::size_t i = 0;
    while (!nodes_[i].leaf) i = in.bit() != 0 ? nodes_[i].right : i + 1;
    std::uint16_t v = nodes_[i].value;
    // The escape indexes the values as they were before this call; the update follows.
    if (nodes_[i].escape < 3) v = recent_[nodes_[i].escape];
    // A value equal to the newest one changes nothing; any other moves to the front and the oldest
    // drops out. The list may hold duplicates: {5, 7, 9} becomes {7, 5, 7} after escape 1, and the
    // next escape 2 then gives 7.
    if (recent_[0] != v) {
      recent_[2] = recent_[1];
      recent_[1] = recent_[0];
      recent_[0] = v;
    }
    return v;
  }

 private:
  struct Node {
    bool leaf;
    std::uint8_t escape;  // 0..2: the recent value it stands for; 3: none
    std::uint16_t value;
    std::size_t right;
  };
  bool read_node(BitReader& in, const ByteTree& low, const ByteTree& high, int depth) {
    if (depth > kMaxTreeDepth || nodes_.size() >= max_nodes_ || in.overrun) return false;
    const std::size_t at = nodes_.size();
    if (in.bit() == 0) {
      // The low byte must be decoded before the high one, as both take their bits from the same
      // stream; hence the separate statement.
      const std::uint8_t lo = low.decode(in);
      const std::uint16_t v = static_cast<std::uint16_t>(lo | high.decode(in) << 8);
      std::uint8_t escape = 3;
      // A leaf is an escape when its value equals one of the three escape values; if two of those
      // are equal, the first index wins.
      for (std::uint8_t k = 0; k < 3; ++k)
        if (v == escapes_[k] && escape == 3) escape = k;
      nodes_.push_back({true, escape, v, 0});
      return true;
    }
    nodes_.push_back({false, 3, 0, 0});
    if (!read_node(in, low, high, depth + 1)) return false;
    nodes_[at].right = nodes_.size();
    return read_node(in, low, high, depth + 1);
  }
  std::vector<Node> nodes_;
  std::array<std::uint16_t, 3> escapes_{};
  std::array<std::uint16_t, 3> recent_{};
  std::size_t max_nodes_ = 0;
};

// Block runs by their six-bit code: 0 to 58 mean 1 to 59 blocks, the last five jump from 128 to
// 2048. No entry is 0, which decode_picture relies on to advance with each type word.
constexpr std::array<std::uint32_t, 64> kRunLengths = [] {
  std::array<std::uint32_t, 64> t{};
  for (std::uint32_t i = 0; i < 59; ++i) t[i] = i + 1;
  t[59] = 128;
  t[60] = 256;
  t[61] = 512;
  t[62] = 1024;
  t[63] = 2048;
  return t;
}();

// Widens a six-bit colour level by repeating its top bits at the bottom, so the full range is
// reached: 63 gives 255, 32 gives 130, 0 gives 0.
std::uint8_t six_to_eight(std::uint32_t v) {
  v &= 0x3f;
  return static_cast<std::uint8_t>(v << 2 | v >> 4);
}

std::string frame_error(std::uint32_t frame, std::string_view what) {
  return "frame " + std::to_string(frame) + ": " + std::string(what);
}

}  // namespace

// Everything behind a Video. The first group is set once by open, apart from the recent values
// inside the trees; the second is reset by rewind and changed by next_frame.
struct Video::State {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t width = 0, coded_height = 0, frames = 0, flags = 0;
  std::int32_t rate_field = 0;
  std::array<std::uint32_t, kAudioTracks> audio_size{}, audio_rate{};
  std::vector<std::uint32_t> frame_sizes;
  // Bit 0 marks a frame with a palette, bit 1 + t one with sound for track t.
  std::vector<std::uint8_t> frame_kinds;
  std::size_t first_frame = 0;  // offset of frame 0's data
  WordTree mmap, mclr, full, type;

  // Index of the frame that next_frame decodes next, hence also the number decoded since the last
  // rewind; next_offset is where its data begins in `bytes`.
  std::uint32_t current = 0;
  std::size_t next_offset = 0;
  // Kept between frames, because blocks may be coded as unchanged. `shown` is rebuilt from it
  // after each picture.
  std::vector<std::uint8_t> coded;  // width x coded height
  std::vector<std::uint8_t> shown;  // width x shown height
  std::array<std::uint8_t, 768> palette{};
  bool palette_changed = false;
  std::array<std::vector<std::uint8_t>, kAudioTracks> audio;

  std::uint32_t shown_height() const { return (flags & 6) != 0 ? coded_height * 2 : coded_height; }

  bool decode_palette(const std::uint8_t* p, std::size_t size);
  std::expected<void, std::string> decode_audio(int track, const std::uint8_t* p, std::size_t size);
  bool decode_picture(const std::uint8_t* p, std::size_t size);
};

bool Video::State::decode_palette(const std::uint8_t* p, std::size_t size) {
  // Copies take their colours from the palette as it was before this frame, even where entries
  // have already been overwritten, so a snapshot is needed.
  const std::array<std::uint8_t, 768> old = palette;
  std::size_t at = 0, colour = 0;
  // Data that ends early leaves the remaining colours as they were; bytes after colour 255 are
  // ignored, as the chunk is padded to a multiple of 4.
  while (colour < 256 && at < size) {
    const std::uint8_t b = p[at++];
    if ((b & 0x80) != 0) {
      colour += (b & 0x7fu) + 1;  // these colours stay as they were
    } else if ((b & 0x40) != 0) {
      if (at >= size) return false;
      // Byte 0x41 followed by 10 copies two colours, old entries 10 and 11, to the current
      // position.
      std::size_t count = (b & 0x3fu) + 1;
      std::size_t from = p[at++];
      if (from + count > 256 || colour + count > 256) return false;
      std::memcpy(palette.data() + colour * 3, old.data() + from * 3, count * 3);
      colour += count;
    } else {
      if (at + 2 > size) return false;
      palette[colour * 3] = six_to_eight(b);
      palette[colour * 3 + 1] = six_to_eight(p[at]);
      palette[colour * 3 + 2] = six_to_eight(p[at + 1]);
      at += 2;
      ++colour;
    }
  }
  // Only a skip can carry the count past 256; copies are checked above and single colours add one
  // at a time.
  return colour <= 256;
}

std::expected<void, std::string> Video::State::decode_audio(int track, const std::uint8_t* p, std::size_t size) {
  std::vector<std::uint8_t>& out = audio[static_cast<std::size_t>(track)];
  out.clear();
  const std::uint32_t rate = audio_rate[static_cast<std::size_t>(track)];
  // Uncompressed sound has no length field or format bits: the chunk is the samples.
  if ((rate & kRateCompressed) == 0) {
    out.assign(p, p + size);
    return {};
  }
  if (size < 4) return std::unexpected(std::string("its sound is shorter than its length field"));
  const std::uint32_t unpacked = le32(p);
  const std::uint32_t allowed =
      std::clamp(audio_size[static_cast<std::size_t>(track)], kMinFrameSoundLimit, kMaxFrameSoundLimit);
  if (unpacked > allowed) return std::unexpected(std::string("its sound claims more bytes than the track allows"));
  BitReader in(p + 4, size - 4);
  if (in.bit() == 0) return {};  // no sound in this frame
  const bool stereo = in.bit() != 0, wide = in.bit() != 0;
  // The format bits in the frame must agree with the header, because callers interpret the samples
  // by audio_info.
  if (stereo != ((rate & kRateStereo) != 0) || wide != ((rate & kRate16Bit) != 0))
    return std::unexpected(std::string("its sound does not match the track's format"));
  const int channels = stereo ? 2 : 1;
  std::array<ByteTree, 4> trees;
  // One tree per byte of a sample for each channel: 1 for 8-bit mono, 2 for 8-bit stereo or 16-bit
  // mono, 4 for 16-bit stereo.
  for (int i = 0; i < (1 << ((wide ? 1 : 0) + (stereo ? 1 : 0))); ++i)
    if (!trees[static_cast<std::size_t>(i)].read(in))
      return std::unexpected(std::string("its sound trees are damaged"));
  const std::size_t sample_bytes = wide ? 2 : 1;
  // Whole samples only, counted over all channels: 5 bytes of 16-bit sound give 2 samples and 4
  // bytes of output.
  const std::size_t samples = unpacked / sample_bytes;
  out.resize(samples * sample_bytes);
  std::array<int, 2> base{};
  // Starting values are stored for the right channel first, although the samples below alternate
  // from the left one.
  for (int ch = channels - 1; ch >= 0; --ch)
    base[static_cast<std::size_t>(ch)] =
        wide ? static_cast<int>(in.bits(8) << 8 | in.bits(8)) : static_cast<int>(in.bits(8));
  auto put = [&](std::size_t i, int v) {
    if (wide) {
      out[i * 2] = static_cast<std::uint8_t>(v & 0xff);
      out[i * 2 + 1] = static_cast<std::uint8_t>(v >> 8 & 0xff);
    } else {
      out[i] = static_cast<std::uint8_t>(v & 0xff);
    }
  };
  for (std::size_t i = 0; i < samples; ++i) {
    const std::size_t ch = i % static_cast<std::size_t>(channels);
    // The first sample of each channel is its starting value and uses no bits; later ones are
    // differences from that channel's previous sample.
    if (i >= static_cast<std::size_t>(channels)) {
      if (wide) {
        const int lo = trees[ch * 2].decode(in), hi = trees[ch * 2 + 1].decode(in);
        base[ch] = (base[ch] + static_cast<std::int16_t>(lo | hi << 8)) & 0xffff;
      } else {
        // Wrapping makes large differences act as negative ones: 10 plus 250 is 260, which is kept
        // as 4, a step of -6.
        base[ch] = (base[ch] + trees[ch].decode(in)) & 0xff;
      }
    }
    put(i, base[ch]);
    if (in.overrun) return std::unexpected(std::string("its sound ends early"));
  }
  return {};
}

bool Video::State::decode_picture(const std::uint8_t* p, std::size_t size) {
  BitReader in(p, size);
  mmap.reset_recent();
  mclr.reset_recent();
  full.reset_recent();
  type.reset_recent();
  const std::uint32_t bw = width / 4, bh = coded_height / 4, blocks = bw * bh;
  std::uint32_t block = 0;
  while (block < blocks) {
    // A type word holds the block kind in bits 0-1, the run code in bits 2-7 and a colour in the
    // high byte. 0x2A0F is kind 3, code 3 and colour 42: four blocks filled with colour 42.
    const std::uint16_t t = type.decode(in);
    const std::uint32_t kind = t & 3u;
    std::uint32_t run = kRunLengths[(t >> 2) & 0x3fu];
    const std::uint8_t extra = static_cast<std::uint8_t>(t >> 8);
    // Runs pass from the end of one block row to the start of the next, and one that reaches past
    // the last block is cut there.
    for (; run > 0 && block < blocks; --run, ++block) {
      // With a width of 320 there are 80 blocks to a row, so block 83 is row 1, column 3 and
      // starts at 1 * 4 * 320 + 12 = 1292.
      std::uint8_t* at = coded.data() + static_cast<std::size_t>(block / bw) * 4 * width + (block % bw) * 4;
      switch (kind) {
        case 0: {  // two colours chosen by a 16-bit map, rows from the top, the lowest bit leftmost
          const std::uint16_t colours = mclr.decode(in);
          std::uint16_t map = mmap.decode(in);
          const std::uint8_t one = static_cast<std::uint8_t>(colours >> 8), zero = static_cast<std::uint8_t>(colours);
          for (int y = 0; y < 4; ++y, at += width)
            for (int x = 0; x < 4; ++x, map >>= 1) at[x] = (map & 1) != 0 ? one : zero;
          break;
        }
        case 1:  // every pixel: each row as two words, the right pair first
          for (int y = 0; y < 4; ++y, at += width) {
            std::uint16_t v = full.decode(in);
            at[2] = static_cast<std::uint8_t>(v);
            at[3] = static_cast<std::uint8_t>(v >> 8);
            v = full.decode(in);
            at[0] = static_cast<std::uint8_t>(v);
            at[1] = static_cast<std::uint8_t>(v >> 8);
          }
          break;
        case 2:  // unchanged
          break;
        default:  // one colour
          for (int y = 0; y < 4; ++y, at += width) std::memset(at, extra, 4);
          break;
      }
      if (in.overrun) return false;
    }
    if (in.overrun) return false;
  }
  return true;
}

// The special members are defined here because unique_ptr needs the complete State to delete it. A
// moved-from Video holds no State, and the other methods do not check for that, so it may only be
// assigned to or destroyed.
Video::Video(std::unique_ptr<State> s) : state_(std::move(s)) {}
Video::Video(Video&&) noexcept = default;
Video& Video::operator=(Video&&) noexcept = default;
Video::~Video() = default;

std::expected<Video, std::string> Video::open(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  if (bytes == nullptr || bytes->size() < kHeaderSize)
    return std::unexpected(std::string("shorter than a video header"));
  const std::uint8_t* h = bytes->data();
  if (std::memcmp(h, "SMK2", 4) != 0 && std::memcmp(h, "SMK4", 4) != 0)
    return std::unexpected(std::string("not a video file"));
  auto s = std::make_unique<State>();
  s->width = le32(h + 4);
  s->coded_height = le32(h + 8);
  s->frames = le32(h + 12);
  s->rate_field = static_cast<std::int32_t>(le32(h + 16));
  s->flags = le32(h + 20);
  if (s->width == 0 || s->coded_height == 0 || s->width > kMaxSide || s->coded_height > kMaxSide)
    return std::unexpected("a picture of " + std::to_string(s->width) + " x " + std::to_string(s->coded_height) +
                           " is not supported");
  // Pictures are coded in 4 x 4 blocks, so both sides must divide evenly for the blocks to cover
  // the whole picture.
  if (s->width % 4 != 0 || s->coded_height % 4 != 0)
    return std::unexpected(std::string("the picture size is not a multiple of 4"));
  if (s->frames == 0 || s->frames > kMaxFrames)
    return std::unexpected("a video of " + std::to_string(s->frames) + " frames is not supported");
  for (int i = 0; i < kAudioTracks; ++i) s->audio_size[static_cast<std::size_t>(i)] = le32(h + 24 + 4 * i);
  const std::uint32_t trees_size = le32(h + 52);
  const std::array<std::uint32_t, 4> tree_sizes{le32(h + 56), le32(h + 60), le32(h + 64), le32(h + 68)};
  for (int i = 0; i < kAudioTracks; ++i) s->audio_rate[static_cast<std::size_t>(i)] = le32(h + 72 + 4 * i);
  // A ring video keeps one more frame: the first again, to loop without a jump.
  const std::uint32_t entries = s->frames + (s->flags & 1u);
  // Each entry takes 5 bytes: all 4-byte sizes first, then all kind bytes. 10 frames of a ring
  // video make 11 entries, and the tables end at 104 + 55 = 159.
  const std::size_t tables = kHeaderSize + static_cast<std::size_t>(entries) * 5;
  // The first test keeps the subtraction in the second from wrapping around.
  if (bytes->size() < tables || bytes->size() - tables < trees_size)
    return std::unexpected(std::string("the file ends inside its frame tables"));
  // The two lowest bits are not part of the size: 1027 stands for 1024 bytes.
  for (std::uint32_t i = 0; i < entries; ++i) s->frame_sizes.push_back(le32(h + kHeaderSize + 4 * i) & ~3u);
  s->frame_kinds.assign(h + kHeaderSize + 4 * entries, h + tables);
  // From here on the count includes the extra ring frame, so frame_count reports it and next_frame
  // plays it.
  s->frames = entries;
  BitReader in(h + tables, trees_size);
  // Each tree's size in the header is its decoded size in bytes, four to a node.
  if (!s->mmap.read(in, tree_sizes[0] / 4) || !s->mclr.read(in, tree_sizes[1] / 4) ||
      !s->full.read(in, tree_sizes[2] / 4) || !s->type.read(in, tree_sizes[3] / 4))
    return std::unexpected(std::string("its picture trees are damaged"));
  s->first_frame = tables + trees_size;
  // `h` and the bit reader point into this vector; handing over the shared pointer keeps it alive
  // and in place.
  s->bytes = std::move(bytes);
  Video v(std::move(s));
  // Also needed on first use: it allocates the pictures and sets the offset of the first frame.
  v.rewind();
  return v;
}

// Clears to black as well as going back, since the first frame may leave blocks and colours
// unchanged.
void Video::rewind() {
  State& s = *state_;
  s.current = 0;
  s.next_offset = s.first_frame;
  s.coded.assign(static_cast<std::size_t>(s.width) * s.coded_height, 0);
  s.shown.assign(static_cast<std::size_t>(s.width) * s.shown_height(), 0);
  s.palette.fill(0);
  s.palette_changed = false;
  for (auto& a : s.audio) a.clear();
}

std::expected<void, std::string> Video::next_frame() {
  State& s = *state_;
  const std::uint32_t n = s.current;
  if (n >= s.frames) return std::unexpected(frame_error(n, "past the last frame"));
  // The stored size covers the palette, sound and picture together; `at` below never exceeds it,
  // so size - at cannot wrap.
  const std::size_t size = s.frame_sizes[n];
  const std::vector<std::uint8_t>& bytes = *s.bytes;
  if (s.next_offset > bytes.size() || bytes.size() - s.next_offset < size)
    return std::unexpected(frame_error(n, "lies past the end of the file"));
  const std::uint8_t* p = bytes.data() + s.next_offset;
  std::size_t at = 0;
  const std::uint8_t kind = s.frame_kinds[n];
  s.palette_changed = false;
  if ((kind & 1) != 0) {
    if (size < 1) return std::unexpected(frame_error(n, "its palette is missing"));
    // The first byte gives the chunk's length in units of 4 bytes, itself included: 3 means 12
    // bytes, 11 of them palette data.
    const std::size_t chunk = static_cast<std::size_t>(p[0]) * 4;
    if (chunk == 0 || chunk > size) return std::unexpected(frame_error(n, "its palette is longer than the frame"));
    if (!s.decode_palette(p + 1, chunk - 1)) return std::unexpected(frame_error(n, "its palette is damaged"));
    s.palette_changed = true;
    at = chunk;
  }
  for (int track = 0; track < kAudioTracks; ++track) {
    // Cleared even when the frame has no sound for this track, so audio() never returns the
    // previous frame's samples.
    s.audio[static_cast<std::size_t>(track)].clear();
    if ((kind & (2u << track)) == 0) continue;
    if (size - at < 4) return std::unexpected(frame_error(n, "its sound is missing"));
    const std::uint32_t length = le32(p + at);
    // The length includes its own 4 bytes: 100 means 96 bytes of sound.
    if (length < 4 || length > size - at) return std::unexpected(frame_error(n, "its sound is longer than the frame"));
    if ((s.audio_rate[static_cast<std::size_t>(track)] & kRateHasData) != 0)
      if (auto r = s.decode_audio(track, p + at + 4, length - 4); !r) return std::unexpected(frame_error(n, r.error()));
    // Also steps over sound of tracks the header marks as having none; otherwise the next part
    // would be read from the wrong place.
    at += length;
  }
  if (!s.decode_picture(p + at, size - at)) return std::unexpected(frame_error(n, "its picture ends early"));
  // Line-doubled videos repeat each row; interlaced ones leave every second row black.
  if ((s.flags & 6) == 0) {
    s.shown = s.coded;
  } else {
    for (std::uint32_t y = 0; y < s.coded_height; ++y) {
      const std::uint8_t* row = s.coded.data() + static_cast<std::size_t>(y) * s.width;
      std::uint8_t* out = s.shown.data() + static_cast<std::size_t>(y) * 2 * s.width;
      std::memcpy(out, row, s.width);
      if ((s.flags & 4) != 0)
        std::memcpy(out + s.width, row, s.width);
      else
        std::memset(out + s.width, 0, s.width);
    }
  }
  // The position moves only after the whole frame has decoded, so after an error current_frame
  // still names the frame that failed.
  s.next_offset += size;
  ++s.current;
  return {};
}

AudioInfo Video::audio_info(int track) const {
  if (track < 0 || track >= kAudioTracks) return {};
  const std::uint32_t rate = state_->audio_rate[static_cast<std::size_t>(track)];
  // A track without data gives the same empty result as a track number out of range.
  if ((rate & kRateHasData) == 0) return {};
  return {rate & 0xffffffu, (rate & kRateStereo) != 0 ? 2u : 1u, (rate & kRate16Bit) != 0 ? 16u : 8u,
          state_->audio_size[static_cast<std::size_t>(track)]};
}

// A positive field is milliseconds per frame, a negative one hundredths of a millisecond: 40 and
// -4000 both give 25 frames per second. Zero means 10. Negating in 64 bits keeps the lowest 32-bit
// value from overflowing.
float Video::frame_rate() const {
  const std::int32_t r = state_->rate_field;
  if (r > 0) return 1000.0f / static_cast<float>(r);
  if (r < 0) return 100000.0f / static_cast<float>(-static_cast<std::int64_t>(r));
  return 10.0f;
}

std::uint32_t Video::width() const { return state_->width; }
std::uint32_t Video::height() const { return state_->shown_height(); }
std::uint32_t Video::frame_count() const { return state_->frames; }
std::uint32_t Video::current_frame() const { return state_->current; }
// A view into the State, as are palette() and audio(): next_frame and rewind change what it shows,
// so copy anything that must last longer.
std::span<const std::uint8_t> Video::frame() const { return state_->shown; }
const std::array<std::uint8_t, 768>& Video::palette() const { return state_->palette; }
bool Video::palette_changed() const { return state_->palette_changed; }
std::span<const std::uint8_t> Video::audio(int track) const {
  if (track < 0 || track >= kAudioTracks) return {};
  return state_->audio[static_cast<std::size_t>(track)];
}

}  // namespace smacker
