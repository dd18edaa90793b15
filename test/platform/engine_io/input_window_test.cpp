// Window and input plugins driven through SDL's dummy video driver and a virtual game controller.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ecs/query.hpp"
#include "ecs/system.hpp"
#include "engine/input/input.hpp"
#include "engine/window/window.hpp"

namespace {

using namespace engine;

// Messages gathered by the system that collect() registers. Items pile up over frames, so tests
// check running totals and index by arrival order, unless they clear the list themselves.
template <class M>
struct Collected {
  std::vector<M> items;
};

// Records every message of type M that reaches Update.
template <class M>
void collect(App& app, Collected<M>& out) {
  // The system keeps a reference to out, so out must stay in place and alive for as long as app
  // runs updates. The messages themselves are copied, which lets tests look at them after the
  // frame that delivered them.
  app.add_systems(Update, [&out](ecs::MessageReader<M> r) {
    for (auto* m : r.read_ptrs()) out.items.push_back(*m);
  });
}

// SDL_PushEvent returns 1 only when the event was queued; 0 means a filter dropped it and a
// negative value is an error. The ASSERT leaves just this helper, so a failed push is recorded but
// the calling test carries on.
void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

// Only the scancode is filled in; the virtual key code stays zero, so a test using this event
// passes only if the key is taken from its physical position.
SDL_Event key_event(Uint32 type, SDL_Scancode code, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = code;
  return e;
}

// The event starts zeroed and at most size - 1 bytes are copied, so the text stays terminated.
// Longer text is cut by bytes, which may split a UTF-8 character.
SDL_Event text_event(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, text, sizeof e.text.text - 1);
  return e;
}

// w and h travel in data1 and data2, where SDL puts the new size for size events; other kinds
// leave them zero. The window ID also stays zero, and the tests expect such events to reach the
// primary window.
SDL_Event window_event(Uint8 kind, int w = 0, int h = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = kind;
  e.window.data1 = w;
  e.window.data2 = h;
  return e;
}

// Starts an app with one 320 x 180 window on the dummy driver and subscribes to the input messages
// before any frame runs. Tests then push SDL events, run one update and compare the messages and
// resources it produced.
class WindowInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL reads this variable when video is initialised, so it has to be set before the plugin
    // gets to run.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    WindowPlugin wp;
    wp.primary_window = Window{};
    wp.primary_window->title = "test";
    wp.primary_window->resolution = WindowResolution::logical(320, 180);
    app.add_plugins(std::move(wp));
    collect(app, keys);
    collect(app, wheels);
    collect(app, focus);
    collect(app, pad_buttons);
    collect(app, connections);
    app.update();  // creates the OS window
    // Creating the window can queue events of its own. Dropping them here, running one more frame
    // for messages already under way and then clearing the lists leaves a quiet start, so a test
    // can expect exact counts.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    app.update();
    keys.items.clear();
    focus.items.clear();
  }
  // Runs a one-off query outside any system, with a fresh state and the world's current change
  // tick. With no primary window the result is a default entity, which callers can test as false;
  // with several, the last one visited wins.
  ecs::Entity primary() {
    ecs::QueryState<ecs::Entity, ecs::With<PrimaryWindow>> state(app.world());
    ecs::Query<ecs::Entity, ecs::With<PrimaryWindow>> q(app.world(), state, 0, app.world().change_tick());
    ecs::Entity out{};
    for (auto e : q) out = e;
    return out;
  }

  App app;
  Collected<KeyboardInput> keys;
  Collected<MouseWheel> wheels;
  Collected<WindowFocused> focus;
  Collected<GamepadButtonChanged> pad_buttons;
  Collected<GamepadConnection> connections;
};

TEST_F(WindowInput, KeyPressWithTextArrivesOnceThenRepeatsAndReleases) {
  // The reference is held across the updates below, so each check reads the state left by the
  // latest frame.
  auto& keyboard = app.world().resource<ButtonInput<KeyCode>>();

  // SDL reports a key press and the text it types as two events. Pushed in the same frame, they
  // must come out as one message that carries both the key and the text.
  push(key_event(SDL_KEYDOWN, SDL_SCANCODE_A));
  push(text_event("a"));
  app.update();
  ASSERT_EQ(keys.items.size(), 1u);
  EXPECT_EQ(keys.items[0].key_code, KeyCode::KeyA);
  EXPECT_EQ(keys.items[0].text, std::optional<std::string>("a"));
  EXPECT_TRUE(keys.items[0].pressed);
  EXPECT_FALSE(keys.items[0].repeat);
  EXPECT_TRUE(keyboard.just_pressed(KeyCode::KeyA));
  EXPECT_TRUE(keyboard.pressed(KeyCode::KeyA));

  // No text event goes with this repeat, so its message must have no text rather than the "a" of
  // the first press.
  push(key_event(SDL_KEYDOWN, SDL_SCANCODE_A, true));
  app.update();
  ASSERT_EQ(keys.items.size(), 2u);
  EXPECT_TRUE(keys.items[1].repeat);
  EXPECT_FALSE(keys.items[1].text.has_value());
  EXPECT_FALSE(keyboard.just_pressed(KeyCode::KeyA)) << "a repeat is no new press";
  EXPECT_TRUE(keyboard.pressed(KeyCode::KeyA));

  push(key_event(SDL_KEYUP, SDL_SCANCODE_A));
  app.update();
  ASSERT_EQ(keys.items.size(), 3u);
  EXPECT_FALSE(keys.items[2].pressed);
  EXPECT_TRUE(keyboard.just_released(KeyCode::KeyA));
  EXPECT_FALSE(keyboard.pressed(KeyCode::KeyA));

  // A frame without events: no message is delivered again, and just_released lasts for one frame
  // only.
  app.update();
  EXPECT_EQ(keys.items.size(), 3u) << "messages are read once";
  EXPECT_FALSE(keyboard.just_released(KeyCode::KeyA));
}

TEST_F(WindowInput, TextWithoutKeyPressIsCompositionText) {
  // The text is a single two-byte UTF-8 character, so this also shows that the bytes pass through
  // unchanged. With no key event to join, the message names no key and nothing may be left marked
  // as held.
  push(text_event("\xc3\xa9"));
  app.update();
  ASSERT_EQ(keys.items.size(), 1u);
  EXPECT_EQ(keys.items[0].key_code, KeyCode::Unidentified);
  EXPECT_EQ(keys.items[0].text, std::optional<std::string>("\xc3\xa9"));
  EXPECT_TRUE(app.world().resource<ButtonInput<KeyCode>>().get_pressed().empty());
}

TEST_F(WindowInput, PhysicalKeysMapFromScancodes) {
  // SDL numbers the digit scancodes 1 to 9 and then 0, on the main row and the keypad alike, so a
  // mapping by plain offset from 0 would fail here. The right shift entry checks that the two
  // sides are told apart.
  struct Case {
    SDL_Scancode code;
    KeyCode key;
  } cases[] = {{SDL_SCANCODE_0, KeyCode::Digit0},   {SDL_SCANCODE_1, KeyCode::Digit1},
               {SDL_SCANCODE_F12, KeyCode::F12},    {SDL_SCANCODE_KP_0, KeyCode::Numpad0},
               {SDL_SCANCODE_UP, KeyCode::ArrowUp}, {SDL_SCANCODE_RSHIFT, KeyCode::ShiftRight}};
  // All presses go into one frame, so the messages must keep the order of the table for the index
  // comparison below to hold.
  for (auto& c : cases) push(key_event(SDL_KEYDOWN, c.code));
  app.update();
  ASSERT_EQ(keys.items.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(keys.items[i].key_code, cases[i].key) << key_code_name(cases[i].key);
    EXPECT_TRUE(app.world().resource<ButtonInput<KeyCode>>().just_pressed(cases[i].key));
  }
}

TEST_F(WindowInput, MouseButtonsAndWheel) {
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_RIGHT;
  down.button.state = SDL_PRESSED;
  push(down);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  // The whole-step and precise values differ on purpose: the expected 1.5 shows that preciseY is
  // used, not y.
  wheel.wheel.y = 1;
  wheel.wheel.preciseY = 1.5f;
  wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  push(wheel);
  // The same event is sent again with only the precise amount and the direction changed. Flipped,
  // 1.0 counts as -1.0, so the frame's total is 1.5 - 1.0 = 0.5.
  wheel.wheel.preciseY = 1.0f;
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  push(wheel);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 10;
  motion.motion.y = 20;
  // The position and the relative motion are independent fields: x and y must end up as the
  // window's cursor position, xrel and yrel as the accumulated motion.
  motion.motion.xrel = 3;
  motion.motion.yrel = -4;
  push(motion);
  app.update();

  auto& buttons = app.world().resource<ButtonInput<MouseButton>>();
  EXPECT_TRUE(buttons.just_pressed(MouseButton::Right));
  EXPECT_EQ(app.world().resource<AccumulatedMouseMotion>().delta, (Vec2{3, -4}));
  EXPECT_EQ(app.world().get<Window>(primary())->cursor_position(), std::optional(Vec2{10, 20}));
  ASSERT_EQ(wheels.items.size(), 2u);
  EXPECT_EQ(wheels.items[0].unit, MouseScrollUnit::Line);
  EXPECT_FLOAT_EQ(wheels.items[0].y, 1.5f);
  EXPECT_FLOAT_EQ(wheels.items[1].y, -1.0f) << "flipped scrolling is turned back";
  EXPECT_FLOAT_EQ(app.world().resource<AccumulatedMouseScroll>().delta.y, 0.5f);

  // Without new events the scroll total starts again from zero, while the button stays held
  // because no release has arrived; only its just_pressed mark goes.
  app.update();
  EXPECT_EQ(wheels.items.size(), 2u);
  EXPECT_FLOAT_EQ(app.world().resource<AccumulatedMouseScroll>().delta.y, 0.0f);
  EXPECT_TRUE(buttons.pressed(MouseButton::Right));
  EXPECT_FALSE(buttons.just_pressed(MouseButton::Right));
}

TEST_F(WindowInput, FocusResizeAndCloseRequest) {
  const auto win = primary();
  ASSERT_TRUE(win);
  push(window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
  app.update();
  ASSERT_EQ(focus.items.size(), 1u);
  EXPECT_EQ(focus.items[0].window, win);
  EXPECT_TRUE(focus.items[0].focused);
  EXPECT_TRUE(app.world().get<Window>(win)->focused);

  // This list is local to the test but the system added next refers to it, so updates may run only
  // while this scope lasts.
  Collected<WindowResized> resized;
  collect(app, resized);
  // SDL hands out window IDs from 1, so 1 names the first window created since video was
  // initialised. The real window is resized as well, so that it agrees with the size given in the
  // pushed event.
  SDL_SetWindowSize(SDL_GetWindowFromID(1), 300, 150);
  push(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 300, 150));
  app.update();
  // Resizing the window may queue an event besides the pushed one, so the test looks at the last
  // message and not at an exact count.
  ASSERT_FALSE(resized.items.empty());
  EXPECT_FLOAT_EQ(resized.items.back().width, 300.0f);
  EXPECT_FLOAT_EQ(resized.items.back().height, 150.0f);
  EXPECT_EQ(app.world().get<Window>(win)->resolution.physical_width, 300u);

  push(window_event(SDL_WINDOWEVENT_MINIMIZED));
  app.update();
  EXPECT_TRUE(app.world().get<Window>(win)->occluded);

  // This comes last because the window entity is gone afterwards: win may then be tested with
  // is_alive but no longer used to fetch components.
  push(window_event(SDL_WINDOWEVENT_CLOSE));
  app.update();
  EXPECT_FALSE(app.world().is_alive(win)) << "a close request closes the window";
  auto exit = app.should_exit();
  ASSERT_TRUE(exit.has_value()) << "closing the primary window exits";
  EXPECT_TRUE(exit->is_success());
}

TEST_F(WindowInput, WindowChangesReachTheOsWindow) {
  const auto win = primary();
  // The opposite direction to the other tests: the components are edited, and one update must
  // carry the changes over to SDL's window.
  app.world().get_mut<Window>(win)->title = "renamed";
  app.world().get_mut<Window>(win)->resolution = WindowResolution::logical(200, 100);
  app.update();
  SDL_Window* os = SDL_GetWindowFromID(1);
  ASSERT_NE(os, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(os), "renamed");
  int w = 0, h = 0;
  SDL_GetWindowSize(os, &w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);

  app.world().get_mut<CursorOptions>(win)->visible = false;
  app.update();
  // SDL_QUERY returns the cursor's state without changing it.
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

TEST_F(WindowInput, FirstGameControllerButtonsAndAxes) {
  // A virtual pad with six axes, fifteen buttons and no hats. The result is a device index, or
  // negative on failure.
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  app.update();
  ASSERT_EQ(connections.items.size(), 1u);
  EXPECT_TRUE(connections.items[0].connected);
  const auto pad = connections.items[0].gamepad;
  EXPECT_EQ(app.world().resource<Gamepads>().first, std::optional(pad));
  EXPECT_TRUE(app.world().has<Gamepad>(pad));

  // Virtual input is set through an open joystick, so the test holds a handle of its own and
  // closes it before detaching the device.
  SDL_Joystick* joy = SDL_JoystickOpen(device);
  ASSERT_NE(joy, nullptr);
  // Controller enumerators are passed where SDL expects raw joystick indices; this relies on the
  // virtual pad numbering its buttons and axes the same way.
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  // SDL's vertical axis is negative upwards and -32768 is its lowest value. Dividing by 32767
  // alone would give about 1.00003 after the sign change, so the expected 1.0 also covers the end
  // of the range.
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTY, -32768);
  app.update();
  auto& buttons = app.world().resource<ButtonInput<GamepadButton>>();
  // The stick moved in the same frame, but an axis change must not add a button message.
  ASSERT_EQ(pad_buttons.items.size(), 1u);
  EXPECT_EQ(pad_buttons.items[0].button, GamepadButton::South);
  EXPECT_TRUE(buttons.just_pressed(GamepadButton::South));
  EXPECT_FLOAT_EQ(app.world().resource<Gamepads>().axis(GamepadAxis::LeftStickY), 1.0f) << "stick up is positive";

  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
  app.update();
  EXPECT_EQ(pad_buttons.items.size(), 2u);
  EXPECT_TRUE(buttons.just_released(GamepadButton::South));

  SDL_JoystickClose(joy);
  SDL_JoystickDetachVirtual(device);
  app.update();
  ASSERT_EQ(connections.items.size(), 2u);
  EXPECT_FALSE(connections.items[1].connected);
  EXPECT_FALSE(app.world().resource<Gamepads>().first.has_value());
  EXPECT_FALSE(app.world().is_alive(pad));
}

// The pad vanishes while its button is down and the test never sends a release, so the disconnect
// itself has to end the press. Otherwise the button would stay held with no pad left to let it go.
TEST_F(WindowInput, UnpluggingAControllerWithAButtonHeldReleasesIt) {
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  app.update();
  SDL_Joystick* joy = SDL_JoystickOpen(device);
  ASSERT_NE(joy, nullptr);
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  app.update();
  auto& buttons = app.world().resource<ButtonInput<GamepadButton>>();
  ASSERT_TRUE(buttons.pressed(GamepadButton::South));

  SDL_JoystickClose(joy);
  SDL_JoystickDetachVirtual(device);
  app.update();
  EXPECT_FALSE(app.world().resource<Gamepads>().first.has_value());
  EXPECT_TRUE(buttons.just_released(GamepadButton::South));
  EXPECT_FALSE(buttons.pressed(GamepadButton::South));
  // The release made by the disconnect is an ordinary transition and must be gone one frame later.
  app.update();
  EXPECT_FALSE(buttons.just_released(GamepadButton::South));
}

TEST(Clipboard, TextRoundTrips) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  App app;
  // No update runs here: adding the plugin must be enough for the clipboard calls to work.
  app.add_plugins(WindowPlugin{});
  ASSERT_TRUE(set_clipboard_text("copied text"));
  EXPECT_EQ(clipboard_text(), std::optional<std::string>("copied text"));
}

TEST(HeadlessWindow, PrimaryWindowEntityWithoutOsWindow) {
  App app;
  WindowPlugin wp;
  wp.headless = true;
  app.add_plugins(std::move(wp));
  app.update();
  app.update();
  int windows = 0;
  // The system is added after two frames and runs for one, so the counter gives the number of
  // matching entities, not of frames.
  app.add_systems(Update, [&](ecs::Query<const Window&, const CursorOptions&, ecs::With<PrimaryWindow>> q) {
    for (auto [w, c] : q) {
      ++windows;
      EXPECT_EQ(c.grab_mode, CursorGrabMode::None);
    }
  });
  app.update();
  EXPECT_EQ(windows, 1);
  // Zero means that SDL's video subsystem is not running, which shows that the headless path did
  // not start it.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_FALSE(app.should_exit().has_value());
}

// SDL turns SIGINT and SIGTERM into its quit event; without an OS window it must still end the app.
TEST(HeadlessWindow, AQuitEventEndsTheApp) {
  App app;
  WindowPlugin wp;
  wp.headless = true;
  wp.primary_window = Window{};
  app.add_plugins(std::move(wp));
  app.update();
  // Checked before the event is pushed, so that the exit seen afterwards can be put down to the
  // event.
  ASSERT_FALSE(app.should_exit().has_value());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  app.update();
  EXPECT_EQ(app.should_exit(), std::optional(AppExit::success()));
}

TEST(InputPluginAlone, ScrollUnitsAccumulateInLinesWhenMixed) {
  App app;
  app.add_plugins(InputPlugin{});
  app.update();
  // With InputPlugin alone there is no SDL source, so messages are written straight into the
  // world.
  app.world().write_message(MouseWheel{MouseScrollUnit::Pixel, 0, 32});
  app.update();
  EXPECT_EQ(app.world().resource<AccumulatedMouseScroll>().unit, MouseScrollUnit::Pixel);
  EXPECT_FLOAT_EQ(app.world().resource<AccumulatedMouseScroll>().delta.y, 32.0f);
  // Mixed units turn the frame's total into lines. The 32 pixels count as 2 lines, 16 to a line,
  // and the line message adds 1, giving 3. The 32 pixels of the previous frame are not carried
  // over.
  app.world().write_message(MouseWheel{MouseScrollUnit::Pixel, 0, 32});
  app.world().write_message(MouseWheel{MouseScrollUnit::Line, 0, 1});
  app.update();
  EXPECT_EQ(app.world().resource<AccumulatedMouseScroll>().unit, MouseScrollUnit::Line);
  EXPECT_FLOAT_EQ(app.world().resource<AccumulatedMouseScroll>().delta.y, 3.0f);
}

// A button held when its pad goes away reports its release in that frame, once, whether the pad's own
// release message or the disconnect comes first.
TEST(InputPluginAlone, UnpluggingAPadReleasesItsHeldButtonsInThatFrame) {
  enum class Order { DisconnectOnly, ReleaseThenDisconnect, DisconnectThenRelease };
  for (Order order : {Order::DisconnectOnly, Order::ReleaseThenDisconnect, Order::DisconnectThenRelease}) {
    SCOPED_TRACE(static_cast<int>(order));
    // A new app for each order, so no held button or unread message leaks into the next round.
    App app;
    app.add_plugins(InputPlugin{});
    app.update();
    // Nothing creates pad entities in this setup, so the test spawns one for the messages to refer
    // to.
    const ecs::Entity pad = app.world().spawn(Gamepad{"pad"});
    app.world().write_message(GamepadConnection{pad, true, "pad"});
    app.world().write_message(GamepadButtonChanged{pad, GamepadButton::South, true});
    app.world().write_message(GamepadButtonChanged{pad, GamepadButton::East, true});
    app.update();
    auto& buttons = app.world().resource<ButtonInput<GamepadButton>>();
    ASSERT_TRUE(buttons.pressed(GamepadButton::South));

    // Releases South only. East never gets a message of its own, so in all three orders its
    // release must come from the disconnect, while South may be released by both and must still
    // count once.
    auto release = [&] { app.world().write_message(GamepadButtonChanged{pad, GamepadButton::South, false}); };
    if (order == Order::ReleaseThenDisconnect) release();
    app.world().write_message(GamepadConnection{pad, false, {}});
    if (order == Order::DisconnectThenRelease) release();
    app.update();
    EXPECT_TRUE(buttons.just_released(GamepadButton::South));
    EXPECT_TRUE(buttons.just_released(GamepadButton::East));
    EXPECT_EQ(buttons.get_just_released().size(), 2u) << "each release is reported once";
    EXPECT_TRUE(buttons.get_pressed().empty());
    app.update();
    EXPECT_TRUE(buttons.get_just_released().empty());
  }
}

TEST(WindowResolutionSize, LogicalSizeFollowsTheOverride) {
  // 640 x 360 logical at a factor of 2 is stored as 1280 x 720 physical. Setting the override to 1
  // leaves the physical size alone, so the logical size becomes 1280 x 720, and the cursor at
  // physical (100, 50) reads the same in logical units.
  WindowResolution r = WindowResolution::logical(640, 360, 2.0f);
  EXPECT_EQ(r.physical_width, 1280u);
  EXPECT_FLOAT_EQ(r.width(), 640.0f);
  r.scale_factor_override = 1.0f;
  EXPECT_FLOAT_EQ(r.width(), 1280.0f);
  EXPECT_FLOAT_EQ(r.height(), 720.0f);
  Window w;
  w.resolution = r;
  w.physical_cursor_position = Vec2{100, 50};
  EXPECT_EQ(w.cursor_position(), std::optional(Vec2{100, 50}));
}

TEST(ButtonInputState, PressReleaseAndClear) {
  ButtonInput<KeyCode> b;
  b.press(KeyCode::Space);
  // A second press without a release between is no new transition, so the list keeps one entry.
  b.press(KeyCode::Space);
  EXPECT_EQ(b.get_just_pressed().size(), 1u);
  // clear() ends the frame's transitions but not the held state: Space stays pressed and is no
  // longer just pressed.
  b.clear();
  EXPECT_TRUE(b.pressed(KeyCode::Space));
  EXPECT_FALSE(b.just_pressed(KeyCode::Space));
  b.release(KeyCode::Space);
  b.release(KeyCode::Space);
  EXPECT_EQ(b.get_just_released().size(), 1u);
  b.release(KeyCode::Enter);
  EXPECT_FALSE(b.just_released(KeyCode::Enter)) << "releasing an unpressed key is no transition";
}

}  // namespace
