#pragma once
// Flattening of little-endian 64-bit Granny files (format version 7, sections raw or BitKnit) into GRFL
// images: every section expanded into one blob at 16-byte aligned offsets and every fixup resolved to a
// pointer stored as blob offset + 2^32.
//
// GRFL image: "GRFL", version 1, section count N, blob size F (uint32 each), root type and root object
// pointers (uint64 each), N x (uint32 blob offset, uint32 expanded size), then the F blob bytes.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace v2atool {

inline constexpr std::uint64_t grfl_pointer_bias = 0x100000000ull;

struct FlattenError {
  int exit_code;        // 4 not a supported Granny file, 5 a section or fixup table failed to expand
  std::string message;  // one or more lines, each ending in "\n"
};

struct GrannySection {
  std::uint32_t compression;
  std::uint32_t data_offset;
  std::uint32_t data_size;
  std::uint32_t expanded_size;
  std::uint32_t fixup_offset;
  std::uint32_t fixup_count;
  std::uint32_t blob_offset;
};

struct GrannyLayout {
  std::vector<GrannySection> sections;
  std::uint32_t root_type_section, root_type_offset;
  std::uint32_t root_object_section, root_object_offset;
  std::uint32_t blob_size;
};

// Checks the header and section table and places the sections in the blob.
std::expected<GrannyLayout, FlattenError> granny_layout(std::span<const std::uint8_t> input);

// The GRFL image of a whole Granny file held in memory.
std::expected<std::vector<std::uint8_t>, FlattenError> flatten_granny(std::span<const std::uint8_t> input);

// The "gr2flat" command: reads `input_path`, writes the image to `output_path` (only once it is
// complete) and returns the tool's exit code (0, 2, 4 or 5). Diagnostic lines are appended to `messages`.
int run_gr2flat(const std::string& input_path, const std::string& output_path, std::string& messages);

}  // namespace v2atool
