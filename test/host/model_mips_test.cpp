// Model texture preparation: mip chains in the frame and in the background, reduction by maximum side and
// budget, sharing of identical textures with material re-pointing, and the plugin in an app.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <unordered_map>

#include "app/frame/load_timing.hpp"
#include "app/assets/model_mips/model_mips.hpp"
#include "app/look/occlusion_fade/cutout_material.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::model_mips {

// A small material with five optional texture slots stands in for a renderer's material. The empty
// initialisers let a test name just the slots it needs.
struct TestMaterial {
  std::optional<engine::Handle<Image>> base_color{}, emissive{}, metallic_roughness{}, normal_map{}, occlusion{};
};
// Generic alias code finds a material's textures through this specialisation. It has to be
// declared before the first use that would instantiate the template for TestMaterial, and in the
// namespace of the primary template.
template <>
struct MaterialTextures<TestMaterial> {
  // Pointers to members give the generic code both reading and writing access to a slot. A slot
  // missing from this list would be neither searched for aliases nor re-pointed.
  static constexpr std::array<std::optional<engine::Handle<Image>> TestMaterial::*, 5> slots{
      &TestMaterial::base_color, &TestMaterial::emissive, &TestMaterial::metallic_roughness, &TestMaterial::normal_map,
      &TestMaterial::occlusion};
};

namespace {

namespace fs = std::filesystem;
using engine::Handle;
using engine::TextureFormat;
using Class = ModelTextureClass;

// Load timing is read once per process: switched on before any test so that its record can be checked.
const bool kLoadTimingOn = [] {
  ::setenv("SKARVENDEL_LOAD_TIMING", "1", 1);
  // The answer is stored instead of being taken as true, so the scenery test can compare against
  // it and hold either way.
  return loading::load_timing_enabled();
}();

// A xorshift generator: the same seed and length give the same bytes, which is how the tests make
// textures equal or different on purpose. Adding 1 keeps seed 0 from producing the state 0, which
// xorshift never leaves.
std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

// Holds the base level alone, four bytes per texel. The width is widened before the multiplication
// so the byte count is computed in size_t.
Image rgba(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 1) {
  Image image;
  image.format = TextureFormat::Rgba8UnormSrgb;
  image.size = {w, h, 1};
  image.data = noise(std::size_t{w} * h * 4, seed);
  return image;
}

// The longer side decides the count, as the shorter one stays at 1 once it gets there. 512 x 512
// gives 10 levels, and 4096 x 64 gives 13.
std::uint32_t full_chain(std::uint32_t w, std::uint32_t h) {
  std::uint32_t n = 1;
  while (w > 1 || h > 1) {
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
    ++n;
  }
  return n;
}

// Sides are clamped to 1 for the narrow end of a chain: level 7 of 4096 x 64 is 32 x 1, where the
// plain shift of 64 would give 0.
std::uint64_t chain_bytes(TextureFormat f, std::uint32_t w, std::uint32_t h, std::uint32_t levels) {
  std::uint64_t n = 0;
  for (std::uint32_t l = 0; l < levels; ++l) n += engine::level_size(f, std::max(1u, w >> l), std::max(1u, h >> l));
  return n;
}

// The random bytes form no meaningful picture. That is enough here, since the tests compare sizes
// and bytes and look at no decoded colour.
Image block_image(TextureFormat f, std::uint32_t w, std::uint32_t h, std::uint32_t levels, std::uint32_t seed = 3) {
  Image image;
  image.format = f;
  image.size = {w, h, 1};
  image.mip_level_count = levels;
  image.data = noise(chain_bytes(f, w, h, levels), seed);
  return image;
}

// Keeps the state that must survive from one frame to the next: the stored images, their classes,
// the statistics, the aliases and the background work. Tests add or remove images, then call
// frame() to have the changes processed.
struct Harness {
  engine::Assets<Image> images;
  std::unordered_map<ImageId, Class> classes;
  ModelTextureStats stats;
  TextureAliases aliases;
  AsyncSceneryMips async;
  engine::TaskPool compute{2}, background{2};

  // The class is recorded under the new id before a frame can ask for it. Without a class the
  // image counts as no model texture.
  Handle<Image> add(Image image, std::optional<Class> kind) {
    auto h = images.add(std::move(image));
    if (kind) classes[h.id()] = *kind;
    return h;
  }
  ModelMipsFrame frame() {
    // The events are taken once per call, so adding or removing an image has no effect on the
    // statistics or aliases until the next frame().
    const auto events = images.take_events();
    ClassifyImage classify = [this](ImageId id) -> std::optional<Class> {
      auto it = classes.find(id);
      return it == classes.end() ? std::nullopt : std::optional(it->second);
    };
    return update_model_frame(events, images, classify, stats, aliases, async, compute, background);
  }
  // Finished background work is picked up by frame(), so waiting alone would not empty the list.
  // The loop gives up after 5000 rounds of about a millisecond. A failed assertion leaves just
  // this function, and the calling test goes on.
  void settle() {
    for (int i = 0; i < 5000 && !async.pending.empty(); ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(async.pending.empty()) << "background mips did not finish";
  }
  // The handle must name a stored image, as the pointer is dereferenced unchecked. Tests fetch the
  // image again after further frames instead of holding on to the reference.
  const Image& image(const Handle<Image>& h) const { return *images.get(h); }
};

// Redirects the module's logger into a string while the object lives. The former sinks are dropped
// and not put back afterwards.
class LogCapture {
 public:
  LogCapture() {
    auto logger = module_logger("skarvendel_host::app::model_mips");
    logger->sinks().clear();
    logger->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_));
    // The pattern applies to the sinks present at the time of the call, so it is set after the new
    // sink is added. It yields the level and the message without a timestamp, which makes exact
    // comparison possible.
    logger->set_pattern("%l %v");
    logger->set_level(spdlog::level::info);
  }
  // The sink holds a reference to text_, so it has to leave the logger before the string stream is
  // destroyed.
  ~LogCapture() { spdlog::get("skarvendel_host::app::model_mips")->sinks().clear(); }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
};

// Reduction drops whole levels from the front of the chain. From 2048 to 512 takes two, leaving 10
// of 12. With 4096 x 64 and a limit of 512 only one goes, to 2048 x 32, because the next would be
// 16 high. A texture with a single declared level has nothing smaller to fall back on.
TEST(ModelMips, ReducesByMaximumSideAndBudget) {
  constexpr auto bc1 = TextureFormat::Bc1RgbaUnormSrgb;
  constexpr auto bc3 = TextureFormat::Bc3RgbaUnorm;
  struct Case {
    const char* what;
    TextureFormat format;
    std::uint32_t width, height, levels;
    Class kind;
    // The three values are, in order, the budget in bytes, the maximum side for scenery and the
    // maximum side for models; 0 switches a limit off. Scenery obeys the smaller of the two
    // maximums when both are set.
    ModelTextureLimits limits;
    std::uint32_t want_width, want_height, want_levels;
  };
  // The exact size of the full chain, used as a budget below: reaching it must not count as
  // passing it, so the comparison has to be strict.
  const std::uint64_t bc1_512 = chain_bytes(bc1, 512, 512, full_chain(512, 512));
  // clang-format off
  const Case cases[] = {
      {"scenery 2048 to 512", bc1, 2048, 2048, 12, Class::Scenery, {0, 512, 0}, 512, 512, 10},
      {"the same as a model", bc1, 2048, 2048, 12, Class::Model, {0, 512, 0}, 2048, 2048, 12},
      {"scenery under the smaller model maximum", bc1, 2048, 2048, 12, Class::Scenery, {0, 512, 256}, 256, 256, 9},
      {"stops before a side below 32", bc3, 4096, 64, 13, Class::Model, {0, 0, 512}, 2048, 32, 12},
      {"only its declared levels", bc1, 1024, 1024, 1, Class::Model, {0, 0, 256}, 1024, 1024, 1},
      {"over budget drops one more", bc1, 512, 512, 10, Class::Model, {1, 0, 0}, 256, 256, 9},
      {"over budget below 512 keeps all", bc1, 256, 256, 9, Class::Model, {1, 0, 0}, 256, 256, 9},
      {"a budget exactly reached is not passed", bc1, 512, 512, 10, Class::Model, {bc1_512, 0, 0}, 512, 512, 10},
      {"plain textures get their chain first", TextureFormat::Rgba8UnormSrgb, 256, 256, 1, Class::Model, {0, 0, 64}, 64, 64, 7},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.stats.limits = c.limits;
    Image source = c.format == TextureFormat::Rgba8UnormSrgb ? rgba(c.width, c.height)
                                                             : block_image(c.format, c.width, c.height, c.levels);
    // The bytes are copied before the image is moved into the store. For a plain texture the
    // reference becomes the full chain, since its levels are built before the reduction.
    std::vector<std::uint8_t> full = *source.data;
    if (c.format == TextureFormat::Rgba8UnormSrgb) full = build_rgba_mip_chain(full, c.width, c.height).data;
    const auto handle = h.add(std::move(source), c.kind);
    const ModelMipsFrame frame = h.frame();
    EXPECT_TRUE(frame.worked);
    const Image& image = h.image(handle);
    EXPECT_EQ(image.width(), c.want_width);
    EXPECT_EQ(image.height(), c.want_height);
    EXPECT_EQ(image.mip_level_count, c.want_levels);
    // Levels are stored largest first, so the bytes missing from the result are those of the
    // dropped levels. For 256 x 256 RGBA reduced to 64 x 64 that is 262,144 + 65,536 = 327,680.
    const std::size_t dropped = full.size() - image.data->size();
    EXPECT_TRUE(std::equal(image.data->begin(), image.data->end(), full.begin() + static_cast<std::ptrdiff_t>(dropped)))
        << "the data from the first kept level on";
    EXPECT_EQ(h.stats.reduced, c.want_width != c.width ? 1u : 0u);
    EXPECT_EQ(h.stats.bytes_saved, c.format == TextureFormat::Rgba8UnormSrgb || c.want_width != c.width ? dropped : 0u);
    EXPECT_EQ(h.stats.bytes.at(handle.id()), image.data->size());
    EXPECT_EQ(h.stats.bytes_on_gpu, image.data->size());
    // Asserted because the checks below dereference the descriptor. The source images set no
    // sampler of their own, so these are the values the preparation chooses.
    ASSERT_TRUE(image.sampler.descriptor) << "an explicit trilinear sampler";
    EXPECT_EQ(image.sampler.descriptor->mipmap_filter, engine::FilterMode::Linear);
    EXPECT_EQ(image.sampler.descriptor->anisotropy_clamp, 8);
    EXPECT_EQ(image.sampler.descriptor->address_mode_u, engine::AddressMode::ClampToEdge);
  }
}

TEST(ModelMips, BudgetWarningOnceAndSamplerSettingsKept) {
  LogCapture log;
  Harness h;
  // A budget of one byte is passed by the first texture, and the message shows it rounded down to
  // 0 MiB.
  h.stats.limits = {1, 0, 0};
  Image first = block_image(TextureFormat::Bc1RgbaUnorm, 64, 64, 5, 1);
  // The sampler brings its own address mode, which must survive while the anisotropy is added.
  // Otherwise a repeating texture would be clamped at its edges.
  first.sampler = engine::ImageSampler::linear();
  first.sampler.descriptor->address_mode_u = engine::AddressMode::Repeat;
  const auto a = h.add(std::move(first), Class::Model);
  // Another seed gives other content, so this texture counts against the budget itself instead of
  // folding into the first. Comparing the whole log text then shows that the second one adds no
  // further warning.
  h.add(block_image(TextureFormat::Bc1RgbaUnorm, 64, 64, 5, 2), Class::Model);
  h.frame();
  EXPECT_EQ(log.text(),
            "warning model textures passed the 0 MiB GPU budget; further model textures load at half size "
            "(SKARVENDEL_MODEL_TEXTURE_BUDGET_MB, 0 = no budget)\n");
  EXPECT_TRUE(h.stats.budget_warned);
  EXPECT_EQ(h.image(a).sampler.descriptor->address_mode_u, engine::AddressMode::Repeat);
  EXPECT_EQ(h.image(a).sampler.descriptor->min_filter, engine::FilterMode::Linear);
  EXPECT_EQ(h.image(a).sampler.descriptor->anisotropy_clamp, 8);
}

TEST(ModelMips, LevelsGoBackToWholeBlocks) {
  // 68 x 68 BC1 under a 64 limit: level 1 is 34 x 34, not whole 4 x 4 blocks, so nothing is dropped.
  EXPECT_EQ(levels_to_drop(68, 68, 7, 64, false, 4, 4), 0u);
  // With 1 x 1 blocks 34 x 34 is acceptable, so the same texture does lose a level. The block size
  // alone makes the difference to the line above.
  EXPECT_EQ(levels_to_drop(68, 68, 7, 64, false, 1, 1), 1u);
  EXPECT_EQ(levels_to_drop(4096, 4096, 13, 0, false, 4, 4), 0u) << "no limit";
  // One drop takes 1024 down to the limit of 512, and being over budget takes it one further, to
  // 256.
  EXPECT_EQ(levels_to_drop(1024, 1024, 11, 512, true, 4, 4), 2u) << "the limit, then the budget";
}

TEST(ModelMips, LeavesOtherTexturesAsLoaded) {
  Harness h;
  // Maximums of 8 would shrink any of these textures if it were accepted, so an unchanged image
  // means it was passed over and did not merely fit.
  h.stats.limits = {0, 8, 8};
  Image wrong_length = rgba(64, 64);
  wrong_length.data->pop_back();
  Image short_chain = block_image(TextureFormat::Bc1RgbaUnorm, 64, 64, 3);
  // Eight bytes are one BC1 block, so the data no longer covers the three declared levels.
  short_chain.data->resize(short_chain.data->size() - 8);
  Image layered = rgba(64, 64);
  layered.size.depth_or_array_layers = 2;
  Image two_levels = rgba(64, 64);
  // The data still covers one level only. A plain texture that already declares further levels is
  // not given a new chain.
  two_levels.mip_level_count = 2;
  std::vector<std::pair<Handle<Image>, Image>> kept;
  auto keep = [&](Image image, std::optional<Class> kind) {
    // The copy is made before the move, so the stored image can later be compared with what was
    // handed in.
    Image copy = image;
    kept.emplace_back(h.add(std::move(image), kind), std::move(copy));
  };
  keep(rgba(64, 64), std::nullopt);  // not a model file's texture
  keep(rgba(16, 64), Class::Model);  // a side below 32
  keep(std::move(wrong_length), Class::Model);
  keep(std::move(short_chain), Class::Scenery);
  keep(std::move(layered), Class::Model);
  keep(std::move(two_levels), Class::Model);
  Image float_texture = rgba(64, 64);
  float_texture.format = TextureFormat::Rgba16Float;
  keep(std::move(float_texture), Class::Model);
  EXPECT_FALSE(h.frame().worked);
  for (const auto& [handle, original] : kept) EXPECT_EQ(h.image(handle), original);
  EXPECT_TRUE(h.stats.bytes.empty());
  EXPECT_TRUE(h.async.pending.empty());
}

// Two textures with the same content share one: the second shrinks to its last level and gets an
// alias to the first. The test then follows the aliases through materials, through a frame without
// folding and through the removal of a kept image.
TEST(ModelMips, IdenticalTexturesFoldIntoTheFirst) {
  Harness h;
  const auto first = h.add(rgba(64, 64, 7), Class::Model);
  const auto second = h.add(rgba(64, 64, 7), Class::Model);
  Image other_sampler = rgba(64, 64, 7);
  // The sampler is part of the content key. Folding these two would change how a material filters
  // its texture.
  other_sampler.sampler = engine::ImageSampler::nearest();
  const auto third = h.add(std::move(other_sampler), Class::Model);
  const ModelMipsFrame frame = h.frame();
  EXPECT_EQ(frame.folded, 1u);
  EXPECT_EQ(h.image(first).mip_level_count, 7u);
  const Image& folded = h.image(second);
  const auto chain = build_rgba_mip_chain(*rgba(64, 64, 7).data, 64, 64);
  EXPECT_EQ(*folded.data, std::vector<std::uint8_t>(chain.data.end() - 4, chain.data.end()))
      << "its smallest level stays";
  EXPECT_EQ(folded.width(), 1u);
  EXPECT_EQ(folded.height(), 1u);
  EXPECT_EQ(folded.mip_level_count, 1u);
  EXPECT_EQ(h.image(third).mip_level_count, 7u) << "another sampler is other content";
  EXPECT_EQ(h.stats.duplicates, 1u);
  // The whole chain counts as saved: (4096 + 1024 + 256 + 64 + 16 + 4 + 1) x 4 = 21,844 bytes. The
  // four bytes that stay in the folded image are not subtracted.
  EXPECT_EQ(h.stats.bytes_saved, chain.data.size());
  EXPECT_EQ(h.stats.bytes.count(second.id()), 0u);
  // Only the first and the third are counted, 43,688 bytes together; the folded one has no entry.
  EXPECT_EQ(h.stats.bytes_on_gpu, 2 * chain.data.size());
  EXPECT_EQ(h.aliases.folded, 1u);
  EXPECT_EQ(h.aliases.generation, 1u);
  ASSERT_EQ(h.aliases.aliases.count(second.id()), 1u);
  EXPECT_EQ(h.aliases.aliases.at(second.id()).id(), first.id());
  EXPECT_TRUE(h.aliases.aliases.at(second.id()).is_strong()) << "keeps the kept image loaded";
  EXPECT_EQ(aliased_texture(h.aliases, second)->id(), first.id());
  EXPECT_FALSE(aliased_texture(h.aliases, first));

  // Materials that used the folded image name the kept one.
  TestMaterial m{.emissive = second.weak(), .occlusion = third};
  EXPECT_TRUE(material_uses_alias(h.aliases, m));
  EXPECT_FALSE(material_uses_alias(h.aliases, TestMaterial{.base_color = first}));

  // A frame without folding keeps the generation; gone kept content makes the next copy its keeper.
  h.add(rgba(32, 32, 9), Class::Model);
  h.frame();
  EXPECT_EQ(h.aliases.generation, 1u);
  const std::uint64_t before = h.stats.bytes_on_gpu;
  const std::uint64_t third_bytes = h.stats.bytes.at(third.id());
  // The removal reaches the statistics through an event, so the byte total falls only after the
  // next frame.
  h.images.remove(third.id());
  h.frame();
  EXPECT_EQ(h.stats.bytes_on_gpu, before - third_bytes);
  Image again = rgba(64, 64, 7);
  again.sampler = engine::ImageSampler::nearest();
  const auto fourth = h.add(std::move(again), Class::Model);
  // The new copy has the same key as the removed third image. Were the old keeper still on record,
  // this copy would shrink and point at an image that is gone.
  h.frame();
  EXPECT_EQ(h.image(fourth).mip_level_count, 7u);
  EXPECT_EQ(h.aliases.kept_by_key.at(h.aliases.key_by_image.at(fourth.id())), fourth.id());
}

// In its first frame a scenery texture is replaced by one texel while its chain is built on the
// background pool. A later frame puts the finished chain in its place, already reduced to the
// limit.
TEST(ModelMips, SceneryBuildsInTheBackgroundBehindAPlaceholder) {
  Harness h;
  h.stats.limits = {0, 32, 0};
  Image source = rgba(64, 64, 5);
  const std::vector<std::uint8_t> base = *source.data;
  const auto handle = h.add(std::move(source), Class::Scenery);
  h.frame();
  const Image& placeholder = h.image(handle);
  EXPECT_EQ(placeholder.width(), 1u);
  EXPECT_EQ(placeholder.height(), 1u);
  // The texel at row 32, column 32 starts at byte (64 x 32 + 32) x 4 = 8320.
  const std::size_t centre = (64 * 32 + 32) * 4;
  EXPECT_EQ(*placeholder.data, std::vector<std::uint8_t>(base.begin() + centre, base.begin() + centre + 4));
  EXPECT_TRUE(h.async.changed);
  h.settle();
  const Image& done = h.image(handle);
  EXPECT_EQ(done.width(), 32u) << "reduced to the scenery maximum once built";
  EXPECT_EQ(done.mip_level_count, 6u);
  const auto chain = build_rgba_mip_chain(base, 64, 64);
  // The 64 x 64 base level, 16,384 bytes, is skipped: the result starts at the 32 x 32 level and
  // has 6 levels.
  EXPECT_TRUE(std::equal(done.data->begin(), done.data->end(), chain.data.begin() + 64 * 64 * 4));
  EXPECT_EQ(h.stats.bytes.at(handle.id()), done.data->size());
  // The key comes from the full-size texels as loaded, not from the placeholder or the reduced
  // chain. A later copy of the same texture can therefore still be recognised.
  EXPECT_EQ(h.aliases.kept_by_key.at(texture_content_key(base, 64, 64, TextureFormat::Rgba8UnormSrgb, {})),
            handle.id());
  bool recorded = false;
  for (const auto& t : loading::take_load_timings()) recorded |= t.name == "model_mips";
  EXPECT_EQ(recorded, kLoadTimingOn);
}

TEST(ModelMips, CandidatesAndPlaceholderTexels) {
  struct Case {
    const char* what;
    std::function<void(Image&)> change;
    bool candidate;
  };
  const Case cases[] = {
      {"32 x 32 sRGB", [](Image&) {}, true},
      {"linear", [](Image& i) { i.format = TextureFormat::Rgba8Unorm; }, true},
      {"31 x 64", [](Image& i) { i = rgba(31, 64); }, false},
      {"BGRA8", [](Image& i) { i.format = TextureFormat::Bgra8UnormSrgb; }, false},
      {"two mips", [](Image& i) { i.mip_level_count = 2; }, false},
      {"two layers",
       [](Image& i) {
         // The data is extended to cover both layers, so the refusal rests on the layer count and
         // not on a wrong length.
         i = rgba(32, 32);
         i.size.depth_or_array_layers = 2;
         i.data->resize(32 * 32 * 8);
       },
       false},
      {"short data", [](Image& i) { i.data->pop_back(); }, false},
      {"no data", [](Image& i) { i.data.reset(); }, false},
  };
  for (const Case& c : cases) {
    // Each case changes a fresh image that would itself pass, so the one change decides the
    // outcome.
    Image image = rgba(32, 32);
    c.change(image);
    EXPECT_EQ(is_mip_candidate(image), c.candidate) << c.what;
  }
  // The list filter keeps, in their order, the entries whose image is stored and is a candidate.
  {
    engine::Assets<Image> images;
    const auto first = images.add(rgba(64, 32));
    const auto narrow = images.add(rgba(31, 64));
    // An id that is reserved but has no image stored, as for a texture still to be loaded.
    const auto unloaded = images.reserve_handle();
    const auto second = images.add(rgba(32, 32));
    // The second image is listed ahead of the first, so the expected order is that of the list and
    // not that of creation.
    const auto kept = filter_mip_candidates({{second.id(), Class::Scenery},
                                             {narrow.id(), Class::Model},
                                             {unloaded.id(), Class::Scenery},
                                             {first.id(), Class::Model}},
                                            images);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], std::pair(second.id(), Class::Scenery));
    EXPECT_EQ(kept[1], std::pair(first.id(), Class::Model));
  }
  // The placeholder is the texel at (height / 2) x width + width / 2; other models are handed back as given.
  for (const auto& [w, h, texel] : {std::tuple{64u, 32u, 1056u}, std::tuple{33u, 33u, 544u}}) {
    engine::Assets<Image> images;
    AsyncSceneryMips async;
    engine::TaskPool background{1};
    // For 64 x 32 the texel is 16 x 64 + 32 = 1056. For 33 x 33 both halves round down to 16,
    // which gives 16 x 33 + 16 = 544.
    const Image source = rgba(w, h, w);
    const auto scenery = images.add(source);
    const auto model = images.add(rgba(32, 32));
    const auto rest = swap_in_mip_placeholders({{model.id(), Class::Model}, {scenery.id(), Class::Scenery}}, images,
                                               async, background);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].first, model.id());
    EXPECT_EQ(images.get(model)->data->size(), 32u * 32u * 4u);
    const Image& placeholder = *images.get(scenery);
    EXPECT_EQ(placeholder.width(), 1u);
    EXPECT_EQ(placeholder.format, source.format);
    EXPECT_EQ(*placeholder.data,
              std::vector<std::uint8_t>(source.data->begin() + 4 * texel, source.data->begin() + 4 * texel + 4))
        << w << " x " << h;
    ASSERT_EQ(async.pending.size(), 1u);
    // Waits for the task to finish, so no background work is left running when the pool and the
    // images go out of scope.
    async.pending.front().task.block();
  }
}

TEST(ModelMips, SwitchedOffOrRemovedBackgroundMips) {
  auto env = [](std::optional<std::string> v) {
    // The lookup ignores the variable's name and returns the given value. Of the values tried,
    // just "0" switches the background work off; "false", an empty value and an unset variable
    // leave it on.
    return AsyncSceneryMips::from_environment([v](const char*) { return v; }).enabled;
  };
  EXPECT_FALSE(env("0"));
  EXPECT_TRUE(env("false"));
  EXPECT_TRUE(env(""));
  EXPECT_TRUE(env(std::nullopt));

  Harness inline_mips;
  // With the background off, scenery takes the same path as models: the chain is complete after
  // one frame and no placeholder appears.
  inline_mips.async.enabled = false;
  const auto a = inline_mips.add(rgba(64, 64), Class::Scenery);
  inline_mips.frame();
  EXPECT_EQ(inline_mips.image(a).mip_level_count, 7u) << "built within the frame";
  EXPECT_TRUE(inline_mips.async.pending.empty());

  Harness h;
  const auto b = h.add(rgba(512, 512), Class::Scenery);
  h.frame();
  ASSERT_EQ(h.async.pending.size(), 1u);
  // The flag's pointer is copied now because the next frame erases the pending entry that holds
  // it.
  const auto cancelled = h.async.pending[0].cancelled;
  // Removing the image while its chain is pending must raise the flag, drop the entry and leave
  // neither bytes nor a key behind. Otherwise a late result would be recorded for an image that no
  // longer exists.
  h.images.remove(b.id());
  h.frame();
  EXPECT_TRUE(cancelled->load());
  EXPECT_TRUE(h.async.pending.empty());
  EXPECT_TRUE(h.stats.bytes.empty());
  EXPECT_TRUE(h.aliases.kept_by_key.empty());
}

// ---- the plugin in an app, with model files that load as one RGBA image each

struct FakeModelLoader {
  using Asset = Image;
  using Settings = engine::ImageLoaderSettings;
  // Claiming the glb extension gives the textures real model file paths, which the classification
  // needs, without parsing a model.
  std::vector<std::string> extensions() const { return {"glb"}; }
  std::expected<Image, std::string> load(std::span<const std::uint8_t> bytes, const Settings&,
                                         engine::LoadContext&) const {
    Image image;
    image.format = TextureFormat::Rgba8UnormSrgb;
    image.size = {64, 64, 1};
    // The first byte of the file fills the whole image, so files with the same letter load as
    // identical textures. An empty file gives zeros.
    image.data = std::vector<std::uint8_t>(64 * 64 * 4, bytes.empty() ? 0 : bytes[0]);
    return image;
  }
};

TEST(ModelMipsPlugin, PreparesLoadedModelTexturesAndRepointsMaterials) {
  const fs::path root = fs::temp_directory_path() / ("model_mips_app_" + std::to_string(::getpid()));
  fs::create_directories(root / "env" / "models");
  fs::create_directories(root / "units");
  // The folder makes this one scenery, and its different letter keeps it from folding with the two
  // unit models, which share "A".
  std::ofstream(root / "env" / "models" / "rock.glb") << "C";
  std::ofstream(root / "units" / "hero.glb") << "A";
  std::ofstream(root / "units" / "other.glb") << "A";
  LogCapture log;
  {
    // The app lives in an inner block so that it is destroyed before its asset folder is deleted.
    engine::App app;
    engine::register_asset_source(app, "v2a", root.string());
    engine::AssetPlugin assets;
    assets.file_path = root.string();
    app.add_plugins(std::move(assets), engine::ImagePlugin{});
    engine::register_asset_loader(app, FakeModelLoader{});
    engine::init_asset<TestMaterial>(app);
    ModelMipsPlugin plugin;
    // The material kinds have to be listed before the plugin is moved into the app, since that
    // list decides which materials get a re-pointing system.
    plugin.material_kinds.push_back(&add_material_repointing<TestMaterial>);
    app.add_plugins(std::move(plugin));
    EXPECT_NE(log.text().find("info model textures: scenery max "), std::string::npos) << log.text();

    auto& server = app.world().resource<engine::AssetServer>();
    const auto rock = server.load<Image>("v2a://env/models/rock.glb");
    const auto hero = server.load<Image>("v2a://units/hero.glb");
    const auto other = server.load<Image>("v2a://units/other.glb");
    const auto material =
        app.world().resource_mut<engine::Assets<TestMaterial>>().add(TestMaterial{.normal_map = hero});
    auto& images = app.world().resource<engine::Assets<Image>>();
    // Both strands must be done: the rock's full chain of 7 levels from the background, and a fold
    // between the two unit models, which raises the generation above 0.
    auto ready = [&] {
      const Image* r = images.get(rock);
      return r && r->mip_level_count == 7 && app.world().resource<TextureAliases>().generation > 0;
    };
    for (int i = 0; i < 5000 && !ready(); ++i) {
      app.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ready());
    // One more frame gives the re-pointing a complete run after the fold, wherever it stands in
    // the schedule.
    app.update();
    // The hero and the other model hold the same texels: the first in processing order keeps them.
    const auto& aliases = app.world().resource<TextureAliases>();
    EXPECT_EQ(aliases.folded, 1u);
    // Loading order is not fixed, so either unit model may be the one kept. The checks adapt to
    // that, and the material must name the kept image in both cases.
    const bool hero_folded = aliases.aliases.count(hero.id()) == 1;
    const auto kept = hero_folded ? other : hero;
    EXPECT_EQ(images.get(kept)->mip_level_count, 7u);
    EXPECT_EQ(images.get(hero_folded ? hero : other)->mip_level_count, 1u);
    const TestMaterial& m = *app.world().resource<engine::Assets<TestMaterial>>().get(material);
    EXPECT_EQ(m.normal_map->id(), kept.id()) << "re-pointed to the kept image";
    EXPECT_EQ(classify_model_texture(rock.id(), server), Class::Scenery);
    EXPECT_EQ(classify_model_texture(hero.id(), server), Class::Model);
  }
  fs::remove_all(root);
}

// An extended material's texture slots are those of its standard base: an alias there is found, and the
// re-pointing system of that kind puts the kept image in its place.
TEST(ModelMipsPlugin, ExtendedMaterialsAreRepointedThroughTheirStandardBase) {
  using Extended = occlusion_fade::OcclusionFadeMaterial;
  engine::App app;
  app.add_plugins(engine::AssetPlugin{}, engine::ImagePlugin{});
  engine::init_asset<Extended>(app);
  auto& images = app.world().resource_mut<engine::Assets<Image>>();
  const auto folded = images.add(Image::new_fill(1, 1, {1, 2, 3, 4}, engine::TextureFormat::Rgba8Unorm));
  const auto kept = images.add(Image::new_fill(1, 1, {1, 2, 3, 4}, engine::TextureFormat::Rgba8Unorm));
  TextureAliases aliases;
  // The alias table is filled by hand as a fold would leave it, with the count and the generation
  // in step with the single entry. No texture preparation runs in this app.
  aliases.aliases.emplace(folded.id(), kept);
  aliases.folded = 1;
  aliases.generation = 1;
  Extended material;
  material.base.occlusion_texture = folded;
  // Asked before the table is moved into the app below, after which the local one must not be
  // used.
  EXPECT_TRUE(material_uses_alias(aliases, material));
  const auto id = app.world().resource_mut<engine::Assets<Extended>>().add(material);
  app.insert_resource(std::move(aliases));
  app.add_systems(engine::PostUpdate, ecs::system(&repoint_material_textures<Extended>));
  // A single update has to be enough: the material, the aliases and the system are all in place
  // before it.
  app.update();
  EXPECT_EQ(app.world().resource<engine::Assets<Extended>>().get(id)->base.occlusion_texture->id(), kept.id());
}

// Scenery means a model file directly inside an env/models folder, at any depth of the path and in
// any letter case; a label after # is ignored. A subfolder below it makes the file an ordinary
// model. A png, or a file named just "glb" with no dot, is no model file and gets no class.
TEST(ModelMipsPlugin, ClassifiesByTheModelFilesPath) {
  const std::pair<const char*, std::optional<Class>> cases[] = {
      {"v2a://env/models/rock.glb", Class::Scenery},
      {"v2a://ENV/Models/rock.GLTF#Texture0", Class::Scenery},
      {"abs://home/u/cache/env/models/a.glb", Class::Scenery},
      {"v2a://env/models/sub/a.glb", Class::Model},
      {"v2a://models/a.glb", Class::Model},
      {"v2a://units/hero.gltf", Class::Model},
      {"v2a://env/models/rock.png", std::nullopt},
      {"v2a://env/models/glb", std::nullopt},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(classify_model_texture_path(engine::AssetPath(path)), kind) << path;
}

}  // namespace
}  // namespace skarvendel_host::app::model_mips
