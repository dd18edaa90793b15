// The hero's 3D-model image in the HD 2D view: the shrink factor from the sprite entry and the block
// averaging from premultiplied to straight alpha; on a headless app the view's switch on and off with
// its single reports to the core, its camera, lights and meshes, and the upload into the sprite cache.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/world/entities/entities.hpp"
#include "app/interface/hd2d/hd2d.hpp"
#include "app/interface/hd_hero/hd_hero.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/asset/asset.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/render.hpp"
#include "engine/render/world_query.hpp"
#include "fake_core.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "headless_app_test.hpp"
#include "script_test_support.hpp"

namespace skarvendel_host::app::hd_hero {
namespace {

// Each case pairs the two sizes given to hd_hero_factor with the shrink factor and the output edge
// that follow from them. The same transparent render then goes through downsample_hd_hero with
// that factor, so one loop ties the two functions together.
TEST(HdHeroSprite, FactorAndOutputSize) {
  const std::vector<std::uint8_t> clear(std::size_t{kRenderSize} * kRenderSize * 4, 0);
  struct Case {
    std::optional<std::pair<float, float>> sizes;
    std::uint32_t g, size;
  };
  // The first size is divided by the second and rounded down: 4.7 / 1 and 47 / 10 both give 4, and
  // 640 / 4 = 160. The result stays within 1 to 8, so 320 becomes 8 and 0.5 becomes 1. A second
  // size of 0 acts as 1, giving 3 and an edge of 640 / 3 = 213, rounded down. No sizes at all
  // means no shrinking.
  for (const Case& c : {Case{std::pair{4.7f, 1.0f}, 4, 160}, Case{std::pair{47.0f, 10.0f}, 4, 160},
                        Case{std::pair{320.0f, 1.0f}, 8, 80}, Case{std::pair{0.5f, 1.0f}, 1, 640},
                        Case{std::pair{3.0f, 0.0f}, 3, 213}, Case{std::nullopt, 1, 640}}) {
    const std::uint32_t g = hd_hero_factor(c.sizes);
    EXPECT_EQ(g, c.g);
    const HeroSprite s = downsample_hd_hero(clear, g, 64, 128);
    EXPECT_EQ(s.width, c.size);
    EXPECT_EQ(s.height, c.size);
    EXPECT_TRUE(std::all_of(s.rgba.begin(), s.rgba.end(), [](std::uint8_t b) { return b == 0; }))
        << "transparent blocks give (0, 0, 0, 0)";
  }
  EXPECT_EQ(downsample_hd_hero(clear, 1, 800, 700).width, 800u) << "a larger slot keeps its size";
  // Sixteen bytes are far less than a full render, and the answer is an empty picture instead of a
  // read past the end.
  EXPECT_TRUE(downsample_hd_hero(std::vector<std::uint8_t>(16), 1, 0, 0).rgba.empty());
}

// With factor 2 the 640-pixel render becomes 320 wide, and each output pixel comes from one 2 x 2
// block. Colour is divided by the block's summed alpha, while alpha is averaged over all four
// pixels.
TEST(HdHeroSprite, BlocksTurnStraightAlpha) {
  std::vector<std::uint8_t> src(std::size_t{kRenderSize} * kRenderSize * 4, 0);
  // Writes one RGBA pixel at its row-major offset; x and y must be below kRenderSize because
  // nothing checks them.
  const auto put = [&](std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> p) {
    std::copy(p.begin(), p.end(), src.begin() + (std::size_t{y} * kRenderSize + x) * 4);
  };
  put(1, 1, {255, 255, 255, 255});  // one white pixel of the first 2 x 2 block
  put(2, 0, {64, 0, 32, 128});      // premultiplied half-alpha (128, 0, 64)
  put(3, 0, {64, 0, 32, 128});
  const HeroSprite s = downsample_hd_hero(src, 2, 0, 0);
  ASSERT_EQ(s.width, 320u);
  // Sums are 255 in all four channels. Colour is 255 x 255 / 255 = 255, so the three clear pixels
  // do not darken the white, and alpha is (255 + 2) / 4 = 64.
  EXPECT_EQ((std::array{s.rgba[0], s.rgba[1], s.rgba[2], s.rgba[3]}), (std::array<std::uint8_t, 4>{255, 255, 255, 64}));
  // Sums (128, 0, 64, 256): colour (128 x 255 + 128) / 256 = 128, alpha (256 + 2) / 4 = 64.
  EXPECT_EQ((std::array{s.rgba[4], s.rgba[5], s.rgba[6], s.rgba[7]}), (std::array<std::uint8_t, 4>{128, 0, 64, 64}));
  // The third block has an alpha sum of 0, so there is nothing to divide the colour by and it must
  // come out clear.
  EXPECT_EQ(s.rgba[8 + 3], 0);
}

// Gives the local hero the walker as the user's model; nothing else has a model.
class HeroModel final : public v2a_models::ModelSource {
 public:
  std::string_view name() const override { return "user"; }
  std::optional<v2a_models::EntityModel> resolve(const HostEntity& e,
                                                 const v2a_models::ResolveContext&) const override {
    if (e.kind != 0 || !(e.flags & HostEntityFlagLocalHero)) return std::nullopt;
    v2a_models::EntityModel m;
    m.source = "user";
    m.asset_path = "embedded://walker.glb";
    m.clips = {{"walk", "walk"}, {"stand", "wave"}};
    return m;
  }
};

class HdHeroViewTest : public host_test::HeadlessAppTest {
 protected:
  void SetUp() override {
    HeadlessAppTest::SetUp();
    // The fake core's state lives outside the app, and the tests compare the whole list of
    // reports, so leftovers would break them.
    fake_core::state().hd_hero_sprites.clear();
    add_manual_clock(std::chrono::milliseconds(16));
    SceneState scene;
    scene.in_game = 1;
    scene.level_number = 1;
    // Kind 0 and the local hero flag are what HeroModel::resolve asks for; id 1 is used later to
    // find the entity in the index.
    scene.entities = {script_test::entity(1, 0, 10.5f, 20.5f, HostEntityFlagLocalHero)};
    app->insert_resource(std::move(scene));
    v2a_models::ModelSources sources;
    sources.add(std::make_shared<HeroModel>());
    app->insert_resource(std::move(sources));
    app->insert_resource(render_mode::RenderMode{render_mode::kRenderHd2d});
    app->init_resource<hd2d::HdState>();
    app->add_plugins(entities::EntityPlugin{}, HdHeroPlugin{});
    app->world().resource<engine::EmbeddedAssets>().insert("walker.glb", fixtures::gltf_scenes::walker_glb(2));
    // The root is hidden on purpose, so the test can tell that the view shows the model regardless
    // of it.
    app->world().spawn(WorldRoot{}, engine::Transform{}, engine::Visibility::Hidden);
    sink = keep_module_log("skarvendel_host::app::hd_hero");
  }
  ecs::World& world() { return app->world(); }
  const HdHero& view() { return world().resource<HdHero>(); }
  // Frames until the core has been told `reports` (the model loads and the render is read back in the
  // background); false when that does not come.
  bool reported(const std::vector<bool>& reports) {
    for (int i = 0; i < 3000 && fake_core::state().hd_hero_sprites != reports; ++i) {
      app->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return fake_core::state().hd_hero_sprites == reports;
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    // The payload is a view with a length, so it is copied by size into a string that outlives the
    // sink's message.
    for (const auto& m : sink->last_raw()) out.emplace_back(m.payload.data(), m.payload.size());
    return out;
  }
  // Counts only meshes whose layers equal the hero layer exactly; a mesh on that layer and another
  // one would not count.
  std::size_t taken_meshes() {
    std::size_t n = 0;
    engine::render::detail::for_each<const engine::RenderLayers&, ecs::With<HdHeroMesh>>(
        world(), [&](const engine::RenderLayers& layers) { n += layers == engine::RenderLayers::layer(kHeroLayer); });
    return n;
  }
  const engine::Camera* hero_camera() { return view().camera ? world().get<engine::Camera>(*view().camera) : nullptr; }
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
};

TEST_F(HdHeroViewTest, TheViewTakesTheHeroReportsOnceUploadsAndLetsGoWhenTheModeChanges) {
  ASSERT_TRUE(reported({true})) << "the 3D model's picture is in use once it was read back";
  EXPECT_EQ(lines(), (std::vector<std::string>{"Hd2D hero: 3D model"}));
  ASSERT_NE(hero_camera(), nullptr);
  EXPECT_TRUE(hero_camera()->is_active);
  EXPECT_EQ(hero_camera()->order, -20);
  ASSERT_TRUE(view().model);
  EXPECT_EQ(*world().get<engine::Visibility>(*view().model), engine::Visibility::Visible)
      << "shown although the world root is hidden";
  EXPECT_GT(taken_meshes(), 0u) << "the model's meshes are on the view's layer";
  ASSERT_TRUE(view().pixels);
  EXPECT_EQ(view().pixels->size(), kRenderBytes);
  // The camera 30 units from the look target 0.489 above the hero, the lights at their offsets from it.
  const engine::Vec3 anchor = world().get<engine::Transform>(*view().model)->translation;
  const engine::Vec3 eye = world().get<engine::Transform>(*view().camera)->translation - anchor;
  // The vector is the look target's offset from the hero, 0.489 long and tilted back by 35
  // degrees: 0.489 x cos 35° = 0.4006 upward.
  EXPECT_NEAR((eye - engine::Vec3{-0.198336f, 0.40058047f, -0.198336f}).length(), 30.0f, 1e-3f);
  // 17.207294 is 30 x sin 35°, so height and distance together fix the camera's downward pitch.
  EXPECT_NEAR(eye.y, 0.40058047f + 17.207294f, 1e-3f);
  std::size_t lights = 0;
  engine::render::detail::for_each<const HdHeroLight&, const engine::Visibility&, const engine::Transform&>(
      world(), [&](auto item) {
        const auto& [light, visibility, transform] = item;
        EXPECT_EQ(visibility, engine::Visibility::Inherited);
        EXPECT_NEAR((transform.translation - anchor - light.offset).length(), 0.0f, 1e-4f);
        ++lights;
      });
  // Guards the loop above, which would pass without checking anything if no light existed.
  EXPECT_EQ(lights, 3u);

  // The record names the hero's slot, drawn at 640 / 4.7 pixels: the picture goes in at a quarter.
  auto& state = world().resource_mut<hd2d::HdState>();
  state.hero = hd2d::HdHeroSlot{7, 3, 640, 640};
  // Only the entry with the slot's id 7 may set the factor: 640 / (640 / 4.7) = 4.7, rounded down
  // to 4. Taking the entry for 2 would give 64 / 64 = 1 and a 640-pixel picture.
  state.sprites = {{2, 64, 64}, {7, 640, 640 / 4.7f}};
  app->update();
  const auto& cached = world().resource<hd2d::HdState>().cache;
  ASSERT_TRUE(cached.contains(7));
  ASSERT_TRUE(cached.at(7).image);
  EXPECT_EQ(cached.at(7).generation, 3);
  EXPECT_EQ(cached.at(7).image->own_width, 160u);
  EXPECT_EQ(cached.at(7).image->own_height, 160u);
  EXPECT_EQ(cached.at(7).image->width, 640u) << "shown at the slot's nominal size";

  world().resource_mut<render_mode::RenderMode>().mode = render_mode::kRender3d;
  app->update();
  EXPECT_EQ(fake_core::state().hd_hero_sprites, (std::vector<bool>{true, false}));
  EXPECT_EQ(lines(), (std::vector<std::string>{"Hd2D hero: 3D model", "Hd2D hero: HD sprites"}));
  // The camera entity outlives the switch and is only made inactive, so the pointer here is still
  // valid.
  EXPECT_FALSE(hero_camera()->is_active);
  EXPECT_FALSE(view().pixels);
  EXPECT_FALSE(view().readback);
  EXPECT_EQ(taken_meshes(), 0u) << "the meshes are back on the default layer";
  const ecs::Entity* hero = world().resource<entities::EntityIndex>().find(1);
  ASSERT_NE(hero, nullptr);
  // Inherited hands the decision back to the parent, so the hero follows the world root again.
  EXPECT_EQ(*world().get<engine::Visibility>(*hero), engine::Visibility::Inherited);
  for (int i = 0; i < 5; ++i) app->update();
  EXPECT_EQ(fake_core::state().hd_hero_sprites.size(), 2u) << "reported only when the decision changes";
  EXPECT_EQ(lines().size(), 2u);
}

}  // namespace
}  // namespace skarvendel_host::app::hd_hero
