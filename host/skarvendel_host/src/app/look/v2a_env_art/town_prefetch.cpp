// The two start-up prefetches of the converted town, bound to the real ground decoder and house scans.
#include "app/look/v2a_env_art/ground_image_services.hpp"
#include "app/look/v2a_env_art/house_scan_services.hpp"
#include "app/look/v2a_env_art/house_scans.hpp"
#include "app/look/v2a_env_art/prefetch.hpp"
#include "app/look/v2a_env_art/textures.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

std::optional<GroundImage> decode_ground(const std::filesystem::path& path, bool colour) {
  std::expected<GroundImage, std::string> image = prepare_terrain_texture_map(path, colour);
  if (!image) return std::nullopt;  // the consumer loads it again and reports the failure
  return std::move(*image);
}

}  // namespace

void start_terrain_prefetch(const v2a_env::EnvFile& catalogue, const std::optional<std::filesystem::path>& root) {
  std::vector<TerrainEntry> entries = plan_prefetch_slots(terrain_prefetch_keys(catalogue, root));
  if (entries.empty()) return;
  start_prefetch_thread("v2a-terrain-prefetch", [entries = std::move(entries)]() mutable {
    run_terrain_prefetch(std::move(entries), decode_ground, terrain_decoder_limit());
  });
}

void start_house_prefetch(const v2a_env::EnvFile& catalogue, const std::optional<std::filesystem::path>& root) {
  std::vector<HousePrefetchJob> jobs = house_prefetch_jobs(catalogue, root);
  if (jobs.empty()) return;
  start_prefetch_thread("v2a-house-prefetch", [jobs = std::move(jobs)]() mutable {
    run_house_prefetch(std::move(jobs), scan_house_doorways, scan_house_doorways_keyed);
  });
}

}  // namespace skarvendel_host::app::v2a_env_art
