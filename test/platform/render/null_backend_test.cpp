// Host-module paths on the Null back-end: no device, every frame's passes recorded.

#include <cxxabi.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <typeinfo>

#include "engine/audio/audio.hpp"
#include "engine/render/ui_material.hpp"
#include "engine/text/text.hpp"
#include "render_fixture.hpp"

namespace plugin_names {
// Stands outside the anonymous namespace so that its demangled name is a plain qualified path.
// EveryEnginePluginIsNamedForItsType uses it as a template argument and compares that path, inside
// the plugin's type name, with kName character by character.
struct Material {
  static std::string_view fragment_shader() { return "embedded://plugin_names/material.frag"; }
  engine::UiMaterialData data() const { return {}; }
};
}  // namespace plugin_names

namespace {

using namespace engine;

// All four values are logical pixels relative to the parent, before the target's scale factor. On
// a target of scale 2, node_px(2, 3, 4, 5) under a parent at physical (20, 10) lands at (20 + 2*2,
// 10 + 3*2) = (24, 16) with size (8, 10).
Node node_px(float l, float t, float w, float h) {
  return Node{.position_type = PositionType::Absolute,
              .left = Val::px(l),
              .top = Val::px(t),
              .width = Val::px(w),
              .height = Val::px(h)};
}

TEST(RenderNull, RunsWithoutADeviceAndReportsTheAdapter) {
  RenderTestApp t(gpu::Backends::null(), true);
  // Fatal on purpose: null() is dereferenced from here on, so a different back-end has to end the
  // test at this point.
  ASSERT_NE(t.null(), nullptr);
  EXPECT_EQ(t.world().resource<RenderAdapterInfo>().backend, gpu::Backend::Null);
  ASSERT_NE(t.app.render_app(), nullptr);
  t.world().spawn(Camera3d{});
  t.app.update();
  t.app.update();
  // One frame is recorded per update, even though nothing in the scene changes between the two.
  ASSERT_EQ(t.null()->frames().size(), 2u);
  // Every window gets a recording surface; the camera clears it with the ClearColor.
  EXPECT_EQ(t.null()->surface_count(), 1u);
  // Taken after the last update, so it describes the newest frame.
  const auto& pass = t.null()->frames().back().passes.at(0);
  EXPECT_NE(pass.target.surface, 0u);
  // The camera names no clear colour of its own, so the ClearColor resource applies. It still has
  // its default value here, and the pass holds it as linear floats.
  EXPECT_EQ(pass.clear, ClearColor{}.color.to_linear_array());
  t.expect_no_errors();
}

// A window's present mode reaches its surface: waiting for vertical sync or not, changed at run time.
TEST(RenderNull, WindowPresentModeSetsTheSurfacesVerticalSync) {
  RenderTestApp t(gpu::Backends::null(), true);
  t.world().spawn(Camera3d{});
  t.app.update();
  // The id is read once and reused for every mode below, so the loop checks that the existing
  // surface is reconfigured.
  const auto surface = t.null()->frames().back().passes.at(0).target.surface;
  ecs::Entity window{};
  // If several entities matched, the last one visited would win; the test relies on there being
  // one primary window.
  render::detail::for_each<ecs::Entity, ecs::With<PrimaryWindow>>(t.world(), [&](ecs::Entity e) { window = e; });
  // The starting state, before any mode is set: the default present mode waits for vertical sync.
  EXPECT_TRUE(t.null()->surface_vsync(surface));
  // The expected values alternate, starting from the true checked above: false, true, false, true.
  // Each step therefore has to flip the flag, and a mode that was not applied would leave the
  // previous value and fail.
  for (auto [mode, vsync] : {std::pair{PresentMode::Immediate, false}, std::pair{PresentMode::FifoRelaxed, true},
                             std::pair{PresentMode::AutoNoVsync, false}, std::pair{PresentMode::AutoVsync, true}}) {
    // The component is changed in place, and the surface must follow within the single update
    // after it.
    t.world().get_mut<Window>(window)->present_mode = mode;
    t.app.update();
    EXPECT_EQ(t.null()->surface_vsync(surface), vsync) << static_cast<int>(mode);
  }
  t.expect_no_errors();
}

// The sub-app's schedules: RenderStartup once, then per frame ExtractSchedule (with the main world at
// hand) and Render's sets in their order; cameras are mirrored as render entities.
TEST(RenderNull, SubAppRunsItsSchedulesInOrderAndMirrorsCameras) {
  RenderTestApp t(gpu::Backends::null(), true);
  // Shared, because each system stored in the app keeps its own copy of the pointer and so the log
  // stays alive as long as any of them does.
  auto log = std::make_shared<std::vector<std::string>>();
  auto cam = t.world().spawn(Camera2d{});
  t.world().insert_resource(ClearColor{Color::black()});
  // The render sub-app has a world and schedules of its own. The systems are added before the
  // first update, since RenderStartup runs only once and a later addition would miss it.
  auto& rw = t.app.render_app()->world();
  auto& schedules = rw.schedules();
  schedules.entry(RenderStartup).add_systems(ecs::system([log](ecs::World&) { log->push_back("startup"); }));
  // A missing main world, or one without the ClearColor inserted above, is logged under a
  // different word, so the one comparison of the log at the end covers this check too.
  schedules.entry(ExtractSchedule).add_systems(ecs::system([log](ecs::Res<MainWorld> main) {
    log->push_back(main->world && main->world->contains_resource<ClearColor>() ? "extract" : "extract without main");
  }));
  // The three Render systems are added as cleanup, queue, commands, which is not the order
  // expected of them. Only the ordering of the sets can produce the expected log; insertion order
  // cannot.
  schedules.entry(Render).add_systems(
      ecs::system([log](ecs::World&) { log->push_back("cleanup"); }).in_set(RenderSet::Cleanup));
  schedules.entry(Render).add_systems(
      ecs::system([log](ecs::World&) { log->push_back("queue"); }).in_set(RenderSet::Queue));
  schedules.entry(Render).add_systems(
      ecs::system([log](ecs::World&) { log->push_back("commands"); }).in_set(RenderSet::ExtractCommands));
  t.app.update();
  t.app.update();
  // Nine entries: one startup, then extract, commands, queue and cleanup for each of the two
  // updates.
  EXPECT_EQ(*log, (std::vector<std::string>{"startup", "extract", "commands", "queue", "cleanup", "extract", "commands",
                                            "queue", "cleanup"}));
  // The link is checked in both directions: the map leads from the main world's camera to its
  // render entity, and MainEntity on that entity leads back.
  auto mirrored = rw.resource<RenderEntityMap>().get(cam);
  ASSERT_TRUE(mirrored);
  EXPECT_EQ(rw.get<MainEntity>(*mirrored)->entity, cam);
}

TEST(RenderNull, BackendOverrideFromEnvironmentWins) {
  ::setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
  // Vulkan is asked for in code while the variable says null. The variable is set only around this
  // constructor, so the choice has to be made during construction, and tests that run later in the
  // same process do not inherit it.
  RenderTestApp t(gpu::Backends::vulkan());
  ::unsetenv("SKARVENDEL_GPU_BACKEND");
  EXPECT_EQ(t.world().resource<RenderAdapterInfo>().backend, gpu::Backend::Null);
  EXPECT_NE(t.null(), nullptr);
}

TEST(RenderNull, CamerasRunInOrderWithTheirClearsAndInactiveOnesAreSkipped) {
  RenderTestApp t(gpu::Backends::null(), true);
  t.world().insert_resource(ClearColor{Color::linear_rgba(0.25f, 0.5f, 0.75f, 1)});
  // The cameras are spawned with orders 2, -1, 0 and 5, so spawn order and draw order differ. The
  // one with order 0 is inactive.
  Camera a;
  a.order = 2;
  a.clear_color = ClearColorConfig::custom(Color::linear_rgba(1, 0, 0, 1));
  Camera b;
  b.order = -1;
  Camera c;
  c.order = 0;
  c.is_active = false;
  Camera d;
  d.order = 5;
  d.clear_color = ClearColorConfig::none();
  t.world().spawn(Camera2d{}, std::move(a));
  t.world().spawn(Camera2d{}, std::move(b));
  t.world().spawn(Camera2d{}, std::move(c));
  t.world().spawn(Camera3d{}, std::move(d));
  t.app.update();
  // Sorted by order, what remains is b (-1), a (2), d (5). Pass 0 has no colour of its own and
  // takes the ClearColor resource, pass 1 has the custom red, and pass 2 has no clear value at
  // all, which is different from clearing to black.
  const auto& passes = t.null()->frames().back().passes;
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[0].clear, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1}));
  EXPECT_EQ(passes[1].clear, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_FALSE(passes[2].clear.has_value());
}

TEST(RenderNull, CameraTargetInfoAndProjectionFollowTheTarget) {
  RenderTestApp t(gpu::Backends::null(), true);
  auto target = t.images().add(Image::new_render_target(320, 180, TextureFormat::Rgba8UnormSrgb));
  Camera img_cam;
  img_cam.target = RenderTarget::image(target, 2.0f);
  auto c2 = t.world().spawn(Camera2d{}, std::move(img_cam));
  auto c3 = t.world().spawn(Camera3d{});
  t.app.update();
  // The size is kept in physical pixels next to the scale factor, not divided by it.
  EXPECT_EQ(*t.world().get<CameraTargetInfo>(c2), (CameraTargetInfo{320, 180, 2.0f}));
  EXPECT_EQ(*t.world().get<CameraTargetInfo>(c3), (CameraTargetInfo{160, 90, 1.0f}));
  EXPECT_EQ(t.world().get<Projection>(c2)->kind, Projection::Kind::Orthographic);
  // The orthographic area is in logical units: 320 physical pixels / 2.0 = 160.
  EXPECT_FLOAT_EQ(t.world().get<Projection>(c2)->orthographic_values.area_width, 160.0f);
  EXPECT_EQ(t.world().get<Projection>(c3)->kind, Projection::Kind::Perspective);
  EXPECT_FLOAT_EQ(t.world().get<Projection>(c3)->perspective_values.aspect_ratio, 160.0f / 90.0f);
  // A still scene leaves the values unchanged (no change marks).
  const auto tick = t.world().cell<CameraTargetInfo>(c3).ticks->changed;
  // The tick saved before this update must survive it. Writing the component every frame, even
  // with an equal value, would mark it as changed and wake whatever reacts to changes.
  t.app.update();
  EXPECT_EQ(t.world().cell<CameraTargetInfo>(c3).ticks->changed, tick);
}

// Layout of absolute nodes: offsets and sizes in px, percent of the parent, automatic image sizes,
// the target's scale factor, hidden subtrees, and the stacking order.
TEST(RenderNull, InterfaceNodesAreLaidOutAndStacked) {
  RenderTestApp t(gpu::Backends::null(), true);
  auto& w = t.world();
  auto target = t.images().add(Image::new_render_target(200, 100, TextureFormat::Rgba8UnormSrgb));
  auto icon = t.images().add(Image::new_fill(12, 6, Rgba8{1, 2, 3, 255}, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target, 2.0f);  // 100 x 50 logical
  // None of the nodes below names a camera, so they all go to this one because of
  // IsDefaultUiCamera, and percentages resolve against its 100 x 50 logical size.
  auto camera = w.spawn(Camera2d{}, std::move(cam), IsDefaultUiCamera{});
  w.spawn(Camera3d{});  // the window's camera, not the default UI camera here

  auto root = w.spawn(Node{.position_type = PositionType::Absolute,
                           .left = Val::percent(10),
                           .top = Val::px(5),
                           .width = Val::percent(50),
                           .height = Val::percent(50)},
                      BackgroundColor{Color::linear_rgba(1, 0, 0, 1)});
  auto child =
      w.spawn(node_px(2, 3, 4, 5), BackgroundColor{Color::linear_rgba(0, 1, 0, 1)}, ZIndex{1}, ecs::ChildOf{root});
  // No width or height: the size comes from the 12 x 6 icon, which the scale factor turns into 24
  // x 12 physical pixels.
  auto sibling = w.spawn(Node{.position_type = PositionType::Absolute}, ImageNode{icon}, ecs::ChildOf{root});
  auto hidden = w.spawn(Node{.width = Val::px(1), .height = Val::px(1), .display = Display::None},
                        BackgroundColor{Color::white()}, ecs::ChildOf{root});
  // Has no Display::None itself; it must become invisible through its parent.
  auto under_hidden = w.spawn(node_px(0, 0, 1, 1), BackgroundColor{Color::white()}, ecs::ChildOf{hidden});
  // GlobalZIndex takes the node out of its parent's place in the stack but not out of its layout.
  // It is still positioned from child's corner, yet is drawn below root.
  auto lifted = w.spawn(node_px(0, 0, 2, 2), BackgroundColor{Color::linear_rgba(0, 0, 1, 1)}, GlobalZIndex{-1},
                        ecs::ChildOf{child});
  auto top = w.spawn(node_px(90, 40, 10, 10), BackgroundColor{Color::white()}, GlobalZIndex{3});
  t.app.update();

  // Returns a copy, and dereferences without a check, so it may only be used on entities that have
  // a ComputedNode after the update.
  auto cn = [&](ecs::Entity e) { return *w.get<ComputedNode>(e); };
  // Root: left 10% of 100, top 5, size 50 x 25 logical; doubled into physical pixels.
  EXPECT_EQ(cn(root).position, (Vec2{20, 10}));
  // Half of 100 x 50 is 50 x 25 logical, times 2.
  EXPECT_EQ(cn(root).size, (Vec2{100, 50}));
  EXPECT_EQ(cn(root).camera, camera);
  EXPECT_EQ(cn(child).position, (Vec2{24, 16}));
  EXPECT_EQ(cn(child).size, (Vec2{8, 10}));
  EXPECT_EQ(cn(sibling).size, (Vec2{24, 12})) << "automatic size of an image node is its image's";
  EXPECT_FALSE(cn(hidden).visible);
  EXPECT_FALSE(cn(under_hidden).visible);
  EXPECT_EQ(cn(lifted).position, (Vec2{24, 16}));
  // Stacking: lifted (global -1), root, sibling (z 0), child (z 1), top (global 3).
  EXPECT_LT(cn(lifted).stack_index, cn(root).stack_index);
  EXPECT_LT(cn(root).stack_index, cn(sibling).stack_index);
  EXPECT_LT(cn(sibling).stack_index, cn(child).stack_index);
  EXPECT_LT(cn(child).stack_index, cn(top).stack_index);

  // The recorded pass of the image camera draws the visible nodes in that order.
  const auto& passes = t.null()->frames().back().passes;
  // The window's Camera3d records a pass as well, but onto a surface. A pass with a target texture
  // is the image camera's.
  const gpu::RenderPass* image_pass = nullptr;
  for (auto& p : passes)
    if (p.target.texture) image_pass = &p;
  ASSERT_NE(image_pass, nullptr);
  // Seven nodes are spawned, and the hidden one and its child draw nothing, which leaves five
  // quads.
  ASSERT_EQ(image_pass->quads.size(), 5u);
  EXPECT_EQ(image_pass->quads[0].color, (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(image_pass->quads[1].color, (std::array<float, 4>{1, 0, 0, 1}));
  // The image node is recognised by its texture, the other quads by their colour or place.
  EXPECT_NE(image_pass->quads[2].texture, 0u);
  EXPECT_EQ(image_pass->quads[3].color, (std::array<float, 4>{0, 1, 0, 1}));
  // Node top spans 90 to 100 by 40 to 50 logical, so its quad runs from x 180 to 200 and from y 80
  // to 100 in physical pixels.
  EXPECT_EQ(image_pass->quads[4].x0, 180.0f);
  EXPECT_EQ(image_pass->quads[4].y1, 100.0f);
}

TEST(RenderNull, WriteRegionUploadsOnlyItsRectangle) {
  RenderTestApp t(gpu::Backends::null());
  auto h = t.images().add(Image::new_fill(16, 16, Rgba8{9, 9, 9, 255}, TextureFormat::Rgba8UnormSrgb));
  t.app.update();
  auto* null = t.null();
  // Zero serves as "not found". The texture is looked up by its width of 16, as the back-end may
  // hold others.
  gpu::TextureId id = 0;
  for (auto i : null->texture_ids())
    if (null->texture_desc(i)->width == 16) id = i;
  ASSERT_NE(id, 0u);
  EXPECT_EQ(null->writes(id), (std::vector<gpu::Rect>{{0, 0, 16, 16}}));
  // The region's maximum corner is exclusive: from (5, 6) to (8, 8) is 3 x 2 texels of 4 bytes, 24
  // bytes in all. The recorded gpu::Rect holds a corner and a size instead, hence {5, 6, 3, 2}
  // below.
  std::vector<std::uint8_t> texels(3 * 2 * 4, 200);
  ASSERT_TRUE(t.images().get_mut(h)->write_region(URect{{5, 6}, {8, 8}}, texels));
  ASSERT_TRUE(t.images().get_mut(h)->write_region(URect{{0, 0}, {1, 1}}, std::vector<std::uint8_t>(4, 1)));
  t.app.update();
  // The two regions stay separate and in the order written. Merging them into one bounding
  // rectangle would upload texels nobody touched.
  EXPECT_EQ(null->writes(id), (std::vector<gpu::Rect>{{0, 0, 16, 16}, {5, 6, 3, 2}, {0, 0, 1, 1}}));
  auto bytes = *null->read_texture(id);
  // Texel (5, 6) is the first one of the written region, at byte (6 * 16 + 5) * 4 = 404. Its left
  // neighbour at byte 400 must still hold the original fill.
  EXPECT_EQ(bytes[(6 * 16 + 5) * 4], 200);
  EXPECT_EQ(bytes[(6 * 16 + 4) * 4], 9);
  // Replacing the whole image uploads it whole; removing it frees the texture.
  *t.images().get_mut(h) = Image::new_fill(16, 16, Rgba8{}, TextureFormat::Rgba8UnormSrgb);
  t.app.update();
  EXPECT_EQ(null->writes(id).back(), (gpu::Rect{0, 0, 16, 16}));
  // Removed by id while h is still held, so it is the removal of the asset, not the end of its
  // last handle, that frees the texture.
  t.images().remove(h.id());
  t.app.update();
  EXPECT_FALSE(null->has_texture(id));
  t.expect_no_errors();
}

// The upload budget: 100 MiB of images under 32 MiB a frame go up over four frames in the order they
// were added, all of them; unlimited, in one; one image larger than the budget goes alone.
TEST(RenderNull, TheUploadBudgetSpreadsImagesOverFramesInTheirOrder) {
  constexpr std::uint32_t kSide = 1024;  // 4 MiB of RGBA8
  constexpr std::uint64_t kMiB = 1u << 20;
  // The fill values of the uploaded images of the given width, in texture order.
  auto uploaded = [](RenderTestApp& t, std::uint32_t width) {
    std::vector<int> out;
    // The first byte is the red channel, which the fills below set to the image's index, so the
    // result shows which images arrived and in what order.
    for (auto id : t.null()->texture_ids())
      if (t.null()->texture_desc(id)->width == width) out.push_back((*t.null()->read_texture(id))[0]);
    return out;
  };
  // Gives 0, 1, ... n - 1, the red values expected when n images go up in the order they were
  // added.
  auto first = [](int n) {
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
    return v;
  };
  {
    RenderTestApp t(gpu::Backends::null());
    // Keeps a handle to each image while it waits for its turn to be uploaded.
    std::vector<Handle<Image>> held;
    t.world().insert_resource(RenderAssetUploadBudget::bytes(32 * kMiB));
    for (std::uint8_t i = 0; i < 25; ++i)
      held.push_back(t.images().add(Image::new_fill(kSide, kSide, Rgba8{i, 0, 0, 255}, TextureFormat::Rgba8UnormSrgb)));
    std::vector<std::size_t> per_frame;
    // Runs two frames more than the upload needs, to show that the count stays at 25 and nothing
    // goes up twice.
    for (int frame = 0; frame < 6; ++frame) {
      t.app.update();
      per_frame.push_back(uploaded(t, kSide).size());
    }
    // Running totals, not counts per frame: 32 MiB / 4 MiB = 8 images a frame, and the fourth
    // frame takes the one left over.
    EXPECT_EQ(per_frame, (std::vector<std::size_t>{8, 16, 24, 25, 25, 25}));
    EXPECT_EQ(uploaded(t, kSide), first(25)) << "every image, in the order added";
    t.expect_no_errors();
  }
  {
    RenderTestApp t(gpu::Backends::null());
    std::vector<Handle<Image>> held;
    // No budget resource is inserted in this block, so this covers the default behaviour.
    for (std::uint8_t i = 0; i < 25; ++i)
      held.push_back(t.images().add(Image::new_fill(kSide, kSide, Rgba8{i, 0, 0, 255}, TextureFormat::Rgba8UnormSrgb)));
    t.app.update();
    EXPECT_EQ(uploaded(t, kSide).size(), 25u) << "unlimited: all in one frame";
  }
  {
    RenderTestApp t(gpu::Backends::null());
    std::vector<Handle<Image>> held;
    t.world().insert_resource(RenderAssetUploadBudget::bytes(32 * kMiB));
    // 2048 x 5120 x 4 bytes is 40 MiB, above the 32 MiB budget. If an image had to fit the budget,
    // this one would wait forever and block those behind it. Its width also lets uploaded() tell
    // it from the small image.
    held.push_back(t.images().add(Image::new_fill(2048, 5120, Rgba8{7, 0, 0, 255}, TextureFormat::Rgba8UnormSrgb)));
    held.push_back(t.images().add(Image::new_fill(kSide, kSide, Rgba8{0, 0, 0, 255}, TextureFormat::Rgba8UnormSrgb)));
    t.app.update();
    EXPECT_EQ(uploaded(t, 2048), std::vector<int>{7}) << "larger than the budget: it goes, alone";
    EXPECT_TRUE(uploaded(t, kSide).empty());
    t.app.update();
    EXPECT_EQ(uploaded(t, kSide).size(), 1u);
    // Back to unlimited: a burst goes up at once.
    t.world().insert_resource(RenderAssetUploadBudget::unlimited());
    // Twelve images are 48 MiB, more than the former budget allowed in a frame. With the small one
    // already uploaded, the total becomes 13.
    for (std::uint8_t i = 0; i < 12; ++i)
      held.push_back(t.images().add(Image::new_fill(kSide, kSide, Rgba8{i, 0, 0, 255}, TextureFormat::Rgba8UnormSrgb)));
    t.app.update();
    EXPECT_EQ(uploaded(t, kSide).size(), 13u);
    t.expect_no_errors();
  }
}

TEST(RenderNull, ScreenshotOfATargetThatIsNotThereIsDroppedQuietly) {
  // The app is built without a window, so the screenshot has no target to read.
  RenderTestApp t(gpu::Backends::null());
  auto e = t.world().spawn(Screenshot::primary_window());
  int captured = 0;
  // Attached before the update, because the screenshot entity is gone by the end of it. The entity
  // has to be despawned even though nothing was captured; otherwise the request would linger.
  t.world().add_entity_observer(e, [&captured](ecs::On<ScreenshotCaptured>) { ++captured; });
  t.app.update();
  EXPECT_FALSE(t.world().is_alive(e));
  EXPECT_EQ(captured, 0);
}

TEST(RenderNull, ScreenshotOfAnImageTriggersOnItsEntity) {
  RenderTestApp t(gpu::Backends::null());
  auto target = t.images().add(Image::new_render_target(8, 4, TextureFormat::Rgba8UnormSrgb));
  // Gives the new render target a frame of its own before a screenshot asks for it.
  t.app.update();
  auto e = t.world().spawn(Screenshot::image(target));
  std::optional<Image> got;
  // The image is copied out of the event here, since the entity that carries it does not outlive
  // the update.
  t.world().add_entity_observer(e, [&got](ecs::On<ScreenshotCaptured> c) { got = c->image; });
  t.app.update();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size.width, 8u);
  EXPECT_EQ(got->format, TextureFormat::Rgba8UnormSrgb);
  // Rows are tightly packed: 8 x 4 texels of 4 bytes make 128 bytes, with no row padding.
  EXPECT_EQ(got->data->size(), 8u * 4 * 4);
  EXPECT_FALSE(t.world().is_alive(e));
}

TEST(RenderErrors, HandlerChoosesWhatHappens) {
  struct Case {
    RenderErrorPolicy policy;
    bool exits;
  };
  for (auto c : {Case{RenderErrorPolicy::Ignore, false}, Case{RenderErrorPolicy::Shutdown, true},
                 Case{RenderErrorPolicy::StopRendering, false}}) {
    App app;
    app.add_plugins(AssetPlugin{}, ImagePlugin{});
    // No back-end allowed: the renderer cannot be made, reported on the first frame.
    app.add_plugins(RenderPlugin{GpuSettings{gpu::Backends{}, PowerPreference::None, false}}, CameraPlugin{});
    std::vector<RenderError> seen;
    // The handler's return value is the policy applied to the error, so each case differs only in
    // what is returned here.
    set_render_error_handler(app, [&](const RenderError& e, ecs::World&) {
      seen.push_back(e);
      return c.policy;
    });
    app.update();
    // Fatal, because the next lines index the first error.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, RenderErrorKind::Internal);
    EXPECT_NE(seen[0].message.find("no renderer"), std::string::npos);
    auto exit = app.should_exit();
    // Only Shutdown may ask the app to exit, and it must do so as an error. Ignore and
    // StopRendering leave the app running.
    EXPECT_EQ(exit.has_value() && exit->is_error(), c.exits);
    // The renderer is still missing in this second frame; whatever the policy, the failure must
    // not be reported again.
    app.update();
    EXPECT_EQ(seen.size(), 1u) << "reported once";
  }
}

TEST(RenderPlugins, DefaultPluginsEndWithTheRenderPlugins) {
  auto names = default_plugins().names();
  // A name that is not found gives names.size(), one past the last valid position. Each name is
  // therefore checked against the size before its order is compared.
  auto pos = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  const std::string_view order[] = {
      "engine::time::TimePlugin", WindowPlugin::kName, AssetPlugin::kName, ImagePlugin::kName,
      RenderPlugin::kName,        CameraPlugin::kName, UiPlugin::kName,    ScreenshotPlugin::kName};
  for (std::size_t i = 0; i < std::size(order); ++i) {
    ASSERT_LT(pos(order[i]), static_cast<std::ptrdiff_t>(names.size())) << order[i];
    // The first entry has no predecessor to compare with.
    if (i) {
      EXPECT_LT(pos(order[i - 1]), pos(order[i])) << order[i];
    }
  }
}

// A plugin is named by the full path of its type, so the name says which module (folder and
// namespace) adds it.
TEST(RenderPlugins, EveryEnginePluginIsNamedForItsType) {
  auto group =
      default_plugins().add(ManualTimePlugin{}).add(AudioPlugin{}).add(UiMaterialPlugin<plugin_names::Material>{});
  // Meshes come before rendering, the standard material after it.
  const auto names = group.names();
  auto at = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  // Read together with the next two lines, this also proves presence: a missing plugin would get
  // position names.size(), and the chain mesh < render < standard material < size could not hold.
  EXPECT_LT(at(MeshPlugin::kName), at(RenderPlugin::kName));
  EXPECT_LT(at(RenderPlugin::kName), at(PbrPlugin::kName));
  EXPECT_LT(at(PbrPlugin::kName), static_cast<std::ptrdiff_t>(names.size()));
  EXPECT_LT(at(TextPlugin::kName), static_cast<std::ptrdiff_t>(names.size()));
  EXPECT_LT(at(UiMaterialPlugin<plugin_names::Material>::kName), static_cast<std::ptrdiff_t>(names.size()));
  // Taking the entries moves out of the group, so its names are read beforehand.
  auto entries = std::move(group).take();
  ASSERT_GE(entries.size(), 16u);
  for (auto& entry : entries) {
    // Bound as a reference to the base class: typeid on a reference to a polymorphic type yields
    // the type of the object behind it, so every plugin reports its own class rather than Plugin.
    const Plugin& plugin = *entry.plugin;
    int status = -1;
    // __cxa_demangle returns a buffer allocated with malloc, so it must be released with std::free
    // and not delete. On failure it returns null and sets a non-zero status, which is why the
    // status is asserted before the text is used.
    std::unique_ptr<char, void (*)(void*)> type(abi::__cxa_demangle(typeid(plugin).name(), nullptr, nullptr, &status),
                                                std::free);
    ASSERT_EQ(status, 0) << entry.name;
    // Three names must agree: the one stored in the group's entry, the demangled type, and what
    // the plugin itself returns.
    EXPECT_EQ(entry.name, type.get());
    EXPECT_EQ(entry.name, plugin.name());
  }
}

}  // namespace

namespace {

// Resident memory of this process in bytes, from /proc/self/statm.
std::size_t resident_bytes() {
  // The file's first two fields are the total and the resident size, both counted in pages. If it
  // cannot be read, both stay 0 and the function returns 0.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  // With 4096-byte pages, for example, 2560 resident pages are 10 MiB.
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A long offscreen run: an image-target camera with an interface node and a text-free quad, 10,000
// frames. The back-end keeps the last frames only (and the buffer and texture writes of those), so its
// record and the process's memory hold flat after the first frames.
TEST(RenderNull, ALongOffscreenRunHoldsItsMemoryFlat) {
  RenderTestApp t(gpu::Backends::null());
  ASSERT_NE(t.null(), nullptr);
  auto target = t.images().add(Image::new_render_target(64, 64, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  auto camera = t.world().spawn(Camera2d{}, std::move(cam));
  // Tied to the camera explicitly, so every frame has interface work to record.
  t.world().spawn(node_px(4, 4, 16, 16), BackgroundColor{Color::srgb(1, 0, 0)}, UiTargetCamera{camera});
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) t.app.update();
  };
  // Warm-up: the back-end's record and any buffers that grow at first reach their steady size
  // before the baseline is taken.
  frames(1000);
  const std::size_t kept = t.null()->frames().size();
  const std::size_t writes = t.null()->buffer_writes().size();
  const std::size_t before = resident_bytes();
  frames(9000);
  // The counter covers every frame rendered, 1000 + 9000, while frames() holds only the retained
  // ones.
  EXPECT_EQ(t.null()->frame_count(), 10000u);
  EXPECT_EQ(t.null()->frames().size(), kept) << "the record keeps the last frames only";
  EXPECT_LE(kept, gpu::NullRenderer::Options{}.kept_frames);
  // The number of writes can differ a little between frames, so a fixed slack is allowed. Growth
  // with each frame would pass it long before 9000 frames.
  EXPECT_LE(t.null()->buffer_writes().size(), writes + 64) << "buffer writes of old frames are forgotten";
  const std::size_t after = resident_bytes();
  std::printf("resident memory after 1,000 frames: %zu KiB, after 10,000: %zu KiB\n", before / 1024, after / 1024);
  // One MiB over 9000 frames is about 116 bytes a frame, so even a small steady growth per frame
  // fails. The unsigned difference in the message is only computed on failure, when after is the
  // larger value.
  EXPECT_LT(after, before + 1024 * 1024) << "memory grew by " << (after - before) / 1024 << " KiB";
  // Guards the call to back() on the next line.
  ASSERT_FALSE(t.null()->frames().empty());
  EXPECT_FALSE(t.null()->frames().back().passes.empty()) << "the last frame is still there to inspect";
  t.expect_no_errors();
}

}  // namespace
