// The pause menu's parts on their own: the layout operations, the pad names, the option catalogue with
// the requests its rows send to the (fake) core, the snapshot against its reviewed golden file, the
// artwork's checks and the screens' elements.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/frame/keys/host_keys.hpp"
#include "app/interface/pause_menu/art.hpp"
#include "app/interface/pause_menu/bindings.hpp"
#include "app/interface/pause_menu/catalogue.hpp"
#include "app/interface/pause_menu/operations.hpp"
#include "app/interface/pause_menu/saved_settings.hpp"
#include "app/interface/pause_menu/screens.hpp"
#include "app/interface/pause_menu/snapshot.hpp"
#include "app/frame/env_switch.hpp"
#include "fake_core.hpp"

namespace skarvendel_host::app::pause_menu {
namespace {

namespace fs = std::filesystem;
using engine::KeyCode;
using Kind = PauseMenuPage::Kind;

// Builds one key record as the host would deliver it, with the fields beside the code and the down
// mark left at 0. The SDL code is dereferenced without a check, so this helper takes keys that
// have one; F13, tested below, has none and could not be passed here.
HostKeyEntry key_entry(KeyCode k, bool down) {
  return HostKeyEntry{static_cast<std::int32_t>(*keys::keycode_to_sdl(k)), 0, static_cast<std::uint8_t>(down), 0};
}

TEST(PauseMenuOperations, KeyTestTabRowRowsResolutionsAndCanvasFit) {
  HostInputRecord r{};
  // One release and one press of the same key sit side by side, and keyCount decides how much of
  // the array counts. With 1 just the release at index 0 is seen; with 2 the press at index 1 is
  // found as well.
  r.keys[0] = key_entry(KeyCode::Space, false);
  r.keys[1] = key_entry(KeyCode::Space, true);
  r.keyCount = 1;
  EXPECT_FALSE(frame_key_pressed(r, KeyCode::Space)) << "only a release";
  r.keyCount = 2;
  EXPECT_TRUE(frame_key_pressed(r, KeyCode::Space));
  EXPECT_FALSE(frame_key_pressed(r, KeyCode::F13)) << "no SDL code";
  // Filling the entries with another key's press makes Tab at index 15 the sole match. A count of
  // 40 must neither hide that entry nor be taken as the number of entries to read.
  for (auto& e : r.keys) e = key_entry(KeyCode::KeyA, true);
  r.keys[15] = key_entry(KeyCode::Tab, true);
  r.keyCount = 40;
  EXPECT_TRUE(frame_key_pressed(r, KeyCode::Tab)) << "the sixteenth entry of a count above 16";

  // Each row is x, y and the expected tab. Five tabs of 180 units run from 150 to 1050. A shared
  // edge belongs to the tab on its left, so 330 is still tab 1 and 330.5 is tab 2. The outer edges
  // 150 and 1050 count as inside, as do the heights 205 and 265. NaN in either coordinate hits no
  // tab.
  const std::tuple<float, float, std::optional<int>> tabs[] = {{150, 205, 1},
                                                               {330, 230, 1},
                                                               {330.5f, 230, 2},
                                                               {1050, 265, 5},
                                                               {1050.5f, 230, std::nullopt},
                                                               {149.9f, 230, std::nullopt},
                                                               {600, 265.5f, std::nullopt},
                                                               {NAN, 230, std::nullopt},
                                                               {600, NAN, std::nullopt}};
  for (auto [x, y, tab] : tabs) EXPECT_EQ(options_tab_at(x, y), tab) << x << ", " << y;
  // The tabs form a ring: a step forward from tab 5 comes round to Graphics and a step back from
  // tab 1 to Controller.
  EXPECT_EQ(next_option_tab(PauseMenuPage::from_tab(5), 1).kind, Kind::Graphics);
  EXPECT_EQ(next_option_tab(PauseMenuPage::from_tab(1), -1).kind, Kind::Controller);

  std::vector<PauseMenuRow> rows;
  // The page holds the top of its first row, the distance between rows and the vector that pushes
  // append to. Row n starts at 278 + 40 n, so the second row begins at 318, exactly where the
  // first ends.
  RowPage graphics{278, 40, rows};
  push_option_row(graphics, {});
  push_option_row(graphics, {});
  EXPECT_EQ(rows[0].rect, (CanvasRect{95, 278, 1105, 318}));
  EXPECT_EQ(rows[1].rect, (CanvasRect{95, 318, 1105, 358}));
  std::vector<PauseMenuRow> gameplay_rows;
  // With a distance of 61 the second row starts at 285 + 61 = 346 but ends at 404. A row is 58
  // high here and leaves a gap of 3, whereas the 40 unit rows above fill their whole distance.
  RowPage gameplay{285, 61, gameplay_rows};
  push_option_row(gameplay, {});
  push_option_row(gameplay, {});
  EXPECT_EQ(gameplay_rows[1].rect, (CanvasRect{95, 346, 1105, 404}));
  std::vector<PauseMenuRow> odd_rows;
  // A NaN top passes through to both the upper and the lower edge. The check uses isnan because
  // NaN compares unequal even to itself, so comparing whole rectangles would fail.
  RowPage odd{NAN, 40, odd_rows};
  push_option_row(odd, {});
  EXPECT_TRUE(std::isnan(odd_rows[0].rect[1]) && std::isnan(odd_rows[0].rect[3]));

  using Size = std::pair<std::uint32_t, std::uint32_t>;
  // Each row is the current size, the step and the expected size. The presets form a ring in which
  // 1280 x 720 follows 2560 x 1440. A size that is no preset still moves to one: 1920 x 1200
  // forward gives 2560 x 1440 instead of stopping at 1920 x 1080, and 3840 x 2160 forward wraps to
  // the smallest.
  const std::tuple<Size, int, Size> resolutions[] = {{{1600, 900}, 1, {1920, 1080}},  {{1280, 720}, -1, {2560, 1440}},
                                                     {{1440, 810}, 1, {1600, 900}},   {{3840, 2160}, 1, {1280, 720}},
                                                     {{1920, 1200}, 1, {2560, 1440}}, {{0, 0}, -1, {2560, 1440}}};
  for (auto [from, step, to] : resolutions)
    EXPECT_EQ(cycle_window_resolution(from.first, from.second, step), to) << from.first << " x " << from.second;

  // A width of 1224 less a margin of 12 on both sides leaves 1200, the canvas width at scale 1.
  // The option rows from 95 to 1105 are centred in that width.
  const CanvasFit exact = fit_canvas({1224, 1030});
  EXPECT_FLOAT_EQ(exact.scale, 1);
  EXPECT_EQ(exact.origin, (std::array<float, 2>{12, 12}));
  // Growth stops at 1.5 however large the window is. At the other end a zero width is raised to 1,
  // so the scale stays above zero even where the margins would take more than the whole window.
  EXPECT_FLOAT_EQ(fit_canvas({5000, 5000}).scale, 1.5f);
  const CanvasFit tiny = fit_canvas({0, 10});
  EXPECT_EQ(tiny.size, (std::array<float, 2>{1, 10}));
  EXPECT_GT(tiny.scale, 0);

  // The scale is stored in whole quarters and printed without trailing zeros: 10 / 4 reads 2.5,
  // not 2.50, and 16 / 4 reads 4.
  const std::pair<int, const char*> quarters[] = {{4, "1"}, {5, "1.25"}, {10, "2.5"}, {11, "2.75"}, {16, "4"}};
  for (auto [q, text] : quarters) EXPECT_EQ(quarters_text(q), text);
}

TEST(PauseMenuPadNames, ThreeStylesChordsAndTheTriggerThreshold) {
  // The arguments are the style, the button and the button held with it. The held button comes
  // first in the text: code 10 is the left shoulder and code 5 the right face button, so the
  // result is LB + B. The codes name positions, which is why code 5 reads B, Circle or A depending
  // on the style.
  EXPECT_EQ(binding_value_text(0, 5, 10), "LB + B");
  EXPECT_EQ(binding_value_text(1, 5, 10), "L1 + Circle");
  EXPECT_EQ(binding_value_text(2, 5, 10), "L + A");
  // Code 0 means no binding. A code outside the known buttons, such as 42, still gives a visible
  // question mark instead of an empty text.
  EXPECT_EQ(binding_value_text(0, 0, 0), "Unbound");
  EXPECT_EQ(binding_value_text(0, 42, 0), "?");
  EXPECT_EQ(pad_button_label(2, 13), "\u2212");
  EXPECT_EQ(pad_button_label(4, 4), "Cross") << "the style is taken modulo 3";
  EXPECT_EQ(pad_button_label(0, 1), "");
  // Stepping the style wraps in both directions: 3 becomes 0 and -1 becomes 2. A plain remainder
  // would leave -1 negative.
  EXPECT_EQ(pad_style_name(wrap(2 + 1, 3)), "Xbox");
  EXPECT_EQ(pad_style_name(wrap(0 - 1, 3)), "Nintendo");

  // The trigger threshold is exclusive: 16000 is not held and 16001 is. The two triggers occupy
  // bits 2 and 3 of the mask.
  EXPECT_EQ(pad_mask(0, 16000, 16000), 0u);
  EXPECT_EQ(pad_mask(0, 16001, 32767), 0b1100u);
  // SDL's button numbers are translated to the menu's own codes, not copied bit for bit: 0 becomes
  // 4, 6 becomes 12, 9 becomes 10 and 14 becomes 17. Bit 5 has no counterpart and is dropped
  // without disturbing the others.
  EXPECT_EQ(pad_mask(1u << 0 | 1u << 6 | 1u << 9 | 1u << 14 | 1u << 5, 0, 0), 1u << 4 | 1u << 12 | 1u << 10 | 1u << 17)
      << "A, Start, left shoulder, d-pad right; Guide has no code";
  // Five bindings fit on a page and a started page counts in full, so 12 need 3. An empty list
  // still has one page, which keeps a page number valid.
  EXPECT_EQ(binding_pages(0), 1u);
  EXPECT_EQ(binding_pages(5), 1u);
  EXPECT_EQ(binding_pages(12), 3u);
}

// Holds both sides of the option catalogue: the state and inputs that rows are built from, and the
// settings that actions write to. Rows are a snapshot, so a test calls rows_of again after run to
// see the effect. The look, ray tracing, window and camera inputs are separate copies that rows_of
// does not refresh; a test must assign them itself.
class CatalogueTest : public ::testing::Test {
 protected:
  // The fake core keeps its requests outside the fixture, so without this reset the lists would
  // still hold what an earlier test sent.
  void SetUp() override { fake_core::reset(); }
  // Returns a reference into the given vector. A missing key is reported as a failure and answered
  // with an empty static row, so the test can go on to its other checks instead of stopping here.
  const PauseMenuRow& find(const std::vector<PauseMenuRow>& rows, std::string_view key) {
    for (const auto& r : rows)
      if (r.key == key) return r;
    ADD_FAILURE() << "no row " << key;
    static PauseMenuRow none;
    return none;
  }
  // Recomputes the shown values and flags from the state on each call, so a change to the state or
  // a queued value appears in the next rows without further work by the test.
  std::vector<PauseMenuRow> rows_of(Kind page) {
    in.page = {page};
    in.shown = shown_values(state);
    in.flags = state.native_flags;
    return build_option_rows(in);
  }
  // The step d is a direction; f is given for a drag and is the position along the slider from 0
  // to 1. The action must report that it was handled, even when a limit means that nothing
  // changes.
  void run(ActionKind a, int d, std::optional<float> f = std::nullopt) {
    // The window is passed as null until a test fills the optional. The pointers let an action
    // change the fixture's own settings directly.
    OptionTargets t{state, 10.0, &look, &rt, true, window ? &*window : nullptr, &scale, 0, camera_mode};
    EXPECT_TRUE(run_option_action(t, PauseMenuAction{a}, d, f));
  }
  PauseMenuState state;
  CatalogueInputs in;
  look::LookSettings look;
  raytrace::RtConfig rt;
  std::optional<engine::Window> window;
  render_scale::RenderScaleSettings scale;
  std::uint8_t camera_mode = 0;
};

// The catalogue's edge cases as one table of row texts and sent requests.
TEST_F(CatalogueTest, RowsShowTheirValuesAndSendTheirRequests) {
  // UI scale 6 that fits only 5: the label names the fitted scale, the value the option.
  state.ui_scale_known = true;
  state.ui_scale_quarters = 6;
  state.effective_ui_scale_quarters = 5;
  auto rows = rows_of(Kind::Graphics);
  EXPECT_EQ(rows.size(), 15u);
  EXPECT_EQ(find(rows, "ui_scale").label, "UI scale \u00b7 fits 1.25x");
  EXPECT_EQ(find(rows, "ui_scale").value_text, "1.5x");
  EXPECT_EQ(rows.back().rect, (CanvasRect{405, 860, 795, 926}));
  // Down from 4 sends nothing; a drag to the far right sends 16 and shows it until the core reports it.
  state.ui_scale_quarters = 4;
  // The scale is already at its lower limit of 4 quarters, so the step leaves it unchanged and the
  // request is left out. The outline width and the volumes behave differently: at their limits
  // they send the same value again.
  run(ActionKind::UiScale, -1);
  EXPECT_TRUE(fake_core::state().ui_scale_requests.empty());
  run(ActionKind::UiScale, 1, 1.0f);
  EXPECT_EQ(fake_core::state().ui_scale_requests, (std::vector<std::int32_t>{16}));
  // The core's value is still 4 quarters; the 4x on the row comes from the queued request of 16
  // quarters.
  EXPECT_EQ(find(rows_of(Kind::Graphics), "ui_scale").value_text, "4x");

  // Outline width 2 reads 0.5 px; stepping down from 2 sends 2 again.
  state.outline = {2, 1};
  EXPECT_EQ(find(rows_of(Kind::Graphics), "outline_width").value_text, "0.5 px");
  run(ActionKind::OutlineWidth, -1);
  // The request carries the enabled mark first and the width second, the reverse of the state's
  // {2, 1}.
  EXPECT_EQ(fake_core::state().outline_requests.back(), (std::pair<std::uint8_t, std::int32_t>{1, 2}));
  // Without an answer the outline rows are disabled and show On and width 4.
  state.outline.enabled = 2;
  // The value 2 stands for no answer. Both the reported and the queued outline get it, so that
  // neither can supply a value to the rows. The width then falls back to 4 quarters of a pixel,
  // shown as 1 px.
  state.queued_outline.enabled = 2;
  rows = rows_of(Kind::Graphics);
  EXPECT_FALSE(find(rows, "hover_outlines").enabled);
  EXPECT_EQ(find(rows, "hover_outlines").value_text, "On");
  EXPECT_EQ(find(rows, "outline_width").value_text, "1 px");
  EXPECT_FALSE(find(rows, "fps").enabled);
  EXPECT_EQ(find(rows, "fps").value_text, "On");

  // Anti-aliasing: Msaa steps forward to Fxaa and back to Taa.
  look.antialiasing = look::AntiAliasing::Msaa;
  // Anti-aliasing belongs to the host's look settings, so the step is checked in look itself and
  // not among the requests to the core.
  run(ActionKind::AntiAliasing, 1);
  EXPECT_EQ(look.antialiasing, look::AntiAliasing::Fxaa);
  look.antialiasing = look::AntiAliasing::Msaa;
  run(ActionKind::AntiAliasing, -1);
  EXPECT_EQ(look.antialiasing, look::AntiAliasing::Taa);

  // The resolution row: disabled when borderless; 1920 x 1200 steps forward to 2560 x 1440.
  in.window = WindowFacts{engine::WindowMode::BorderlessFullscreen, 1920, 1200, engine::PresentMode::AutoVsync};
  rows = rows_of(Kind::Graphics);
  EXPECT_FALSE(find(rows, "resolution").enabled);
  EXPECT_EQ(find(rows, "window_mode").value_text, "Borderless");
  EXPECT_EQ(find(rows, "resolution").value_text, "1920 \u00d7 1200");
  // The row reads in.window, while the action writes to the window behind the pointer. The two are
  // independent here, so the size has to be set in this one as well before stepping.
  window.emplace();
  window->resolution.physical_width = 1920;
  window->resolution.physical_height = 1200;
  run(ActionKind::Resolution, 1);
  EXPECT_EQ(window->resolution.physical_width, 2560u);
  EXPECT_EQ(window->resolution.physical_height, 1440u);
  run(ActionKind::Vsync, 1);
  EXPECT_EQ(window->present_mode, engine::PresentMode::AutoNoVsync);
  // Without any window facts the resolution row still exists, but says that it has no value.
  in.window.reset();
  EXPECT_EQ(find(rows_of(Kind::Graphics), "resolution").value_text, "Unavailable");

  // Camera mode steps back from the isometric view to third person.
  run(ActionKind::CameraMode, -1);
  // The fixture's mode is 0, so one step back wraps round to 2, the last of the modes.
  EXPECT_EQ(fake_core::state().camera_modes, (std::vector<std::uint32_t>{2}));
  in.camera = {60, 1, 0.8f, 1, CameraOptionFlagWeapon};
  rows = rows_of(Kind::Camera);
  EXPECT_EQ(find(rows, "camera_fov").value_text, "60\u00b0");
  EXPECT_EQ(find(rows, "camera_style").value_text, "Orbit");
  EXPECT_TRUE(find(rows, "camera_weapon").checked);
  EXPECT_EQ(find(rows, "camera_distance").value_text, "0.8");
  run(ActionKind::CameraFov, 1, 0.5f);
  // Halfway along the slider is 85 degrees; the step of 1 has no part in a drag.
  EXPECT_EQ(fake_core::state().camera_options.fieldOfView, 85);
  run(ActionKind::CameraBob, 1);
  // Just the head bob flag is set, although in.camera above carries the weapon flag. The action
  // does not start from the values the rows were given.
  EXPECT_EQ(fake_core::state().camera_options.flags, CameraOptionFlagHeadBob);

  // Music at 98 stepped up gives 100; at 0 stepped down gives 0.
  state.music_percent = 98;
  // A volume step is 5, so 98 would become 103 and is cut to 100.
  run(ActionKind::MusicVolume, 1);
  // A queued value takes precedence over the core's. If the 100 stayed active, the next step down
  // would start there and send 95 instead of testing the lower limit at 0.
  state.queued_music.active = false;
  state.music_percent = 0;
  run(ActionKind::MusicVolume, -1);
  // The first number of each request is the channel, 0 for music and 1 for sound. The second entry
  // shows that a step at 0 is still sent.
  EXPECT_EQ(fake_core::state().volume_requests,
            (std::vector<std::pair<std::uint32_t, std::int32_t>>{{0, 100}, {0, 0}}));
  // Two quick steps add up before the core confirms the first.
  state.sound_percent = 50;
  // sound_percent stays 50 throughout. The first step queues 55 and the second starts from that,
  // giving 60; reading the core's value twice would send 55 both times.
  run(ActionKind::SoundVolume, 1);
  run(ActionKind::SoundVolume, 1);
  EXPECT_EQ(fake_core::state().volume_requests.back(), (std::pair<std::uint32_t, std::int32_t>{1, 60}));
  EXPECT_EQ(find(rows_of(Kind::Audio), "sound").value_text, "60%");
  // A refused request queues nothing: the row keeps the core's value.
  fake_core::state().accept_requests = false;
  // The queued 60 from the steps above has to go first, or the row would show it whatever happened
  // to the refused request.
  state.queued_sound.active = false;
  run(ActionKind::SoundVolume, 1);
  EXPECT_EQ(find(rows_of(Kind::Audio), "sound").value_text, "50%");

  // In multiplayer running and the free town portal are disabled; the movement mode needs running.
  state.native_flags = HostGameFlagMultiplayer | HostGameFlagRunEnabled | HostGameFlagRunAllowed;
  rows = rows_of(Kind::Gameplay);
  EXPECT_FALSE(find(rows, "run_enabled").enabled);
  EXPECT_FALSE(find(rows, "free_town_portal").enabled);
  EXPECT_TRUE(find(rows, "run_mode").enabled);
  EXPECT_EQ(find(rows, "run_mode").value_text, "Walk");
  EXPECT_TRUE(find(rows, "classic_motion").enabled);
  state.native_flags = HostGameFlagRunAllowed;
  EXPECT_FALSE(find(rows_of(Kind::Gameplay), "run_mode").enabled);
  // Running is off in these flags, so the request asks for 1, the opposite of the present state.
  // The fake core still refuses requests at this point, yet records what was sent.
  run(ActionKind::RunEnabled, 1);
  EXPECT_EQ(fake_core::state().gameplay_requests.back(), (std::pair<std::uint32_t, std::uint8_t>{0, 1}));

  // Home: save and load follow the status flags.
  state.native_flags = HostGameFlagCanSave;
  rows = rows_of(Kind::Home);
  // An assertion that ends the test, because rows[5] is read below and would be out of bounds in a
  // shorter list.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_TRUE(find(rows, "save").enabled);
  EXPECT_FALSE(find(rows, "load").enabled);
  // Home rows are 78 high and 94 apart: the first starts at 275, so the sixth starts at 275 + 5 *
  // 94 = 745.
  EXPECT_EQ(rows[5].rect, (CanvasRect{335, 745, 865, 823}));
}

// Bloom, fog by level type, ray tracing without support.
TEST_F(CatalogueTest, LookRowsFollowTheLevelTypeAndTheirLimits) {
  look.bloom.intensity = 0.59f;
  // A full step from 0.59 would pass the limit, so the result is cut to 0.6. The drag below covers
  // the same range: half of 0.6 is 0.3. The row then shows the intensity itself as 30%, not the
  // slider's 50%.
  run(ActionKind::Bloom, 1);
  EXPECT_FLOAT_EQ(look.bloom.intensity, 0.6f);
  run(ActionKind::Bloom, 1, 0.5f);
  EXPECT_FLOAT_EQ(look.bloom.intensity, 0.3f);
  in.look = look;
  EXPECT_EQ(find(rows_of(Kind::Graphics), "bloom").value_text, "30%");
  look.town.fog.enabled = look.dungeon.fog.enabled = true;
  // Both level types have fog at the start, so the unchanged dungeon setting proves that a step
  // touches just the type of the current level, here the town.
  run(ActionKind::Fog, 1);
  EXPECT_FALSE(look.town.fog.enabled);
  EXPECT_TRUE(look.dungeon.fog.enabled);
  in.rt_supported = false;
  auto rows = rows_of(Kind::Graphics);
  EXPECT_EQ(find(rows, "raytracing").value_text, "Unsupported");
  EXPECT_FALSE(find(rows, "raytracing").enabled);
  EXPECT_FALSE(find(rows, "rt_quality").enabled);
  // Support is still switched off in these inputs, so it is the active mark alone that locks the
  // anti-aliasing row to TAA.
  in.look.rt_active = true;
  EXPECT_EQ(find(rows_of(Kind::Graphics), "aa").value_text, "TAA \u00b7 ray tracing");
  EXPECT_FALSE(find(rows_of(Kind::Graphics), "aa").enabled);
}

// The 3D resolution and ray tracing where the device allows them: the render scale steps over its presets,
// ray tracing toggles and its quality wraps.
TEST_F(CatalogueTest, RenderScaleAndRayTracingRowsWhereTheDeviceAllowsThem) {
  using render_scale::RenderScaleChoice;
  // An empty text is how the row learns that scaling is not in use; it is then disabled and reads
  // Native. A text that is present is shown as it stands.
  in.render_scale_text.reset();
  EXPECT_FALSE(find(rows_of(Kind::Graphics), "render_scale").enabled) << "no render-scale settings in use";
  EXPECT_EQ(find(rows_of(Kind::Graphics), "render_scale").value_text, "Native");
  in.render_scale_text = render_scale::render_scale_label(RenderScaleChoice::automatic(), 3840, 2160);
  EXPECT_EQ(find(rows_of(Kind::Graphics), "render_scale").value_text, "Auto \u00b7 53%");
  EXPECT_TRUE(find(rows_of(Kind::Graphics), "render_scale").enabled);
  EXPECT_EQ(render_scale::render_scale_label(RenderScaleChoice::automatic(), 1280, 720), "Auto \u00b7 100%");
  // A fixed choice does not depend on the output size, so 0 x 0 is accepted. The full scale of 1
  // is named Native instead of 100%.
  EXPECT_EQ(render_scale::render_scale_label(RenderScaleChoice::fixed(1.0f), 0, 0), "Native");
  EXPECT_EQ(render_scale::render_scale_label(RenderScaleChoice::fixed(0.67f), 0, 0), "67%");
  // The row's value: the label of the output size, and the render size once the scaler has applied one.
  render_scale::RenderScaleSettings scale_settings{RenderScaleChoice::automatic()};
  render_scale::RenderScaleState scale_state;
  scale_state.output_width = 3840;
  scale_state.output_height = 2160;
  // Missing settings give no text at all, while a missing state still gives a label, since the
  // choice is known even when the output size is not.
  EXPECT_EQ(render_scale::render_scale_value_text(nullptr, &scale_state), std::nullopt);
  EXPECT_EQ(render_scale::render_scale_value_text(&scale_settings, nullptr), "Auto \u00b7 100%")
      << "no output size known";
  EXPECT_EQ(render_scale::render_scale_value_text(&scale_settings, &scale_state), "Auto \u00b7 53%")
      << "no render size yet";
  // The render size is added once applied is set: 53% of 3840 x 2160 is 2035.2 x 1144.8, rounded
  // to 2035 x 1145.
  scale_state.internal_width = 2035;
  scale_state.internal_height = 1145;
  scale_state.applied = true;
  EXPECT_EQ(render_scale::render_scale_value_text(&scale_settings, &scale_state),
            "Auto \u00b7 53% \u00b7 2035\u00d71145");
  scale_settings.enabled = false;
  EXPECT_EQ(render_scale::render_scale_value_text(&scale_settings, &scale_state), std::nullopt) << "always native";
  // The choices form a ring that starts at automatic, followed by 1.0 and the smaller presets down
  // to 0.5. From 1.0 the first step back reaches automatic and the second wraps to 0.5.
  run(ActionKind::RenderScale, 1);
  EXPECT_EQ(scale.choice, RenderScaleChoice::fixed(1.0f));
  run(ActionKind::RenderScale, -1);
  run(ActionKind::RenderScale, -1);
  EXPECT_EQ(scale.choice, RenderScaleChoice::fixed(0.5f)) << "back from automatic wraps to the smallest";
  // A scale that is no preset is matched to a near one before stepping. 0.55 counts as 0.5, the
  // end of the list, so a step forward goes to automatic.
  const std::pair<float, RenderScaleChoice> nearest[] = {{0.82f, RenderScaleChoice::fixed(0.75f)},
                                                         {0.9f, RenderScaleChoice::fixed(0.75f)},
                                                         {0.55f, RenderScaleChoice::automatic()}};
  for (auto [from, to] : nearest)
    EXPECT_EQ(render_scale::step_render_scale(RenderScaleChoice::fixed(from), 1), to) << from;
  scale.enabled = false;
  run(ActionKind::RenderScale, 1);
  EXPECT_EQ(scale.choice, RenderScaleChoice::fixed(0.5f)) << "a view that does not scale keeps its choice";

  in.rt_supported = true;
  in.rt = rt;
  auto rows = rows_of(Kind::Graphics);
  EXPECT_TRUE(find(rows, "raytracing").enabled);
  EXPECT_EQ(find(rows, "raytracing").value_text, "Off");
  EXPECT_FALSE(find(rows, "rt_quality").enabled) << "the quality of ray tracing that is off";
  run(ActionKind::RayTracing, 1);
  EXPECT_TRUE(rt.enabled);
  // The quality runs from 0 to 3, so a step from 3 returns to 0, which the row calls low.
  rt.quality = 3;
  run(ActionKind::RtQuality, 1);
  EXPECT_EQ(rt.quality, 0);
  // in.rt is a copy taken before the actions ran; without copying it again the rows would still
  // show ray tracing as off.
  in.rt = rt;
  EXPECT_TRUE(find(rows_of(Kind::Graphics), "rt_quality").enabled);
  EXPECT_EQ(find(rows_of(Kind::Graphics), "rt_quality").value_text, "low");
}

// Follows the choices all the way round: written to JSON, read back, applied to the live settings
// and collected from them again. Equality of the whole structure at each end means that a field
// forgotten in one direction fails here.
TEST(PauseMenuSavedSettings, TheFileKeepsTheChoicesAndItsOtherKeysAndIgnoresWhatDoesNotRead) {
  using render_scale::RenderScaleChoice;
  SavedGraphics saved;
  saved.antialiasing = look::AntiAliasing::Fxaa;
  saved.bloom = 0.3f;
  saved.fog_town = false;
  saved.fog_dungeon = true;
  saved.classic_motion = true;
  saved.render_scale = RenderScaleChoice::fixed(0.75f);
  saved.ray_tracing = true;
  saved.ray_tracing_quality = 2;
  // The second argument is the file's earlier content. Keys the host does not know are carried
  // over, so saving does not erase them.
  const nlohmann::json file = saved_graphics_json(saved, {{"version", 1}, {"other", "kept"}});
  EXPECT_EQ(file["other"], "kept");
  EXPECT_EQ(file["antialiasing"], "fxaa");
  // 0.3f widened to a double would print as 0.30000001192092896. Searching for the start of that
  // number catches a value written without shortening.
  EXPECT_EQ(file.dump().find("0.30000"), std::string::npos) << "the bloom in its shortest form: " << file.dump();
  EXPECT_EQ(saved_graphics_from(file), saved);
  SavedGraphics automatic;
  automatic.render_scale = RenderScaleChoice::automatic();
  // A null document stands for having no earlier file. The result must still carry a version, as
  // the reader takes nothing from a file without one, and choices that were not set must come back
  // unset.
  EXPECT_EQ(saved_graphics_from(saved_graphics_json(automatic, nullptr)), automatic);

  // Each row pairs a file with what may be read from it, where an empty result means that nothing
  // was taken. A missing or different version rejects even a valid bloom, and names or kinds that
  // do not read leave their choices unset.
  const struct {
    const char* what;
    nlohmann::json file;
    SavedGraphics read;
  } rows[] = {
      {"another version", {{"version", 2}, {"bloom", 0.2}}, {}},
      {"no version", {{"bloom", 0.2}}, {}},
      {"not an object", nlohmann::json::array({1, 2}), {}},
      {"wrong kinds and unknown names",
       {{"version", 1},
        {"antialiasing", "best"},
        {"fog_town", 1},
        {"render_scale", "half"},
        {"ray_tracing_quality", 9}},
       {}},
      {"out of range",
       {{"version", 1}, {"bloom", 5}, {"render_scale", 0.1}},
       [] {
         SavedGraphics g;
         // Numbers of the right kind but out of range are moved to the nearest limit instead of
         // being dropped: a bloom of 5 becomes 0.6 and a render scale of 0.1 becomes 0.5.
         g.bloom = 0.6f;
         g.render_scale = RenderScaleChoice::fixed(0.5f);
         return g;
       }()},
  };
  for (const auto& row : rows) EXPECT_EQ(saved_graphics_from(row.file), row.read) << row.what;

  look::LookSettings look;
  render_scale::RenderScaleSettings scale;
  raytrace::RtConfig rt;
  apply_saved_graphics(saved, look, &scale, &rt);
  EXPECT_EQ(look.antialiasing, look::AntiAliasing::Fxaa);
  EXPECT_FALSE(look.town.fog.enabled);
  EXPECT_TRUE(rt.enabled);
  EXPECT_EQ(rt.quality, 2);
  EXPECT_EQ(scale.choice, RenderScaleChoice::fixed(0.75f));
  // The saved classic motion is part of this comparison, though none of the three arguments holds
  // it. It lives outside them, which is why the next line switches it off again for the tests that
  // follow.
  EXPECT_EQ(current_graphics(look, &scale, &rt), saved);
  set_classic_motion(false);

  // Known with a settings folder, or for a player's own run; never for a script or an offscreen run
  // without one.
  HostOptions options;
  options.offscreen = true;
  EXPECT_FALSE(host_settings_path(options, "/appdata"));
  // The options are still offscreen, so this shows that a given settings folder outweighs that.
  // The file lies directly in the folder, while the default location adds skarvendel/host.
  options.game_args = {"--data-dir", "d", "--config-dir", "/cfg"};
  EXPECT_EQ(host_settings_path(options, "/appdata"), fs::path("/cfg/host.json"));
  options = {};
  EXPECT_EQ(host_settings_path(options, "/appdata"), fs::path("/appdata/skarvendel/host/host.json"));
}

// The snapshot of a state on the Audio page against the reviewed golden file; and its nulls and limits.
TEST(PauseMenuArt, OptionsFramesAreCheckedAgainstTheirImage) {
  using F = FrameDescription;
  // Frames are given as x, y, width and height and become corner pairs: 200 + 56 = 256 ends
  // exactly at the image's edge and is accepted.
  const auto whole = options_frame_rects(std::vector<F>{{{0, 0, 256, 128}}, {{200, 0, 56, 10}}}, 256, 128, "options_x");
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, (std::vector<engine::Rect>{{{0, 0}, {256, 128}}, {{200, 0}, {256, 10}}}));
  for (const F f :
       {F{{200, 0, 57, 10}}, F{{0, 0, 0, 1}}, F{{0, 0, 1, 0}}, F{{4294967295u, 0, 1, 1}}, F{{0, 4294967295u, 1, 1}}}) {
    // A good frame comes first each time, so one bad frame must reject the whole list. 200 + 57
    // passes the width by one, and 4294967295 + 1 would wrap to 0 in 32 bits and look as if it
    // fitted.
    const auto r = options_frame_rects(std::vector<F>{{{0, 0, 1, 1}}, f}, 256, 128, "options_x");
    ASSERT_FALSE(r) << f.rect[0] << " " << f.rect[2];
    EXPECT_EQ(r.error(), "invalid options_x frame");
  }
}

TEST(PauseMenuSnapshot, MatchesTheGoldenFileAndReportsUnknownValuesAsNull) {
  // A fresh state has had no report from the core and has nothing queued. These keys must be
  // present with null, so that a reader can tell unknown from zero.
  PauseMenuState fresh;
  const auto f = pause_menu_snapshot(fresh);
  for (const char* key :
       {"queued_music_percent", "queued_sound_percent", "queued_ui_scale_quarters", "ui_scale_quarters",
        "effective_ui_scale_quarters", "hover_outlines", "outline_width_pixels", "fps"})
    EXPECT_TRUE(f.at(key).is_null()) << key;

  PauseMenuState s;
  // The width is limited before it is converted to pixels: 1 is raised to 2, giving 2 / 4 = 0.5,
  // and 20 is lowered to 12, giving 12 / 4 = 3.
  s.outline = {1, 1};
  EXPECT_EQ(pause_menu_snapshot(s).at("outline_width_pixels").get<double>(), 0.5);
  s.outline = {20, 0};
  EXPECT_EQ(pause_menu_snapshot(s).at("outline_width_pixels").get<double>(), 3.0);
  s.page = PauseMenuPage::confirm(MenuRequestKind::ExitToMainMenu);
  EXPECT_EQ(pause_menu_snapshot(s).at("page"), "Confirm(4)");

  s = {};
  s.active = true;
  s.page = {Kind::Audio};
  s.focus = 1;
  s.native_flags = 0x23;
  s.music_percent = 100;
  s.sound_percent = 80;
  s.queued_sound = {true, 85, 3.5};
  s.ui_scale_known = true;
  s.ui_scale_quarters = 6;
  s.effective_ui_scale_quarters = 5;
  s.outline = {6, 1};
  s.fps = 0;
  s.pad_held = 1u << 4;
  s.status.text = "Saving game...";
  s.canvas_size = {1280, 720};
  // The panel's origin and scale are derived from the canvas size set just before, because the
  // snapshot reports the controls' rectangles through them.
  const CanvasFit fit = fit_canvas(s.canvas_size);
  s.panel_origin = fit.origin;
  s.panel_scale = fit.scale;
  CatalogueInputs in;
  in.page = s.page;
  in.shown = shown_values(s);
  s.rows = build_option_rows(in);
  const std::string text = pause_menu_snapshot(s).dump(2) + "\n";
  const fs::path golden = fs::path(SK_HOST_GOLDEN_DIR) / "pause_menu_snapshot.json";
  // With the variable set, the current text replaces the golden file before the comparison. The
  // temporary stream closes at the end of the statement, so the read below sees the complete new
  // content.
  if (std::getenv("SK_UPDATE_GOLDEN")) std::ofstream(golden) << text;
  std::ifstream in_file(golden);
  std::stringstream want;
  want << in_file.rdbuf();
  // The comparison is byte for byte, including the indentation of 2 and the final newline. A
  // golden file that cannot be opened leaves want empty, so the test fails.
  EXPECT_EQ(text, want.str());

  // The Home row at canvas (335, 275)-(865, 353) with origin (12, 12) and scale 1.
  PauseMenuState home;
  home.panel_origin = {12, 12};
  CatalogueInputs home_in;
  home.rows = build_option_rows(home_in);
  // The snapshot lists x, y, width and height instead of two corners: 335 + 12 = 347, 275 + 12 =
  // 287, 865 - 335 = 530 and 353 - 275 = 78.
  EXPECT_EQ(pause_menu_snapshot(home).at("controls").at(0).at("rect_canvas").dump(), "[347.0,287.0,530.0,78.0]");
}

// The artwork's checks on manifests written into a scratch folder.
class ArtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time from deleting each
    // other's folder.
    dir_ = fs::temp_directory_path() / ("sk_pause_art_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "ui" / "fonts");
    // The content is not a real font. Planning needs the file to exist but does not parse it, so
    // no font data is required.
    std::ofstream(dir_ / "ui" / "fonts" / "body.ttf") << "font";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void manifest(const std::string& text) { std::ofstream(dir_ / "ui" / "ui.resolved.json") << text; }
  fs::path dir_;
};

// Each manifest must give either a plan or one exact error. The belt image has an absolute path
// but is not used by the menu, so it is skipped and not rejected. A missing font is no error
// either, as the menu can keep its default.
TEST_F(ArtTest, PathsFramesAndFontsAreCheckedBeforeAnythingLoads) {
  const fs::path ui = dir_ / "ui";
  struct Case {
    const char* what;
    std::string json;
    std::string error;  // empty: the plan is made
  };
  // The object is deliberately left open, without its closing brace, so that each case can append
  // its own frames.
  const std::string img = R"("options_tabs":{"file":"tabs.png","width":100,"height":50)";
  // clang-format off
  const Case cases[] = {
      {"only other images: an empty map", R"({"version":1,"images":{"hud_belt":{"file":"/abs.png","width":1,"height":1}}})", ""},
      {"zero-width frame", R"({"version":1,"images":{)" + img + R"(,"frames":[{"rect":[10,10,0,5]}]}}})", "invalid options_tabs frame"},
      {"whole-image frame", R"({"version":1,"images":{)" + img + R"(,"frames":[{"rect":[0,0,100,50]}]}}})", ""},
      {"frame past the width", R"({"version":1,"images":{)" + img + R"(,"frames":[{"rect":[60,0,41,50]}]}}})", "invalid options_tabs frame"},
      {"frame sum beyond 32 bits", R"({"version":1,"images":{)" + img + R"(,"frames":[{"rect":[4294967295,0,2,50]}]}}})", "invalid options_tabs frame"},
      {"absolute image path", R"({"version":1,"images":{"options_tabs":{"file":"/etc/tabs.png","width":1,"height":1}}})", "unsafe UI asset path"},
      {"parent folder in an image path", R"({"version":1,"images":{"options_tabs":{"file":"art/../../tabs.png","width":1,"height":1}}})", "unsafe UI asset path"},
      {"parent folder in a font path", R"({"version":1,"images":{},"fonts":{"formal":{"file":"../ui/fonts/body.ttf"}}})", "unsafe UI asset path"},
      {"a missing font file keeps the default", R"({"version":1,"images":{},"fonts":{"exocet":{"file":"fonts/none.ttf"}}})", ""},
      {"version 2", R"({"version":2,"images":{}})", "unsupported UI manifest"},
      {"not a manifest", R"({"images":{}})", "missing field `version` at line 1 column 13"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    manifest(c.json);
    const auto plan = plan_art(ui);
    if (c.error.empty()) {
      ASSERT_TRUE(plan.has_value()) << plan.error();
    } else {
      // The error may be read only when there is no plan, so this check has to end the test before
      // the next line.
      ASSERT_FALSE(plan.has_value());
      EXPECT_EQ(plan.error(), c.error);
    }
  }
  manifest(R"({"version":1,"images":{"options_tabs":{"file":"tabs.png","width":100,"height":50},
      "options_x":{"file":"x.png","width":8,"height":8,"frames":[{"rect":[0,0,4,4]},{"rect":[4,4,4,4]}]}},
      "fonts":{"formal":{"file":"fonts/body.ttf"},"exocet":{"file":"fonts/none.ttf"}}})");
  const auto plan = plan_art(ui);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // An image without a list of frames gets a single frame that covers it whole.
  EXPECT_EQ(plan->images.at("options_tabs").frames, (std::vector<engine::Rect>{{{0, 0}, {100, 50}}}));
  EXPECT_EQ(plan->images.at("options_x").frames[1], (engine::Rect{{4, 4}, {8, 8}}));
  // The manifest's formal entry supplies the body font and exocet the title font. The file for the
  // latter does not exist, so it stays empty while the rest of the plan is kept.
  EXPECT_EQ(plan->body_font, ui / "fonts" / "body.ttf");
  EXPECT_FALSE(plan->title_font.has_value());

  // The leading slash is absorbed into the scheme, so three slashes in a row do not occur. A path
  // with a drive letter has none and is appended unchanged.
  EXPECT_EQ(abs_asset_path("/data/ui/a.png"), "abs://data/ui/a.png");
  EXPECT_EQ(abs_asset_path("C:\\ui\\a.png"), "abs://C:\\ui\\a.png");
  // This relies on the manifest written just above. The given folder is chosen because its ui
  // folder holds one; a folder without it falls back to the path under the home folder, and with
  // neither there is no result.
  EXPECT_EQ(art_folder(dir_.string(), "/home/u"), ui) << "the converted-models folder holds the manifest";
  EXPECT_EQ(art_folder((dir_ / "none").string(), "/home/u"),
            fs::path("/home/u/Library/Application Support/skarvendel/v2a-models/glb/ui"));
  EXPECT_EQ(art_folder(std::nullopt, nullptr), std::nullopt);
}

// The screens' elements: texts, images and their fallback for the edge cases of the layout.
TEST(PauseMenuScreens, PagesDrawTheirElementsWithAndWithoutArtwork) {
  auto texts = [](const std::vector<MenuElement>& els) {
    std::vector<const MenuElement*> out;
    for (const auto& e : els)
      if (e.kind == MenuElement::Kind::Text) out.push_back(&e);
    return out;
  };
  auto find_text = [&](const std::vector<MenuElement>& els, std::string_view t) -> const MenuElement* {
    for (const auto* e : texts(els))
      if (e->text == t) return e;
    return nullptr;
  };
  auto images_named = [](const std::vector<MenuElement>& els, std::string_view name) {
    std::vector<const MenuElement*> out;
    for (const auto& e : els)
      if (e.kind == MenuElement::Kind::Image && e.image == name) out.push_back(&e);
    return out;
  };
  const std::vector<std::string> all_images = {"options_background", "options_pause_button", "options_tabs",
                                               "options_checkbox",   "options_slider_track", "options_slider_thumb",
                                               "options_divider",    "options_arrow_left",   "options_arrow_right"};
  PauseMenuState s;
  s.active = true;
  CatalogueInputs in;
  s.rows = build_option_rows(in);
  auto els = layout_pause_menu(s, all_images);
  ASSERT_NE(find_text(els, "PAUSED"), nullptr);
  EXPECT_NE(find_text(els, "Take a moment, traveler."), nullptr);
  EXPECT_EQ(find_text(els, "Up/Down Navigate | Left/Right Adjust | Enter/A Select | Esc/B Back")->color,
            engine::Color::srgba(0.49f, 0.47f, 0.42f, 1));
  // Every image name was offered, but native_art_ready is still false. The layout needs both the
  // mark and the name before it draws an image.
  EXPECT_TRUE(images_named(els, "options_background").empty()) << "the art is not ready";
  s.native_flags = HostGameFlagMultiplayer;
  s.status.text = "Saving game...";
  els = layout_pause_menu(s, all_images);
  EXPECT_NE(find_text(els, "Multiplayer session"), nullptr);
  // The status is drawn in a light colour, unlike the dim navigation hint, so that it stands out.
  EXPECT_EQ(find_text(els, "Saving game...")->color, engine::Color::srgba(0.92f, 0.88f, 0.78f, 1));

  // Confirm questions by request kind.
  const std::pair<MenuRequestKind, const char*> questions[] = {
      {MenuRequestKind::Load, "Load the last saved game?"},
      {MenuRequestKind::ExitToMainMenu, "Return to the main menu?"},
      {MenuRequestKind::Quit, "Leave Skarvendel?"}};
  for (auto [kind, question] : questions) {
    s.page = PauseMenuPage::confirm(kind);
    EXPECT_NE(find_text(layout_pause_menu(s, all_images), question), nullptr) << question;
  }

  // The controller drawing: the d-pad and left stick marks move with the PlayStation style.
  s.page = {Kind::Controller};
  s.rows.clear();
  auto mark_x = [&](std::uint8_t style, std::string_view label) {
    s.pad_style = style;
    const MenuElement* e = find_text(layout_pause_menu(s, all_images), label);
    return e ? std::pair{e->rect[0], e->rect[1]} : std::pair{-1.0f, -1.0f};
  };
  EXPECT_EQ(mark_x(1, "L3"), (std::pair{475.0f, 785.0f}));
  EXPECT_EQ(mark_x(0, "LS"), (std::pair{350.0f, 735.0f}));
  s.pad_style = 1;
  // Bit 16 is d-pad left in the menu's own button codes, next to 17 for right.
  s.pad_held = 1u << 16;
  els = layout_pause_menu(s, all_images);
  // The d-pad left arrow's shaft: at d - 40 + 37.5 with d = 355; held, so in the held colour.
  bool shaft = false;
  // The box runs from 349.5 to 359.5 across and 788.5 to 791.5 down, a flat bar 10 long and 3
  // thick. Halves are exact in binary floating point, so the rectangles can be compared for
  // equality.
  for (const auto& e : els)
    shaft |= e.kind == MenuElement::Kind::Box &&
             e.rect == CanvasRect{355 - 40 + 37.5f - 3, 775 + 15 - 1.5f, 355 - 40 + 37.5f + 7, 775 + 15 + 1.5f} &&
             e.color == engine::Color::srgba(0.98f, 0.56f, 0.16f, 1);
  EXPECT_TRUE(shaft);
  s.pad_style = 2;
  s.pad_held = 0;
  els = layout_pause_menu(s, all_images);
  shaft = false;
  // An upright shaft this time: half its thickness, 1.5, is taken from x, giving 465 + 37.5 - 1.5
  // = 501. The colour is not compared, as no button is held.
  for (const auto& e : els)
    shaft |= e.kind == MenuElement::Kind::Box && e.rect[0] == 465 + 37.5f - 1.5f && e.rect[1] == 755 + 15 - 3;
  EXPECT_TRUE(shaft) << "Nintendo keeps d at 465";

  // Rows: a disabled selected row is dim without a focus band; a checked disabled toggle shows frame 4;
  // a slider beyond its range puts the thumb at the track's end; the fallback without art.
  s.page = {Kind::Graphics};
  s.native_art_ready = true;
  PauseMenuRow toggle;
  toggle.kind = RowKind::Toggle;
  toggle.label = "T";
  toggle.checked = true;
  toggle.enabled = false;
  toggle.rect = {95, 278, 1105, 318};
  PauseMenuRow slider;
  slider.kind = RowKind::Slider;
  slider.label = "S";
  // Beyond the slider's range on purpose; the layout must limit it to 1, or the thumb would be
  // drawn past the track.
  slider.fraction = 1.7f;
  slider.rect = {95, 318, 1105, 358};
  s.rows = {toggle, slider};
  s.focus = 0;
  els = layout_pause_menu(s, all_images);
  EXPECT_EQ(find_text(els, "T")->color, engine::Color::srgba(0.49f, 0.47f, 0.42f, 1));
  // Focus is on row 0, so a band would be a box with exactly this row's rectangle. None may
  // appear, because the row is disabled.
  for (const auto& e : els) EXPECT_FALSE(e.kind == MenuElement::Kind::Box && e.rect == toggle.rect) << "no focus band";
  ASSERT_EQ(images_named(els, "options_checkbox").size(), 1u);
  EXPECT_EQ(images_named(els, "options_checkbox")[0]->frame, 4u);
  ASSERT_EQ(images_named(els, "options_slider_thumb").size(), 1u);
  EXPECT_EQ(images_named(els, "options_slider_thumb")[0]->rect[0], 960);
  s.native_art_ready = false;
  els = layout_pause_menu(s, all_images);
  EXPECT_TRUE(images_named(els, "options_checkbox").empty());
  // Without artwork the checkbox becomes plain text, so the checked state remains visible.
  EXPECT_NE(find_text(els, "[x]"), nullptr);
  bool thumb = false;
  for (const auto& e : els) thumb |= e.kind == MenuElement::Kind::Box && e.rect == CanvasRect{962, 336, 970, 356};
  EXPECT_TRUE(thumb) << "the fallback thumb at 650 + 312";
  s.native_art_ready = true;
  // The art is ready again but just one image is offered. The checkbox is drawn from it and the
  // divider is simply absent, which shows that images are decided one by one.
  els = layout_pause_menu(s, {"options_checkbox"});
  EXPECT_TRUE(images_named(els, "options_divider").empty()) << "a missing optional image is only left out";
  EXPECT_EQ(images_named(els, "options_checkbox").size(), 1u);

  // Text of size 40 takes a line of 50, so in a box 60 high it moves down by (60 - 50) / 2 = 5. A
  // box of 20 is too low for the line; the shift then stays at 0 instead of becoming negative and
  // moving the text above its box.
  EXPECT_EQ(text_box({0, 100, 10, 160}, 40), (CanvasRect{0, 105, 10, 160}));
  EXPECT_EQ(text_box({0, 100, 10, 120}, 40), (CanvasRect{0, 100, 10, 120}));
}

}  // namespace
}  // namespace skarvendel_host::app::pause_menu
