// KTX 2.0 container writing and reading for single-image block-compressed textures: one face, no layers,
// no supercompression, no key/value data, one basic data format descriptor. write lays out the header,
// the level index, the descriptor and the levels (smallest first, each aligned); the read functions
// give checked views of the header fields, the level index and the descriptor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ktx2 {

inline constexpr std::array<std::uint8_t, 12> IDENTIFIER{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                         0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::size_t HEADER_SIZE = 80;
inline constexpr std::size_t LEVEL_ENTRY_SIZE = 24;

// True when the bytes begin with the KTX 2.0 file identifier.
bool has_identifier(std::span<const std::uint8_t> bytes);

struct Sample {
  std::uint16_t bit_offset = 0;
  std::uint8_t bit_length = 0;  // bits minus one
  std::uint8_t channel_type = 0;
  std::array<std::uint8_t, 4> position{};
  std::uint32_t lower = 0;
  std::uint32_t upper = 0xFFFFFFFF;
  bool operator==(const Sample&) const = default;
};

// The Khronos basic data format descriptor block.
struct BasicDescriptor {
  std::uint8_t color_model = 0;
  std::uint8_t color_primaries = 1;
  std::uint8_t transfer_function = 1;
  std::uint8_t flags = 0;
  std::array<std::uint8_t, 4> block_dimension{};
  std::array<std::uint8_t, 8> bytes_plane{};
  std::vector<Sample> samples;
  bool operator==(const BasicDescriptor&) const = default;
};

struct WriteSpec {
  std::uint32_t vk_format = 0;
  std::uint32_t type_size = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  BasicDescriptor descriptor;
  // Each level's data starts at a multiple of this many bytes.
  std::uint32_t level_alignment = 1;
};

// Writes a file with the given levels, largest first. The buffer is reserved once at its final size.
std::vector<std::uint8_t> write(const WriteSpec& spec, std::span<const std::vector<std::uint8_t>> levels);

struct Header {
  std::uint32_t vk_format, type_size, width, height, depth, layer_count, face_count, level_count, supercompression,
      dfd_offset, dfd_length, kvd_offset, kvd_length;
  std::uint64_t sgd_offset, sgd_length;
};

struct LevelEntry {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t uncompressed_length = 0;
};

enum class LevelFault { Overflow, PastEnd };

// Little-endian field reads; nothing when the field lies beyond the bytes.
std::optional<std::uint32_t> read_u32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::optional<std::uint64_t> read_u64(std::span<const std::uint8_t> bytes, std::size_t offset);
// The header of a file with the identifier; nothing when it is absent or shorter than 80 bytes.
std::optional<Header> read_header(std::span<const std::uint8_t> bytes);
// Entry i of the level index; nothing when it lies beyond the bytes.
std::optional<LevelEntry> read_level_entry(std::span<const std::uint8_t> bytes, std::uint32_t index);
// The bytes an entry names, or why they cannot be taken.
struct LevelView {
  std::span<const std::uint8_t> bytes;
  std::optional<LevelFault> fault;
};
LevelView level_data(std::span<const std::uint8_t> bytes, const LevelEntry& entry);
// The first descriptor block; nothing when it is not a basic descriptor that fits in the file.
std::optional<BasicDescriptor> read_descriptor(std::span<const std::uint8_t> bytes, const Header& header);

}  // namespace ktx2
