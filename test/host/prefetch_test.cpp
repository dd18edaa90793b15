// The town prefetch: which ground textures and houses it takes on, the terrain table's hand-over between a
// decoder and the consumer (a fake loader held by latches sets up each race), and the once-per-key model
// caches. Built also under the thread sanitizer.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "app/look/v2a_env_art/prefetch.hpp"
#include "app/frame/workers/bounded_pool.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

namespace fs = std::filesystem;
using v2a_env::EnvFile;
using v2a_env::EnvLevel;
using v2a_env::EnvMaterial;
using v2a_env::EnvModel;

// A map given as nullopt yields no prefetch key; the other two are still planned.
EnvMaterial material(std::optional<std::string> albedo, std::optional<std::string> normal,
                     std::optional<std::string> orm) {
  EnvMaterial m;
  m.albedo = std::move(albedo);
  m.normal = std::move(normal);
  m.orm = std::move(orm);
  return m;
}

// Walls matter because a material that another level uses, as ground or as walls, is not taken on
// for the town.
EnvLevel level_with(std::vector<std::string> ground, std::optional<std::string> walls = std::nullopt) {
  EnvLevel l;
  for (std::string& g : ground) {
    v2a_env::GroundLayer layer;
    layer.material = std::move(g);
    l.ground.push_back(std::move(layer));
  }
  l.walls = std::move(walls);
  return l;
}

// One RGBA pixel whose first byte is the given value, so a test can tell from data[0] which load
// produced the image.
GroundImage image_of(std::uint8_t value) {
  GroundImage image;
  image.size = {1, 1, 1};
  image.data = std::vector<std::uint8_t>{value, value, value, 255};
  return image;
}

// Keeps order and repeats, so a comparison also checks the sequence of the keys and that none
// comes twice.
std::vector<std::pair<std::string, bool>> listed(const std::vector<PrefetchKey>& keys) {
  std::vector<std::pair<std::string, bool>> out;
  for (const PrefetchKey& k : keys) out.emplace_back(k.path.string(), k.colour);
  return out;
}

// The town's ground comes first, then the cobble, dirt and riverbank sets, which are taken on
// though the town does not list them. Within a material the order is albedo, normal, orm, and only
// the albedo is a colour image.
TEST(TerrainPrefetchKeys, TheTownsOwnGroundAndTheThreeSetsEachKeyOnce) {
  EnvFile catalogue;
  catalogue.materials = {{"grass", material("t/grass.png", "t/grass_nrm.png", "t/grass_orm.png")},
                         {"stone", material("t/stone.png", std::nullopt, "t/stone_orm.png")},
                         {"a1_cobble", material("t/cobble.png", std::nullopt, "t/cobble_orm.png")},
                         {"a1_dirt", material("t/stone.png", "t/dirt_nrm.png", "t/stone.png")},
                         {"a1_riverbank", material("t/bank.png", "t/bank_nrm.png", std::nullopt)}};
  catalogue.levels = {{"town", level_with({"grass", "stone"})}, {"cathedral", level_with({"x"}, "grass")}};
  // grass is the cathedral's walls: skipped; stone is the town's own; no normal still gives albedo and orm;
  // the dirt's albedo is the stone's (one key), its orm the same file as a linear map (a second key).
  EXPECT_EQ(listed(terrain_prefetch_keys(catalogue, fs::path("/r"))),
            (std::vector<std::pair<std::string, bool>>{{"/r/t/stone.png", true},
                                                       {"/r/t/stone_orm.png", false},
                                                       {"/r/t/cobble.png", true},
                                                       {"/r/t/cobble_orm.png", false},
                                                       {"/r/t/dirt_nrm.png", false},
                                                       {"/r/t/stone.png", false},
                                                       {"/r/t/bank.png", true},
                                                       {"/r/t/bank_nrm.png", false}}));

  // Another level's ground skips a named set too, the rest still come.
  catalogue.levels["caves"] = level_with({"a1_dirt"});
  // The dirt drops out and takes two of the eight keys with it, its normal map and stone.png as a
  // linear map. The colour key of stone.png stays, because the town's stone needs it.
  EXPECT_EQ(listed(terrain_prefetch_keys(catalogue, fs::path("/r"))).size(), 6u);

  EXPECT_TRUE(terrain_prefetch_keys(catalogue, std::nullopt).empty()) << "no root, no work";
  catalogue.levels.erase("town");
  // The three sets are still in the catalogue, but without a town they are not planned either.
  EXPECT_TRUE(terrain_prefetch_keys(catalogue, fs::path("/r")).empty()) << "no town level";
}

TEST(HousePrefetchJobs, CottagesByPrefixAndTheCathedralByItsName) {
  EnvFile catalogue;
  // "cottag" is one letter short of the prefix, and "cathedral_old" fails because the cathedral
  // must match as a whole name.
  for (const char* name : {"cathedral", "cathedral_old", "cottag", "cottage", "cottage_b", "forge", "cottage2"})
    catalogue.models[name] = EnvModel{std::string(name) + ".glb", {}, {}, {}};
  std::vector<std::pair<std::string, bool>> got;
  for (const HousePrefetchJob& job : house_prefetch_jobs(catalogue, fs::path("/env")))
    got.emplace_back(job.model_path.string(), job.cottage);
  // Jobs come in the byte order of the names, where the digit 2 sorts before the underscore.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"/env/cathedral.glb", false},
                                                            {"/env/cottage.glb", true},
                                                            {"/env/cottage2.glb", true},
                                                            {"/env/cottage_b.glb", true}}));
  EXPECT_TRUE(house_prefetch_jobs(catalogue, std::nullopt).empty());
}

// Keys unique to one test: the terrain table is the process's.
PrefetchKey key(const std::string& test, const std::string& name, bool colour = true) {
  // The test's name is part of the path, so slots left behind by one test are not found by
  // another.
  return {fs::path("/prefetch_test") / test / name, colour};
}

TEST(TerrainPrefetchTable, OnePathUnderTwoFlagsIsTwoSlotsAndOneKeyTwiceIsOne) {
  const auto entries = plan_prefetch_slots({key("slots", "a"), key("slots", "a", false), key("slots", "a")});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_NE(entries[0].slot, entries[1].slot);
  EXPECT_EQ(entries[0].slot, entries[2].slot);
  const auto again = plan_prefetch_slots({key("slots", "a", false)});
  // Holds while the slot is still waiting in the table: nothing has decoded or taken it yet.
  EXPECT_EQ(again[0].slot, entries[1].slot) << "a key planned twice shares its slot";
  // These slots are never decoded, so they are removed here and do not stay in the shared table.
  prefetch_clear();
}

TEST(TerrainPrefetchTable, ATakeBeforeTheDecoderCancelsTheSlot) {
  const PrefetchKey early = key("cancel", "early"), late = key("cancel", "late");
  std::vector<TerrainEntry> entries = plan_prefetch_slots({early, late});
  // No decoder exists yet, so this take has to return at once; if it waited, the thread started
  // below would never be reached.
  EXPECT_FALSE(prefetch_take_image(early.path, early.colour)) << "none at once";
  std::atomic<int> early_loads{0};
  // The entries are moved into the closure, which is mutable so that they can be moved on into the
  // call.
  std::thread worker([&, entries = std::move(entries)]() mutable {
    run_terrain_prefetch(
        std::move(entries),
        [&](const fs::path& p, bool) {
          if (p == early.path) ++early_loads;
          return std::optional(image_of(7));
        },
        2);
  });
  // After the join the count is final and the late slot is filled, so the checks below do not
  // depend on timing.
  worker.join();
  EXPECT_EQ(early_loads.load(), 0) << "the decoder skips a cancelled slot";
  const auto image = prefetch_take_image(late.path, late.colour);
  ASSERT_TRUE(image);
  EXPECT_EQ((*image->data)[0], 7);
  // The first take moves the image out to its one consumer; nothing is kept for another.
  EXPECT_FALSE(prefetch_take_image(late.path, late.colour)) << "a second take gives none";
  EXPECT_FALSE(prefetch_take_image(late.path, false)) << "the other flag was never prefetched";
}

TEST(TerrainPrefetchTable, ATakeDuringTheDecodeWaitsForItsImage) {
  const PrefetchKey k = key("wait", "slow");
  std::vector<TerrainEntry> entries = plan_prefetch_slots({k});
  // One latch reports that the loader has begun, the other keeps it inside until the test lets go.
  std::latch decoding(1), release(1);
  std::thread worker([&, entries = std::move(entries)]() mutable {
    run_terrain_prefetch(
        std::move(entries),
        [&](const fs::path&, bool) {
          decoding.count_down();
          release.wait();
          return std::optional(image_of(42));
        },
        1);
  });
  // Without this wait the take could come before the decoder and cancel the slot, as in the test
  // above.
  decoding.wait();
  // The take may block until the image is there, so it runs on a thread of its own and leaves this
  // one free to release the loader. Whether it starts before or after the release, it must get the
  // 42.
  auto taken = std::async(std::launch::async, [&] { return prefetch_take_image(k.path, k.colour); });
  release.count_down();
  const auto image = taken.get();
  worker.join();
  ASSERT_TRUE(image) << "the consumer waits for the slot being decoded";
  EXPECT_EQ((*image->data)[0], 42);
}

TEST(TerrainPrefetchTable, AFailedOrThrowingDecodeHandsOverNothing) {
  const PrefetchKey failed = key("fail", "a"), thrown = key("fail", "b");
  run_terrain_prefetch(
      plan_prefetch_slots({failed, thrown}),
      [&](const fs::path& p, bool) -> std::optional<GroundImage> {
        // The exception must be caught within the prefetch, since one that leaves a thread's
        // function ends the process. The slot has to be settled as well, or the take below would
        // wait for an image that never comes.
        if (p == thrown.path) throw std::runtime_error("decoder fault");
        return std::nullopt;
      },
      2);
  EXPECT_FALSE(prefetch_take_image(failed.path, true));
  EXPECT_FALSE(prefetch_take_image(thrown.path, true));
}

TEST(TerrainPrefetchTable, ManyDecodersFillEverySlotOnce) {
  std::vector<PrefetchKey> keys;
  // Each file name is the number its image will carry, so the loop at the end also proves that no
  // image landed in another key's slot.
  for (int i = 0; i < 40; ++i) keys.push_back(key("many", std::to_string(i)));
  std::atomic<int> loads{0}, running{0}, most{0};
  run_terrain_prefetch(
      plan_prefetch_slots(keys),
      [&](const fs::path& p, bool) {
        const int now = ++running;
        // Raises the maximum to now. A failed exchange reloads seen, so the loop ends when the
        // value is stored or another thread has stored one at least as high: with now = 2 and a 3
        // already there, it stops.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
        ++loads;
        --running;
        return std::optional(image_of(static_cast<std::uint8_t>(std::stoi(p.filename().string()))));
      },
      3);
  // The run returns only after its decoders are done, so the count can be read without further
  // waiting.
  EXPECT_EQ(loads.load(), 40);
  EXPECT_LE(most.load(), 3) << "never more decoders than the pool holds";
  for (int i = 0; i < 40; ++i) {
    const auto image = prefetch_take_image(keys[std::size_t(i)].path, true);
    ASSERT_TRUE(image);
    EXPECT_EQ((*image->data)[0], i);
  }
}

TEST(PrefetchCaches, TwoThreadsAskingForOnePathRunTheLoaderOnce) {
  const fs::path path = "/prefetch_test/cache/cottage.glb";
  std::atomic<int> loads{0};
  // Both threads must arrive before either asks, which makes the two requests overlap as closely
  // as possible.
  std::latch both(2);
  const ListLoader loader = [&](const fs::path&) {
    ++loads;
    return std::optional(CottageAnchors{{{1, 2, 3}, v2a_env::LocalLightKind::Window}});
  };
  const auto ask = [&] {
    both.arrive_and_wait();
    return prefetch_cached_list(path, loader);
  };
  auto first = std::async(std::launch::async, ask), second = std::async(std::launch::async, ask);
  const auto a = first.get(), b = second.get();
  EXPECT_EQ(loads.load(), 1);
  ASSERT_TRUE(a);
  // Compares the contents: the thread that did not load gets the same list, not an empty answer.
  EXPECT_EQ(a, b);

  // A loader that found nothing is not run again; other paths load on their own.
  int misses = 0;
  // The absence is what gets cached here. Without that, a model with nothing to find would be
  // scanned again on each request.
  const ListLoader nothing = [&](const fs::path&) -> std::optional<CottageAnchors> {
    ++misses;
    return std::nullopt;
  };
  EXPECT_FALSE(prefetch_cached_list("/prefetch_test/cache/none.glb", nothing));
  EXPECT_FALSE(prefetch_cached_list("/prefetch_test/cache/none.glb", nothing));
  EXPECT_EQ(misses, 1);
}

TEST(PrefetchCaches, TheKeyedCacheKeysByPathAndTheWholeModelDescription) {
  EnvModel a{"cottage.glb", {0, 0, 0}, {4, 3, 5}, {}};
  EnvModel b = a;
  // Only one bound differs, 5 against 6, while the file name is the same; the key must still tell
  // the two apart.
  b.bounds_max[2] = 6;
  // A copy gives the same key, so the key comes from the contents and not from the object's
  // address.
  EXPECT_EQ(model_key(a), model_key(EnvModel(a)));
  EXPECT_NE(model_key(a), model_key(b));
  int loads = 0;
  const KeyedLoader loader = [&](const fs::path&, const EnvModel& m) {
    ++loads;
    // The depth of the model's bounds is written into the threshold, so each result shows which
    // description it was loaded for.
    return std::optional(DoorwayOpening{{0, 0, m.bounds_max[2]}, {0, 0, 1}, 1, 2, 0.65f});
  };
  const fs::path path = "/prefetch_test/keyed/cottage.glb";
  EXPECT_EQ(prefetch_cached_keyed(path, a, loader)->threshold[2], 5.0f);
  EXPECT_EQ(prefetch_cached_keyed(path, b, loader)->threshold[2], 6.0f);
  // The entry for b under the same path has not replaced this one: the 5 comes from the cache and
  // the count stays at 2.
  EXPECT_EQ(prefetch_cached_keyed(path, a, loader)->threshold[2], 5.0f);
  EXPECT_EQ(loads, 2);
}

TEST(PrefetchCaches, AfterTheTerrainClearTakesGiveNoneAndTheCachesStillAnswer) {
  const PrefetchKey k = key("clear", "a");
  // The slot is filled when this returns, so the empty take further down is due to the clear and
  // not to a decode that had not happened.
  run_terrain_prefetch(
      plan_prefetch_slots({k}), [](const fs::path&, bool) { return std::optional(image_of(1)); }, 1);
  const fs::path model = "/prefetch_test/clear/house.glb";
  // An empty list is still a found result, unlike nullopt, and so passes the assertion below.
  const ListLoader once = [](const fs::path&) { return std::optional(CottageAnchors{}); };
  ASSERT_TRUE(prefetch_cached_list(model, once));
  prefetch_clear();
  EXPECT_FALSE(prefetch_take_image(k.path, k.colour));
  // Fails the test merely by being run, so the cached answer has to come without any loader.
  const ListLoader never = [](const fs::path&) -> std::optional<CottageAnchors> {
    ADD_FAILURE() << "the cache was cleared";
    return std::nullopt;
  };
  EXPECT_TRUE(prefetch_cached_list(model, never));
}

TEST(PrefetchThreads, TheHouseWorkerScansEachCottageBodyAndEveryDoorwayOnce) {
  EnvFile catalogue;
  catalogue.models = {{"cottage_a", EnvModel{"a.glb", {}, {1, 1, 1}, {}}},
                      {"cathedral", EnvModel{"c.glb", {}, {2, 2, 2}, {}}}};
  std::atomic<int> bodies{0}, doorways{0};
  // A plain string suffices: the worker writes it, and it is read only after the wait for the
  // threads.
  std::string name;
  ASSERT_TRUE(start_prefetch_thread("v2a-house-prefetch", [&] {
    // Linux holds a thread's name in 16 bytes including the terminator, so the 18 characters given
    // above are cut to 15.
    std::array<char, 16> own{};
    pthread_getname_np(pthread_self(), own.data(), own.size());
    name = own.data();
    const ListLoader body = [&](const fs::path&) {
      ++bodies;
      return std::optional(CottageAnchors{});
    };
    const KeyedLoader doorway = [&](const fs::path&, const EnvModel&) {
      ++doorways;
      return std::optional(DoorwayOpening{});
    };
    run_house_prefetch(house_prefetch_jobs(catalogue, fs::path("/prefetch_test/houses")), body, doorway);
    // The second run finds both caches filled and adds nothing to the counts.
    run_house_prefetch(house_prefetch_jobs(catalogue, fs::path("/prefetch_test/houses")), body, doorway);
  }));
  // The worker uses this test's local variables by reference, so it has to finish before they are
  // read or go out of scope.
  wait_for_prefetch_threads();
  EXPECT_EQ(name, "v2a-house-prefe") << "the system keeps 15 characters of a thread's name";
  // Only cottage_a has its body scanned. Doorways are sought in both models, which makes two.
  EXPECT_EQ(bodies.load(), 1);
  EXPECT_EQ(doorways.load(), 2);
}

TEST(BoundedPool, FiveHundredJobsNeverRunOnMoreThreadsThanThePoolHolds) {
  // Atomics can be neither copied nor moved, so the vector is built at its full size and never
  // grows.
  std::vector<std::atomic<int>> runs(500);
  std::atomic<int> running{0}, most{0};
  const workers::PoolRun run = workers::run_bounded(500, 4, [&](std::size_t i) {
    const int now = ++running;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
    ++runs[i];
    --running;
    // Thrown after the counters are settled, so job 7 counts as run once and does not leave
    // running one too high.
    if (i == 7) throw std::runtime_error("one job fails");
  });
  // The number of threads used is at most the limit, and the job counter confirms it from inside
  // the jobs.
  EXPECT_LE(run.threads, 4u);
  EXPECT_LE(most.load(), 4);
  EXPECT_FALSE(run.ok) << "a job that threw is reported";
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << "every job once, the failed one's neighbours too";
  // With no jobs no thread is started, and the callback fails the test if it is called at all.
  EXPECT_EQ(workers::run_bounded(0, 4, [](std::size_t) { ADD_FAILURE(); }).threads, 0u);
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
