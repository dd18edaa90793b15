// Shadow maps and prepasses as the Null back-end records them: which lights get maps (the budget),
// the passes of cascades and cube faces with their casters, the prepass before a camera's main pass and
// the targets it writes on demand, last frame's transforms for motion vectors, and a still scene that
// uploads nothing.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/core_pipeline/post.hpp"
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"

namespace {

using namespace engine;

struct Scene {
  RenderTestApp t{gpu::Backends::null(), true, true, true};
  Handle<Mesh> box = t.meshes().add(box_mesh({0.5f, 0.5f, 0.5f}));
  Handle<StandardMaterial> material = t.materials().add(StandardMaterial{});
  ecs::Entity camera =
      t.world().spawn(Camera3d{}, Projection::perspective(1.2f, 1.0f, 0.1f, 50.0f), Transform::from_xyz(0, 2, 8));
  ecs::Entity spawn(Vec3 at) {
    return t.world().spawn(Mesh3d{box}, MeshMaterial3d<StandardMaterial>{material}, Transform::from_translation(at));
  }
  std::vector<const gpu::RenderPass*> passes_starting(std::string_view prefix) {
    std::vector<const gpu::RenderPass*> out;
    for (auto& p : t.null()->frames().back().passes)
      if (p.label.starts_with(prefix)) out.push_back(&p);
    return out;
  }
  // The passes of the latest recorded frame that drew any (maps are kept while nothing in them changes).
  std::vector<const gpu::RenderPass*> last_drawn(std::string_view prefix) {
    const auto& frames = t.null()->frames();
    for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
      std::vector<const gpu::RenderPass*> out;
      for (auto& p : f->passes)
        if (p.label.starts_with(prefix)) out.push_back(&p);
      if (!out.empty()) return out;
    }
    return {};
  }
  // The buffer writes made during the last frame.
  std::size_t last_frame_writes() {
    std::size_t n = 0;
    for (auto& w : t.null()->buffer_writes()) n += w.before_frame == t.null()->frame_count() - 1;
    return n;
  }
};

// Point lights that ask for shadows get cube maps up to the budget (by ascending entity); those that
// do not ask get none; a directional light gets one map per cascade; a spot light one map.
TEST(ShadowPasses, TheBudgetCapsThePointLightsWithMapsAndEachCascadeHasAPass) {
  Scene s;
  s.spawn({0, 0, 0});
  std::vector<ecs::Entity> lights;
  for (int i = 0; i < 6; ++i)
    lights.push_back(s.t.world().spawn(
        PointLight{.color = Color::white(), .intensity = 1e5f, .range = 20.0f, .shadows_enabled = true},
        Transform::from_xyz(static_cast<float>(i), 3, 0)));
  s.t.world().spawn(PointLight{.color = Color::white(), .intensity = 1e5f, .range = 20.0f, .shadows_enabled = false},
                    Transform::from_xyz(0, 5, 0));
  s.t.app.update();
  EXPECT_EQ(s.passes_starting("shadow_point_").size(), 4u * 6);
  EXPECT_TRUE(s.passes_starting("shadow_directional_").empty());
  for (auto* p : s.passes_starting("shadow_point_")) {
    ASSERT_TRUE(p->depth);
    EXPECT_EQ(p->target, gpu::PassTarget{});
    EXPECT_EQ(p->depth->clear, 0.0f);
  }
  // The maps are array layers of one texture, face after face.
  const auto faces = s.passes_starting("shadow_point_");
  for (std::size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(faces[i]->depth->layer, i);
  s.t.world().insert_resource(ShadowMapBudget{1, 1});
  s.t.world().spawn(DirectionalLight{.color = Color::white(), .illuminance = 1000.0f, .shadows_enabled = true},
                    Transform::from_rotation(Quat::from_axis_angle({1, 0, 0}, -1.0f)),
                    CascadeShadowConfigBuilder{3, 0.1f, 40.0f, 4.0f, 0.2f}.build());
  s.t.app.update();
  EXPECT_EQ(s.passes_starting("shadow_point_").size(), 6u);
  EXPECT_EQ(s.passes_starting("shadow_directional_").size(), 3u);
  // Spot lights: one map each within their own budget, in the layers after the cube faces.
  for (int i = 0; i < 2; ++i)
    s.t.world().spawn(SpotLight{.color = Color::white(), .intensity = 1e5f, .range = 20.0f, .shadows_enabled = true},
                      Transform::from_xyz(static_cast<float>(i), 4, 0));
  s.t.world().insert_resource(ShadowMapBudget{.point_lights = 1, .directional_lights = 1, .spot_lights = 1});
  s.t.app.update();
  const auto spots = s.passes_starting("shadow_spot_");
  ASSERT_EQ(spots.size(), 1u);
  EXPECT_EQ(spots[0]->depth->layer, 6u);
  EXPECT_EQ(s.passes_starting("shadow_point_").size(), 6u);
  // Every map is drawn before the camera's main pass.
  const auto& all = s.t.null()->frames().back().passes;
  EXPECT_EQ(all.back().label, "main");
  s.t.expect_no_errors();
}

// Two cameras looking different ways each get the directional light's cascades fitted to their own view:
// their own map layers, and a cascade buffer that begins with their own view and names those layers.
TEST(ShadowPasses, EachCameraHasCascadesFittedToItsOwnView) {
  Scene s;
  s.spawn({0, 0, 0});
  auto target = s.t.images().add(Image::new_render_target(64, 64, TextureFormat::Rgba8UnormSrgb));
  Camera second;
  second.order = 1;
  second.target = RenderTarget::image(target);
  // At +X, looking along -X at the box.
  Transform second_at = Transform::from_rotation(Quat::from_axis_angle({0, 1, 0}, std::numbers::pi_v<float> / 2));
  second_at.translation = {20, 3, 0};
  const ecs::Entity second_camera = s.t.world().spawn(
      Camera3d{}, std::move(second), Projection::perspective(0.8f, 1.0f, 0.1f, 80.0f), std::move(second_at));
  s.t.world().spawn(DirectionalLight{.color = Color::white(), .illuminance = 1000.0f, .shadows_enabled = true},
                    Transform::from_rotation(Quat::from_axis_angle({1, 0, 0}, -1.0f)),
                    CascadeShadowConfigBuilder{2, 0.1f, 30.0f, 4.0f, 0.2f}.build());
  s.t.app.update();
  s.t.app.update();
  const auto maps = s.last_drawn("shadow_directional_");
  ASSERT_EQ(maps.size(), 4u) << "two cascades for each camera";
  std::vector<std::uint32_t> layers;
  for (auto* p : maps) layers.push_back(p->depth->layer);
  EXPECT_EQ(layers, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  const auto mains = main_passes(s.t.null()->frames().back());
  ASSERT_EQ(mains.size(), 2u);
  std::vector<gpu::BufferId> buffers;
  for (std::size_t n = 0; n < 2; ++n) {
    ASSERT_FALSE(mains[n]->draws.empty());
    const auto* group = s.t.null()->bind_group(mains[n]->draws[0].bind_groups[0]);
    ASSERT_NE(group, nullptr);
    gpu::BufferId cascades = 0;
    for (auto& e : group->entries)
      if (e.binding == 4) cascades = e.buffer;
    const auto* bytes = s.t.null()->buffer_bytes(cascades);
    ASSERT_NE(bytes, nullptr);
    ASSERT_GE(bytes->size(), 64u + 2 * 80);
    // The view the camera's cascades are picked by: its own.
    float view[16];
    std::memcpy(view, bytes->data(), sizeof view);
    const Mat4 want =
        Mat4::from_affine(s.t.world().get<GlobalTransform>(n == 0 ? s.camera : second_camera)->affine.inverse());
    EXPECT_NEAR(view[14], want.w_axis.z, 1e-4f) << "camera " << n;
    EXPECT_NEAR(view[12], want.w_axis.x, 1e-4f) << "camera " << n;
    EXPECT_NEAR(view[2], want.x_axis.z, 1e-4f) << "camera " << n;
    float layer[2];
    for (int c = 0; c < 2; ++c) std::memcpy(&layer[c], bytes->data() + 64 + c * 80 + 64 + 8, sizeof(float));
    EXPECT_EQ(layer[0], static_cast<float>(2 * n));
    EXPECT_EQ(layer[1], static_cast<float>(2 * n + 1));
    buffers.push_back(cascades);
  }
  EXPECT_NE(buffers[0], buffers[1]);
  s.t.expect_no_errors();
}

// A box marked NotShadowCaster and a blended one are in no shadow map; a plain box is in the map
// that sees it; a point light's faces only draw the casters in their direction.
TEST(ShadowPasses, CastersAreThoseThatCastAndFaceTheMap) {
  Scene s;
  const auto plain = s.spawn({0, -2, 0});  // below the light: the -Y face
  const auto marked = s.spawn({0, 0, -2});
  s.t.world().insert(marked, NotShadowCaster{});
  StandardMaterial glass;
  glass.alpha_mode = AlphaMode::blend();
  s.t.world().spawn(Mesh3d{s.box}, MeshMaterial3d<StandardMaterial>{s.t.materials().add(glass)},
                    Transform::from_xyz(2, 0, 0));
  s.t.world().spawn(PointLight{.color = Color::white(), .intensity = 1e5f, .range = 20.0f, .shadows_enabled = true},
                    Transform::from_xyz(0, 0, 0));
  s.t.app.update();
  const auto faces = s.passes_starting("shadow_point_0_");
  ASSERT_EQ(faces.size(), 6u);
  std::vector<std::size_t> draws;
  for (auto* f : faces) draws.push_back(f->draws.size());
  // +X, -X, +Y, -Y, +Z, -Z: only the face looking down sees the plain box.
  EXPECT_EQ(draws, (std::vector<std::size_t>{0, 0, 0, 1, 0, 0}));
  (void)plain;
  s.t.expect_no_errors();
}

// With ShadowViewCasters in the app, each map view lists the casters it took, also in a frame that keeps
// every map: the cascades per camera, the cube faces in face order, the spot light's map; the render world's
// ShadowViewsDrawn names the same views.
TEST(ShadowPasses, EachMapViewListsTheCastersItTook) {
  Scene s;
  s.t.world().insert_resource(ShadowViewCasters{});
  const auto below = s.spawn({0, -2, 0});  // below the lamp: its -Y face
  const auto far = s.spawn({0, -2, -30});  // beyond the lamp's range, outside the camera's first cascade
  s.t.world().insert(s.spawn({2, 0, 2}), NotShadowCaster{});
  const auto lamp =
      s.t.world().spawn(PointLight{.color = Color::white(), .intensity = 1e5f, .range = 20.0f, .shadows_enabled = true},
                        Transform::from_xyz(0, 0, 0));
  Transform down = Transform::from_xyz(0, 3, 0);
  down.rotation = Quat::from_axis_angle({1, 0, 0}, -std::numbers::pi_v<float> / 2);
  const auto spot = s.t.world().spawn(
      SpotLight{.color = Color::white(), .intensity = 1e5f, .range = 20.0f, .shadows_enabled = true}, std::move(down));
  const auto sun =
      s.t.world().spawn(DirectionalLight{.color = Color::white(), .illuminance = 1000.0f, .shadows_enabled = true},
                        Transform::from_rotation(Quat::from_axis_angle({1, 0, 0}, -1.0f)),
                        CascadeShadowConfigBuilder{2, 0.1f, 60.0f, 12.0f, 0.2f}.build());
  using Kind = ShadowViewCasters::Kind;
  using List = std::vector<ecs::Entity>;
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    s.t.app.update();
    const auto& views = s.t.world().resource<ShadowViewCasters>().views;
    ASSERT_EQ(views.size(), 2u + 6 + 1);
    for (std::uint32_t c = 0; c < 2; ++c) {
      EXPECT_EQ(views[c].light, sun);
      EXPECT_EQ(views[c].kind, Kind::Cascade);
      EXPECT_EQ(views[c].camera, s.camera);
      EXPECT_EQ(views[c].index, c);
    }
    EXPECT_EQ(views[0].casters, List{below});
    EXPECT_EQ(views[1].casters, (List{below, far}));
    for (std::uint32_t f = 0; f < 6; ++f) {
      EXPECT_EQ(views[2 + f].light, lamp);
      EXPECT_EQ(views[2 + f].kind, Kind::CubeFace);
      EXPECT_EQ(views[2 + f].index, f);
      EXPECT_EQ(views[2 + f].casters, f == 3 ? List{below} : List{}) << "face " << f;
    }
    EXPECT_EQ(views[8].light, spot);
    EXPECT_EQ(views[8].kind, Kind::Spot);
    EXPECT_EQ(views[8].casters, List{below});
    // The render world names the same views, kept or drawn, without their casters.
    const auto& drawn = s.t.app.render_app()->world().resource<ShadowViewsDrawn>().views;
    ASSERT_EQ(drawn.size(), views.size());
    for (std::size_t i = 0; i < views.size(); ++i)
      EXPECT_TRUE(drawn[i] == (ShadowViewsDrawn::View{views[i].light, views[i].kind, views[i].camera, views[i].index}))
          << "view " << i;
  }
  EXPECT_GT(s.t.world().resource<ShadowMapStats>().kept, 0u);
  s.t.expect_no_errors();
}

// A mesh with NoFrustumCulling parked far from everything is a caster of every map (so that its shadow
// pipelines are made), however far it lies from the maps' views and the lamp's range.
TEST(ShadowPasses, AnUnculledMeshCastsIntoEveryMap) {
  using List = std::vector<ecs::Entity>;
  Scene s;
  s.t.world().insert_resource(ShadowViewCasters{});
  const auto below = s.spawn({0, -2, 0});
  const auto parked = s.spawn({1e6f, 1e6f, 1e6f});
  s.t.world().insert(parked, NoFrustumCulling{});
  s.t.world().spawn(PointLight{.color = Color::white(), .intensity = 1e5f, .range = 20.0f, .shadows_enabled = true},
                    Transform::from_xyz(0, 0, 0));
  s.t.world().spawn(DirectionalLight{.color = Color::white(), .illuminance = 1000.0f, .shadows_enabled = true},
                    Transform::from_rotation(Quat::from_axis_angle({1, 0, 0}, -1.0f)),
                    CascadeShadowConfigBuilder{2, 0.1f, 60.0f, 12.0f, 0.2f}.build());
  s.t.app.update();
  const auto& views = s.t.world().resource<ShadowViewCasters>().views;
  ASSERT_EQ(views.size(), 2u + 6);
  for (std::size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE(i);
    const List& c = views[i].casters;
    EXPECT_EQ(std::count(c.begin(), c.end(), parked), 1);
    EXPECT_EQ(std::count(c.begin(), c.end(), below), i == 0 || i == 1 || i == 2 + 3 ? 1 : 0);
  }
  s.t.expect_no_errors();
}

// A camera with depth, normal and motion-vector prepasses: a prepass before its main pass draws the
// opaque meshes into the depth texture the main pass then draws with, and into two colour targets.
TEST(Prepasses, ThePrepassComesBeforeTheMainPassAndSharesItsDepth) {
  Scene s;
  s.t.world().insert(s.camera, DepthPrepass{}, NormalPrepass{}, MotionVectorPrepass{});
  s.spawn({0, 0, 0});
  s.spawn({1.5f, 0, 0});
  StandardMaterial glass;
  glass.alpha_mode = AlphaMode::blend();
  s.t.world().spawn(Mesh3d{s.box}, MeshMaterial3d<StandardMaterial>{s.t.materials().add(glass)},
                    Transform::from_xyz(-1.5f, 0, 0));
  s.t.app.update();
  const auto& passes = s.t.null()->frames().back().passes;
  std::size_t pre = passes.size(), main = passes.size();
  for (std::size_t i = 0; i < passes.size(); ++i) {
    if (passes[i].label == "prepass") pre = i;
    if (passes[i].label == "main") main = i;
  }
  ASSERT_LT(pre, main);
  ASSERT_TRUE(passes[pre].depth && passes[main].depth);
  EXPECT_EQ(passes[pre].depth->texture, passes[main].depth->texture);
  EXPECT_EQ(passes[pre].depth->clear, 0.0f);
  EXPECT_EQ(passes[main].depth->clear, std::nullopt);
  ASSERT_EQ(passes[pre].color_targets.size(), 2u);
  EXPECT_EQ(s.t.null()->texture_desc(passes[pre].color_targets[0].texture)->format, kNormalPrepassFormat);
  EXPECT_EQ(s.t.null()->texture_desc(passes[pre].color_targets[1].texture)->format, kMotionVectorPrepassFormat);
  EXPECT_EQ(passes[pre].draws.size(), 2u) << "the blended box is not in the prepass";
  EXPECT_EQ(passes[main].draws.size(), 3u);
  // Taking the markers off takes the prepass and its textures away.
  s.t.world().remove<DepthPrepass, NormalPrepass, MotionVectorPrepass>(s.camera);
  s.t.app.update();
  EXPECT_TRUE(s.passes_starting("prepass").empty());
  EXPECT_FALSE(s.t.main_pass().depth);
  s.t.expect_no_errors();
}

// The prepass draw of a moved mesh carries last frame's transform beside this frame's.
TEST(Prepasses, MotionVectorDrawsCarryLastFramesTransform) {
  Scene s;
  s.t.world().insert(s.camera, MotionVectorPrepass{});
  const auto e = s.spawn({0, 0, 0});
  s.t.app.update();
  s.t.world().get_mut<Transform>(e)->translation = {0.5f, 0, 0};
  s.t.app.update();
  const auto pre = s.passes_starting("prepass");
  ASSERT_EQ(pre.size(), 1u);
  ASSERT_EQ(pre[0]->draws.size(), 1u);
  float m[32];
  std::memcpy(m, pre[0]->draws[0].push_constants.data(), sizeof m);
  EXPECT_EQ(m[12], 0.5f);       // this frame
  EXPECT_EQ(m[16 + 12], 0.0f);  // last frame
  s.t.expect_no_errors();
}

// With PrepassTargetsOnDemand the prepass writes the motion vectors and the G-buffer only in the frames
// a reader asks for them (here temporal anti-aliasing and a test reader of the G-buffer), with the same
// textures throughout, so that a reader finds them written in its first frame; the G-buffer's history
// names only a G-buffer written in the frame before. Without the resource everything is written again.
TEST(Prepasses, OnDemandTheMotionVectorsAndTheGBufferAreWrittenOnlyInFramesThatReadThem) {
  Scene s;
  s.t.world().insert_resource(PrepassTargetsOnDemand{});
  s.t.world().insert(s.camera, DepthPrepass{}, DeferredPrepass{}, MotionVectorPrepass{}, DeferredPrepassDoubleBuffer{});
  auto reads_gbuffer = std::make_shared<bool>(false);
  engine::core_pipeline::detail::add_prepass_reader(
      s.t.app, [reads_gbuffer](ecs::World&, ecs::Entity) { return PrepassReads{.deferred = *reads_gbuffer}; });
  s.spawn({0, 0, 0});
  const auto textures = [&] { return *s.t.app.render_app()->world().resource<ViewPrepasses>().get(s.camera); };
  struct Frame {
    const char* what;
    bool taa, gbuffer_reader, on_demand;
    std::vector<gpu::Format> written;
    bool history;  // previous_deferred names the G-buffer of the frame before
  };
  const gpu::Format mv = kMotionVectorPrepassFormat, gb = kDeferredPrepassFormat;
  const Frame frames[] = {
      {"nothing reads them", false, false, true, {}, false},
      {"temporal anti-aliasing", true, false, true, {mv}, false},
      {"a G-buffer reader comes", true, true, true, {mv, gb}, false},
      {"it stays", true, true, true, {mv, gb}, true},
      {"both go", false, false, true, {}, false},
      {"the G-buffer reader alone", false, true, true, {gb}, false},
      {"without the resource", false, false, false, {mv, gb}, true},
  };
  gpu::TextureId made_motion = 0, made_deferred[2] = {0, 0}, last_deferred = 0;
  for (const auto& f : frames) {
    SCOPED_TRACE(f.what);
    if (f.taa && !s.t.world().has<TemporalAntiAliasing>(s.camera)) s.t.world().insert(s.camera, TemporalAntiAliasing{});
    if (!f.taa) s.t.world().remove<TemporalAntiAliasing>(s.camera);
    if (!f.on_demand) s.t.world().remove_resource<PrepassTargetsOnDemand>();
    *reads_gbuffer = f.gbuffer_reader;
    s.t.app.update();
    const auto pre = s.passes_starting("prepass");
    ASSERT_EQ(pre.size(), 1u);
    std::vector<gpu::Format> written;
    for (const auto& c : pre[0]->color_targets) written.push_back(s.t.null()->texture_desc(c.texture)->format);
    EXPECT_EQ(written, f.written);
    EXPECT_EQ(pre[0]->draws.size(), 1u);
    ASSERT_TRUE(pre[0]->depth);
    EXPECT_EQ(pre[0]->depth->texture, s.t.main_pass().depth->texture);
    const ViewPrepassTextures t = textures();
    EXPECT_EQ(t.motion_vectors != 0, std::ranges::count(f.written, mv) == 1);
    EXPECT_EQ(t.deferred != 0, std::ranges::count(f.written, gb) == 1);
    // The textures are made once and kept, whether written or not.
    if (!made_motion) made_motion = t.made_motion_vectors;
    if (!made_deferred[0]) made_deferred[0] = t.made_deferred, made_deferred[1] = t.deferred_history;
    EXPECT_EQ(t.made_motion_vectors, made_motion);
    EXPECT_TRUE(t.made_deferred == made_deferred[0] || t.made_deferred == made_deferred[1]);
    EXPECT_EQ(t.previous_deferred, f.history ? last_deferred : 0);
    last_deferred = t.deferred;
  }
  s.t.expect_no_errors();
}

// With shadows and prepasses, a scene where nothing moves writes no buffer at all.
TEST(Prepasses, AStillSceneWithShadowsAndPrepassesUploadsNothing) {
  Scene s;
  s.t.world().insert(s.camera, DepthPrepass{}, DeferredPrepass{});
  s.spawn({0, 0, 0});
  s.t.world().spawn(DirectionalLight{.color = Color::white(), .illuminance = 1000.0f, .shadows_enabled = true},
                    Transform::from_rotation(Quat::from_axis_angle({1, 0, 0}, -1.0f)));
  s.t.world().spawn(PointLight{.color = Color::white(), .intensity = 1e5f, .range = 20.0f, .shadows_enabled = true},
                    Transform::from_xyz(0, 3, 0));
  for (int i = 0; i < 3; ++i) s.t.app.update();
  EXPECT_EQ(s.last_frame_writes(), 0u);
  s.t.app.update();
  EXPECT_EQ(s.last_frame_writes(), 0u);
}

// A still scene draws its shadow maps in its first frame only; after that a map is drawn again only when
// what it shows changed: a caster moved (the maps that see it), a light moved (its own maps), the camera
// moved out of the cascades' steps (the cascades fitted to it; a move within them keeps the cascades), a
// caster came, a caster's mesh tag changed. The maps kept are counted beside those drawn.
TEST(ShadowPasses, AStillSceneDrawsItsMapsOnceAndAChangeRedrawsOnlyTheMapsItReaches) {
  Scene s;
  const ecs::Entity caster = s.spawn({0, 0, 0});
  s.t.world().insert(caster, MeshTag{1});
  s.spawn({3, 0, -2});
  const ecs::Entity lamp =
      s.t.world().spawn(PointLight{.color = Color::white(), .intensity = 1e5f, .range = 20.0f, .shadows_enabled = true},
                        Transform::from_xyz(0, 3, 0));
  s.t.world().spawn(DirectionalLight{.color = Color::white(), .illuminance = 1000.0f, .shadows_enabled = true},
                    Transform::from_rotation(Quat::from_axis_angle({1, 0, 0}, -1.0f)),
                    CascadeShadowConfigBuilder{3, 0.1f, 40.0f, 4.0f, 0.2f}.build());
  const auto stats = [&] { return s.t.world().resource<ShadowMapStats>(); };
  const auto maps_in_last_frame = [&] {
    return s.passes_starting("shadow_directional_").size() + s.passes_starting("shadow_point_").size();
  };
  // The directional maps' bounds are made again by one dispatch after the frame's last draw into them,
  // before the main pass, over the cascades' layers; in no other frame.
  const auto bounds_after_maps = [&](const char* frame) {
    const auto& passes = s.t.null()->frames().back().passes;
    const auto bounds = std::find_if(passes.begin(), passes.end(), [](auto& p) { return p.label == "shadow_bounds"; });
    if (bounds == passes.end()) return ADD_FAILURE() << frame << ": no bounds dispatch";
    ASSERT_TRUE(bounds->compute) << frame;
    ASSERT_EQ(bounds->dispatches.size(), 1u) << frame;
    const auto& d = bounds->dispatches[0];
    EXPECT_EQ(d.z, 3u) << frame << ": one layer for each cascade";
    ASSERT_EQ(d.accesses.size(), 2u) << frame;
    EXPECT_EQ(d.accesses[1].access, gpu::Access::Write) << frame;
    const auto it = static_cast<std::size_t>(bounds - passes.begin());
    for (std::size_t i = 0; i < passes.size(); ++i) {
      if (passes[i].label.starts_with("shadow_directional_")) {
        EXPECT_LT(i, it) << frame << ": " << passes[i].label << " after the bounds";
        EXPECT_EQ(passes[i].depth->texture, d.accesses[0].texture) << frame << ": the bounds read the maps";
      }
      if (passes[i].label == "main") {
        EXPECT_GT(i, it) << frame << ": the main pass before the bounds";
      }
    }
  };
  const auto bounds_in_last_frame = [&] { return s.passes_starting("shadow_bounds").size(); };
  s.t.app.update();
  const std::uint64_t maps = 3 + 6;
  EXPECT_EQ(stats().drawn, maps);
  EXPECT_EQ(maps_in_last_frame(), maps);
  bounds_after_maps("the first frame");
  for (int frame = 1; frame < 300; ++frame) {
    s.t.app.update();
    if (bounds_in_last_frame() != 0) ADD_FAILURE() << "frame " << frame << " made the still maps' bounds again";
  }
  EXPECT_EQ(stats().drawn, maps) << "a still scene draws no map after its first frame";
  EXPECT_EQ(stats().kept, maps * 299);
  EXPECT_EQ(maps_in_last_frame(), 0u);

  struct Case {
    const char* change;
    std::function<void()> apply;
    std::size_t directional, point;  // maps drawn in the frame after the change
  };
  const Case cases[] = {
      {"the lamp moves",
       [&] {
         s.t.world().get_mut<Transform>(lamp)->translation = {0.5f, 3, 0};
       },
       0, 6},
      // The widest cascade moves in steps of about 4 m (its sphere's 30 m radius and 2048 texels), the
      // nearest in steps of about a third of a metre.
      {"the camera moves by a centimetre, within the cascades' steps",
       [&] {
         s.t.world().get_mut<Transform>(s.camera)->translation = {0.01f, 2, 8};
       },
       0, 0},
      {"the camera moves by more than a step of every cascade",
       [&] {
         s.t.world().get_mut<Transform>(s.camera)->translation = {8, 2, 8};
       },
       3, 0},
      {"the camera moves back",
       [&] {
         s.t.world().get_mut<Transform>(s.camera)->translation = {0, 2, 8};
       },
       3, 0},
      {"a caster moves",
       [&] {
         s.t.world().get_mut<Transform>(caster)->translation = {0, 0.2f, 0};
       },
       1, 1},
      // A mesh tag is the draw's instance index, which a vertex stage may pose the mesh by.
      {"a caster's mesh tag changes", [&] { s.t.world().get_mut<MeshTag>(caster)->value = 7; }, 1, 1},
  };
  for (const Case& c : cases) {
    const auto before = stats();
    c.apply();
    s.t.app.update();
    const auto directional = s.passes_starting("shadow_directional_").size();
    const auto point = s.passes_starting("shadow_point_").size();
    if (c.directional == 0)
      EXPECT_EQ(directional, 0u) << c.change;
    else
      EXPECT_GE(directional, c.directional) << c.change;
    if (c.point == 0)
      EXPECT_EQ(point, 0u) << c.change;
    else
      EXPECT_GE(point, c.point) << c.change;
    EXPECT_EQ(stats().drawn - before.drawn, directional + point) << c.change;
    EXPECT_EQ(stats().kept - before.kept, maps - directional - point) << c.change;
    if (directional)
      bounds_after_maps(c.change);
    else
      EXPECT_EQ(bounds_in_last_frame(), 0u) << c.change << ": no directional map, no bounds";
    s.t.app.update();
    EXPECT_EQ(maps_in_last_frame(), 0u) << c.change << ": still again, nothing is drawn";
    EXPECT_EQ(bounds_in_last_frame(), 0u) << c.change << ": still again, no bounds";
  }
  // The caster moved under the lamp: the cube face below it holds it.
  s.t.world().get_mut<Transform>(caster)->translation = {0, 0.4f, 0};
  s.t.app.update();
  bool below = false;
  for (auto* p : s.passes_starting("shadow_point_")) below |= p->label == "shadow_point_0_3" && !p->draws.empty();
  EXPECT_TRUE(below);
  // A lamp gone dark shows no shadow: its maps are neither drawn nor kept, the sun's stay kept.
  s.t.world().get_mut<PointLight>(lamp)->intensity = 0;
  s.t.app.update();
  const auto dark = stats();
  s.t.app.update();
  EXPECT_TRUE(s.passes_starting("shadow_point_").empty());
  EXPECT_EQ(stats().drawn, dark.drawn);
  EXPECT_EQ(stats().kept - dark.kept, 3u) << "the cascades only";
  s.t.expect_no_errors();
}

// A shadow map texture made again (a lamp asking for a map comes, so the cube maps take more layers) is
// cleared before its first draws, and the clear empties both textures: the sun's cascades, kept in the
// frames before, are drawn again after the clear, and kept again in the frames after.
TEST(ShadowPasses, ClearingTheMapsForANewTextureDrawsTheKeptMapsAgain) {
  Scene s;
  s.spawn({0, 0, 0});
  s.t.world().spawn(DirectionalLight{.color = Color::white(), .illuminance = 1000.0f, .shadows_enabled = true},
                    Transform::from_rotation(Quat::from_axis_angle({1, 0, 0}, -1.0f)),
                    CascadeShadowConfigBuilder{3, 0.1f, 40.0f, 4.0f, 0.2f}.build());
  for (int frame = 0; frame < 3; ++frame) s.t.app.update();
  ASSERT_TRUE(s.passes_starting("shadow_directional_").empty()) << "the still cascades are kept";
  s.t.world().spawn(PointLight{.color = Color::white(), .intensity = 1e5f, .range = 20.0f, .shadows_enabled = true},
                    Transform::from_xyz(0, 3, 0));
  s.t.app.update();
  const auto& passes = s.t.null()->frames().back().passes;
  const auto clear = std::find_if(passes.begin(), passes.end(), [](auto& p) { return p.label == "shadow_clear"; });
  ASSERT_NE(clear, passes.end()) << "the new cube map texture is cleared";
  const auto cascades = s.passes_starting("shadow_directional_");
  ASSERT_EQ(cascades.size(), 3u) << "the cleared cascades are drawn again";
  for (auto* p : cascades) {
    EXPECT_GT(p, &*clear) << p->label << " drawn before the clear that empties it";
    EXPECT_FALSE(p->draws.empty()) << p->label;
  }
  EXPECT_EQ(s.passes_starting("shadow_point_").size(), 6u);
  s.t.app.update();
  EXPECT_TRUE(s.passes_starting("shadow_directional_").empty()) << "kept again once drawn";
  EXPECT_TRUE(s.passes_starting("shadow_clear").empty());
  s.t.expect_no_errors();
}

// A draw whose pipeline is still being compiled is left out of its frame, so a map drawn then is drawn
// again in each frame until every one of its draws' pipelines is made, and once more after; pipelines
// that no map draws with being compiled (another pass's, a new material's) leave the maps kept.
TEST(ShadowPasses, OnlyAMapsOwnPipelinesBeingCompiledDrawItAgain) {
  Scene s;
  s.spawn({0, 0, 0});
  const ecs::Entity lamp =
      s.t.world().spawn(PointLight{.color = Color::white(), .intensity = 1e5f, .range = 20.0f, .shadows_enabled = true},
                        Transform::from_xyz(0, 3, 0));
  const auto stats = [&] { return s.t.world().resource<ShadowMapStats>(); };
  const auto drawn_faces = [&] { return s.passes_starting("shadow_point_").size(); };
  s.t.app.update();
  ASSERT_EQ(drawn_faces(), 6u);
  gpu::PipelineId caster_pipeline = 0;
  std::size_t faces_with_caster = 0;
  for (const gpu::RenderPass* face : s.passes_starting("shadow_point_")) {
    if (face->draws.empty()) continue;
    caster_pipeline = face->draws[0].pipeline;
    ++faces_with_caster;
  }
  ASSERT_NE(caster_pipeline, 0u);
  ASSERT_LT(faces_with_caster, 6u) << "some faces see no caster";
  const auto main = s.passes_starting("main");
  ASSERT_FALSE(main.empty());
  ASSERT_FALSE(main[0]->draws.empty());
  const gpu::PipelineId main_pipeline = main[0]->draws[0].pipeline;
  ASSERT_NE(main_pipeline, caster_pipeline);

  s.t.null()->set_compiling({main_pipeline});
  for (int frame = 0; frame < 5; ++frame) {
    s.t.app.update();
    EXPECT_EQ(drawn_faces(), 0u) << "frame " << frame << ": the main pass's pipeline being compiled";
  }

  // The lamp moves while the caster's pipeline is being compiled: every face is drawn, and those with the
  // caster again in each frame until its pipeline is made, then once more.
  s.t.null()->set_compiling({caster_pipeline});
  s.t.world().get_mut<Transform>(lamp)->translation = {0.5f, 3, 0};
  s.t.app.update();
  EXPECT_EQ(drawn_faces(), 6u);
  for (int frame = 0; frame < 3; ++frame) {
    s.t.app.update();
    EXPECT_EQ(drawn_faces(), faces_with_caster) << "frame " << frame << " with the caster's pipeline compiling";
  }
  s.t.null()->set_compiling({});
  s.t.app.update();
  EXPECT_EQ(drawn_faces(), faces_with_caster) << "the frame after its pipeline was made";
  const auto before = stats();
  for (int frame = 0; frame < 3; ++frame) s.t.app.update();
  EXPECT_EQ(stats().drawn, before.drawn) << "still again, nothing is drawn";
  EXPECT_EQ(stats().kept - before.kept, 3u * 6u);
  s.t.expect_no_errors();
}

// Two lamps far apart, each with a caster beside it (the second masked by its own texture): a change
// redraws the maps of the lamp it reaches and keeps the other lamp's; an image that no caster samples
// redraws none, whether it comes or is written in place.
TEST(ShadowPasses, AChangeRedrawsOnlyTheMapsOfTheLampItReaches) {
  Scene s;
  const ecs::Entity near_first = s.spawn({-10, 0, 0});
  auto mask = s.t.images().add(Image::new_fill(4, 4, {255, 255, 255, 255}, TextureFormat::Rgba8UnormSrgb));
  StandardMaterial cut_out;
  cut_out.base_color_texture = mask;
  cut_out.alpha_mode = AlphaMode::mask();
  auto masked = s.t.materials().add(std::move(cut_out));
  const ecs::Entity near_second =
      s.t.world().spawn(Mesh3d{s.box}, MeshMaterial3d<StandardMaterial>{masked}, Transform::from_xyz(10, 0, 0));
  const auto lamp = [&](float x) {
    return s.t.world().spawn(
        PointLight{.color = Color::white(), .intensity = 1e5f, .range = 6.0f, .shadows_enabled = true},
        Transform::from_xyz(x, 3, 0));
  };
  const ecs::Entity first = lamp(-10);
  lamp(10);
  auto other = s.t.images().add(Image::new_fill(4, 4, {10, 20, 30, 255}, TextureFormat::Rgba8UnormSrgb));
  s.t.app.update();
  s.t.app.update();
  ASSERT_EQ(s.passes_starting("shadow_point_").size(), 0u) << "still: every map kept";
  const std::uint8_t black[4 * 4] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* change;
    std::function<void()> apply;
    bool first, second;  // whether the lamp's maps are drawn in the frame after the change
  };
  const Case cases[] = {
      {"the caster by the first lamp moves",
       [&] {
         s.t.world().get_mut<Transform>(near_first)->translation = {-10, 0.2f, 0};
       },
       true, false},
      {"the caster by the second lamp moves",
       [&] {
         s.t.world().get_mut<Transform>(near_second)->translation = {10, 0.2f, 0};
       },
       false, true},
      {"the first lamp moves",
       [&] {
         s.t.world().get_mut<Transform>(first)->translation = {-10, 3.5f, 0};
       },
       true, false},
      {"an image no caster samples comes",
       [&] {
         s.t.images().add(Image::new_fill(2, 2, {1, 2, 3, 255}, TextureFormat::Rgba8UnormSrgb));
       },
       false, false},
      {"an image no caster samples is written in place",
       [&] {
         ASSERT_TRUE(s.t.images().get_mut(other.id())->write_region({{0, 0}, {2, 2}}, black));
       },
       false, false},
      {"the masked caster's texture is written in place",
       [&] {
         ASSERT_TRUE(s.t.images().get_mut(mask.id())->write_region({{0, 0}, {2, 2}}, black));
       },
       false, true},
  };
  for (const Case& c : cases) {
    c.apply();
    s.t.app.update();
    std::size_t first_maps = 0, second_maps = 0;
    for (auto* p : s.passes_starting("shadow_point_"))
      (p->label.starts_with("shadow_point_0_") ? first_maps : second_maps)++;
    EXPECT_EQ(first_maps > 0, c.first) << c.change << ": " << first_maps << " faces of the first lamp";
    EXPECT_EQ(second_maps > 0, c.second) << c.change << ": " << second_maps << " faces of the second lamp";
    s.t.app.update();
    EXPECT_EQ(s.passes_starting("shadow_point_").size(), 0u) << c.change << ": still again, nothing is drawn";
  }
  s.t.expect_no_errors();
}

TEST(CascadeShadowConfigBuilderTest, BoundsGrowFromTheFirstToTheMaximum) {
  const auto c = CascadeShadowConfigBuilder{4, 0.1f, 160.0f, 10.0f, 0.2f}.build();
  ASSERT_EQ(c.bounds.size(), 4u);
  EXPECT_FLOAT_EQ(c.bounds[0], 10.0f);
  EXPECT_FLOAT_EQ(c.bounds[1], 10.0f * std::pow(16.0f, 1.0f / 3.0f));
  EXPECT_FLOAT_EQ(c.bounds[3], 160.0f);
  const auto one = CascadeShadowConfigBuilder{1, 0.1f, 50.0f, 10.0f, 0.2f}.build();
  EXPECT_EQ(one.bounds, std::vector<float>{50.0f});
  const auto none = CascadeShadowConfigBuilder{0, 0.1f, 50.0f, 10.0f, 0.2f}.build();
  EXPECT_EQ(none.bounds.size(), 1u);
}

}  // namespace
