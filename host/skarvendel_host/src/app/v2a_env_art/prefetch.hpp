#pragma once
// The background texture prefetch: worker threads decode the converted environment's untuned textures
// ahead of the first application, so that entering the town does not wait for every file.
//   start_texture_prefetch(name, files)   one worker thread (of that name) preparing the files in order
//   take_prefetched_texture(path, colour) the finished image, taken out of the prefetch; none when never
//                                         asked, failed or already taken; an entry not started is cancelled,
//                                         one being decoded is waited for
//   clear_prefetched_textures()           drops every entry (finished images freed, pending ones cancelled)
//   start_house_prefetch / start_terrain_prefetch   the town's architecture and ground textures of a contract
// The prefetch is process-wide (one map under one lock); its threads are joined when the process ends.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/v2a_env/env_manifest.hpp"
#include "engine/asset/image.hpp"

namespace skarvendel_host::app::v2a_env_art {

struct PrefetchFile {
  std::filesystem::path path;
  bool colour = true;
};

void start_texture_prefetch(const std::string& thread_name, std::vector<PrefetchFile> files);
std::optional<engine::Image> take_prefetched_texture(const std::filesystem::path& path, bool colour);
void clear_prefetched_textures();
// Waits until no prefetch thread has work left (for tests and benchmarks).
void wait_for_texture_prefetch();

// The texture files of the named materials, colour maps first, each (path, colour flag) once.
std::vector<PrefetchFile> material_texture_files(const v2a_env::EnvFile& contract, const std::filesystem::path& root,
                                                 const std::vector<std::string>& materials);
// The town's walls and structure material ("v2a-house-prefetch") and its ground layers with the cobble, dirt
// and riverbank materials ("v2a-terrain-prefetch").
void start_house_prefetch(const v2a_env::EnvFile& contract, const std::filesystem::path& root);
void start_terrain_prefetch(const v2a_env::EnvFile& contract, const std::filesystem::path& root);

}  // namespace skarvendel_host::app::v2a_env_art
