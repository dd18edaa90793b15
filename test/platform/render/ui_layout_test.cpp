// Interface layout against hand-worked rectangles: rows and columns nested, justification and
// alignment, gaps, padding, borders, display none, percent and viewport sizes at two canvas scales,
// clipping; and what the clip does to the quads that are drawn.

#include <functional>
#include <map>
#include <string>

#include "render_fixture.hpp"

namespace {

using namespace engine;

// A wanted rectangle: top left corner and size, in absolute canvas coordinates rather than
// relative to the parent. In the absolute-children case the grandchild, at offset 1, 1 in a child
// placed at 7, 12, is therefore expected at 8, 13.
struct Expected {
  float x, y, w, h;
  // When false, the test checks the visible flag alone and skips the four numbers, so the zeros
  // given for hidden nodes are placeholders and not expectations.
  bool visible = true;
};

using Named = std::map<std::string, ecs::Entity>;

// One row of the layout table: build fills a fresh world and returns the entities by name, and
// want lists the rectangles to check under the same names. Each name in want must be among those
// returned, since the lookup uses at() and throws otherwise; nodes returned but not listed in want
// go unchecked.
struct LayoutCase {
  const char* name;
  float scale;  // the canvas: 200 x 100 physical pixels at this scale factor
  // Runs long after cases() has returned, so the lambdas stored here capture nothing and hold no
  // reference to its locals.
  std::function<Named(ecs::World&)> build;
  std::map<std::string, Expected> want;  // physical pixels
};

// Takes a node out of its parent's flow and places it by offsets from the parent's padding box, or
// from the canvas for a root. The values are logical pixels: on a canvas at scale 2, a left of 10
// lands on physical pixel 20.
Node abs_px(float l, float t, float w, float h) {
  return Node{.position_type = PositionType::Absolute,
              .left = Val::px(l),
              .top = Val::px(t),
              .width = Val::px(w),
              .height = Val::px(h)};
}
// Leaves the position type at its default, so the node takes its place in the parent's flow, in
// the order in which the siblings are spawned.
Node sized(float w, float h) { return Node{.width = Val::px(w), .height = Val::px(h)}; }

// Builds the table of cases. Several siblings are spawned inside the braced list of a Named; such
// a list is evaluated from left to right, so its written order is the flow order, although the map
// itself sorts by name. Reordering the entries would move the rectangles.
std::vector<LayoutCase> cases() {
  std::vector<LayoutCase> out;
  out.push_back(
      {"row with border, padding, gaps and centred items",
       1,
       [](ecs::World& w) {
         // The items and two gaps use 20 + 6 + 30 + 6 + 10 = 72 of the 138 across, so nothing has
         // to shrink: a starts at 16, b at 16 + 20 + 6 = 42, c at 42 + 30 + 6 = 78. Down, each is
         // centred in the 48: a at 11 + (48 - 10) / 2 = 30, b at 15, c at 25.
         Node root = abs_px(10, 5, 150, 60);
         root.padding = UiRect::all(Val::px(4));
         root.border = UiRect::all(Val::px(2));
         root.column_gap = Val::px(6);
         root.align_items = AlignItems::Center;
         auto r = w.spawn(std::move(root));
         // Content box: (16, 11) 138 x 48.
         return Named{{"root", r},
                      {"a", w.spawn(sized(20, 10), ecs::ChildOf{r})},
                      {"b", w.spawn(sized(30, 40), ecs::ChildOf{r})},
                      {"c", w.spawn(sized(10, 20), ecs::ChildOf{r})}};
       },
       {{"root", {10, 5, 150, 60}}, {"a", {16, 30, 20, 10}}, {"b", {42, 15, 30, 40}}, {"c", {78, 25, 10, 20}}}});
  out.push_back({"column centred on its main axis stretches automatic widths",
                 1,
                 [](ecs::World& w) {
                   Node root = abs_px(0, 0, 100, 100);
                   root.flex_direction = FlexDirection::Column;
                   root.justify_content = JustifyContent::Center;
                   root.row_gap = Val::px(10);
                   auto r = w.spawn(std::move(root));
                   // With no width set, a is stretched over the column's 100, while b keeps its
                   // own 50. Down the column, b starts at 20 + 20 + 10 = 50.
                   return Named{{"a", w.spawn(Node{.height = Val::px(20)}, ecs::ChildOf{r})},
                                {"b", w.spawn(sized(50, 30), ecs::ChildOf{r})}};
                 },
                 // 60 of 100 used: the group starts at 20.
                 {{"a", {0, 20, 100, 20}}, {"b", {0, 50, 50, 30}}}});
  out.push_back({"nested row and column sized by their content",
                 1,
                 [](ecs::World& w) {
                   // No size is given here, so the root wraps its children: 5 + 30 + 40 + 5 = 80
                   // across and 5 + 40 + 5 = 50 down, where the 40 high box decides the height.
                   // Inside the column, x2 starts at 5 + 10 + 2 = 17.
                   auto r = w.spawn(Node{.position_type = PositionType::Absolute, .padding = UiRect::all(Val::px(5))});
                   auto col =
                       w.spawn(Node{.flex_direction = FlexDirection::Column, .row_gap = Val::px(2)}, ecs::ChildOf{r});
                   return Named{{"root", r},
                                {"col", col},
                                {"x1", w.spawn(sized(30, 10), ecs::ChildOf{col})},
                                {"x2", w.spawn(sized(20, 15), ecs::ChildOf{col})},
                                {"box", w.spawn(sized(40, 40), ecs::ChildOf{r})}};
                 },
                 // The column is 30 x 27 by its content and stretched to the row's 40.
                 {{"root", {0, 0, 80, 50}},
                  {"col", {5, 5, 30, 40}},
                  {"x1", {5, 5, 30, 10}},
                  {"x2", {5, 17, 20, 15}},
                  {"box", {35, 5, 40, 40}}}});
  out.push_back({"display none takes no room and hides its subtree",
                 1,
                 [](ecs::World& w) {
                   auto r = w.spawn(abs_px(0, 0, 100, 20));
                   auto a = w.spawn(sized(10, 10), ecs::ChildOf{r});
                   // The 50 pixel width would show at once if it still counted: b would start at
                   // 60 instead of directly after a, at 10. The child below it checks that being
                   // hidden passes down to a node whose own display is untouched.
                   Node gone = sized(50, 10);
                   gone.display = Display::None;
                   auto h = w.spawn(std::move(gone), ecs::ChildOf{r});
                   auto under = w.spawn(sized(5, 5), ecs::ChildOf{h});
                   auto b = w.spawn(sized(10, 10), ecs::ChildOf{r});
                   return Named{{"a", a}, {"hidden", h}, {"under", under}, {"b", b}};
                 },
                 {{"a", {0, 0, 10, 10}},
                  {"hidden", {0, 0, 0, 0, false}},
                  {"under", {0, 0, 0, 0, false}},
                  {"b", {10, 0, 10, 10}}}});
  out.push_back({"flex end with relative offsets",
                 1,
                 [](ecs::World& w) {
                   Node root = abs_px(0, 0, 100, 20);
                   root.justify_content = JustifyContent::FlexEnd;
                   root.align_items = AlignItems::FlexEnd;
                   auto r = w.spawn(std::move(root));
                   // The flow first puts the box in the bottom right corner, at 100 - 10 = 90 and
                   // 20 - 10 = 10. The offsets then shift it from there, to 90 - 5 = 85 and 10 + 3
                   // = 13.
                   Node a = sized(10, 10);
                   a.left = Val::px(-5);
                   a.top = Val::px(3);
                   return Named{{"a", w.spawn(std::move(a), ecs::ChildOf{r})}};
                 },
                 {{"a", {85, 13, 10, 10}}}});
  // Percent, viewport and pixel sizes on one canvas seen at two scale factors: percentages and
  // viewport units land on the same physical pixels, pixel sizes double.
  for (float scale : {1.0f, 2.0f}) {
    // Enters the expected rectangles only, as the factor for the width given in pixels; the other
    // sizes of this case are the same at both scales.
    const float s = scale;
    out.push_back(
        {scale == 1 ? "percent, viewport and pixel sizes at scale 1" : "percent, viewport and pixel sizes at scale 2",
         scale,
         [](ecs::World& w) {
           // On the 200 x 100 canvas this gives a corner at 20, 20 and a size of 100 x 50. The
           // padding is 10% of 200, so 20 on all four sides, even above and below, which leaves a
           // content box of 60 x 10 at 40, 40. The percentages of half are taken from that box: 30
           // x 2.5. The fixed node follows at 40 + 30 = 70, and even at scale 2 its 20 pixels fit
           // in the row.
           Node root{.position_type = PositionType::Absolute,
                     .left = Val::percent(10),
                     .top = Val::percent(20),
                     .width = Val::percent(50),
                     .height = Val::percent(50)};
           root.padding = UiRect::all(Val::percent(10));  // of the canvas's width
           auto r = w.spawn(std::move(root));
           return Named{
               {"root", r},
               {"half", w.spawn(Node{.width = Val::percent(50), .height = Val::percent(25)}, ecs::ChildOf{r})},
               {"fixed", w.spawn(Node{.width = Val::px(10), .height = Val::vh(10)}, ecs::ChildOf{r})},
               {"wide",
                w.spawn(Node{.position_type = PositionType::Absolute, .width = Val::vw(10), .height = Val::vmin(10)},
                        ecs::ChildOf{r})}};
         },
         {{"root", {20, 20, 100, 50}},
          {"half", {40, 40, 30, 2.5f}},
          {"fixed", {70, 40, 10 * s, 10}},
          // Absolute: at the padding box's corner, which the 10% padding leaves at the root's.
          {"wide", {20, 20, 20, 10}}}});
  }
  out.push_back({"absolute children sit in the padding box; clip is the padding box",
                 1,
                 [](ecs::World& w) {
                   // The border of 2 puts the padding box's corner at 12, 12. The padding of 3
                   // must not move an absolute child, so the child starts at 12 - 5 = 7, not at
                   // 10. Clipping leaves the computed rectangle alone: the child keeps its full
                   // width of 100 although the root is 50 wide.
                   Node root = abs_px(10, 10, 50, 30);
                   root.border = UiRect::all(Val::px(2));
                   root.padding = UiRect::all(Val::px(3));
                   root.overflow = Overflow::clip();
                   auto r = w.spawn(std::move(root));
                   auto c = w.spawn(abs_px(-5, 0, 100, 10), ecs::ChildOf{r});
                   return Named{{"child", c}, {"grandchild", w.spawn(abs_px(1, 1, 2, 2), ecs::ChildOf{c})}};
                 },
                 {{"child", {7, 12, 100, 10}}, {"grandchild", {8, 13, 2, 2}}}});
  out.push_back({"margins move boxes and take room in the flow; a negative margin pulls a node back",
                 1,
                 [](ecs::World& w) {
                   // UiRect::px takes left, right, top, bottom. The margin thus moves this root to
                   // 10, 5, and with the padding its content starts at 12, 7.
                   auto r = w.spawn(Node{.position_type = PositionType::Absolute,
                                         .padding = UiRect::all(Val::px(2)),
                                         .margin = UiRect::px(10, 0, 5, 0)});
                   // Box a lands at 12 + 3 = 15 and 7 + 1 = 8, and takes 27 across. Box b would
                   // start at 12 + 27 = 39 and is pulled back by 6 to 33. The root becomes 2 + 27
                   // + 4 + 2 = 35 wide and 2 + 13 + 2 = 17 high.
                   Node a = sized(20, 10);
                   a.margin = UiRect::px(3, 4, 1, 2);
                   Node b = sized(10, 10);
                   b.margin.left = Val::px(-6);
                   // An absolute node adds nothing to the root's content size. Its margin counts
                   // from the padding box's corner, which is 10, 5 as there is no border: 10 + 7 =
                   // 17 and 5 + 8 = 13.
                   Node abs = abs_px(0, 0, 5, 5);
                   abs.margin = UiRect::px(7, 0, 8, 0);
                   return Named{{"root", r},
                                {"a", w.spawn(std::move(a), ecs::ChildOf{r})},
                                {"b", w.spawn(std::move(b), ecs::ChildOf{r})},
                                {"abs", w.spawn(std::move(abs), ecs::ChildOf{r})}};
                 },
                 // The root is sized by its content: a takes 3 + 20 + 4 across, 1 + 10 + 2 down; b, 10 - 6.
                 {{"root", {10, 5, 35, 17}}, {"a", {15, 8, 20, 10}}, {"b", {33, 7, 10, 10}}, {"abs", {17, 13, 5, 5}}}});
  out.push_back(
      {"minimum and maximum sizes limit fixed, percent and content sizes; the minimum wins",
       1,
       [](ecs::World& w) {
         auto r = w.spawn(abs_px(0, 0, 100, 50));
         // 80% of 100 is 80, cut to 30. The next node is raised from 5 x 5 to 10% of 100, so 10,
         // by 8.
         Node capped{.width = Val::percent(80), .height = Val::px(10), .max_width = Val::px(30)};
         Node raised{
             .width = Val::px(5), .height = Val::px(5), .min_width = Val::percent(10), .min_height = Val::px(8)};
         // The two limits contradict each other on purpose: 50 is cut to 10 by the maximum and
         // then raised to 20 by the minimum. Applying them in the other order would give 10.
         Node both{.width = Val::px(50), .height = Val::px(4), .min_width = Val::px(20), .max_width = Val::px(10)};
         // Spawned ahead of the other three, so it comes first in the row and they start at 5. Its
         // content is 30 high and the row would stretch it to 50, yet the maximum holds it at 12.
         auto holder =
             w.spawn(Node{.flex_direction = FlexDirection::Column, .max_height = Val::px(12)}, ecs::ChildOf{r});
         w.spawn(sized(5, 30), ecs::ChildOf{holder});
         return Named{{"capped", w.spawn(std::move(capped), ecs::ChildOf{r})},
                      {"raised", w.spawn(std::move(raised), ecs::ChildOf{r})},
                      {"both", w.spawn(std::move(both), ecs::ChildOf{r})},
                      {"holder", holder}};
       },
       {{"holder", {0, 0, 5, 12}}, {"capped", {5, 0, 30, 10}}, {"raised", {35, 0, 10, 8}}, {"both", {45, 0, 20, 4}}}});
  return out;
}

// Runs each case in an app of its own, so nodes of one case cannot disturb the next. The camera
// draws into a 200 x 100 image, which fixes the canvas whatever window the test runs with; a
// single update must be enough to compute the layout.
TEST(UiLayout, NodeRectanglesEqualHandWorkedValues) {
  for (auto& c : cases()) {
    SCOPED_TRACE(c.name);
    RenderTestApp t(gpu::Backends::null());
    auto target = t.images().add(Image::new_render_target(200, 100, TextureFormat::Rgba8UnormSrgb));
    Camera cam;
    // The scale belongs to the camera's target, not to the image: the image stays 200 x 100
    // physical pixels, and at scale 2 the interface sees it as 100 x 50 logical ones.
    cam.target = RenderTarget::image(target, c.scale);
    auto camera = t.world().spawn(Camera2d{}, std::move(cam));
    const Named named = c.build(t.world());
    t.app.update();
    // Both traces are printed with a failure, so it names the case and the node. A missing
    // ComputedNode ends the whole test, as the lines after it read through the pointer.
    for (auto& [name, want] : c.want) {
      SCOPED_TRACE(name);
      const auto* n = t.world().get<ComputedNode>(named.at(name));
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->visible, want.visible);
      if (!want.visible) continue;
      // The nodes name no camera themselves, so this checks that the layout assigned them the one
      // spawned above.
      EXPECT_EQ(n->camera, camera);
      EXPECT_FLOAT_EQ(n->position.x, want.x);
      EXPECT_FLOAT_EQ(n->position.y, want.y);
      EXPECT_FLOAT_EQ(n->size.x, want.w);
      EXPECT_FLOAT_EQ(n->size.y, want.h);
    }
  }
}

// The clip of an ancestor cuts what its descendants draw, texture coordinates with it; one axis can
// be clipped alone; a node wholly outside draws nothing; the border is drawn inside the node's box.
TEST(UiLayout, ClipCutsDrawnQuadsAndBordersDrawInsideTheBox) {
  RenderTestApp t(gpu::Backends::null());
  auto target = t.images().add(Image::new_render_target(200, 100, TextureFormat::Rgba8UnormSrgb));
  auto icon = t.images().add(Image::new_fill(10, 10, Rgba8{1, 2, 3, 255}, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  t.world().spawn(Camera2d{}, std::move(cam));
  // Covers x from 10 to 60 and y from 10 to 40. It has no colour of its own and so adds no quad to
  // the count below.
  Node clip = abs_px(10, 10, 50, 30);
  clip.overflow = Overflow::clip();
  auto box = t.world().spawn(std::move(clip));
  // Image 100 x 10 from x = 0: the part from 10 to 60 survives, u from 0.1 to 0.6.
  t.world().spawn(abs_px(-10, 0, 100, 10), ImageNode{icon}, ecs::ChildOf{box});
  // Starts at 10 + 60 = 70, past the clip's right edge at 60, so nothing of it is left and no
  // empty quad may be emitted in its place.
  t.world().spawn(abs_px(60, 0, 10, 10), BackgroundColor{Color::linear_rgba(1, 0, 0, 1)}, ecs::ChildOf{box});
  Node only_x = abs_px(100, 50, 20, 20);
  only_x.overflow = Overflow::clip_x();
  auto xbox = t.world().spawn(std::move(only_x));
  // Spans x from 110 to 130 and y from 45 to 85, while its parent spans 100 to 120 and 50 to 70.
  // It sticks out above, below and to the right, and only the right side may be cut, at 120.
  t.world().spawn(abs_px(10, -5, 20, 40), BackgroundColor{Color::linear_rgba(0, 1, 0, 1)}, ecs::ChildOf{xbox});
  Node framed = abs_px(150, 0, 20, 10);
  // Four different widths, in the order left, right, top, bottom, so that a swapped pair of sides
  // shows up in the rectangles.
  framed.border = UiRect{Val::px(1), Val::px(2), Val::px(3), Val::px(4)};
  t.world().spawn(std::move(framed), BorderColor{Color::linear_rgba(0, 0, 1, 1)});
  t.app.update();

  // Takes the last pass of the latest frame that has a texture as its target, which is the
  // camera's image. The pointer refers into the recorded frames, so no update may run while it is
  // in use.
  const gpu::RenderPass* pass = nullptr;
  for (auto& p : t.null()->frames().back().passes)
    if (p.target.texture) pass = &p;
  ASSERT_NE(pass, nullptr);
  // An assertion rather than an expectation, because the indices 0 to 5 used below depend on it.
  ASSERT_EQ(pass->quads.size(), 6u) << "the image, the green strip and four border sides; the red node is clipped away";
  const auto& img = pass->quads[0];
  EXPECT_FLOAT_EQ(img.x0, 10);
  EXPECT_FLOAT_EQ(img.x1, 60);
  EXPECT_FLOAT_EQ(img.u0, 0.1f);
  EXPECT_FLOAT_EQ(img.u1, 0.6f);
  EXPECT_FLOAT_EQ(img.v0, 0);
  EXPECT_FLOAT_EQ(img.v1, 1);
  const auto& green = pass->quads[1];
  EXPECT_EQ((std::array<float, 4>{green.x0, green.y0, green.x1, green.y1}), (std::array<float, 4>{110, 45, 120, 85}))
      << "cut on x only";
  std::vector<std::array<float, 4>> border;
  // The sides come as top, bottom, left, right. Top and bottom take the full width, 150 to 170,
  // and left and right fill just the rows between them, 3 to 6, so no corner pixel is drawn twice;
  // with a translucent colour an overlap would show.
  for (std::size_t i = 2; i < 6; ++i)
    border.push_back({pass->quads[i].x0, pass->quads[i].y0, pass->quads[i].x1, pass->quads[i].y1});
  EXPECT_EQ(border, (std::vector<std::array<float, 4>>{
                        {150, 0, 170, 3}, {150, 6, 170, 10}, {150, 3, 151, 6}, {168, 3, 170, 6}}));
  t.expect_no_errors();
}

// A still interface writes no new ComputedNode, so change detection stays quiet.
TEST(UiLayout, StillInterfaceReportsNoChanges) {
  RenderTestApp t(gpu::Backends::null());
  auto target = t.images().add(Image::new_render_target(64, 64, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  t.world().spawn(Camera2d{}, std::move(cam));
  auto root = t.world().spawn(abs_px(0, 0, 40, 40));
  // Sized by percentage so that its rectangle depends on the parent: a change to the root must
  // reach it although its own Node is not touched.
  auto kid = t.world().spawn(Node{.width = Val::percent(50), .height = Val::px(5)}, ecs::ChildOf{root});
  t.app.update();
  // A copy of the tick from the first layout. The second update must leave it equal, and the one
  // after the root's width changes must move it, which proves that the first comparison could
  // fail. The new width is 50% of 20.
  const auto tick = t.world().cell<ComputedNode>(kid).ticks->changed;
  t.app.update();
  EXPECT_EQ(t.world().cell<ComputedNode>(kid).ticks->changed, tick);
  t.world().get_mut<Node>(root)->width = Val::px(20);
  t.app.update();
  EXPECT_NE(t.world().cell<ComputedNode>(kid).ticks->changed, tick);
  EXPECT_FLOAT_EQ(t.world().get<ComputedNode>(kid)->size.x, 10);
}

}  // namespace

namespace {

// Rounded corners: the background is covered row by row at the corners and in one quad between them;
// the border keeps a rounded ring; radii beyond half the smaller side are cut to it.
TEST(UiLayout, RoundedCornersCoverTheRoundedShape) {
  RenderTestApp t(gpu::Backends::null());
  auto target = t.images().add(Image::new_render_target(200, 100, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  t.world().spawn(Camera2d{}, std::move(cam));
  const auto fill = Color::linear_rgba(1, 0, 0, 1);
  const auto edge = Color::linear_rgba(0, 0, 1, 1);
  // The largest possible radius is cut to half the smaller side, min(40, 20) / 2 = 10, on each
  // corner.
  auto pill = t.world().spawn(abs_px(0, 0, 40, 20), BackgroundColor{fill}, BorderRadius::max());
  // No background here, so the two colours tell the nodes apart: red quads belong to the pill and
  // blue ones to this ring.
  Node framed = abs_px(100, 0, 40, 40);
  framed.border = UiRect::all(Val::px(2));
  t.world().spawn(std::move(framed), BorderColor{edge}, BorderRadius::all(Val::px(10)));
  t.app.update();
  EXPECT_EQ(t.world().get<ComputedNode>(pill)->radius, (std::array<float, 4>{10, 10, 10, 10}));

  const gpu::RenderPass* pass = nullptr;
  for (auto& p : t.null()->frames().back().passes)
    if (p.target.texture) pass = &p;
  ASSERT_NE(pass, nullptr);
  // Whether the union of quads covers a point, per colour.
  auto covers = [&](float x, float y, const Color& c) {
    const auto want = c.to_linear_array();
    // The right and bottom edges are left out, so a point on the seam of two adjoining quads
    // belongs to one of them.
    for (const auto& q : pass->quads)
      if (q.color == want && x >= q.x0 && x < q.x1 && y >= q.y0 && y < q.y1) return true;
    return false;
  };
  struct Probe {
    float x, y;
    bool fill, edge;
  };
  // Each point is tested for both colours. The one at 104, 4 tells a rounded ring from a square
  // one: it lies about 8.5 from the corner's centre at 110, 10, inside the outer radius of 10 but
  // outside the inner radius of 10 - 2 = 8, and it is beyond both straight borders, which are 2
  // wide.
  const Probe probes[] = {
      {0.5f, 0.5f, false, false},    // the pill's rounded-off corner
      {10.5f, 0.5f, true, false},    // the top of its left cap
      {0.5f, 10.5f, true, false},    // the leftmost point of the cap
      {20, 10, true, false},         // its middle
      {39.5f, 19.5f, false, false},  // the bottom right corner, cut off
      {100.5f, 0.5f, false, false},  // the framed box's corner, outside the ring
      {110, 1, false, true},         // its top border
      {101, 20, false, true},        // its left border
      {104, 4, false, true},         // inside the rounded corner of the ring
      {120, 20, false, false},       // its inside, not filled
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
    EXPECT_EQ(covers(p.x, p.y, fill), p.fill);
    EXPECT_EQ(covers(p.x, p.y, edge), p.edge);
  }
  // The pill has 20 pixel rows. Joining the two in the middle, which are equally wide, leaves 19
  // quads.
  std::size_t pill_quads = 0;
  for (const auto& q : pass->quads) pill_quads += q.color == fill.to_linear_array();
  EXPECT_EQ(pill_quads, 19u) << "one quad per pixel row (the pill is all corners), the two middle rows joined";
  t.expect_no_errors();
}

// Picking: topmost first; a blocking node hides what lies below it, a node that does not block lets the
// ones below be listed, and an ignored node is neither listed nor blocks; clipped parts are not hit.
TEST(UiLayout, NodesAtAPointFollowStackingAndPickable) {
  RenderTestApp t(gpu::Backends::null());
  auto target = t.images().add(Image::new_render_target(200, 100, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  // At scale 2 the nodes are placed in logical pixels but asked for in physical ones: the base
  // covers 200 x 100, the panel 20 to 100 across and 20 to 60 down.
  cam.target = RenderTarget::image(target, 2);
  auto camera = t.world().spawn(Camera2d{}, std::move(cam));
  auto base = t.world().spawn(abs_px(0, 0, 100, 50));
  auto panel = t.world().spawn(abs_px(10, 10, 40, 20), ecs::ChildOf{base});
  // Same rectangle as the panel but spawned later, so it lies on top. It is listed without
  // blocking, so the panel follows it; the panel has no Pickable and blocks by default, which
  // keeps the base out of the list.
  auto glass = t.world().spawn(abs_px(10, 10, 40, 20), Pickable{false, true}, ecs::ChildOf{base});
  // Covers the whole canvas above everything else. If it were listed or blocked, each of the
  // queries below would change.
  auto overlay = t.world().spawn(abs_px(0, 0, 100, 50), Pickable{Pickable::IGNORE}, GlobalZIndex{500});
  Node clipper = abs_px(60, 0, 10, 10);
  clipper.overflow = Overflow::clip();
  auto clip = t.world().spawn(std::move(clipper));
  // Reaches from 120 to 180 physical pixels, while its parent ends at 140. At 130 it is hit and
  // hides both its parent and the base; at 150 neither of the two is there, so the base is found.
  auto wide = t.world().spawn(abs_px(0, 0, 30, 10), ecs::ChildOf{clip});
  t.app.update();
  (void)overlay;
  // Physical pixels: the canvas is seen at scale 2.
  EXPECT_EQ(ui_nodes_at(t.world(), camera, {40, 40}), (std::vector<ecs::Entity>{glass, panel}));
  EXPECT_EQ(ui_nodes_at(t.world(), camera, {5, 5}), (std::vector<ecs::Entity>{base}));
  EXPECT_EQ(ui_nodes_at(t.world(), camera, {130, 10}), (std::vector<ecs::Entity>{wide}));
  EXPECT_EQ(ui_nodes_at(t.world(), camera, {150, 10}), (std::vector<ecs::Entity>{base}))
      << "the child's part outside its clip is not hit";
  EXPECT_TRUE(ui_nodes_at(t.world(), ecs::Entity{}, {40, 40}).empty()) << "another camera";
}

}  // namespace
