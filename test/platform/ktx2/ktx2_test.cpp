// KTX2 layer: written headers, descriptor, level index and alignment read back; checked level views.
#include <gtest/gtest.h>

#include "ktx2/ktx2.hpp"

namespace {

// Block dimensions are stored minus one, so {3, 3} means 4x4 texels. With 16 bytes per block,
// 20x12 texels make 5 * 3 = 15 blocks, or 240 bytes, the size of level 0 in the first test.
ktx2::WriteSpec spec_with(std::uint32_t align) {
  ktx2::WriteSpec s;
  s.vk_format = 141;
  s.width = 20;
  s.height = 12;
  s.level_alignment = align;
  s.descriptor.color_model = 132;
  s.descriptor.block_dimension = {3, 3, 0, 0};
  s.descriptor.bytes_plane = {16, 0, 0, 0, 0, 0, 0, 0};
  // Bit lengths are stored minus one too: the samples cover bits 0 to 63 and 64 to 127, which
  // together fill the 16-byte plane.
  s.descriptor.samples = {{0, 63, 0, {}, 0, 0xFFFFFFFF}, {64, 63, 1, {}, 0, 0xFFFFFFFF}};
  return s;
}

TEST(Ktx2Layer, WritesAndReadsBack) {
  // Sizes and fill bytes differ between the levels, so swapped levels cannot pass the comparison.
  std::vector<std::vector<std::uint8_t>> levels{std::vector<std::uint8_t>(240, 1), std::vector<std::uint8_t>(48, 2),
                                                std::vector<std::uint8_t>(16, 3)};
  auto spec = spec_with(16);
  auto file = ktx2::write(spec, levels);
  ASSERT_TRUE(ktx2::has_identifier(file));
  auto h = ktx2::read_header(file);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->vk_format, 141u);
  EXPECT_EQ(h->type_size, 1u);
  EXPECT_EQ(h->width, 20u);
  EXPECT_EQ(h->height, 12u);
  EXPECT_EQ(h->depth, 0u);
  EXPECT_EQ(h->layer_count, 0u);
  EXPECT_EQ(h->face_count, 1u);
  EXPECT_EQ(h->level_count, 3u);
  EXPECT_EQ(h->supercompression, 0u);
  // The 80 bytes of header are followed by three level index entries of 24 bytes, which puts the
  // descriptor at 152.
  EXPECT_EQ(h->dfd_offset, 80u + 72);
  // A 4-byte total size, a 24-byte block header and two 16-byte samples make 60 bytes, so the
  // descriptor ends at 212.
  EXPECT_EQ(h->dfd_length, 4u + 24 + 32);
  EXPECT_EQ(h->kvd_offset, 0u);
  EXPECT_EQ(h->sgd_length, 0u);
  auto d = ktx2::read_descriptor(file, *h);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, spec.descriptor);
  std::uint64_t previous_end = h->dfd_offset + h->dfd_length;
  // Levels lie in the file smallest first, so the walk runs from 2 down to 0. From 212, level 2 is
  // padded to 224 and ends at 240, level 1 ends at 288 and level 0 at 528.
  for (std::uint32_t i = 3; i-- > 0;) {
    auto e = ktx2::read_level_entry(file, i);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->offset % 16, 0u);
    EXPECT_GE(e->offset, previous_end);
    // Padding must stay below one alignment step, so no needless gap is accepted.
    EXPECT_LT(e->offset - previous_end, 16u);
    EXPECT_EQ(e->length, levels[i].size());
    EXPECT_EQ(e->uncompressed_length, levels[i].size());
    auto view = ktx2::level_data(file, *e);
    ASSERT_FALSE(view.fault);
    EXPECT_TRUE(std::equal(view.bytes.begin(), view.bytes.end(), levels[i].begin(), levels[i].end()));
    previous_end = e->offset + e->length;
  }
  EXPECT_EQ(previous_end, file.size());
}

TEST(Ktx2Layer, CheckedReads) {
  auto file = ktx2::write(spec_with(8), std::vector<std::vector<std::uint8_t>>{std::vector<std::uint8_t>(16, 0)});
  EXPECT_TRUE(ktx2::read_level_entry(file, 0));
  EXPECT_FALSE(ktx2::read_level_entry(file, 1000));
  // Offset plus length wraps round to 1 here, which a plain comparison of the sum with the file
  // size would accept.
  EXPECT_EQ(ktx2::level_data(file, {~0ull, 2, 2}).fault, ktx2::LevelFault::Overflow);
  // Five bytes from four before the end run one byte over.
  EXPECT_EQ(ktx2::level_data(file, {file.size() - 4, 5, 5}).fault, ktx2::LevelFault::PastEnd);
  // An empty range exactly at the end is valid.
  EXPECT_FALSE(ktx2::level_data(file, {file.size(), 0, 0}).fault);
  EXPECT_FALSE(ktx2::read_u32(file, file.size() - 3));
  // Adding the eight bytes to this offset would wrap to a small number.
  EXPECT_FALSE(ktx2::read_u64(file, ~std::size_t{0} - 2));
  // One byte less than the fixed header.
  std::vector<std::uint8_t> cut(file.begin(), file.begin() + 79);
  EXPECT_FALSE(ktx2::read_header(cut));
  auto h = ktx2::read_header(file);
  ASSERT_TRUE(h);
  // Just ten bytes remain from here, fewer than the descriptor needs.
  h->dfd_offset = static_cast<std::uint32_t>(file.size() - 10);
  EXPECT_FALSE(ktx2::read_descriptor(file, *h));
  std::vector<std::uint8_t> not_ktx(file);
  // Changes the last of the twelve identifier bytes, so a check of a shorter prefix would miss it.
  not_ktx[11] = 0;
  EXPECT_FALSE(ktx2::has_identifier(not_ktx));
  EXPECT_FALSE(ktx2::read_header(not_ktx));
}

}  // namespace
