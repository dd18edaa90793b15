/*
 * Converts a Granny file held in memory into a GRFL image and wraps this as a file-to-file
 * command. granny_layout validates the header and gives each section its place in one blob;
 * flatten_granny then expands the sections into their places, applies the fixups and writes
 * header, section table and blob. Fixups come after expansion because they overwrite slots in the
 * expanded bytes. Errors travel up as an exit code with text, which run_gr2flat hands to its
 * caller.
 */
#include "v2atool/granny_flatten.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "v2atool/bitknit.hpp"
#include "files/atomic_write.hpp"
#include "v2atool/files.hpp"

namespace v2atool {
namespace {

constexpr std::uint8_t granny_magic[16] = {0xe5, 0x9b, 0x49, 0x5e, 0x6f, 0x63, 0x1f, 0x14,
                                           0x1e, 0x13, 0xeb, 0xa9, 0x90, 0xbe, 0xed, 0xc4};
constexpr std::size_t header_bytes = 104;
constexpr std::size_t section_entry_bytes = 44;
constexpr std::size_t fixup_bytes = 12;

// Has no range check, so callers must first prove that four bytes exist at `at`. The top byte is
// made unsigned before the shift, since a shift by 24 in int could reach the sign bit.
std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Written byte by byte, so the image is little-endian on any host: 0x01020304 is stored as 04 03
// 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// True when [offset, offset + size) lies inside a buffer of `total` bytes.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
  // Subtracting avoids a sum that could wrap, and the first test keeps the difference from going
  // below zero. With total 100, offset 96 and size 8, the second test is 8 <= 4 and fails.
  return offset <= total && size <= total - offset;
}

std::unexpected<FlattenError> fail(int code, std::string message) {
  return std::unexpected(FlattenError{code, std::move(message)});
}

}  // namespace

std::expected<GrannyLayout, FlattenError> granny_layout(std::span<const std::uint8_t> input) {
  // The size test comes first and covers the magic bytes and every fixed header field read below.
  if (input.size() < header_bytes || std::memcmp(input.data(), granny_magic, 16) != 0) {
    return fail(4, "not a Granny LE64 file\n");
  }
  const std::uint32_t version = u32(input, 32);
  if (version != 7) return fail(4, fmt::format("unsupported granny version {}\n", version));

  // The stored position counts from byte 32: a value of 72 puts the table at byte 104. The sum is
  // 64-bit, so a huge value fails the range test and does not wrap.
  const std::uint64_t table = std::uint64_t{u32(input, 44)} + 32;
  const std::uint32_t count = u32(input, 48);
  if (!inside(table, std::uint64_t{count} * section_entry_bytes, input.size())) {
    return fail(4, "section table out of range\n");
  }

  GrannyLayout layout;
  layout.root_type_section = u32(input, 52);
  layout.root_type_offset = u32(input, 56);
  layout.root_object_section = u32(input, 60);
  layout.root_object_offset = u32(input, 64);
  // This also refuses a file with no sections, since no index is below zero. flatten_granny relies
  // on it when it indexes the root sections.
  if (layout.root_type_section >= count || layout.root_object_section >= count) {
    return fail(4, "root reference out of range\n");
  }

  layout.sections.reserve(count);
  std::uint64_t f = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = table + std::size_t{i} * section_entry_bytes;
    GrannySection s{u32(input, e),
                    u32(input, e + 4),
                    u32(input, e + 8),
                    u32(input, e + 12),
                    u32(input, e + 28),
                    u32(input, e + 32),
                    0};
    // Rounds up to a multiple of 16: after a first section of 20 bytes, (20 + 15) & ~15 places the
    // second at 32.
    f = (f + 15) & ~std::uint64_t{15};
    // Rounding can carry f to 2^32 and cut this value to 0, but then the limit test below fails in
    // the same round.
    s.blob_offset = static_cast<std::uint32_t>(f);
    f += s.expanded_size;
    if (f > 0xFFFFFFFFull) return fail(4, "section layout too large\n");
    layout.sections.push_back(s);
  }
  layout.blob_size = static_cast<std::uint32_t>(f);
  return layout;
}

std::expected<std::vector<std::uint8_t>, FlattenError> flatten_granny(std::span<const std::uint8_t> input) {
  auto layout_result = granny_layout(input);
  if (!layout_result) return std::unexpected(layout_result.error());
  const GrannyLayout& layout = *layout_result;
  const auto count = static_cast<std::uint32_t>(layout.sections.size());
  // Zero-filled, so the alignment gaps between sections are zero in the image.
  std::vector<std::uint8_t> blob(layout.blob_size, 0);
  std::string messages;

  for (std::uint32_t i = 0; i < count; ++i) {
    const GrannySection& s = layout.sections[i];
    std::span<std::uint8_t> target(blob.data() + s.blob_offset, s.expanded_size);
    if (s.compression == 0) {
      // An empty section is skipped before its data offset is checked, so that offset may hold any
      // value.
      if (s.expanded_size == 0) continue;
      // Raw data is measured by the expanded size; data_size is not consulted.
      if (!inside(s.data_offset, s.expanded_size, input.size())) {
        return fail(5, fmt::format("section {}: data out of range\n", i));
      }
      std::memcpy(target.data(), input.data() + s.data_offset, s.expanded_size);
    } else if (s.compression == 4) {
      if (s.expanded_size == 0) continue;
      if (!inside(s.data_offset, s.data_size, input.size())) {
        return fail(5, fmt::format("section {}: data out of range\n", i));
      }
      if (!bitknit_decompress(target, input.subspan(s.data_offset, s.data_size), messages)) {
        // `messages` puts the decoder's own line, if it left one, ahead of the section line.
        return fail(5, messages + fmt::format("section {}: decompression failed\n", i));
      }
    } else {
      return fail(5, fmt::format("section {}: unsupported compression {}\n", i, s.compression));
    }
  }

  std::vector<std::uint8_t> fixups;
  for (std::uint32_t i = 0; i < count; ++i) {
    const GrannySection& s = layout.sections[i];
    if (s.fixup_count == 0) continue;
    const std::uint64_t table_bytes = std::uint64_t{s.fixup_count} * fixup_bytes;
    std::span<const std::uint8_t> records;
    if (s.compression == 4) {
      // An expanded table, like every other size of the format, stays within 32 bits.
      if (!inside(s.fixup_offset, 4, input.size()) || table_bytes > 0xFFFFFFFFull) {
        return fail(5, fmt::format("section {}: fixup table out of range\n", i));
      }
      // The fixup table of a section with compression 4 is packed too: a four-byte length, then
      // that many bytes of BitKnit data.
      const std::uint32_t packed = u32(input, s.fixup_offset);
      if (!inside(std::uint64_t{s.fixup_offset} + 4, packed, input.size())) {
        return fail(5, fmt::format("section {}: fixup table out of range\n", i));
      }
      // One buffer serves all sections; `records` points into it and is set anew for each section.
      fixups.assign(table_bytes, 0);
      if (!bitknit_decompress(fixups, input.subspan(s.fixup_offset + 4, packed), messages)) {
        return fail(5, messages + fmt::format("section {}: fixup decompression failed\n", i));
      }
      records = fixups;
    } else {
      if (!inside(s.fixup_offset, table_bytes, input.size())) {
        return fail(5, fmt::format("section {}: fixup table out of range\n", i));
      }
      records = input.subspan(s.fixup_offset, table_bytes);
    }
    for (std::uint32_t k = 0; k < s.fixup_count; ++k) {
      const std::uint32_t source = u32(records, k * fixup_bytes);
      const std::uint32_t target_section = u32(records, k * fixup_bytes + 4);
      const std::uint32_t target_offset = u32(records, k * fixup_bytes + 8);
      // All eight bytes of the slot must lie in the section: with 16 expanded bytes, source 8 fits
      // and 9 does not.
      if (!inside(source, 8, s.expanded_size) || target_section >= count) {
        return fail(5, fmt::format("section {}: fixup {} out of range\n", i, k));
      }
      // Offset 8 in a section placed at 32 gives 0x100000028. The start of the blob becomes
      // 0x100000000, so it differs from a zero pointer.
      const std::uint64_t pointer =
          std::uint64_t{layout.sections[target_section].blob_offset} + target_offset + grfl_pointer_bias;
      std::uint8_t* slot = blob.data() + s.blob_offset + source;
      for (int b = 0; b < 8; ++b) slot[b] = static_cast<std::uint8_t>(pointer >> (8 * b));
    }
  }

  std::vector<std::uint8_t> image;
  // 32 fixed bytes (four 4-byte fields and two 8-byte pointers), then 8 for each section.
  image.reserve(32 + 8 * std::size_t{count} + blob.size());
  for (char c : {'G', 'R', 'F', 'L'}) image.push_back(static_cast<std::uint8_t>(c));
  put_u32(image, 1);
  put_u32(image, count);
  put_u32(image, layout.blob_size);
  put_u64(image, std::uint64_t{layout.sections[layout.root_type_section].blob_offset} + layout.root_type_offset +
                     grfl_pointer_bias);
  put_u64(image, std::uint64_t{layout.sections[layout.root_object_section].blob_offset} + layout.root_object_offset +
                     grfl_pointer_bias);
  for (const GrannySection& s : layout.sections) {
    put_u32(image, s.blob_offset);
    put_u32(image, s.expanded_size);
  }
  image.insert(image.end(), blob.begin(), blob.end());
  return image;
}

int run_gr2flat(const std::string& input_path, const std::string& output_path, std::string& messages) {
  std::vector<std::uint8_t> input;
  {
    std::FILE* in = fopen_utf8(input_path, "rb");
    if (in == nullptr) return 2;
    bool ok = std::fseek(in, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(in) : -1;
    // Each step runs only if the earlier ones succeeded. Inputs above 2^31 - 1 bytes are refused
    // with code 2.
    ok = ok && size >= 0 && size <= 0x7FFFFFFF && std::fseek(in, 0, SEEK_SET) == 0;
    if (ok) {
      input.resize(static_cast<std::size_t>(size));
      // An empty file counts as read and is then refused by granny_layout with code 4.
      ok = input.empty() || std::fread(input.data(), 1, input.size(), in) == input.size();
    }
    std::fclose(in);
    if (!ok) return 2;
  }

  std::expected<std::vector<std::uint8_t>, FlattenError> image;
  try {
    image = flatten_granny(input);
  } catch (const std::bad_alloc&) {
    // Sizes of up to 4 GiB are valid but may not fit in memory.
    messages += "out of memory\n";
    return 5;
  }
  if (!image) {
    messages += image.error().message;
    return image.error().exit_code;
  }
  // Reached only after flattening succeeded, so a bad input creates no folders and leaves an
  // existing output as it was.
  if (!create_parent_dirs(output_path)) return 2;
  return files::write_file_atomic(output_path, *image) ? 0 : 2;
}

}  // namespace v2atool
