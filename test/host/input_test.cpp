// The host's input to the core: the pointer mapping, pad values and text limit as tables, then the
// input module in the host app over the fake core: pointer capture, buttons, wheel, pad, mouse-look,
// keys and text, and the hand-over before the next tick.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/world/camera/camera.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "app/world/input/input.hpp"
#include "app/world/input/pointer_hover.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "app/interface/loading/loading.hpp"
#include "app/frame/pause_menu_shown.hpp"
#include "engine/render/world_query.hpp"
#include "fake_core_app.hpp"

namespace skarvendel_host::app::input {
namespace {

using engine::KeyCode;
using engine::MouseButton;
using engine::Vec2;
using keys::keycode_to_sdl;
using keys::sdl_modifiers;

// The mapping places the interface in the window as an offset and a drawn area. The pointer is
// then shifted and scaled into interface pixels and clamped to its last row and column.
TEST(PointerMappingTest, LetterboxedInEveryViewWithIntegerScaling) {
  struct Case {
    const char* name;
    Vec2 window;
    std::int32_t ui_w, ui_h;
    bool view_3d, integer;
    Vec2 cursor;
    std::pair<std::int32_t, std::int32_t> pointer;
  };
  // In the left bar the cursor at (100, 500) is 220 pixels left of the area, so x is clamped to 0
  // while y is 500 - 180 = 320. In the pillarboxed case the fit of 1.5625 becomes 1, the offset is
  // (180, 260), and (500, 500) gives (320, 240).
  const Case cases[] = {
      {"classic, integer: 1.5 becomes 1, offset 320 x 180", {1920, 1080}, 1280, 720, false, true, {320, 180}, {0, 0}},
      {"classic, integer: the last pixel", {1920, 1080}, 1280, 720, false, true, {1599.9f, 899.9f}, {1279, 719}},
      {"classic, integer: in the left bar", {1920, 1080}, 1280, 720, false, true, {100, 500}, {0, 320}},
      {"classic, fitted: scale 1.5", {1920, 1080}, 1280, 720, false, false, {960, 540}, {640, 360}},
      {"classic, integer below 1 stays fractional", {640, 360}, 1280, 720, false, true, {320, 180}, {640, 360}},
      {"classic, pillarboxed", {1000, 1000}, 640, 480, false, true, {500, 500}, {320, 240}},
      {"3D: the middle", {1920, 1080}, 1280, 720, true, true, {960, 540}, {640, 360}},
      {"3D: past the bottom right is clamped", {1920, 1080}, 1280, 720, true, false, {5000, 5000}, {1279, 719}},
      // A 960 x 480 window keeps a 640 x 480 layer's aspect in the 3D view too: bars of 160 on each side.
      {"3D: the layer's left edge", {960, 480}, 640, 480, true, false, {160, 240}, {0, 240}},
      {"3D: the layer's middle", {960, 480}, 640, 480, true, false, {480, 240}, {320, 240}},
      {"3D: in the right bar", {960, 480}, 640, 480, true, false, {900, 100}, {639, 100}},
      {"a ui side of 0 covers the window", {800, 600}, 0, 480, false, true, {400, 300}, {0, 240}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)c.view_3d;  // the same in every view
    const auto m = pointer_mapping(c.window, c.ui_w, c.ui_h, c.integer);
    EXPECT_EQ(map_pointer(c.cursor, m, c.ui_w, c.ui_h), c.pointer);
  }
  const auto m = pointer_mapping({1920, 1080}, 1280, 720, true);
  // The unused space is split evenly: (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 = 180.
  EXPECT_EQ(m.offset, (Vec2{320, 180}));
  EXPECT_EQ(m.area, (Vec2{1280, 720}));
}

TEST(PadValuesTest, DeadZoneSticksAndTriggers) {
  EXPECT_EQ(dead_zone(0.15f), 0.0f) << "0.15 is 4915 of 32767";
  // The zone is judged by size, so it works the same in both directions. Its edge lies between
  // 0.18 and 0.19.
  EXPECT_EQ(dead_zone(-0.18f), 0.0f);
  // A value outside the zone is passed on as it is, without being stretched to start from 0.
  EXPECT_EQ(dead_zone(0.19f), 0.19f);
  // Values are clamped to one either way, scaled by 32767 and rounded, so 0.5 gives 16384 from
  // 16383.5. Full left is -32767, not the lowest 16-bit value, and NaN becomes 0.
  const std::pair<float, std::int16_t> sticks[] = {
      {1.0f, 32767}, {-1.0f, -32767}, {2.0f, 32767}, {0.5f, 16384}, {NAN, 0}};
  for (auto [v, axis] : sticks) EXPECT_EQ(stick_axis(v), axis) << v;
  // Triggers are clamped and rounded like the sticks: 0.25 is 8191.75 and becomes 8192.
  const std::pair<float, std::int16_t> triggers[] = {
      {0.0f, 0}, {1.0f, 32767}, {1.5f, 32767}, {-3.0f, -32767}, {0.25f, 8192}};
  for (auto [v, axis] : triggers) EXPECT_EQ(trigger_axis(v), axis) << v;
}

TEST(TextInputTest, TheFieldKeepsAtMost63BytesCutAtWholeCharacters) {
  struct Case {
    std::string before, text, after;
  };
  // The first letter takes two bytes and the euro sign three, which puts the limit in the middle
  // of a character in some cases.
  const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", abc = "abc";
  // After 60 bytes there is room for three: abc of abcdef, or the whole euro sign but not the z
  // behind it. After 62 the two-byte letter is left out entirely, since half of it would be broken
  // text.
  const Case cases[] = {
      {"", "abc", "abc"},
      {"ab", e_acute, "ab" + e_acute},
      {std::string(60, 'x'), "abcdef", std::string(60, 'x') + abc},
      {std::string(62, 'x'), e_acute, std::string(62, 'x')},
      {std::string(60, 'x'), euro + "z", std::string(60, 'x') + euro},
      {std::string(63, 'x'), "a", std::string(63, 'x')},
  };
  for (const auto& c : cases) {
    // The field starts as zeros and the longest text before is 63 bytes, so it is terminated when
    // the append begins.
    char field[64] = {};
    std::memcpy(field, c.before.data(), c.before.size());
    append_text_input(field, c.text);
    EXPECT_EQ(std::string(field), c.after) << c.before.size() << " + " << c.text;
  }
}

TEST(HostKeysTest, KeysMapToSdlCodesAndModifierBits) {
  // Keys that print map to their plain lower-case character, and keys such as Escape to their
  // control code. Keys without a character get their scancode with bit 30 set, as F12 does.
  EXPECT_EQ(keycode_to_sdl(KeyCode::KeyA), 'a');
  EXPECT_EQ(keycode_to_sdl(KeyCode::Digit7), '7');
  EXPECT_EQ(keycode_to_sdl(KeyCode::Escape), 27u);
  EXPECT_EQ(keycode_to_sdl(KeyCode::Enter), 13u);
  EXPECT_EQ(keycode_to_sdl(KeyCode::Delete), 127u);
  EXPECT_EQ(keycode_to_sdl(KeyCode::F12), 0x40000045u);
  EXPECT_EQ(keycode_to_sdl(KeyCode::NumpadEnter), 0x40000058u);
  // A key without a mapping gives an empty result, which the callers have to check before using
  // it.
  EXPECT_FALSE(keycode_to_sdl(KeyCode::F13));
  EXPECT_FALSE(keycode_to_sdl(KeyCode::Unidentified));
  EXPECT_FALSE(keycode_to_sdl(KeyCode::IntlBackslash));
  engine::ButtonInput<KeyCode> held;
  held.press(KeyCode::ShiftRight);
  held.press(KeyCode::ControlLeft);
  held.press(KeyCode::AltRight);
  held.press(KeyCode::SuperLeft);
  // Left and right keys have bits of their own: right Shift 0x0002, left Control 0x0040, right Alt
  // 0x0200 and left Super 0x0400.
  EXPECT_EQ(sdl_modifiers(held), 0x0002 | 0x0040 | 0x0200 | 0x0400);
}

// The host app over the fake core, headless, with a 1920 x 1080 window and a 1280 x 720 interface.
class InputAppTest : public FakeCoreAppTest {
 public:
  // The window gets its focus by hand after the first update, as the capture tests start from a
  // focused window.
  void SetUp() override {
    FakeCoreAppTest::SetUp();
    HostOptions o = offscreen(1920, 1080, 1280, 720);
    o.integer_scaling = true;
    build(o).update();
    set_window([](engine::Window& w) { w.focused = true; });
  }
  ecs::World& world() { return app_->world(); }
  ecs::Entity window() {
    ecs::Entity out{};
    engine::render::detail::for_each<ecs::Entity, ecs::With<engine::PrimaryWindow>>(world(),
                                                                                    [&](ecs::Entity e) { out = e; });
    return out;
  }
  // Changes the window component directly; the host sees the change at the next update.
  void set_window(const std::function<void(engine::Window&)>& fn) { fn(*world().get_mut<engine::Window>(window())); }
  const engine::CursorOptions& cursor() { return *world().get<engine::CursorOptions>(window()); }
  // A game in its first-person (1) or third-person (2) view, or in the classic view (0) or menus, with the
  // local hero facing direction 0 in the frame's entity list.
  void play(std::uint8_t view, bool in_game = true) {
    auto& s = fake_core::state();
    s.tick_result.running = in_game ? 1 : 0;
    s.frame.cameraMode = view;
    HostEntity hero{};
    hero.id = 1;
    hero.flags = HostEntityFlagLocalHero;
    s.entities_for_frame = {hero};
    // The frame points into the vector's storage. A test that adds entities has to set the pointer
    // and the count again, because growing the vector may move it.
    s.frame.entities = s.entities_for_frame.data();
    s.frame.entityCount = 1;
  }
  // Frames until the loading screen lets the level run (it holds the core while a new level's art loads).
  void pass_loading_gate() {
    // Each round updates before it asks, so at least one frame runs. The limit of 20 turns a gate
    // that stays shut into a failure instead of an endless loop.
    for (int i = 0; i < 20; ++i) {
      app_->update();
      if (!loading::loading_holds_core(world())) return;
    }
    FAIL() << "the loading screen still holds the level";
  }
  // Only queues a message, which is read at the next update. The text is given apart from the key,
  // so a test can send either one alone.
  void key(KeyCode k, bool pressed = true, bool repeat = false, std::optional<std::string> text = std::nullopt) {
    world().write_message(engine::KeyboardInput{k, std::move(text), pressed, repeat, window()});
  }
  void button(MouseButton b, bool pressed) { world().write_message(engine::MouseButtonInput{b, pressed, window()}); }
  // One frame; the record as gathered in it (handed to the core at the next tick).
  const HostInputRecord& frame() {
    // Returns a reference to the one live record. After another frame the same reference shows the
    // newer contents, so a test that needs the old values has to copy them.
    app_->update();
    return world().resource<PendingInput>().record;
  }
  const LookInput& look() { return world().resource<PendingInput>().look; }
  // Capture is read from the camera's own switch for mouse-look, not from the state of the cursor.
  bool captured() { return world().resource<camera::CameraControl>().look_enabled; }
};

TEST_F(InputAppTest, TheCursorMapsIntoTheInterfaceAndStaysWhenItLeaves) {
  fake_core::state().render_mode = 1;
  // This is the top left corner of the 1280 x 720 area centred in the 1920 x 1080 window, so it
  // has to map to 0, 0.
  set_window([](engine::Window& w) { w.physical_cursor_position = Vec2{320, 180}; });
  frame();
  auto& r = frame();
  EXPECT_EQ(std::make_pair(r.pointerX, r.pointerY), std::make_pair(0, 0)) << "letterboxed at scale 1";
  EXPECT_TRUE(r.options & kOptionFocused);
  set_window([](engine::Window& w) { w.physical_cursor_position = Vec2{1000, 600}; });
  // 1000 less the left bar of 320, at scale 1.
  EXPECT_EQ(frame().pointerX, 680);
  set_window([](engine::Window& w) { w.physical_cursor_position.reset(); });
  EXPECT_EQ(frame().pointerX, 680) << "a cursor outside the window leaves the last position";
  set_window([](engine::Window& w) { w.focused = false; });
  // The focus bit is worked out for each record and does not keep its earlier value.
  EXPECT_FALSE(frame().options & kOptionFocused);
}

// The test computes where a world point appears through the real camera, puts the cursor there and
// expects the host to find its way back to the monster or the tile.
TEST_F(InputAppTest, TheMonsterUnderTheCursorIsTheFramesHoverTargetAndBareGroundGivesItsTile) {
  play(0);
  auto& s = fake_core::state();
  // The anchor and the hero share one spot, and the monster stands one tile further along x.
  s.frame.anchorX = 20.5f;
  s.frame.anchorZ = 20.5f;
  HostEntity monster{};
  monster.id = 0x1000001;
  monster.kind = 1;
  monster.x = 21.5f;
  monster.z = 20.5f;
  s.entities_for_frame.push_back(monster);
  s.entities_for_frame[0].x = s.entities_for_frame[0].z = 20.5f;
  // The push above may have moved the vector's storage, so the frame's pointer and count are set
  // again.
  s.frame.entities = s.entities_for_frame.data();
  s.frame.entityCount = static_cast<std::uint32_t>(s.entities_for_frame.size());
  pass_loading_gate();
  // The camera is read below, so the scene runs for a few frames first.
  for (int i = 0; i < 5; ++i) frame();
  // Where a world point shows in the window, through the main camera.
  const auto pixel_of = [&](engine::Vec3 p) {
    std::optional<Vec2> out;
    engine::render::detail::for_each<const engine::GlobalTransform&, const engine::Projection&,
                                     ecs::With<camera::MainCamera>>(world(), [&](auto item) {
      auto [transform, projection] = item;
      const Vec2 size{1920, 1080};
      const auto m = view_projection(transform.affine, projection_for_view(projection, size), size);
      // The matrix is stored by columns and leads to window pixels. A point takes its x, y and w
      // rows, and dividing by w gives the pixel; depth is not needed here.
      const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                  w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
      out = Vec2{x / w, y / w};
    });
    return out;
  };
  const auto point_at = [&](engine::Vec3 p) {
    const auto at = pixel_of(p);
    // Without a main camera no pixel comes back, and the check stops before the empty result is
    // read.
    ASSERT_TRUE(at);
    set_window([&](engine::Window& w) { w.physical_cursor_position = *at; });
  };
  // The point lies above the monster's ground position, so the ray has to meet its body and not
  // merely its tile.
  point_at({21.5f, 0.8f, 20.5f});
  const HostInputRecord& r = frame();
  EXPECT_EQ(r.hoverTarget, monster.id) << "in the frame the cursor is there";
  EXPECT_FALSE(r.options & kOptionNoHover);
  // Each ground coordinate is cut to its whole part, so 17.3 and 23.6 name tile (17, 23).
  point_at({17.3f, 0, 23.6f});
  const HostInputRecord& ground = frame();
  EXPECT_EQ(ground.hoverTarget, 0u);
  EXPECT_EQ(std::make_pair(ground.hoverTileX, ground.hoverTileY), std::make_pair(17, 23)) << "the ground point's tile";
  EXPECT_FALSE(ground.options & kOptionNoHover);

  // The core's view projection: a matrix in the 3D view of a game, a null one in the classic view.
  ASSERT_FALSE(s.view_projections.empty());
  EXPECT_TRUE(s.view_projections.back());
  s.render_mode = 1;
  // Two frames are needed, as what one frame gathers reaches the core only with the tick of the
  // next.
  frame();
  frame();
  EXPECT_FALSE(s.view_projections.back());
  EXPECT_TRUE(frame().options & kOptionNoHover) << "nor a hover from the host";
}

// Capture can be lost in two ways. Escape and a loss of focus release it until the next click,
// while Alt releases it only as long as it is held. The steps share one game and have to stay in
// this order.
TEST_F(InputAppTest, CaptureFollowsEscapeAltFocusAndTheCapturingClick) {
  play(1);
  frame();
  frame();
  ASSERT_TRUE(captured()) << "a focused first-person game captures the pointer";
  EXPECT_EQ(cursor().grab_mode, engine::CursorGrabMode::Locked);
  EXPECT_FALSE(cursor().visible);
  // 640 is half of the interface's 1280, wherever the real cursor is.
  EXPECT_EQ(frame().pointerX, 640) << "pinned to the middle";

  key(KeyCode::Escape);
  frame();
  EXPECT_FALSE(captured());
  EXPECT_EQ(cursor().grab_mode, engine::CursorGrabMode::None);
  EXPECT_TRUE(cursor().visible);
  // Letting go of Escape must not capture again by itself.
  key(KeyCode::Escape, false);
  frame();
  EXPECT_FALSE(captured()) << "released until a click";

  button(MouseButton::Left, true);
  const auto& clicked = frame();
  EXPECT_TRUE(captured());
  // The click is missing from both the pressed and the held buttons, so taking the pointer back
  // does not make the hero act.
  EXPECT_EQ(clicked.buttonsPressed & kButtonLeft, 0u) << "the capturing click stays with the host";
  EXPECT_EQ(clicked.buttonsHeld & kButtonLeft, 0u);
  button(MouseButton::Left, false);
  EXPECT_TRUE(frame().buttonsReleased & kButtonLeft) << "its release is sent";

  key(KeyCode::AltLeft);
  frame();
  EXPECT_FALSE(captured()) << "Alt gives the pointer to the interface at once";
  EXPECT_TRUE(cursor().visible);
  key(KeyCode::AltLeft, false);
  frame();
  EXPECT_TRUE(captured()) << "and releasing Alt captures again without a click";

  set_window([](engine::Window& w) { w.focused = false; });
  frame();
  EXPECT_FALSE(captured());
  // The focus returns here without a click, which shows that the release outlasts its cause.
  set_window([](engine::Window& w) { w.focused = true; });
  frame();
  EXPECT_FALSE(captured()) << "focus loss releases it until a click";

  button(MouseButton::Left, true);
  frame();
  // Capture has to hold before the menu opens, otherwise the checks after it would pass for the
  // wrong reason.
  ASSERT_TRUE(captured());
  world().insert_resource(pause_menu::PauseMenuShown{true});
  frame();
  EXPECT_FALSE(captured());
  EXPECT_EQ(cursor().grab_mode, engine::CursorGrabMode::None);
  EXPECT_TRUE(cursor().visible) << "the pause menu frees and shows the cursor";
}

TEST_F(InputAppTest, TheCrosshairShowsWhileThePointerIsCapturedForMouseLook) {
  std::vector<ecs::Entity> roots;
  // Gathers every crosshair root, so that a second one would be noticed too.
  engine::render::detail::for_each<ecs::Entity, ecs::With<ViewCrosshair>>(world(),
                                                                          [&](ecs::Entity e) { roots.push_back(e); });
  ASSERT_EQ(roots.size(), 1u);
  const ecs::Entity root = roots[0];
  EXPECT_EQ(world().get<engine::Name>(root)->value, "3D aim reticle");
  ASSERT_TRUE(world().get<ecs::Children>(root));
  EXPECT_EQ(world().get<ecs::Children>(root)->list.size(), 4u) << "four bars";
  // Reads the visibility and checks on each call that the layout agrees with it: a hidden
  // crosshair must not take up space either.
  const auto shown = [&] {
    const bool visible = *world().get<engine::Visibility>(root) == engine::Visibility::Inherited;
    EXPECT_EQ(world().get<engine::Node>(root)->display == engine::Display::Flex, visible) << "laid out when shown";
    return visible;
  };
  frame();
  EXPECT_FALSE(shown()) << "not captured in the classic view";
  play(1);
  frame();
  frame();
  ASSERT_TRUE(captured());
  EXPECT_TRUE(shown());
  key(KeyCode::Escape);
  frame();
  EXPECT_FALSE(captured());
  EXPECT_FALSE(shown()) << "released with Escape: hidden in the same frame";
  key(KeyCode::Escape, false);
  // A click after the release captures again, which brings the crosshair back before XR is tried.
  button(MouseButton::Left, true);
  frame();
  ASSERT_TRUE(captured());
  // The pointer is still captured at this point, so it is XR alone that hides the crosshair.
  world().insert_resource(xr::XrInput{.running = true});
  frame();
  EXPECT_FALSE(shown()) << "not while XR runs";
}

TEST_F(InputAppTest, ButtonsWheelAndTheirHandOver) {
  fake_core::state().render_mode = 1;  // not the play view: the wheel goes to the core
  button(MouseButton::Right, true);
  world().write_message(engine::MouseWheel{engine::MouseScrollUnit::Line, 0, 2, window()});
  // The record is copied here, since the next frame writes to the same one.
  auto r = frame();
  EXPECT_EQ(r.buttonsHeld, kButtonRight);
  EXPECT_EQ(r.buttonsPressed, kButtonRight);
  EXPECT_EQ(r.wheelY, 2);
  // 80 pixels at 40 to a step make two steps, and the sign is kept.
  world().write_message(engine::MouseWheel{engine::MouseScrollUnit::Pixel, -80, 0, window()});
  button(MouseButton::Middle, true);
  r = frame();
  EXPECT_EQ(r.wheelX, -2) << "pixels count 40 to a step";
  EXPECT_EQ(r.wheelY, 0) << "the last hand-over cleared the steps";
  EXPECT_EQ(r.buttonsPressed, kButtonMiddle);
  // Presses last for one record and held buttons until their release, so Right is in the second
  // mask only.
  EXPECT_EQ(r.buttonsHeld, kButtonRight | kButtonMiddle) << "held buttons persist";

  // The second frame's tick handed over what the first frame had gathered, so the newest record at
  // the core is one frame behind the one just read.
  const HostInputRecord& sent = fake_core::state().inputs.back();
  EXPECT_EQ(sent.buttonsPressed, kButtonRight) << "the core gets the previous frame's record";
  EXPECT_EQ(sent.wheelY, 2);
  EXPECT_FALSE(fake_core::state().view_projections.back()) << "no matrix yet: null";
  EXPECT_TRUE(fake_core::state().zooms.empty());

  play(0);  // in the 3D play view the wheel stays with the host
  fake_core::state().render_mode = 0;
  // One frame brings the host into the play view before the wheel turns.
  frame();
  world().write_message(engine::MouseWheel{engine::MouseScrollUnit::Line, 0, 3, window()});
  EXPECT_EQ(frame().wheelY, 0);
}

TEST_F(InputAppTest, PadBitsInSdlOrderWithTheDeadZoneAndTheArrows) {
  // The pad is a bare entity; the connection message is what makes it known to the host.
  const ecs::Entity pad = world().spawn();
  world().write_message(engine::GamepadConnection{pad, true, "pad"});
  using B = engine::GamepadButton;
  using A = engine::GamepadAxis;
  for (B b : {B::South, B::Start, B::LeftTrigger, B::DPadRight})
    world().write_message(engine::GamepadButtonChanged{pad, b, true});
  // The values cover each rule of the axes: one inside the dead zone, a half, a full negative, a
  // zero and two triggers.
  const std::pair<A, float> axes[] = {{A::LeftStickX, 0.15f}, {A::LeftStickY, 0.5f}, {A::RightStickX, -1.0f},
                                      {A::RightStickY, 0.0f}, {A::LeftZ, 0.25f},     {A::RightZ, 1.0f}};
  for (auto [a, v] : axes) world().write_message(engine::GamepadAxisChanged{pad, a, v});
  key(KeyCode::ArrowRight);
  auto& r = frame();
  // The bits follow SDL's numbering: South is 0, Start 6, the left shoulder 9 and the right of the
  // directional pad 14.
  EXPECT_EQ(r.padButtons, (1u << 0) | (1u << 6) | (1u << 9) | (1u << 14));
  EXPECT_EQ(r.padAxes[0], 32767) << "0.15 is in the dead zone; the arrow adds a full right";
  // The half is scaled to 16384 and its sign turned, as the engine counts up as positive and SDL
  // counts it as negative.
  EXPECT_EQ(r.padAxes[1], -16384) << "up on the stick is negative, as SDL reports it";
  EXPECT_EQ(r.padAxes[2], -32767);
  EXPECT_EQ(r.padAxes[3], 0);
  EXPECT_EQ(r.padAxes[4], 8192);
  EXPECT_EQ(r.padAxes[5], 32767);
}

TEST_F(InputAppTest, WhileAStoreIsOpenTheArrowsAreKeysOnly) {
  // The store's lines step once a press by the key; the stick must not step them again.
  fake_core::state().ui.flags = HostUiFlagStore;
  // This frame lets the host see the open store before the arrow is pressed.
  frame();
  key(KeyCode::ArrowDown);
  auto& r = frame();
  EXPECT_EQ(r.padAxes[1], 0) << "no stick from the arrow";
  ASSERT_GE(r.keyCount, 1u);
  // The press still has to arrive as a key, or the store could not be operated from the keyboard.
  EXPECT_EQ(r.keys[0].pressed, 1) << "the key itself goes to the core";
  fake_core::state().ui.flags = 0;
  frame();
  // No new key message was sent. The stick is built from the keys that are held, not from the
  // moment of the press, so it returns on its own.
  EXPECT_EQ(frame().padAxes[1], 32767) << "the held arrow is the stick again once the store closed";
}

// While mouse-look drives the hero, movement goes to the core as angles and an axis pair instead
// of keys, and the wheel changes the camera's distance. The test follows both until the core has
// them.
TEST_F(InputAppTest, MouseLookSendsTheRigsAnglesAndHoldsBackTheMoveKeys) {
  // The orbit chase style at a distance of 3.5: the rig enters third person behind the hero facing 0.
  fake_core::state().camera_options.style = 1;
  fake_core::state().camera_options.distance = 3.5f;
  play(2);
  pass_loading_gate();
  frame();
  frame();
  ASSERT_TRUE(captured());
  const auto& rig = world().resource<camera::CameraRig>();
  ASSERT_TRUE(rig.third_person);
  EXPECT_FALSE(rig.over_shoulder);
  key(KeyCode::KeyW);
  key(KeyCode::KeyD);
  key(KeyCode::ShiftLeft);
  world().write_message(engine::MouseWheel{engine::MouseScrollUnit::Line, 0, 1, window()});
  const auto& r = frame();
  // Three keys were pressed, but W and D are already contained in the move axes and would count
  // twice if sent as keys too.
  ASSERT_EQ(r.keyCount, 1u) << "W and D move the view; Shift goes to the core";
  EXPECT_EQ(r.keys[0].key, static_cast<std::int32_t>(*keycode_to_sdl(KeyCode::ShiftLeft)));
  EXPECT_EQ(look().flags, kLookDrives | kLookMouse | kLookThirdPerson);
  // The value is an eighth of a turn, in radians.
  EXPECT_FLOAT_EQ(look().yaw, 0.7853982f) << "the heading the rig took from the hero's facing";
  EXPECT_FLOAT_EQ(look().pitch, -0.28f) << "the third-person view's first pitch";
  EXPECT_FLOAT_EQ(look().roll, 0.7853982f);
  // Forward and right together would have a length of 1.414, so each part is divided by it and a
  // diagonal is no faster than a straight move.
  EXPECT_NEAR(look().axisX, 0.70710677f, 1e-6f) << "forward and right, scaled to unit length";
  EXPECT_NEAR(look().axisY, 0.70710677f, 1e-6f);
  // The core sees no wheel step, because the same notch would otherwise act a second time.
  EXPECT_EQ(r.wheelY, 0);
  const auto& pending = world().resource<PendingInput>();
  EXPECT_EQ(pending.zoom_pending, 1u);
  // One notch multiplies the distance by 0.88, from 3.5 to 3.08.
  EXPECT_FLOAT_EQ(pending.zoom_distance, 3.5f * 0.88f) << "the rig took the wheel's notch first";
  EXPECT_EQ(pending.zoom_mode, 1);
  // The angles and the zoom go to the core with the next tick, so another frame has to pass before
  // they can be checked there.
  frame();
  ASSERT_FALSE(fake_core::state().zooms.empty());
  EXPECT_FLOAT_EQ(fake_core::state().zooms.back().first, 3.5f * 0.88f);
  EXPECT_EQ(fake_core::state().zooms.back().second, 1);
  EXPECT_EQ(fake_core::state().looks.back().flags, kLookDrives | kLookMouse | kLookThirdPerson);
  // The pending mark is cleared by the hand-over; left set, it would send the same distance on
  // every tick.
  EXPECT_EQ(world().resource<PendingInput>().zoom_pending, 0u) << "the zoom is sent once";
}

TEST_F(InputAppTest, KeysTheHostKeepsAndTheOnesTheCoreGets) {
  const std::string e_acute = "\xC3\xA9";
  struct Case {
    const char* name;
    std::uint8_t view;  // the game's camera view
    std::function<void(InputAppTest&)> press;
    std::vector<std::pair<std::int32_t, std::uint16_t>> entries;  // SDL key and modifiers
    std::uint32_t options;
    std::string text;
  };
  // Only for keys with a mapping, as the result is read without a check.
  const auto sdl = [](KeyCode k) { return static_cast<std::int32_t>(*keycode_to_sdl(k)); };
  // clang-format off
  const Case cases[] = {
      {"F in the play view toggles the view", 0, [](InputAppTest& t) { t.key(KeyCode::KeyF, true, false, "f"); }, {}, kOptionToggleView, ""},
      {"T cycles it", 0, [](InputAppTest& t) { t.key(KeyCode::KeyT); }, {}, kOptionCycleView, ""},
      {"a held F toggles nothing more", 0, [](InputAppTest& t) { t.key(KeyCode::KeyF, true, true); }, {}, 0, ""},
      {"Ctrl+F reaches the core as F with Control", 0,
       [](InputAppTest& t) {
         // Control goes first, so that it is held when F arrives. Its own entry already carries
         // its bit.
         t.key(KeyCode::ControlLeft);
         t.key(KeyCode::KeyF);
       },
       {{sdl(KeyCode::ControlLeft), 0x40}, {sdl(KeyCode::KeyF), 0x40}}, 0, ""},
      {"Ctrl+M stays with the host, Ctrl+N does not", 0,
       [](InputAppTest& t) {
         // The right Control key serves the shortcut as well, with its own bit 0x80. M is left out
         // of the entries, while N passes as an ordinary key.
         t.key(KeyCode::ControlRight);
         t.key(KeyCode::KeyM);
         t.key(KeyCode::KeyN);
       },
       {{sdl(KeyCode::ControlRight), 0x80}, {sdl(KeyCode::KeyN), 0x80}}, 0, ""},
      {"Tab sends its key but no text", 0, [](InputAppTest& t) { t.key(KeyCode::Tab, true, false, "\t"); },
       {{9, 0}}, 0, ""},
      {"a two-byte letter sends both bytes", 0, [e_acute](InputAppTest& t) { t.key(KeyCode::KeyE, true, false, e_acute); },
       {{'e', 0}}, 0, e_acute},
      {"text of a composition has no key", 0, [](InputAppTest& t) { t.key(KeyCode::Unidentified, true, false, "xy"); },
       {}, 0, "xy"},
      {"outside the play view F is a key", 0, [](InputAppTest& t) {
         // The game is stopped in the step itself, so the tick of the very frame that reads F
         // already reports it as not running.
         fake_core::state().tick_result.running = 0;
         t.key(KeyCode::KeyF, true, false, "f");
       },
       {{'f', 0}}, 0, "f"},
  };
  // clang-format on
  play(0);
  pass_loading_gate();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the game running again, which the last case turns off, so the cases do not depend on
    // one another.
    play(c.view);
    frame();  // the scene of the play view
    // A Control key pressed in the case before would stay held and alter the modifiers of this
    // one. Both are let go, and the next frame takes up the releases so that they do not show
    // among the entries.
    for (KeyCode k : {KeyCode::ControlLeft, KeyCode::ControlRight}) key(k, false);
    frame();
    c.press(*this);
    const auto& r = frame();
    std::vector<std::pair<std::int32_t, std::uint16_t>> got;
    for (std::uint32_t i = 0; i < r.keyCount; ++i) got.emplace_back(r.keys[i].key, r.keys[i].modifiers);
    // Releases of the modifiers from the frame before are handed over already.
    EXPECT_EQ(got, c.entries);
    // Only the two view bits are compared, since the record has other options set too, such as the
    // focus.
    EXPECT_EQ(r.options & (kOptionToggleView | kOptionCycleView), c.options);
    EXPECT_EQ(std::string(r.text), c.text);
  }
}

// Keys met while the loading screen holds a new level: the core gets no press, but T's view change and
// every release (Shift pressed before the hold) come with its first tick after the gate.
TEST_F(InputAppTest, TheViewKeyAndReleasesDuringTheLoadingScreenComeWithTheLevel) {
  play(0);
  pass_loading_gate();
  key(KeyCode::ShiftLeft);
  // Shift's press is gathered here and goes to the core with the next frame's tick, before the
  // gate closes. The core therefore believes that Shift is held.
  frame();
  fake_core::state().frame.levelNumber = 2;  // the tick that enters the next level
  frame();
  ASSERT_TRUE(loading::loading_holds_core(world()));
  // The number of records handed so far is the mark against which the hold and the first tick
  // after it are measured.
  const auto handed = fake_core::state().inputs.size();
  key(KeyCode::KeyT);
  key(KeyCode::KeyA, true, false, "a");
  frame();
  ASSERT_TRUE(loading::loading_holds_core(world()));
  ASSERT_EQ(fake_core::state().inputs.size(), handed) << "nothing is handed while the level is held";
  // The release falls inside the hold; if it were lost, the core would keep Shift held in the new
  // level.
  key(KeyCode::ShiftLeft, false);
  frame();
  // Stops at the first record handed over, so the newest one is the first after the gate. The
  // limit keeps the test from running for ever.
  for (int i = 0; i < 20 && fake_core::state().inputs.size() == handed; ++i) frame();
  ASSERT_EQ(fake_core::state().inputs.size(), handed + 1) << "the first tick after the gate";
  EXPECT_FALSE(loading::loading_holds_core(world()));
  const HostInputRecord& first = fake_core::state().inputs.back();
  EXPECT_EQ(first.options & (kOptionToggleView | kOptionCycleView), kOptionCycleView) << "T is not lost";
  const auto shift = static_cast<std::int32_t>(*keycode_to_sdl(KeyCode::ShiftLeft));
  // Shift's release is the only entry. A was pressed behind the loading screen and leaves neither
  // a key nor its text.
  ASSERT_EQ(first.keyCount, 1u) << "A's press stays behind the screen";
  EXPECT_EQ(std::make_pair(first.keys[0].key, first.keys[0].pressed), std::make_pair(shift, std::uint8_t{0}))
      << "Shift is not left held";
  EXPECT_EQ(std::string(first.text), "");
  // One more tick shows that the kept view change was used up by the first.
  frame();
  EXPECT_EQ(fake_core::state().inputs.back().options & kOptionCycleView, 0u) << "and T is handed once";
}

TEST_F(InputAppTest, AltEnterSwitchesTheWindowAndSeventeenKeysGiveSixteenEntries) {
  key(KeyCode::AltLeft);
  key(KeyCode::Enter);
  auto r = frame();
  EXPECT_EQ(world().get<engine::Window>(window())->mode, engine::WindowMode::BorderlessFullscreen);
  // Enter is missing from the entries because the host used it to switch the window.
  ASSERT_EQ(r.keyCount, 1u) << "only Alt itself";
  // Enter on the number pad would switch the window too, so if this repeat counted, the mode would
  // fall back to windowed.
  key(KeyCode::NumpadEnter, true, true);
  frame();
  EXPECT_EQ(world().get<engine::Window>(window())->mode, engine::WindowMode::BorderlessFullscreen)
      << "repeats are dropped";
  // The release makes the next Enter a new press and not a repeat, so the window switches back.
  key(KeyCode::Enter, false);
  key(KeyCode::Enter);
  r = frame();
  EXPECT_EQ(world().get<engine::Window>(window())->mode, engine::WindowMode::Windowed);
  // Neither the release nor the press of Enter reaches the core while Alt is held.
  EXPECT_EQ(r.keyCount, 0u);
  // Alt has to be up before the letters, which are meant to arrive without a modifier.
  key(KeyCode::AltLeft, false);
  frame();

  // Counts on the letter codes following one another from A, so the seventeen keys are a to q.
  for (int i = 0; i < 17; ++i)
    key(static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + i), true, false, std::string(1, 'a' + i));
  r = frame();
  ASSERT_EQ(r.keyCount, 16u);
  // Index 15 is the sixteenth letter, p. The q finds no free entry, but the text has its own limit
  // and still takes it.
  EXPECT_EQ(r.keys[15].key, 'p') << "the seventeenth entry is missing";
  EXPECT_EQ(std::string(r.text), "abcdefghijklmnopq") << "text still accumulates";
}

TEST_F(InputAppTest, WithoutATickTheRecordIsReset) {
  button(MouseButton::Left, true);
  frame();
  // Shows that the record had contents before the game ended, so the reset has something to clear.
  ASSERT_EQ(world().resource<PendingInput>().record.buttonsHeld, kButtonLeft);
  // Counts from the ticks made so far, so that exactly the next one ends the game.
  fake_core::state().end_after_ticks = fake_core::state().tick_calls + 1;
  frame();  // this tick ends the game
  // Taken after the frame that ends the game, as its tick may still have been given a record.
  const auto inputs = fake_core::state().inputs.size();
  app_->update();
  EXPECT_EQ(fake_core::state().inputs.size(), inputs) << "nothing is handed over once the core has ended";
  const auto& r = world().resource<PendingInput>().record;
  // A reset record has -1 for both tile coordinates, meaning no tile, as 0 could be read as a real
  // one.
  EXPECT_EQ(r.hoverTileX, -1);
  EXPECT_EQ(r.hoverTileY, -1);
}

}  // namespace
}  // namespace skarvendel_host::app::input
