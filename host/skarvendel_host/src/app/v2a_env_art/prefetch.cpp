/*
 * Decodes texture files on worker threads and hands each result out once. A start call queues the
 * files not yet known and gives them a thread of their own; a take removes the entry from the map
 * and waits only if its decode is under way. One mutex guards the map, the entry states, the busy
 * count and the shutdown flag, and one condition variable announces finished entries and finished
 * threads.
 */
#include "app/v2a_env_art/prefetch.hpp"

#include <pthread.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "app/v2a_env_art/textures.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

// An entry moves from Pending through Running to Done, or straight from Pending to Done when
// cancelled.
enum class EntryState : std::uint8_t { Pending, Running, Done };

// Held by both the map and the worker's list, so an entry taken or cleared from the map stays
// valid for the worker.
struct Entry {
  EntryState state = EntryState::Pending;
  std::optional<engine::Image> image;  // set when done and the decode succeeded
};

class TexturePrefetch {
 public:
  static TexturePrefetch& get() {
    static TexturePrefetch prefetch;
    return prefetch;
  }

  void start(const std::string& name, std::vector<PrefetchFile> files) {
    std::vector<std::pair<std::shared_ptr<Entry>, PrefetchFile>> work;
    {
      std::lock_guard lock(mutex_);
      if (shut_down_) return;
      for (PrefetchFile& f : files) {
        auto key = std::pair{f.path.string(), f.colour};
        // The colour flag is part of the key, so one path can be queued once for each flag.
        if (entries_.contains(key)) continue;
        auto entry = std::make_shared<Entry>();
        entries_.emplace(std::move(key), entry);
        work.emplace_back(std::move(entry), std::move(f));
      }
      if (work.empty()) return;
      // Raised before the thread exists, so wait_idle cannot see 0 between queuing and the
      // thread's start.
      ++busy_;
    }
    threads_.emplace_back([this, name, work = std::move(work)] {
      // Linux refuses thread names over 15 characters, so "v2a-house-prefetch" is cut to
      // "v2a-house-prefe".
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      for (const auto& [entry, file] : work) {
        {
          std::lock_guard lock(mutex_);
          if (shut_down_) break;
          if (entry->state != EntryState::Pending) continue;  // cancelled
          entry->state = EntryState::Running;
        }
        // Decoding runs without the lock, so other files can be taken or cleared meanwhile.
        auto image = prepare_env_texture(file.path, file.colour, std::nullopt, std::nullopt);
        {
          std::lock_guard lock(mutex_);
          // A failed decode still ends as Done, with no image, so a waiting take wakes and returns
          // none.
          if (image) entry->image = std::move(*image);
          entry->state = EntryState::Done;
        }
        done_.notify_all();
      }
      {
        std::lock_guard lock(mutex_);
        --busy_;
      }
      done_.notify_all();
    });
  }

  std::optional<engine::Image> take(const std::filesystem::path& path, bool colour) {
    std::unique_lock lock(mutex_);
    const auto it = entries_.find(std::pair{path.string(), colour});
    if (it == entries_.end()) return std::nullopt;
    std::shared_ptr<Entry> entry = it->second;
    // Erased before any wait: a second take finds nothing, and a later start may queue the file
    // again.
    entries_.erase(it);
    if (entry->state == EntryState::Pending) {
      entry->state = EntryState::Done;  // cancelled: the worker passes it over
      return std::nullopt;
    }
    // The wait releases the mutex, which the worker needs to store the image.
    done_.wait(lock, [&] { return entry->state == EntryState::Done; });
    return std::move(entry->image);
  }

  void clear() {
    std::lock_guard lock(mutex_);
    if (shut_down_) return;
    // A running entry is left to finish; its image goes with the last reference to the entry.
    for (auto& [key, entry] : entries_)
      if (entry->state == EntryState::Pending) entry->state = EntryState::Done;
    entries_.clear();
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
  }

  // The lock is let go before joining because the workers need it to see the flag; each finishes
  // at most the decode it is in.
  ~TexturePrefetch() {
    {
      std::lock_guard lock(mutex_);
      shut_down_ = true;
      entries_.clear();
    }
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  TexturePrefetch() = default;
  std::mutex mutex_;
  std::condition_variable done_;
  std::map<std::pair<std::string, bool>, std::shared_ptr<Entry>> entries_;
  std::vector<std::thread> threads_;
  int busy_ = 0;
  bool shut_down_ = false;
};

}  // namespace

void start_texture_prefetch(const std::string& thread_name, std::vector<PrefetchFile> files) {
  TexturePrefetch::get().start(thread_name, std::move(files));
}

std::optional<engine::Image> take_prefetched_texture(const std::filesystem::path& path, bool colour) {
  return TexturePrefetch::get().take(path, colour);
}

void clear_prefetched_textures() { TexturePrefetch::get().clear(); }

void wait_for_texture_prefetch() { TexturePrefetch::get().wait_idle(); }

std::vector<PrefetchFile> material_texture_files(const v2a_env::EnvFile& contract, const std::filesystem::path& root,
                                                 const std::vector<std::string>& materials) {
  std::vector<PrefetchFile> out;
  auto add = [&](const std::optional<std::string>& rel, bool colour) {
    if (!rel) return;
    PrefetchFile f{root / *rel, colour};
    for (const PrefetchFile& o : out)
      if (o.path == f.path && o.colour == f.colour) return;
    out.push_back(std::move(f));
  };
  // Materials A and B give A albedo, B albedo, A normal, A orm, B normal, B orm; names the
  // contract lacks add nothing.
  for (const bool colour : {true, false})
    for (const std::string& name : materials) {
      const auto it = contract.materials.find(name);
      if (it == contract.materials.end()) continue;
      if (colour) {
        add(it->second.albedo, true);
      } else {
        add(it->second.normal, false);
        add(it->second.orm, false);
      }
    }
  return out;
}

void start_house_prefetch(const v2a_env::EnvFile& contract, const std::filesystem::path& root) {
  std::vector<std::string> names;
  if (const auto town = contract.levels.find("town"); town != contract.levels.end() && town->second.walls)
    names.push_back(*town->second.walls);
  // Added even when the contract has no town; if the town's walls name it too, its files are still
  // listed once.
  names.emplace_back("cath_wall");
  start_texture_prefetch("v2a-house-prefetch", material_texture_files(contract, root, names));
}

void start_terrain_prefetch(const v2a_env::EnvFile& contract, const std::filesystem::path& root) {
  std::vector<std::string> names;
  if (const auto town = contract.levels.find("town"); town != contract.levels.end())
    for (const v2a_env::GroundLayer& g : town->second.ground) names.push_back(g.material);
  // Requested with or without a town, after the ground layers' own materials.
  for (const char* extra : {"a1_cobble", "a1_dirt", "a1_riverbank"}) names.emplace_back(extra);
  start_texture_prefetch("v2a-terrain-prefetch", material_texture_files(contract, root, names));
}

}  // namespace skarvendel_host::app::v2a_env_art
