#pragma once
// The start-up prefetch of the converted town and its process-wide stores:
//   start_terrain_prefetch(catalogue, root)   decodes the town's ground textures on "v2a-terrain-prefetch"
//                                             (a bounded pool of decoders) into the terrain table
//   start_house_prefetch(catalogue, root)     scans the cottages' bodies and the houses' doorways once each
//                                             on "v2a-house-prefetch", filling the two model caches
//   prefetch_take_image(path, colour)  the decoded texture, handed over once: none when never
//                                             prefetched, taken or cleared; a texture not reached yet is
//                                             cancelled (the caller loads it), one being decoded is waited for
//   prefetch_clear()                  drops every entry still in the terrain table
//   prefetch_cached_list / prefetch_cached_keyed   run a model file's analysis once per key for the whole
//                                             process; every caller gets a copy of the one result
// Both threads start at plugin build and are never waited for; at process exit they stop at their next
// item and are joined, so that no prefetch runs while the process tears down. Locks cover one map
// operation each; an exception while one is held ends the process.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/house_scans.hpp"
#include "engine/asset/image.hpp"

namespace skarvendel_host::app::v2a_env_art {

// A decoded ground texture as the material builder adds it.
using GroundImage = engine::Image;

// A full texture path with its colour flag (true for albedo maps): the terrain table's key.
struct PrefetchKey {
  std::filesystem::path path;
  bool colour = true;
  friend bool operator==(const PrefetchKey&, const PrefetchKey&) = default;
  friend auto operator<=>(const PrefetchKey&, const PrefetchKey&) = default;
};

// Shared by the table, a decoder and the consumer: a once-only cell holding a locked optional image. Not
// started, loading (its cell is being set), filled (image or nothing) or taken.
class PrefetchSlot {
 public:
  // Sets the cell with `load`'s image (nothing when it fails or throws) unless the cell is set already;
  // true when this call loaded.
  bool fill_prefetch_slot(const std::function<std::optional<GroundImage>()>& load);
  // Sets an unset cell to nothing, waiting while a fill runs, then moves the image out.
  std::optional<GroundImage> settle_and_take();
  bool settled() const;

 private:
  std::once_flag once_;
  std::atomic<bool> settled_{false};
  mutable std::mutex mutex_;
  std::optional<GroundImage> image_;
};

struct TerrainEntry {
  PrefetchKey key;
  std::shared_ptr<PrefetchSlot> slot;
};

using GroundLoader = std::function<std::optional<GroundImage>(const std::filesystem::path&, bool colour)>;

// The keys of the town's ground textures: each town ground-layer material, then "a1_cobble", "a1_dirt" and
// "a1_riverbank", skipping materials another level uses; albedo, normal, orm, each key once. None without
// a "town" level or a root.
std::vector<PrefetchKey> terrain_prefetch_keys(const v2a_env::EnvFile& catalogue,
                                               const std::optional<std::filesystem::path>& root);
// Registers the keys in the terrain table (creating it), reusing a slot already stored under a key.
std::vector<TerrainEntry> plan_prefetch_slots(std::vector<PrefetchKey> keys);
// Fills every entry's slot on at most `max_decoders` threads and logs the time taken.
void run_terrain_prefetch(std::vector<TerrainEntry> entries, const GroundLoader& loader, std::size_t max_decoders);
// The decoder count of the terrain prefetch: the machine's threads, at least 1 and at most 8.
std::size_t terrain_decoder_limit();

std::optional<GroundImage> prefetch_take_image(const std::filesystem::path& path, bool colour);
void prefetch_clear();

// A house model to scan: its full path, its catalogue name and description, and whether it is a cottage.
struct HousePrefetchJob {
  std::filesystem::path model_path;
  std::string name;
  v2a_env::EnvModel model;
  bool cottage = false;
};
// The catalogue's models named "cottage..." (cottages) or exactly "cathedral", in table order; none
// without a root.
std::vector<HousePrefetchJob> house_prefetch_jobs(const v2a_env::EnvFile& catalogue,
                                                  const std::optional<std::filesystem::path>& root);

using ListLoader = std::function<std::optional<CottageAnchors>(const std::filesystem::path&)>;
using KeyedLoader =
    std::function<std::optional<DoorwayOpening>(const std::filesystem::path&, const v2a_env::EnvModel&)>;
// Each cottage's body scan, then every job's doorway scan, through the caches, one after another.
void run_house_prefetch(std::vector<HousePrefetchJob> jobs, const ListLoader& body_scan,
                        const KeyedLoader& doorway_scan);

std::optional<CottageAnchors> prefetch_cached_list(const std::filesystem::path& path, const ListLoader& loader);
std::optional<DoorwayOpening> prefetch_cached_keyed(const std::filesystem::path& path, const v2a_env::EnvModel& model,
                                                    const KeyedLoader& loader);

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);
// The keyed cache's model key: the hash of the description's canonical text followed by one 0xFF byte.
std::uint64_t model_key(const v2a_env::EnvModel& model);

// Starts a thread of that name running `body`; false, with a warning naming the thread, when it cannot
// start. The thread is joined only at process exit.
bool start_prefetch_thread(const std::string& name, std::function<void()> body);
// True once the process has begun to exit: workers stop at their next item.
bool prefetch_stopping();
// Waits until every prefetch thread started so far has ended (tests and benchmarks).
void wait_for_prefetch_threads();

// The two start-up prefetches (town_prefetch.cpp): the catalogue's work with the real decoder and scans.
void start_terrain_prefetch(const v2a_env::EnvFile& catalogue, const std::optional<std::filesystem::path>& root);
void start_house_prefetch(const v2a_env::EnvFile& catalogue, const std::optional<std::filesystem::path>& root);

}  // namespace skarvendel_host::app::v2a_env_art
