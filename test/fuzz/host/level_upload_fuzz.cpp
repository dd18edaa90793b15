// Reads arbitrary bytes as the level part of a frame record: the vertices and indices, each list whole,
// missing (a count without its list) or stated past any list the core keeps, and an atlas of the stated
// size, taken from the input where it lasts. A part the level module
// takes must split and build into a consistent mesh whose every index names a vertex; a refused part
// leaves the upload as it was; the atlas mips never read or write past their levels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/world/level/level.hpp"
#include "app/frame/core/frame_views.hpp"

namespace level = skarvendel_host::app::level;

namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  template <class T>
  T take() {
    T v{};
    const std::size_t n = std::min(sizeof(T), size);
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const std::uint32_t revision = in.take<std::uint32_t>();
  const std::uint16_t stated_vertices = in.take<std::uint16_t>();
  const std::uint16_t stated_indices = in.take<std::uint16_t>();
  const std::uint8_t atlas_side = in.take<std::uint8_t>() % 17;
  // Per list (vertices, indices): 0 whole, 1 a count without its list, 2 a count past any list.
  const std::uint8_t lists = in.take<std::uint8_t>();

  std::vector<level::LevelVertex> vertices(std::min<std::size_t>(stated_vertices, in.size / 40));
  for (auto& v : vertices) std::memcpy(v.bytes.data(), in.data, 40), in.data += 40, in.size -= 40;
  std::vector<std::uint32_t> indices(std::min<std::size_t>(stated_indices, in.size / 4));
  for (auto& i : indices) i = in.take<std::uint32_t>() % (vertices.size() + 2);
  std::vector<std::uint8_t> atlas(std::size_t{atlas_side} * atlas_side * 4);
  for (std::size_t i = 0; i < atlas.size() && i < in.size; ++i) atlas[i] = in.data[i];

  HostFrame frame{};
  frame.version = HostFrameRecordVersion;
  frame.levelRevision = revision;
  const auto state = [](std::uint8_t form, auto& list, const void*& pointer, std::uint64_t& count) {
    pointer = list.empty() ? nullptr : list.data();
    count = list.size();
    if (form % 3 == 1) pointer = nullptr;
    if (form % 3 == 2) count = std::uint64_t{1} << 40;
  };
  const void* vertex_list = nullptr;
  const void* index_list = nullptr;
  state(lists & 0x0F, vertices, vertex_list, frame.meshVertexCount);
  state(lists >> 4, indices, index_list, frame.meshIndexCount);
  frame.meshVertices = vertex_list;
  frame.meshIndices = static_cast<const std::uint32_t*>(index_list);
  frame.atlasPixels = atlas.empty() ? nullptr : atlas.data();
  frame.atlasWidth = frame.atlasHeight = atlas_side;
  const auto view = skarvendel_host::core::view_core_frame(&frame);
  if (!view) std::abort();

  level::LevelUpload upload;
  upload.revision = revision + 1;
  upload.vertices.resize(1);
  const bool refused = level::level_part_problem(*view).has_value();
  level::take_level_part(upload, *view);
  if (refused) {
    if (upload.revision != revision + 1 || upload.pending != 0 || upload.vertices.size() != 1) std::abort();
  } else {
    if (upload.revision != revision || upload.pending != 1) std::abort();
    if (upload.vertices.size() + upload.second_vertices.size() != view->mesh_vertices.size()) std::abort();
    for (const auto* part : {&upload.indices, &upload.second_indices}) {
      const auto& v = part == &upload.indices ? upload.vertices : upload.second_vertices;
      for (std::uint32_t i : *part)
        if (i >= v.size()) std::abort();
      const auto mesh = level::build_triangle_mesh(v, *part);
      if (!mesh.is_consistent()) std::abort();
    }
  }
  const level::AtlasMips mips = level::build_atlas_mips(atlas, atlas_side, atlas_side);
  std::size_t expected = 0;
  for (std::uint32_t l = 0, s = atlas_side; l < mips.levels; ++l, s /= 2) expected += std::size_t{s} * s * 4;
  if (mips.bytes.size() != expected) std::abort();
  return 0;
}
