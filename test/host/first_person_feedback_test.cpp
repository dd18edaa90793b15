// First-person combat feedback: the slash squares and hit pips laid out from the core's timing (the
// positions at 720, 1440 and 100 pixels of window height, the 400 ms end), the gate (interface flags, XR,
// view, game, the weapon viewmodel), the 33 nodes spawned at start-up, and the core called once a frame
// only while it runs.
#include <gtest/gtest.h>

#include <cmath>

#include "app/world/camera/camera.hpp"
#include "app/world/first_person_feedback/feedback.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/render/ui.hpp"
#include "engine/render/world_query.hpp"
#include "fake_core_app.hpp"
#include "headless_app_test.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::first_person_feedback {
namespace {

// Starts with the gate open and no hit window, so a test changes just what it is about. Flag bit 1
// marks a running swing and bit 2, as in flags 3, mirrors it.
FeedbackInputs swinging(std::uint32_t elapsed, std::uint32_t flags = 1, std::uint32_t height = 720) {
  FeedbackInputs in;
  in.first_person = true;
  in.in_game = true;
  in.window_height = height;
  in.timing = {elapsed, 0, flags};
  return in;
}

TEST(CombatFeedback, SlashSquaresAndHitPipsFollowTheSwingAndTheWindowHeight) {
  struct Case {
    const char* what;
    FeedbackInputs in;
    Mark mark;
    float left, top, size, alpha;
    bool visible;
  };
  FeedbackInputs hit = swinging(0, 0);
  hit.timing.hit_ms_left = 150;
  // Copied after the hit window is set, so all three share the 150 ms and differ in window height
  // alone.
  FeedbackInputs hit_1440 = hit, hit_100 = hit;
  hit_1440.window_height = 1440;
  hit_100.window_height = 100;
  // At 720 pixels a square sits on an ellipse of 100 by 60 at the angle -2.5 + 2.2 t + 1.4 i / 23,
  // where t is the elapsed share of 400 ms. Square 23 at 200 ms has the angle 0, hence 100 and 0,
  // and half its alpha. Other heights scale by height / 720, but sizes do not fall below 1: at 100
  // pixels a square of 5 would be 0.69.
  const Case cases[] = {
      {"square 0 at the start", swinging(0), {MarkKind::Slash, 0}, -80.114f, -35.908f, 5, 0.3f, true},
      {"square 23 at the start", swinging(0), {MarkKind::Slash, 23}, 45.36f, -53.472f, 5, 1.0f, true},
      {"square 23 at 200 ms", swinging(200), {MarkKind::Slash, 23}, 100.0f, 0.0f, 5, 0.5f, true},
      {"mirrored swing", swinging(0, 3), {MarkKind::Slash, 0}, 80.114f, -35.908f, 5, 0.3f, true},
      {"square 0 at 399 ms",
       swinging(399),
       {MarkKind::Slash, 0},
       std::cos(-2.5f + 2.2f * 0.9975f) * 100,
       std::sin(-2.5f + 2.2f * 0.9975f) * 60,
       5,
       0.00075f,
       true},
      {"square 0 at 400 ms",
       swinging(400),
       {MarkKind::Slash, 0},
       std::cos(-0.3f) * 100,
       std::sin(-0.3f) * 60,
       5,
       0,
       false},
      {"a swing over 400 ms ago",
       swinging(900, 0),
       {MarkKind::Slash, 5},
       std::cos(-0.3f + 1.4f * 5 / 23) * 100,
       std::sin(-0.3f + 1.4f * 5 / 23) * 60,
       5,
       0,
       false},
      {"square 23 at 1440", swinging(0, 1, 1440), {MarkKind::Slash, 23}, 90.72f, -106.944f, 10, 1.0f, true},
      {"square 0 at 100", swinging(0, 1, 100), {MarkKind::Slash, 0}, -11.127f, -4.987f, 1, 0.3f, true},
      {"pip 0", hit, {MarkKind::Hit, 0}, -7, -7, 2, 1, true},
      {"pip 3", hit, {MarkKind::Hit, 3}, 10, -10, 2, 1, true},
      {"pip 5", hit, {MarkKind::Hit, 5}, -10, 10, 2, 1, true},
      {"pip 6 at 1440", hit_1440, {MarkKind::Hit, 6}, 14, 14, 4, 1, true},
      {"pip 7 at 1440", hit_1440, {MarkKind::Hit, 7}, 20, 20, 4, 1, true},
      {"pip 7 at 100", hit_100, {MarkKind::Hit, 7}, 100.0f / 72, 100.0f / 72, 1, 1, true},
      {"no hit window", swinging(0), {MarkKind::Hit, 2}, 7, -7, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Hidden marks are compared in full as well: after the end, the layout stays at t = 1 instead
    // of running on.
    const MarkLayout l = mark_layout(c.mark, feedback_frame(c.in));
    EXPECT_NEAR(l.left, c.left, 0.002f);
    EXPECT_NEAR(l.top, c.top, 0.002f);
    EXPECT_FLOAT_EQ(l.size, c.size);
    EXPECT_NEAR(l.alpha, c.alpha, 0.0001f);
    EXPECT_EQ(l.visible, c.visible);
  }
}

TEST(CombatFeedback, TheGateHidesBothMarksOutsideAFirstPersonGame) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture; they alter the inputs they
    // are given.
    void (*change)(FeedbackInputs&);
    bool slash, hit;
  };
  // Flag 0x4000 is tolerated when it stands alone, while 0x4001 hides the marks. A built weapon
  // viewmodel turns off the slash but leaves the hit pips, and it counts only if its state says
  // that it is built.
  const Case cases[] = {
      {"first person in a game", [](FeedbackInputs&) {}, true, true},
      {"the pointerless panel alone", [](FeedbackInputs& in) { in.ui_flags = 0x4000; }, true, true},
      {"another interface flag", [](FeedbackInputs& in) { in.ui_flags = 0x4001; }, false, false},
      {"an interface flag", [](FeedbackInputs& in) { in.ui_flags = 0x2; }, false, false},
      {"an XR headset", [](FeedbackInputs& in) { in.xr_active = true; }, false, false},
      {"another view", [](FeedbackInputs& in) { in.first_person = false; }, false, false},
      {"out of the game", [](FeedbackInputs& in) { in.in_game = false; }, false, false},
      {"weapon option with its viewmodel built",
       [](FeedbackInputs& in) {
         in.weapon_option = true;
         in.weapon_viewmodel_built = true;
       },
       false, true},
      {"weapon option, viewmodel not built",
       [](FeedbackInputs& in) {
         in.weapon_option = true;
         in.weapon_viewmodel_built = false;
       },
       true, true},
      {"weapon option without viewmodel state", [](FeedbackInputs& in) { in.weapon_option = true; }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A swing at 100 ms and, below, 50 ms of hit window keep both marks live, so a false result
    // can come from the gate alone.
    FeedbackInputs in = swinging(100);
    in.timing.hit_ms_left = 50;
    c.change(in);
    const FeedbackFrame f = feedback_frame(in);
    EXPECT_EQ(f.slash_on, c.slash);
    EXPECT_EQ(f.hit_on, c.hit);
  }
}

class CombatFeedbackApp : public host_test::HeadlessAppTest {
 protected:
  void SetUp() override {
    // An override replaces the base set-up, so it has to be called explicitly, and before app is
    // used.
    HeadlessAppTest::SetUp();
    // The fake core's state is shared between tests; the check for 0 calls needs a fresh count.
    fake_core::reset(8, 4);
    app->add_plugins(FirstPersonFeedbackPlugin{});
    // These resources open the gate: first person, in a game, default interface and options. Marks
    // that stay hidden are then not hidden by the view or the game state.
    camera::CameraRig rig;
    rig.first_person = true;
    app->insert_resource(std::move(rig));
    SceneState scene;
    scene.in_game = 1;
    app->insert_resource(std::move(scene));
    app->insert_resource(GameUi{});
    app->insert_resource(HostOptions{});
  }
};

TEST_F(CombatFeedbackApp, WithoutTheCoreTheMarksStayHiddenAndTheCoreIsNeverCalled) {
  // Timing that would show both marks if anything read it.
  fake_core::state().action_timing = {0, 100, 1};
  for (int i = 0; i < 3; ++i) app->update();
  EXPECT_EQ(fake_core::state().action_timing_calls, 0);
  std::vector<Mark> marks;
  int hidden = 0;
  // Visits just the entities that have all five components, so a mark spawned without one of them
  // is missing from the count below.
  engine::render::detail::for_each<const Mark&, const engine::Visibility&, const engine::Node&, const engine::Pickable&,
                                   const ecs::ChildOf&>(app->world(), [&](auto item) {
    auto [mark, visibility, node, pickable, parent] = item;
    marks.push_back(mark);
    hidden += visibility == engine::Visibility::Hidden;
    EXPECT_EQ(node.position_type, engine::PositionType::Absolute);
    EXPECT_EQ(pickable, engine::Pickable::IGNORE);
    const auto* name = app->world().get<engine::Name>(parent.parent);
    // A failed ASSERT leaves the lambda, not the test; the loop goes on with the next mark.
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, engine::Name("First-person combat feedback"));
    EXPECT_EQ(app->world().get<engine::GlobalZIndex>(parent.parent)->value, kFeedbackZIndex);
  });
  ASSERT_EQ(marks.size(), kSlashSquares + kHitPips);
  // These 32 marks and their common parent make up the 33 nodes.
  EXPECT_EQ(hidden, 32);
  // The query promises no order, so the marks are sorted by kind and index. Comparing them one by
  // one then finds duplicates and gaps too.
  std::sort(marks.begin(), marks.end(),
            [](const Mark& a, const Mark& b) { return std::pair(a.kind, a.index) < std::pair(b.kind, b.index); });
  for (std::size_t i = 0; i < marks.size(); ++i)
    EXPECT_EQ(marks[i], (i < kSlashSquares ? Mark{MarkKind::Slash, i} : Mark{MarkKind::Hit, i - kSlashSquares}));
}

class CombatFeedbackWithCore : public FakeCoreAppTest {};

TEST_F(CombatFeedbackWithCore, TheCoreIsAskedOnceAFrame) {
  auto& app = build(offscreen());
  // Building the app may already have called the core, so the difference is tested, not the total.
  const int before = fake_core::state().action_timing_calls;
  for (int i = 0; i < 4; ++i) app.update();
  // Four frames give exactly four calls, however many marks are laid out from the answer.
  EXPECT_EQ(fake_core::state().action_timing_calls - before, 4);
}

}  // namespace
}  // namespace skarvendel_host::app::first_person_feedback
