/*
 * Connects engine meshes with the simplifier. build_mesh_lods extracts positions, normals and
 * indices, gets the chain through the cache and has rebuild_lod_mesh turn each level into a
 * compact mesh of its own. lod_eligible and is_lod_source_path let a caller rule out meshes before
 * that work; build_mesh_lods itself checks only for readable data, positions and indices.
 */
#include "app/assets/model_lod/lod_mesh.hpp"

#include <algorithm>
#include <cstring>

#include "app/assets/model_lod/lod_cache.hpp"

namespace skarvendel_host::app::model_lod {

namespace {

constexpr std::uint32_t kUnassigned = 0xFFFFFFFFu;

// With the size known at compile time the copy can become a few plain moves. `to` must have room
// for kept.size() * N bytes.
template <std::size_t N>
void gather_fixed(const std::uint8_t* from, std::uint8_t* to, std::span<const std::uint32_t> kept) {
  for (std::uint32_t v : kept) {
    std::memcpy(to, from + std::size_t(v) * N, N);
    to += N;
  }
}

}  // namespace

// With element size 12 and kept {5, 2}, bytes 60 to 71 come first, then 24 to 35. Each kept entry
// must lie inside `bytes`; this is not checked here, so rebuild_lod_mesh checks before it calls.
std::vector<std::uint8_t> gather_attribute_values(std::span<const std::uint8_t> bytes, std::size_t element_size,
                                                  std::span<const std::uint32_t> kept) {
  std::vector<std::uint8_t> out(kept.size() * element_size);
  switch (element_size) {
    case 4: gather_fixed<4>(bytes.data(), out.data(), kept); break;
    case 8: gather_fixed<8>(bytes.data(), out.data(), kept); break;
    case 12: gather_fixed<12>(bytes.data(), out.data(), kept); break;
    case 16: gather_fixed<16>(bytes.data(), out.data(), kept); break;
    default:
      for (std::size_t k = 0; k < kept.size(); ++k)
        std::memcpy(out.data() + k * element_size, bytes.data() + std::size_t(kept[k]) * element_size, element_size);
  }
  return out;
}

std::optional<LodMesh> rebuild_lod_mesh(const engine::Mesh& source, const LodLevel& level) {
  if (source.data_released()) return std::nullopt;
  const std::size_t vertices = source.count_vertices();
  std::vector<std::uint32_t> remap(vertices, kUnassigned), kept, indices;
  indices.reserve(level.indices.size());
  for (std::uint32_t i : level.indices) {
    if (i >= vertices) return std::nullopt;
    // Level indices 7, 2, 7 give kept {7, 2} and new indices 0, 1, 0.
    if (remap[i] == kUnassigned) {
      remap[i] = static_cast<std::uint32_t>(kept.size());
      kept.push_back(i);
    }
    indices.push_back(remap[i]);
  }
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList, engine::RenderAssetUsages::default_usages());
  for (const engine::VertexAttributeData& a : source.attributes()) {
    const std::size_t size = engine::vertex_format_size(a.attribute.format);
    if (a.len() < vertices) return std::nullopt;  // an attribute shorter than the others
    mesh.insert_attribute_bytes(a.attribute, gather_attribute_values(a.bytes, size, kept));
  }
  // At most 65535 vertices take this branch, so the highest index is 65534 and 0xFFFF stays
  // unused.
  if (kept.size() < 65536) {
    std::vector<std::uint16_t> narrow(indices.begin(), indices.end());
    mesh.insert_indices(engine::Indices::u16(std::move(narrow)));
  } else {
    mesh.insert_indices(engine::Indices::u32(std::move(indices)));
  }
  return LodMesh{std::move(mesh), level.error, static_cast<std::uint32_t>(level.indices.size() / 3)};
}

std::optional<MeshLods> build_mesh_lods(const engine::Mesh& source,
                                        const std::optional<std::filesystem::path>& cache_dir) {
  if (source.data_released()) return std::nullopt;
  const auto positions = source.attribute_values<Vec3f>(engine::Mesh::ATTRIBUTE_POSITION);
  const engine::Indices* indices = source.indices();
  if (!positions || !indices) return std::nullopt;
  std::vector<std::uint32_t> wide(indices->len());
  // Widening first means that a mesh gets the same cache key whether its indices are stored in 16
  // or 32 bits.
  for (std::size_t k = 0; k < wide.size(); ++k) wide[k] = indices->get(k);
  std::optional<std::span<const Vec3f>> normals;
  if (auto n = source.attribute_values<Vec3f>(engine::Mesh::ATTRIBUTE_NORMAL)) normals = *n;
  CachedLodChain chain = cached_lod_chain(*positions, normals, wide, cache_dir);
  MeshLods out;
  out.from_cache = chain.from_cache;
  // A level that cannot be rebuilt is left out; the others keep their order and their own errors.
  for (const LodLevel& level : chain.levels)
    if (auto mesh = rebuild_lod_mesh(source, level)) out.levels.push_back(std::move(*mesh));
  return out;
}

bool lod_eligible(const engine::Mesh& mesh, std::uint64_t min_triangles) {
  if (mesh.primitive_topology() != engine::PrimitiveTopology::TriangleList || mesh.data_released()) return false;
  const engine::Indices* indices = mesh.indices();
  // The floor of 1 still demands a whole triangle when min_triangles is 0.
  if (!indices || indices->len() / 3 < std::max<std::uint64_t>(min_triangles, 1)) return false;
  if (mesh.attribute(engine::Mesh::ATTRIBUTE_JOINT_INDEX)) return false;
  return mesh.attribute_values<Vec3f>(engine::Mesh::ATTRIBUTE_POSITION).has_value();
}

bool is_lod_source_path(std::string_view path) {
  // Whole components are compared: "env/models/a.glb" passes, while "env/models2/a.glb" and
  // "/env/models/a.glb" do not, the latter because its first component is the root.
  const std::filesystem::path p(path);
  auto part = p.begin();
  if (part == p.end() || *part != "env") return false;
  ++part;
  return part != p.end() && *part == "models";
}

}  // namespace skarvendel_host::app::model_lod
