// The texture pool: tracking of scenery textures, the budgets from video memory, the budget pass and
// out-of-memory recovery on a fake clock.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/world/texture_pool/out_of_memory.hpp"
#include "app/world/texture_pool/texture_pool.hpp"
#include "app/world/texture_pool/video_memory.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::texture_pool {
namespace {

namespace fs = std::filesystem;
using engine::Image;
using engine::TextureFormat;
using Kind = engine::AssetEvent<Image>::Kind;

// Sends the two module loggers into a string, so a test can check the wording and level of
// messages. The constructor removes the sinks already there, so only one capture can be live at a
// time: a second would cut off the first.
class LogCapture {
 public:
  LogCapture() {
    for (const char* name : {"skarvendel_host::app::texture_pool", "skarvendel_host::app::model_mips"}) {
      auto logger = module_logger(name);
      logger->sinks().clear();
      // The sink keeps a reference to text_ and not a copy, which ties its life to this object.
      logger->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_));
      // The pattern puts the level before the message, which is why tests search for text such as
      // "info video memory: ". It has to follow push_back, because spdlog hands the pattern to the
      // sinks the logger holds at that moment.
      logger->set_pattern("%l %v");
      logger->set_level(spdlog::level::debug);
    }
  }
  // The loggers live on in spdlog's registry after the test. Without this clearing they would
  // still hold sinks that refer to the destroyed text_, and the next message logged would write
  // into it.
  ~LogCapture() {
    for (const char* name : {"skarvendel_host::app::texture_pool", "skarvendel_host::app::model_mips"})
      spdlog::get(name)->sinks().clear();
  }
  std::string text() const { return text_.str(); }
  // The search resumes one character after each hit, so overlapping matches count separately.
  // Tests mostly expect exactly 1, which shows that a message came and that it was not repeated.
  std::size_t count(std::string_view what) const {
    const std::string all = text();
    std::size_t n = 0;
    for (auto at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
    return n;
  }

 private:
  std::ostringstream text_;
};

// The lambda owns a copy of the map, so the lookup stays valid after the argument is gone. A
// missing name gives nullopt and not an empty string, which lets tests tell an unset variable from
// an empty one.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Repeatable filler bytes: the same seed gives the same data on every run, and a different seed
// gives different data. The unsigned arithmetic wraps by definition, and the top byte of each step
// is taken because the low bits of such a generator repeat quickly.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = seed * 2654435761u + 7;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

// A pool with an image store and the model-mip byte table, whose textures are all scenery.
struct Scene {
  engine::Assets<Image> images;
  std::vector<engine::Handle<Image>> handles;
  model_mips::ModelTextureStats stats;
  TexturePool pool;

  // Entry 0 of the size list is the byte count of the whole chain for one layer, so the data fits
  // the declared format, size and mip count exactly. The format must be one that mip_chain_sizes
  // supports, since its result is used unchecked. The seed follows the number of images added so
  // far, so images added one after another differ in content.
  Image make(TextureFormat format, std::uint32_t w, std::uint32_t h, std::uint32_t mips, std::uint32_t layers = 1) {
    Image image;
    image.format = format;
    image.size = {w, h, layers};
    image.mip_level_count = mips;
    const auto sizes = mip_chain_sizes(format, w, h, mips);
    image.data = pattern((*sizes)[0] * layers, static_cast<std::uint32_t>(handles.size()) + 1);
    return image;
  }
  // Adds an image known to the model-mip module and used by a drawn material; tracked at the next pass.
  ImageId add(Image image, std::optional<float> distance = std::nullopt) {
    // The byte count has to be read before the image is moved into the store on the next line.
    const std::uint64_t bytes = image.data ? image.data->size() : 0;
    handles.push_back(images.add(std::move(image)));
    const ImageId id = handles.back().id();
    stats.bytes[id] = bytes;
    pool.used_textures.insert(id);
    // A texture added without a distance is in use but never gets a distance noted, which is how
    // tests make an unseen texture.
    if (distance) distances[id] = *distance;
    return id;
  }
  std::unordered_map<ImageId, float> distances;
  // One pass frame at `now`: gate, tracking, distances, the pass.
  PassOutcome pass(double now) {
    // The order matters: the gate sets pass_active for this frame, tracking brings the pool in
    // line with the images, and the distances have to be in place before the pass ranks textures
    // by them. Distances are noted only on active frames. Times in a test must not run backwards,
    // and frames less than a second apart do nothing unless a pass is forced.
    gate_texture_pool_pass(pool, now);
    track_scenery_textures(pool, images, stats, [](ImageId) { return true; });
    if (pool.pass_active)
      for (const auto& [id, d] : distances) {
        // A material hands over a list of slots that may be empty, so a single texture is passed
        // as a list of one filled slot.
        std::optional<ImageId> slot = id;
        note_material_distance(pool, std::span(&slot, 1), d);
      }
    return update_texture_pool(pool, images, now);
  }
  // Recounts the bytes from the tracked levels, as a check on the total that the pool keeps in
  // resident_bytes. Entry `level` of level_sizes already covers that level and all smaller ones,
  // so one entry per texture is enough.
  std::uint64_t sum_resident() const {
    std::uint64_t n = 0;
    for (const auto& [id, t] : pool.tracked) n += t.level_sizes[t.level];
    return n;
  }
};

// ---- tracking

TEST(TexturePoolTracking, OnlyAZeroTurnsThePoolOff) {
  // The value is trimmed and then compared as text with a single "0". So " 0 " turns the pool off,
  // while "00", "false" and an empty value leave it on.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, true}, {"0", false},    {" 0 ", false}, {"\t0\n", false},
      {"00", true},         {"false", true}, {"off", true},  {"", true}};
  for (const auto& [value, on] : cases) EXPECT_EQ(texture_pool_enabled(value), on) << value.value_or("(unset)");
}

// Each entry is the sum of its level and all smaller ones, and a final 0 stands for "nothing
// left", so 11 levels give 12 entries. BC3 takes 16 bytes per 4 x 4 block, and a level smaller
// than a block still takes a whole one: levels 4 x 4, 2 x 2 and 1 x 1 cost 16 bytes each, which
// makes entry 8 equal to 48.
TEST(TexturePoolTracking, LevelSizesOfABlockCompressedChain) {
  auto sizes = mip_chain_sizes(TextureFormat::Bc3RgbaUnorm, 1024, 1024, 11);
  ASSERT_TRUE(sizes);
  ASSERT_EQ(sizes->size(), 12u);
  EXPECT_EQ((*sizes)[0], 1'398'128u);
  EXPECT_EQ((*sizes)[1], 349'552u);
  EXPECT_EQ((*sizes)[8], 48u);
  EXPECT_EQ((*sizes)[9], 32u);
  EXPECT_EQ((*sizes)[10], 16u);
  EXPECT_EQ((*sizes)[11], 0u);
  // A format without known level sizes gives no list at all, and callers have to test for that.
  EXPECT_FALSE(mip_chain_sizes(TextureFormat::Depth32Float, 64, 64, 2));
  // Uncompressed, not square: 8x4 RGBA has levels 8x4, 4x2, 2x1, 1x1.
  EXPECT_EQ(*mip_chain_sizes(TextureFormat::Rgba8Unorm, 8, 4, 4),
            (std::vector<std::uint64_t>{128 + 32 + 8 + 4, 32 + 8 + 4, 8 + 4, 4, 0}));
}

TEST(TexturePoolTracking, StartMipsByTargetSideBlocksAndPriority) {
  struct Case {
    TextureFormat format;
    std::uint32_t width, height, mips, target, start;
  };
  // The target applies to the larger side: the start is the smallest level whose larger side still
  // reaches it. For 1000 x 600 and a target of 100, level 3 is 125 x 75 and level 4 only 62 x 37,
  // so level 3 would do. Block compression also needs both sides to be multiples of 4, which moves
  // the start back to level 1 with 500 x 300. For 64 x 16, level 2 would be 16 x 4, whose smaller
  // side is under 8, so level 1 is the last one allowed.
  const Case cases[] = {
      {TextureFormat::Rgba8Unorm, 1024, 1024, 11, 256, 2},   // 256 x 256
      {TextureFormat::Rgba8Unorm, 1024, 1024, 11, 2048, 0},  // no level is large enough
      {TextureFormat::Bc3RgbaUnorm, 1000, 600, 10, 100, 1},  // 125 x 75 and 250 x 150 are no whole blocks
      {TextureFormat::Rgba8Unorm, 1000, 600, 10, 100, 3},    // uncompressed: 125 x 75 will do
      {TextureFormat::Rgba8Unorm, 64, 16, 7, 8, 1},          // the smaller side stays at least 8
      {TextureFormat::Rgba8Unorm, 1024, 1024, 1, 1, 0},      // a single level stays
  };
  for (const Case& c : cases) {
    std::unordered_map<ImageId, TrackedTexture> textures;
    const ImageId seen = ImageId::from_index({1, 1}), unseen = ImageId::from_index({2, 1});
    for (const ImageId id : {seen, unseen}) {
      TrackedTexture t;
      t.format = c.format;
      t.width = c.width;
      t.height = c.height;
      t.mip_count = c.mips;
      // The current level is set to 1 for every case, to show that it is passed through unchanged
      // and has no influence on the computed start.
      t.level = 1;
      t.level_sizes = *mip_chain_sizes(c.format, c.width, c.height, c.mips);
      textures.emplace(id, std::move(t));
    }
    // Only one of the two textures has a priority here. The other has to get the fallback of
    // 100000, which ranks it behind anything near.
    const std::unordered_map<ImageId, float> priorities = {{seen, 12.5f}};
    const auto starts = texture_mip_start(textures, priorities, c.target);
    ASSERT_EQ(starts.size(), 2u);
    for (const TextureMipStart& m : starts) {
      EXPECT_EQ(m.start, c.start) << c.width << "x" << c.height << " T " << c.target;
      EXPECT_EQ(m.level, 1u);
      // The results point into the map and copy nothing, so the map has to outlive them.
      EXPECT_EQ(m.level_sizes.data(), m.texture->level_sizes.data()) << "the texture's own list";
      EXPECT_EQ(m.level_sizes.size(), c.mips + 1);
      EXPECT_EQ(m.priority, m.id == seen ? 12.5f : 100000.0f);
      EXPECT_EQ(m.texture->weight, m.priority) << "the priority is kept on the texture";
    }
  }
}

TEST(TexturePoolTracking, ReducedDataIsTheTailOfTheChain) {
  const auto sizes = *mip_chain_sizes(TextureFormat::Rgba8Unorm, 16, 8, 5);
  const auto full = pattern(sizes[0], 3);
  // The levels 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1 take 512, 128, 32, 8 and 4 bytes. Leaving out
  // two levels keeps the last 44 bytes, and the new top level is 4 x 2 with 3 levels in all.
  auto r = reduced_image_data(full, TextureFormat::Rgba8Unorm, 16, 8, 5, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width, 4u);
  EXPECT_EQ(r->height, 2u);
  EXPECT_EQ(r->mip_count, 3u);
  EXPECT_EQ(r->data, std::vector<std::uint8_t>(full.end() - static_cast<std::ptrdiff_t>(sizes[2]), full.end()));
  // Leaving out all five levels would leave no image, so nothing is returned. The same goes for
  // data that is a single byte shorter than its chain, because a tail cut from it would start at
  // the wrong place.
  EXPECT_FALSE(reduced_image_data(full, TextureFormat::Rgba8Unorm, 16, 8, 5, 5));
  EXPECT_FALSE(reduced_image_data(std::span(full).first(full.size() - 1), TextureFormat::Rgba8Unorm, 16, 8, 5, 1));
}

TEST(TexturePoolTracking, OnlyTwoDimensionalChainsJoinAndResizedImagesLeave) {
  Scene s;
  const ImageId chain = s.add(s.make(TextureFormat::Rgba8Unorm, 256, 256, 9));
  const ImageId single = s.add(s.make(TextureFormat::Rgba8Unorm, 256, 256, 1));
  const ImageId cube = s.add(s.make(TextureFormat::Rgba8Unorm, 256, 256, 9, 6));
  const ImageId array = s.add(s.make(TextureFormat::Rgba8Unorm, 256, 256, 9, 3));
  Image short_data = s.make(TextureFormat::Rgba8Unorm, 256, 256, 9);
  // One missing byte is enough to keep an image out: its data no longer matches the chain that its
  // format and size call for.
  short_data.data->pop_back();
  const ImageId broken = s.add(std::move(short_data));
  Image unused_image = s.make(TextureFormat::Rgba8Unorm, 256, 256, 9);
  const ImageId unused = s.add(std::move(unused_image));
  // Scene::add marks every image as used, so this mark has to be taken back by hand.
  s.pool.used_textures.erase(unused);
  s.pass(0);
  EXPECT_TRUE(s.pool.tracked.contains(chain));
  for (ImageId id : {single, cube, array, broken, unused}) EXPECT_FALSE(s.pool.tracked.contains(id));
  const std::uint64_t chain_bytes = (*mip_chain_sizes(TextureFormat::Rgba8Unorm, 256, 256, 9))[0];
  EXPECT_EQ(s.pool.resident_bytes, chain_bytes);

  // Another module halves the image: its old entry and bytes leave the pool, and it joins again at its new
  // size as a texture of its own.
  Image* image = s.images.get_mut(chain);
  auto r = reduced_image_data(*image->data, image->format, 256, 256, 9, 1);
  image->data = r->data;
  image->size = {r->width, r->height, 1};
  image->mip_level_count = r->mip_count;
  // A full second after the first pass, so that this is a pass frame again and the change is
  // noticed.
  s.pass(1.0);
  ASSERT_TRUE(s.pool.tracked.contains(chain));
  EXPECT_EQ(s.pool.tracked.at(chain).width, 128u);
  EXPECT_EQ(s.pool.resident_bytes, (*mip_chain_sizes(TextureFormat::Rgba8Unorm, 128, 128, 8))[0]);
  // Without its material it stays out.
  s.images.get_mut(chain)->mip_level_count = 1;
  // The image was added without a distance, so Scene::pass does not mark it as used again and it
  // cannot rejoin in the same pass that removes it.
  s.pool.used_textures.clear();
  s.pass(2.0);
  EXPECT_FALSE(s.pool.tracked.contains(chain));
  EXPECT_EQ(s.pool.resident_bytes, 0u);
}

TEST(TexturePoolTracking, ForgottenByTheModelMipsModuleLeaves) {
  Scene s;
  const ImageId id = s.add(s.make(TextureFormat::Rgba8Unorm, 64, 64, 7));
  s.pass(0);
  ASSERT_TRUE(s.pool.tracked.contains(id));
  // The image itself and its use mark stay. Only the byte table forgets it, and that alone has to
  // end the tracking at the next pass frame.
  s.stats.bytes.erase(id);
  s.pass(0.5);  // not a pass frame: nothing changes
  EXPECT_TRUE(s.pool.tracked.contains(id));
  s.pass(1.0);
  EXPECT_FALSE(s.pool.tracked.contains(id));
  EXPECT_EQ(s.pool.resident_bytes, 0u);
}

TEST(TexturePoolTracking, UnseenEntitiesCountThreeTimesAsFar) {
  // The two lengths combine like the legs of a right triangle, so 3 and 4 give 5. An unseen entity
  // gets three times that, 15, and no distance falls below 1.
  EXPECT_FLOAT_EQ(entity_texture_distance(3, 4, true), 5.0f);
  EXPECT_FLOAT_EQ(entity_texture_distance(3, 4, false), 15.0f);
  EXPECT_FLOAT_EQ(entity_texture_distance(0.2f, 0, true), 1.0f);
  TexturePool pool;
  const ImageId a = ImageId::from_index({1, 0}), b = ImageId::from_index({2, 0});
  std::array<std::optional<ImageId>, 5> slots{a, std::nullopt, b, std::nullopt, std::nullopt};
  // Both textures start at 15. The next call lowers the first to 5, since the smallest distance
  // counts when several materials share a texture. The NaN that follows must not replace it. Empty
  // slots are skipped, and each noted texture is also marked as used.
  note_material_distance(pool, slots, entity_texture_distance(3, 4, false));
  note_material_distance(pool, std::span(slots).first(1), entity_texture_distance(3, 4, true));
  note_material_distance(pool, std::span(slots).first(1), NAN);
  EXPECT_FLOAT_EQ(pool.nearest_distances.at(a), 5.0f);
  EXPECT_FLOAT_EQ(pool.nearest_distances.at(b), 15.0f);
  EXPECT_TRUE(pool.used_textures.contains(b));
}

TEST(TexturePoolTracking, RecentUploadsKeepSixFramesAndRemovalsLeaveUse) {
  TexturePool pool;
  const ImageId a = ImageId::from_index({1, 0}), b = ImageId::from_index({2, 0});
  pool.used_textures.insert(b);
  // A modified image counts as an upload just like an added one. Each call of track_image_events
  // makes up one frame, even with an empty list, so the number of calls sets the age.
  const std::vector<engine::AssetEvent<Image>> first = {engine::AssetEvent<Image>::modified(a)};
  track_image_events(pool, first);
  const std::vector<engine::AssetEvent<Image>> second = {engine::AssetEvent<Image>::added(b)};
  track_image_events(pool, second);
  for (int i = 0; i < 5; ++i) track_image_events(pool, {});
  // a is 6 frames old, b 5.
  ASSERT_EQ(pool.recent_uploads.size(), 2u);
  track_image_events(pool, {});
  // a is 7 frames old: gone.
  ASSERT_EQ(pool.recent_uploads.size(), 1u);
  EXPECT_EQ(pool.recent_uploads.front().second, b);
  const std::vector<engine::AssetEvent<Image>> removed = {engine::AssetEvent<Image>::removed(b)};
  track_image_events(pool, removed);
  EXPECT_FALSE(pool.used_textures.contains(b));
}

TEST(TexturePoolTracking, SummaryShowsTargetOrNone) {
  TexturePool pool;
  // The 5 extra bytes show that the summary rounds down to whole MiB.
  pool.resident_bytes = 900 * kMiB + 5;
  // Indexing creates both entries. The second keeps its default level 0, so only the first counts
  // as reduced.
  pool.tracked[ImageId::from_index({1, 0})].level = 2;
  pool.tracked[ImageId::from_index({2, 0})];
  EXPECT_EQ(texture_pool_summary(pool), "900 MiB resident in 2 scenery textures (1 reduced), target 1536 MiB");
  // The target is the smallest of the base budget and the caps that are set: with 1536, 2000 and
  // 450 MiB it is 450 MiB.
  pool.video_memory_cap = 2000 * kMiB;  // above the target: no raise
  pool.out_of_memory_cap = 450 * kMiB;
  EXPECT_EQ(texture_pool_summary(pool), "900 MiB resident in 2 scenery textures (1 reduced), target 450 MiB");
  TexturePool none;
  none.base_budget = kNoBudget;
  EXPECT_TRUE(texture_pool_summary(none).ends_with("target none"));
}

// ---- budgets

VideoMemoryReport reported(std::uint64_t budget, std::optional<std::uint64_t> usage = std::nullopt) {
  VideoMemoryReport r;
  r.backend_state = 1;
  r.budget = budget;
  r.usage = usage;
  r.heap_size = budget;
  r.source = "VK_EXT_memory_budget";
  r.heaps = {{budget, usage, budget, true}};
  r.unified = true;
  return r;
}

TEST(TexturePoolBudget, BudgetsFromVideoMemory) {
  struct Case {
    const char* name;
    VideoMemoryReport report;
    std::uint64_t profile;
    bool budget_switch;
    std::uint64_t budget;
    std::string reason;
  };
  VideoMemoryReport none;
  // The budget is a quarter of the video memory, held between 96 and 1536 MiB and never above the
  // profile. For 4096 MiB that gives 1024, for 8192 the quarter of 2048 is cut to 1536, and for
  // 256 the quarter of 64 is raised to 96. Without a report the profile's own value stays. The
  // budget switch leaves 0, meaning no limit.
  const std::vector<Case> cases = {
      {"8 GiB, full", reported(8192 * kMiB), 1536 * kMiB, false, 1536 * kMiB, "(25% of video memory)"},
      {"4 GiB, full", reported(4096 * kMiB), 1536 * kMiB, false, 1024 * kMiB, "(25% of video memory)"},
      {"256 MiB", reported(256 * kMiB), 1536 * kMiB, false, 96 * kMiB, "(25% of video memory)"},
      {"8 GiB, low profile", reported(8192 * kMiB), 640 * kMiB, false, 640 * kMiB,
       "(25% of video memory would allow 1536 MiB; the low-memory profile keeps 640 MiB)"},
      {"budget switch 0", reported(8192 * kMiB), 0, true, 0, "none (SKARVENDEL_MODEL_TEXTURE_BUDGET_MB)"},
      {"not reported", none, 1536 * kMiB, false, 1536 * kMiB,
       "(system memory heuristic; the GPU does not report video memory)"},
  };
  for (const Case& c : cases) {
    const auto d = decide_texture_budget(c.report, c.profile, c.budget_switch, "lavapipe (Vulkan)");
    EXPECT_EQ(d.model_budget, c.budget) << c.name;
    // "No limit" is written as 0 in the model budget but as kNoBudget in the pool, so the 0 has to
    // be translated. Taken over as it is, it would be a budget of nothing.
    EXPECT_EQ(d.base_budget, c.budget == 0 ? kNoBudget : c.budget) << c.name;
    EXPECT_TRUE(d.message.ends_with(c.reason)) << c.name << ": " << d.message;
    EXPECT_TRUE(d.message.starts_with("video memory: lavapipe (Vulkan): ")) << d.message;
  }
  // A simulated budget counts even where the backend reports nothing.
  VideoMemoryReport simulated;
  simulated.override_bytes = 256 * kMiB;
  const auto d = decide_texture_budget(simulated, 1536 * kMiB, false, "");
  EXPECT_EQ(d.model_budget, 96 * kMiB);
  EXPECT_EQ(d.message,
            "video memory: unknown adapter: 256 MiB (simulated by SKARVENDEL_VRAM_MB); model texture budget 96 MiB "
            "(25% of video memory)");
}

TEST(TexturePoolBudget, InitLowersTheModelBudgetAndSetsThePool) {
  LogCapture log;
  TexturePool pool;
  model_mips::ModelTextureStats stats;
  // The limit already in the stats serves as the profile value. It is lowered in place, so the
  // model-mip module and the pool end up with the same 1024 MiB.
  stats.limits.budget = 1536 * kMiB;
  init_texture_budget(pool, stats, reported(4096 * kMiB), false, "");
  EXPECT_TRUE(pool.budget_initialised);
  EXPECT_EQ(stats.limits.budget, 1024 * kMiB);
  EXPECT_EQ(pool.base_budget, 1024 * kMiB);
  EXPECT_TRUE(pool.report);
  EXPECT_EQ(log.count("info video memory: unknown adapter: 4096 MiB budget via VK_EXT_memory_budget, 4096 MiB "
                      "device-local heap, unified memory; model texture budget 1024 MiB"),
            1u)
      << log.text();
}

TEST(TexturePoolBudget, PressureCapsAndRelaxes) {
  LogCapture log;
  TexturePool pool;
  pool.resident_bytes = 900 * kMiB;
  // 7400 of 8000 MiB is 92.5 %, above the 90 % mark, so a cap is set below what the textures hold
  // now (900 MiB) and not just below the old target. The returned text is the same warning that
  // goes to the log; calls that do not lower the target return nothing.
  auto warn = apply_video_memory_pressure(pool, reported(8000 * kMiB, 7400 * kMiB));
  ASSERT_TRUE(pool.video_memory_cap);
  EXPECT_EQ(*pool.video_memory_cap, 300 * kMiB);
  ASSERT_TRUE(warn);
  EXPECT_EQ(*warn, "texture pool: video memory 7400 of 8000 MiB used; texture target 1536 -> 300 MiB");
  EXPECT_EQ(log.count("warning texture pool: video memory 7400"), 1u);
  // Between 75 % and 90 %: the cap stays.
  EXPECT_FALSE(apply_video_memory_pressure(pool, reported(8000 * kMiB, 6500 * kMiB)));
  EXPECT_EQ(*pool.video_memory_cap, 300 * kMiB);
  // Use falls to 5000 MiB: +500 MiB per check until the base budget is reached.
  for (std::uint64_t want : {800, 1300}) {
    EXPECT_FALSE(apply_video_memory_pressure(pool, reported(8000 * kMiB, 5000 * kMiB)));
    ASSERT_TRUE(pool.video_memory_cap);
    EXPECT_EQ(*pool.video_memory_cap, want * kMiB);
  }
  // The third step would reach 1800 MiB, above the base budget of 1536, so the cap is removed and
  // not stored.
  apply_video_memory_pressure(pool, reported(8000 * kMiB, 5000 * kMiB));
  EXPECT_FALSE(pool.video_memory_cap);
  // A simulated budget never sets the cap.
  auto simulated = reported(8000 * kMiB, 7900 * kMiB);
  // 7900 of 8000 MiB would call for a cap. But the usage belongs to the real card and the override
  // to an imagined one, so the two are not compared.
  simulated.override_bytes = 256 * kMiB;
  apply_video_memory_pressure(pool, simulated);
  EXPECT_FALSE(pool.video_memory_cap);
}

TEST(TexturePoolBudget, ChecksOncePerSecondAndAllocatorAtMostEveryFiveSeconds) {
  TexturePool pool;
  std::vector<bool> calls;
  auto measure = [&](bool full) {
    calls.push_back(full);
    VideoMemoryReport r = reported(1024 * kMiB);
    r.usage.reset();
    if (full) r.allocator_reserved = 10 * kMiB;
    return r;
  };
  // Seven times give six measurements, because 0.5 comes too soon after 0. Only those at 0 and 5
  // ask for the allocator's figures as well, as the flag passed to the callback shows.
  for (double t : {0.0, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0}) check_video_memory(pool, t, measure);
  EXPECT_EQ(calls, (std::vector<bool>{true, false, false, false, false, true}));
  EXPECT_EQ(pool.report->allocator_reserved, 10 * kMiB);
}

TEST(TexturePoolBudget, DescriptionsOfAReport) {
  VideoMemoryReport r = reported(4096 * kMiB, 1000 * kMiB);
  // A host heap without budget or usage: the heap list leaves those parts out and does not print
  // zeros.
  r.heaps.push_back({std::nullopt, std::nullopt, 2048 * kMiB, false});
  r.unified = false;
  r.allocator_reserved = 300 * kMiB;
  EXPECT_EQ(describe_video_memory(r),
            "4096 MiB budget via VK_EXT_memory_budget, 4096 MiB device-local heap, 1000 MiB in use, GPU layer "
            "allocator 300 MiB");
  EXPECT_EQ(describe_memory_heaps(r),
            " [heap 0: device-local 4096 MiB, budget 4096 MiB, used 1000 MiB; heap 1: host 2048 MiB]");
  VideoMemoryReport none;
  EXPECT_EQ(describe_video_memory(none), "not reported by this backend");
  EXPECT_EQ(describe_memory_heaps(none), "");
}

TEST(TexturePoolBudget, GpuReportChoosesTheLargestDeviceLocalHeap) {
  gpu::MemoryReport m;
  m.reserved_bytes = 5 * kMiB;
  // The 4096 MiB heap is the largest but not device-local, so it is passed over. The other two are
  // equal in size, and the later one wins although its budget is smaller.
  m.heaps = {{1024 * kMiB, true, 900 * kMiB, 100 * kMiB},
             {4096 * kMiB, false, 4000 * kMiB, 0},
             {1024 * kMiB, true, 800 * kMiB, 200 * kMiB}};
  m.budget_query = true;
  auto r = video_memory_from_gpu(m, true, std::nullopt);
  EXPECT_EQ(r.backend_state, 1);
  EXPECT_EQ(r.budget, 800 * kMiB);  // the later of two equal heaps
  EXPECT_EQ(r.usage, 200 * kMiB);
  EXPECT_EQ(r.allocator_reserved, 5 * kMiB);
  EXPECT_FALSE(r.unified);
  // Without the budget query the heap's size stands in for the budget, and usage stays empty even
  // though the heap entries still carry numbers. The false in the next call also leaves the
  // allocator's bytes out.
  m.budget_query = false;
  r = video_memory_from_gpu(m, false, std::nullopt);
  EXPECT_EQ(r.budget, 1024 * kMiB);
  EXPECT_EQ(r.source, "Vulkan device-local heap size");
  EXPECT_FALSE(r.usage);
  EXPECT_FALSE(r.allocator_reserved);
  // The states differ: 2 for a report without any heaps, 0 for one that has heaps but none of them
  // device-local. State 1 is the only one here that comes with a budget.
  EXPECT_EQ(video_memory_from_gpu(gpu::MemoryReport{}, false, std::nullopt).backend_state, 2);
  m.heaps = {{1024 * kMiB, false, std::nullopt, std::nullopt}};
  EXPECT_EQ(video_memory_from_gpu(m, false, std::nullopt).backend_state, 0);
}

TEST(TexturePoolBudget, VideoMemoryOverride) {
  // The value counts in MiB and comes back in bytes, so 2048 becomes 2,147,483,648. Blanks around
  // it and one leading plus are accepted. Zero, negative numbers, units, inner blanks and a number
  // too large for 64 bits count as if nothing was set.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::uint64_t>>> cases = {
      {" 2048 ", 2'147'483'648u},   {"+512", 536'870'912u},
      {"0", std::nullopt},          {"-512", std::nullopt},
      {"2 048", std::nullopt},      {"512MB", std::nullopt},
      {"", std::nullopt},           {"+", std::nullopt},
      {std::nullopt, std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const auto& [value, want] : cases) {
    std::map<std::string, std::string> vars;
    if (value) vars["SKARVENDEL_VRAM_MB"] = *value;
    EXPECT_EQ(read_vram_override(env_of(vars)), want) << value.value_or("(unset)");
  }
}

// ---- the budget pass

TEST(TexturePoolPass, DropsFarthestForSizeUntilUnderThirtyOneThirtySeconds) {
  LogCapture log;
  Scene s;
  std::vector<ImageId> ids;
  // 90 chains of 1,398,128 bytes come to just over 120 MiB, against a budget of 100. Distances
  // rise with the index from 10 to 99, so the order of the ids is also the order from near to far.
  for (int i = 0; i < 90; ++i)
    ids.push_back(s.add(s.make(TextureFormat::Bc3RgbaUnorm, 1024, 1024, 11), static_cast<float>(10 + i)));
  s.pool.base_budget = 100 * kMiB;
  const auto out = s.pass(0);
  EXPECT_GT(out.dropped, 0u);
  // Dropping goes on to 1/32 below the budget, here 96.875 MiB, and does not stop at the budget
  // itself.
  EXPECT_LE(s.pool.resident_bytes, 100 * kMiB - 100 * kMiB / 32);
  EXPECT_EQ(s.pool.resident_bytes, s.sum_resident());
  // The farthest textures dropped, the nearest kept their full size.
  EXPECT_EQ(s.pool.tracked.at(ids.front()).level, 0u);
  EXPECT_GT(s.pool.tracked.at(ids.back()).level, 0u);
  // All textures are the same size, so only distance decides, and no texture may be reduced more
  // than one that is farther away.
  for (std::size_t i = 1; i < ids.size(); ++i)
    EXPECT_GE(s.pool.tracked.at(ids[i]).level, s.pool.tracked.at(ids[i - 1]).level);
  // Reduced images hold their reduced chain.
  const auto& far = s.pool.tracked.at(ids.back());
  const Image* image = s.images.get(ids.back());
  EXPECT_EQ(image->width(), 1024u >> far.level);
  EXPECT_EQ(image->data->size(), far.level_sizes[far.level]);
  // A texture is listed once for the pass, however many levels it lost.
  EXPECT_EQ(s.pool.changed_textures.size(),
            static_cast<std::size_t>(
                std::count_if(ids.begin(), ids.end(), [&](ImageId id) { return s.pool.tracked.at(id).level > 0; })));
  EXPECT_EQ(log.count("info texture pool: "), 1u) << log.text();
}

TEST(TexturePoolPass, UnseenTexturesDropFirstAndNeverRise) {
  Scene s;
  const ImageId near = s.add(s.make(TextureFormat::Rgba8Unorm, 256, 256, 9), 5.0f);
  const ImageId unseen = s.add(s.make(TextureFormat::Rgba8Unorm, 256, 256, 9));
  const std::uint64_t chain = (*mip_chain_sizes(TextureFormat::Rgba8Unorm, 256, 256, 9))[0];
  // Two full chains do not fit into one and a half. Level 1 takes about a quarter of a chain, so
  // reducing one texture leaves about 1.25 and the pass can stop there. The unseen one has to be
  // the one that pays.
  s.pool.base_budget = chain + chain / 2;
  s.pass(0);
  EXPECT_EQ(s.pool.tracked.at(near).level, 0u);
  EXPECT_EQ(s.pool.tracked.at(unseen).level, 1u);
  EXPECT_FLOAT_EQ(s.pool.tracked.at(unseen).weight, kUnseenWeight);
  // With no limit there is room for everything, and four more pass frames follow. The unseen
  // texture still stays at level 1, because a rise needs a noted distance.
  s.pool.base_budget = kNoBudget;
  for (int second = 1; second < 5; ++second) s.pass(second);
  EXPECT_EQ(s.pool.tracked.at(unseen).level, 1u);
}

TEST(TexturePoolPass, RaisesNearestFirstUnderFifteenSixteenths) {
  Scene s;
  const ImageId near = s.add(s.make(TextureFormat::Rgba8Unorm, 256, 256, 9), 2.0f);
  const ImageId far = s.add(s.make(TextureFormat::Rgba8Unorm, 256, 256, 9), 40.0f);
  const auto sizes = *mip_chain_sizes(TextureFormat::Rgba8Unorm, 256, 256, 9);
  // Both one level down.
  s.pool.base_budget = sizes[1] * 2 + sizes[1] / 4;
  s.pass(0);
  ASSERT_EQ(s.pool.tracked.at(near).level, 1u);
  ASSERT_EQ(s.pool.tracked.at(far).level, 1u);
  // Room for one full level below 15/16: the near one rises, the far one stays.
  const std::uint64_t want = sizes[0] + sizes[1];
  s.pool.base_budget = want + want / 15 + 1024;
  s.pass(1);
  EXPECT_EQ(s.pool.tracked.at(near).level, 0u);
  EXPECT_EQ(s.pool.tracked.at(far).level, 1u);
  EXPECT_LE(s.pool.resident_bytes, s.pool.base_budget - s.pool.base_budget / 16);
}

TEST(TexturePoolPass, ForcedPassRaisesNothingAndUploadsRecentImagesAgain) {
  LogCapture log;
  Scene s;
  const ImageId a = s.add(s.make(TextureFormat::Rgba8Unorm, 256, 256, 9), 2.0f);
  const auto sizes = *mip_chain_sizes(TextureFormat::Rgba8Unorm, 256, 256, 9);
  // Even level 1 lies above the budget less its 1/32 margin, so the pass would like to go on.
  // Level 2 has only 64 pixels, under the minimum side of 128, so the texture stops at level 1.
  s.pool.base_budget = sizes[1] + 16;
  s.pass(0);
  ASSERT_EQ(s.pool.tracked.at(a).level, 1u);
  // Clears what the first pass left behind, so the changes and events checked below can only come
  // from the steps that follow.
  s.pool.changed_textures.clear();
  s.images.take_events();
  // Another image was uploaded a frame ago.
  const ImageId other = s.images.add(s.make(TextureFormat::Rgba8Unorm, 4, 4, 1)).id();
  s.pool.recent_uploads.emplace_back(1, other);
  s.pool.base_budget = kNoBudget;
  // Force lets the pass run at 0.1, long before the next second is up. It also blocks raising,
  // although the budget has no limit at this point. The flag is used up by this one pass.
  s.pool.force = true;
  const auto out = s.pass(0.1);
  EXPECT_TRUE(out.ran);
  EXPECT_EQ(out.raised, 0u);
  EXPECT_EQ(out.reuploads, 1u);
  EXPECT_EQ(s.pool.tracked.at(a).level, 1u);
  EXPECT_FALSE(s.pool.force);
  EXPECT_EQ(s.pool.changed_textures, std::vector<ImageId>{other});
  const auto events = s.images.take_events();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.is(Kind::Modified, other); }));
  EXPECT_EQ(log.count("-0/+0 levels this tick, 1 recent images uploaded again after the OOM"), 1u) << log.text();
  // The next ordinary pass raises it again.
  s.pass(1.1);
  EXPECT_EQ(s.pool.tracked.at(a).level, 0u);
}

TEST(TexturePoolPass, RaisingToLevelZeroRestoresTheLoadedBytes) {
  Scene s;
  Image loaded = s.make(TextureFormat::Bc1RgbaUnorm, 512, 256, 10);
  // The copy has to be made before the image is moved into the scene. It is the reference for the
  // comparison at the end.
  const Image original = loaded;
  const ImageId id = s.add(std::move(loaded), 3.0f);
  const auto sizes = *mip_chain_sizes(TextureFormat::Bc1RgbaUnorm, 512, 256, 10);
  // Level 2 is 128 x 64, and the minimum side of 128 applies to the larger side, so the pass can
  // reach level 2 but go no further.
  s.pool.base_budget = sizes[2] + 16;
  s.pass(0);
  ASSERT_EQ(s.pool.tracked.at(id).level, 2u);
  EXPECT_EQ(s.images.get(id)->mip_level_count, 8u);
  s.pool.base_budget = kNoBudget;
  // Two pass frames give the texture time to climb back over both levels.
  s.pass(1);
  s.pass(2);
  ASSERT_EQ(s.pool.tracked.at(id).level, 0u);
  const Image* back = s.images.get(id);
  EXPECT_TRUE(*back->data == *original.data);
  EXPECT_EQ(back->size, original.size);
  EXPECT_EQ(back->mip_level_count, original.mip_level_count);
  // The kept full chain is given up once level 0 is back, since the image then holds those bytes
  // itself.
  EXPECT_FALSE(s.pool.tracked.at(id).full_data);
  EXPECT_EQ(s.pool.resident_bytes, sizes[0]);
}

TEST(TexturePoolPass, SmallTexturesKeepTheirLevels) {
  Scene s;
  // 128 x 128: level 1 is 64 px, below the minimum side of 128.
  const ImageId id = s.add(s.make(TextureFormat::Rgba8Unorm, 128, 128, 8), 3.0f);
  // A budget this small cannot be met: even the chain from 32 x 32 on takes more than 4096 bytes.
  // So it is the minimum side that ends the dropping both times, at 128 pixels and then at 32.
  s.pool.base_budget = 1024;
  s.pass(0);
  EXPECT_EQ(s.pool.tracked.at(id).level, 0u);
  // After an out-of-memory error 32 px is enough.
  s.pool.minimum_side = 32;
  s.pass(1);
  EXPECT_EQ(s.pool.tracked.at(id).level, 2u);
}

// ---- out-of-memory recovery

engine::RenderError oom(std::string message = "vkAllocateMemory failed") {
  return {engine::RenderErrorKind::OutOfMemory, std::move(message)};
}

TEST(TexturePoolRecovery, FirstErrorHalvesTheTargetAndForcesAPass) {
  LogCapture log;
  TexturePool pool;
  pool.resident_bytes = 900 * kMiB;
  const fs::path marker = "/tmp/skarvendel/host/low-video-memory";
  EXPECT_EQ(handle_texture_pool_oom(oom(), &pool, 3.0, std::nullopt, marker), PoolErrorResult::Ignore);
  // The cap is half of what is resident now, 900 MiB, and not half of the old target of 1536 MiB,
  // which would still lie close to the amount that just failed.
  EXPECT_EQ(pool.out_of_memory_cap, 450 * kMiB);
  EXPECT_TRUE(pool.force);
  EXPECT_EQ(pool.minimum_side, 32u);
  // The error came at 3 s, and the time of grace for follow-up errors runs for 10 s.
  EXPECT_DOUBLE_EQ(pool.grace_end, 13.0);
  EXPECT_EQ(log.count("warning texture pool: graphics card out of video memory; recovering (1 of 6 allowed per 60 s): "
                      "texture target 1536 -> 450 MiB, smaller textures from now on, recent uploads redone. 900 MiB "
                      "resident in 0 scenery textures (0 reduced), target 450 MiB. Video memory: unknown. The next "
                      "launch starts with smaller textures (/tmp/skarvendel/host/low-video-memory)"),
            1u)
      << log.text();
  // A second error before the forced pass only counts.
  EXPECT_EQ(handle_texture_pool_oom(oom(), &pool, 3.5, std::nullopt, std::nullopt), PoolErrorResult::Ignore);
  EXPECT_EQ(pool.absorbed_errors, 1u);
  EXPECT_EQ(pool.out_of_memory_cap, 450 * kMiB);
  EXPECT_EQ(pool.out_of_memory_count, 1u);
}

TEST(TexturePoolRecovery, CapIsAtLeastTwentyFourMiB) {
  TexturePool pool;
  // Half of 30 MiB would be 15, so the lower bound of 24 decides.
  pool.resident_bytes = 30 * kMiB;
  handle_texture_pool_oom(oom(), &pool, 0, std::nullopt, std::nullopt);
  EXPECT_EQ(pool.out_of_memory_cap, 24 * kMiB);
}

TEST(TexturePoolRecovery, SevenErrorsInAMinuteGiveUp) {
  LogCapture log;
  TexturePool pool;
  pool.resident_bytes = 200 * kMiB;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(handle_texture_pool_oom(oom(), &pool, 10.0 * i, std::nullopt, std::nullopt), PoolErrorResult::Ignore);
    // Without this reset the later errors would only be absorbed, and the count of recoveries
    // would stay at 1.
    pool.force = false;  // the forced pass ran
  }
  // The first six errors came at 0, 10, 20, 30, 40 and 50 s, so at 59 s all of them are still
  // inside the 60 s window and this is the seventh.
  EXPECT_EQ(handle_texture_pool_oom(oom(), &pool, 59.0, std::nullopt, std::nullopt), PoolErrorResult::NotHandled);
  EXPECT_EQ(log.count("error texture pool: the graphics card ran out of video memory 7 times in 60 s even with "
                      "smaller textures; giving up."),
            1u)
      << log.text();
  // Once the first has left the window, recovery goes on.
  EXPECT_EQ(handle_texture_pool_oom(oom(), &pool, 60.5, std::nullopt, std::nullopt), PoolErrorResult::Ignore);
}

TEST(TexturePoolRecovery, ValidationErrorsWithinTenSecondsAreIgnored) {
  const engine::RenderError validation{engine::RenderErrorKind::Validation, "image without memory"};
  const engine::RenderError lost{engine::RenderErrorKind::DeviceLost, "lost"};
  TexturePool pool;
  // The error at 100 s opens a time of grace until 110 s. A validation error at 109 s passes as
  // its consequence, and one at 111 s does not. A lost device is not excused even at 101 s.
  handle_texture_pool_oom(oom(), &pool, 100.0, std::nullopt, std::nullopt);
  EXPECT_EQ(handle_texture_pool_oom(validation, &pool, 109.0, std::nullopt, std::nullopt), PoolErrorResult::Ignore);
  EXPECT_EQ(handle_texture_pool_oom(validation, &pool, 111.0, std::nullopt, std::nullopt), PoolErrorResult::NotHandled);
  EXPECT_EQ(handle_texture_pool_oom(lost, &pool, 101.0, std::nullopt, std::nullopt), PoolErrorResult::NotHandled);
  TexturePool off;
  off.enabled = false;
  EXPECT_EQ(handle_texture_pool_oom(oom(), &off, 0, std::nullopt, std::nullopt), PoolErrorResult::NotHandled);
  // Without a pool there is nothing to shrink, so a null pointer has the same result as a pool
  // that is turned off.
  EXPECT_EQ(handle_texture_pool_oom(oom(), nullptr, 0, std::nullopt, std::nullopt), PoolErrorResult::NotHandled);
}

// The whole handler over a world on a fake clock.
struct HandlerWorld {
  ecs::World world;
  // The process id keeps test programs that run side by side out of each other's directories. The
  // marker's path is built from this member, so dir has to stay declared before it.
  fs::path dir = fs::temp_directory_path() / ("skarvendel-oom-" + std::to_string(::getpid()));
  fs::path marker = dir / "skarvendel" / "host" / "low-video-memory";
  HandlerWorld() {
    // Removes what an earlier run with the same process id may have left, since several tests
    // check that the marker does not exist yet.
    fs::remove_all(dir);
    world.insert_resource(engine::Time{});
    world.insert_resource(TexturePool{});
    model_mips::ModelTextureStats stats;
    stats.limits = {1536 * kMiB, 512, 0};
    stats.bytes_on_gpu = 300 * kMiB;
    world.insert_resource(std::move(stats));
  }
  ~HandlerWorld() { fs::remove_all(dir); }
  // The time is counted from the start of the clock and not from the last call, so it must not go
  // down within a test.
  void at(double secs) {
    auto& time = world.resource_mut<engine::Time>();
    time.advance_to(std::chrono::duration_cast<engine::Duration>(std::chrono::duration<double>(secs)));
  }
  engine::RenderErrorPolicy handle(const engine::RenderError& e) { return handle_render_error(e, world, marker); }
  TexturePool& pool() { return world.resource_mut<TexturePool>(); }
};

TEST(TexturePoolRecovery, RealErrorsWriteTheMarkerAndInjectedOnesNever) {
  LogCapture log;
  HandlerWorld w;
  EXPECT_EQ(w.handle(oom(std::string(kInjectedMessage))), engine::RenderErrorPolicy::Ignore);
  EXPECT_FALSE(fs::exists(w.marker));
  EXPECT_EQ(log.count("graphics card out of video memory (injected); recovering (1 of 6"), 1u) << log.text();
  // Stands for the forced pass having run. Otherwise the next error would only be absorbed, and
  // the log would not show "2 of 6".
  w.pool().force = false;
  w.at(5);
  EXPECT_EQ(w.handle(oom()), engine::RenderErrorPolicy::Ignore);
  ASSERT_TRUE(fs::exists(w.marker));
  // Binary mode keeps line ends as they are in the file, so the comparison covers the exact bytes.
  std::ifstream in(w.marker, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, kMarkerContent);
  EXPECT_EQ(content.size(), 92u);
  EXPECT_EQ(log.count("graphics card out of video memory; recovering (2 of 6"), 1u);
  // The sentence about the next launch goes with the marker. Two errors were handled but only the
  // real one wrote it, so it may appear once.
  EXPECT_EQ(log.count("The next launch starts with smaller textures ("), 1u);
}

TEST(TexturePoolRecovery, UnabsorbedErrorsQuitWithAdvice) {
  LogCapture log;
  HandlerWorld w;
  const engine::RenderError lost{engine::RenderErrorKind::DeviceLost, "lost"};
  // A lost device has nothing to do with texture memory, so the program quits without the advice
  // about model textures.
  EXPECT_EQ(w.handle(lost), engine::RenderErrorPolicy::Shutdown);
  EXPECT_EQ(log.count("error Quitting the application due to DeviceLost RenderError"), 1u) << log.text();
  EXPECT_EQ(log.count("ran out of video memory (model textures"), 0u);
  // With the pool off, a real out-of-memory error writes the marker and quits with the advice.
  w.pool().enabled = false;
  EXPECT_EQ(w.handle(oom()), engine::RenderErrorPolicy::Shutdown);
  EXPECT_TRUE(fs::exists(w.marker));
  EXPECT_EQ(log.count("error The graphics card ran out of video memory (model textures: 300 MiB in 0 textures). The "
                      "next launch uses smaller V2A textures. Close other programs"),
            1u)
      << log.text();
  EXPECT_EQ(log.count("Quitting the application due to OutOfMemory RenderError"), 1u);
}

TEST(TexturePoolRecovery, AdviceLeavesOutTheNextLaunchUnderTheLowProfile) {
  model_mips::ModelTextureStats stats;
  stats.limits = {640 * kMiB, 256, 1024};
  EXPECT_EQ(out_of_memory_advice(&stats, true).find("The next launch"), std::string::npos);
  // Only the budget changes, and the sentence comes back although 384 MiB is less than 640. So the
  // advice is left out for the low profile's own limits and not for any small budget.
  stats.limits.budget = 384 * kMiB;
  EXPECT_NE(out_of_memory_advice(&stats, true).find("The next launch uses smaller V2A textures. "), std::string::npos);
  EXPECT_EQ(out_of_memory_advice(nullptr, false).find("(model textures: 0 MiB in 0 textures)") != std::string::npos,
            true);
}

// ---- injection

TEST(TexturePoolInjection, Schedules) {
  const double inf = INFINITY;
  // The parts are the first time, the interval and the number of errors. One time alone means a
  // single error. With an interval but no usable count, the count is the largest 32-bit number, in
  // effect no limit. An interval of 0 or one that cannot be read becomes infinite, and without a
  // readable first time there is no schedule at all.
  const std::vector<std::pair<std::optional<std::string>, std::optional<OomInjection>>> cases = {
      {"30", OomInjection{30, inf, 1}},
      {"30,10", OomInjection{30, 10, 4294967295u}},
      {"30,10,3", OomInjection{30, 10, 3}},
      {"30,0,3", OomInjection{30, inf, 3}},
      {" 2 , 1 , 3 ", OomInjection{2, 1, 3}},
      {"30,10,x", OomInjection{30, 10, 4294967295u}},
      {"30,abc", OomInjection{30, inf, 1}},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(read_oom_injection(value), want) << value.value_or("(unset)");
  // Plays a schedule over 100 s in steps of a tenth and collects the times at which an error is
  // due. The caller keeps the number of errors made so far, and the next due time depends on it.
  auto times = [](const OomInjection& s) {
    std::vector<double> at;
    std::uint32_t made = 0;
    // Time is computed from a whole number at each step. Adding 0.1 over and over would drift, and
    // the results would no longer equal 30 or 40 exactly.
    for (int tenth = 0; tenth <= 1000; ++tenth)
      if (oom_injection_due(s, made, tenth / 10.0)) {
        ++made;
        at.push_back(tenth / 10.0);
      }
    return at;
  };
  EXPECT_EQ(times(*read_oom_injection("30")), (std::vector<double>{30}));
  EXPECT_EQ(times(*read_oom_injection("30,10,3")), (std::vector<double>{30, 40, 50}));
  // The count allows three errors, but with an infinite interval the second never comes due.
  EXPECT_EQ(times(*read_oom_injection("30,0,3")), (std::vector<double>{30}));
  EXPECT_EQ(times(*read_oom_injection("30,10")), (std::vector<double>{30, 40, 50, 60, 70, 80, 90, 100}));
}

}  // namespace
}  // namespace skarvendel_host::app::texture_pool
