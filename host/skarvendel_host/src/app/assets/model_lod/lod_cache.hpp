#pragma once
// The on-disk cache of simplified levels, one file "{key}.lod" per mesh; all numbers little-endian:
//   "SKMLOD\0\0", u32 version 3, u32 level count n, then n x (f32 error, u32 index count m, m x u32 index)
// The key is SHA-256 of a settings block (u32 3, the requests' ratios and errors, the normal weight, u64
// vertex count), the positions, the normals when there are any, and the indices as u32.
//   decode_lod_cache     the levels of a file, or none unless the magic, version and sizes check out (no
//                        bytes left over), every error is finite and every index names one of the vertices
//   cached_lod_chain     the file's levels when it reads back, else build_lod_chain with the model
//                        requests, written under a temporary name and renamed (a failed write is warned
//                        about and leaves the levels in use)
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/assets/model_lod/lod_chain.hpp"

namespace skarvendel_host::app::model_lod {

inline constexpr std::uint32_t kLodCacheVersion = 3;

using LodKey = std::array<std::uint8_t, 32>;
LodKey lod_mesh_key(std::span<const Vec3f> positions, std::optional<std::span<const Vec3f>> normals,
                    std::span<const std::uint32_t> indices);
std::string lod_key_hex(const LodKey& key);

std::vector<std::uint8_t> encode_lod_cache(std::span<const LodLevel> levels);
std::optional<std::vector<LodLevel>> decode_lod_cache(std::span<const std::uint8_t> bytes, std::size_t vertex_count);

struct CachedLodChain {
  std::vector<LodLevel> levels;
  bool from_cache = false;
};
CachedLodChain cached_lod_chain(std::span<const Vec3f> positions, std::optional<std::span<const Vec3f>> normals,
                                std::span<const std::uint32_t> indices,
                                const std::optional<std::filesystem::path>& cache_dir);

}  // namespace skarvendel_host::app::model_lod
