/*
 * Plays a script of timed steps into the host's input record, one frame at a time. Start-up reads
 * and parses the script into the runner; afterwards each frame moves the script clock, fires the
 * queued releases and presses that are due, renews the hover hold, and then runs the due steps at
 * the cursor. Commands reach later frames through timed entries in the runner's queues, so the
 * queues are served before the steps that fill them. Step times behind a pending wait are
 * relative, and become clock times once that wait completes.
 */
#include "app/tools/script/runner.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>
#include <variant>

#include "app/world/input/input.hpp"
#include "app/frame/manifest/text_file.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/tools/script/runner_internal.hpp"
#include "app/frame/time_travel/time_travel.hpp"
#include "app/frame/core/core_start.hpp"
#include "files/utf8.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::script {

namespace {

// The due entries of a queue, taken out in order; entries whose due time is not reached (or NaN) stay.
template <class Entry, class Due>
std::vector<Entry> drain(std::vector<Entry>& queue, float clock, Due due) {
  std::vector<Entry> taken;
  std::vector<Entry> kept;
  // Both lists keep the queue's order, and a due time equal to the clock counts as reached: at
  // clock 2.0, entries due at 1.5 and 2.0 are taken and one due at 2.1 stays.
  for (Entry& e : queue) (clock >= due(e) ? taken : kept).push_back(std::move(e));
  queue = std::move(kept);
  return taken;
}

// A wait step completed at `clock`: the steps after it, up to and including the next wait, count from now.
void rebase_after_wait(ScriptRunner& runner, float clock) {
  // The next wait is shifted too, but what follows it stays relative until that wait completes in
  // turn. With a wait done at 5.0, following steps at 0.5, a wait at 1.0 and a step at 0.2 become
  // 5.5, 6.0 and still 0.2. The cursor must still be on the completed wait here.
  for (std::size_t i = runner.cursor + 1; i < runner.steps.size(); ++i) {
    runner.steps[i].time += clock;
    if (is_wait(runner.steps[i].command)) break;
  }
}

// The script's text: the file read whole (a folder or a file over the script cap is refused), in UTF-8.
std::optional<std::string> read_script_text(const std::filesystem::path& path, std::string& error) {
  auto text = manifest::read_text_file(path, manifest::kScriptCap);
  if (!text) {
    error = std::move(text.error());
    return std::nullopt;
  }
  if (!files::is_valid_utf8(*text)) {
    error = "stream did not contain valid UTF-8";
    return std::nullopt;
  }
  return std::move(*text);
}

}  // namespace

// The runner's shared operations.
void Frame::queue_release(std::uint32_t buttons, float delay) {
  // Due times are absolute on the script clock. Steps run after the queues are served, so even a
  // delay of 0 releases in the next frame at the earliest.
  runner.release_queue.emplace_back(runner.clock + delay, buttons);
}

void Frame::queue_press(std::uint32_t buttons, float delay, float hold) {
  // Only the length of the hold is stored; the matching release is queued when the press really
  // happens.
  runner.press_queue.emplace_back(runner.clock + delay, buttons, hold);
}

void Frame::push_key_event(std::int32_t code, std::uint16_t modifiers, bool down) {
  // Once the record holds its maximum of key entries, a further event is dropped and the count
  // stays.
  if (input.keyCount >= input::kMaxKeyEntries) return;
  input.keys[input.keyCount++] = HostKeyEntry{code, modifiers, static_cast<std::uint8_t>(down ? 1 : 0), 0};
}

void Frame::tap_key(std::int32_t code) {
  // The key goes down in this frame's record, and its release is left to a later frame.
  push_key_event(code, 0, true);
  runner.key_release_queue.emplace_back(runner.clock + kKeyRelease, code);
}

// Writes the record directly as well as the hold, because this frame's renewal of the hold has
// already run when a step calls this. An earlier hold is replaced whole. Its end time is the
// present clock, so the frame count alone sets its length unless the caller raises that time.
// Without a scene no level is noted, and a level change then does not end the hold.
void Frame::set_hover_hold(std::int32_t x, std::int32_t y, std::uint32_t entity, std::uint32_t frames) {
  input.hoverTileX = x;
  input.hoverTileY = y;
  input.hoverTarget = entity;
  input.options &= ~input::kOptionNoHover;
  runner.hover_hold = HoverHold{
      1, x, y, entity, frames, runner.clock, scene ? std::optional<std::uint8_t>(scene->level_number) : std::nullopt};
}

void Frame::screen_pointer_for_3d() {
  // Integer arithmetic: a 640 by 480 interface puts the pointer at 320, 192, centred across and
  // two fifths of the way down.
  input.pointerX = options.ui_width / 2;
  input.pointerY = (2 * options.ui_height) / 5;
}

void Frame::target_in_3d(std::int32_t x, std::int32_t y, std::uint32_t entity, std::uint32_t frames,
                         std::uint32_t button, float hold) {
  // This must come before the end time is raised below, since it resets the whole hold. When the
  // delayed press fires, the hold is extended again to cover the time the button is down.
  set_hover_hold(x, y, entity, frames);
  screen_pointer_for_3d();
  if (button) {
    // The hover lasts until the press.
    runner.hover_hold.until = runner.clock + kTargetPressDelay;
    queue_press(button, kTargetPressDelay, hold);
  }
}

Outcome Frame::postpone(float delay) {
  // The step at the cursor moves even when it is a wait itself; those behind it move along so that
  // their spacing is kept. The next wait and what follows it are left alone: delaying by 0.5 turns
  // steps at 2.0 and 2.3 into 2.5 and 2.8, while a wait at 3.0 stays. The cursor does not move, so
  // the same step is tried again.
  for (std::size_t i = runner.cursor; i < runner.steps.size(); ++i) {
    if (i > runner.cursor && is_wait(runner.steps[i].command)) break;
    runner.steps[i].time += delay;
  }
  return Outcome::Postponed;
}

Outcome Frame::exit_with_failure() {
  world.write_message(engine::AppExit::error(1));
  return Outcome::Failed;
}

Outcome Frame::fail_tick_target(std::string message) {
  module_logger(kModule)->error("script: tick target failed: {}", message);
  // Disarming makes later tick checks return at once, so the first failure text is not replaced by
  // them.
  if (auto* target = world.get_resource_mut<ScriptTickTarget>()) {
    target->failure = std::move(message);
    target->armed = false;
  }
  return exit_with_failure();
}

// The result points into the scene's entity list, so it must not be kept once that list may have
// changed.
const HostEntity* local_player(const SceneState* scene) {
  if (!scene) return nullptr;
  for (const HostEntity& e : scene->entities)
    if (e.flags & HostEntityFlagLocalHero) return &e;
  return nullptr;
}

// The ground position is x and z, as y is not part of the pair. Without a local player the scene's
// anchor stands in, and without a scene the origin.
std::pair<float, float> reference_point(const SceneState* scene) {
  if (const HostEntity* p = local_player(scene)) return {p->x, p->z};
  return scene ? std::pair{scene->anchor.x, scene->anchor.z} : std::pair{0.0f, 0.0f};
}

std::string hex_id(std::uint32_t id) { return fmt::format("{:#x}", id); }

// Decided by the command's type alone. A new command type that is not listed here counts as
// sending no input, so an observed script would accept it; add it when it does send input.
bool sends_input(const ScriptCommand& command) {
  return std::visit(
      []<class C>(const C&) {
        return std::is_same_v<C, command::Pointer> || std::is_same_v<C, command::Click> ||
               std::is_same_v<C, command::Hold> || std::is_same_v<C, command::Release> ||
               std::is_same_v<C, command::Ctrl> || std::is_same_v<C, command::Key> ||
               std::is_same_v<C, command::Text> || std::is_same_v<C, command::Tile> ||
               std::is_same_v<C, command::EntityNearest> || std::is_same_v<C, command::EntityId> ||
               std::is_same_v<C, command::EntityReachable> || std::is_same_v<C, command::WalkTo> ||
               std::is_same_v<C, command::Store> || std::is_same_v<C, command::Pad>;
      },
      command);
}

std::filesystem::path ack_path(const std::filesystem::path& script) {
  std::filesystem::path out = script;
  // Appending keeps the script's own extension and folder: run.txt gives run.txt.ack.
  out += ".ack";
  return out;
}

namespace {

// The core's interface word, with "not playable" also while the host's loading screen holds the core: the
// host drops input then, so a script that waits for the level to load must wait for the gate too.
std::uint32_t ui_word(const SceneState* scene, const GameUi* ui) {
  const std::uint32_t word = ui ? ui->panel_flags : 0u;
  return scene && scene->input_dropped ? word | HostUiFlagNotPlayable : word;
}

}  // namespace

void run_script_frame(ecs::World& world, float dt) {
  auto* runner = world.get_resource_mut<ScriptRunner>();
  if (!runner) return;
  // With no steps and nothing to follow, the frame ends before the script clock moves.
  if (runner->steps.empty() && !runner->follow) return;
  auto* pending = world.get_resource_mut<input::PendingInput>();
  HostInputRecord scratch{};
  // Without a pending input record the steps still run, but what they write goes into a scratch
  // record that is discarded.
  HostInputRecord& record = pending ? pending->record : scratch;
  const auto* mode = world.get_resource<render_mode::RenderMode>();
  const auto* ui = world.get_resource<GameUi>();
  const auto* options = world.get_resource<HostOptions>();
  static const HostOptions kNoOptions{};
  Frame f{world,
          *runner,
          record,
          world.get_resource<SceneState>(),
          options ? *options : kNoOptions,
          ui_word(world.get_resource<SceneState>(), ui),
          !render_mode::is_3d(mode),
          world.get_resource<view_2d::View2dLayout>(),
          world.contains_non_send<core::CoreHandle>()};
  ScriptRunner& r = *runner;
  r.clock += dt;
  // The cap of 1,048,576 samples bounds the memory at about 4 MiB, nearly five hours at 60 frames
  // a second.
  if (f.scene && f.scene->in_game && dt > 0 && r.frame_seconds.size() < (1u << 20)) r.frame_seconds.push_back(dt);

  std::uint32_t released = 0;
  // A held walk names a tile of the level it was given on: once another level is entered it ends with its
  // press, as the hero would otherwise walk on toward the same tile of the new level.
  if (r.hover_hold.active == 1 && r.hover_hold.level && f.scene && f.scene->level_number != *r.hover_hold.level) {
    r.hover_hold.active = 0;
    // All queued releases fire now, whatever their due time, and the queue is emptied so that none
    // fires twice.
    for (const auto& [due, buttons] : r.release_queue) released |= buttons;
    r.release_queue.clear();
  }
  // Releases are served before presses, so a button with both due in one frame ends it held, with
  // its released and pressed bits both set.
  for (const auto& [due, buttons] : drain(r.release_queue, r.clock, [](const auto& e) { return e.first; }))
    released |= buttons;
  if (released) {
    record.buttonsReleased |= released;
    record.buttonsHeld &= ~released;
  }
  for (const auto& [due, code] : drain(r.key_release_queue, r.clock, [](const auto& e) { return e.first; }))
    f.push_key_event(code, 0, false);
  for (const auto& [due, buttons] : drain(r.pad_release_queue, r.clock, [](const auto& e) { return e.first; }))
    r.pad_buttons &= ~buttons;
  for (const auto& [due, buttons, hold] : drain(r.press_queue, r.clock, [](const auto& e) { return std::get<0>(e); })) {
    record.buttonsHeld |= buttons;
    record.buttonsPressed |= buttons;
    // The hold counts from the frame that made the press, not from its planned time: a press due
    // at 1.00 but served at 1.03 with a hold of 0.10 is released at 1.13.
    r.release_queue.emplace_back(r.clock + hold, buttons);
    // A hover target held for this press stays until the release.
    if (r.hover_hold.active == 1) r.hover_hold.until = std::max(r.hover_hold.until, r.clock + hold);
  }
  if (r.hover_hold.active == 1) {
    record.hoverTileX = r.hover_hold.x;
    record.hoverTileY = r.hover_hold.y;
    record.hoverTarget = r.hover_hold.entity;
    record.options &= ~input::kOptionNoHover;
    // Tested before the count goes down: a count of 3 is written in this frame and the next two,
    // while 0 and 1 both give just this frame. An end time still ahead keeps the hold active after
    // the count has run out.
    r.hover_hold.active = r.hover_hold.frames_left >= 2 || r.clock < r.hover_hold.until ? 1 : 0;
    if (r.hover_hold.frames_left > 0) --r.hover_hold.frames_left;
  }

  // Called outside the step loop, so it advances even while the cursor rests on a waiting step.
  advance_beside_hash(f);
  while (r.cursor < r.steps.size()) {
    // Several due steps can run in one frame, but strictly in list order: a later step with an
    // earlier time waits behind this one.
    if (r.steps[r.cursor].time > r.clock) break;
    // Commands change only step times, never the list, so the reference stays valid.
    const ScriptCommand& command = r.steps[r.cursor].command;
    const Outcome outcome = std::visit([&](const auto& c) { return run(f, c); }, command);
    // The cursor and the attempt count stay as they are, so the next frame calls the same step
    // again and it can tell how often it has tried.
    if (outcome == Outcome::Postponed || outcome == Outcome::Waiting || outcome == Outcome::Failed) break;
    // Must come before the cursor moves, as the shift starts at the step after it.
    if (is_wait(command)) rebase_after_wait(r, r.clock);
    r.attempts = 0;
    ++r.cursor;
    // The step is done and passed, but the ones behind it wait for the next frame.
    if (outcome == Outcome::CompletedStop) break;
  }
  // Once the script has used the pad, the record's pad is the script's in every frame (the host does not
  // clear the pad fields between frames, so a released button must be written as released).
  if (r.pad_driven) {
    record.padButtons = r.pad_buttons;
    std::copy(std::begin(r.pad_axes), std::end(r.pad_axes), std::begin(record.padAxes));
  }
}

void run_script(ecs::World& world) {
  const auto* time = world.get_resource<engine::Time>();
  run_script_frame(world, time ? time->delta_secs() : 0.0f);
  if (const auto* runner = world.get_resource<ScriptRunner>()) {
    const auto* target = world.get_resource<ScriptTickTarget>();
    // A followed script counts as active even with no steps left, since more may be appended; an
    // armed tick target does so too.
    const bool active = !runner->observe && (runner->cursor < runner->steps.size() || runner->follow.has_value() ||
                                             (target && target->armed));
    if (auto* state = world.get_resource_mut<ScriptRunState>(); state && state->active != active)
      state->active = active;
  }
}

std::optional<std::uint32_t> hashed_tick_limit(const ecs::World& world) {
  const auto* runner = world.get_resource<ScriptRunner>();
  if (!runner || !runner->state_hashing) return std::nullopt;
  // One past the last hashed tick: after hashing tick 41 the limit is 42.
  return runner->state_hashing->tick + 1;
}

void follow_script(ecs::World& world) {
  if (auto* runner = world.get_resource_mut<ScriptRunner>(); runner && runner->follow) follow_script_frame(*runner);
}

std::expected<void, std::string> check_script_tick_target(ScriptTickTarget& target, std::uint32_t tick,
                                                          time_travel::CoreTimeline* timeline) {
  if (!target.armed) return {};
  // A tick beyond the target is an error, because stopping there would freeze the wrong state.
  if (tick > target.target)
    return std::unexpected(
        fmt::format("missed core tick target {}: actual tick {}; no timeline rewind attempted", target.target, tick));
  const bool paused = timeline && time_travel::timeline_paused(*timeline);
  if (tick == target.target) {
    if (timeline) time_travel::pause_timeline(*timeline);
    // The pause is read back rather than assumed, and without a timeline there is nothing to
    // pause, so reaching the target is then an error.
    if (!timeline || !time_travel::timeline_paused(*timeline))
      return std::unexpected(fmt::format("core tick {} reached but mirror did not pause", tick));
    target.armed = false;
    target.reached = true;
    target.frozen_at = tick;
    module_logger(kModule)->info("script: core tick target frozen exactly at {}", tick);
    return {};
  }
  // A timeline paused short of the target would not reach it by itself, so this is reported
  // instead of waited out.
  if (paused) return std::unexpected(fmt::format("core tick stop was paused before its target at {}", tick));
  return {};
}

std::expected<void, std::string> check_script_file(const HostOptions& options) {
  if (!options.script) return {};
  const std::filesystem::path path(*options.script);
  std::string error;
  auto text = read_script_text(path, error);
  if (!text) {
    std::error_code ec;
    // A followed script may not exist yet; start-up creates it empty.
    if (options.script_follow && !std::filesystem::exists(path, ec)) return {};
    return std::unexpected(fmt::format("script {}: {}", path.string(), error));
  }
  auto steps = parse_script(*text);
  if (!steps) return std::unexpected(fmt::format("script {}: {}", path.string(), steps.error()));
  if (options.script_observe)
    for (std::size_t i = 0; i < steps->size(); ++i)
      if (sends_input((*steps)[i].command))
        return std::unexpected(fmt::format("script {}: step {} {}", path.string(), i + 1, kObserveRefusal));
  return {};
}

namespace {

// Start-up: the script the options name, parsed into the runner (an empty runner without one).
void load_script(ecs::World& world) {
  const auto* options = world.get_resource<HostOptions>();
  ScriptRunner runner;
  if (options && options->script) {
    auto log = module_logger(kModule);
    const std::filesystem::path path(*options->script);
    std::error_code ec;
    // Made absolute so that a later change of working folder does not move the output. The
    // clean-up works on the text only: /runs/a/../b/test.txt gives /runs/b.
    runner.output_root = std::filesystem::absolute(path, ec).parent_path().lexically_normal();
    std::string error;
    if (auto text = read_script_text(path, error); !text) {
      log->error("script {}: {}", path.string(), error);
    } else if (auto steps = parse_script(*text); !steps) {
      log->error("script {}: {}", path.string(), steps.error());
    } else if (options->script_observe &&
               std::ranges::any_of(*steps, [](const ScriptStep& step) { return sends_input(step.command); })) {
      log->error("script {}: {}", path.string(), kObserveRefusal);
    } else {
      runner.steps = std::move(*steps);
      log->info("script {}: {} steps", path.string(), runner.steps.size());
    }
    if (options->script_follow) {
      // Following starts even when the text above was refused, so the runner can still receive
      // steps from appended lines.
      runner.follow = start_following(path);
      log->info("script {}: following appended lines", path.string());
    }
  }
  runner.observe = options && options->script_observe;
  // Worked out before the runner is moved into the world, which leaves the local one unusable.
  const bool active = !runner.observe && (!runner.steps.empty() || runner.follow.has_value());
  world.insert_resource(std::move(runner));
  world.resource_mut<ScriptRunState>().active = active;
}

}  // namespace

void ScriptPlugin::build(engine::App& app) {
  app.init_resource<ScriptRunState>();
  app.init_resource<ScriptTickTarget>();
  app.add_systems(engine::Startup, ecs::system(&load_script, "skarvendel_host::app::script::load_script"));
  // Running after the input systems lets the script write over that frame's window input, and
  // following first lets newly appended steps run in the same frame.
  app.add_systems(engine::Update, ecs::chain(ecs::system(&follow_script, "skarvendel_host::app::script::follow_script"),
                                             ecs::system(&run_script, "skarvendel_host::app::script::run_script"))
                                      .in_set<ScriptSystems>()
                                      .after<input::InputSystems>());
}

}  // namespace skarvendel_host::app::script
