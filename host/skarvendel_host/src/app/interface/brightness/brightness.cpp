/*
 * Lets the player set the display brightness, a value from -1 to 1, against a reference picture,
 * saves it and applies it to the 3D cameras. BrightnessCalibrationState is the shared record:
 * step_calibration changes it from one frame's input without touching the ECS world, and the
 * systems turn the result into loaded pictures, interface nodes and log lines. Within a frame the
 * order is input, reference load, preview image, screen rebuild, then the camera component, so a
 * change shows in the frame that made it. The layout and the hit areas are both written in a
 * canvas of 1000 x 760 units, which calibration_canvas maps to the window.
 */
#include "app/interface/brightness/brightness.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "app/frame/asset_path.hpp"
#include "app/interface/brightness/preferences.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/manifest/text_file.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "app/frame/core/core_readers.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/ui.hpp"
#include "engine/render/world_query.hpp"
#include "engine/text/text.hpp"
#include "engine/window/window.hpp"
#include "files/atomic_write.hpp"
#include "files/known_folders.hpp"
#include "app/frame/log.hpp"
#include "nerith_look/brightness.hpp"
#include "nerith_look/brightness_pass.hpp"

namespace skarvendel_host::app::brightness {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::brightness";
#ifdef SKARVENDEL_FRONTEND_SOURCE_ASSETS
const fs::path kSourceAssets = SKARVENDEL_FRONTEND_SOURCE_ASSETS;  // the source tree's assets folder
#else
const fs::path kSourceAssets = "assets";
#endif
// One press of an arrow key or pad direction moves the value by 5 points of the percentage shown,
// so 20 presses lead from 0 to either end.
constexpr float kStep = 0.05f;
// These masks are tested against the record's padButtons, so their bit positions have to agree
// with whatever fills that field.
constexpr std::uint32_t kPadA = 1u << 0, kPadB = 1u << 1, kPadLeft = 1u << 13, kPadRight = 1u << 14;

// Replaces the last extension only: display.json with ".json.bak" becomes display.json.bak, the
// backup name that loading and saving share.
fs::path with_extension(const fs::path& path, std::string_view extension) {
  fs::path p = path;
  p.replace_extension(extension);
  return p;
}

std::string error_text(const std::error_code& error) { return error.message(); }

// Whether the key was pressed this frame, in the engine's keyboard or among the core record's key events
// (not repeats).
bool pressed(const engine::ButtonInput<engine::KeyCode>* keys, const HostInputRecord& record, engine::KeyCode key) {
  if (keys && keys->just_pressed(key)) return true;
  const auto code = keys::keycode_to_sdl(key);
  if (!code) return false;
  // keyCount comes with the record, so it is capped at the array's size before it bounds the loop.
  const std::uint32_t count = std::min<std::uint32_t>(record.keyCount, input::kMaxKeyEntries);
  for (std::uint32_t i = 0; i < count; ++i)
    if (record.keys[i].key == static_cast<std::int32_t>(*code) && record.keys[i].pressed && !record.keys[i].repeat)
      return true;
  return false;
}

// The window's size counts only when exactly one primary window exists. With none or several the
// configured size is used, and 1280 x 720 when there are no options either.
std::pair<float, float> window_size(ecs::World& w) {
  std::optional<std::pair<float, float>> found;
  int count = 0;
  engine::render::detail::for_each<ecs::Entity, ecs::With<engine::PrimaryWindow>>(w, [&](ecs::Entity e) {
    if (const auto* window = w.get<engine::Window>(e))
      found = {window->resolution.width(), window->resolution.height()};
    ++count;
  });
  if (found && count == 1) return *found;
  const auto* o = w.get_resource<HostOptions>();
  return o ? std::pair{static_cast<float>(o->window_width), static_cast<float>(o->window_height)}
           : std::pair{1280.0f, 720.0f};
}

// Closes the screen while an XR session runs and brings it back afterwards. The state is first
// read as const, and mutable access is taken only if the screen is suspended or has to be.
void follow_xr_session(ecs::World& world) {
  const auto* xr = world.get_resource<xr::XrInput>();
  const auto* seen = world.get_resource<BrightnessCalibrationState>();
  const bool running = xr && xr->running;
  if (seen && (seen->suspended || (running && seen->open)))
    suspend_for_xr(*world.get_resource_mut<BrightnessCalibrationState>(), running);
}

// Gathers one frame of keyboard, pad and pointer input, hands it to step_calibration, and
// withholds that input from the rest of the host when the screen used it. Nothing happens during
// an XR session, even if an opening was requested; the request stays set until the session ends.
void run_calibration_input(ecs::World& world) {
  if (const auto* xr = world.get_resource<xr::XrInput>(); xr && xr->running) return;
  const auto* seen = world.get_resource<BrightnessCalibrationState>();
  // The entered flag is part of the test so that a screen closed from elsewhere still gets one
  // pass through here, which clears the flag and makes the next opening start afresh.
  if (!seen || (!seen->open && !seen->open_requested && !seen->entered)) return;
  auto* calibration = world.get_resource_mut<BrightnessCalibrationState>();
  if (!calibration->open && !calibration->open_requested) {
    calibration->entered = false;
    return;
  }
  BrightnessCalibrationState& state = *calibration;
  auto* pending = world.get_resource_mut<input::PendingInput>();
  // Static because record is a reference: without a PendingInput resource it needs an empty record
  // that outlives this expression.
  static const input::PendingInput kNoInput{};
  const HostInputRecord& record = pending ? pending->record : kNoInput.record;
  const engine::ButtonInput<engine::KeyCode>* keyboard = world.get_resource<engine::ButtonInput<engine::KeyCode>>();
  using engine::KeyCode;
  CalibrationInput in;
  in.left = pressed(keyboard, record, KeyCode::ArrowLeft);
  in.right = pressed(keyboard, record, KeyCode::ArrowRight);
  in.reset = pressed(keyboard, record, KeyCode::KeyR);
  in.confirm = pressed(keyboard, record, KeyCode::Enter);
  in.cancel = pressed(keyboard, record, KeyCode::Escape);
  in.pad_buttons = record.padButtons;
  // The pointer: the window's cursor, or in scripted and autoplay runs (and without a cursor in a window)
  // the core record's pointer scaled from the classic interface to the window.
  const auto [width, height] = window_size(world);
  std::optional<engine::Vec2> cursor;
  const auto* options = world.get_resource<HostOptions>();
  if (!options || (!options->script && !options->autoplay))
    engine::render::detail::for_each<const engine::Window&, ecs::With<engine::PrimaryWindow>>(
        world, [&](const engine::Window& window) { cursor = window.cursor_position(); });
  if (!cursor) {
    // Scaling example: with a 640 wide classic interface and a 1280 wide window, pointerX 320
    // becomes 640.
    const float ui_w = options && options->ui_width > 0 ? static_cast<float>(options->ui_width) : 640;
    const float ui_h = options && options->ui_height > 0 ? static_cast<float>(options->ui_height) : 480;
    cursor = engine::Vec2{static_cast<float>(record.pointerX) * width / ui_w,
                          static_cast<float>(record.pointerY) * height / ui_h};
  }
  // The inverse of the mapping in rebuild_calibration_screen, so that step_calibration can compare
  // the pointer with fixed canvas coordinates whatever the window's size.
  const CalibrationCanvas canvas = calibration_canvas(width, height);
  in.pointer_x = (cursor->x - canvas.origin_x) / canvas.scale;
  in.pointer_y = (cursor->y - canvas.origin_y) / canvas.scale;
  in.pressed = (record.buttonsPressed & input::kButtonLeft) != 0;
  in.released = (record.buttonsReleased & input::kButtonLeft) != 0;
  // Finding the kind looks at the file system, so it is skipped on the frames after the entry.
  if (!state.entered) {
    const auto* mode = world.get_resource<render_mode::RenderMode>();
    ReferenceArt art{.hd_dir = state.hd_dir,
                     .v2a_dir = state.v2a_dir,
                     .v2a_models = !options || options->v2a_models.value_or("on") != "off",
                     .v2a_env = !options || options->v2a_env.value_or("on") != "off",
                     .render_mode = mode ? mode->mode : render_mode::kRender3d};
    in.reference_kind = reference_kind_for(art);
  }
  // The values before the step are kept so that a log line appears only on a change; an error that
  // stays on screen is not logged again every frame.
  const std::optional<std::string> error_before = state.error_text;
  const bool entering = !state.entered;
  const float before = state.brightness;
  // The step comes first in the condition, so it also runs when there is no pending input to
  // clear. A true result empties the frame's input, which keeps the Enter that closes the screen,
  // for instance, from acting on the game as well.
  if (step_calibration(state, in) && pending) pending->clear_frame();
  const auto log = module_logger(kModule);
  if (entering) log->info("brightness: calibrating from {}", state.brightness);
  if (state.open && state.brightness != before) log->info("brightness: value {}", state.brightness);
  if (!state.open) log->info("brightness: the calibration screen closed at {}", state.brightness);
  if (state.error_text && state.error_text != error_before) log->error("brightness: {}", *state.error_text);
}

const engine::Color kGold = engine::Color::srgb(0.82f, 0.70f, 0.46f);
// In the picture's place when there is none to show: the boxes and the slider still set the value.
constexpr std::string_view kNoPictureText =
    "No reference picture is there to show.\nSet the brightness with the three boxes and the slider below.";

// The screen's interface tree, spawned again whenever what it shows changes.
struct CalibrationScreen {
  // A text of everything the tree depends on. Whatever calibration_layout newly reads from the
  // state has to go into it too, or the screen will go on showing the old value.
  std::string signature;
  // Empty while the screen is closed. The elements are spawned as children of this entity, and a
  // rebuild despawns the root alone.
  std::optional<ecs::Entity> root;
};

// The reference picture of the current kind and the image showing it with the value applied.
struct CalibrationPreview {
  fs::path folder;  // the host's "brightness" art folder
  // The unchanged pixels as loaded. Each preview is computed from them, so moving the slider back
  // and forth does not pile up rounding or clipping.
  std::optional<ReferencePicture> reference;
  std::optional<engine::Handle<engine::Image>> image;
  bool valid = false;  // the image shows `brightness`
  float brightness = 0;
  std::uint32_t missing_logged = 0;  // one bit per kind whose absent file was logged
};

// Loads the reference picture once per kind and opening (again after a retry).
void load_calibration_reference(ecs::World& w) {
  const auto* seen = w.get_resource<BrightnessCalibrationState>();
  if (!seen) return;
  auto& preview = w.resource_mut<CalibrationPreview>();
  // step_calibration clears reference_loaded when the kind differs at an opening; a picture still
  // held here is then the sign that it belongs to the old kind.
  if (!seen->reference_loaded && preview.reference) {
    // The kind changed: the old picture and its image go, a new image is made for the new one.
    preview.reference.reset();
    preview.image.reset();
    preview.valid = false;
  }
  // reference_requested limits this to one attempt. Without it an absent or broken file would be
  // looked up again every frame; step_calibration clears it when another attempt is wanted.
  if (!seen->open || seen->reference_loaded || seen->reference_requested) return;
  auto& state = *w.get_resource_mut<BrightnessCalibrationState>();
  // Set before the file is touched, so that the early returns below count as an attempt too.
  state.reference_requested = true;
  const fs::path file = reference_picture_path(preview.folder, state.reference_kind);
  const auto log = module_logger(kModule);
  std::error_code ec;
  // The overload with an error code does not throw; a path that can't be examined gives false and
  // is treated as absent.
  if (!fs::exists(file, ec)) {
    state.reference_missing = true;
    // One bit for each kind: kind 2 uses mask 4. The warning thus appears once per kind although
    // the file is looked for again at later openings.
    if (!(preview.missing_logged & (1u << state.reference_kind)))
      log->warn("brightness: no reference picture {}; the screen says so and keeps its slider", file.string());
    preview.missing_logged |= 1u << state.reference_kind;
    return;
  }
  state.reference_missing = false;
  auto picture = load_reference_picture(file);
  if (!picture) {
    // Both reference_loaded and reference_missing are false after this return. With the error text
    // set, that combination makes the layout offer "Use default" and lets step_calibration accept
    // a retry.
    state.error_text = "Could not load brightness reference: " + picture.error();
    log->error("brightness: {}", *state.error_text);
    return;
  }
  log->info("brightness: reference picture {} {} x {}", reference_kind_name(state.reference_kind), picture->width,
            picture->height);
  preview.reference = std::move(*picture);
  // Forces update_calibration_preview, next in the chain, to build an image even if the brightness
  // is the one it used last.
  preview.valid = false;
  state.reference_loaded = true;
  state.error_text.reset();
}

// The preview image: the reference with the value applied, replaced in place behind the same handle.
void update_calibration_preview(ecs::World& w) {
  const auto* state = w.get_resource<BrightnessCalibrationState>();
  const auto* preview = w.get_resource<CalibrationPreview>();
  if (!state || !state->open || !preview || !preview->reference ||
      (preview->valid && preview->brightness == state->brightness))
    return;
  auto* images = w.get_resource_mut<engine::Assets<engine::Image>>();
  if (!images) return;
  auto& p = w.resource_mut<CalibrationPreview>();
  engine::Image image;
  image.size = {p.reference->width, p.reference->height, 1};
  image.format = engine::TextureFormat::Rgba8UnormSrgb;
  image.sampler = engine::ImageSampler::linear();
  image.asset_usage = engine::RenderAssetUsages::default_usages();
  image.data = p.reference->rgba;
  nerith_look::apply_brightness_rgba(*image.data, state->brightness);
  // The first image gets a new handle. Later ones go in under the same id, provided the asset is
  // still there, so no further handles pile up while the slider is dragged.
  if (!p.image)
    p.image = images->add(std::move(image));
  else if (images->get(p.image->id()))
    images->insert(p.image->id(), std::move(image));
  p.valid = true;
  p.brightness = state->brightness;
}

// Compares the signature each frame and, if it differs, despawns the old tree and spawns a new
// one. Nodes are not updated in place, so no element can keep an outdated position or text.
void rebuild_calibration_screen(ecs::World& w) {
  const auto* state = w.get_resource<BrightnessCalibrationState>();
  auto& screen = w.resource_mut<CalibrationScreen>();
  const auto [width, height] = window_size(w);
  const auto* preview = w.get_resource<CalibrationPreview>();
  const bool shown = preview && preview->image && preview->reference;
  // The window's size is included because the nodes are placed in pixels. Without a state the
  // signature is empty, which equals the initial one, so nothing is done.
  std::string signature =
      state ? fmt::format("{}|{}|{}|{}|{}|{}|{}x{}", state->open, state->reference_kind, state->brightness,
                          shown ? "picture" : "none", state->reference_loaded || state->reference_missing,
                          state->error_text.value_or(""), width, height)
            : std::string();
  if (signature == screen.signature) return;
  // Stored before the return for a closed screen, so that closing also despawns the tree once and
  // is then left alone.
  screen.signature = std::move(signature);
  if (screen.root) {
    w.despawn(*screen.root);
    screen.root.reset();
  }
  if (!state || !state->open) return;
  const CalibrationCanvas canvas = calibration_canvas(width, height);
  // The root fills the window with a nearly black background at a high z-index, so that the
  // interface and the scene behind it do not affect the judgement of the dark plus.
  const ecs::Entity root = w.spawn(engine::Node{.position_type = engine::PositionType::Absolute,
                                                .left = engine::Val::px(0),
                                                .top = engine::Val::px(0),
                                                .width = engine::Val::percent(100),
                                                .height = engine::Val::percent(100)},
                                   engine::BackgroundColor{engine::Color::srgb(0.018f, 0.016f, 0.014f)},
                                   engine::GlobalZIndex{20000}, ecs::Name{"Brightness calibration"});
  w.resource_mut<CalibrationScreen>().root = root;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> picture;
  if (shown) picture = std::pair{preview->reference->width, preview->reference->height};
  // Canvas units become pixels as origin + unit x scale. The font size is scaled the same way,
  // which keeps texts in proportion to their boxes.
  for (const CalibrationElement& e : calibration_layout(*state, picture)) {
    engine::Node node{.position_type = engine::PositionType::Absolute,
                      .left = engine::Val::px(canvas.origin_x + e.left * canvas.scale),
                      .top = engine::Val::px(canvas.origin_y + e.top * canvas.scale),
                      .width = engine::Val::px(e.width * canvas.scale),
                      .height = engine::Val::px(e.height * canvas.scale)};
    if (e.kind == CalibrationElement::Kind::Box) {
      w.spawn(std::move(node), engine::BackgroundColor{e.color}, ecs::ChildOf{root});
    } else if (e.kind == CalibrationElement::Kind::Picture) {
      w.spawn(std::move(node), engine::ImageNode(*preview->image), ecs::ChildOf{root});
    } else {
      engine::TextFont font;
      font.font_size = engine::FontSize::px(e.font_size * canvas.scale);
      w.spawn(std::move(node), engine::Text(e.text), std::move(font), engine::TextColor{e.color}, ecs::ChildOf{root});
    }
  }
}

}  // namespace

// Fits the 1000 x 760 canvas into the window with 12 pixels to spare on each side and centres it.
// For 1280 x 720 the height decides: 696 / 760 gives a scale of about 0.916, with the origin near
// (182, 12). The lower limit of 0.1 keeps tiny windows from giving a zero or negative scale, by
// which the pointer position is divided.
CalibrationCanvas calibration_canvas(float width, float height) {
  const float across = (width - 24) / 1000, down = (height - 24) / 760;
  const float scale = std::max(std::isnan(down) ? across : std::min(across, down), 0.1f);
  return {scale, (width - 1000 * scale) / 2, (height - 760 * scale) / 2};
}

// The sign is written apart from the rounded absolute value, so 0.35 gives "+35%", -0.05 gives
// "-5%", and -0.004, which rounds to zero, gives "+0%".
std::string brightness_percent_text(float brightness) {
  const long percent = std::lround(brightness * 100);
  return fmt::format("{}{}%", percent < 0 ? "-" : "+", std::labs(percent));
}

// Lists the screen's elements in canvas units without touching the world. Order matters: what is
// to lie on top, such as the plus over its black box or the knob over the track, comes later.
// Clickable elements have their hit areas in step_calibration, so moving one here means moving it
// there.
std::vector<CalibrationElement> calibration_layout(const BrightnessCalibrationState& s,
                                                   std::optional<std::pair<std::uint32_t, std::uint32_t>> preview) {
  using Kind = CalibrationElement::Kind;
  std::vector<CalibrationElement> out;
  const auto text = [&](float x, float y, float w, float h, std::string t, float size, engine::Color c = kGold) {
    out.push_back({Kind::Text, x, y, w, h, std::move(t), size, c});
  };
  const auto box = [&](float x, float y, float w, float h, engine::Color c) {
    out.push_back({Kind::Box, x, y, w, h, {}, 0, c});
  };
  text(60, 18, 880, 48, "BRIGHTNESS", 32);
  text(60, 76, 880, 64,
       "Drag the slider until the + in box 1 is barely visible.\nThe + in boxes 2 and 3 should be clearly visible.", 20,
       engine::Color::srgb(0.90f, 0.87f, 0.80f));
  // The picture is 880 units wide and its height follows its proportions: 640 x 256 becomes 880 x
  // 352, which ends exactly at the caption's top at 510. Relatively taller pictures would run into
  // it. The test for a zero width protects the division.
  if (preview && preview->first > 0)
    out.push_back({Kind::Picture,
                   60,
                   158,
                   880,
                   static_cast<float>(preview->second) * 880 / static_cast<float>(preview->first),
                   {},
                   0,
                   {}});
  else if (s.reference_missing || s.error_text)
    text(180, 300, 700, 110, std::string(kNoPictureText), 22);
  else
    text(180, 320, 700, 70, "Preparing your Cathedral level 1 preview\u2026", 22);
  text(60, 510, 650, 32, fmt::format("Cathedral / Level 1 / {}", reference_kind_name(s.reference_kind)), 18);
  text(800, 510, 140, 32, brightness_percent_text(s.brightness), 20);
  static constexpr std::uint8_t kGrey[3] = {12, 64, 224};
  static constexpr const char* kLabels[3] = {"1 / Barely visible", "2 / Visible", "3 / Clear"};
  for (int i = 0; i < 3; ++i) {
    // Boxes are 260 wide with gaps of 50, so the third one ends at 60 + 620 + 260 = 940, the right
    // edge of the picture above.
    const float x = 310.0f * static_cast<float>(i);
    // The plus in the box's grey with the value applied, as the classic layer would show it.
    std::uint8_t pixel[4] = {kGrey[i], kGrey[i], kGrey[i], 255};
    nerith_look::apply_brightness_rgba(pixel, s.brightness);
    const float g = static_cast<float>(pixel[0]) / 255;
    box(60 + x, 548, 260, 44, engine::Color::srgb(0, 0, 0));
    // The two bars of the plus share the box's centre, (190 + x, 570): 179 + 11 and 188 + 2
    // across, 568 + 2 and 559 + 11 down.
    box(179 + x, 568, 22, 4, engine::Color::srgb(g, g, g));
    box(188 + x, 559, 4, 22, engine::Color::srgb(g, g, g));
    text(60 + x, 600, 280, 32, kLabels[i], 17);
  }
  box(120, 650, 760, 10, engine::Color::srgb(0.27f, 0.23f, 0.17f));
  // The knob is 14 wide and centred on 120 + 380 x (brightness + 1): at 0 its left edge is 493 and
  // its centre 500, the middle of the track from 120 to 880. The drag formula in step_calibration
  // is the inverse of this.
  box(113 + 380 * (s.brightness + 1), 640, 14, 30, kGold);
  text(60, 674, 200, 32, "Darker", 18);
  text(830, 674, 150, 32, "Brighter", 18);
  // An absent picture counts as ready, because the value can be set with the boxes alone;
  // step_calibration allows the confirmation under the same condition.
  const bool ready = s.reference_loaded || s.reference_missing;
  text(390, 715, 310, 40,
       ready ? "Continue (Enter)" : (s.error_text ? "Use default (Enter)" : "Preparing preview\u2026"), 22);
  if (!s.error_text) {
    text(60, 715, 240, 40, "Reset (R)", 18);
  } else {
    text(60, 140, 880, 90, *s.error_text, 18, engine::Color::srgb(1.0f, 0.6f, 0.4f));
    text(60, 715, 230, 40, "Retry preview", 20);
  }
  return out;
}

// Picks the picture that matches the art in use: 0 classic, 1 HD, 2 V2A. Classic rendering gives 0
// whatever packs exist. V2A takes precedence over HD, but only in the 3D mode and only if the
// resolved file of an enabled part, models or environment, is found.
std::uint8_t reference_kind_for(const ReferenceArt& art) {
  std::error_code ec;
  std::uint8_t kind = art.hd_dir && fs::exists(*art.hd_dir / "sprites.txt", ec) ? 1 : 0;
  if (art.render_mode == render_mode::kRenderClassic) return 0;
  if (art.v2a_dir && art.render_mode == render_mode::kRender3d) {
    const bool present = (art.v2a_models && fs::exists(*art.v2a_dir / "mapping.resolved.json", ec)) ||
                         (art.v2a_env && fs::exists(*art.v2a_dir / "env" / "env.resolved.json", ec));
    if (present) kind = 2;
  }
  return kind;
}

std::string_view reference_kind_name(std::uint8_t kind) {
  switch (kind) {
    case 1: return "HD art";
    case 2: return "V2A assets";
    default: return "Classic";
  }
}

fs::path reference_picture_path(const fs::path& folder, std::uint8_t kind) {
  switch (kind) {
    case 1: return folder / "reference-hd.png";
    case 2: return folder / "reference-v2a.png";
    default: return folder / "reference-classic.png";
  }
}

// Reads and decodes a PNG with a cap on the file's size. Every failure comes back as text, which
// load_calibration_reference shows on the screen.
std::expected<ReferencePicture, std::string> load_reference_picture(const fs::path& file) {
  const auto bytes = manifest::read_text_file(file, manifest::kPictureCap);
  if (!bytes) return std::unexpected(bytes.error());
  const auto image = engine::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!image) return std::unexpected(image.error());
  // The preview treats the data as four bytes per pixel, so any other amount is refused. The
  // product is computed in std::size_t, so large dimensions do not wrap at 32 bits.
  if (!image->data || image->width() == 0 || image->height() == 0 ||
      image->data->size() != std::size_t{image->width()} * image->height() * 4)
    return std::unexpected("not an 8-bit picture");
  return ReferencePicture{image->width(), image->height(), *image->data};
}

// The first "--config-dir" wins and holds display.json directly. Otherwise the file lies in
// skarvendel/host below the first base found: appdata, an absolute XDG folder, then .config in an
// absolute home or in the known home folder.
fs::path display_settings_path(const HostOptions& options, const char* appdata, const char* xdg_config_home,
                               const char* home) {
  const auto& args = options.game_args;
  // Stops one before the end, so a last "--config-dir" without a value is ignored and nothing is
  // read past the arguments.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--config-dir") return fs::path(args[i + 1]) / "display.json";
  const auto absolute = [](const char* p) { return p && *p && fs::path(p).is_absolute(); };
  fs::path base;
  if (appdata)
    base = appdata;
  else if (absolute(xdg_config_home))
    base = xdg_config_home;
  else if (absolute(home))
    base = fs::path(home) / ".config";
  else if (const auto user_home = files::known_folder(files::KnownFolder::Home))
    base = *user_home / ".config";
  return base / "skarvendel" / "host" / "display.json";
}

// Missing text, unreadable text, another version or a brightness that is not finite all give the
// default preferences. The finite check has to precede the clamp, because std::clamp lets a NaN
// through.
DisplayPreferences display_preferences_from(std::optional<std::string_view> text) {
  if (!text) return {};
  const auto read = read_preferences(*text);
  if (!read || read->version != 1 || !std::isfinite(read->brightness)) return {};
  return {std::clamp(read->brightness, -1.0f, 1.0f), read->configured};
}

DisplayPreferences load_display_preferences(const fs::path& path) {
  auto text = manifest::read_text_file(path, manifest::kSettingsCap);
  // A save interrupted between removing the file and renaming its replacement left only the backup.
  std::error_code ec;
  // The backup is tried only if the settings file does not exist. A file that is there but can't
  // be read leads to the defaults rather than to an older value.
  if (!text && !fs::exists(path, ec))
    text = manifest::read_text_file(with_extension(path, ".json.bak"), manifest::kSettingsCap);
  return display_preferences_from(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

// The number always carries a decimal point or an exponent: fmt writes 1.0f as "1", which becomes
// "1.0", while "0.35" stays as it is. "configured" is fixed to true because saving happens only on
// a confirmation.
std::string display_preferences_text(float brightness) {
  std::string value = fmt::format("{}", brightness);
  if (value.find_first_of(".eE") == std::string::npos) value += ".0";
  return fmt::format("{{\n  \"version\": 1,\n  \"brightness\": {},\n  \"configured\": true\n}}", value);
}

// Returns nothing on success and the error text on failure. A path without a folder part is
// refused before anything is created.
std::optional<std::string> save_display_preferences(const fs::path& path, float brightness) {
  const fs::path folder = path.parent_path();
  if (folder.empty()) return "Invalid display settings path";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return error_text(error);
  // Written beside the file and renamed over it: the old file stays whole until the new one replaces it.
  if (auto written = files::write_file_atomic(path, display_preferences_text(brightness)); !written)
    return written.error();
  // A backup that an interrupted save of an earlier build left is no longer needed.
  std::error_code ignored;
  // Done only after the new file is in place. A failure to remove the backup is ignored, since the
  // settings themselves are already saved.
  fs::remove(with_extension(path, ".json.bak"), ignored);
  return std::nullopt;
}

// Reads the saved value and decides whether the screen opens at once: on request, or in an
// attended run that was never configured, but not in VR.
BrightnessCalibrationState calibration_at_start(const HostOptions& options, const char* appdata) {
  BrightnessCalibrationState s;
  const bool unattended = options.script || options.offscreen || options.brightness_preview;
  // Scripted, offscreen and preview runs leave settings_path empty unless the setup is requested.
  // They then neither read the player's settings nor write them, because a confirmation without a
  // path saves nothing.
  if (!unattended || options.brightness_setup) {
    s.settings_path = display_settings_path(options, appdata, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    const DisplayPreferences p = load_display_preferences(*s.settings_path);
    s.brightness = p.brightness;
    s.configured = p.configured;
  }
  s.open = !options.vr && (options.brightness_setup || (!unattended && !s.configured));
  if (options.v2a_dir)
    s.v2a_dir = fs::path(*options.v2a_dir);
  else if (const char* home = std::getenv("HOME"))
    s.v2a_dir = fs::path(home) / "Library" / "Application Support" / "skarvendel" / "v2a-models" / "glb";
  return s;
}

// Advances the screen by one frame and returns whether it claimed the frame's input. The result is
// false only when the screen was closed to begin with; the entry frame and the closing frame both
// return true.
bool step_calibration(BrightnessCalibrationState& s, const CalibrationInput& in) {
  if (std::exchange(s.open_requested, false)) {
    s.open = true;
    s.entered = false;
  }
  if (!s.open) {
    s.entered = false;
    return false;
  }
  // The entry frame only prepares the state and ignores the input, so the key press or click that
  // opened the screen can't also change or confirm the value.
  if (!s.entered) {
    if (in.reference_kind != s.reference_kind) {
      s.reference_kind = in.reference_kind;
      s.reference_loaded = s.reference_requested = s.reference_missing = false;
      s.error_text.reset();
    }
    // An absent picture is looked for again at every opening.
    if (s.reference_missing) s.reference_requested = false;
    s.entered = true;
    s.dragging = false;
    // The value that cancelling returns to.
    s.brightness_at_open = s.brightness;
    s.pad_buttons_prev = in.pad_buttons;  // buttons already held do not count as presses
    return true;
  }
  // Keeps the buttons that are down now but were not in the last frame: with A held and Left
  // added, only Left counts. A held button therefore does not repeat.
  const std::uint32_t presses = in.pad_buttons & ~s.pad_buttons_prev;
  s.pad_buttons_prev = in.pad_buttons;
  const auto inside = [&](float left, float right, float top, float bottom) {
    return in.pressed && in.pointer_x >= left && in.pointer_x <= right && in.pointer_y >= top && in.pointer_y <= bottom;
  };
  // The grab area reaches 15 units beyond both ends of the track and is taller than the knob. Only
  // the press has to fall inside it; afterwards the drag follows the pointer's x anywhere until
  // the release.
  if (inside(105, 895, 632, 684)) s.dragging = true;
  if (in.released)
    s.dragging = false;
  else if (s.dragging)
    s.brightness = std::clamp((in.pointer_x - 120) / 760 * 2 - 1, -1.0f, 1.0f);
  if (in.left || (presses & kPadLeft)) s.brightness = std::max(s.brightness - kStep, -1.0f);
  if (in.right || (presses & kPadRight)) s.brightness = std::min(s.brightness + kStep, 1.0f);
  if (in.reset) s.brightness = 0.0f;
  // The left button: with an error shown and no reference loaded it loads the reference again, else it
  // resets.
  if (inside(60, 280, 710, 754)) {
    if (s.error_text && !s.reference_loaded) {
      s.error_text.reset();
      // Clearing the request is what starts the retry: load_calibration_reference runs after this
      // step in the same frame and finds neither a picture nor an attempt.
      s.reference_requested = false;
    } else {
      s.brightness = 0.0f;
    }
  }
  bool confirm = in.confirm || (presses & kPadA) || inside(380, 620, 710, 754);
  // Without the reference the confirmation waits for it, unless its file is absent; after a failed load
  // it confirms the default value.
  if (confirm && !s.reference_loaded && !s.reference_missing) {
    if (s.error_text)
      s.brightness = 0.0f;
    else
      confirm = false;
  }
  if (confirm) {
    // Without a settings path there is nothing to save, and the confirmation succeeds for this run
    // alone. A failed save keeps the screen open with the error, so that the player can confirm
    // again.
    const auto failure = s.settings_path ? save_display_preferences(*s.settings_path, s.brightness) : std::nullopt;
    if (failure) {
      s.error_text = "Could not save brightness: " + *failure;
    } else {
      s.error_text.reset();
      s.configured = true;
      s.open = s.entered = false;
      // Returning here keeps a cancel in the same frame from undoing the value just saved.
      return true;
    }
  }
  // Cancelling needs an earlier confirmation, so a first calibration can only end by confirming.
  if (s.configured && (in.cancel || (presses & kPadB))) {
    s.brightness = s.brightness_at_open;
    s.open = s.entered = false;
    // Lets the next opening try the load again if this one was left without a picture.
    if (!s.reference_loaded) s.reference_requested = false;
  }
  return true;
}

// Called again each frame during a session: after the first call open is false, so suspended has
// to keep its own earlier value. The entered flag is left alone, so the screen resumes where it
// was, with the same value to cancel to.
void suspend_for_xr(BrightnessCalibrationState& s, bool xr_running) {
  if (xr_running) {
    s.suspended = s.suspended || s.open;
    s.open = false;
  } else if (s.suspended) {
    s.suspended = false;
    s.open = true;
  }
}

// The state as a status report. A brightness that is not finite becomes null, as JSON has no
// number for it.
nlohmann::json brightness_status_json(const BrightnessCalibrationState& s) {
  return {{"active", s.open},
          {"configured", s.configured},
          {"brightness", std::isfinite(s.brightness) ? nlohmann::json(static_cast<double>(s.brightness)) : nullptr},
          {"preview_source", "embedded"},
          {"preview_kind", reference_kind_name(s.reference_kind)},
          {"preview_ready", s.reference_loaded},
          {"error", s.error_text ? nlohmann::json(*s.error_text) : nlohmann::json(nullptr)}};
}

// Brings the brightness component of each 3D camera in line with the state. Within 0.0001 of zero
// the component is removed instead of set to a neutral gain, and a camera that already has the
// right gain is not written to.
void apply_display_brightness(ecs::World& world) {
  const auto* state = world.get_resource<BrightnessCalibrationState>();
  const float b = state ? state->brightness : 0.0f;
  const bool on = std::fabs(b) >= 0.0001f;
  const nerith_look::DisplayBrightness gain = nerith_look::brightness_gain(b);
  // The cameras are collected first, because inserting or removing a component while the query is
  // running would change what it walks over.
  std::vector<ecs::Entity> cameras;
  engine::render::detail::for_each<ecs::Entity, ecs::With<engine::Camera3d>>(
      world, [&](ecs::Entity e) { cameras.push_back(e); });
  for (ecs::Entity e : cameras) {
    const auto* current = world.get<nerith_look::DisplayBrightness>(e);
    if (on && !(current && *current == gain))
      world.insert(e, nerith_look::DisplayBrightness(gain));
    else if (!on && current)
      world.remove<nerith_look::DisplayBrightness>(e);
  }
}

// HostOptions has to be in the world before this plugin is built. The screen and preview resources
// are created here because the systems fetch them without checking that they exist.
void BrightnessPlugin::build(engine::App& app) {
  app.add_plugins(nerith_look::DisplayBrightnessPlugin{});
  const auto& options = app.world().resource<HostOptions>();
  BrightnessCalibrationState state = calibration_at_start(options, std::getenv("APPDATA"));
  if (const auto hd = core::core_hd_pack_dir(); hd && !hd->empty()) state.hd_dir = fs::path(*hd);
  if (state.open) module_logger(kModule)->info("brightness: the calibration screen is open ({})", state.brightness);
  app.insert_resource(std::move(state));
  app.init_resource<CalibrationScreen>();
  CalibrationPreview preview;
  preview.folder =
      host_assets_folder("brightness", std::getenv("SKARVENDEL_ASSETS"), running_program_folder(), kSourceAssets);
  app.insert_resource(std::move(preview));
  app.add_systems(engine::First,
                  ecs::system(&follow_xr_session, "skarvendel_host::app::brightness::follow_xr_session"));
  // The chain's order carries the data: a retry set by the input step is loaded next, its picture
  // becomes an image, and the rebuild then finds both. In another order each stage would lag a
  // frame behind.
  app.add_systems(
      engine::Update,
      ecs::chain(
          ecs::system(&run_calibration_input, "skarvendel_host::app::brightness::run_calibration_input"),
          ecs::system(&load_calibration_reference, "skarvendel_host::app::brightness::load_calibration_reference"),
          ecs::system(&update_calibration_preview, "skarvendel_host::app::brightness::update_calibration_preview"),
          ecs::system(&rebuild_calibration_screen, "skarvendel_host::app::brightness::rebuild_calibration_screen"))
          .in_set<BrightnessSystems>()
          .before<look::LookSystems>());
  app.add_systems(engine::Update,
                  ecs::system(&apply_display_brightness, "skarvendel_host::app::brightness::apply_display_brightness")
                      .after<BrightnessSystems>());
}

}  // namespace skarvendel_host::app::brightness
