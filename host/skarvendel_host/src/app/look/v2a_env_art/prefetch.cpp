/*
 * Decodes ground textures and scans house models on background threads before they are needed, and
 * keeps the results in process-wide stores. For terrain, keys are chosen from the catalogue,
 * planned into table slots, filled by a bounded pool, and each image is then moved out once by its
 * consumer. House results stay in memo caches, where the prefetch and later callers meet on the
 * same once-only cell, so whoever comes first does the work. A key must be planned before it can
 * be taken, since taking never adds a slot. The run loops ask between items whether the process is
 * exiting.
 */
#include "app/look/v2a_env_art/prefetch.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "app/frame/manifest/records.hpp"
#include "app/frame/workers/bounded_pool.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env::prefetch";

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The terrain table and the two caches live for the whole process (never destroyed, so that a prefetch
// thread still running at exit never meets a destroyed store). Their functions that take a lock are
// noexcept: an exception while a lock is held ends the process.
struct PrefetchTable {
  std::mutex mutex;
  std::map<PrefetchKey, std::shared_ptr<PrefetchSlot>> slots;
};
std::mutex g_table_creation;
// Null until the first plan, so taking or clearing without a prefetch creates nothing.
std::atomic<PrefetchTable*> g_table{nullptr};

PrefetchTable* terrain_table(bool create) noexcept {
  // Pairs with the release store below: a thread that sees the pointer also sees the finished
  // table.
  PrefetchTable* table = g_table.load(std::memory_order_acquire);
  if (table || !create) return table;
  std::lock_guard lock(g_table_creation);
  // Looks again under the lock, since another thread may have created the table after the first
  // load. The mutex already gives the ordering, so relaxed is enough.
  table = g_table.load(std::memory_order_relaxed);
  if (!table) {
    table = new PrefetchTable;  // NOLINT: process-wide, never freed
    g_table.store(table, std::memory_order_release);
  }
  return table;
}

// A memo cache: key -> shared once-only cell. The map's lock covers one lookup or insertion; the cell's
// once-flag serialises the single load of its key, so different keys load in parallel.
template <class Key, class Value>
class MemoCache {
 public:
  struct Cell {
    std::once_flag once;
    std::optional<Value> value;
  };

  // Only finds or creates the cell. The loader runs later, outside this lock, and the shared
  // pointer keeps the cell alive for the caller.
  std::shared_ptr<Cell> cell(const Key& key) noexcept {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Cell>& c = cells_[key];
    if (!c) c = std::make_shared<Cell>();
    return c;
  }

 private:
  std::mutex mutex_;
  std::map<Key, std::shared_ptr<Cell>> cells_;
};

using ListCache = MemoCache<std::filesystem::path, CottageAnchors>;
using KeyedCache = MemoCache<std::pair<std::filesystem::path, std::uint64_t>, DoorwayOpening>;

ListCache& list_cache() {
  static ListCache* cache = new ListCache;  // NOLINT: process-wide, never freed
  return *cache;
}
KeyedCache& keyed_cache() {
  static KeyedCache* cache = new KeyedCache;  // NOLINT: process-wide, never freed
  return *cache;
}

// The prefetch threads: joined at process exit after asking them to stop.
class PrefetchThreads {
 public:
  static PrefetchThreads& get() {
    static PrefetchThreads threads;
    return threads;
  }
  bool start(const std::string& name, std::function<void()> body) {
    std::lock_guard lock(mutex_);
    // Tested under the lock: the destructor raises the flag before it locks, so a thread is either
    // in the list it joins or refused here.
    if (stopping_.load()) return false;
    try {
      // A body that ends at once still waits for `mutex_` until `start` returns, so `finished_`
      // never runs ahead of `threads_.size()`.
      threads_.emplace_back([this, name, body = std::move(body)] {
        // Linux accepts at most 15 characters and rejects a longer name, so "v2a-terrain-prefetch"
        // shows as "v2a-terrain-pre".
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        body();
        std::lock_guard done_lock(mutex_);
        ++finished_;
        done_.notify_all();
      });
    } catch (const std::system_error& e) {
      module_logger(kModule)->warn("{} not started: {}", name, e.what());
      return false;
    }
    return true;
  }
  // Relaxed is enough because the flag only asks for a stop and publishes no other data.
  bool stopping() const { return stopping_.load(std::memory_order_relaxed); }
  void wait() {
    std::unique_lock lock(mutex_);
    // Ended threads stay in `threads_` until exit, so its size is the number started, including
    // those started during the wait.
    done_.wait(lock, [&] { return finished_ == threads_.size(); });
  }
  ~PrefetchThreads() {
    stopping_.store(true);
    std::vector<std::thread> threads;
    {
      // The list is taken out under the lock but joined without it: an ending thread needs
      // `mutex_` to count itself, and joining while holding it would deadlock.
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }

 private:
  PrefetchThreads() = default;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
  std::size_t finished_ = 0;
  std::atomic<bool> stopping_{false};
};

std::uint64_t rotl(std::uint64_t x, int b) { return std::rotl(x, b); }

// One SipHash round in place. The order of the steps is part of the hash, and the additions wrap
// modulo 2^64.
void sip_round(std::array<std::uint64_t, 4>& v) {
  v[0] += v[1];
  v[1] = rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = rotl(v[0], 32);
  v[2] += v[3];
  v[3] = rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = rotl(v[2], 32);
}

}  // namespace

// ---- slots

bool PrefetchSlot::fill_prefetch_slot(const std::function<std::optional<GroundImage>()>& load) {
  bool loaded = false;
  // When the cell is already set, `load` is not run and the result is false. A call arriving
  // during a fill waits for it to end.
  std::call_once(once_, [&] {
    std::optional<GroundImage> image;
    // An exception leaving the callable would leave the once-flag unset, and the next caller would
    // run its own callable.
    try {
      image = load();
    } catch (...) {
      image.reset();  // a decoder that throws counts as a failed load: the consumer loads it itself
    }
    // Taken only after `load` has returned, so the slot's mutex is not held during a decode.
    std::lock_guard lock(mutex_);
    image_ = std::move(image);
    loaded = true;
  });
  settled_.store(true, std::memory_order_release);
  return loaded;
}

std::optional<GroundImage> PrefetchSlot::settle_and_take() {
  // The empty callable uses up the flag. If no fill has started, later ones do nothing; if one is
  // running, this waits for it; if one is done, it passes straight through.
  std::call_once(once_, [] {});
  settled_.store(true, std::memory_order_release);
  std::lock_guard lock(mutex_);
  // A plain move would leave the optional engaged with a moved-from image; the exchange makes a
  // second take return nothing.
  return std::exchange(image_, std::nullopt);
}

bool PrefetchSlot::settled() const { return settled_.load(std::memory_order_acquire); }

// ---- terrain

std::vector<PrefetchKey> terrain_prefetch_keys(const v2a_env::EnvFile& catalogue,
                                               const std::optional<std::filesystem::path>& root) {
  std::vector<PrefetchKey> keys;
  const auto town = catalogue.levels.find("town");
  if (town == catalogue.levels.end()) return keys;
  std::vector<std::string> names;
  for (const v2a_env::GroundLayer& layer : town->second.ground) names.push_back(layer.material);
  for (const char* extra : {"a1_cobble", "a1_dirt", "a1_riverbank"}) names.emplace_back(extra);
  for (const std::string& name : names) {
    if (v2a_env::level_uses_material(catalogue, name)) continue;
    const auto material = catalogue.materials.find(name);
    if (material == catalogue.materials.end()) continue;
    const v2a_env::EnvMaterial& m = material->second;
    // Only albedo gets the colour flag. A path that serves both as albedo and as another map gives
    // two keys, since the flag is part of the key.
    for (const auto& [path, colour] : {std::pair{&m.albedo, true}, {&m.normal, false}, {&m.orm, false}}) {
      if (!*path || !root) continue;
      PrefetchKey key{*root / **path, colour};
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
  }
  return keys;
}

namespace {
std::vector<TerrainEntry> plan_locked(PrefetchTable& table, std::vector<PrefetchKey> keys) noexcept {
  std::vector<TerrainEntry> entries;
  entries.reserve(keys.size());
  std::lock_guard lock(table.mutex);
  for (PrefetchKey& key : keys) {
    // Indexing inserts a null pointer for a new key, which the next line replaces. The map holds
    // its own copy of the key, so moving `key` afterwards is fine.
    std::shared_ptr<PrefetchSlot>& slot = table.slots[key];
    if (!slot) slot = std::make_shared<PrefetchSlot>();
    entries.push_back({std::move(key), slot});
  }
  return entries;
}

// Finding and erasing happen under one lock, so of two callers asking for the same key only one
// gets the slot.
std::shared_ptr<PrefetchSlot> remove_slot(PrefetchTable& table, const PrefetchKey& key) noexcept {
  std::lock_guard lock(table.mutex);
  const auto it = table.slots.find(key);
  if (it == table.slots.end()) return nullptr;
  std::shared_ptr<PrefetchSlot> slot = std::move(it->second);
  table.slots.erase(it);
  return slot;
}
}  // namespace

std::vector<TerrainEntry> plan_prefetch_slots(std::vector<PrefetchKey> keys) {
  if (keys.empty()) return {};
  return plan_locked(*terrain_table(true), std::move(keys));
}

std::size_t terrain_decoder_limit() { return workers::worker_limit(); }

void run_terrain_prefetch(std::vector<TerrainEntry> entries, const GroundLoader& loader, std::size_t max_decoders) {
  const auto start = std::chrono::steady_clock::now();
  workers::run_bounded(entries.size(), max_decoders, [&](std::size_t i) {
    // Skipped items leave their slots unset, and a later take closes such a slot and returns
    // nothing.
    if (prefetch_stopping()) return;
    const TerrainEntry& e = entries[i];
    // A slot taken before its turn is already set, so its texture is not decoded here.
    e.slot->fill_prefetch_slot([&] { return loader(e.key.path, e.key.colour); });
  });
  module_logger(kModule)->info("V2A town terrain prefetched: {} maps in {:.0f} ms", entries.size(), ms_since(start));
}

std::optional<GroundImage> prefetch_take_image(const std::filesystem::path& path, bool colour) {
  PrefetchTable* table = terrain_table(false);
  if (!table) return std::nullopt;
  const std::shared_ptr<PrefetchSlot> slot = remove_slot(*table, PrefetchKey{path, colour});
  if (!slot) return std::nullopt;
  // The table lock is released by now, so waiting for a running decode does not hold up other
  // keys.
  return slot->settle_and_take();
}

namespace {
void clear_locked(PrefetchTable& table) noexcept {
  std::lock_guard lock(table.mutex);
  // Entries held by a running prefetch keep their slots alive, so a decoder can finish into a slot
  // the table has dropped.
  table.slots.clear();
}
}  // namespace

void prefetch_clear() {
  if (PrefetchTable* table = terrain_table(false)) clear_locked(*table);
}

// ---- houses

std::vector<HousePrefetchJob> house_prefetch_jobs(const v2a_env::EnvFile& catalogue,
                                                  const std::optional<std::filesystem::path>& root) {
  std::vector<HousePrefetchJob> jobs;
  if (!root) return jobs;
  for (const auto& [name, model] : catalogue.models) {
    const bool cottage = name.starts_with("cottage");
    // A name such as "cottage_a" gets both scans, "cathedral" only the doorway scan, and other
    // models none.
    if (!cottage && name != "cathedral") continue;
    jobs.push_back({*root / model.glb, name, model, cottage});
  }
  return jobs;
}

void run_house_prefetch(std::vector<HousePrefetchJob> jobs, const ListLoader& body_scan,
                        const KeyedLoader& doorway_scan) {
  const auto start = std::chrono::steady_clock::now();
  for (const HousePrefetchJob& job : jobs) {
    if (prefetch_stopping()) return;
    // The returned copies are dropped on purpose: the call is made to fill the cache.
    if (job.cottage) prefetch_cached_list(job.model_path, body_scan);
    prefetch_cached_keyed(job.model_path, job.model, doorway_scan);
  }
  module_logger(kModule)->info("V2A house doorways prefetched: {} models in {:.0f} ms", jobs.size(), ms_since(start));
}

// ---- caches

std::optional<CottageAnchors> prefetch_cached_list(const std::filesystem::path& path, const ListLoader& loader) {
  const std::shared_ptr<ListCache::Cell> cell = list_cache().cell(path);
  // An empty result is remembered too, so a failed scan is not repeated. If the loader throws, the
  // exception reaches the caller and the next call tries again.
  std::call_once(cell->once, [&] { cell->value = loader(path); });
  return cell->value;
}

std::optional<DoorwayOpening> prefetch_cached_keyed(const std::filesystem::path& path, const v2a_env::EnvModel& model,
                                                    const KeyedLoader& loader) {
  // The description's hash is part of the key, so one file under two descriptions is scanned for
  // each. The loader is not part of it: the first caller's loader decides the result for everyone.
  const std::shared_ptr<KeyedCache::Cell> cell = keyed_cache().cell({path, model_key(model)});
  std::call_once(cell->once, [&] { cell->value = loader(path, model); });
  return cell->value;
}

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
  std::array<std::uint64_t, 4> v = {0x736f6d6570736575ull, 0x646f72616e646f6dull, 0x6c7967656e657261ull,
                                    0x7465646279746573ull};
  // For 13 bytes this is 8: one full word goes through the loop and five bytes are left for the
  // last word.
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Assembles the word with its lowest byte first, so the hash does not depend on the machine's
    // byte order.
    for (std::size_t b = 0; b < 8; ++b) m |= std::uint64_t{bytes[i + b]} << (8 * b);
    v[3] ^= m;
    sip_round(v);
    v[0] ^= m;
  }
  // The low byte of the length sits on top and at most seven remaining bytes fill in below it. For
  // 13 bytes the top byte is 0x0D and bytes 8 to 12 take the lowest five places.
  std::uint64_t last = std::uint64_t{bytes.size() & 0xFF} << 56;
  for (std::size_t b = 0; b < bytes.size() - whole; ++b) last |= std::uint64_t{bytes[whole + b]} << (8 * b);
  v[3] ^= last;
  sip_round(v);
  v[0] ^= last;
  v[2] ^= 0xFF;
  // Three closing rounds against one per word are the "1-3" of the name.
  for (int r = 0; r < 3; ++r) sip_round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

std::uint64_t model_key(const v2a_env::EnvModel& model) {
  // Canonical text makes equal descriptions give equal keys, so they share one cache cell.
  std::string text = manifest::to_canonical_json(model);
  text.push_back('\xFF');
  return siphash13({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// ---- threads

bool start_prefetch_thread(const std::string& name, std::function<void()> body) {
  return PrefetchThreads::get().start(name, std::move(body));
}

bool prefetch_stopping() { return PrefetchThreads::get().stopping(); }

// Must not be called from a prefetch body: a thread counts as finished only after its body
// returns, so it would wait for itself.
void wait_for_prefetch_threads() { PrefetchThreads::get().wait(); }

}  // namespace skarvendel_host::app::v2a_env_art
