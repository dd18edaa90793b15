// Interface layout and text per frame, on the Null back-end:
//   layout_1000_nodes: the post-update schedule (cameras, layout) over 1,000 nodes in nested rows and
//   columns with padding, borders, gaps, percentages and a clip; frame_1000_nodes: a whole frame with
//   their extraction and recorded draw (a fixed number of frames, since the Null back-end keeps every
//   frame's record).
//   shape_10000_glyphs: shaping, line breaking at 800 px and arranging 10,000 glyphs of running text.
//   text_frame_10000_glyphs: the post-update schedule over 100 text nodes of 100 glyphs each, every
//   text changed each frame (all shaped, laid out and arranged again); "atlas_upload_rects" counts the
//   rectangles written to the atlas after the first frame, which stays 0 since only new glyphs are.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "engine/asset/asset.hpp"
#include "engine/engine.hpp"
#include "engine/render/render.hpp"
#include "engine/text/shaping.hpp"
#include "engine/text/text.hpp"

namespace {

using namespace engine;

struct BenchApp {
  App app;
  BenchApp() {
    app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{});
    app.add_plugins(AssetPlugin{}, ImagePlugin{});
    app.add_plugins(RenderPlugin{GpuSettings{gpu::Backends::null(), PowerPreference::None, false}}, CameraPlugin{},
                    UiPlugin{}, ScreenshotPlugin{}, TextPlugin{});
    auto target = app.world().resource_mut<Assets<Image>>().add(
        Image::new_render_target(1920, 1080, TextureFormat::Rgba8UnormSrgb));
    Camera cam;
    cam.target = RenderTarget::image(target);
    app.world().spawn(Camera2d{}, std::move(cam));
  }
};

// 1,000 nodes: a clipped root column of 40 rows, each with a label box and 23 cells.
void spawn_grid(ecs::World& w) {
  Node root{.position_type = PositionType::Absolute,
            .width = Val::percent(100),
            .height = Val::percent(100),
            .flex_direction = FlexDirection::Column,
            .padding = UiRect::all(Val::px(8)),
            .row_gap = Val::px(2),
            .overflow = Overflow::clip()};
  auto r = w.spawn(std::move(root), BackgroundColor{Color::black()});
  for (int row = 0; row < 40; ++row) {
    auto line = w.spawn(Node{.height = Val::px(24),
                             .align_items = AlignItems::Center,
                             .padding = UiRect::all(Val::px(1)),
                             .border = UiRect::all(Val::px(1)),
                             .column_gap = Val::px(3)},
                        BorderColor{Color::white()}, ecs::ChildOf{r});
    for (int c = 0; c < 24; ++c)
      w.spawn(Node{.width = c == 0 ? Val::percent(10) : Val::px(60),
                   .height = Val::percent(80),
                   .justify_content = JustifyContent::Center},
              BackgroundColor{Color::linear_rgba(0.1f * (c % 10), 0.5f, 0.2f, 1)}, ecs::ChildOf{line});
  }
}

void layout_1000_nodes(benchmark::State& state) {
  BenchApp b;
  spawn_grid(b.app.world());
  b.app.update();
  for (auto _ : state) b.app.world().run_schedule(PostUpdate);
  state.SetItemsProcessed(state.iterations() * 1001);
}
BENCHMARK(layout_1000_nodes)->Unit(benchmark::kMicrosecond);

void frame_1000_nodes(benchmark::State& state) {
  BenchApp b;
  spawn_grid(b.app.world());
  b.app.update();
  for (auto _ : state) b.app.update();
  state.SetItemsProcessed(state.iterations() * 1001);
}
BENCHMARK(frame_1000_nodes)->Unit(benchmark::kMicrosecond)->Iterations(300);

std::string running_text(std::size_t chars) {
  static const char* words[] = {"the", "quick", "brown", "fox",     "jumps",   "over", "a",     "lazy",
                                "dog", "while", "seven", "wizards", "quietly", "hex",  "their", "foes"};
  std::string s;
  for (std::size_t i = 0; s.size() < chars; ++i) {
    s += words[i % std::size(words)];
    s += ' ';
  }
  s.resize(chars);
  return s;
}

void shape_10000_glyphs(benchmark::State& state) {
  auto face = *FontFace::open(default_font());
  const std::string text = running_text(10'000);
  std::size_t glyphs = 0;
  for (auto _ : state) {
    auto shaped = shape_text(*face, text, 16.0f);
    auto lines = break_lines(shaped, 800.0f);
    for (auto& l : lines) benchmark::DoNotOptimize(arrange_line(shaped, l));
    glyphs = shaped.glyph_count();
  }
  state.counters["glyphs"] = static_cast<double>(glyphs);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(glyphs));
}
BENCHMARK(shape_10000_glyphs)->Unit(benchmark::kMicrosecond);

void text_frame_10000_glyphs(benchmark::State& state) {
  BenchApp b;
  auto& w = b.app.world();
  std::vector<ecs::Entity> nodes;
  for (int i = 0; i < 100; ++i)
    nodes.push_back(w.spawn(Node{.position_type = PositionType::Absolute,
                                 .left = Val::px(float(i % 4) * 480),
                                 .top = Val::px(float(i / 4) * 42),
                                 .width = Val::px(470)},
                            Text(running_text(100)), TextFont{.font_size = 14}));
  b.app.update();
  // Without the render world's extraction the atlas pages keep every rectangle written to them.
  auto written = [&] {
    std::size_t n = 0;
    const auto& atlas = w.resource<GlyphAtlas>();
    for (std::uint32_t p = 0; p < atlas.page_count(); ++p)
      n += w.resource<Assets<Image>>().get(atlas.page(p))->dirty_regions.size();
    return n;
  };
  const std::size_t before = written();
  std::uint64_t frame = 0;
  for (auto _ : state) {
    // A different text each frame, made of glyphs seen before.
    ++frame;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      auto& t = w.get_mut<Text>(nodes[i])->text;
      std::rotate(t.begin(), t.begin() + static_cast<std::ptrdiff_t>((frame + i) % 7 + 1), t.end());
    }
    w.run_schedule(PostUpdate);
  }
  state.counters["atlas_upload_rects"] = static_cast<double>(written() - before);
  state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(text_frame_10000_glyphs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
